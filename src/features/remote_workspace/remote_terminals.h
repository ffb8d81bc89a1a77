#pragma once
// A viewer's copy of the host's terminals: each terminal's screen rebuilt from
// the host's Terminal document in a fresh emulator, the size, activity and
// line drafts, and the terminal operations the viewer queues for the host.
// Nothing here draws; the terminals section draws from these states.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "commands/drafts.h"
#include "base/result.h"
#include "json/value.h"
#include "document_sync/remote_messages.h"
#include "terminal/terminal_screen.h"
#include "ui/input_events.h"
#include "workspace_net/remote_actions.h"

namespace vantoril::window {

inline constexpr std::uint16_t kRemoteScreenMaxRows = 100;
inline constexpr std::uint16_t kRemoteScreenMaxCols = 240;
inline constexpr std::size_t kRemoteScreenByteLimit = 1048576;
inline constexpr std::size_t kRemoteInputByteLimit = 16384;
inline constexpr std::size_t kRemoteInputQueueLimit = 16;
inline constexpr std::size_t kRemoteLineCharacterLimit = 8192;
// The size controls' ranges.
inline constexpr std::uint16_t kRemoteSizeMinRows = 4, kRemoteSizeMaxRows = 100;
inline constexpr std::uint16_t kRemoteSizeMinCols = 20, kRemoteSizeMaxCols = 240;

inline constexpr std::string_view kInvalidTerminalDimensions = "Invalid terminal dimensions";
inline constexpr std::string_view kInvalidTerminalScreen = "Invalid terminal screen";
inline constexpr std::string_view kTerminalScreenExceedsLimit = "Terminal screen exceeds limit";
inline constexpr std::string_view kTerminalInputUnavailable = "Terminal input is unavailable";
inline constexpr std::string_view kTerminalInputQueueFull = "Terminal input queue is full";
inline constexpr std::string_view kHostCommandRefused = "Host is offline or administration is disabled";
inline constexpr std::string_view kWaitingForLineReceipt =
    "Waiting for host receipt; the line remains here until the host confirms the write.";
inline constexpr std::string_view kWaitingForTerminalScreen = "Waiting for terminal screen";


struct RemoteTerminalState {
    std::unique_ptr<terminal::TerminalScreen> screen;  // none until the first document
    std::optional<terminal::TerminalScreenCopy> shown;  // the screen as last decoded
    std::uint16_t rows = 0;  // the size controls: the first document's size, then the user's
    std::uint16_t cols = 0;
    bool exited = false;
    std::string exit_text;
    // The host's activity text when the edit began, and the edit.
    std::optional<RemoteTextDraft> activity;
    std::string line;
    std::string sent_line;
    std::optional<std::string> pending_input;  // the line write's command identity
    // The line was waiting for its receipt when the viewer last closed: whether it ran is not known.
    bool unconfirmed = false;
    std::uint64_t scroll = 0;                  // the offset asked of the host
    bool input_allowed = false;
    bool focus = false;
    std::vector<workspace_net::TerminalAction> queued;  // this frame's operations, in order
    bool refresh_requested = false;
    // The document the screen was last decoded from; an unchanged document is not replayed again.
    std::shared_ptr<const json::Value> decoded;
};

// Replays the Terminal document's screen into a fresh emulator of its size and
// takes its exit report and activity; on failure the state is unchanged.
Result<void> decode_remote_terminal_screen(RemoteTerminalState& state, const json::Value& document);
// The same, skipped while the document equals the one last decoded.
Result<void> refresh_remote_terminal(RemoteTerminalState& state, std::shared_ptr<const json::Value> document);

// The activity pair after the host reports `host`: reset to it unless the
// user's edit differs from both the baseline and the host's text.
void follow_host_activity(std::optional<RemoteTextDraft>& pair, std::string_view host);
// "Reload activity": the pair goes, and the next document starts it again.
void reload_remote_activity(RemoteTerminalState& state);

// The line write's receipt: none while the snapshot has no entry for it.
// Refusals and refused, failed or uncertain receipts free the line for another
// try; a completed one also clears the line unless it was edited since.
void settle_line_write(RemoteTerminalState& state, std::optional<document_sync::ReceiptState> outcome);
// A "Send line" submission was accepted under `id`.
void line_write_sent(RemoteTerminalState& state, std::string id);
// The bytes "Send line" writes: the line and a carriage return.
std::vector<std::uint8_t> line_write_bytes(std::string_view line);

// Queues keyboard or wheel bytes of the screen view for the host.
Result<void> send_remote_terminal_input(RemoteTerminalState& state, std::string_view bytes);

// One frame's keyboard input for the focused screen: every key, text and paste
// becomes one write, encoded as a local terminal encodes them (application
// cursor keys included); Shift+PageUp/PageDown move the scroll offset by a
// screen. `copy_requested` tells of a copy gesture over a selection.
struct RemoteKeyboardInput {
    std::string bytes;
    int scroll_pages = 0;  // +1 older, -1 newer
    bool copy_requested = false;
};
RemoteKeyboardInput take_remote_terminal_keys(ui::EventList& events, const terminal::TerminalScreenCopy& modes,
                                              bool has_selection);
// Applies the frame's keyboard input to the terminal: the scroll offset
// within 0..500 and the one write.
Result<void> apply_remote_terminal_keys(RemoteTerminalState& state, const RemoteKeyboardInput& input);

// The size controls' values kept within 4..100 rows and 20..240 columns.
std::uint16_t clamp_remote_rows(long rows);
std::uint16_t clamp_remote_cols(long cols);
// "Resize host terminal": the controls' size, never below 4 rows or 20 columns.
workspace_net::TerminalAction remote_resize_action(std::uint16_t rows, std::uint16_t cols);

workspace_net::Action remote_terminal_action(std::uint64_t terminal, workspace_net::TerminalAction action);

// The terminal entries of the Workspace document's "terminals" array that have
// a numeric "id": labelled by "name", else "Terminal"; the room when given.
struct RemoteTerminalChoice {
    std::uint64_t terminal = 0;
    std::string label;
    bool has_name = false;
    std::optional<std::uint64_t> room;
    bool operator==(const RemoteTerminalChoice&) const = default;
};
std::vector<RemoteTerminalChoice> remote_terminal_choices(const json::Value& workspace_document);

}  // namespace vantoril::window
