// The composer drawn headless: a click gives the editor focus, typed text
// lands in the draft, Enter (taken before the toolkit) hands it over,
// Shift+Enter starts a new line, a recalled instruction replaces the text
// of the editor that has focus, and the control in the editor's corner
// writes the draft and may send it.
#include "desks/view/console_composer.h"

#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cfloat>
#include <cmath>

#include "core/composer_control.h"
#include "ui/keyboard_headless.h"
#include "ui/painters_headless.h"

namespace vantoril::window::view {
namespace {

// Holds one composer and its console from frame to frame. Each frame offers the keys to
// take_composer_keys first, passes the rest to ImGui and then draws, so a test steers the composer
// by events and pointer positions and reads the outcome from composer_, input_ and last_.
class ComposerViewTest : public ui::testing::HeadlessPainters {
protected:
    void SetUp() override {
        HeadlessPainters::SetUp();
        ui::testing::enable_keyboard_navigation();
        // Set outright so that the tests do not depend on the layout a new conversation starts
        // with.
        console_.assistant_layout = false;
    }

    // One frame: the keys go through the composer first, the rest to the toolkit.
    void frame(ui::EventList events = {}, ImVec2 pointer = ImVec2(-1, -1), bool down = false) {
        // This must run before the loop below: whatever the composer takes out of the list never
        // reaches ImGui. The list is passed by value, so the caller's events stay as they were.
        // input_.dictating still holds what the frame before left there, so a control that starts
        // or stops working affects the keys one frame later.
        take_composer_keys(events, composer_, input_, input_.dictating);
        ImGuiIO& io = ImGui::GetIO();
        for (const auto& e : events.events())
            if (auto* k = std::get_if<ui::KeyEvent>(&e)) {
                // KeysDown has 512 slots, so a key code must stay below that.
                io.KeysDown[k->key] = k->pressed;
                // Modifiers are only switched on here, so a modifier that a test set in io
                // beforehand survives until the reset after drawing.
                if (k->modifiers & ui::mods::SHIFT) io.KeyShift = true;
                if (k->modifiers & ui::mods::CTRL) io.KeyCtrl = true;
                if (k->modifiers & ui::mods::ALT) io.KeyAlt = true;
                if (k->modifiers & ui::mods::SUPER) io.KeySuper = true;
            }
        run_frame([&](ImDrawList&) {
            // Every frame overwrites last_, so a test must read it before it types or draws again.
            last_ = draw_structured_composer(*frame_, area_, console_, composer_, input_, can_send_, false);
        }, pointer, down);
        // Releasing all keys once the frame is drawn makes the next event for the same key count
        // as a new press. Without it ImGui would see the key held down, and a modifier would leak
        // into the text typed next.
        for (int k = 0; k < 512; ++k) io.KeysDown[k] = false;
        io.KeyShift = io.KeyCtrl = io.KeyAlt = io.KeySuper = false;
    }
    // Hover, press and release take a frame each, because ImGui finds the hovered window from the
    // windows it already knows, and the first frame is what creates them.
    void focus_editor() {
        const ui::Vec2 at = composer_layout(area_).editor.center();
        frame({}, ImVec2(at.x, at.y));
        frame({}, ImVec2(at.x, at.y), true);
        frame({}, ImVec2(at.x, at.y), false);
        // A fatal assertion returns from this helper only; the test that called it runs on.
        ASSERT_TRUE(input_.focus.focused);
    }
    // The characters wait in ImGui's input queue until the frame that follows reads them. The
    // pointer is off the window in that frame, which leaves the keyboard focus alone.
    void type(const char* text) {
        ImGui::GetIO().AddInputCharactersUTF8(text);
        frame();
    }
    static ui::EventList key(int code, unsigned mods = ui::mods::NONE) {
        ui::EventList events;
        events.push(ui::KeyEvent{code, mods});
        return events;
    }
    // Reads the buffer ImGui edits in, not the draft. An active text field keeps its own copy of
    // the text, so only a look at both shows that a change of the draft reached the editor. The
    // result is empty when ImGui holds no state for this editor as well as when its text is empty.
    std::string editor_text() {
        const ImGuiInputTextState* state = ImGui::GetInputTextState(input_.editor_id);
        if (!state) return {};
        // CurLenA counts UTF-8 bytes and CurLenW the wide characters they come from. The
        // conversion also writes a closing zero, hence the size plus one, which lands on the
        // string's own terminator.
        std::string out(static_cast<std::size_t>(state->CurLenA), '\0');
        ImTextStrToUtf8(out.data(), static_cast<int>(out.size()) + 1, state->TextW.Data, state->TextW.Data + state->CurLenW);
        return out;
    }

    // The same rectangle goes to the draw call and to composer_layout, so positions computed from
    // the layout match what was drawn.
    ui::Rect area_{ui::testing::kOrigin, 20.0f, ui::testing::kOrigin + ui::testing::kContentWidth, 20.0f + kComposerHeight};
    conversation::StructuredConsole console_ = conversation::new_conversation_state();
    conversation::ComposerState composer_;
    ComposerInput input_;
    bool can_send_ = true;
    // What the newest frame handed over to be sent, or nothing if it sent nothing.
    std::optional<std::string> last_;
};

TEST_F(ComposerViewTest, TheFieldsHintAndFontFollowCompactness) {
    struct Case {
        bool compact;
        std::string_view hint;
        ui::TextStyle style, other;
    };
    // Each case names the style the hint should have and the one it must not have, so that a swap
    // of the two fonts is noticed.
    const Case cases[] = {
        {false, "> Message / instruction", ui::TextStyle::Monospace, ui::TextStyle::Body},
        {true, "Message\u2026", ui::TextStyle::Body, ui::TextStyle::Monospace},
    };
    // Measures the text on one line at the font's own size: the FLT_MAX limit and the wrap width
    // of zero keep it from being cut or wrapped.
    const auto width_in = [&](ui::TextStyle style, std::string_view text) {
        const ui::FontSpec spec = fonts_.text_style(style);
        ImFont* font = fonts_.font(spec);
        return font->CalcTextSizeA(font->FontSize, FLT_MAX, 0.0f, text.data(), text.data() + text.size()).x;
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.hint);
        std::string text;
        ImU32 hint_colour = 0;
        run_frame([&](ImDrawList&) {
            // Read inside the frame, so that it is the colour the field's hint is drawn with and
            // can pick out the hint's vertices below.
            hint_colour = ImGui::GetColorU32(ImGuiCol_TextDisabled);
            (void)draw_composer_field(*frame_, text, k.compact, {600.0f, 60.0f});
        });
        // The hint's glyphs span its width in the chosen font.
        float left = FLT_MAX, right = -FLT_MAX;
        for (ImGuiWindow* window : GImGui->Windows) {
            // Other windows may use the same colour, so only the painters' windows are searched.
            if (!std::string_view(window->Name).starts_with("painters/")) continue;
            for (const ImDrawVert& v : window->DrawList->VtxBuffer)
                if (v.col == hint_colour) {
                    left = std::min(left, v.pos.x);
                    right = std::max(right, v.pos.x);
                }
        }
        // The bounds start inverted, so if no vertex had the colour, left is still greater than
        // right and the test stops here.
        ASSERT_LT(left, right) << "the hint was drawn";
        const float wanted = width_in(k.style, k.hint), other = width_in(k.other, k.hint);
        // The styles must differ by more than 5 points for the tolerance of 2 below to mean
        // anything: a width within 2 of the wanted one is then at least 3 away from the other.
        ASSERT_GT(std::abs(wanted - other), 5.0f) << "the fonts tell apart";
        EXPECT_NEAR(right - left, wanted, 2.0f) << "not " << other;
        EXPECT_TRUE(text.empty());
    }
}

TEST_F(ComposerViewTest, EnterHandsOverTheTypedTextAndKeepsTheDraft) {
    focus_editor();
    type("Say hello");
    EXPECT_EQ(composer_.draft, "Say hello");
    EXPECT_FALSE(last_);
    frame(key(ui::key::ENTER));
    EXPECT_EQ(last_, "Say hello");
    EXPECT_EQ(composer_.draft, "Say hello") << "the caller clears it by the outcome";
    EXPECT_TRUE(input_.focus.focused) << "Enter did not leave the editor";
}

TEST_F(ComposerViewTest, ShiftEnterStartsANewLineAndSendsNothing) {
    focus_editor();
    type("one");
    ImGui::GetIO().KeyShift = true;
    frame(key(ui::key::ENTER, ui::mods::SHIFT));
    // Checked before "two" is typed, since that frame would overwrite last_.
    EXPECT_FALSE(last_);
    type("two");
    EXPECT_EQ(composer_.draft, "one\ntwo");
    // The caret stands after "two", so the break after "one" lies before it. The ArrowUp check
    // below rests on this.
    EXPECT_TRUE(input_.focus.line_break_before);

    // With the caret on the second line ArrowUp stays with the editor.
    composer_.sent_history = {"earlier"};
    frame(key(ui::key::UP));
    EXPECT_EQ(composer_.draft, "one\ntwo");
}

TEST_F(ComposerViewTest, EnterWithCtrlAltOrSuperStartsANewLineAndKeepsTheEditor) {
    focus_editor();
    type("one");
    std::string expected = "one";
    // The draft grows by one line per modifier: "one\nx", then "one\nx\nx", then "one\nx\nx\nx".
    for (unsigned held : {ui::mods::CTRL, ui::mods::ALT, ui::mods::SUPER}) {
        SCOPED_TRACE(held);
        frame(key(ui::key::ENTER, held));
        EXPECT_FALSE(last_);
        EXPECT_TRUE(input_.focus.focused) << "the editor kept the keyboard";
        // This works only because frame() has let go of the modifier: ImGui drops typed characters
        // while Ctrl is held.
        type("x");
        expected += "\nx";
        EXPECT_EQ(composer_.draft, expected);
    }
}

TEST_F(ComposerViewTest, WhileSendingIsUnavailableEnterKeepsTheText) {
    // Set before the first frame, so no draw in this test allows sending.
    can_send_ = false;
    focus_editor();
    type("wait for me");
    frame(key(ui::key::ENTER));
    EXPECT_FALSE(last_);
    EXPECT_EQ(composer_.draft, "wait for me");
}

TEST_F(ComposerViewTest, ARecalledInstructionReplacesTheFocusedEditorsText) {
    // The newest instruction is the last one, so the first ArrowUp recalls "second".
    composer_.sent_history = {"first", "second"};
    focus_editor();
    type("draft");
    frame(key(ui::key::UP));
    EXPECT_EQ(composer_.draft, "second");
    EXPECT_EQ(editor_text(), "second");
    type("!");
    EXPECT_EQ(composer_.draft, "second!") << "editing goes on from the recalled text";
    frame(key(ui::key::DOWN));
    // ArrowDown past the newest entry brings back the text from before the recall. The "!" went
    // into the recalled copy and does not show up in it.
    EXPECT_EQ(composer_.draft, "draft");
    EXPECT_EQ(editor_text(), "draft");

    // A send that cleared the draft empties the editor too.
    composer_.draft.clear();
    // The draft was cleared outside a frame, so the editor learns of it only when it is drawn
    // again.
    frame();
    EXPECT_EQ(editor_text(), "");
}

TEST_F(ComposerViewTest, TabAndEscapeStayWithTheEditorAndKeepTheDraft) {
    focus_editor();
    type("keep me");
    frame(key(ui::key::ESCAPE));
    EXPECT_TRUE(input_.focus.focused);
    EXPECT_EQ(composer_.draft, "keep me") << "Escape does not take back what was typed";
    frame(key(ui::key::TAB));
    EXPECT_TRUE(input_.focus.focused) << "Tab does not move to the next control";
    type("x");
    // The tab went in as a character at the caret, so the next letter follows it.
    EXPECT_EQ(composer_.draft, "keep me\tx");
}

// The corner control sees the draft, its console and the editor; while it
// works Enter sends nothing, and its send hands the draft over.
TEST_F(ComposerViewTest, TheCornerControlWritesTheDraftAndDecidesTheSend) {
    // The control's view of the draft is copied field by field, because the test looks at it after
    // the call has ended. Only the address of the target is kept, for comparison.
    struct Seen {
        std::uint64_t console = 0, generation = 0;
        bool enabled = false, focused = false;
        ui::Rect editor;
        const std::any* target = nullptr;
    } seen;
    // The callback captures this by reference, so assigning to it between frames decides what the
    // control answers in the next one.
    core::ComposerControlOutcome next;
    core::set_composer_control([&](ui::Frame&, const core::ComposerDraft& draft) {
        seen = {draft.console, draft.generation, draft.enabled, draft.focused, draft.editor, draft.target};
        // The words are written during the draw, in the same call that asks for the send. The
        // composer must therefore read the draft after the control has run.
        if (next.send) draft.text = "dictated words";
        return next;
    });
    // The control is registered globally and refers to locals of this test. Clearing it in a
    // destructor also covers an early return from a failed assertion; otherwise later tests would
    // call into variables that are gone.
    struct Unset {
        ~Unset() { core::set_composer_control({}); }
    } unset;
    console_.session_generation = 3;
    focus_editor();
    type("Say hello");
    EXPECT_EQ(seen.console, console_.uid);
    EXPECT_EQ(seen.generation, 3u);
    EXPECT_EQ(seen.target, &input_.control_target) << "the target its frame step set";
    EXPECT_TRUE(seen.enabled);
    EXPECT_TRUE(seen.focused);
    const ui::Rect editor = composer_layout(area_).editor;
    EXPECT_EQ(seen.editor.left, editor.left);
    EXPECT_EQ(seen.editor.bottom, editor.bottom);

    // The control starts working in the very frame that brings Enter. The key step still saw
    // dictating as false, so it is the draw that has to hold the send back.
    next = {.changed = true};
    frame(key(ui::key::ENTER));
    EXPECT_FALSE(last_) << "Enter waits while the control works";
    EXPECT_EQ(composer_.draft, "Say hello");

    // No key is pressed here: the control's answer alone causes the send.
    next = {.send = true};
    frame();
    EXPECT_EQ(last_, "dictated words");
}

// While the control writes into the draft the editor's keys are not taken:
// ArrowUp recalls nothing and Enter sends nothing.
TEST_F(ComposerViewTest, WhileTheControlDictatesNoKeysAreTaken) {
    core::ComposerControlOutcome next;
    core::set_composer_control([&](ui::Frame&, const core::ComposerDraft&) { return next; });
    struct Unset {
        ~Unset() { core::set_composer_control({}); }
    } unset;
    composer_.sent_history = {"earlier"};
    focus_editor();
    type("spoken");
    next = {.changed = true};
    // This draw sets input_.dictating. The keys are left alone from the next frame on, which is
    // why an empty frame comes first.
    frame();
    ASSERT_TRUE(input_.dictating);
    frame(key(ui::key::UP));
    EXPECT_FALSE(composer_.history_browsing);
    EXPECT_EQ(composer_.draft, "spoken");
    // This Enter goes on to the editor itself, which breaks the line at its caret. The break shows
    // in the text sent at the end.
    frame(key(ui::key::ENTER));
    EXPECT_FALSE(last_);

    next = {};
    // An idle frame clears the flag, so the Enter after it is taken by the composer again.
    frame();
    EXPECT_FALSE(input_.dictating);
    frame(key(ui::key::ENTER));
    // ArrowUp moved the editor's caret to the start and Enter broke the line there.
    EXPECT_EQ(last_, "\nspoken");
}

}  // namespace
}  // namespace vantoril::window::view
