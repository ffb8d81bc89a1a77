/*
 * Builds the application's state and decides what runs in a frame. The constructor loads the
 * settings, works out from the result and the arguments what may be saved, opens the services,
 * seeds smoke or demo fixtures, and finally registers features, steps and pages. From then on
 * update passes frames to the registry, which calls the registered steps back into this object.
 * The steps share the window state, the status message, the launch form and the smoke run, while
 * editors and contexts are built afresh when they are needed.
 */
#include "app/app_state.h"

#include <algorithm>
#include <ostream>

#include "features/remote_workspace/remote_host_step.h"
#include "app/theme.h"
#include "app/composition.h"
#include "platform/environment.h"
#include "storage/profile.h"
#include "features/updates/release_notes.h"

namespace vantoril::app {
namespace {

using core::FramePhase;
using core::StepRule;
using std::chrono::milliseconds;

// The frame's rules as this application decides them.
class AppConditions final : public core::FrameConditions {
public:
    // Keeps a reference and asks the application at each question, so it must not outlive the
    // AppState it was built from.
    explicit AppConditions(const AppState& app) : app_(app) {}
    bool smoke_running() const override { return app_.smoke_running(); }
    bool demo_recording() const override { return app_.demo_recording(); }
    bool keyboard_taken_by_window() const override { return app_.exit.open(); }
    bool remote_workspace_open() const override { return app_.remote_workspace_open(); }

private:
    const AppState& app_;
};

}  // namespace

// The settings, manager, desks, plugin tools and smoke fixtures are dereferenced here without a
// test, so parts has to hold them; the account service may be null.
AppState::AppState(std::vector<std::string> args, EnvLookup env, Services parts, ui::Fonts* theme_fonts,
                   std::unique_ptr<ShellView> view, std::ostream& out, std::ostream& err)
    : services(std::move(parts)), args_(std::move(args)), env_(std::move(env)), view_(std::move(view)),
      out_(out), err_(err) {
    if (theme_fonts) apply_theme(*theme_fonts);

    SettingsStore& settings = *services.settings;
    if (auto loaded = settings.load(); !loaded) {
        const auto path = settings.settings_file_path();
        settings_unread = window::UnreadFile{"Settings", path ? path->string() : std::string("workspaces.json"),
                                             loaded.error()};
        // The first-run settings exist in memory only. Turning storage_writable off with them
        // keeps a later save from replacing the file that could not be read.
        settings.use_first_run_settings();
        storage_writable = false;
        status_message = "Settings were not loaded: " + loaded.error() +
                         ". Saving and manager actions are disabled to preserve the original file.";
    } else if (loaded->migrated) {
        // Migrated identities must reach the disk before anything else may be saved. If that write
        // fails, the migrated settings stay in use for this session with saving off.
        if (auto saved = settings.save(); !saved) {
            storage_writable = false;
            status_message = "Identity migration could not be committed: " + saved.error() +
                             ". Manager actions and saving are disabled.";
        } else {
            storage_writable = true;
        }
    } else {
        storage_writable = true;
    }

    // Only the smoke options themselves turn discovery and manager saving off;
    // a profile path may contain "smoke".
    static constexpr std::string_view kSmokeOptions[] = {
        "--demo-smoke",         "--smoke-check",          "--plugin-smoke",          "--manager-smoke",
        "--conversation-smoke", "--coordination-smoke",   "--acp-conversation-smoke", "--provider-library-smoke"};
    const bool smoke_argument = std::any_of(kSmokeOptions, std::end(kSmokeOptions),
                                            [&](std::string_view option) { return has_argument(option); });
    // Discovery also needs a settings file path, which manager saving below does not ask for.
    discovery_allowed = storage_writable && settings.settings_file_path().has_value() && !smoke_argument;
    auto name = env_ ? env_("POLVANE_COMPUTER_NAME") : std::nullopt;
    // A missing name and one that is not valid UTF-8 both give the fallback; a damaged name is not
    // repaired.
    computer_name = name && base::is_valid_utf8(*name) ? *name : "This computer";

    manager_saving_allowed = storage_writable && !smoke_argument;
    // The manager is opened before its notice is read and its plans are indexed, and it learns
    // here whether it may save.
    services.manager->open(manager_saving_allowed);
    // The settings' sentence stays in the status line; each unread file also has its own notice.
    if (auto notice = services.manager->storage_notice(); !notice.empty() && status_message.empty())
        status_message = notice;
    // The journal plans that no task took are listed before the first worker thread starts.
    services.manager->index_workspace_plans(settings.workspaces());

    if (services.account) {
        const storage::CandidateProfile* candidate = storage::get_active_candidate_profile();
        const auto settings_file = settings.settings_file_path();
        services.account->start(env_, discovery_allowed,
                                  candidate ? std::optional<std::string>(candidate->id) : std::nullopt,
                                  settings_file ? std::optional(settings_file->parent_path()) : std::nullopt,
                                  computer_name);
    }

    if (auto folder = platform::current_directory()) launch_form.folder = *folder;
    // Provider discovery starts before the first frame; the frame takes in its result.
    services.desks->start_provider_discovery_worker();

    // Every workspace's tab files, in stored order, before any fixture seeds its own.
    open_plugin_tools(*this);
    {
        // The desk facts and the editor describe this moment, so they end with the block instead
        // of serving the steps below, which change the window and the desks' fixtures.
        const DeskFacts desks = services.desks->facts();
        window::WorkspaceEditor editor = workspace_editor(desks);
        services.plugin_tools->rescan_tabs_at_startup(editor);
    }

    // The loaded settings and the window's selection are independent, so the selection is brought
    // into range before the fixtures use it to find their workspace.
    window::keep_selection_in_range(window, settings.settings());
    // This may set smoke, which the release notes test below reads; in the other order the notes
    // could open over a smoke run.
    seed_smoke_fixtures();
    if (demo_run()) native_demo_run().seed_demo_fixtures();
    if (storage_writable && !smoke && !demo_run() && window::release_notes_due(settings.release_notes_seen()))
        window::open_release_notes(window);
    // The features' pages, steps, sections and actions, then the window's own.
    register_features(*this);
    register_frame_steps();
    register_pages();
}

bool AppState::has_argument(std::string_view option) const {
    // The first argument, the program's name, is skipped, and the size test keeps begin() + 1
    // valid for an empty list. The whole argument must match: "--plugin-smoke" counts,
    // "--plugin-smoke=1" does not.
    return args_.size() > 1 && std::any_of(args_.begin() + 1, args_.end(), [&](const std::string& a) { return a == option; });
}

// The variable's presence is what counts, so an empty value also turns recording on, but not
// outside a demo run.
bool AppState::demo_recording() const { return demo_run() && env_ && env_("POLVANE_DEMO_RECORDING").has_value(); }

// The options are tested independently and may be combined. A fixture that fails to seed leaves
// its error in the status line while smoke stays set, so the run goes on and can report it.
// "--demo-smoke" is not handled here.
void AppState::seed_smoke_fixtures() {
    SmokeFixtures& fixtures = *services.smoke_fixtures;
    // These runs start their desks at the first frame (devtools/desk_smoke_fixtures.cpp).
    for (std::string_view option : {"--smoke-check", "--conversation-smoke", "--acp-conversation-smoke",
                                    "--provider-library-smoke", "--coordination-smoke"})
        if (has_argument(option)) {
            smoke = SmokeRunState{std::chrono::steady_clock::now()};
            launch_form.save_launch_settings = false;
        }
    if (has_argument("--plugin-smoke")) {
        smoke = SmokeRunState{std::chrono::steady_clock::now()};
        launch_form.save_launch_settings = false;
        if (auto seeded = fixtures.seed_plugin_fixture(
                window::selected_workspace_index(window, services.settings->settings()));
            !seeded)
            status_message = seeded.error();
    }
    if (has_argument("--manager-smoke")) {
        smoke = SmokeRunState{std::chrono::steady_clock::now()};
        // smoke_conditions accepts the manager run only while this page is the central view.
        window.central_view = core::pages::kManagerTasks;
        if (auto seeded = fixtures.seed_manager_fixture(
                window::selected_workspace_index(window, services.settings->settings()));
            !seeded)
            status_message = seeded.error();
    }
}

LiveWork AppState::live_work() const {
    LiveWork live;
    // The four desk fields come from one call, so they describe the same moment; the connection
    // fields are asked for separately.
    const DeskActivity activity = services.desks->activity();
    live.terminal_running = activity.terminal_running;
    live.terminal_start_pending = activity.terminal_start_pending;
    live.agent_running = activity.agent_running;
    live.installer_running = activity.installer_running;
    live.connection_session_live = services.connections->has_live_session();
    live.connection_runtime_busy = services.connections->has_live_work();
    return live;
}

std::string AppState::unsaved_note() const {
    // Empty means there is nothing to tell: either saving works, or this is a smoke or demo run,
    // where the note is left out.
    if (storage_writable || smoke_running() || demo_run()) return {};
    // settings_unread is set only when loading failed. A failed migration also turns saving off
    // but leaves it unset, and so reaches the second sentence.
    if (settings_unread)
        return "Changes are not saved: " + settings_unread->path +
               " could not be read, so the first-run settings are shown in its place; the file is kept as it is.";
    return "Changes are not saved: the settings could not be written; see the status line.";
}

std::vector<window::Notice> AppState::unread_file_notices(std::uint64_t owner) const {
    std::vector<window::UnreadFile> files;
    // The settings file comes before the manager's, and with neither unread the list handed on is
    // empty.
    if (settings_unread) files.push_back(*settings_unread);
    if (auto manager = services.manager->unread_state_file()) files.push_back(std::move(*manager));
    return window::unread_file_notices(files, owner);
}

window::SaveSettings AppState::settings_saver() {
    // A demo's changes stay in memory.
    if (!storage_writable || smoke_running() || demo_running()) return {};
    // The argument is ignored because the store writes its own settings. A change must be made in
    // the store's object; one made in a copy would not be saved.
    return [this](const storage::Settings&) { return services.settings->save(); };
}

window::WorkspaceEditor AppState::workspace_editor(const DeskFacts& desks) {
    // The editor receives callbacks and a pointer into this object, so it must not outlive the
    // AppState. Its manager snapshot and desk facts are those of the call, which is why callers
    // build a new one for each use.
    window::WorkspaceEditor editor{services.settings->settings(), window, status_message,
                                   services.manager->snapshot(), {}, false, false, {}, nullptr};
    editor.desks = {desks.terminals, desks.agents, desks.pending_starts};
    editor.storage_available = storage_writable;
    // True in a smoke run as well, so code that must tell a demo from a smoke run has to look at
    // smoke_running too.
    editor.demo_running = smoke_running() || demo_running();
    editor.smoke_running = smoke_running();
    // Set even when storage is not writable; storage_available above carries that state
    // separately.
    editor.write = [this](const storage::Settings&) { return services.settings->save(); };
    editor.upkeep = services.desks.get();
    editor.launch_dialog_open = &launch_form.open;
    return editor;
}

SmokeConditions AppState::smoke_conditions() const {
    SmokeConditions c;
    const SmokeFixtures& fixtures = *services.smoke_fixtures;
    // The counts must match exactly: two manager records and one managed task. A third record
    // makes the condition false, as does a placeholder standing in for the task board.
    c.managers = has_argument("--manager-smoke") && window.central_view == core::pages::kManagerTasks &&
                 fixtures.manager_record_count() == 2 && fixtures.managed_task_count() == 1 &&
                 placeholder_page_ != core::pages::kManagerTasks;  // the task board itself is on screen
    fixtures.read_conditions(c, window, args_);
    // The fixture's answer counts once its plugin's panel shows the fixture's view.
    if (c.plugin) {
        // From here the plugin condition can only be withdrawn. It stays true if an enabled
        // "fixture" plugin with a panel in the selected workspace shows the title "Fixture inbox";
        // another title, a missing plugin service or no workspace makes it false.
        const storage::Settings& settings = services.settings->settings();
        const std::size_t active = window::selected_workspace_index(window, settings);
        bool panel = false;
        // The selected index can lie past the end, for instance with no workspaces at all, so it
        // is tested before use.
        if (active < settings.workspaces.size() && services.plugins)
            for (const storage::WorkspacePlugin& plugin : settings.workspaces[active].plugins)
                if (plugin.server.name == "fixture" && plugin.enabled && plugin.panel)
                    panel = services.plugins->panel_title(settings.workspaces[active].id.value(), plugin.id) ==
                            std::optional<std::string>("Fixture inbox");
        c.plugin = panel;
    }
    return c;
}

// The conditions object is a temporary that lives until run_frame returns, so the registry must
// not keep it.
void AppState::update(ui::Frame& frame) { registry.run_frame(frame, AppConditions(*this)); }

void AppState::service(ui::Frame& frame) {
    // Serves the agents' tool calls apart from the registered steps, with a desks context made for
    // this call.
    if (services.tool_calls)
        run_agent_tool_calls(*services.desks, *services.tool_calls, desks_context(), frame.repaint(), true);
}

DesksContext AppState::desks_context() {
    // The callbacks capture this object, and the editor is built from the facts handed in, so a
    // desk operation can ask for a fresh one after the desks have changed.
    return {&services.settings->settings(), [this](const DeskFacts& desks) { return workspace_editor(desks); },
            manager_saving_allowed, [this](providers::ProviderCli provider) -> std::optional<std::uint64_t> {
                // Without a provider service the answer is the same as for a provider that has no
                // account to offer.
                return services.providers ? services.providers->new_agent_account(provider) : std::nullopt;
            }};
}

// The window's own steps; the features and the desks register theirs
// (composition.cpp).
void AppState::register_frame_steps() {
    // The phase and number in braces give a step its turn, not its place in this list: the exit
    // confirmation at Upkeep 30 is listed after the sign-in at 40 but comes before it. Check the
    // numbers in use, including those the features register, before adding a step.
    core::Registry& r = registry;
    // Asked once, during construction, so a demo that began later would have no such step.
    if (demo_run())
        r.add_step({FramePhase::Input, 10}, "native demo",
                   [this](ui::Frame&) { native_demo_run().advance_native_demo(); });
    r.add_step({FramePhase::Upkeep, 40}, "product sign-in", [this](ui::Frame& frame) {
        if (services.account) services.account->sign_in_step(frame.repaint());
    });
    // The list is rebuilt from the settings every time, so a renamed or added workspace is passed
    // on at the next run of the step.
    r.add_step({FramePhase::Upkeep, 45}, "workspace discovery", [this](ui::Frame& frame) {
        if (services.account) services.account->discovery_step(frame.repaint(), local_workspaces());
    });
    // After the manager's view, which may have moved what the viewers read.
    r.add_step({FramePhase::Upkeep, 72}, "remote viewer commands",
               [this](ui::Frame& frame) { remote_viewer_commands_step(frame); });
    r.add_step({FramePhase::Upkeep, 75}, "workspace network",
               [this](ui::Frame& frame) { workspace_network_step(frame); });
    // Requests the next frame 16 milliseconds ahead, about 62 a second (1000 / 16 = 62.5), so a
    // recording keeps moving without input.
    r.add_step({FramePhase::Input, 40, StepRule::WhileDemoRecording}, "demo recording repaint",
               [](ui::Frame& frame) { frame.repaint().request_after(milliseconds(16)); });
    r.add_step({FramePhase::Input, 60, StepRule::WhileKeyboardFree}, "keyboard to terminals", [this](ui::Frame& frame) {
        // Keys typed into an open remote workspace never reach a hidden local desk.
        if (remote_workspace_open()) {
            // Relies on remote_workspace_open() being true only when there is an account service.
            services.account->route_remote_keyboard(frame);
            return;
        }
        // Plugins get the keys before the desks. The desk facts are read afterwards, so they
        // include whatever that routing changed.
        if (services.plugins) services.plugins->route_terminal_keys(frame, plugins_context());
        const DeskFacts desks = services.desks->facts();
        window::WorkspaceEditor editor = workspace_editor(desks);
        services.desks->route_terminal_keyboard(frame, editor, launch_form.open);
    });
    // The handles begin the toolkit's frame, which feeds it the keys: those the
    // desks take (Enter in a composer) are taken first.
    r.add_step({FramePhase::Input, 62}, "window resize handles", [this](ui::Frame& frame) {
        if (view_) view_->show_resize_handles(frame);
    });
    // A close request is cancelled here when the confirmation takes it over. The exit sequence at
    // 60 works on the same exit object later in the phase and sends the real close once it is
    // ready.
    r.add_step({FramePhase::Upkeep, 30}, "exit confirmation", [this](ui::Frame& frame) {
        if (exit.intercept_close(live_work(), frame.close_requested(), smoke_running())) frame.send_cancel_close();
    });
    r.add_step({FramePhase::Upkeep, 60}, "exit sequence", [this](ui::Frame& frame) {
        if (exit.run_exit_sequence(*services.connections, *services.update_checker) ==
            ExitConfirmation::Sequence::Close)
            frame.send_close();
    });
    // The highest Upkeep number in this function, so the smoke checks see the state the other
    // steps here have left.
    r.add_step({FramePhase::Upkeep, 120, StepRule::InSmokeRun}, "smoke run",
               [this](ui::Frame& frame) { smoke_run_step(frame); });
    r.add_step({FramePhase::Chrome, 10}, "title bar and sidebar",
               [this](ui::Frame& frame) { draw_title_bar_and_sidebar(frame); });
    r.add_step({FramePhase::RemoteWorkspace, 10}, "remote workspace",
               [this](ui::Frame& frame) { draw_remote_workspace(frame); });
    // Before the workspace dialogs and the page: a rename left on a desk that
    // is no longer selected is committed before the next inspector draws.
    r.add_step({FramePhase::LocalWorkspace, 5}, "inspectors",
               [this](ui::Frame& frame) { draw_inspectors(frame); });
    r.add_step({FramePhase::LocalWorkspace, 10}, "workspace dialogs",
               [this](ui::Frame& frame) { draw_workspace_dialogs(frame); });
    r.add_step({FramePhase::LocalWorkspace, 20}, "central area",
               [this](ui::Frame& frame) { draw_local_workspace(frame); });
    // Over the central area, before the unplaced page tabs are hidden: the
    // features' windows (the release notes), then the tab request.
    r.add_step({FramePhase::LocalWorkspace, 25}, "release notes and tab request", [this](ui::Frame& frame) {
        // The view may be null, in which case there is no screen area to draw over.
        if (!view_) return;
        const ui::Rect screen = view_->screen();
        // A registered page window may come without a draw function, so each is tested before the
        // call.
        for (const core::PageWindow* over : registry.page_windows())
            if (over->draw) over->draw(frame, screen);
        draw_new_tab_window(frame);
    });
    r.add_step({FramePhase::LocalWorkspace, 40}, "launch local agent window", [this](ui::Frame& frame) {
        if (view_) draw_launch_dialog(frame);
    });
}

std::vector<LocalWorkspace> AppState::local_workspaces() const {
    std::vector<LocalWorkspace> local;
    for (const WorkspaceSummary& w : services.settings->workspaces()) local.push_back({w.id, w.name});
    return local;
}

void AppState::remote_viewer_commands_step(ui::Frame& frame) {
    if (!services.account) return;
    // The bridge is null while sharing cannot run, and viewers are then not served in this frame.
    if (RemoteHostBridge* bridge = services.account->remote_host_bridge()) {
        RemoteHostContext context = remote_host_context();
        // The scheduler belongs to the current frame, so it is filled in here and not by
        // remote_host_context.
        context.repaint = &frame.repaint();
        serve_remote_workspace_viewers(context, *bridge);
    }
}

void AppState::workspace_network_step(ui::Frame& frame) {
    if (!services.account) return;
    services.account->network_step(frame.repaint());
    // Asked after the network step, so the answer can reflect what that step changed.
    if (auto readiness = services.account->host_readiness(services.settings->workspaces().size())) {
        std::string text = host_readiness_text(*readiness);
        // A line is printed only when the text differs from the last one printed: A, A, B gives
        // two lines. A frame without an answer does not clear the remembered text, so A, none, A
        // gives one. The text is printed before it is moved away.
        if (text != printed_host_readiness_) {
            err_ << "Workspace host readiness: " << text << '\n';
            printed_host_readiness_ = std::move(text);
        }
    }
}

RemoteHostContext AppState::remote_host_context() {
    RemoteHostContext context{services.desks.get(), &services.settings->settings(),
                              [this](const DeskFacts& desks) { return workspace_editor(desks); },
                              manager_saving_allowed, services.manager.get()};
    // Created on the first call and kept, with the service pointers of that moment. Replacing one
    // of those services later would leave the old pointer in use. Absent services are passed as
    // null.
    if (!host_documents_)
        host_documents_ = std::make_unique<HostDocumentFeatures>(
            services.connection_service ? &services.connection_service->host_documents() : nullptr,
            services.plugin_tools ? &services.plugin_tools->processes() : nullptr,
            services.plugins ? &services.plugins->host() : nullptr, services.desks.get(), &window);
    context.hooks = host_documents_.get();
    return context;
}

// The services are lent as raw pointers and stay owned by this object. A new value is made for
// each call, so progress that must last between frames belongs in demo and smoke.
NativeDemoRun AppState::native_demo_run() {
    return {{services.settings.get(), services.manager.get(), services.desks.get(), services.smoke_fixtures.get(),
             services.task_board.get(), services.campus.get()},
            window, status_message, demo, smoke, launch_form,
            [this](const DeskFacts& desks) { return workspace_editor(desks); }, demo_recording(), err_};
}

// Called on every frame of a plugin smoke run, so each action in it has to bear repetition.
void AppState::plugin_smoke_step() {
    storage::Settings& settings = services.settings->settings();
    const std::size_t active = window::selected_workspace_index(window, settings);
    if (active >= settings.workspaces.size() || !services.plugins) return;
    const storage::Workspace& workspace = settings.workspaces[active];
    for (const storage::WorkspacePlugin& plugin : workspace.plugins) {
        if (plugin.server.name != "fixture") continue;
        // The person who started this run asked for its fixture's plugin.
        services.plugins->approve(plugins_context(), workspace.id.value(), plugin.id);
        const window::CentralView tab = window::plugin_tab_view(plugin.id);
        // The tab is chosen only when it is not already in the central view, so later frames leave
        // the window alone.
        if (plugin.enabled && plugin.panel && window.central_view != tab) {
            window::select_workspace(window, workspace.id);
            window::choose_view(window, tab);
        }
        // Stops at the first "fixture" plugin, even if it is disabled or has no panel, whereas
        // smoke_conditions looks through all of them.
        return;
    }
}

void AppState::smoke_run_step(ui::Frame& frame) {
    if (!smoke) return;
    if (!smoke_run_started_) {
        // Set before the start is tried, so a failed start is reported once and not repeated on
        // every frame.
        smoke_run_started_ = true;
        const DeskFacts desks = services.desks->facts();
        window::WorkspaceEditor editor = workspace_editor(desks);
        if (auto started = services.smoke_fixtures->start_run(editor, args_); !started)
            status_message = started.error();
    }
    if (has_argument("--plugin-smoke")) plugin_smoke_step();
    // The manager run's fixture is in place, but the tasks view can show it only with its board.
    if (has_argument("--manager-smoke") && placeholder_page_ == core::pages::kManagerTasks &&
        status_message.empty())
        status_message = "The task board is not available in this build";
    // Both branches use the run state in smoke, which the test at the top has shown to be set. The
    // smoke branch gathers its conditions anew each frame, after the steps above have had their
    // effect.
    if (demo_run())
        demo_screenshot_step(*smoke, frame, args_, demo.demo_started_at, demo_recording(), err_);
    else
        smoke_frame_step(*smoke, frame, args_, smoke_conditions(), status_message, out_, err_);
}

}  // namespace vantoril::app
