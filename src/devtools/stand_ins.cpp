/*
 * Answers calls on the desks and their commands without doing any work. Calls that return a Result
 * fail with a text, queries give an empty, false or null value, and calls without a return value
 * do nothing. No argument is examined and no state changes, so neither the order nor the
 * repetition of calls matters. UnavailableDesks hands out its own UnavailableCommandEffects, so
 * commands reached through the desks are refused in the same way.
 */
#include "devtools/stand_ins.h"

namespace vantoril::app {
namespace {

constexpr const char* kNoTerminalDesks = "Terminal desks are not available in this build";
constexpr const char* kNoAgentDesks = "Agent desks are not available in this build";
// For the calls that answer with a WorkspaceCommandOutcome, whose refusal carries the text instead
// of a Result.
constexpr const char* kProviderNotReady = "Provider is not ready";

}  // namespace

// The request is not looked at, so a malformed one gets the same text as a valid one.
Result<void> UnavailableCommandEffects::launch_terminal(const window::TerminalLaunchRequest&) {
    return fail(kNoTerminalDesks);
}
Result<void> UnavailableCommandEffects::restart_terminal_desk(window::DeskId) { return fail(kNoTerminalDesks); }
Result<void> UnavailableCommandEffects::remove_terminal_desk(window::DeskId) { return fail(kNoTerminalDesks); }
// The bytes are dropped, not kept for a later terminal; the error is how the caller learns of it.
Result<void> UnavailableCommandEffects::write_terminal_input(window::DeskId, std::span<const std::uint8_t>) {
    return fail(kNoTerminalDesks);
}
// Zero rows or columns are not told apart from a usable size.
Result<void> UnavailableCommandEffects::resize_terminal(window::DeskId, std::uint16_t, std::uint16_t) {
    return fail(kNoTerminalDesks);
}
Result<void> UnavailableCommandEffects::stop_terminal(window::DeskId) { return fail(kNoTerminalDesks); }
Result<void> UnavailableCommandEffects::set_terminal_activity(window::DeskId, std::string) {
    return fail(kNoTerminalDesks);
}
Result<void> UnavailableCommandEffects::rename_terminal(window::DeskId, std::string_view, std::string_view) {
    return fail(kNoTerminalDesks);
}
Result<void> UnavailableCommandEffects::move_terminal(window::DeskId, storage::GroupId) {
    return fail(kNoTerminalDesks);
}
// Agrees with plugin_terminal_input below: a caller that asks here first does not run into its
// error.
bool UnavailableCommandEffects::has_plugin_terminal(std::uint64_t, std::uint64_t) const { return false; }
Result<void> UnavailableCommandEffects::plugin_terminal_input(std::uint64_t, std::uint64_t,
                                                              std::span<const std::uint8_t>) {
    return fail("Plugin terminals are not available in this build");
}
// No value means there is no command to run, which differs from a command with an empty program.
std::optional<providers::Command> UnavailableCommandEffects::located_provider_cli(std::string_view) const {
    return std::nullopt;
}
// The failed Result holds no agent id, so callers have to test it before reading the number.
Result<std::uint64_t> UnavailableCommandEffects::start_structured_agent(window::WorkspaceEditor&, providers::ProviderCli,
                                                                        std::size_t, std::size_t,
                                                                        std::optional<std::uint64_t>) {
    return fail(kNoAgentDesks);
}
Result<std::uint64_t> UnavailableCommandEffects::start_named_agent(window::WorkspaceEditor&, providers::ProviderCli,
                                                                   std::size_t, std::size_t,
                                                                   std::optional<std::uint64_t>,
                                                                   const window::NamedAgentStart&) {
    return fail(kNoAgentDesks);
}
// The id is not looked up: an unknown agent and a known one get the same answer.
Result<void> UnavailableCommandEffects::interrupt_agent(storage::AgentId) { return fail(kNoAgentDesks); }
Result<void> UnavailableCommandEffects::stop_agent(storage::AgentId) { return fail(kNoAgentDesks); }
// The editor is left alone, so a refused restart changes nothing in the workspace. The same goes
// for the other agent calls here that take an editor.
Result<void> UnavailableCommandEffects::restart_agent(window::WorkspaceEditor&, storage::AgentId) {
    return fail(kNoAgentDesks);
}
Result<void> UnavailableCommandEffects::retire_agent(window::WorkspaceEditor&, storage::AgentId) {
    return fail(kNoAgentDesks);
}
// The new name is taken by value, so a string moved in by the caller is gone after the refusal.
Result<void> UnavailableCommandEffects::rename_agent(window::WorkspaceEditor&, storage::AgentId, std::string_view,
                                                     std::string) {
    return fail(kNoAgentDesks);
}
Result<void> UnavailableCommandEffects::move_agent(storage::AgentId, storage::GroupId) { return fail(kNoAgentDesks); }
Result<std::uint64_t> UnavailableCommandEffects::resume_kept_agent(window::WorkspaceEditor&,
                                                                   const storage::ConversationProfile&) {
    return fail(kNoAgentDesks);
}
Result<std::uint64_t> UnavailableCommandEffects::open_history_agent(window::WorkspaceEditor&,
                                                                    const storage::ProviderSessionRecord&) {
    return fail(kNoAgentDesks);
}
// The account number is not checked either; zero is refused like the rest.
Result<void> UnavailableCommandEffects::switch_account(window::WorkspaceEditor&, storage::AgentId, std::uint64_t) {
    return fail(kNoAgentDesks);
}
// Has no way to report a refusal, so the caller gets no sign that nothing was enabled.
void UnavailableCommandEffects::enable_queued_work(storage::AgentId) {}
std::optional<std::string> UnavailableCommandEffects::provider_revision(storage::AgentId) { return std::nullopt; }
window::WorkspaceCommandOutcome UnavailableCommandEffects::apply_provider_setting(
    storage::AgentId, const workspace_net::Action::ProviderSetting&) {
    return window::WorkspaceCommandOutcome::refused(kProviderNotReady);
}
Result<void> UnavailableCommandEffects::provider_session_action(storage::AgentId,
                                                                const workspace_net::ProviderSessionAction&) {
    return fail(kNoAgentDesks);
}
// Nothing is queued or kept here, so dropping an agent twice, or one never added, has no effect.
void UnavailableCommandEffects::drop_from_startup_queue(storage::AgentId) {}
void UnavailableCommandEffects::forget_kept_agent(storage::AgentId) {}
// Stays null even after set_account_switch, which refuses the policy instead of storing it.
const storage::AccountSwitch* UnavailableCommandEffects::account_switch(storage::AgentId) { return nullptr; }
Result<void> UnavailableCommandEffects::set_account_switch(storage::AgentId, const storage::AccountSwitch&) {
    return fail(kNoAgentDesks);
}
// The return type has no room for an error, so an empty name stands for "no model".
std::string UnavailableCommandEffects::agent_model(storage::AgentId) { return {}; }
Result<void> UnavailableCommandEffects::update_provider_cli(storage::AgentId) { return fail(kNoAgentDesks); }
window::WorkspaceCommandOutcome UnavailableCommandEffects::control_provider_task(storage::AgentId, std::string_view,
                                                                                 bool) {
    return window::WorkspaceCommandOutcome::refused(kProviderNotReady);
}
// Request, binding and choice are not matched against anything, so a stale answer is refused like
// a current one.
window::WorkspaceCommandOutcome UnavailableCommandEffects::answer_provider_request(storage::AgentId, std::string_view,
                                                                                   std::string_view, std::string_view) {
    return window::WorkspaceCommandOutcome::refused(kProviderNotReady);
}
// Callers have to test for null before they use the manager.
manager::runtime::ManagerRuntime* UnavailableCommandEffects::manager_runtime() { return nullptr; }

// Nothing is kept per room or workspace, so a deletion leaves nothing to move or clear.
void UnavailableDesks::room_deleted(storage::WorkspaceId, storage::GroupId, storage::GroupId) {}
void UnavailableDesks::workspace_deleted(storage::WorkspaceId) {}
// The settings can be changed through this reference, but they stay as they were passed in.
void UnavailableDesks::refresh_agent_records(storage::Settings&) {}
// A new value-initialized object on each call, so changing a returned copy does not affect the
// next one.
DeskFacts UnavailableDesks::facts() const { return {}; }
// The desk index is not used to reach into a list, so one out of range gives this error and no bad
// access.
Result<void> UnavailableDesks::send_task_prompt(std::size_t, std::string_view, std::string_view) {
    return fail(kNoAgentDesks);
}
void UnavailableDesks::upkeep(DeskStep, window::WorkspaceEditor&) {}
DeskActivity UnavailableDesks::activity() const { return {}; }
void UnavailableDesks::commit_stale_renames(window::WorkspaceEditor&) {}
// Uses the terminal text, since this agent would live in a terminal desk; the structured start
// below uses the agent text.
Result<void> UnavailableDesks::launch_terminal_agent(window::WorkspaceEditor&, const window::TerminalLaunchRequest&) {
    return fail(kNoTerminalDesks);
}
Result<std::uint64_t> UnavailableDesks::start_structured_agent(window::WorkspaceEditor&, providers::ProviderCli,
                                                               std::size_t, std::size_t,
                                                               std::optional<std::uint64_t>) {
    return fail(kNoAgentDesks);
}
void UnavailableDesks::hold_for_conversation_setup(std::uint64_t) {}
// No thread is started, so nothing has to be stopped or joined when the object goes away.
void UnavailableDesks::start_provider_discovery_worker() {}
// The argument is taken by value and released on return; nothing in it is kept.
void UnavailableDesks::set_card_collaboration(DeskCardCollaboration) {}
// False goes with an untouched frame: nothing was drawn in the area.
bool UnavailableDesks::draw_selected_desk(ui::Frame&, Rect, window::WorkspaceEditor&) { return false; }
// Returns the member, so the reference is good for as long as this object lives. The editor is
// ignored, and calls with different editors share the one object.
window::CommandEffects& UnavailableDesks::command_effects(window::WorkspaceEditor&) { return effects_; }
void UnavailableDesks::route_terminal_keyboard(ui::Frame&, window::WorkspaceEditor&, bool) {}
std::vector<window::LocatedProvider> UnavailableDesks::located_providers() const { return {}; }
// Empty even when the settings list agents of this provider, since they are not consulted.
std::vector<std::uint64_t> UnavailableDesks::agents_using_provider(providers::ProviderCli, const std::string&,
                                                                   const storage::Settings&) const {
    return {};
}
std::vector<window::Notice> UnavailableDesks::request_notices(storage::WorkspaceId) const { return {}; }
// The two workspace ids are not compared, so a mismatch gets the same error as a match.
Result<void> UnavailableDesks::answer_strip_request(const window::ApprovalAnswer&, window::NoticeKind,
                                                    storage::WorkspaceId, storage::WorkspaceId) {
    return fail(kNoAgentDesks);
}
Result<std::uint64_t> UnavailableDesks::start_manager_worker(window::WorkspaceEditor&, const WorkerLaunch&) {
    return fail("Worker launches from a manager are not available in this build");
}
// An error, not a blank copy, so a caller cannot take it for an empty screen.
Result<terminal::TerminalScreenCopy> UnavailableDesks::terminal_screen_copy(std::size_t, std::size_t) {
    return fail("Terminal screen unavailable");
}
// The visitor is not called, so whatever it gathers stays as it was, and even an empty function is
// accepted.
void UnavailableDesks::visit_agent_composers(
    const std::function<void(const window::AgentDeskFacts&, window::ComposerInput&)>&) {}
std::set<std::uint64_t> UnavailableDesks::accounts_in_use() const { return {}; }
// Worded as a failed lookup, which is what an index with no agent behind it amounts to.
Result<void> UnavailableDesks::give_first_prompt(std::size_t, std::string) { return fail("The new agent is not listed"); }
window::AgentSessionState* UnavailableDesks::agent_state(storage::AgentId) { return nullptr; }
std::optional<providers::ProviderControls> UnavailableDesks::provider_controls(storage::AgentId) { return std::nullopt; }

}  // namespace vantoril::app
