// The window's frame in each frame: the models handed to the panels, and
// what the application does with the panels' actions.
#include <algorithm>
#include <utility>

#include "app/app_state.h"
#include "features/changes/view/changes_drawer.h"
#include "features/campus/view/campus_feature.h"
#include "features/campus/view/campus_view.h"
#include "providers/wsl_path.h"
#include "core/actions.h"
#include "core/central_views.h"
#include "core/inspector_card.h"
#include "core/registry.h"
#include "core/manager_filters.h"
#include "core/notification_centre.h"
#include "core/opencode_code_notices.h"
#include "shell/sidebar_layout.h"
#include "shell/team_sidebar.h"
#include "shell/window_chrome.h"
#include "commands/workspace_dialogs.h"

namespace vantoril::app {
namespace {

constexpr std::string_view kSignInNotAvailable = "Signing in to Polvane is not available in this build";

// The parse result is tested on two levels, since it can be empty itself or hold an empty
// location. Either way there is no note, as without a workspace; otherwise the distribution's name
// goes into the text.
std::optional<std::string> wsl_plugins_note(const storage::Workspace* workspace) {
    if (!workspace) return std::nullopt;
    auto location = providers::parse_wsl_unc_path(workspace->directory);
    if (!location || !*location) return std::nullopt;
    return window::plugins_page_note((*location)->distribution);
}

// Gives the label of the first page tab that shows this view, or an empty string when there is no
// workspace or no such tab. The plugin tab's empty state is completed with it.
std::string plugin_tab_name(const storage::Workspace* workspace, window::CentralView view) {
    if (!workspace) return {};
    for (const window::ExtraTab& tab : window::collect_page_tab_entries(*workspace))
        if (tab.view == view) return tab.label;
    return {};
}

}  // namespace

// Draws the title bar and applies its actions before the sidebar is built, so a selection changed
// from the bar already shows in the sidebar of the same frame. The desk facts are read once at the
// start and shared by both.
void AppState::draw_title_bar_and_sidebar(ui::Frame& frame) {
    if (!view_) return;
    storage::Settings& settings = services.settings->settings();
    // Comes before the workspace and room indexes below are derived from the selection.
    window::keep_selection_in_range(window, settings);
    const DeskFacts desks = services.desks->facts();
    const window::FrameLayout layout = window::frame_layout(view_->screen(), false);

    window::view::TopBarModel bar;
    bar.maximised = view_->window_control().maximized();
    bar.has_workspace = !settings.workspaces.empty();
    bar.counts = window::workspace_agent_counts(settings, window::selected_workspace_index(window, settings),
                                                desks.terminals, desks.agents);
    // The host's workspace is the one shown: its rooms and desks are counted.
    const std::shared_ptr<const json::Value> remote_document =
        remote_workspace_open() ? services.account->remote_workspace_document() : nullptr;
    // Replaces the local counts set above. While an open remote workspace has no document the
    // pointer is null and the local counts stay. The capacity label below is about the local desks
    // in both cases.
    if (remote_document) bar.counts = window::remote_workspace_agent_counts(*remote_document);
    bar.capacity = window::application_capacity_label(desks.terminals, desks.agents);
    // Kept for apply_add_agent_menu below, so the choice goes to the room the menu was offered
    // for. An index equal to the number of rooms means no room, and the bar then gets no menu.
    const std::size_t bar_room = window::selected_room_index(window, settings);
    if (const storage::Workspace* workspace = selected_workspace(); workspace && bar_room < workspace->groups.size()) {
        window::view::AddAgentMenuModel menu;
        // The table is indexed by the provider's enum value, not by its position in the list, so a
        // provider that is not listed keeps the model's initial value.
        for (const window::LocatedProvider& p : services.desks->located_providers())
            menu.located[static_cast<std::size_t>(p.cli)] = p.executable.has_value();
        bar.add_agent = menu;
    }
    // The counters give way to the band's tabs over the bar.
    if (layout.band && !remote_workspace_open())
        bar.band_right = layout.band->rect.left + view_->band_strip_width(frame, local_band_model());
    bar.new_tab = bar.has_workspace;
    bar.new_tab_open = new_tab.open;
    const window::view::TopBarActions top = view_->draw_top_bar(frame, layout.title_bar, bar);
    if (top.open_new_tab) {
        new_tab.open = true;
        new_tab.description.clear();
    }
    // Kept for the band, the remote strip and the drag area, which have to end where the bar's own
    // controls begin.
    title_bar_content_left_ = top.content_left;
    if (top.menu_item) apply_workspace_menu_item(*top.menu_item);
    if (top.add_agent.any()) apply_add_agent_menu(bar_room, top.add_agent);
    if (top.caption) apply_caption_button(frame, *top.caption);
    // A true result begins an exit for installation: the connections are told to shut down before
    // the exit state receives the request.
    if (services.update_checker->draw_title_bar_control(frame, layout.title_bar)) {
        services.connections->shutdown();
        exit.request_installation();
    }

    draw_team_sidebar(frame, layout, desks, remote_document.get());
}

// The left sidebar, drawn into the layout's sidebar area, and this frame's clicks in it applied.
void AppState::draw_team_sidebar(ui::Frame& frame, const window::FrameLayout& layout, const DeskFacts& desks,
                                 const json::Value* remote_document) {
    storage::Settings& settings = services.settings->settings();
    // Read once, so a click on the account row is judged by the same state the row was drawn with.
    const bool signed_in = services.account && services.account->signed_in();
    // Stays alive until the clicks have been applied, because some clicks refer to positions in
    // its lists: a remote workspace's row to remote_directory, a remote member's startup marker to
    // remote_team.
    window::TeamSidebar team = window::build_team_sidebar(
        {settings, window, desks.terminals, desks.agents, services.manager->snapshot(), remote_workspace_open(),
         remote_document, services.account ? services.account->remote_selected_agent() : std::nullopt});
    // The demo points at the workspace's entry whatever the page shows.
    if (demo_run() && demo.demo_sidebar_highlight)
        for (window::WorkspaceRow& row : team.workspaces) row.selected = row.selected || row.id == window.selected_workspace;
    if (services.account)
        for (const account::view::RemoteWorkspaceEntry& e : services.account->remote_workspaces())
            team.remote_directory.push_back({e.key, e.name, e.label, account::view::remote_workspace_hover(e.online),
                                             e.online, e.active});
    team.offline_registrations_open = window.offline_registrations_open;
    // Computed once the remote directory and the open flag have been filled in, since the lines
    // are made from the finished team.
    const std::vector<window::SidebarLine> lines = window::sidebar_lines(team);
    window::view::SidebarModel sidebar_model{lines, signed_in, !settings.workspaces.empty()};
    // The local drawer is offered for a local team, and the host's history takes its place for a
    // remote one. Without a strip in the layout the drawer is given a top of 0.
    if (const storage::Workspace* workspace = selected_workspace(); workspace && !team.remote)
        sidebar_model.history_or_changes =
            workspace_changes_drawer(*workspace, layout.strip ? layout.strip->top : 0.0f);
    if (team.remote && services.account)
        sidebar_model.host_history = [this](ui::Frame& f, float width) {
            services.account->draw_remote_history_or_changes(f, width);
        };
    // Captures the frame by reference, so the model must not be used after this call.
    sidebar_model.paint_robot = [&frame](ImDrawList& painter, ui::Rect box, std::uint8_t role, std::string_view name) {
        campus::view::paint_agent_robot_sprite(frame, painter, box, role, name);
    };
    const window::view::SidebarActions side = view_->draw_sidebar(frame, layout.sidebar, sidebar_model);
    // The toggle needs the rows as they were drawn, so it is looked up in the same team before the
    // click changes the selection.
    if (side.startup_toggle) apply_team_startup_toggle(team, *side.startup_toggle);
    if (side.click) {
        using T = window::SidebarTarget;
        const window::view::SidebarClick& c = *side.click;
        window::SelectionEffects effects;
        // The settings, connections, workspace and room cases return effects, which are read after
        // the switch to decide whether the remote view closes. Other cases leave the default
        // value. The meaning of c.id depends on the target: an identity for workspaces, rooms,
        // desks and kept agents, a position for history entries, saved terminals and remote
        // workspaces.
        switch (c.target) {
        case T::ApplicationSettings: effects = window::show_application_settings(window); break;
        case T::ApplicationConnections: effects = window::show_application_connections(window); break;
        case T::ReleaseNotes: window::open_release_notes(window); break;
        case T::Workspace: effects = window::select_workspace(window, storage::WorkspaceId{c.id}); break;
        case T::Room: effects = window::select_room(window, storage::WorkspaceId{c.id}, c.room); break;
        case T::Terminal: window::select_terminal_desk(window, window::DeskId{c.id}); break;
        case T::Agent: window::select_agent_desk(window, window::DeskId{c.id}); break;
        case T::CreateWorkspace: window::open_create_workspace(window, settings); break;
        case T::KeptAgent: {
            auto kept = std::find_if(settings.conversations.begin(), settings.conversations.end(),
                                     [&](const storage::ConversationProfile& p) { return p.agent_id == c.id; });
            if (kept != settings.conversations.end()) {
                // A copy, so that resuming the agent does not depend on the conversation list
                // staying in place while the editor works.
                const storage::ConversationProfile profile = *kept;
                window::WorkspaceEditor editor = workspace_editor(desks);
                select_opened_agent(services.desks->command_effects(editor).resume_kept_agent(editor, profile));
            }
            break;
        }
        case T::HistoryEntry:
            // The id is a position here: with three records 0 to 2 open an agent, and 3 does
            // nothing. The record is copied for the same reason as a kept agent's profile.
            if (c.id < settings.session_history.size()) {
                const storage::ProviderSessionRecord entry = settings.session_history[c.id];
                window::WorkspaceEditor editor = workspace_editor(desks);
                select_opened_agent(services.desks->command_effects(editor).open_history_agent(editor, entry));
            }
            break;
        case T::SavedTerminal:
            if (c.id < settings.profiles.size()) {
                const storage::LaunchProfile profile = settings.profiles[c.id];
                window::open_launch_form_from_profile(launch_form, profile);
                const storage::Workspace* workspace = selected_workspace();
                // The profile stores its room as a position, while the selection stores an
                // identity. A position beyond the workspace's rooms leaves the selected room as it
                // was, and the form opens all the same.
                if (workspace && profile.group < workspace->group_ids.size())
                    window.selected_room = workspace->group_ids[profile.group];
                window.terminal_typing_active = false;
            }
            break;
        case T::RemoteTeamMember:
            // An open remote workspace implies that the account service exists, so the pointer
            // needs no test of its own.
            if (remote_workspace_open()) services.account->choose_remote_team_member(c.id);
            frame.repaint().request_now();
            break;
        case T::RemoteWorkspace:
            // The open viewer's own row does not open it again.
            if (c.id < team.remote_directory.size() && !team.remote_directory[c.id].active && services.account) {
                const window::RemoteDirectoryRow& row = team.remote_directory[c.id];
                // The row is a reference into this frame's team, which outlives the call. The
                // window is told after the account service has been asked to open the workspace.
                services.account->open_remote_workspace(row.key, row.name);
                window::remote_workspace_opened(window);
                frame.repaint().request_now();
            }
            break;
        case T::OfflineRegistrations: window.offline_registrations_open = !window.offline_registrations_open; break;
        case T::None: break;
        }
        // A local page or workspace picked in the sidebar replaces the remote view.
        if (effects.close_remote_link && services.account) services.account->close_remote_workspace();
    }
    // A saved terminal's switch and "×", matched by name within the workspace; running processes stay.
    for (const auto& [index, forget] :
         {std::pair{side.saved_terminal_startup, false}, std::pair{side.saved_terminal_forget, true}}) {
        // Both entries of the list pass through here, the switch first and the "×" second; an
        // absent index or one beyond the profiles is skipped.
        if (!index || *index >= settings.profiles.size()) continue;
        // Copied because its name and workspace are arguments to calls that change the very list
        // it came from; a reference could be left pointing at a removed entry.
        const storage::LaunchProfile profile = settings.profiles[*index];
        if (forget) window::remove_saved_terminal(settings.profiles, profile.name, profile.workspace);
        else window::toggle_saved_terminal_startup(settings.profiles, profile.name, profile.workspace);
        // An empty saver means that nothing is written and the change lives in memory. A failed
        // save does not undo the change either; it is reported in the status text.
        if (const window::SaveSettings save = settings_saver())
            if (auto saved = save(settings); !saved) status_message = "Could not save workspace: " + saved.error();
    }
    if (side.entry_choice) window::apply_workspace_entry_choice(window, side.entry_choice->first, side.entry_choice->second);
    if (side.room_window) window::open_room_window(window, settings, storage::WorkspaceId{side.room_window->id}, side.room_window->room);
    // The window handles the click in both sign-in states, and start_sign_in alone decides whether
    // signing in follows. Without an account service the status text explains why nothing opens.
    if (side.account_row && window::account_row_clicked(window, signed_in).start_sign_in) {
        if (services.account) services.account->sign_in();
        else status_message = std::string(kSignInNotAvailable);
    }
    if (side.menu_item) apply_workspace_menu_item(*side.menu_item);
}

// An agent row's startup marker flips its saved profile's setting through the
// workspace's commands, against the revision the row was drawn with.
void AppState::apply_team_startup_toggle(const window::TeamSidebar& team, const window::view::SidebarClick& row) {
    using T = window::SidebarTarget;
    std::optional<window::AgentStartupRequest> request;
    // row.id has three meanings here: a desk's id for Agent, an agent's id for KeptAgent and a
    // position in remote_team for RemoteTeamMember. When no local row matches, request stays empty
    // and the method ends without a command.
    if (row.target == T::Agent) {
        for (const window::AgentRow& a : team.agents)
            if (a.desk == window::DeskId{row.id}) request = a.startup;
    } else if (row.target == T::KeptAgent) {
        for (const window::KeptAgentRow& k : team.kept_agents)
            if (k.agent.value() == row.id) request = k.startup;
    } else if (row.target == T::RemoteTeamMember) {
        if (row.id < team.remote_team.size() && remote_workspace_open())
            if (const auto remote = window::remote_team_startup(team.remote_team[row.id]))
                services.account->toggle_remote_team_startup(remote->agent_id, remote->expected_profile, remote->enabled);
        // The host's profile is changed through the account service, so the local command below
        // must not run for it.
        return;
    }
    const storage::Workspace* workspace = selected_workspace();
    if (!request || !workspace) return;
    const DeskFacts desks = services.desks->facts();
    window::WorkspaceEditor editor = workspace_editor(desks);
    window::CommandContext commands{editor, services.desks->command_effects(editor), manager_saving_allowed};
    // The command names the workspace, the agent and the profile the row showed. It takes the same
    // command path as other callers, marked here as coming from the local window.
    const window::WorkspaceCommandOutcome outcome = window::execute_workspace_command(
        commands, window::CommandCaller::LocalWindow, workspace->id.value(),
        workspace_net::Action{workspace_net::Action::AgentStartup{request->agent_id, request->expected_profile,
                                                                  request->enabled}});
    // Success is silent because the row itself shows the new state; every other outcome class is
    // put into the status text.
    if (outcome.kind != window::OutcomeClass::Applied) status_message = window::display_form(outcome);
}

// Ends each way of opening an agent from the sidebar or the campus. A failure goes to the status
// text, and certain error codes also bring up the application settings. On success the agent's id
// is turned into a desk to select.
void AppState::select_opened_agent(const Result<std::uint64_t>& opened) {
    if (!opened) {
        status_message = opened.error();
        if (window::failure_opens_application_settings(opened.code())) window::show_application_settings(window);
        return;
    }
    // Read again here, because facts taken before the agent was opened could lack its desk.
    const DeskFacts desks = services.desks->facts();
    for (const window::AgentDeskFacts& a : desks.agents) {
        if (a.agent_id == *opened) {
            window::select_agent_desk(window, a.desk);
            return;
        }
    }
    // The agent opened but has no desk at this moment. Clearing both selections keeps the previous
    // desk's inspector from standing in for it.
    window.selected_agent.reset();
    window.selected_terminal.reset();
}

// Serves the title bar's menu and the sidebar's menu alike. The status text is replaced just when
// the outcome brings one, so an earlier message survives a silent choice. A request to fit the
// campus is dropped when there is no campus service.
void AppState::apply_workspace_menu_item(window::WorkspaceMenuItem item) {
    const window::WorkspaceMenuOutcome outcome =
        window::apply_workspace_menu_item(window, item, services.settings->settings(), settings_saver());
    if (outcome.status) status_message = *outcome.status;
    if (outcome.campus_fit_workspace && services.campus) services.campus->request_fit(*outcome.campus_fit_workspace);
}

void AppState::apply_caption_button(ui::Frame& frame, ui::TitleBarAction button) {
    // Some title bar actions may have no viewport command; for those nothing happens.
    auto command = window::viewport_command(button);
    if (!command) return;
    ui::WindowControl& control = view_->window_control();
    switch (*command) {
    case ui::ViewportCommand::Maximise: control.maximize(); break;
    case ui::ViewportCommand::LeaveMaximised: control.restore(); break;
    case ui::ViewportCommand::Minimise: control.minimize(); break;
    case ui::ViewportCommand::Close:
        // As closing the window any other way: live work asks first.
        if (!exit.intercept_close(live_work(), true, smoke_running())) frame.send_close();
        break;
    }
}

// Builds one model from whichever dialogs are open, draws it, and passes the answers to
// apply_workspace_dialogs. The open flags and drafts live in the window state, so a dialog lasts
// from frame to frame until an action or a missing target clears its state.
void AppState::draw_workspace_dialogs(ui::Frame& frame) {
    if (!view_) return;
    storage::Settings& settings = services.settings->settings();
    const DeskFacts desks = services.desks->facts();
    const window::DeskLists lists{desks.terminals, desks.agents, desks.pending_starts};
    window::view::WorkspaceDialogsModel model;
    // The view receives pointers to the drafts and edits them in place, which is how typed text
    // lasts into the next frame.
    if (window.create_workspace_open)
        model.create = window::view::CreateWorkspaceDialog{&window.new_workspace_name, &window.new_workspace_folder};
    if (window.workspace_settings_open) {
        if (const storage::Workspace* workspace = selected_workspace()) {
            window::load_workspace_drafts(window, settings);
            // Worked out again in each frame from the current desks and pending starts, so the
            // delete button and its note follow agents that start or end while the dialog is open.
            const window::WorkspaceDeleteGate gate =
                window::workspace_delete_gate(settings, lists, window::selected_workspace_index(window, settings));
            model.settings = window::view::WorkspaceSettingsDialog{workspace->name, &window.workspace_settings_name,
                                                                   &window.workspace_settings_folder, gate.can_delete,
                                                                   gate.note};
        } else {
            // With no workspace selected there is nothing to edit, so the dialog is cancelled
            // instead of being drawn empty.
            window::cancel_workspace_settings(window);
        }
    }
    // The question remembers the workspace by id. If that workspace has gone in the meantime, the
    // question is dropped, so it cannot settle on a neighbour that took over the position.
    if (window.workspace_deletion) {
        if (const auto workspace = window::workspace_position(settings, *window.workspace_deletion))
            model.delete_workspace = settings.workspaces[*workspace].name;
        else
            window.workspace_deletion.reset();
    }
    window::WorkspaceEditor editor = workspace_editor(desks);
    // The room windows name their room by identity; its position is looked up each frame.
    auto room_at = [&](storage::WorkspaceId workspace, storage::GroupId room) -> std::optional<std::pair<std::size_t, std::size_t>> {
        // Gives a pair of positions when both the workspace and the room still exist, and nothing
        // otherwise. The positions hold for this frame only, since rooms can be moved or removed.
        const auto w = window::workspace_position(settings, workspace);
        if (!w) return std::nullopt;
        const auto r = window::room_position(settings.workspaces[*w], room);
        if (!r) return std::nullopt;
        return std::pair{*w, *r};
    };
    if (window.room_popup) {
        if (const auto at = room_at(window.room_popup->workspace, window.room_popup->room))
            model.room_popup = window::view::RoomPopupDialog{settings.workspaces[at->first].groups[at->second],
                                                             window::count_room_agents(editor, at->first, at->second),
                                                             &window.room_popup->name_edit};
        else
            window.room_popup.reset();
    }
    // Tests the model instead of the lookup, so the request is dropped both when the room has gone
    // and when no facts came back for it.
    if (window.room_deletion) {
        if (const auto at = room_at(window.room_deletion->workspace, window.room_deletion->room))
            model.delete_room = window::room_deletion_facts(editor, at->first, at->second);
        if (!model.delete_room) window.room_deletion.reset();
    }
    // The folder is listed anew in each frame the chooser is open, so changes on disk show up
    // without a refresh.
    if (window.folder_browser_path) model.chooser = window::list_folder_entries(*window.folder_browser_path);
    // With nothing to show, neither the view nor the action step runs.
    if (!model.create && !model.settings && !model.delete_workspace && !model.room_popup && !model.delete_room &&
        !model.chooser)
        return;
    apply_workspace_dialogs(view_->draw_workspace_dialogs(frame, model), desks);
}

// Applies what the dialogs reported in this frame. The flags are tested independently, so several
// can take effect in one call, and their order below matters where one clears state that another
// reads.
void AppState::apply_workspace_dialogs(const window::view::WorkspaceDialogsActions& acts, const DeskFacts& desks) {
    window::WorkspaceEditor editor = workspace_editor(desks);
    window::CommandContext commands{editor, services.desks->command_effects(editor), manager_saving_allowed};
    // The folder chooser gets the home directory as its fallback, or the root when HOME is not
    // set.
    const std::filesystem::path home = env_("HOME").value_or("/");

    if (acts.create_browse) window::browse_folders(window, window.new_workspace_folder, home);
    if (acts.create) window::create_workspace_from_dialog(editor);
    if (acts.create_cancel) window::cancel_create_workspace(window);

    if (acts.settings_browse) window::browse_folders(window, window.workspace_settings_folder, home);
    if (acts.settings_save) window::save_workspace_settings_from_dialog(editor);
    if (acts.settings_cancel) window::cancel_workspace_settings(window);
    if (acts.settings_closed) window::cancel_workspace_settings(window);
    if (acts.settings_delete) window::request_workspace_deletion(window, services.settings->settings());

    if (acts.delete_workspace_confirm) window::confirm_workspace_deletion(editor);
    if (acts.delete_workspace_cancel) window.workspace_deletion.reset();

    // Has to come before the close below, which clears room_popup and with it the room's identity
    // and the edited name.
    if (acts.room_request != window::RoomPopupRequest::None) window::apply_room_window_request(commands, acts.room_request);
    if (acts.room_popup_close) window.room_popup.reset();

    // The confirmation comes before the cancel for the same reason: clearing room_deletion forgets
    // which room was meant.
    if (acts.delete_room_confirm) window::confirm_room_deletion(commands);
    if (acts.delete_room_cancel) window.room_deletion.reset();

    if (acts.chooser_action) {
        // Navigating moves the chooser to another folder and keeps it open; the other kind of
        // action hands the path over as the choice.
        if (acts.chooser_action->kind == window::FolderBrowserAction::Kind::Navigate)
            window.folder_browser_path = acts.chooser_action->path;
        else
            window::choose_folder(window, acts.chooser_action->path);
    }
    // Comes after the action, so closing wins: a folder navigated to in the same frame does not
    // keep the chooser open.
    if (acts.chooser_closed) window.folder_browser_path.reset();
}

bool AppState::remote_workspace_open() const {
    return services.account && services.account->remote_workspace_open();
}

void AppState::draw_remote_workspace(ui::Frame& frame) {
    // Cleared before the early return, so a placeholder noted by an earlier local frame does not
    // linger while a remote workspace is shown.
    placeholder_page_.reset();
    if (!view_ || !services.account) return;
    const ui::Rect screen = view_->screen();
    const window::FrameLayout layout = window::frame_layout(screen, true);
    // The strip takes the band up to the title bar's own controls.
    ui::Rect strip = layout.band ? layout.band->rect
                                 : ui::Rect{layout.central.left, screen.top, layout.central.right,
                                            screen.top + window::kWorkspaceBandHeight};
    // Leaves a gap of 8 before the title bar's controls: a strip ending at 1000 with controls from
    // 900 is cut to 892. When the controls do not lie to the right of the strip's left edge, the
    // strip keeps its width.
    if (title_bar_content_left_ > strip.left) strip.right = std::min(strip.right, title_bar_content_left_ - 8.0f);
    // A layout without a separate remote area falls back to the central one.
    view_->draw_remote_workspace(frame, strip, layout.remote_window.value_or(layout.central), *services.account,
                                 registry.view_tabs());
    draw_windows_over_page(frame, screen);
}

// The strip's entries for the active workspace, drawn in `place`, and what
// the person clicked on them.
void AppState::update_notification_strip(ui::Frame& frame, ui::Rect place) {
    const DeskFacts desks = services.desks->facts();
    const storage::Workspace* workspace = selected_workspace();
    // Three sources feed this list in turn: requests from the desks, unread files, and OpenCode
    // project code that is being held. Without a workspace the desks and the held code add
    // nothing, and the unread files are asked for with id 0.
    std::vector<window::Notice> requests =
        workspace ? services.desks->request_notices(workspace->id) : std::vector<window::Notice>{};
    for (window::Notice& unread : unread_file_notices(workspace ? workspace->id.value() : 0))
        requests.push_back(std::move(unread));
    if (workspace)
        for (window::Notice& held : window::opencode_code_notices(
                 providers::held_opencode_project_code(workspace->directory), workspace->id.value()))
            requests.push_back(std::move(held));
    // The active workspace's tasks, whose review transitions become notices.
    const std::vector<window::TaskSummary> tasks =
        workspace ? window::summarize_workspace_tasks(services.manager->snapshot().tasks, workspace->id.value())
                  : std::vector<window::TaskSummary>{};
    // The indexes in the strip's actions refer to this list, so it stays unchanged until the end
    // of the method. The window's own notices and task states are passed in beside it and carry
    // over between frames.
    const std::vector<window::Notice> notices = window::gather_strip_notices(
        window.notices, window.task_states, tasks, workspace ? workspace->id.value() : 0, requests, false);
    window::view::StripModel strip;
    strip.running_terminals = std::count_if(desks.terminals.begin(), desks.terminals.end(),
                                            [](const window::TerminalDeskFacts& t) { return !t.exited; });
    strip.live_agents = std::count_if(desks.agents.begin(), desks.agents.end(),
                                      [](const window::AgentDeskFacts& a) { return !a.exited; });
    // Counted from the gathered notices, not from the desks, so the number agrees with the cards
    // on show.
    strip.need_input = std::count_if(notices.begin(), notices.end(), [](const window::Notice& n) {
        return window::notice_awaits_answer(n.kind);
    });
    strip.starting = desks.pending_starts.size();
    strip.status_text = status_message;
    strip.notices = notices;
    strip.expanded = window.notifications_expanded;
    // strip_placement_ is a member, so what is recorded there is available in the next frame. The
    // drawing comes back through the callback to the view.
    const window::view::StripActions acts = window::view::update_notification_strip(
        frame, place, strip, strip_placement_,
        [this](ui::Frame& f, ui::Rect r, const window::view::StripModel& m) { return view_->draw_strip(f, r, m); });
    if (acts.status_clicked) window::show_error_details(window, status_message);
    if (acts.details && *acts.details < notices.size())
        window::show_error_details(window, window::unread_file_details(notices[*acts.details]));
    if (acts.toggle) window::toggle_notifications_expanded(window);
    // "Open" shows the inspector of the agent that raised the request.
    auto open_source = [&](const window::Notice& notice, const window::RequestNoticeSource& request) {
        // The agent is looked up among the facts read at the start of this method; a failure ends
        // in the status text.
        if (auto opened = window::open_notice_source(window, request, notice.owner, workspace ? workspace->id.value() : 0,
                                                     desks.agents);
            !opened)
            status_message = opened.error();
    };
    if (acts.open_source && *acts.open_source < notices.size())
        if (const auto* request = std::get_if<window::RequestNoticeSource>(&notices[*acts.open_source].source))
            open_source(notices[*acts.open_source], *request);
    // Dismissed by key, since the index means something in this frame's list alone. The local list
    // is not changed, so the indexes used below still fit.
    if (acts.dismiss && *acts.dismiss < notices.size()) window::dismiss_notice(window.notices, notices[*acts.dismiss].key);
    // A card's body opens its task, or the inspector of the agent that asked.
    if (acts.card_body && *acts.card_body < notices.size() && workspace) {
        // A task's card opens the task, and a request's card goes to its agent. A card whose key
        // carries an OpenCode code digest is left alone here, because its answer is handled
        // further down.
        const window::Notice& clicked = notices[*acts.card_body];
        if (const auto* task = std::get_if<window::TaskNoticeSource>(&clicked.source)) {
            if (auto opened = window::open_notice_task(window, {task->task_id, workspace->id.value()}, workspace->id.value(),
                                                       services.manager->snapshot());
                !opened)
                status_message = opened.error();
        } else if (const auto* request = std::get_if<window::RequestNoticeSource>(&clicked.source);
                   request && !window::opencode_code_notice_digest(clicked.key)) {
            open_source(clicked, *request);
        }
    }
    // The strip hands back the answered notice itself, so it is not looked up again among the agent's.
    if (acts.answer && acts.answer->first < notices.size()) {
        const window::Notice& answered = notices[acts.answer->first];
        // An answer takes one of three routes, tried in order: a plugin approval runs a registry
        // action, held OpenCode code goes to the provider layer, and the rest is sent to the desk
        // that asked. For a plugin, "approve" lets the launch go ahead and another answer shows
        // the plugin's tab.
        if (answered.plugin_approval) {
            if (acts.answer->second == "approve")
                registry.run_action(core::actions::ApprovePluginLaunch{answered.key});
            else
                registry.run_action(core::actions::ShowPluginTab{answered.key});
        } else if (const auto digest = window::opencode_code_notice_digest(answered.key)) {
            // The status text reports both results: the fixed approval text on success, the error
            // otherwise.
            const auto approved = providers::approve_held_opencode_project_code(*digest);
            status_message = approved ? std::string(window::kOpencodeCodeApprovedText) : approved.error();
        } else if (auto answer = window::answer_from_notice(answered, acts.answer->second))
            if (auto sent = services.desks->answer_strip_request(*answer, answered.kind, storage::WorkspaceId{answered.owner},
                                                                 workspace ? workspace->id : storage::kNoWorkspace);
                !sent)
                status_message = sent.error();
    }
}

// Moves the central area down by the banner's height, but not past its bottom: an area 10 high
// under a taller banner ends up with height 0, not a negative one. The inspectors and the page
// both start from this layout, so they agree on where the central area begins. The view must exist
// when this is called.
window::FrameLayout AppState::local_layout(bool unsaved_note_shown) const {
    window::FrameLayout layout = window::frame_layout(view_->screen(), false);
    if (unsaved_note_shown)
        layout.central.top = std::min(layout.central.top + window::view::kUnsavedBannerHeight, layout.central.bottom);
    return layout;
}

// Commits pending renames, then draws the inspector of the selected desk at the right of the
// central area. It has to run before draw_local_workspace in the same frame, because that method
// narrows the page to inspector_left_. The renames are committed even when there is no view to
// draw in.
void AppState::draw_inspectors(ui::Frame& frame) {
    // Cleared first, so each early return below gives the page its full width back.
    inspector_left_.reset();
    {
        // Kept in a scope of its own, so this editor and these facts are gone before the facts are
        // read again after the renames.
        const DeskFacts desks = services.desks->facts();
        window::WorkspaceEditor editor = workspace_editor(desks);
        services.desks->commit_stale_renames(editor);
    }
    if (!view_) return;
    // A selected agent's or terminal's inspector takes the right of the
    // central area; the page, drawn later, keeps the rest.
    const DeskFacts desks = services.desks->facts();
    // The settings and connections pages take the whole central area, so no inspector is drawn
    // beside them.
    const bool pages_closed = !window.settings_page_open && !window.connections_page_open;
    // Points at the stored width for the kind of desk selected, so the split and the drag below
    // both write back to the right one. An agent is tried before a terminal; a selected agent
    // whose desk has gone does not prevent the terminal's inspector.
    float* inspector_width = nullptr;
    float inspector_min = 0.0f;
    if (pages_closed && window.selected_agent && window::desk_position(desks.agents, *window.selected_agent)) {
        inspector_width = &window.chat_inspector_width;
        inspector_min = window::kChatInspectorMinWidth;
    } else if (pages_closed && window.selected_terminal &&
               window::desk_position(desks.terminals, *window.selected_terminal)) {
        inspector_width = &window.terminal_inspector_width;
        inspector_min = window::kTerminalInspectorMinWidth;
    }
    if (!inspector_width) return;
    const window::FrameLayout layout = local_layout(!unsaved_note().empty());
    const window::InspectorSplit split = window::split_for_inspector(layout.central, *inspector_width, inspector_min);
    *inspector_width = split.width;
    // Read by draw_local_workspace as the right limit of the page.
    inspector_left_ = split.inspector.left;
    window::WorkspaceEditor desk_editor = workspace_editor(desks);
    // The edge can be dragged just when the desk reports that it was drawn.
    if (services.desks->draw_selected_desk(frame, split.inspector, desk_editor)) {
        // Dragging the panel's left edge resizes it.
        const float moved = view_->drag_inspector_edge(frame, split.inspector);
        // The panel sits at the right, so moving its left edge to the right makes it narrower: a
        // width of 400 with a move of 30 becomes 370, and a move of -30 makes it 430. The result
        // does not go below the minimum and shows in the next frame, as this frame's split is
        // already made.
        if (moved != 0.0f) *inspector_width = std::max(*inspector_width - moved, inspector_min);
    }
    // No profile edit waits for the end of this step: a saved terminal's room
    // follows its desk inside the command that moves the desk, saved there.
}

// Works from the outside in: the unsaved banner, the band, the notification strip, then the page
// in what is left of the central area. A registered page draws itself if it can; otherwise the
// frame draws its own page from a model. The error details and the exit question come last on both
// ways out.
void AppState::draw_local_workspace(ui::Frame& frame) {
    placeholder_page_.reset();
    if (!view_) return;
    const DeskFacts desks = services.desks->facts();
    const ui::Rect screen = view_->screen();
    // The layout before the banner takes its share. The banner fills the gap between this layout's
    // central top and that of the layout below.
    const window::FrameLayout whole = window::frame_layout(screen, false);
    const storage::Workspace* workspace = selected_workspace();
    // While nothing is saved every page says so above itself.
    const std::string unsaved = unsaved_note();
    window::FrameLayout layout = local_layout(!unsaved.empty());
    if (!unsaved.empty())
        view_->draw_unsaved_banner(
            frame, {whole.central.left, whole.central.top, whole.central.right, layout.central.top}, unsaved);

    // The band and the strip span the whole free area: a selected desk's
    // inspector is a panel of the central area below them, split off by the
    // inspectors' step.
    draw_window_top_bar(frame, layout);

    if (layout.strip) update_notification_strip(frame, *layout.strip);

    // The inspector drawn before the dialogs keeps the right of the central area.
    if (inspector_left_) layout.central.right = std::min(layout.central.right, *inspector_left_);
    // Both ways out of the method end with this, so a registered page cannot leave the exit
    // question undrawn.
    const auto finish = [&] { draw_windows_over_page(frame, screen); };

    const std::string_view page_id =
        core::shown_page(window.settings_page_open, window.connections_page_open, window.central_view);
    // The page may be unknown, may have no draw function, or may decline by returning false. In
    // these cases the code goes on to the frame's own page.
    const core::Page* page = registry.page(page_id);
    if (page && page->draw && page->draw(frame, layout.central)) {
        // Comes after the page because panels drawn earlier lie in front; the backdrop must end up
        // behind.
        view_->draw_page_backdrop(frame, layout.central);
        return finish();
    }

    // The frame's own page: the page's empty state, the Diagnostics list, the
    // campus's rooms without its canvas.
    window::view::PageModel model;
    model.page = std::string(page_id);
    // The plugin tab's text is completed with the label of the tab on show; other pages use their
    // text as registered.
    if (page && page->empty_state)
        model.empty_state = page_id == core::pages::kPluginTab
                                ? core::named_empty_state(*page->empty_state,
                                                          plugin_tab_name(workspace, window.central_view))
                                : *page->empty_state;
    const std::vector<window::DiagnosticsRow> diagnostics =
        window::diagnostics_rows(desks.terminals, desks.agents, workspace ? workspace->id : storage::WorkspaceId{0});
    model.diagnostics_list = page_id == core::pages::kDiagnostics;
    model.diagnostics = diagnostics;
    if (page_id == core::pages::kPlugins) model.plugins_note = wsl_plugins_note(workspace);
    const bool campus = page_id == core::pages::kCampus;
    model.add_room_open = campus && window.add_room_open;
    model.room_name_draft = window.room_name_draft;
    // Takes the request and clears it in one step, so the name field is given the focus once and
    // the person can then move it elsewhere.
    model.focus_room_name = std::exchange(window.focus_room_name, false);
    model.unsaved_note = unsaved;
    if (workspace && campus) {
        window::view::CampusRoomsModel rooms{
            workspace->groups, window::selected_room_index(window, services.settings->settings()), {}};
        // Filled in the same way as the title bar's menu, with the enum value as the index.
        for (const window::LocatedProvider& p : services.desks->located_providers())
            rooms.menu.located[static_cast<std::size_t>(p.cli)] = p.executable.has_value();
        model.campus_rooms = std::move(rooms);
    }
    // Set just when an empty state was put into the model, so it names the page that is shown as a
    // placeholder, or nothing.
    placeholder_page_ = model.empty_state ? std::optional(model.page) : std::nullopt;
    apply_page_actions(view_->draw_page(frame, layout.central, model), desks);
    // Drawn after the page's actions have been applied, and only on a campus that a registered
    // page did not draw itself, since that path has already returned.
    if (workspace && campus && services.collaboration) {
        CampusCollaborationContext collaboration = campus_collaboration_context(campus_context(), desks);
        collaboration.popup_bottom = layout.central.bottom;  // clear of the notification strip
        services.collaboration->draw(frame, layout.central, collaboration);
    }

    finish();
}

// Draws the band with its tabs, applies the choice, then makes the free stretch of the title bar
// behave like a native caption. A layout without a band has neither the tabs nor this drag area.
void AppState::draw_window_top_bar(ui::Frame& frame, const window::FrameLayout& layout) {
    if (!layout.band) return;
    window::view::BandModel band = local_band_model();
    // The title bar's controls begin where the last bar drew them.
    if (title_bar_content_left_ > layout.band->rect.left) band.right_limit = title_bar_content_left_ - 8.0f;
    const window::view::BandChoice chosen = view_->draw_band(frame, *layout.band, band);
    // Both tests are separate, so if a campus choice and a view choice came together, the view
    // would be applied last and win.
    if (chosen.campus) window::return_to_campus(window);
    if (chosen.view) window::choose_view(window, *chosen.view);
    // The rest of the title bar up to its own controls moves and maximizes the window.
    const ui::Rect free{chosen.right, layout.title_bar.top, title_bar_content_left_,
                        layout.title_bar.top + ui::kCaptionButtonHeight};
    // Covers what is left between the last band entry and the title bar's controls: from 420 to
    // 900 that is 480 wide. It is no taller than a caption button.
    const window::view::TitleDragActions drag = view_->draw_title_drag_area(frame, free);
    ui::WindowControl& control = view_->window_control();
    if (drag.start_move) control.begin_move();
    if (drag.toggle_maximized) control.maximized() ? control.restore() : control.maximize();
}

// Used twice in a frame: once to measure the strip for the title bar's counters and once to draw
// it. Sharing one builder keeps the measured width in step with the tabs. The right limit is not
// part of it and is added by draw_window_top_bar.
window::view::BandModel AppState::local_band_model() {
    window::view::BandModel band;
    if (const storage::Workspace* workspace = selected_workspace()) {
        band.workspace_name = workspace->name;
        band.extra_tabs = window::collect_page_tab_entries(*workspace);
    }
    // No tab is marked as current while the settings or connections page covers the central view.
    band.highlight = !window.settings_page_open && !window.connections_page_open;
    band.current = window.central_view;
    band.named_tabs = registry.view_tabs();
    band.crumb = window::section_crumb(window.settings_page_open, window.connections_page_open, window.central_view);
    return band;
}

// Serves the frame's own page and the add-room row that the campus draws through campus_context,
// so both create rooms in the same way.
void AppState::apply_page_actions(const window::view::PageActions& acts, const DeskFacts& desks) {
    if (acts.diagnostics_click) {
        const window::DiagnosticsRow& row = *acts.diagnostics_click;
        if (row.desk == window::DiagnosticsRow::Desk::Terminal) window::select_terminal_desk(window, row.id);
        else window::select_agent_desk(window, row.id);
    }
    // Stored before the creation below, so a name changed in the same frame as the button is
    // already in the draft.
    if (acts.room_name_edit) window.room_name_draft = *acts.room_name_edit;
    if (acts.create_room) {
        window::WorkspaceEditor editor = workspace_editor(desks);
        if (auto created = window::create_room_from_row(editor); !created) status_message = created.error();
        // The camera fits the rooms again, so the new room is in view.
        else if (services.campus) services.campus->request_fit(window.selected_workspace);
    }
    if (acts.cancel_add_room) window::cancel_add_room(window);
    // The menu belongs to one room's card, so nothing is applied unless the page says which room
    // it was.
    if (acts.campus_rooms.room) apply_add_agent_menu(*acts.campus_rooms.room, acts.campus_rooms.menu);
}

// The entry carries nothing but its id, so draw_local_workspace finds the page, gets no drawing
// from it and fills the Diagnostics list through its own model.
void AppState::register_pages() {
    // Drawn by the frame itself.
    registry.add_page({std::string(core::pages::kDiagnostics), {}, std::nullopt, {}});
}

// Like the contexts below, this holds raw pointers into the application's state. The workspace
// pointer leads into the settings' list, so a context is to be built for each use and not kept
// across a change to that list.
TasksContext AppState::tasks_context() {
    return {selected_workspace(), services.manager.get(), &status_message, &window, services.desks.get(), screen(),
            [this](const DeskFacts& desks) { return workspace_editor(desks); }};
}

// Dereferences the manager to take the snapshot's address, so a manager must be in place. The last
// value tells the page whether storage can be written.
PlansPageContext AppState::plans_context() {
    return {selected_workspace(), &services.manager->snapshot(), services.manager.get(), storage_writable};
}

// The last value is true while the exit question or the launch form is open, so the plugin pages
// know that something lies over them.
PluginsContext AppState::plugins_context() {
    return {&services.settings->settings(), &window, &status_message, settings_saver(), services.desks.get(),
            exit.open() || launch_form.open};
}

// The drawing callback uses the view when it is called, not when the context is built, so the view
// must exist by then.
UpdatesContext AppState::updates_context() {
    return {&services.settings->settings(), &window, &status_message, settings_saver(),
            [this](ui::Frame& frame, ui::Rect screen, const window::view::ReleaseNotesModel& model) {
                return view_->draw_release_notes(frame, screen, model);
            }};
}

AccountPageSettings AppState::account_page_settings() {
    AccountPageSettings page;
    page.remote_administration = services.settings->settings().remote_administration;
    // Saved at once; a failed save keeps the choice in memory and says so.
    page.set_remote_administration = [this](bool allowed) {
        // Changed before saving because the save writes the settings as they stand.
        services.settings->settings().remote_administration = allowed;
        if (const window::SaveSettings save = settings_saver())
            if (auto saved = save(services.settings->settings()); !saved)
                status_message = "Could not save workspace: " + saved.error();
    };
    return page;
}

ProvidersContext AppState::providers_context() {
    ProvidersContext c{&services.settings->settings(), &window, services.desks.get(), &status_message,
                       settings_saver(), [this](const DeskFacts& desks) { return workspace_editor(desks); }};
    // Without an account service the callback stays empty, so its user has to test it before
    // calling.
    if (services.account)
        c.draw_account = [this](ui::Frame& frame, ui::Rect page) {
            // The page is split in two by the height the account card asks for. The card is drawn
            // here, and the other part is returned for the provider list.
            const window::SettingsPageAreas areas =
                window::settings_page_areas(page, services.account->account_card_height(window::kAccountCardHeight));
            view_->draw_account_page(frame, areas.account, *services.account, account_page_settings());
            return areas.providers;
        };
    // The form is filled from the provider and opened, and the settings page is closed so that the
    // workspace is in view behind the dialog.
    c.use_provider = [this](const window::LocatedProvider& located) {
        window::apply_quick_pick(launch_form, located);
        launch_form.open = true;
        window.settings_page_open = false;
    };
    c.draw_without_providers = [this](ui::Frame& frame, ui::Rect page) {
        // False tells the caller that nothing was drawn, so the page is still its own to fill.
        if (!services.account) return false;
        // Panels drawn earlier lie in front: the card goes over the page's background.
        view_->draw_account_page(frame, page, *services.account, account_page_settings());
        // Supplies the page's background and nothing else, which is why the actions it returns are
        // discarded.
        window::view::PageModel bare;
        bare.page = std::string(core::pages::kApplicationSettings);
        (void)view_->draw_page(frame, page, bare);
        return true;
    };
    return c;
}

// Returns a pointer into the settings' list, or null when the selected index lies beyond it, as
// with no workspaces at all. Adding or removing a workspace can invalidate the pointer, so callers
// fetch it again for each use.
const storage::Workspace* AppState::selected_workspace() {
    storage::Settings& settings = services.settings->settings();
    const std::size_t selected = window::selected_workspace_index(window, settings);
    if (selected >= settings.workspaces.size()) return nullptr;
    return &settings.workspaces[selected];
}

// An empty rectangle before the view exists lets contexts be built at that stage too.
ui::Rect AppState::screen() { return view_ ? view_->screen() : ui::Rect{}; }

// Gathers what the campus needs: pointers to shared state and callbacks that lead back into this
// object. The callbacks capture this object, so the context must not outlive it.
CampusContext AppState::campus_context() {
    CampusContext c;
    c.settings = &services.settings->settings();
    c.window = &window;
    c.desks = services.desks.get();
    c.manager = &services.manager->snapshot();
    c.status = &status_message;
    c.storage_writable = storage_writable;
    c.demo_running = smoke_running() || demo_running();
    c.manager_saving_allowed = manager_saving_allowed;
    c.save = settings_saver();
    c.editor = [this](const DeskFacts& desks) { return workspace_editor(desks); };
    c.select_opened_agent = [this](const Result<std::uint64_t>& opened) { select_opened_agent(opened); };
    c.open_launch_dialog = [this] { launch_form.open = true; };
    // Without a providers service there is no chosen login, and the agent is started without a
    // particular account.
    c.new_agent_account = [this](providers::ProviderCli provider) {
        return services.providers ? services.providers->new_agent_account(provider) : std::nullopt;
    };
    // Reuses the page drawing with a model that holds just the add-room row. Its answers go
    // through apply_page_actions with facts read at that moment, after the row has been drawn.
    c.draw_add_room_row = [this](ui::Frame& frame, ui::Rect row) {
        window::view::PageModel model;
        model.page = std::string(core::pages::kCampus);
        model.add_room_open = true;
        model.room_name_draft = window.room_name_draft;
        model.focus_room_name = std::exchange(window.focus_room_name, false);
        model.unsaved_note = unsaved_note();
        apply_page_actions(view_->draw_page(frame, row, model), services.desks->facts());
    };
    return c;
}

// Selects the room before acting on the menu, because the launch dialog opens for the selected
// room and not for a room it is told about. The dialog and the direct start are separate choices
// from the same menu.
void AppState::apply_add_agent_menu(std::size_t room, const window::view::AddAgentMenuActions& menu) {
    const storage::Settings& settings = services.settings->settings();
    const std::size_t workspace = window::selected_workspace_index(window, settings);
    if (workspace < settings.workspaces.size()) {
        const storage::Workspace& w = settings.workspaces[workspace];
        // A position without a matching identity selects no room; with two ids, 0 and 1 pick a
        // room and 2 gives kNoGroup.
        window::select_room(window, w.id, room < w.group_ids.size() ? w.group_ids[room] : storage::kNoGroup);
    }
    if (menu.open_launch_dialog) {
        launch_form.open = true;
        window.terminal_typing_active = false;
    }
    if (menu.structured) {
        const DeskFacts desks = services.desks->facts();
        window::WorkspaceEditor editor = workspace_editor(desks);
        // New agents start on the login chosen with "Use for new agents".
        const std::optional<std::uint64_t> account =
            services.providers ? services.providers->new_agent_account(*menu.structured) : std::nullopt;
        auto started = services.desks->start_structured_agent(editor, *menu.structured, workspace, room, account);
        // Handled as in select_opened_agent: the message goes to the status text, and certain
        // codes also open the application settings. The room selected above stays selected.
        if (!started) {
            status_message = started.error();
            if (window::failure_opens_application_settings(started.code())) window::show_application_settings(window);
            return;
        }
        services.desks->hold_for_conversation_setup(*started);
        // The facts above were taken before the start and cannot be relied on to hold the new
        // agent, so they are read again to find its desk.
        const DeskFacts after = services.desks->facts();
        for (const window::AgentDeskFacts& a : after.agents)
            if (a.agent_id == *started) window::select_agent_desk(window, a.desk);
    }
}

// Draws the launch form and applies its answers in the same frame. The form's contents live in
// launch_form, so they last while the dialog is open and after it has been closed.
void AppState::draw_launch_dialog(ui::Frame& frame) {
    if (!launch_form.open) return;
    storage::Settings& settings = services.settings->settings();
    const storage::Workspace* workspace = selected_workspace();
    // The window launches into the selected room; without one it closes.
    const std::size_t selected = window::selected_workspace_index(window, settings);
    const std::size_t selected_room = window::selected_room_index(window, settings);
    // Also catches a workspace without rooms, where the index 0 is already out of range.
    if (!workspace || selected_room >= workspace->groups.size()) {
        launch_form.open = false;
        return;
    }
    // Kept for the whole method, because the quick pick comes back as a position in this list.
    const std::vector<window::LocatedProvider> located = services.desks->located_providers();
    window::view::LaunchDialogModel model;
    model.form = &launch_form;
    model.located = located;
    model.provider = window::recognise_launch_provider(launch_form, located);
    // Captures the plain pointer, which may be null; an account's email is then simply unknown and
    // the labels do without it.
    const window::AccountEmailLookup email = [providers = services.providers.get()](std::uint64_t account) {
        return providers ? providers->account_email(account) : std::nullopt;
    };
    model.accounts = window::launch_account_choices(settings, selected, model.provider, email);
    model.account_label = window::launch_account_label(settings, launch_form.account, email);
    model.rooms = workspace->groups;
    model.room = selected_room;
    model.folder = workspace->directory;
    const window::view::LaunchDialogActions acts = view_->draw_launch_dialog(frame, model);

    if (acts.quick_pick && *acts.quick_pick < located.size()) window::apply_quick_pick(launch_form, located[*acts.quick_pick]);
    if (acts.find_clis) window::show_application_settings(window);
    // The room is stored as the window's selection, by identity, and not in the form, so the rest
    // of the window follows the choice.
    if (acts.room && *acts.room < workspace->group_ids.size()) window.selected_room = workspace->group_ids[*acts.room];
    if (acts.cancel) launch_form.open = false;
    if (acts.launch) {
        Desks& desks = *services.desks;
        // The room is looked up again because the choice above may have changed it after
        // selected_room was read. The workspace cannot change in this dialog, so its index is
        // reused.
        const std::size_t target_workspace = selected, target_room = window::selected_room_index(window, settings);
        // The loop receives callbacks instead of fixed numbers, so it can ask for the pending
        // starts and terminals as they stand after each launch.
        window::run_launch_loop(
            launch_form, target_workspace, target_room, status_message,
            [&](const window::TerminalLaunchRequest& request) {
                // Read for each request, since an earlier launch in the same loop may have added a
                // desk.
                const DeskFacts facts = desks.facts();
                window::WorkspaceEditor editor = workspace_editor(facts);
                return desks.launch_terminal_agent(editor, request);
            },
            [&] { return desks.facts().pending_starts.size(); }, [&] { return desks.facts().terminals.size(); });
    }
}

// Comes last in both the local and the remote view, so these windows appear whichever page is
// open. The error details are handled before the exit question, and both can be open in one frame.
void AppState::draw_windows_over_page(ui::Frame& frame, ui::Rect screen) {
    if (window.error_details) {
        if (view_->draw_error_details(frame, screen, *window.error_details).close) window::close_error_details(window);
    }

    if (exit.open()) {
        // The dialog is told whether the connections are already shutting down. Keeping on working
        // withdraws the question, stopping hands the connections to the exit state, and no choice
        // leaves the question open for the next frame.
        switch (view_->draw_exit_confirmation(frame, services.connections->shutting_down())) {
        case window::view::ExitChoice::KeepWorking: exit.keep_working(); break;
        case window::view::ExitChoice::StopAndExit: exit.stop_and_exit(*services.connections); break;
        case window::view::ExitChoice::None: break;
        }
    }
}

}  // namespace vantoril::app
