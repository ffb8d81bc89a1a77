#pragma once
// The body of the "New tab" window: a description of a custom panel tab,
// ready-made starting texts, and who builds it (an agent of the workspace or
// a new agent of an installed provider). At most one request per frame.
#include <array>
#include <cstdint>
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "storage/provider_account.h"

namespace vantoril::window {


struct TabBuilderChoice {
    struct Agent {
        std::size_t session = 0;  // position in the window's agent sessions
        bool operator==(const Agent&) const = default;
    };
    struct NewAgent {
        providers::ProviderCli kind = providers::ProviderCli::Codex;
        bool operator==(const NewAgent&) const = default;
    };
    std::variant<std::monostate, Agent, NewAgent> value;
    bool none() const { return std::holds_alternative<std::monostate>(value); }
    bool operator==(const TabBuilderChoice&) const = default;
};

struct NewTabDialog {
    bool open = false;
    std::string description;
    TabBuilderChoice builder;
    std::string status;  // written by the window
};

struct NewTabAgentEntry {
    std::string name;
    std::string provider;
    std::size_t session = 0;
    bool busy = false;
};

struct NewTabRequest {
    std::string description;  // trimmed
    TabBuilderChoice builder;  // never none
    bool operator==(const NewTabRequest&) const = default;
};

inline constexpr std::string_view kNewTabIntro =
    "Describe the tab. An agent writes it into .polvane/tabs/<name>/ in this workspace, registers it, and it appears "
    "in the strip.";
inline constexpr std::string_view kNewTabHint = "A tab that shows\u2026 with a button that\u2026";

struct StartingText {
    std::string_view name;
    std::string_view text;
};
const std::array<StartingText, 6>& new_tab_starting_texts();

// Before the options are drawn: the first idle agent, else a new agent of
// the first available provider, else none; only while nothing is chosen.
void choose_default_builder(NewTabDialog& dialog, std::span<const NewTabAgentEntry> agents,
                            std::span<const providers::ProviderCli> providers);

// The options' labels and values in drawing order.
struct BuilderOption {
    std::string label;
    TabBuilderChoice value;
};
std::vector<BuilderOption> builder_options(std::span<const NewTabAgentEntry> agents,
                                           std::span<const providers::ProviderCli> providers);

// What the agent is told before the person's request: three paragraphs, the
// last "The user's request:", ending in a line feed.
std::string_view tab_building_instruction();
// The prompt of a request: the instruction followed directly by its text.
std::string tab_request_prompt(std::string_view request);
// "Tab request sent to <agent>. The tab appears in the strip when the agent registers it."
std::string tab_request_sent(std::string_view agent);

bool build_tab_enabled(const NewTabDialog& dialog);
// "Build tab": the request, when enabled.
std::optional<NewTabRequest> build_tab_request(const NewTabDialog& dialog);

}  // namespace vantoril::window
