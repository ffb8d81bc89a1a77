// A viewer's copy of a host terminal: the Terminal document's checks and its
// replay, the activity and line-write rules, the input limits, the keys of
// the focused screen and the size controls.
#include <gtest/gtest.h>

#include "features/remote_workspace/remote_terminals.h"
#include "json/text_reader.h"
#include "support/failure_text.h"

namespace vantoril::window {
namespace {

using workspace_net::TerminalAction;

// A text that does not parse fails the test here and gives a default value, so the caller does not
// take the value of a failed result.
json::Value parse(std::string_view text) {
    auto v = json::parse(text);
    EXPECT_TRUE(v.ok()) << text;
    return v.ok() ? std::move(v).value() : json::Value();
}

// Writes the screen the way the document carries it, as an array of numbers: ESC and "[" become 27
// and 91. The loop variable is unsigned so that bytes from 0x80 up become 128 to 255 and not
// negative numbers, which the decoder refuses.
json::Value screen_bytes(std::string_view bytes) {
    json::Array out;
    for (unsigned char c : bytes) out.emplace_back(static_cast<std::uint64_t>(c));
    return json::Value(std::move(out));
}

std::shared_ptr<const json::Value> shared(json::Value v) { return std::make_shared<const json::Value>(std::move(v)); }

// Both the size and the rest are raw JSON text, so a case can put in a size of the wrong type. The
// rest is pasted behind the size and has to start with its own comma, as in ', "exited": 0'.
json::Value terminal_document(std::string_view size, std::string_view bytes, std::string_view rest = "") {
    json::Value doc = parse(std::string("{\"size\": ") + std::string(size) + std::string(rest) + "}");
    // The bytes are set as a value after parsing, so control characters in them need no JSON
    // escaping.
    doc.as_object().set("screen", screen_bytes(bytes));
    return doc;
}

// The host's bounds are 1 to 100 rows and 1 to 240 columns, both ends included, in an array of
// exactly two integers. These are wider at the bottom than the size controls, which start at 4
// rows and 20 columns.
TEST(RemoteTerminalDecode, SizesOutsideTheHostsBoundsAreRefused) {
    struct Case {
        const char* size;
        bool accepted;
    };
    const Case cases[] = {
        {"[100, 240]", true}, {"[1, 1]", true},      {"[24, 80]", true},    {"[101, 80]", false},
        {"[0, 80]", false},   {"[24, 241]", false},  {"[24, 0]", false},    {"[24]", false},
        {"[24, 80, 1]", false}, {"[-1, 80]", false}, {"[24.5, 80]", false}, {"\"24x80\"", false},
        {"[70000, 80]", false}, {"null", false},
    };
    for (const Case& c : cases) {
        RemoteTerminalState state;
        // The failure text is empty when the decode succeeded, so one value serves both branches.
        const auto failed = vantoril::test::failure_text(decode_remote_terminal_screen(state, terminal_document(c.size, "hi")));
        if (c.accepted) {
            EXPECT_FALSE(failed) << c.size << ": " << failed.value_or("");
            EXPECT_TRUE(state.shown) << c.size;
        } else {
            EXPECT_EQ(failed, std::string(kInvalidTerminalDimensions)) << c.size;
            // A refused size must be noticed before an emulator is made for it, so the state has
            // no screen afterwards.
            EXPECT_FALSE(state.screen) << c.size;
        }
    }
    // A document without a size fails with the same text as one with a bad size. Its screen is a
    // valid empty array, so the size alone is at fault.
    RemoteTerminalState state;
    EXPECT_EQ(vantoril::test::failure_text(decode_remote_terminal_screen(state, parse(R"({"screen": []})"))),
              std::string(kInvalidTerminalDimensions));
}

TEST(RemoteTerminalDecode, TheScreenIsAnArrayOfBytesOfAtMostOneMebibyte) {
    // Each element has to be an integer from 0 to 255. One bad element, such as the 256 in [1,
    // 256], refuses the whole screen; it is neither skipped nor cut down to a byte.
    for (const char* screen : {R"("text")", "[1, 256]", "[1, -1]", R"([1, "a"])", "[1.5]", "null"}) {
        RemoteTerminalState state;
        EXPECT_EQ(vantoril::test::failure_text(decode_remote_terminal_screen(
                      state, parse(std::string(R"({"size": [4, 20], "screen": )") + screen + "}"))),
                  std::string(kInvalidTerminalScreen))
            << screen;
    }
    // A missing screen is an error too, unlike an empty array, which decodes to a blank screen.
    RemoteTerminalState state;
    EXPECT_EQ(vantoril::test::failure_text(decode_remote_terminal_screen(state, parse(R"({"size": [4, 20]})"))),
              std::string(kInvalidTerminalScreen));

    // The limit counts bytes and is inclusive: exactly that many decode, and one more is refused.
    // That refusal has its own text and the gate_limit code, so a caller can tell a screen that is
    // too large from a malformed one.
    const std::string limit(kRemoteScreenByteLimit, 'a');
    EXPECT_TRUE(decode_remote_terminal_screen(state, terminal_document("[4, 20]", limit)).ok());
    const Result<void> over = decode_remote_terminal_screen(state, terminal_document("[4, 20]", limit + "a"));
    EXPECT_EQ(vantoril::test::failure_text(over), std::string(kTerminalScreenExceedsLimit));
    EXPECT_EQ(over.code(), FailureCode::gate_limit);
}

TEST(RemoteTerminalDecode, TheHostsScreenIsReplayedIntoAFreshEmulatorOfItsSize) {
    RemoteTerminalState state;
    // The carriage return and line feed put "error" at the start of the second row, which is row 1
    // counted from zero. SGR 31 selects palette colour 1, checked at that cell below.
    ASSERT_TRUE(decode_remote_terminal_screen(state, terminal_document("[6, 30]", "$ make\r\n\x1b[31merror\x1b[0m")).ok());
    ASSERT_TRUE(state.shown);
    EXPECT_EQ(state.shown->rows, 6);
    EXPECT_EQ(state.shown->cols, 30);
    EXPECT_EQ(state.shown->text(), "$ make\nerror");
    EXPECT_EQ(state.shown->cell(1, 0).fg, terminal::TerminalColor::indexed(1));
    // The size controls had no value from the user yet, so the first document fills them with the
    // host's size.
    EXPECT_EQ(state.rows, 6);
    EXPECT_EQ(state.cols, 30);

    // The next document replaces the screen, nothing of the last one is kept;
    // the size controls keep the user's values.
    state.rows = 40;
    state.cols = 100;
    ASSERT_TRUE(decode_remote_terminal_screen(state, terminal_document("[8, 40]", "fresh")).ok());
    EXPECT_EQ(state.shown->rows, 8);
    EXPECT_EQ(state.shown->text(), "fresh");
    EXPECT_EQ(state.rows, 40);
    EXPECT_EQ(state.cols, 100);

    // A failed decode changes nothing.
    state.activity = RemoteTextDraft{"a", "b"};
    // The size is bad but the document also reports an exit. The exit flag staying false shows
    // that nothing is written to the state until the whole document has passed its checks.
    EXPECT_FALSE(decode_remote_terminal_screen(state, terminal_document("[0, 40]", "gone", R"(, "exited": 1)")).ok());
    EXPECT_EQ(state.shown->text(), "fresh");
    EXPECT_FALSE(state.exited);
    EXPECT_EQ(state.activity, (RemoteTextDraft{"a", "b"}));
}

// Styles travel as SGR in the screen's bytes; a screen formatted before
// there were styles reads as it did.
TEST(RemoteTerminalDecode, StylesTravelInTheScreenBytesAndOlderScreensStillRead) {
    using namespace terminal::cell_style;
    struct Case {
        const char* bytes;
        std::uint8_t style;
    };
    // Each screen starts with a reset, a clear and a cursor move to the top left cell, then gives
    // the cell's full SGR list. The codes 1, 2, 4 are bold, dim and underline, and 3, 5, 9 are
    // italic, blink and strike. Code 7, reverse, sets no bit in the style, so the second case
    // still expects 0.
    const Case cases[] = {
        {"\x1b[0m\x1b[H\x1b[2J\x1b[1;1H\x1b[0;31;49mx\x1b[0m", 0},
        {"\x1b[0m\x1b[H\x1b[2J\x1b[1;1H\x1b[0;39;49;7mx\x1b[0m", 0},
        {"\x1b[0m\x1b[H\x1b[2J\x1b[1;1H\x1b[0;31;49;1;2;4mx\x1b[0m", kBold | kDim | kUnderline},
        {"\x1b[0m\x1b[H\x1b[2J\x1b[1;1H\x1b[0;39;49;3;5;9;7mx\x1b[0m", kItalic | kBlink | kStrike},
    };
    for (const Case& c : cases) {
        RemoteTerminalState state;
        ASSERT_TRUE(decode_remote_terminal_screen(state, terminal_document("[4, 20]", c.bytes)).ok()) << c.bytes;
        ASSERT_TRUE(state.shown);
        EXPECT_EQ(state.shown->cell(0, 0).text, "x");
        EXPECT_EQ(state.shown->cell(0, 0).style, c.style) << c.bytes;
    }
}

TEST(RemoteTerminalDecode, TheExitReportIsItsTextOrItsJsonText) {
    struct Case {
        const char* exited;  // the member's text; empty: absent
        bool is_exited;
        const char* text;
    };
    // Only an absent or null member means that the process still runs. Any other value counts as
    // an exit, even 0 or false. A string is shown without its quotes, other values as compact
    // JSON, so the space in the object's text is gone.
    const Case cases[] = {
        {"", false, ""},
        {R"(, "exited": null)", false, ""},
        {R"(, "exited": 0)", true, "0"},
        {R"(, "exited": "Process exited")", true, "Process exited"},
        {R"(, "exited": {"code": 2})", true, R"({"code":2})"},
        {R"(, "exited": false)", true, "false"},
    };
    for (const Case& c : cases) {
        RemoteTerminalState state;
        ASSERT_TRUE(decode_remote_terminal_screen(state, terminal_document("[4, 20]", "", c.exited)).ok()) << c.exited;
        EXPECT_EQ(state.exited, c.is_exited) << c.exited;
        EXPECT_EQ(state.exit_text, c.text) << c.exited;
    }
}

// A draft pairs the host's text the edit started from with the user's text. While the two are
// equal there is no edit and both follow the host. Once they differ the pair is kept as it is,
// until the host reports the very text the user typed.
TEST(RemoteTerminalActivity, TheUsersEditSurvivesHostChangesUntilTheHostReportsIt) {
    struct Step {
        std::optional<RemoteTextDraft> before;
        const char* host;
        RemoteTextDraft after;
    };
    // In the third step the host goes from "a" to "b" while the user has "edit": the first half
    // stays "a", so the pair still counts as edited. In the fourth the host reports "edit", and
    // both halves become equal again.
    const Step steps[] = {
        {std::nullopt, "building", {"building", "building"}},        // first document
        {RemoteTextDraft{"a", "a"}, "b", {"b", "b"}},              // no edit: follows the host
        {RemoteTextDraft{"a", "edit"}, "b", {"a", "edit"}},       // an edit survives
        {RemoteTextDraft{"a", "edit"}, "edit", {"edit", "edit"}},  // the host took the edit
        {RemoteTextDraft{"a", "edit"}, "a", {"a", "edit"}},
    };
    for (const Step& s : steps) {
        // The rule changes the pair in place, so it works on a copy of the constant step.
        std::optional<RemoteTextDraft> pair = s.before;
        follow_host_activity(pair, s.host);
        EXPECT_EQ(pair, s.after) << s.host;
    }
    // Through the document: absent reads as empty.
    RemoteTerminalState state;
    ASSERT_TRUE(decode_remote_terminal_screen(state, terminal_document("[4, 20]", "")).ok());
    EXPECT_EQ(state.activity, (RemoteTextDraft{"", ""}));
    // The edit makes the pair differ, so the host's new activity in the next document must not
    // replace it, nor move the empty text it started from.
    state.activity->edited = "mine";
    ASSERT_TRUE(refresh_remote_terminal(state, shared(terminal_document("[4, 20]", "", R"(, "activity": "host's")"))).ok());
    EXPECT_EQ(state.activity, (RemoteTextDraft{"", "mine"}));
    // "Reload activity" drops the edit; the same document starts the pair again.
    reload_remote_activity(state);
    // Dropping the edit does not fill in the host's text by itself. It asks for a refresh, and the
    // next document supplies both halves.
    EXPECT_TRUE(state.refresh_requested);
    ASSERT_TRUE(refresh_remote_terminal(state, shared(terminal_document("[4, 20]", "", R"(, "activity": "host's")"))).ok());
    EXPECT_EQ(state.activity, (RemoteTextDraft{"host's", "host's"}));
}

TEST(RemoteTerminalLine, TheLineStaysUntilItsReceiptSettlesIt) {
    using document_sync::ReceiptState;
    struct Case {
        std::optional<ReceiptState> outcome;
        bool edited;
        bool pending_after;
        const char* line_after;
    };
    // No outcome yet, or one that is still on its way, keeps the write pending. Completed clears
    // the line if it is still the one sent. The three unsuccessful ends release the write but
    // leave the text, so the user can send it again.
    const Case cases[] = {
        {std::nullopt, false, true, "ls -l"},
        {ReceiptState::Accepted, false, true, "ls -l"},
        {ReceiptState::Executing, false, true, "ls -l"},
        {ReceiptState::Queued, false, true, "ls -l"},
        {ReceiptState::Completed, false, false, ""},
        {ReceiptState::Completed, true, false, "ls -la"},  // edited meanwhile: kept
        {ReceiptState::Refused, false, false, "ls -l"},
        {ReceiptState::Failed, false, false, "ls -l"},
        {ReceiptState::Uncertain, false, false, "ls -l"},
    };
    for (const Case& c : cases) {
        RemoteTerminalState state;
        state.line = "ls -l";
        // Sending records the command and a copy of the line. That copy is what settling compares
        // with: "ls -la" differs from the sent "ls -l", so an edit made meanwhile is not wiped.
        line_write_sent(state, "cmd-7");
        EXPECT_EQ(state.sent_line, "ls -l");
        if (c.edited) state.line = "ls -la";
        settle_line_write(state, c.outcome);
        EXPECT_EQ(state.pending_input.has_value(), c.pending_after);
        EXPECT_EQ(state.line, c.line_after);
    }
    // The written line ends in byte 13, the carriage return that the Enter key sends, not in a
    // line feed.
    EXPECT_EQ(line_write_bytes("ls"), (std::vector<std::uint8_t>{'l', 's', 13}));
}

TEST(RemoteTerminalInput, WritesAreRefusedPastTheirLimits) {
    struct Case {
        const char* name;
        bool allowed;
        bool exited;
        std::size_t queued;
        std::size_t bytes;
        const char* error;  // empty: queued
    };
    // Two separate limits share one error text: a single write may hold up to 16 KiB inclusive,
    // and at most 16 writes may be pending. With 15 queued one more fits, with 16 it does not.
    // Missing permission and an ended process share the other text.
    const Case cases[] = {
        {"typed", true, false, 0, 3, ""},
        {"16 KiB", true, false, 0, kRemoteInputByteLimit, ""},
        {"over 16 KiB", true, false, 0, kRemoteInputByteLimit + 1, kTerminalInputQueueFull.data()},
        {"15 pending", true, false, 15, 1, ""},
        {"16 pending", true, false, 16, 1, kTerminalInputQueueFull.data()},
        {"no administration", false, false, 0, 1, kTerminalInputUnavailable.data()},
        {"exited", true, true, 0, 1, kTerminalInputUnavailable.data()},
    };
    for (const Case& c : cases) {
        RemoteTerminalState state;
        state.input_allowed = c.allowed;
        state.exited = c.exited;
        // Fills the queue with one-byte writes to reach the pending count the case asks for.
        for (std::size_t i = 0; i < c.queued; ++i) state.queued.push_back(TerminalAction{TerminalAction::Input{{'x'}}});
        // Other operations of the frame do not count as pending input.
        state.queued.push_back(TerminalAction{TerminalAction::Stop{}});
        const auto sent = send_remote_terminal_input(state, std::string(c.bytes, 'a'));
        if (*c.error) {
            ASSERT_FALSE(sent.ok()) << c.name;
            EXPECT_EQ(sent.error(), c.error) << c.name;
            // A refused write leaves the queue as it was: the prepared writes and the Stop action.
            EXPECT_EQ(state.queued.size(), c.queued + 1) << c.name;
        } else {
            EXPECT_TRUE(sent.ok()) << c.name;
            // One more than in the refused case, as the whole text is queued as a single Input at
            // the back, not split up.
            ASSERT_EQ(state.queued.size(), c.queued + 2) << c.name;
            const auto* input = std::get_if<TerminalAction::Input>(&state.queued.back().value);
            ASSERT_TRUE(input) << c.name;
            EXPECT_EQ(input->bytes.size(), c.bytes) << c.name;
        }
    }
}

TEST(RemoteTerminalKeys, OneFramesKeysBecomeOneWriteAsALocalTerminalEncodesThem) {
    using ui::KeyEvent;
    namespace key = ui::key;
    namespace mods = ui::mods;
    struct Case {
        const char* name;
        std::vector<ui::InputEvent> events;
        bool application_cursor_keys;
        bool bracketed_paste;
        std::string bytes;
    };
    // Application cursor mode changes the prefix of arrows, Home and End from ESC [ to ESC O, but
    // leaves Page Up alone. Ctrl with a letter sends the letter's code less 64, so 68 gives 4.
    // Ctrl+V sends nothing itself, as the text comes with the paste event; otherwise a control
    // byte would precede "a b". Bracketed paste wraps only the pasted text, not the Enter after
    // it.
    const Case cases[] = {
        {"text and enter", {ui::TextEvent{"ls"}, KeyEvent{key::ENTER}}, false, false, "ls\r"},
        {"cursor keys", {KeyEvent{key::UP}, KeyEvent{key::LEFT}, KeyEvent{key::HOME}}, false, false,
         "\x1b[A\x1b[D\x1b[H"},
        {"application cursor keys", {KeyEvent{key::UP}, KeyEvent{key::LEFT}, KeyEvent{key::END}}, true, false,
         "\x1bOA\x1bOD\x1bOF"},
        {"page keys are not cursor keys", {KeyEvent{key::PAGE_UP}}, true, false, "\x1b[5~"},
        {"ctrl+c interrupts", {KeyEvent{key::C, mods::CTRL}}, false, false, "\x03"},
        {"ctrl+d", {KeyEvent{68, mods::CTRL}}, false, false, "\x04"},
        {"paste", {KeyEvent{key::V, mods::CTRL}, ui::PasteEvent{"a b"}}, false, false, "a b"},
        {"bracketed paste", {ui::PasteEvent{"a b"}, KeyEvent{key::ENTER}}, false, true, "\x1b[200~a b\x1b[201~\r"},
        {"backspace and tab", {KeyEvent{key::BACKSPACE}, KeyEvent{key::TAB}, KeyEvent{key::TAB, mods::SHIFT}}, false,
         false, "\x7f\t\x1b[Z"},
        {"released keys send nothing", {KeyEvent{key::UP, mods::NONE, false}}, false, false, ""},
    };
    for (const Case& c : cases) {
        ui::EventList events;
        for (const ui::InputEvent& e : c.events) events.push(e);
        // This event is no keyboard input. It is added last to show that taking the keys removes
        // only what the terminal uses.
        events.push(ui::PointerMovedEvent{{3, 4}});
        terminal::TerminalScreenCopy modes;
        modes.application_cursor_keys = c.application_cursor_keys;
        modes.bracketed_paste = c.bracketed_paste;
        const RemoteKeyboardInput input = take_remote_terminal_keys(events, modes, false);
        EXPECT_EQ(input.bytes, c.bytes) << c.name;
        // The pointer stays for the window's widgets.
        ASSERT_EQ(events.events().size(), 1u) << c.name;

        RemoteTerminalState state;
        state.input_allowed = true;
        ASSERT_TRUE(apply_remote_terminal_keys(state, input).ok()) << c.name;
        // A frame without bytes queues nothing. Otherwise the frame's keys make one write, so
        // several keys use up only one of the 16 pending places.
        EXPECT_EQ(state.queued.size(), c.bytes.empty() ? 0u : 1u) << c.name;
    }
}

TEST(RemoteTerminalKeys, ShiftPageKeysMoveTheRequestedScrollAndTypingReturnsToTheLiveScreen) {
    RemoteTerminalState state;
    state.input_allowed = true;
    // The ten rows decoded here set the distance of a page: one Shift+Page Up moves the scroll
    // from 0 to 10.
    ASSERT_TRUE(decode_remote_terminal_screen(state, terminal_document("[10, 20]", "")).ok());
    terminal::TerminalScreenCopy modes;
    auto keys = [&](std::vector<ui::InputEvent> list) {
        ui::EventList events;
        for (auto& e : list) events.push(std::move(e));
        return take_remote_terminal_keys(events, modes, false);
    };
    const ui::KeyEvent older{ui::key::PAGE_UP, ui::mods::SHIFT};
    const ui::KeyEvent newer{ui::key::PAGE_DOWN, ui::mods::SHIFT};
    ASSERT_TRUE(apply_remote_terminal_keys(state, keys({older})).ok());
    EXPECT_EQ(state.scroll, 10u);
    // Scrolling changes which rows the host is asked for, so it requests a refresh. It is not
    // input for the process, and the queue stays empty.
    EXPECT_TRUE(state.refresh_requested);
    EXPECT_TRUE(state.queued.empty());
    // Sixty more pages would ask for row 610. The scroll stops at the scrollback size instead, so
    // a single page down from there takes effect at once rather than first working off the excess.
    for (int i = 0; i < 60; ++i) ASSERT_TRUE(apply_remote_terminal_keys(state, keys({older})).ok());
    EXPECT_EQ(state.scroll, terminal::kTerminalScrollbackRows);
    ASSERT_TRUE(apply_remote_terminal_keys(state, keys({newer})).ok());
    EXPECT_EQ(state.scroll, terminal::kTerminalScrollbackRows - 10);
    // Typed text both returns the scroll to 0 and is queued as a write.
    ASSERT_TRUE(apply_remote_terminal_keys(state, keys({ui::TextEvent{"q"}})).ok());
    EXPECT_EQ(state.scroll, 0u);
    EXPECT_EQ(state.queued.size(), 1u);
}

TEST(RemoteTerminalSize, TheControlsStayWithinTheirRangesAndResizeNeverGoesBelowThem) {
    struct Case {
        long rows, cols;
        std::uint16_t want_rows, want_cols;
    };
    // Rows are held to 4 through 100 and columns to 20 through 240. Values outside go to the
    // nearer end: 2 by 10 becomes 4 by 20, and 101 by 241 becomes 100 by 240.
    const Case cases[] = {
        {2, 10, 4, 20}, {4, 20, 4, 20}, {24, 80, 24, 80}, {100, 240, 100, 240}, {101, 241, 100, 240},
        {-5, 100000, 4, 240}, {0, 0, 4, 20},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(clamp_remote_rows(c.rows), c.want_rows) << c.rows;
        EXPECT_EQ(clamp_remote_cols(c.cols), c.want_cols) << c.cols;
        // The resize takes 16-bit numbers, so the case's values are first brought into 0 to 65535.
        // A plain cast would turn -5 into 65531, which would then clamp to 100 rows instead of 4.
        const TerminalAction resize =
            remote_resize_action(static_cast<std::uint16_t>(std::clamp<long>(c.rows, 0, 65535)),
                                 static_cast<std::uint16_t>(std::clamp<long>(c.cols, 0, 65535)));
        EXPECT_EQ(resize, (TerminalAction{TerminalAction::Resize{c.want_rows, c.want_cols}})) << c.rows;
    }
}

TEST(RemoteTerminalChoices, OnlyEntriesWithAnUnsignedIdAreListed) {
    // An id that is negative, fractional, text or absent drops the entry, as does an element that
    // is no object. Name and room are optional: for id 6 the name 12 reads as "Terminal" and the
    // room "x" as none, but the entry stays.
    const json::Value doc = parse(R"({"terminals": [
        {"id": 3, "name": "Ledger", "room": 11},
        {"id": -1, "name": "negative"},
        {"id": 2.5, "name": "float"},
        {"id": "4", "name": "text"},
        {"name": "no id"},
        7,
        {"id": 5},
        {"id": 6, "name": 12, "room": "x"}]})");
    const std::vector<RemoteTerminalChoice> want = {
        {3, "Ledger", true, 11},
        {5, "Terminal", false, std::nullopt},
        {6, "Terminal", false, std::nullopt},
    };
    EXPECT_EQ(remote_terminal_choices(doc), want);
    // A "terminals" member that is not an array gives an empty list and no failure.
    EXPECT_TRUE(remote_terminal_choices(parse(R"({"terminals": {}})")).empty());
}

}  // namespace
}  // namespace vantoril::window
