#pragma once
// The offline demo: a workspace, accounts and a manager state put in place of
// the loaded ones, then a fixed script of eighteen steps, each taken once its
// time has come and the agents it depends on have answered. The script only
// decides; the window carries its steps out through a DemoCast.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "manager/manager_records.h"
#include "storage/settings.h"
#include "core/view_tabs.h"

namespace vantoril::app {

inline constexpr std::string_view kDemoWorkspaceName = "Launch workspace \u00B7 DEMO";
inline constexpr std::string_view kDemoStorageNotice = "Offline demonstration; orchestration execution disabled";
inline constexpr std::string_view kDemoTypedPrompt =
    "Explore the best approach, make a plan, and ask the team to review it.";
inline constexpr unsigned kDemoLastStep = 17;
inline constexpr std::uint64_t kDemoTaskId = 7001;

struct DemoState {
    unsigned demo_step = 0;  // the script is over past kDemoLastStep
    // Set when the fixtures were seeded, then after every step.
    std::optional<std::chrono::steady_clock::time_point> demo_started_at;
    std::optional<std::chrono::steady_clock::time_point> demo_last_frame_at;  // kept only while recording
    bool demo_campus_request = false;  // one-shot: the campus fits the workspace again
    bool demo_sidebar_highlight = false;
};

// What the script asks of the window. Names are the cast's agent names; an
// operation on an agent that does not exist does nothing.
class DemoCast {
public:
    virtual ~DemoCast() = default;
    // Has answered, has nothing pending and is not busy.
    virtual bool demo_agent_ready(std::string_view name) const = 0;
    // Starts a scripted agent in the room with its specialties; its identity,
    // none when the start was refused (the refusal goes to the status line).
    virtual std::optional<std::uint64_t> spawn_demo_agent(std::string_view name, providers::ProviderCli provider,
                                                     std::size_t room, const storage::SpecialtySet& specialties) = 0;
    // The new room's position, none when it was refused.
    virtual std::optional<std::size_t> add_demo_room(std::string_view name) = 0;
    virtual void make_room_manager(std::size_t room, std::uint64_t agent) = 0;
    virtual void link_demo_agents(std::string_view from, std::string_view to, storage::LinkKind kind,
                             storage::Specialty from_role, storage::Specialty to_role) = 0;
    virtual void add_specialty(std::string_view agent, storage::Specialty specialty) = 0;
    // The agent's next prompt, sent once its conversation is ready; selects it.
    virtual void send_demo_message(std::string_view agent, std::string_view text) = 0;
    // The first agent's composer text.
    virtual void set_composer(std::string text) = 0;
    virtual std::string take_composer() = 0;
    // None: no agent selected.
    virtual void select_agent(std::optional<std::size_t> index) = 0;
    virtual void show_view(window::CentralView view) = 0;
    virtual void seed_demo_task() = 0;
    virtual void place_agent(std::string_view name, std::uint16_t x, std::uint16_t y) = 0;
};

// One frame of the script. `recording`: an outside recorder films the window,
// and frame gaps over 150 ms are reported. True when a step was taken (the
// window then takes a new screenshot and fits the campus again).
bool advance_demo(DemoState& demo, DemoCast& cast, std::chrono::steady_clock::time_point now, bool recording,
                  std::ostream& err);

// The sentence of step 14 as typed `seconds` after the step before it: 12
// characters a second after one second.
std::string demo_typed_prompt(double seconds);

// The campus frame of the room at `index`: two columns of 820 × 820.
storage::RoomFrame demo_room_frame(std::size_t index);

// The demo's settings in place of the loaded ones: the first workspace only,
// renamed, with the single room "Build" and an empty collaboration graph, and
// three Codex accounts without keys. Refused when there is no workspace with a room.
Result<void> seed_demo_settings(storage::Settings& settings);

// An empty manager state holding the workspace's first room as its one group.
Result<manager::ManagerSnapshot> demo_manager_state(const storage::Workspace& workspace);

// A scripted agent's record in the manager state.
manager::AgentRecord demo_agent_record(std::uint64_t id, const storage::Workspace& workspace, std::size_t room,
                                       std::string_view name, providers::ProviderCli provider);

// The running task of the demo, read with the task reader, and its step journal.
Result<manager::ManagedTask> demo_task(std::uint64_t workspace_id, std::uint64_t room_id, std::uint64_t builder,
                                       std::uint64_t reviewer);
manager::TaskStepJournal demo_task_journal(std::uint64_t builder);

}  // namespace vantoril::app
