/*
 * Keeps a viewer's copy of a host terminal current and collects what the viewer wants done to it,
 * with all of that held in one RemoteTerminalState. Documents enter through
 * refresh_remote_terminal, which decodes only changed ones into a screen, an exit report and
 * activity text. Keys travel the other way: take_remote_terminal_keys encodes a frame's events,
 * and apply_remote_terminal_keys scrolls or queues the bytes. A sent line is tracked by
 * line_write_sent and released by settle_line_write once its receipt is final. The code here only
 * adds to `queued` and only raises `refresh_requested`, so the caller has to drain the one and
 * clear the other.
 */
#include "features/remote_workspace/remote_terminals.h"

#include <algorithm>

#include "desks/terminal_keys.h"
#include "json/writer.h"
#include "workspace_net/remote_documents.h"

namespace vantoril::window {
namespace {

using workspace_net::TerminalAction;

struct TerminalDocumentSize {
    std::uint16_t rows = 0;
    std::uint16_t cols = 0;
};

// Sizes outside 1..100 rows or 1..240 columns give none, which bounds the emulator built from them
// and keeps 0 free to mean "no size yet" in the state.
std::optional<TerminalDocumentSize> terminal_document_size(const json::Value& document) {
    const json::Value* size = document.find("size");
    if (!size || !size->is_array()) return std::nullopt;
    const Result<std::pair<std::uint16_t, std::uint16_t>> pair = workspace_net::read_terminal_size_pair(size->as_array());
    if (!pair.ok()) return std::nullopt;
    const auto [rows, cols] = pair.value();
    if (rows < 1 || rows > kRemoteScreenMaxRows || cols < 1 || cols > kRemoteScreenMaxCols) return std::nullopt;
    return TerminalDocumentSize{rows, cols};
}

}  // namespace

Result<void> decode_remote_terminal_screen(RemoteTerminalState& state, const json::Value& document) {
    const std::optional<TerminalDocumentSize> size = terminal_document_size(document);
    if (!size) return fail(std::string(kInvalidTerminalDimensions));
    const json::Value* screen = document.find("screen");
    if (!screen || !screen->is_array()) return fail(std::string(kInvalidTerminalScreen));
    const json::Array& values = screen->as_array();
    // Counted before any byte is read, so an oversized screen costs nothing more.
    if (values.size() > kRemoteScreenByteLimit) return fail(FailureCode::gate_limit, std::string(kTerminalScreenExceedsLimit));
    std::string bytes;
    bytes.reserve(values.size());
    for (const json::Value& b : values) {
        // One element that is not an unsigned number of at most 255 refuses the whole screen;
        // skipping it would shift the escape sequences around it.
        if (b.kind() != json::Kind::Unsigned || b.as_u64() > 255) return fail(std::string(kInvalidTerminalScreen));
        bytes.push_back(static_cast<char>(b.as_u64()));
    }
    // Without scrollback: the host sends the rows at the offset asked for.
    auto fresh = std::make_unique<terminal::TerminalScreen>(size->rows, size->cols, 0);
    if (!fresh->feed(bytes)) return fail(std::string(kInvalidTerminalScreen));
    // The last step that can fail. Everything so far lives in locals, so a refused document leaves
    // the earlier screen, exit report and activity in place.
    auto copy = fresh->copy();
    if (!copy.ok()) return fail(std::string(kInvalidTerminalScreen));

    // Decoded sizes are at least 1, so zero rows means that no document has been taken yet. A
    // first document of 24x80 sets the controls; a later one of 30x100 changes the screen but
    // leaves them at 24x80 or at what the user chose.
    if (state.rows == 0) {
        state.rows = size->rows;
        state.cols = size->cols;
    }
    state.screen = std::move(fresh);
    state.shown = std::move(copy).value();
    const json::Value* exited = document.find("exited");
    // Missing or null means still running. Any other value is the exit report: a string is shown
    // as it is, and a number such as 1 as its JSON text.
    state.exited = exited && !exited->is_null();
    state.exit_text.clear();
    if (state.exited)
        state.exit_text = exited->is_string() ? std::string(exited->as_string()) : json::write_compact(*exited);
    const json::Value* activity = document.find("activity");
    follow_host_activity(state.activity,
                         activity && activity->is_string() ? std::string_view(activity->as_string()) : "");
    return {};
}

Result<void> refresh_remote_terminal(RemoteTerminalState& state, std::shared_ptr<const json::Value> document) {
    if (!document) return {};
    // The pointer comparison spares the deep one when the caller passes the same document again.
    if (state.decoded && (state.decoded == document || *state.decoded == *document)) return {};
    VANTORIL_TRY(decode_remote_terminal_screen(state, *document));
    // Recorded only after a successful decode, so a refused document is tried again, and reports
    // its error again, on the next call.
    state.decoded = std::move(document);
    return {};
}

void follow_host_activity(std::optional<RemoteTextDraft>& pair, std::string_view host) {
    if (!pair) pair = RemoteTextDraft{std::string(host), std::string(host)};
    else pair->follow(host);
}

// `decoded` has to go with the pair: otherwise an unchanged document would be skipped by
// refresh_remote_terminal and the activity would stay empty.
void reload_remote_activity(RemoteTerminalState& state) {
    state.activity.reset();
    state.decoded.reset();
    state.refresh_requested = true;
}

void settle_line_write(RemoteTerminalState& state, std::optional<document_sync::ReceiptState> outcome) {
    using document_sync::ReceiptState;
    // Without a pending write there is nothing to settle, so a receipt that is reported again
    // cannot clear a line typed later.
    if (!state.pending_input || !outcome) return;
    switch (*outcome) {
    case ReceiptState::Accepted:
    case ReceiptState::Executing:
    case ReceiptState::Queued: return;
    case ReceiptState::Completed:
        // If "ls" was sent and the field now holds "ls -l", the two differ and the newer text
        // stays.
        if (state.line == state.sent_line) state.line.clear();
        break;
    case ReceiptState::Refused:
    case ReceiptState::Failed:
    case ReceiptState::Uncertain: break;
    }
    state.pending_input.reset();
}

// Has to run before the line can be edited again, since the copy taken here is what
// settle_line_write compares the field with.
void line_write_sent(RemoteTerminalState& state, std::string id) {
    state.pending_input = std::move(id);
    state.sent_line = state.line;
    state.unconfirmed = false;
}

std::vector<std::uint8_t> line_write_bytes(std::string_view line) {
    std::vector<std::uint8_t> bytes(line.begin(), line.end());
    // Enter in a terminal sends a carriage return, not a line feed: "ls" becomes 108, 115, 13, and
    // an empty line just 13.
    bytes.push_back(13);
    return bytes;
}

Result<void> send_remote_terminal_input(RemoteTerminalState& state, std::string_view bytes) {
    if (!state.input_allowed || state.exited) return fail(std::string(kTerminalInputUnavailable));
    // Only inputs count towards the limit of 16, so queued resizes take none of its places. Input
    // over a limit is refused whole, never cut.
    const auto pending = std::count_if(state.queued.begin(), state.queued.end(), [](const TerminalAction& a) {
        return std::holds_alternative<TerminalAction::Input>(a.value);
    });
    if (bytes.size() > kRemoteInputByteLimit || static_cast<std::size_t>(pending) >= kRemoteInputQueueLimit)
        return fail(std::string(kTerminalInputQueueFull));
    state.queued.push_back(TerminalAction{TerminalAction::Input{std::vector<std::uint8_t>(bytes.begin(), bytes.end())}});
    return {};
}

// The chunks are rewritten for application cursor mode one by one and then joined, so a frame with
// many keys takes a single place in the input queue.
RemoteKeyboardInput take_remote_terminal_keys(ui::EventList& events, const terminal::TerminalScreenCopy& modes,
                                              bool has_selection) {
    RemoteKeyboardInput out;
    out.scroll_pages = take_scrollback_page_key(events);
    const TerminalKeyInput keys = encode_terminal_keys(events, modes.bracketed_paste, has_selection);
    out.copy_requested = keys.copy_requested;
    for (const std::string& chunk : keys.chunks) out.bytes += apply_application_cursor_keys(chunk, modes.application_cursor_keys);
    return out;
}

Result<void> apply_remote_terminal_keys(RemoteTerminalState& state, const RemoteKeyboardInput& input) {
    if (input.scroll_pages != 0) {
        // Before the first screen the size controls stand in for its height; if they are still 0,
        // the offset does not move.
        const std::uint64_t page = state.shown ? state.shown->rows : state.rows;
        const std::uint64_t limit = terminal::kTerminalScrollbackRows;
        // Only the sign of `scroll_pages` matters. With a page of 24, going back from 490 stops at
        // 500, and going forward from 10 gives 0, where a plain unsigned subtraction would wrap
        // round.
        state.scroll = input.scroll_pages > 0 ? std::min(state.scroll + page, limit)
                                              : (state.scroll > page ? state.scroll - page : 0);
        state.refresh_requested = true;
    }
    if (input.bytes.empty()) return {};
    // Typing goes to the live screen.
    if (state.scroll != 0) {
        state.scroll = 0;
        state.refresh_requested = true;
    }
    // The return to the live screen stands even when this write is refused.
    return send_remote_terminal_input(state, input.bytes);
}

// Takes a long so that the range is applied before narrowing: 65546 becomes 100, while narrowed to
// 16 bits first it would pass as 10.
std::uint16_t clamp_remote_rows(long rows) {
    return static_cast<std::uint16_t>(std::clamp<long>(rows, kRemoteSizeMinRows, kRemoteSizeMaxRows));
}

std::uint16_t clamp_remote_cols(long cols) {
    return static_cast<std::uint16_t>(std::clamp<long>(cols, kRemoteSizeMinCols, kRemoteSizeMaxCols));
}

workspace_net::TerminalAction remote_resize_action(std::uint16_t rows, std::uint16_t cols) {
    return TerminalAction{TerminalAction::Resize{clamp_remote_rows(rows), clamp_remote_cols(cols)}};
}

workspace_net::Action remote_terminal_action(std::uint64_t terminal, workspace_net::TerminalAction action) {
    return workspace_net::Action{workspace_net::Action::Terminal{terminal, std::move(action)}};
}

std::vector<RemoteTerminalChoice> remote_terminal_choices(const json::Value& workspace_document) {
    std::vector<RemoteTerminalChoice> out;
    const json::Value* terminals = workspace_document.find("terminals");
    if (!terminals || !terminals->is_array()) return out;
    for (const json::Value& entry : terminals->as_array()) {
        const json::Value* id = entry.find("id");
        if (!id || id->kind() != json::Kind::Unsigned) continue;
        RemoteTerminalChoice choice;
        choice.terminal = id->as_u64();
        const json::Value* name = entry.find("name");
        // Kept apart from the label, so a terminal really named "Terminal" can be told from one
        // without a name.
        choice.has_name = name && name->is_string();
        choice.label = choice.has_name ? std::string(name->as_string()) : std::string("Terminal");
        if (const json::Value* room = entry.find("room"); room && room->kind() == json::Kind::Unsigned)
            choice.room = room->as_u64();
        out.push_back(std::move(choice));
    }
    return out;
}

}  // namespace vantoril::window
