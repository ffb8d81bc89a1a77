#include "shell/new_tab_dialog.h"

#include <vector>

#include "base/text.h"

namespace vantoril::window {

std::string_view tab_provider_name(TabProviderKind kind) {
    switch (kind) {
        case TabProviderKind::Codex: return "Codex";
        case TabProviderKind::Kiro: return "Kiro";
        case TabProviderKind::Cursor: return "Cursor";
        case TabProviderKind::OpenCode: return "OpenCode";
        case TabProviderKind::ClaudeCode: break;
    }
    return "Claude Code";
}

const std::array<StartingText, 6>& new_tab_starting_texts() {
    static const std::array<StartingText, 6> texts = {{
        {"Log viewer",
         "Make a tab called \"logs\" that tails the newest log file in this workspace in an embedded terminal, with a "
         "button to clear the file and a status line showing its size."},
        {"Repo status board",
         "Make a tab called \"repo\" showing the git status of this workspace: a badge row (branch, ahead/behind, "
         "dirty files), a table of changed files with their status, and a bar chart of commits per day for the last "
         "two weeks. Refresh every 10 seconds."},
        {"Service health",
         "Make a tab called \"health\" that checks a list of HTTP endpoints I keep in "
         ".polvane/tabs/health/endpoints.json, shows each as a row with its status code and latency, a line chart of "
         "latency over time, and refreshes every 15 seconds."},
        {"Notes",
         "Make a tab called \"notes\" where I can add notes with a priority, listed in a table newest first, stored "
         "in a JSON file in the tab folder, with tools note_add and note_list so agents can use them too."},
        {"Web page",
         "Make a tab called \"preview\" that shows http://127.0.0.1:5173 as a page, and tell me how to change the "
         "address later."},
        {"Dashboard page",
         "Make a tab called \"dashboard\" as a full HTML page with its own styling: cards for each agent in this "
         "workspace (use quarryden_workspace), their status, and a button per agent that sends it the prompt \"what "
         "are you working on?\"."},
    }};
    return texts;
}

void choose_default_builder(NewTabDialog& dialog, std::span<const NewTabAgentEntry> agents,
                            std::span<const TabProviderKind> providers) {
    if (!dialog.builder.none()) return;
    for (const NewTabAgentEntry& a : agents)
        if (!a.busy) {
            dialog.builder.value = TabBuilderChoice::Agent{a.session};
            return;
        }
    if (!providers.empty()) dialog.builder.value = TabBuilderChoice::NewAgent{providers.front()};
}

std::vector<BuilderOption> builder_options(std::span<const NewTabAgentEntry> agents,
                                           std::span<const TabProviderKind> providers) {
    std::vector<BuilderOption> out;
    for (const NewTabAgentEntry& a : agents)
        out.push_back({a.name + " \u00B7 " + a.provider + (a.busy ? " \u00B7 busy" : ""),
                       TabBuilderChoice{TabBuilderChoice::Agent{a.session}}});
    for (TabProviderKind k : providers)
        out.push_back({"New " + std::string(tab_provider_name(k)) + " agent",
                       TabBuilderChoice{TabBuilderChoice::NewAgent{k}}});
    return out;
}

bool build_tab_enabled(const NewTabDialog& dialog) {
    return !base::is_blank(dialog.description) && !dialog.builder.none();
}

std::optional<NewTabRequest> build_tab_request(const NewTabDialog& dialog) {
    if (!build_tab_enabled(dialog)) return std::nullopt;
    return NewTabRequest{std::string(base::trim_unicode_white_space(dialog.description)), dialog.builder};
}

}  // namespace vantoril::window
