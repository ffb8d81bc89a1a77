#pragma once
// The ids under which pages register that the frame, the window's state and
// the workspace commands name themselves. A feature's other pages keep their
// ids in the feature.
#include <string_view>

namespace vantoril::core::pages {

inline constexpr std::string_view kApplicationSettings = "application-settings";
inline constexpr std::string_view kApplicationConnections = "application-connections";
inline constexpr std::string_view kCampus = "campus";
inline constexpr std::string_view kDiagnostics = "diagnostics";
inline constexpr std::string_view kManagerTasks = "tasks";
inline constexpr std::string_view kPlans = "plans";
inline constexpr std::string_view kManagers = "managers";
inline constexpr std::string_view kPlugins = "plugins";
inline constexpr std::string_view kPluginTab = "plugin-tab";

}  // namespace vantoril::core::pages
