#pragma once
// Structured agents: what a session keeps beside its facts, and the starts,
// resumes, stops, retirements and frame upkeep of the window's agent
// sessions. The protocol clients are polled on the window thread; a session's
// provider process runs in a kill-on-close job, so dropping a session ends
// its whole process tree.
#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "agents/conversation.h"
#include "base/result.h"
#include "conversation/console_instructions.h"
#include "conversation/console_state.h"
#include "platform/process.h"
#include "providers/accounts.h"
#include "providers/catalogue.h"
#include "providers/locate.h"
#include "storage/conversation_profile.h"
#include "storage/settings.h"
#include "tools/local_tool_endpoint.h"
#include "desks/agent_client.h"
#include "desks/composer_editing.h"
#include "desks/agent_questions.h"
#include "desks/desk_board.h"
#include "core/inspector_card.h"
#include "core/inspector_state.h"
#include "core/room_agents.h"
#include "commands/workspace_actions.h"
#include "workspace_net/remote_actions.h"

namespace vantoril::manager {
struct ManagerSnapshot;
}

namespace vantoril::window {

struct AgentSessionState {
    AgentSessionState();
    AgentSessionState(AgentSessionState&&) noexcept;
    AgentSessionState& operator=(AgentSessionState&&) noexcept;
    ~AgentSessionState();

    // The protocol client (Codex, ACP or Claude Code); none until one started.
    std::unique_ptr<AgentClient> client;

    std::string project_dir;
    std::optional<std::uint64_t> account;  // none: the CLI's own login
    bool launched = false;
    bool kept = true;  // false for a temporary agent: never a kept record
    // The conversation to continue; asked for once, when the provider is ready.
    std::optional<std::string> resume_target;
    bool resume_asked = false;
    std::optional<std::string> resumed_session_id;

    // What the kept record carries. A requested model of an ACP or Claude
    // Code conversation is taken into `model` once it was handed to the provider.
    std::string requested_model;
    std::string model;
    std::string reasoning_effort;
    // The chosen Codex permission mode, in the saved records' type; none
    // while not chosen (the Codex session then follows allow_edits).
    std::optional<storage::Permissions> codex_permissions;
    storage::AccountSwitch account_switch;
    bool allow_edits = false;
    bool coordination = false;
    std::optional<std::string> session_file;
    // Queued work waits until the user sends a prompt or enables it again; set
    // by an account switch that resumed the conversation, or by an automatic
    // switch that could not go on. Automatic switching leaves the agent alone.
    bool dispatch_paused = false;
    // The handoff an automatic switch built from the conversation, for the user
    // to review; edited here only, never sent by itself.
    std::string switch_handoff;
    // A manager's stop keeps the kept record from starting with the program:
    // Asked until the record says so, Taken once the stop turned its startup
    // off, Released when a restart here is to turn it on again.
    enum class StartupHold : std::uint8_t { None, Asked, Taken, Released };
    StartupHold startup_hold = StartupHold::None;

    // The conversation the desk shows: its console rows and the composer's text.
    conversation::StructuredConsole console = conversation::new_conversation_state();
    conversation::ComposerState composer;
    std::optional<std::string> pending_prompt;  // the first prompt, sent once the conversation exists
    // An instruction the composer handed over, sent by the frame's dispatch.
    std::optional<std::string> pending_instruction;
    // The workspace command the inspector built this frame; the desk runs it once, after the frame's drawing.
    std::optional<workspace_net::Action> pending_command;
    ComposerInput composer_input;
    InspectorState inspector;
    std::optional<std::string> summary_line;    // the first line of the last prompt sent
    std::string setup_error;                    // the last setup failure; empty means none
    bool setup_pending = false;  // the provider conversation is still to be created by the frame upkeep
    bool paused = false;         // waits for the user (a model or effort could not be applied); holds the first prompt
    bool effort_confirmed = false;
    std::uint64_t next_send_key = 1;
    bool saved = false;    // the kept record is current
    bool removal = false;  // set just before the desk is dropped
    // Turn starts and ends and a closed stream, kept for the manager runtime,
    // which takes them each frame; the oldest go first past 256.
    std::deque<agents::ConversationEntry> turn_entries;
    // The answers typed into the shown request's questions.
    QuestionForm question_form;
    // The loopback endpoint whose address and token the provider's environment carries.
    // Declared last so that it goes first when the desk is dropped: its worker
    // is stopped and woken before the console and the client are released.
    std::optional<tools::LocalToolEndpoint> tool_endpoint;
};

// What the agent starts and upkeep keep between frames.
struct AgentDeskRecords {
    // The last generation handed out per agent identity.
    std::map<std::uint64_t, std::uint64_t> generations;
    std::uint64_t next_live_handle = 1;
    // Kept agents still to be resumed at start-up, one per frame; absent
    // until the start-up restore built it.
    std::optional<std::deque<storage::ConversationProfile>> restore_queue;
};

// Where starts find the provider CLIs.
struct AgentStartContext {
    // The located CLI of each provider, in catalogue order; none when not located.
    std::span<const std::optional<providers::Command>, providers::kProviderCount> clis;
    bool installer_running = false;
    // Wakes the window when a tool call reaches an agent's endpoint; any thread.
    std::function<void()> tool_call_wake;
    // Where new agents start instead of their workspace's folder.
    std::optional<std::string> project_dir;
    // The keys typed for this session and the stored account keys.
    providers::LaunchKeys keys;
    // The manager's storage gate is open with no save running or queued.
    bool manager_settled = true;
};

// ---- starts

// Starts a structured agent in the room: checks in a fixed order, takes and
// saves a new identity before the launch (it stays taken when the launch
// fails) and appends the session. Its identity. With `named` the caller has
// taken and saved the identity and reserved the desk; the agent gets its name.
Result<std::uint64_t> start_structured_agent(DeskBoard& board, AgentDeskRecords& records, WorkspaceEditor& editor,
                                             const AgentStartContext& context, providers::ProviderCli provider,
                                             std::size_t workspace, std::size_t room,
                                             std::optional<std::uint64_t> account,
                                             const NamedAgentStart* named = nullptr);

// A Codex agent that the person starts from the add-agent menu: its
// conversation waits for the setup form (model, edits and coordination, then
// "Create conversation") instead of being created once the app-server is
// ready. An agent of another provider, one that resumes a conversation or
// one with a first prompt to send is left as it is.
void hold_for_conversation_setup(DeskBoard& board, std::uint64_t agent_id);

// The add-agent menu's start, after the call: selects the new agent's desk
// (clearing the terminal selection and keyboard focus), or puts the refusal
// in the status line. True when the refusal asks for the provider setup.
bool apply_structured_start(WindowState& window, std::string& status, const DeskBoard& board,
                            const Result<std::uint64_t>& started);

// Starts a kept agent again (or a temporary one when `kept` is false) and
// continues its provider conversation. The agent's identity.
Result<std::uint64_t> resume_conversation_profile(DeskBoard& board, AgentDeskRecords& records,
                                                  WorkspaceEditor& editor, const AgentStartContext& context,
                                                  const storage::ConversationProfile& profile, bool kept);

// Opens a conversation-history entry as a temporary agent (never kept) in
// its workspace's first room; a running agent already holding that
// conversation is answered instead. The new identity stays taken once saved.
Result<std::uint64_t> open_temporary_agent_from_history(DeskBoard& board, AgentDeskRecords& records,
                                                        WorkspaceEditor& editor, const AgentStartContext& context,
                                                        const storage::ProviderSessionRecord& entry);

// Resumes and selects the resumed agent; a refusal goes to the status line.
// True when the refusal asks for the provider setup ("Locate …").
bool resume_agent_and_select(DeskBoard& board, AgentDeskRecords& records, WorkspaceEditor& editor,
                             const AgentStartContext& context, const storage::ConversationProfile& profile);

// Stops the provider session and starts it again in the same desk, on the
// account it already uses, continuing its conversation.
// Without `resume` the new session starts empty instead of continuing the conversation.
Result<void> restart_agent_session(DeskBoard& board, AgentDeskRecords& records, WorkspaceEditor& editor,
                                   const AgentStartContext& context, std::size_t index, bool resume = true);

// ---- stop and retire

// Ends the provider process and its whole process tree; the desk stays, stopped.
Result<void> stop_agent_session(DeskBoard& board, std::size_t index);

// A confirmed retire: the provider session is stopped (its process tree
// ends), the agent marked stopped and retired (the kept-record refresh drops
// its record) and its effort taken as confirmed. The desk still holds it.
void mark_session_retired(AgentSession& session);

// After a manager stopped the agent: its kept record does not start with the
// program until the agent is restarted here or the user turns startup on.
void hold_agent_startup(AgentSession& session);

// Removes the agent from its desk: its kept record is dropped (its provider
// session history stays), its process tree ends and the window's agent
// indices are fixed.
Result<void> retire_agent_session(DeskBoard& board, WorkspaceEditor& editor, std::size_t index);

// ---- frame upkeep

// The start-up restore, once: drops kept records not marked for restore
// (saving when any was) and queues the rest whose startup is not turned off.
// Nothing while storage is not writable or a demo or smoke run keeps changes
// in memory.
void build_restore_queue(AgentDeskRecords& records, WorkspaceEditor& editor);

// Once a frame: resumes at most one queued kept agent, and none while
// another is still starting.
void resume_one_restored_agent(DeskBoard& board, AgentDeskRecords& records, WorkspaceEditor& editor,
                               const AgentStartContext& context);

// The facts the desk, the campus and the team list read, from the session as it is now.
void refresh_agent_desk_facts(AgentSession& session);

// Once a frame for one session: polls its client, takes a start-up outcome
// (a failed one goes to the status line too), continues or creates its
// conversation and refreshes its facts.
void poll_conversation_startup(AgentSession& session, WorkspaceEditor& editor);

// Once a frame, in list order: `poll_conversation_startup` for every session.
void poll_conversation_startups(DeskBoard& board, WorkspaceEditor& editor);

// Once a frame: keeps the kept records current (one save when any changed; a
// failed one is undone in memory and shown in the status line). True when the
// kept records were written, or the write was tried and failed.
bool agent_frame_upkeep(DeskBoard& board, WorkspaceEditor& editor);

// Finds the session's file and brings its recent-session record and its kept
// record up to date. True when the settings changed.
bool refresh_console_rollout_path(AgentSession& session, storage::Settings& settings);

// Once the provider has given back a resumed conversation's earlier turns (a
// Codex thread's history, a restored ACP or Claude transcript), shows them in
// the desk's console ahead of everything else.
void load_restored_history(AgentSessionState& s);

// The first of: the Codex thread id, the ACP session id, the resumed session id.
std::optional<std::string> conversation_key(const AgentSession& session);

// ---- the desk

inline constexpr std::string_view kConversationViewMissing =
    "The conversation view is not part of this build; this desk shows the agent's status only.";
inline constexpr std::string_view kExistingProviderLogin = "Existing provider login";
inline constexpr std::string_view kStopAgent = "Stop agent";
inline constexpr std::string_view kRestartAgent = "Restart agent";
inline constexpr std::string_view kRemoveStoppedAgent = "Remove stopped agent from campus";
inline constexpr std::string_view kCloseDesk = "Close";

// What the agent's desk shows.
struct AgentDeskContent {
    std::string name;
    std::string provider;  // display name
    std::string model;     // "Provider default" when none
    DeskStatus status = DeskStatus::Connecting;
    // The state the campus shows too, and, while the agent works or waits on
    // an answer, what it does.
    std::string state_line;
    // The header's icon and word, in the header's own words.
    IdentityState header_state = IdentityState::Connecting;
    std::string header_word;  // empty: the icon state's own word
    std::string account;   // the account's name or "Existing provider login"
    std::string account_row;  // the inspector's account row: "Limit hit · " first once the limit is reached
    std::string status_line;  // what the conversation is doing ("Ready", "Awaiting command approval", ...)
    std::string detail;    // the setup error, else the provider's last error or activity, if any
    bool running = false;  // offers stop; a stopped agent offers removal
    DeskId desk;           // names the desk's own controls
};
// The header's icon state and word for the desk's shown state: idle, working,
// connecting, stopped, or an error while the provider's error stands; a desk
// in setup that waits for the person (not one creating its conversation) says so.
struct DeskHeader {
    IdentityState state = IdentityState::Idle;
    std::string word;  // empty: the state's own word
};
DeskHeader desk_header_of(const ShownAgentState& shown, bool awaits_setup, bool provider_error);
// `managers` (when given) holds the agent's manager record.
AgentDeskContent agent_desk_content(const AgentSession& session, const storage::Settings& settings,
                                    const manager::ManagerSnapshot* managers = nullptr);

enum class AgentDeskRequest : std::uint8_t { None, Stop, Restart, Remove, Close };

// Carries out what the desk's controls asked; a refusal goes to the status
// line. Closing leaves the desk: the agent is no longer selected.
void apply_agent_desk_request(DeskBoard& board, AgentDeskRecords& records, WorkspaceEditor& editor,
                              const AgentStartContext& context, std::size_t index, AgentDeskRequest request);

}  // namespace vantoril::window
