/*
 * Supplies the data behind the "New tab" window: starting texts, the choice of builder, and the
 * prompt an agent receives. A default builder is filled in first, the options offer alternatives,
 * and a request comes out once the description has text and a builder is chosen. The functions
 * keep no state of their own; what changes between frames lives in the NewTabDialog passed in.
 */
#include "shell/new_tab_dialog.h"

#include <vector>

#include "base/text.h"
#include "providers/provider_table.h"

namespace vantoril::window {

// The count is part of the return type: a seventh entry would not compile, while a missing one
// would leave an entry with an empty name and text. The views refer to string literals and stay
// valid for the whole run.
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
                            std::span<const providers::ProviderCli> providers) {
    // An earlier choice is kept even if that agent has since become busy or left the list, so
    // calling this every frame does not override the person.
    if (!dialog.builder.none()) return;
    for (const NewTabAgentEntry& a : agents)
        if (!a.busy) {
            // Stores the entry's session, not its index in agents; the two differ when the list
            // skips sessions.
            dialog.builder.value = TabBuilderChoice::Agent{a.session};
            return;
        }
    // Reached when there are no agents or all are busy. With two busy agents and providers
    // {Codex}, the choice becomes a new Codex agent; with no providers either, it stays none and
    // the build stays disabled.
    if (!providers.empty()) dialog.builder.value = TabBuilderChoice::NewAgent{providers.front()};
}

// Busy agents are offered too, only marked in the label, so a person can pick one that
// choose_default_builder passes over. An agent "docs" of provider "Codex" at work reads "docs ·
// Codex · busy". Labels may repeat when agents share a name and provider; the session in the value
// tells them apart.
std::vector<BuilderOption> builder_options(std::span<const NewTabAgentEntry> agents,
                                           std::span<const providers::ProviderCli> providers) {
    std::vector<BuilderOption> out;
    for (const NewTabAgentEntry& a : agents)
        out.push_back({a.name + " \u00B7 " + a.provider + (a.busy ? " \u00B7 busy" : ""),
                       TabBuilderChoice{TabBuilderChoice::Agent{a.session}}});
    for (providers::ProviderCli k : providers)
        out.push_back({"New " + std::string(providers::provider_info(k).builder_name) + " agent",
                       TabBuilderChoice{TabBuilderChoice::NewAgent{k}}});
    return out;
}

std::string_view tab_building_instruction() {
    // Built once on the first call and kept, so the returned view does not dangle. The explicit
    // std::string is needed because two string literals cannot be joined with +. The folder
    // .polvane/tabs/<name>/ named in this text also appears in kNewTabIntro and in a starting
    // text, so a change of path has to reach all of them.
    static const std::string text = std::string(
        "You are building a custom tab for this Polvane workspace. A tab is a workspace plugin: either an MCP server "
        "over stdio (any language; a single Python file is typical) that implements an `polvane_panel` tool "
        "returning the tab's view, or just a web address. Views are JSON: {\"title\", \"blocks\": [...], "
        "\"refresh_every\": seconds} with blocks heading, text, markdown, status, table (rows may carry an action), "
        "button (action, or prompt+agent to message an agent), form, card, columns, divider, image (path in the "
        "workspace), meter, badges, chart (line/bar/scatter), canvas (shapes), terminal (a command run in a "
        "pseudo-terminal inside the tab) and file (a workspace file rendered by type). A view may instead carry "
        "\"html\" (a self-contained page; window.polvane.action(name, form) and window.polvane.call(tool, args) "
        "reach your tools) or \"url\". Quarryden calls polvane_panel with {} on open and {\"action\", \"form\"} on "
        "presses; return the whole view each time. Send the notification notifications/polvane/refresh to refresh "
        "the tab yourself.") +
        "\n\n" +
        "Steps: (1) create the folder .polvane/tabs/<name>/ in the workspace; put the plugin there, for example "
        "tab.py; (2) write .polvane/tabs/<name>/tab.json like {\"name\": \"<name>\", \"description\": \"...\", "
        "\"command\": \"python\", \"args\": [\"tab.py\"]} (or {\"name\": \"<name>\", \"url\": \"http://...\"} for a "
        "page); relative args resolve inside that folder; (3) call quarryden_plugin with {\"operation\": \"scan\"} "
        "so the tab is registered from the file, then {\"operation\": \"check\", \"name\": \"<name>\"} and fix "
        "anything it reports; (4) try it with quarryden_plugin call / page_text, and tell the user what the tab "
        "does and where its files are. Use quarryden_workspace when the tab needs to know about this workspace's "
        "agents. Use `python` as the command on Windows and `python3` elsewhere, or whichever interpreter the "
        "workspace already uses." +
        "\n\n" + "The user's request:" + "\n";
    return text;
}

// No separator is added, because the instruction already ends in a line feed. The request is
// appended as given; trimming happens earlier, in build_tab_request.
std::string tab_request_prompt(std::string_view request) { return std::string(tab_building_instruction()) + std::string(request); }

std::string tab_request_sent(std::string_view agent) {
    return "Tab request sent to " + std::string(agent) + ". The tab appears in the strip when the agent registers it.";
}

// The single test for both the button's state and build_tab_request, so the two cannot disagree.
bool build_tab_enabled(const NewTabDialog& dialog) {
    return !base::is_blank(dialog.description) && !dialog.builder.none();
}

// Tests again instead of relying on the caller, which is what guarantees that a request never
// carries an empty builder. The dialog is left as it was: closing it or clearing its text is up to
// the caller. A description of "  logs tab " is sent as "logs tab".
std::optional<NewTabRequest> build_tab_request(const NewTabDialog& dialog) {
    if (!build_tab_enabled(dialog)) return std::nullopt;
    return NewTabRequest{std::string(base::trim_unicode_white_space(dialog.description)), dialog.builder};
}

}  // namespace vantoril::window
