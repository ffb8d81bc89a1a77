#pragma once
// What one feature asks of another, one type per action: the feature that
// answers registers it (Registry::add_action), the one that asks runs it
// with its argument (Registry::run_action).
#include <cstdint>
#include <string>
#include <string_view>

namespace vantoril::core::actions {

// The tasks view shows that task only.
struct ShowTask {
    static constexpr std::string_view kName = "show task";
    std::uint64_t task = 0;
};

// The plans page opens that plan on its next frame.
struct OpenPlan {
    static constexpr std::string_view kName = "open plan";
    std::string plan;  // its name
};

// A plugin approval notice's "Approve": approves the launch the notice shows.
struct ApprovePluginLaunch {
    static constexpr std::string_view kName = "approve plugin launch";
    std::string notice;  // the notice's key
};

// A plugin approval notice's "Review": shows the plugin's tab.
struct ShowPluginTab {
    static constexpr std::string_view kName = "show plugin tab";
    std::string notice;  // the notice's key
};

}  // namespace vantoril::core::actions
