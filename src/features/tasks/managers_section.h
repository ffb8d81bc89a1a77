#pragma once
// The workspace managers section without a window: its state across frames,
// the host through which every change goes, the texts of its rows, the
// requests its buttons build and the policy editor's edits.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "manager/manager_records.h"
#include "storage/workspace.h"
#include "workspace_net/remote_actions.h"

namespace vantoril::window {

inline constexpr std::string_view kManagersIntro =
    "Managers coordinate tasks; provider permissions stay unchanged. No manager auto-approves tools.";
inline constexpr std::string_view kManagersNote =
    "Launch a structured agent from the Office first. Replacing a manager transfers outstanding reviews to the "
    "selected replacement, unless it would review its own work.";
inline constexpr std::string_view kRoleUnavailable = "Manager role is no longer available";
inline constexpr std::string_view kWholeWorkspace = "Whole workspace";
inline constexpr std::string_view kPeerHopsHover =
    "Messages allowed on one correlation chain before it counts as a loop; a manager's own message reopens a chain";

// Where the section's changes go: the local manager, or a host for a viewer.
class ManagerSectionActions {
public:
    virtual ~ManagerSectionActions() = default;
    virtual Result<void> run_panel_host_action(const workspace_net::Action& action) = 0;
    virtual Result<void> create_template_from_session(std::uint64_t agent_id, const std::string& name) = 0;
    virtual Result<void> send_panel_message(std::uint64_t agent_id, const std::string& text) = 0;
};

struct ManagerSectionState {
    std::optional<std::uint64_t> scope_room;  // none: the whole workspace
    std::optional<std::uint64_t> agent_choice;
    std::optional<std::uint64_t> configure_target;
    std::uint64_t configured_role_revision = 0;
    manager::ManagerPolicy working_policy;
    // The lists' fields.
    std::optional<std::uint64_t> template_agent;
    std::string template_name;
    std::optional<std::uint64_t> launch_template;  // the chosen template id
    std::string worker_name;
    std::optional<std::uint64_t> message_agent;
    std::string message_text;
    std::string cancellation_rationale;  // the removals of queued assignments need one
};

// The workspace's roles, in manager order.
std::vector<const manager::ManagerRecord*> workspace_managers(const manager::ManagerSnapshot& state,
                                                              std::uint64_t workspace_id);

std::string scope_closed_text(const storage::Workspace& workspace, std::optional<std::uint64_t> room);
std::string_view run_state_name(manager::ManagerRunState state);
std::string_view mode_name(manager::ManagerMode mode);
// "{scope} manager · {agent} · {run state}"
std::string role_header(const manager::ManagerRecord& role, const manager::ManagerSnapshot& state,
                        const storage::Workspace& workspace);
// "{mode} · {}/{} run turns · {}/{} today · cost telemetry not guaranteed"
std::string role_budget_line(const manager::ManagerRecord& role);
// Summaries of the role's unacknowledged events, in queue order.
std::vector<std::string> role_event_summaries(const manager::ManagerSnapshot& state, std::uint64_t agent_id);
std::string_view role_running_label(const manager::ManagerRecord& role);

// ---- the requests of the buttons

workspace_net::Action pause_all_action(const manager::ManagerSnapshot& state, std::uint64_t workspace_id);
workspace_net::Action assign_role_action(const manager::ManagerSnapshot& state, std::uint64_t workspace_id,
                                         const ManagerSectionState& section);
workspace_net::Action role_running_action(const manager::ManagerRecord& role);
workspace_net::Action remove_role_action(const manager::ManagerRecord& role);

// "Configure": the editor takes the role's policy and revision.
void configure_role(ManagerSectionState& section, const manager::ManagerRecord& role);

// Sends one request; a failure replaces the status text.
void send_section_request(ManagerSectionActions& host, const workspace_net::Action& action,
                          std::optional<std::string>& status);
// "Save policy": the whole working policy against the configured revision;
// the editor closes on success.
void save_manager_policy(ManagerSectionState& section, const manager::ManagerSnapshot& state,
                         ManagerSectionActions& host, std::optional<std::string>& status);

// ---- the policy editor's edits

struct PolicyBounds {
    std::uint32_t low = 1, high = 1;
};
inline constexpr PolicyBounds kWorkerBounds{1, 32}, kRunTurnBounds{1, 50}, kTurnsPerMinuteBounds{1, 10},
    kDailyTurnBounds{1, 10000}, kPeerHopBounds{1, 64}, kScheduleBounds{1, 1440};
std::uint32_t clamp_to(std::int64_t value, PolicyBounds bounds);

// "None" when there is no objective or its task is gone.
std::string objective_closed_text(const manager::ManagerPolicy& policy, std::span<const manager::ManagedTask> tasks);
// Checked: 10 minutes; unchecked: none.
void set_scheduled_checks(manager::ManagerPolicy& policy, bool checked);
// Every occurrence removed, then appended once when checked.
void set_template_allowed(manager::ManagerPolicy& policy, std::uint64_t template_id, bool checked);
bool template_allowed(const manager::ManagerPolicy& policy, std::uint64_t template_id);

// The lists' rows.
std::string template_row(const manager::WorkerTemplate& t);

inline constexpr std::string_view kTemplatesIntro =
    "Save the selected agent's current provider/model as an approved launch template. Models are selected in its "
    "provider settings, never guessed.";
// The chosen template of this workspace, or none.
const manager::WorkerTemplate* chosen_launch_template(const manager::ManagerSnapshot& state, std::uint64_t workspace_id,
                                                      std::optional<std::uint64_t> chosen);
// The chosen template's name, or "Select template".
std::string launch_template_closed_text(const manager::ManagerSnapshot& state, std::optional<std::uint64_t> chosen);
// "Launch agent": a worker of the chosen template of this workspace under the
// typed name; none without such a template or with a blank name.
std::optional<workspace_net::Action> launch_worker_action(const manager::ManagerSnapshot& state,
                                                          std::uint64_t workspace_id,
                                                          const ManagerSectionState& section);

inline constexpr std::string_view kQueueMessage = "Queue message";
inline constexpr std::string_view kCancelQueuedLaunch = "Cancel queued launch";
inline constexpr std::size_t kListedDeliveries = 50;
inline constexpr std::size_t kListedOutcomes = 30;
inline constexpr std::size_t kListedHelpRequests = 10;

// The workspace's deliveries that are not finished, newest first, at most 50.
std::vector<const manager::Delivery*> listed_deliveries(const manager::ManagerSnapshot& state,
                                                        std::uint64_t workspace_id);
// The line under an empty delivery list: none at all, or only finished ones
// (they are not listed) with their count.
std::string empty_deliveries_line(const manager::ManagerSnapshot& state, std::uint64_t workspace_id);
// The outcomes of commands whose manager is one of the workspace's agents,
// newest first, at most 30.
std::vector<const manager::CommandOutcome*> listed_outcomes(const manager::ManagerSnapshot& state,
                                                            std::uint64_t workspace_id);
// The details of the "request_help" audit records, newest first, at most 10.
std::vector<std::string_view> listed_help_requests(const manager::ManagerSnapshot& state);

// A worker launch of the queue: "{name} · {state}", its error, and while it
// is queued the request that cancels it.
struct LaunchRow {
    std::uint64_t id = 0;
    std::string label;
    std::optional<std::string> error;
    std::optional<workspace_net::Action> cancel;
};
LaunchRow queued_launch_row(const manager::LaunchIntent& launch);
// The rows of the workspace's launch queue: its worker launches into its
// rooms, in stored order (the selection the host sends a viewer).
std::vector<LaunchRow> launch_queue_rows(const manager::ManagerSnapshot& state, std::uint64_t workspace_id);

// Sends the message form's text; on success the text is emptied, else the
// sentence goes to the status text and the text stays.
void queue_section_message(ManagerSectionState& section, ManagerSectionActions& host,
                           std::optional<std::string>& status);

}  // namespace vantoril::window
