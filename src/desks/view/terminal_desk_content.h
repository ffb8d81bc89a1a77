#pragma once
// The selected terminal desk in the central area: its name, process state,
// account, status text, room, process buttons, the live screen and the line
// input. Fields are edited in place; what the caller must carry out comes
// back as actions.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "providers/catalogue.h"
#include "ui/geometry.h"
#include "commands/terminal_launch.h"
#include "desks/terminal_desks.h"
#include "storage/settings.h"

namespace vantoril::ui {
class Frame;
}
namespace vantoril::terminal {
struct TerminalProcess;
struct TerminalSelection;
}  // namespace vantoril::terminal

namespace vantoril::window::view {

inline constexpr float kMinTerminalScreenHeight = 68.0f;
inline constexpr std::string_view kLineHint = "Type a line for this process\u2026";
inline constexpr std::string_view kMoveConversation = "Move a conversation into this terminal\u2026";
inline constexpr std::string_view kMoveConversationNote =
    "Conversations of this workspace kept in a login's shared folder, under every saved account and the CLI's own "
    "login, newest first. The moved conversation is the one this terminal continues from now on.";
inline constexpr std::string_view kNoSharedConversation = "No login's shared workspace folder holds a conversation.";
// The chooser's text while no listed conversation is chosen.
constexpr std::string_view choose_conversation_text() { return "Choose a conversation"; }
inline constexpr std::string_view kMoveItHere = "Move it here";
inline constexpr std::string_view kConversationFollows =
    "Its current conversation follows it: a restart reopens that conversation on whichever account is selected.";
inline constexpr std::string_view kNoConversationRecorded =
    "No conversation recorded yet. Once Claude Code reports one, a restart reopens it on whichever account is "
    "selected.";
// "History belongs to this terminal (ID <id>). …"
std::string terminal_history_note(std::uint64_t history_id);
// The half width of the grip on the panel's left edge that resizes it.
inline constexpr float kInspectorGripHalfWidth = 3.0f;
// The terminal's size as shown while the panel is resized: "90 × 28".
std::string terminal_size_label(std::uint16_t cols, std::uint16_t rows);

struct TerminalDeskContentModel {
    std::string_view name;
    std::optional<std::string>* rename_draft = nullptr;  // the inline rename's text while one runs
    std::optional<std::string> exit_text;                 // set once the process has exited
    std::optional<providers::ProviderCli> provider;       // none: a plain program
    std::optional<std::uint64_t>* account = nullptr;      // changeable once the process has exited
    std::vector<AccountChoice> accounts;
    std::string account_label;
    std::string* activity = nullptr;  // the desk's status text
    std::vector<std::string> rooms;
    std::vector<bool> room_free;  // a room with a free desk may be chosen
    std::size_t room = 0;
    terminal::TerminalProcess* process = nullptr;
    terminal::TerminalSelection* selection = nullptr;
    std::string* line = nullptr;
    bool* captured = nullptr;  // key presses go to the terminal
    std::uint64_t terminal_id = 0;
    std::uint64_t workspace = 0;  // the desk's workspace
    // A Claude Code terminal's own history: its id (0: none) and whether a
    // conversation is recorded for it.
    std::uint64_t history_id = 0;
    bool conversation_recorded = false;
    DeskId desk;                                          // the key of the conversations listed for it
    std::optional<ConversationChooser>* chooser = nullptr;  // the chosen entry is edited in place
    std::span<const storage::ProviderAccount> saved_accounts;
};

struct TerminalDeskContentActions {
    bool restart = false;
    bool remove = false;
    bool send_line = false;
    bool rename_commit = false;
    bool rename_cancel = false;
    std::optional<std::size_t> move_room;
    bool list_conversations = false;  // "Move a conversation into this terminal…"
    bool adopt = false;               // "Move it here" with the chooser's entry
    bool adoption_cancel = false;
    bool close = false;  // the inspector's close tab
    bool account_changed = false;
    std::optional<std::string> status;  // a failure for the status line
};

// Which of the conversation-move controls a terminal desk shows.
enum class AdoptionControls : std::uint8_t { None, ListButton, Choices, NothingListed };
struct AdoptionView {
    AdoptionControls controls = AdoptionControls::None;
    bool can_move = false;  // "Move it here": an entry of the list is chosen
};
AdoptionView adoption_view(const TerminalDeskContentModel& model);

TerminalDeskContentActions draw_terminal_desk_content(ui::Frame& frame, ui::Rect area,
                                                      const TerminalDeskContentModel& model);

}  // namespace vantoril::window::view
