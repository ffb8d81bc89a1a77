/*
 * Feeds hand-built event lists to the terminal key encoder and its neighbours and checks both what
 * comes out and what is left. The functions that take a list edit it in place: what they use is
 * removed, and what remains is for the next reader. That makes call order matter: the scrollback
 * check runs before the encoder, which takes page keys too, and the toolkit feeder runs last, on
 * what the encoder left. The cursor key rewrite works on finished byte strings instead, so its
 * test needs no events.
 */
#include "desks/terminal_keys.h"

#include <gtest/gtest.h>
#include <imgui.h>

#include <string>
#include <vector>

#include "ui/input_events.h"

namespace vantoril::window {
namespace {

using ui::KeyEvent;
namespace key = ui::key;
namespace mods = ui::mods;

// Letter keys carry their capital's ASCII code, so the byte for Ctrl is the low five bits: 65 & 31
// = 1 for A, 76 & 31 = 12 (0x0c) for L. F13 is here as a function key without a sequence.
constexpr int kA = 65, kL = 76, kF1 = 290, kF5 = 294, kF12 = 301, kF13 = 302;

// Takes the vector by value, so a caller's table is copied and stays whole while the events are
// moved out of the copy. Push order is the order the functions under test see.
ui::EventList list_of(std::vector<ui::InputEvent> events) {
    ui::EventList list;
    for (auto& e : events) list.push(std::move(e));
    return list;
}

TEST(TerminalKeysTest, KeysBecomeTheirTableBytes) {
    struct Case {
        int key;
        unsigned modifiers;
        std::string bytes;  // empty: no chunk
    };
    // Ctrl and Alt leave cursor sequences as they are, and Ctrl+Alt+L sends 0x0c with no ESC
    // before it. Plain and shifted letters send nothing, because their characters come as text
    // events; Ctrl+V sends nothing, because the paste event brings the text.
    const Case cases[] = {
        {key::UP, mods::NONE, "\x1b[A"},        {key::DOWN, mods::CTRL, "\x1b[B"},
        {key::RIGHT, mods::ALT, "\x1b[C"},      {key::LEFT, mods::NONE, "\x1b[D"},
        {key::HOME, mods::NONE, "\x1b[H"},      {key::END, mods::CTRL, "\x1b[F"},
        {key::INSERT, mods::NONE, "\x1b[2~"},   {key::DELETE, mods::NONE, "\x1b[3~"},
        {key::PAGE_UP, mods::NONE, "\x1b[5~"},  {key::PAGE_DOWN, mods::NONE, "\x1b[6~"},
        {key::PAGE_UP, mods::CTRL | mods::SHIFT, "\x1b[5~"},
        {key::ESCAPE, mods::NONE, "\x1b"},      {key::TAB, mods::NONE, "\t"},
        {key::TAB, mods::SHIFT, "\x1b[Z"},      {key::BACKSPACE, mods::NONE, "\x7f"},
        {key::ENTER, mods::NONE, "\r"},         {kF1, mods::NONE, "\x1bOP"},
        {kF5, mods::NONE, "\x1b[15~"},          {kF12, mods::CTRL, "\x1b[24~"},
        {kF13, mods::NONE, ""},                 {key::SPACE, mods::NONE, ""},
        {kA, mods::NONE, ""},                   {kA, mods::SHIFT, ""},
        {kA, mods::CTRL, "\x01"},               {kL, mods::CTRL | mods::ALT, "\x0c"},
        {key::X, mods::CTRL, "\x18"},           {key::V, mods::CTRL, ""},
    };
    for (const Case& c : cases) {
        ui::EventList events = list_of({KeyEvent{c.key, c.modifiers, true, false}});
        const TerminalKeyInput input = encode_terminal_keys(events, false, false);
        // No bytes has to mean no chunk at all. A list holding one empty string would be a
        // different result, and the encoder does give that for an empty text event.
        const std::vector<std::string> expected = c.bytes.empty() ? std::vector<std::string>{}
                                                                  : std::vector<std::string>{c.bytes};
        EXPECT_EQ(input.chunks, expected) << "key " << c.key << " modifiers " << c.modifiers;
        // A press that sends nothing, such as F13, is still taken from the list, so it can't reach
        // a later reader of the frame.
        EXPECT_TRUE(events.empty()) << "key " << c.key;
    }
}

// In newline mode (LNM) Return sends CR LF, as in xterm; Ctrl+M stays CR.
TEST(TerminalKeysTest, ReturnSendsCrLfInNewlineMode) {
    // 77 & 31 = 13, the byte Return sends outside newline mode, so the encoder must decide by key
    // and not by the byte it produced.
    const int kM = 77;
    struct Case {
        int key;
        unsigned modifiers;
        bool newline_mode;
        std::string bytes;
    };
    const Case cases[] = {
        {key::ENTER, mods::NONE, false, "\r"},   {key::ENTER, mods::NONE, true, "\r\n"},
        {key::KP_ENTER, mods::NONE, true, "\r\n"}, {kM, mods::CTRL, true, "\r"},
        {key::TAB, mods::NONE, true, "\t"},
    };
    for (const Case& c : cases) {
        ui::EventList events = list_of({KeyEvent{c.key, c.modifiers, true, false}});
        // Leaving out the last argument means newline mode is off, as the table test above shows
        // with its plain "\r" for Return.
        const TerminalKeyInput input = encode_terminal_keys(events, false, false, c.newline_mode);
        EXPECT_EQ(input.chunks, std::vector<std::string>{c.bytes}) << "key " << c.key << " newline " << c.newline_mode;
    }
}

TEST(TerminalKeysTest, CtrlCCopiesASelectionAndOtherwiseInterrupts) {
    struct Case {
        unsigned modifiers;
        bool selection;
        std::vector<std::string> chunks;
        bool copy;
    };
    // The copy event in each list asks for nothing by itself: the first row has one and still
    // expects no copy. With Shift the key never interrupts, so without a selection it does
    // nothing.
    const Case cases[] = {
        {mods::CTRL, false, {"\x03"}, false},
        {mods::CTRL, true, {}, true},
        {mods::CTRL | mods::SHIFT, false, {}, false},
        {mods::CTRL | mods::SHIFT, true, {}, true},
    };
    for (const Case& c : cases) {
        // The window sends a copy event after the key press.
        ui::EventList events = list_of({KeyEvent{key::C, c.modifiers, true, false}, ui::CopyEvent{}});
        const TerminalKeyInput input = encode_terminal_keys(events, false, c.selection);
        EXPECT_EQ(input.chunks, c.chunks) << c.modifiers << " " << c.selection;
        EXPECT_EQ(input.copy_requested, c.copy) << c.modifiers << " " << c.selection;
    }
}

TEST(TerminalKeysTest, TextAndPastesKeepTheirOrderAndPointerInputStays) {
    // The press of A yields nothing and its text event yields "a"; likewise Ctrl+V is silent and
    // the paste gives "ls -l". The empty text still makes a chunk, Return ends the list, and the
    // key release goes without a trace.
    ui::EventList events = list_of({
        KeyEvent{kA, mods::NONE, true, false},
        ui::TextEvent{"a"},
        ui::PointerMovedEvent{{10, 20}},
        ui::PointerButtonEvent{0, true, {10, 20}, mods::NONE},
        KeyEvent{kA, mods::NONE, false, false},
        KeyEvent{key::V, mods::CTRL, true, false},
        ui::PasteEvent{"ls -l"},
        ui::TextEvent{""},
        ui::WheelEvent{{0, 1}},
        KeyEvent{key::ENTER, mods::NONE, true, true},
    });
    const TerminalKeyInput plain = encode_terminal_keys(events, false, false);
    EXPECT_EQ(plain.chunks, (std::vector<std::string>{"a", "ls -l", "", "\r"}));
    // Has to stop the test on a wrong count, since the lines below index the three events.
    ASSERT_EQ(events.events().size(), 3u);
    EXPECT_TRUE(std::holds_alternative<ui::PointerMovedEvent>(events.events()[0]));
    EXPECT_TRUE(std::holds_alternative<ui::PointerButtonEvent>(events.events()[1]));
    EXPECT_TRUE(std::holds_alternative<ui::WheelEvent>(events.events()[2]));

    ui::EventList pasted = list_of({ui::PasteEvent{"x"}});
    // The second argument turns on bracketed paste: the text goes out between ESC[200~ and
    // ESC[201~, in one chunk, so the program in the terminal can tell it from typing.
    EXPECT_EQ(encode_terminal_keys(pasted, true, false).chunks,
              (std::vector<std::string>{"\x1b[200~x\x1b[201~"}));
}

TEST(TerminalKeysTest, ScrollbackPageKeysNeedShiftWithoutCtrl) {
    struct Case {
        std::vector<ui::InputEvent> events;
        int direction;
        std::size_t left;
    };
    // The direction is 1 for Page Up, -1 for Page Down and 0 when nothing was taken. Alt beside
    // Shift does no harm, while Ctrl leaves the key to the terminal. One call takes one press:
    // Down followed by Up gives 1, the later key's direction, and leaves one event. Releases are
    // not taken.
    const Case cases[] = {
        {{KeyEvent{key::PAGE_UP, mods::SHIFT, true, false}}, 1, 0},
        {{KeyEvent{key::PAGE_DOWN, mods::SHIFT | mods::ALT, true, false}}, -1, 0},
        {{KeyEvent{key::PAGE_UP, mods::SHIFT | mods::CTRL, true, false}}, 0, 1},
        {{KeyEvent{key::PAGE_UP, mods::NONE, true, false}}, 0, 1},
        {{KeyEvent{key::PAGE_DOWN, mods::SHIFT, true, false}, KeyEvent{key::PAGE_UP, mods::SHIFT, true, false}}, 1, 1},
        {{KeyEvent{key::PAGE_UP, mods::SHIFT, false, false}}, 0, 1},
    };
    for (const Case& c : cases) {
        ui::EventList events = list_of(c.events);
        EXPECT_EQ(take_scrollback_page_key(events), c.direction);
        EXPECT_EQ(events.events().size(), c.left);
    }
    // What stays reaches the encoder: Ctrl+Shift+PageUp sends its sequence.
    ui::EventList events = list_of({KeyEvent{key::PAGE_UP, mods::SHIFT | mods::CTRL, true, false}});
    // Must come before the encoder, which would take the key press out of the list.
    EXPECT_EQ(take_scrollback_page_key(events), 0);
    EXPECT_EQ(encode_terminal_keys(events, false, false).chunks, (std::vector<std::string>{"\x1b[5~"}));
}

TEST(TerminalKeysTest, ApplicationCursorKeysRewriteOnlyCursorHomeAndEnd) {
    struct Case {
        std::string in;
        bool mode;
        std::string out;
    };
    // The rewrite turns ESC [ into ESC O when a cursor letter, H or F follows. ESC [ Z is just as
    // long and stays, so the final letter decides, not the length.
    const Case cases[] = {
        {"\x1b[A", true, "\x1bOA"}, {"\x1b[A", false, "\x1b[A"}, {"\x1b[H", true, "\x1bOH"},
        {"\x1b[F", true, "\x1bOF"}, {"\x1b[5~", true, "\x1b[5~"}, {"\x1b[Z", true, "\x1b[Z"},
        {"abc", true, "abc"},
    };
    // The message drops the leading ESC to stay printable. Every input needs at least one
    // character, because substr(1) throws on an empty string.
    for (const Case& c : cases) EXPECT_EQ(apply_application_cursor_keys(c.in, c.mode), c.out) << c.in.substr(1);
}

// The copy command of a desk that does not have the keyboard: copy and cut
// events and Ctrl+C with or without Shift go; everything else stays in order.
TEST(TerminalKeysTest, ACopyCommandIsTakenAloneFromTheFramesInput) {
    struct Case {
        std::vector<ui::InputEvent> events;
        bool copy;
        std::size_t left;
    };
    // No selection is asked about here, unlike in the encoder. A key press and the copy event that
    // follows it are both removed but give one true, so one keystroke is one copy. A release, or C
    // without Ctrl, stays.
    const Case cases[] = {
        {{ui::CopyEvent{}}, true, 0},
        {{ui::CutEvent{}}, true, 0},
        {{KeyEvent{key::C, mods::CTRL, true, false}}, true, 0},
        {{KeyEvent{key::C, mods::CTRL | mods::SHIFT, true, false}, ui::CopyEvent{}}, true, 0},
        {{KeyEvent{key::C, mods::CTRL, false, false}}, false, 1},
        {{KeyEvent{key::C, mods::NONE, true, false}, ui::TextEvent{"c"}}, false, 2},
        {{ui::TextEvent{"ls"}, ui::CopyEvent{}, ui::PointerMovedEvent{{1, 2}}}, true, 2},
    };
    for (const Case& c : cases) {
        ui::EventList events = list_of(c.events);
        EXPECT_EQ(take_copy_requests(events), c.copy) << c.events.size();
        EXPECT_EQ(events.events().size(), c.left) << c.events.size();
    }
    // The counts above can't show which events survived or in what order, so the last row is run
    // again and looked at by type.
    ui::EventList mixed = list_of({ui::TextEvent{"ls"}, ui::CopyEvent{}, ui::PointerMovedEvent{{1, 2}}});
    ASSERT_TRUE(take_copy_requests(mixed));
    ASSERT_EQ(mixed.events().size(), 2u);
    EXPECT_TRUE(std::holds_alternative<ui::TextEvent>(mixed.events()[0]));
    EXPECT_TRUE(std::holds_alternative<ui::PointerMovedEvent>(mixed.events()[1]));
}

// Shift, Ctrl and Alt held while a terminal has the keyboard stay in the
// frame, so that the toolkit knows them when the pointer is pressed (mouse
// reports carry them) and knows when they are let go.
TEST(TerminalKeysTest, ModifierKeysStayForTheToolkit) {
    struct Case {
        int key;
        bool ImGuiIO::*flag;
    };
    // Left and right keys share one flag, so each side is pressed and released alone to show that
    // either one drives it.
    const Case cases[] = {
        {key::LEFT_SHIFT, &ImGuiIO::KeyShift},   {key::RIGHT_SHIFT, &ImGuiIO::KeyShift},
        {key::LEFT_CONTROL, &ImGuiIO::KeyCtrl},  {key::RIGHT_CONTROL, &ImGuiIO::KeyCtrl},
        {key::LEFT_ALT, &ImGuiIO::KeyAlt},       {key::RIGHT_ALT, &ImGuiIO::KeyAlt},
        {key::LEFT_SUPER, &ImGuiIO::KeySuper},
    };
    // GetIO needs a current context, and CreateContext makes the new one current when there is
    // none. The io reference belongs to it and ends with DestroyContext.
    ImGuiContext* context = ImGui::CreateContext();
    ImGuiIO& io = ImGui::GetIO();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        ui::ToolkitInputFeeder feeder;
        // The encoder reads modifiers from each event, not from the keys held: Ctrl+A gives 0x01
        // whichever modifier key the case presses. It takes only the A, leaving the modifier press
        // and the pointer press.
        ui::EventList held = list_of({KeyEvent{c.key, mods::NONE, true, false}, KeyEvent{kA, mods::CTRL, true, false},
                                      ui::PointerButtonEvent{0, true, {10, 20}, mods::CTRL}});
        EXPECT_EQ(encode_terminal_keys(held, false, false).chunks, (std::vector<std::string>{"\x01"}));
        ASSERT_EQ(held.events().size(), 2u);
        EXPECT_TRUE(std::holds_alternative<KeyEvent>(held.events()[0]));
        feeder.feed(held, io);
        EXPECT_TRUE(io.*c.flag);

        // The release must pass through as well, or the flag would stay set. The context is shared
        // by the cases, so a flag left on would also carry over into the next one.
        ui::EventList released = list_of({KeyEvent{c.key, mods::NONE, false, false}});
        EXPECT_TRUE(encode_terminal_keys(released, false, false).chunks.empty());
        ASSERT_EQ(released.events().size(), 1u);
        feeder.feed(released, io);
        EXPECT_FALSE(io.*c.flag);
    }
    ImGui::DestroyContext(context);
}

}  // namespace
}  // namespace vantoril::window
