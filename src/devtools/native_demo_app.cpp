// The demo carried out on the application object: its fixtures, seeded by the
// constructor, and the script's steps on the desks, the settings and the manager.
#include "devtools/native_demo_app.h"

#include <algorithm>

#include "conversation/console_instructions.h"
#include "manager/manager_roles.h"
#include "storage/workspace_operations.h"
#include "storage/profile.h"
#include "storage/workspace_operations.h"
#include "desks/agent_sessions.h"
#include "desks/desk_board.h"

namespace vantoril::app {
namespace {

// Carries out the script's requests on the application object. It is a short-lived helper, built
// for seeding and again on every frame, and owns nothing: the application and its desk board must
// outlive it. Agents are looked up by name on each call, the workspace is the first one in the
// settings, and manager changes go through edit_manager.
class AppDemoCast final : public DemoCast {
public:
    // The board is fetched once per cast and may be null. The helpers below check for that, and
    // the calls then do nothing or report no agent.
    explicit AppDemoCast(NativeDemoRun& app) : app_(app), board_(app.services.smoke_fixtures->desk_board()) {}

    bool demo_agent_ready(std::string_view name) const override {
        const window::AgentSession* session = find(name);
        if (!session || !session->state) return false;
        const window::AgentSessionState& s = *session->state;
        // A message just given by send_demo_message counts as unfinished until its prompt is
        // taken, so a step cannot pass on it too early.
        if (s.pending_prompt || s.setup_pending) return false;
        // The demo casts Codex and ACP agents; an ACP agent also waits for its own requests' replies.
        const window::AgentClient* client = s.client.get();
        if (!client) return false;
        // The client must offer one of these two interfaces; any other kind is never ready. Only
        // one with SessionSetup is also held back by requests in flight.
        const bool setup_step = client->as<window::SessionSetup>() != nullptr;
        if (!setup_step && !client->as<window::TurnSettings>()) return false;
        if (!client->ready() || !client->conversation_open() || client->busy() || client->turn_running()) return false;
        if (setup_step && client->requests_in_flight()) return false;
        // Any earlier row by the agent satisfies this. For a second message, as Forge gets in step
        // 7, it is the pending and busy checks above that make the script wait for the new reply.
        return std::any_of(s.console.rows.begin(), s.console.rows.end(), [](const conversation::ConsoleEntry& row) {
            return row.author == conversation::Author::Agent;
        });
    }

    std::optional<std::uint64_t> spawn_demo_agent(std::string_view name, providers::ProviderCli provider, std::size_t room,
                                             const storage::SpecialtySet& specialties) override {
        const DeskFacts desks = app_.services.desks->facts();
        window::WorkspaceEditor editor = app_.workspace_editor(desks);
        const auto folder = storage::default_workspace_directory();
        // An empty default folder is passed as no folder at all, not as an empty path.
        auto id = app_.services.smoke_fixtures->start_fixture_agent(
            editor, name, provider, 0, room, folder.empty() ? std::nullopt : std::optional(folder.string()));
        if (!id) {
            app_.status_message = id.error();
            return std::nullopt;
        }
        storage::Workspace& w = workspace();
        // The id from the start ties three places together: the desk, the specialties in the
        // settings and the record in the manager state. Nothing is written to the last two when
        // the start was refused.
        w.collaboration.specialties[storage::AgentId{*id}] = specialties;
        edit_manager([&](manager::ManagerSnapshot& state) -> Result<void> {
            state.agents.push_back(demo_agent_record(*id, w, room, name, provider));
            return {};
        });
        return *id;
    }

    std::optional<std::size_t> add_demo_room(std::string_view name) override {
        // The room goes into the settings first, because its position there selects the frame, and
        // the id and name that are copied into the manager's group record. The manager and the
        // workspace thus know the room by the same id.
        auto added = storage::add_workspace_room(app_.services.settings->settings(), 0, name);
        if (!added) {
            app_.status_message = added.error();
            return std::nullopt;
        }
        storage::Workspace& w = workspace();
        w.room_frames[*added] = demo_room_frame(*added);
        edit_manager([&](manager::ManagerSnapshot& state) -> Result<void> {
            state.groups.push_back(manager::GroupRecord{w.group_ids[*added].value(), w.id.value(), w.groups[*added]});
            return {};
        });
        return *added;
    }

    void make_room_manager(std::size_t room, std::uint64_t agent) override {
        const storage::Workspace& w = workspace();
        // A position outside the workspace is ignored.
        if (room >= w.group_ids.size()) return;
        const manager::ManagerScope scope{manager::GroupScope{w.id.value(), w.group_ids[room].value()}};
        edit_manager([&](manager::ManagerSnapshot& state) {
            // The assignment's own result is passed on, so a refusal reaches the status line and
            // the changed copy is dropped.
            return manager::assign_manager_role(state, scope, agent, std::nullopt);
        });
    }

    void link_demo_agents(std::string_view from, std::string_view to, storage::LinkKind kind, storage::Specialty from_role,
                     storage::Specialty to_role) override {
        const auto a = agent_id(from), b = agent_id(to);
        // Both ends must be found among the open agents; otherwise no link is added. Each call
        // appends, so linking the same pair twice gives two links.
        if (!a || !b) return;
        workspace().collaboration.links.push_back(storage::Link{storage::AgentId{*a}, storage::AgentId{*b}, "", kind, from_role, to_role});
    }

    void add_specialty(std::string_view agent, storage::Specialty specialty) override {
        // Inserting keeps the specialties given at the start, and an agent without an entry gets a
        // new one.
        if (const auto id = agent_id(agent)) workspace().collaboration.specialties[storage::AgentId{*id}].insert(specialty);
    }

    void send_demo_message(std::string_view agent, std::string_view text) override {
        window::AgentSession* session = find(agent);
        if (!session || !session->state) return;
        window::AgentSessionState& s = *session->state;
        conversation::confirm_queued_row_by_text(s.console, s.composer, text);
        // There is one slot: a second message before the first has been taken would replace it.
        // The script avoids this by waiting for the agent's readiness before writing to it again.
        s.pending_prompt = std::string(text);
        window::select_agent_desk(app_.window, session->facts.desk);
    }

    void set_composer(std::string text) override {
        if (window::AgentSessionState* first = first_agent()) first->composer.draft = std::move(text);
    }

    std::string take_composer() override {
        window::AgentSessionState* first = first_agent();
        if (!first) return {};
        // Hands over the draft and leaves the composer empty in one go, so the sent text does not
        // remain there.
        return std::exchange(first->composer.draft, std::string());
    }

    void select_agent(std::optional<std::size_t> index) override {
        if (!index) app_.window.selected_agent.reset();
        else if (board_ && *index < board_->agents.size())
            window::select_agent_desk(app_.window, board_->agents[*index].facts.desk);
    }

    void show_view(window::CentralView view) override { window::choose_view(app_.window, view); }

    void seed_demo_task() override {
        const storage::Workspace& w = workspace();
        const auto forge = agent_id("Forge"), prism = agent_id("Prism");
        // The task needs a builder and a reviewer, so without either agent nothing is seeded and
        // step 14 goes on to show an empty task view or whatever it held.
        if (!forge || !prism) return;
        auto task = demo_task(w.id.value(), w.group_ids.front().value(), *forge, *prism);
        if (!task) {
            app_.status_message = task.error();
            return;
        }
        edit_manager([&](manager::ManagerSnapshot& state) -> Result<void> {
            // Task and journal replace the whole lists in one edit, so neither is ever in the
            // manager state without the other.
            state.tasks = {*task};
            state.task_step_journals = {demo_task_journal(*forge)};
            return {};
        });
        if (app_.services.task_board) app_.services.task_board->select_task(kDemoTaskId);
    }

    void place_agent(std::string_view name, std::uint16_t x, std::uint16_t y) override {
        const window::AgentSession* session = find(name);
        if (!session) return;
        storage::Workspace& w = workspace();
        // An agent whose room is no longer in the workspace is placed without a group, so the
        // stored position never names a missing room.
        const storage::GroupId group = storage::room_position(w, session->facts.room_id) ? session->facts.room_id : storage::kNoGroup;
        w.collaboration.positions[storage::AgentId{session->facts.agent_id}] = storage::Placement{group, x, y};
    }

private:
    // Needs at least one workspace. Seeding ensures it by returning before the first cast is made,
    // and without a start time no later step gets this far.
    storage::Workspace& workspace() { return app_.services.settings->settings().workspaces.front(); }

    window::AgentSession* find(std::string_view name) const {
        if (!board_) return nullptr;
        // Closed agents are skipped, so a name can be used again. The pointer leads into the
        // board's list: use it at once and do not keep it while agents are started.
        for (window::AgentSession& a : board_->agents)
            if (a.facts.name == name && !a.facts.closed) return &a;
        return nullptr;
    }
    std::optional<std::uint64_t> agent_id(std::string_view name) const {
        const window::AgentSession* session = find(name);
        return session ? std::optional(session->facts.agent_id) : std::nullopt;
    }
    window::AgentSessionState* first_agent() {
        return board_ && !board_->agents.empty() ? board_->agents.front().state.get() : nullptr;
    }

    // A change of the manager state in memory; a refused change leaves it as it was.
    template <class Edit>
    void edit_manager(Edit edit) {
        // The edit works on a copy of the state, which is handed back only when the edit succeeds.
        // Both the edit and the manager can refuse, and either reason ends up in the status line.
        ManagerRuntime& manager = *app_.services.manager;
        manager::ManagerSnapshot state = manager.snapshot();
        if (auto edited = edit(state); !edited) {
            app_.status_message = edited.error();
            return;
        }
        if (auto replaced = manager.replace_state(std::move(state), std::string(kDemoStorageNotice)); !replaced)
            app_.status_message = replaced.error();
    }

    NativeDemoRun& app_;
    window::DeskBoard* board_;
};

}  // namespace

void NativeDemoRun::seed_demo_fixtures() {
    const auto now = std::chrono::steady_clock::now();
    smoke = SmokeRunState{now};
    launch_form.save_launch_settings = false;
    services.smoke_fixtures->forget_located_providers();
    window.central_view = core::pages::kCampus;
    // The loaded selection may name a workspace or room that seeding is about to remove.
    window.selected_workspace = storage::kNoWorkspace;
    window.selected_room = storage::kNoGroup;

    storage::Settings& settings = services.settings->settings();
    if (auto seeded = seed_demo_settings(settings); !seeded) {
        status_message = seeded.error();
        return;
    }
    // Built after the settings were seeded, so that its group carries the new room name "Build".
    auto state = demo_manager_state(settings.workspaces.front());
    if (!state) {
        status_message = state.error();
        return;
    }
    if (auto replaced = services.manager->replace_state(std::move(*state), std::string(kDemoStorageNotice));
        !replaced) {
        status_message = replaced.error();
        return;
    }
    AppDemoCast cast(*this);
    if (auto astra = cast.spawn_demo_agent("Astra", providers::ProviderCli::Codex, 0, {storage::Specialty::Orchestrator})) {
        // Astra manages the whole workspace, unlike the room managers, so make_room_manager and
        // its group scope do not fit. The snapshot is taken after the start and therefore already
        // holds Astra's record.
        const manager::ManagerScope scope{manager::WorkspaceScope{settings.workspaces.front().id.value()}};
        manager::ManagerSnapshot roles = services.manager->snapshot();
        if (auto assigned = manager::assign_manager_role(roles, scope, *astra, std::nullopt); !assigned)
            status_message = assigned.error();
        else
            (void)services.manager->replace_state(std::move(roles), std::string(kDemoStorageNotice));
    }
    cast.select_agent(0);
    // Read afresh instead of using the time from the top, so the seconds spent starting Astra do
    // not count towards step 0. The early returns above never get here, which keeps the script
    // from running on settings that were not seeded.
    demo.demo_started_at = std::chrono::steady_clock::now();
}

void NativeDemoRun::advance_native_demo() {
    AppDemoCast cast(*this);
    if (!advance_demo(demo, cast, std::chrono::steady_clock::now(), demo_recording(), err)) return;
    // A new screenshot 1.5 s after every step, and the campus fitted again.
    if (smoke) smoke->screenshot_requested = false;
    // The request is cleared only when there is a campus to serve it; otherwise it stays set and
    // is looked at again after the next step.
    if (demo.demo_campus_request && services.campus) {
        demo.demo_campus_request = false;
        if (services.settings) {
            const storage::Settings& settings = services.settings->settings();
            const std::size_t at = window::selected_workspace_index(window, settings);
            // An index at or past the end means there is no selected workspace to fit.
            if (at < settings.workspaces.size()) services.campus->request_fit(settings.workspaces[at].id);
        }
    }
}

}  // namespace vantoril::app
