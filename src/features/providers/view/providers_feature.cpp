/*
 * Registers the application settings page and two frame steps, and draws the page from a context
 * fetched anew for every draw. The page callback either uses the context's alternative drawing,
 * when there are no provider settings, or takes one snapshot of the desks' facts and builds the
 * page's inputs from it. The two public helpers count processes and collect names over that same
 * snapshot. The callbacks given to the page borrow the draw call's context and locals, so they
 * must not be kept after it returns.
 */
#include "features/providers/view/providers_feature.h"

#include <utility>

#include "desks/desk_board.h"
#include "ui/frame.h"

namespace vantoril::app {
namespace {

// The "Application settings" window: the product account, then the providers'
// accounts and installations; performs what was pressed.
bool draw_application_settings_window(const core::Registry& registry, ProviderSettings& providers, const ProvidersContext& c,
                        ui::Frame& frame, ui::Rect area) {
    // The window, settings, desks and status pointers are dereferenced without a test, so a
    // context that reaches this function must supply all four.
    const window::WindowState& window = *c.window;
    const storage::Settings& settings = *c.settings;
    const std::size_t selected = window::selected_workspace_index(window, settings);
    // An index past the end means that no workspace is selected: the directory is then empty and
    // no terminal names are collected.
    const storage::Workspace* workspace = selected < settings.workspaces.size() ? &settings.workspaces[selected] : nullptr;
    // One snapshot serves the name list, the capacity test and the launch, so they agree with each
    // other within a draw.
    const DeskFacts desks = c.desks->facts();
    // The account card has to be drawn first, because its return value is the area left for the
    // rest of the page.
    const ui::Rect providers_area = c.draw_account ? c.draw_account(frame, area) : area;
    ProviderPageContext context{*c.settings, c.save, workspace ? workspace->directory : std::string(),
                                c.desks->located_providers(), *c.status};
    context.workspace = selected;
    context.room = window::selected_room_index(window, settings);
    if (workspace) context.terminal_names = terminal_names_in_workspace(desks, workspace->id);
    context.processes_at_limit = sign_in_capacity_reached(desks);
    // The editor is a view over the snapshot, which therefore has to live until the launch
    // returns.
    context.open_terminal = [&c, &desks](const window::TerminalLaunchRequest& request) {
        window::WorkspaceEditor editor = c.editor(desks);
        return c.desks->launch_terminal_agent(editor, request);
    };
    context.settings_page_open = &c.window->settings_page_open;
    context.use_provider = c.use_provider;
    context.accounts_in_use = c.desks->accounts_in_use();
    context.agents_using_provider = [&c](providers::ProviderCli cli, const std::string& environment) {
        return c.desks->agents_using_provider(cli, environment, *c.settings);
    };
    context.settings_sections = [&registry, &frame] {
        for (const core::SettingsSection* section : registry.settings_sections())
            if (section->draw) section->draw(frame);
    };
    providers.draw_settings_page(frame, providers_area, context);
    return true;
}

}  // namespace

bool sign_in_capacity_reached(const DeskFacts& desks) {
    // A pending start counts in both totals, while an exited terminal leaves the live one but
    // stays retained. With 30 running and 5 exited terminals, 1 pending start and 1 running agent,
    // live is 32 and retained is 36, so the limit of 32 live processes is reached.
    std::size_t live = desks.pending_starts.size(), retained = desks.pending_starts.size() + desks.terminals.size();
    for (const window::TerminalDeskFacts& t : desks.terminals) live += t.exited ? 0 : 1;
    for (const window::AgentDeskFacts& a : desks.agents) live += a.exited ? 0 : 1;
    return live >= window::kMaxActiveProcesses || retained >= window::kMaxRetainedTerminals;
}

std::vector<std::string> terminal_names_in_workspace(const DeskFacts& desks, storage::WorkspaceId workspace) {
    std::vector<std::string> names;
    // There is no test for an ended process: the name of an exited terminal stays taken as long as
    // its desk is listed.
    for (const window::TerminalDeskFacts& t : desks.terminals)
        if (t.workspace_id == workspace) names.push_back(t.name);
    for (const window::PendingStartFacts& p : desks.pending_starts)
        if (p.workspace_id == workspace) names.push_back(p.name);
    return names;
}

void register_providers(core::Registry& registry, ProviderSettings* providers,
                        std::function<ProvidersContext()> context) {
    // The callback owns the context function but only borrows the registry and the provider
    // settings. Without provider settings and without an alternative drawing the result is false.
    core::PageDraw draw = [&registry, providers, context = std::move(context)](ui::Frame& frame, ui::Rect area) {
        const ProvidersContext c = context();
        if (!providers) return c.draw_without_providers && c.draw_without_providers(frame, area);
        return draw_application_settings_window(registry, *providers, c, frame, area);
    };
    // The installer's time limit and end, after the terminal desks' upkeep.
    if (providers)
        registry.add_step({core::FramePhase::Upkeep, 115}, "provider installer supervision",
                          [providers](ui::Frame& frame) { providers->frame_step(frame.repaint()); });
    // Last of a local workspace's frame: none while a remote workspace is open.
    if (providers)
        registry.add_step({core::FramePhase::LocalWorkspace, 90}, "provider version checks",
                          [providers](ui::Frame& frame) { providers->poll_version_checks(frame.repaint()); });
    registry.add_page({std::string(core::pages::kApplicationSettings),
                       {},
                       window::EmptyState{"Application settings",
                                          "Application settings: providers, accounts, sign-in and the window's "
                                          "preferences will show here."},
                       std::move(draw)});
}

}  // namespace vantoril::app
