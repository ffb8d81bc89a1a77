// The composer's rules without the toolkit: the keys it takes from a frame,
// recall of earlier instructions, the 64 KiB limit, the footer and the status
// line of the Assistant layout.
#include "desks/composer_editing.h"

#include <gtest/gtest.h>

#include "ui/input_events.h"

namespace vantoril::window {
namespace {

using conversation::ComposerState;
using ui::EventList;
using ui::KeyEvent;

ComposerInput focused_on_one_line() {
    // The other focus fields keep their defaults. The recall test relies on those defaults letting
    // ArrowUp through for a one-line draft.
    ComposerInput input;
    input.focus.focused = true;
    return input;
}

// Builds the events of one frame in the order given. take_composer_keys removes what it consumes
// from this list, so what remains afterwards is what the editor would still see.
EventList keys(std::initializer_list<KeyEvent> pressed) {
    EventList events;
    for (const KeyEvent& k : pressed) events.push(k);
    return events;
}

TEST(ComposerSubmission, OnlyADraftWithinTheLimitThatIsNotBlankIsHandedOver) {
    // Exactly the largest draft that is accepted. The table adds one "a" to it to get the smallest
    // draft that is refused, and the size is counted in bytes, not characters.
    const std::string limit(kComposerLimitBytes, 'a');
    struct Case {
        std::string draft;
        bool enter, can_send, dictating;
        bool handed_over;
    } cases[] = {
        {limit, true, true, false, true},
        {limit + "a", true, true, false, false},
        {"  \n\t \n", true, true, false, false},
        {"", true, true, false, false},
        {"hello", false, true, false, false},
        {"hello", true, false, false, false},
        {"hello", true, true, true, false},
        {"hello\nworld", true, true, false, true},
    };
    // The refused rows each break one condition and meet the others, so a failing row points at
    // its rule. The last row shows that a line break between words does not make a draft blank.
    for (const Case& c : cases) {
        const auto out = composer_submission(c.draft, c.enter, c.can_send, c.dictating);
        EXPECT_EQ(out.has_value(), c.handed_over) << c.draft.size() << " bytes";
        // The value is read only when there is one, since dereferencing an empty optional is
        // undefined. The draft must come back unchanged, inner line break included.
        if (out) {
            EXPECT_EQ(*out, c.draft);
        }
    }
}

TEST(ComposerFooterLine, TheLimitComesFirstThenReadinessThenTheRunningTurn) {
    // One byte past the limit, the smallest length that brings up the warning.
    const std::string over(kComposerLimitBytes + 1, 'a');
    EXPECT_EQ(composer_footer(over, true, false).text, kComposerTooLong);
    EXPECT_EQ(composer_footer(over, true, false).color, ui::Color32::rgb(0xFF6A8A));
    // Here all three conditions hold at once: too long, not ready and a turn running. The length
    // wins, as that is what the person can correct in the draft itself.
    EXPECT_EQ(composer_footer(over, false, true).text, kComposerTooLong);
    // A draft of exactly the limit still counts as fitting, in agreement with composer_submission,
    // which hands over the same length.
    EXPECT_EQ(composer_footer(std::string(kComposerLimitBytes, 'a'), true, false).text, kComposerSends);
    EXPECT_EQ(composer_footer("x", false, true).text, kComposerUnavailable);
    EXPECT_EQ(composer_footer("x", false, true).color, ui::Color32::rgb(0xA0A0AA));
    // With a ready provider and a running turn the footer says that the text queues; the same
    // running turn without readiness, two lines up, reports unavailability instead.
    EXPECT_EQ(composer_footer("x", true, true).text, kComposerQueues);
    // Pins the wording itself, because the comparisons above would pass with whatever text the
    // constant holds.
    EXPECT_EQ(kComposerUnavailable, "Sending is unavailable until the provider session is ready. Text is kept.");
}

TEST(ComposerKeys, EnterWithoutModifiersSendsAndEnterWithModifiersNever) {
    ComposerState composer;
    composer.draft = "hello";
    ComposerInput input = focused_on_one_line();

    // Two presses within one frame set the same flag, so they ask for one submission. Both must
    // leave the list, or the second would reach the editor as a line break in the draft.
    EventList plain = keys({{ui::key::ENTER, ui::mods::NONE}, {ui::key::ENTER, ui::mods::NONE}});
    take_composer_keys(plain, composer, input, false);
    EXPECT_TRUE(input.enter);
    EXPECT_TRUE(plain.empty()) << "every plain Enter of the frame is taken";

    EventList shifted = keys({{ui::key::ENTER, ui::mods::SHIFT}});
    take_composer_keys(shifted, composer, input, false);
    // The input is reused and still had enter set from the call before. False here shows that each
    // call sets the flag afresh and does not let an old Enter send the draft.
    EXPECT_FALSE(input.enter);
    EXPECT_EQ(shifted.events().size(), 1u) << "Shift+Enter stays with the editor for a new line";

    // Shift is one of the modifiers in the last event, and that one too ends up as plain Shift:
    // the whole modifier value is replaced, not extended.
    EventList ctrl = keys({{ui::key::ENTER, ui::mods::CTRL},
                           {ui::key::ENTER, ui::mods::ALT},
                           {ui::key::ENTER, ui::mods::SUPER},
                           {ui::key::ENTER, ui::mods::CTRL | ui::mods::SHIFT}});
    take_composer_keys(ctrl, composer, input, false);
    EXPECT_FALSE(input.enter) << "Enter with Ctrl, Alt or Super does not send";
    ASSERT_EQ(ctrl.events().size(), 4u) << "they stay with the editor";
    for (const auto& e : ctrl.events())
        EXPECT_EQ(std::get<ui::KeyEvent>(e).modifiers, ui::mods::SHIFT) << "in the editor's line-break form";

    // While dictation runs, even a plain Enter is neither taken nor turned into a submission.
    EventList dictating = keys({{ui::key::ENTER, ui::mods::NONE}});
    take_composer_keys(dictating, composer, input, true);
    EXPECT_FALSE(input.enter);
    EXPECT_EQ(dictating.events().size(), 1u);

    input.focus.focused = false;
    EventList unfocused = keys({{ui::key::ENTER, ui::mods::NONE}});
    take_composer_keys(unfocused, composer, input, false);
    EXPECT_FALSE(input.enter);
    EXPECT_EQ(unfocused.events().size(), 1u) << "another widget's Enter is left alone";
}

TEST(ComposerKeys, ArrowUpRecallsNewestFirstAndArrowDownPastItRestoresTheDraft) {
    ComposerState composer;
    // History is stored oldest first, so recall starts at the back: "second", then "first".
    composer.sent_history = {"first", "second"};
    // Unsent text that recall must set aside on the first ArrowUp, since the recalled instruction
    // replaces it in draft.
    composer.draft = "half typed";
    ComposerInput input = focused_on_one_line();

    EventList up = keys({{ui::key::UP, ui::mods::NONE}});
    take_composer_keys(up, composer, input, false);
    EXPECT_TRUE(up.empty());
    EXPECT_EQ(composer.draft, "second");
    EventList up_again = keys({{ui::key::UP, ui::mods::NONE}});
    take_composer_keys(up_again, composer, input, false);
    EXPECT_EQ(composer.draft, "first");
    // A third press with two entries stored: the position stays at the oldest and does not wrap
    // round to "second".
    EventList up_at_oldest = keys({{ui::key::UP, ui::mods::NONE}});
    take_composer_keys(up_at_oldest, composer, input, false);
    EXPECT_EQ(composer.draft, "first") << "not below the oldest";

    EventList down = keys({{ui::key::DOWN, ui::mods::NONE}});
    take_composer_keys(down, composer, input, false);
    EXPECT_EQ(composer.draft, "second");
    // From the newest entry, one more step down leaves the history. The text set aside at the
    // start comes back and browsing ends, which is why the next ArrowDown is no longer consumed.
    EventList past = keys({{ui::key::DOWN, ui::mods::NONE}});
    take_composer_keys(past, composer, input, false);
    EXPECT_EQ(composer.draft, "half typed");
    EXPECT_FALSE(composer.history_browsing);

    EventList not_browsing = keys({{ui::key::DOWN, ui::mods::NONE}});
    take_composer_keys(not_browsing, composer, input, false);
    EXPECT_EQ(not_browsing.events().size(), 1u) << "ArrowDown moves the caret when nothing is recalled";
}

TEST(ComposerKeys, ArrowsMoveTheCaretInsideAMultiLineDraftOrASelection) {
    ComposerState composer;
    composer.sent_history = {"earlier"};
    composer.draft = "line one\nline two";
    struct Case {
        // The braces below fill these flags by position, so a changed field order in ComposerFocus
        // would silently change what the rows mean.
        ComposerFocus focus;
        bool recalls;
    } cases[] = {
        {{true, true, true, false}, false},   // caret on the second line
        {{true, false, false, true}, false},  // a selection
        {{true, true, false, true}, true},    // caret on the first line
    };
    for (const Case& c : cases) {
        // Each row works on its own copy, because a recall overwrites the draft and would leave
        // the next row without its two lines.
        ComposerState copy = composer;
        ComposerInput input;
        input.focus = c.focus;
        EventList up = keys({{ui::key::UP, ui::mods::NONE}});
        take_composer_keys(up, copy, input, false);
        // The two effects must go together: a recall replaces the draft and consumes the key,
        // while a caret move leaves both the draft and the key as they were.
        EXPECT_EQ(copy.draft == "earlier", c.recalls);
        EXPECT_EQ(up.empty(), c.recalls);
    }
}

TEST(ComposerKeys, RecallWithoutHistoryKeepsTheDraft) {
    ComposerState composer;
    composer.draft = "mine";
    EXPECT_FALSE(recall_older_instruction(composer));
    EXPECT_EQ(composer.draft, "mine");
    // Browsing must stay off when there was nothing to recall, otherwise the next ArrowDown could
    // be treated as a step through history and not as a caret move.
    EXPECT_FALSE(composer.history_browsing);
}

TEST(ComposerStatusLine, RunningTurnsCountSecondsAndIdleShowsTheLastNote) {
    conversation::StructuredConsole console;
    // One fixed point in time is passed to each call, so the elapsed seconds do not depend on how
    // fast the test runs.
    const auto now = std::chrono::steady_clock::now();
    EXPECT_EQ(composer_status(console, now).text, "");
    console.last_turn_note = "Turn finished";
    EXPECT_EQ(composer_status(console, now).text, "Turn finished");
    EXPECT_FALSE(composer_status(console, now).running);

    // The turn is current but has no start time recorded yet, so the line shows a general text
    // without seconds.
    console.current_turn = conversation::TurnKey{0, 1};
    EXPECT_EQ(composer_status(console, now).text, "Working\u2026");
    // The key has to equal current_turn for the time to be found. 12,500 ms reads as 12s: the
    // started second is cut off, not rounded up.
    console.turns[{0, 1}].started = now - std::chrono::milliseconds(12500);
    EXPECT_EQ(composer_status(console, now).text, "Working \u00b7 12s");
    console.activity = "Running tests";
    EXPECT_EQ(composer_status(console, now).text, "Running tests \u00b7 12s");
    EXPECT_TRUE(composer_status(console, now).running);
    EXPECT_FALSE(composer_status(console, now).waiting);

    // A command that waits for approval has not run: the line says what the
    // provider waits on the person for.
    const ComposerStatus waiting = composer_status(console, now, std::string("Awaiting command approval"));
    // The waiting text takes the place of the activity "Running tests", yet the clock goes on from
    // the same start. Waiting does not end the turn, so both flags are set.
    EXPECT_EQ(waiting.text, "Awaiting command approval \u00b7 12s");
    EXPECT_TRUE(waiting.running);
    EXPECT_TRUE(waiting.waiting);
    // Without a current turn the waiting text is ignored, even though it is passed, and the line
    // falls back to the last note.
    console.current_turn.reset();
    EXPECT_EQ(composer_status(console, now, std::string("Awaiting command approval")).text, "Turn finished");
}

}  // namespace
}  // namespace vantoril::window
