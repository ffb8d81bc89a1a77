#pragma once
// Terminal desks: what a desk keeps beside its facts, and the launches,
// restarts and removals of the window's terminal desks. A start is prepared
// on the window thread and its process started by a worker; the frame's
// upkeep turns the worker's one result into a desk or a status sentence.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <future>
#include <chrono>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "agents/claude/claude_history.h"
#include "base/input_events.h"
#include "base/result.h"
#include "platform/process.h"
#include "providers/accounts.h"
#include "providers/catalogue.h"
#include "providers/locate.h"
#include "terminal/terminal.h"
#include "terminal/terminal_selection.h"
#include "tools/local_tool_endpoint.h"
#include "desks/desk_board.h"
#include "commands/workspace_actions.h"
#include "commands/workspace_commands.h"

namespace vantoril::window {

// Everything one terminal start needs.
struct TerminalLaunch {
    std::optional<std::uint64_t> account;  // none: the CLI's own login
    std::string name;
    std::string program;
    std::vector<std::string> args;
    std::optional<std::string> last_session;
    std::uint64_t identity = 0;
    std::size_t workspace = 0;
    std::size_t room = 0;
    bool own_history = false;
    bool startup = false;
};

struct TerminalDeskState {
    // As last started: the program and arguments after the start's preparation.
    TerminalLaunch launch;
    std::optional<providers::ProviderCli> provider;  // none: a plain program
    terminal::TerminalHandle process;                 // null: nothing runs
    // The desk's own view state.
    terminal::TerminalSelection selection;
    std::string line;                          // the line input's text
    std::optional<std::string> rename_draft;  // the name being edited inline
    // The tool endpoint the running process was given; dropped when it stops.
    std::optional<tools::LocalToolEndpoint> tool_endpoint;
    // When the Claude Code conversation this process uses was last looked up.
    std::optional<std::chrono::steady_clock::time_point> session_checked;
    // Whether the terminal's history folder held a transcript at that look-up.
    bool history_holds_conversation = false;
};

using TerminalStartResult = Result<terminal::TerminalHandle>;

struct PendingStartState {
    TerminalLaunch launch;
    bool save_launch_settings = false;
    std::optional<providers::ProviderCli> provider;
    std::optional<tools::LocalToolEndpoint> tool_endpoint;  // goes to the desk with the started process
    std::future<TerminalStartResult> result;  // set once by the worker
    std::thread worker;
    PendingStartState() = default;
    PendingStartState(const PendingStartState&) = delete;
    PendingStartState& operator=(const PendingStartState&) = delete;
    ~PendingStartState();  // waits for the worker; a started process it left is stopped
};

// What starts read beside the board and the workspace editor.
struct TerminalStartServices {
    // The located provider CLIs, by catalogue position (absent: not located).
    std::span<const std::optional<providers::Command>> installed;
    bool provider_maintenance = false;  // a provider installation or update runs
    providers::LaunchKeys keys;  // typed for this session, and the stored keys of API-key accounts
    // Wakes the window when a tool call reaches a terminal's endpoint; any thread.
    std::function<void()> tool_call_wake;
    // Starts the process on the start worker; empty: spawn_provider_terminal_process.
    std::function<TerminalStartResult(const std::string& program, const std::vector<std::string>& args,
                                      const std::string& folder, const platform::VariableList& environment)>
        spawn;
};

// ---- preparing a start

// The provider a terminal command runs, or none for any other program. A
// managed install that moved is followed (program and arguments rewritten);
// one whose executable is gone refuses.
Result<std::optional<providers::ProviderCli>> identify_terminal_provider(
    std::span<const std::optional<providers::Command>> installed, std::string& program, std::vector<std::string>& args);

// The account step of a terminal start; refuses an account for a program no
// provider matches and for a CLI run through WSL.
Result<platform::VariableList> prepare_terminal_account_environment(const storage::Settings& settings,
                                                                    std::optional<providers::ProviderCli> provider,
                                                                    TerminalLaunch& launch,
                                                                    const providers::LaunchKeys& keys);

// The tools a terminal start gives its program.
struct TerminalTools {
    std::optional<tools::LocalToolEndpoint> endpoint;
    // Added to the started process's arguments only: they name this start's
    // endpoint, so the desk's launch record and the saved launch never keep them.
    std::vector<std::string> args;
};

// The tool step of a terminal start: sets the plugin variables of the
// launch's workspace, opens the terminal's tool endpoint and adds its
// variables (endpoint, token, this program's path) to the child's
// environment; Claude Code and Codex (unless run through wsl.exe) are also
// told of the program's own tool server and the per-agent plugin servers in
// their own configuration forms. Never refuses: a failure or a server left
// out goes to the status line and the terminal starts without it.
TerminalTools prepare_terminal_tool_environment(WorkspaceEditor& editor, const TerminalStartServices& services,
                                                std::optional<providers::ProviderCli> provider,
                                                const TerminalLaunch& launch, platform::VariableList& environment);

// ---- the desk lifecycle

// Starts a named terminal agent: checks, builds the launch, prepares it and
// hands the process start to a worker. The room slot reserved on the way
// stays when a later check refuses.
Result<void> launch_new_agent(DeskBoard& board, WorkspaceEditor& editor, const TerminalStartServices& services,
                              const TerminalLaunchRequest& request);

// Starts a stopped desk's program again in the same desk, at once.
Result<void> restart_terminal_desk(DeskBoard& board, WorkspaceEditor& editor, const TerminalStartServices& services,
                                   std::size_t desk);

// Removes a stopped desk; the window no longer selects it.
Result<void> remove_terminal_desk(DeskBoard& board, WindowState& window, std::size_t desk);

// The Claude Code conversations of a workspace offered to one exited
// terminal, and the one chosen.
struct ConversationChooser {
    DeskId desk;
    std::vector<agents::WorkspaceClaudeConversation> conversations;
    std::optional<std::size_t> chosen;
};

// Moves the chosen conversation's transcript into the desk's own history; the
// desk, and its saved launch, continue that conversation from then on.
Result<void> move_conversation_into_terminal(DeskBoard& board, WorkspaceEditor& editor, std::size_t desk,
                                             const std::optional<ConversationChooser>& chooser);

// Takes the results of the start workers that have reported: a started
// terminal becomes a selected desk (its launch remembered when asked), a
// failure a status sentence. `smoke_running` sends the smoke greeting.
void receive_terminal_starts(DeskBoard& board, WorkspaceEditor& editor, bool smoke_running);

// Records each desk's exit; a stopped desk's tool endpoint is dropped.
void poll_terminal_desks(DeskBoard& board);

// Every 5 seconds per Claude Code desk with its own history: the conversation
// its process uses becomes the desk's and its saved profile's last session.
void track_claude_terminal_sessions(DeskBoard& board, WorkspaceEditor& editor,
                                    std::chrono::steady_clock::time_point now);

// The desk's last session goes into its saved launch profile (the first of
// its workspace with exactly its name), which is then saved; nothing happens
// without such a profile or when the two already agree.
void persist_saved_agent_field(DeskBoard& board, WorkspaceEditor& editor, std::size_t desk);

// The saved terminals marked to start with the app, once at start-up, each
// continuing its last conversation where its provider can; a failure goes to
// the status line and the next one is tried.
void launch_startup_terminals(DeskBoard& board, WorkspaceEditor& editor, const TerminalStartServices& services);

// The saved launch profile of the desk takes the desk's account and history
// choice and is saved; without one nothing is saved.
void save_terminal_profile_account(DeskBoard& board, WorkspaceEditor& editor, std::size_t desk);

// ---- a desk's process

Result<void> write_terminal_desk_input(DeskBoard& board, std::size_t desk, std::string_view bytes);
// Resizes and holds the size against the window's own fitting for a while.
Result<void> resize_terminal_desk(DeskBoard& board, std::size_t desk, std::uint16_t rows, std::uint16_t cols);
Result<void> stop_terminal_desk(DeskBoard& board, std::size_t desk);
Result<void> set_terminal_desk_activity(DeskBoard& board, std::size_t desk, std::string value);
Result<void> move_terminal_desk(DeskBoard& board, std::size_t desk, storage::GroupId room);

// "Send line": the line and a carriage return; the line empties once written.
Result<void> send_terminal_line(TerminalDeskState& desk);

// What the keyboard routing did with the frame's input.
struct TerminalKeyboardOutcome {
    // The frame's keyboard input went to the terminal: false once its process
    // has exited, or when the frame's copy was served from the selection.
    bool taken = false;
    std::optional<std::string> copy_text;  // for the clipboard
    std::optional<std::string> error;      // the first write that failed
};
// The focused desk's keys, text and pastes into its terminal; nothing is
// taken once its process has exited.
TerminalKeyboardOutcome route_keyboard_to_terminal(EventList& events, TerminalDeskState& desk);

}  // namespace vantoril::window
