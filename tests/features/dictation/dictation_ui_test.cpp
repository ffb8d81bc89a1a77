// The window's dictation state without drawing: starting, stopping and
// cancelling a recording, the live text in the draft, the send decision and
// the end-of-frame check. The service has no worker here: a started job waits
// in the queue and the test moves its session through the states itself.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "features/dictation/dictation_ui.h"

namespace vantoril::dictation {
namespace {

// The service is built directly and its fields are filled by hand, as loaded preferences would
// leave them. No thread runs, so every change of state comes from the test.
class DictationUiModel : public ::testing::Test {
protected:
    DictationUiModel() : service(std::make_shared<DictationService>()), ui(service) {
        service->preferences.enabled = true;
        service->preferences.auto_send = true;
        // Marks the preferences above as loaded, which no worker will do here.
        service->loaded.store(true);
    }
    // Queued commands are dropped first, then the controller's own reference to the session.
    ~DictationUiModel() override {
        drain();
        ui.session.reset();
    }
    // The job a worker would have taken: its slot is freed, so the next start is admitted.
    void drain() {
        std::optional<DictationCommand> command;
        // With a zero timeout the call only looks at the queue, and the loop ends at the first
        // result that is not a command.
        while (service->queue->receive_for(std::chrono::milliseconds(0), command) == CommandQueue::Wait::Command)
            command.reset();
    }
    void move_to(const std::string& state, std::optional<std::string> text = std::nullopt) {
        // Does nothing without a session, as after a refused start or a cancel.
        if (!ui.session) return;
        // A new status replaces the old one whole. If no text is given, the session carries no
        // transcript from then on, even if it had one before.
        DictationStatus status = make_dictation_status(state, "");
        status.text = std::move(text);
        set_session_status(*ui.session, status);
    }

    ServiceRef service;
    DictationUi ui;
    // The two targets share workspace 1 and generation 3 and differ only in the entity, 2 against
    // 5.
    const Target prompt = make_dictation_target(1, 2, 3, "agent-prompt");
    const Target other = make_dictation_target(1, 5, 3, "agent-prompt");
};

TEST_F(DictationUiModel, TargetsAreDecimalTextsAndTheName) {
    // The largest 64-bit value shows that the numbers are written unsigned and in full.
    const Target t = make_dictation_target(18446744073709551615ull, 0, 42, "manager-message-7");
    EXPECT_EQ(t.workspace, "18446744073709551615");
    EXPECT_EQ(t.entity, "0");
    EXPECT_EQ(t.generation, "42");
    EXPECT_EQ(t.input, "manager-message-7");
}

TEST_F(DictationUiModel, PushKeysOutsideF6ToF10CountAsF8) {
    for (const char* key : {"F6", "F7", "F8", "F9", "F10"}) EXPECT_EQ(resolve_push_key(key), key);
    // The match is exact: lower case f8 and F1, a prefix of F10, both fall back to F8.
    for (const char* key : {"", "F5", "F11", "f8", "F1", "Space"}) EXPECT_EQ(resolve_push_key(key), "F8") << key;
}

TEST_F(DictationUiModel, AStartTiesTheRecordingToItsInput) {
    start_dictation_recording(ui, prompt);
    ASSERT_TRUE(ui.session);
    EXPECT_TRUE(ui.error.empty());
    // A start counts as having drawn the input, so the check at the end of the same frame does not
    // cancel the new recording.
    EXPECT_TRUE(ui.seen);
    EXPECT_EQ(control_status(ui, prompt).state, "preparing");
    // The session belongs to one input, and every other input keeps reading idle.
    EXPECT_EQ(control_status(ui, other).state, "idle");
}

TEST_F(DictationUiModel, ARefusedStartShowsItsSentence) {
    service->preferences.enabled = false;
    start_dictation_recording(ui, prompt);
    EXPECT_FALSE(ui.session);
    EXPECT_EQ(ui.error, "Enable dictation in Voice settings");
}

TEST_F(DictationUiModel, APrimaryClickActsByTheControlsState) {
    struct Case {
        const char* what;
        const char* state;      // the session's state before the click; null: no session
        bool enabled;           // dictation on in the preferences
        const char* after;      // the control's state after the click
        bool stop_requested;
        bool settings_open;
    };
    // A click while recording leaves the state at "recording", because stopping is only a request
    // and no worker is there to act on it. A cancel drops the session from the controller, so the
    // control reads idle again.
    const Case cases[] = {
        {"idle starts", nullptr, true, "preparing", false, false},
        {"idle with dictation off opens the settings", nullptr, false, "idle", false, true},
        {"recording stops", "recording", true, "recording", true, false},
        {"transcribing cancels", "transcribing", true, "idle", false, false},
        {"installing cancels", "installing", true, "idle", false, false},
        {"done starts again", "done", true, "preparing", false, false},
        {"error starts again", "error", true, "preparing", false, false},
    };
    for (const Case& c : cases) {
        // The cases share one controller, so the session, the queue and the settings left by the
        // previous case are cleared first.
        cancel_dictation_recording(ui);
        drain();
        ui.settings_open = false;
        ui.settings_draft.reset();
        ui.stopping = false;
        service->preferences.enabled = true;
        SessionRef before;
        if (c.state) {
            start_dictation_recording(ui, prompt);
            ASSERT_TRUE(ui.session) << c.what;
            move_to(c.state);
            // Keeps the old session alive after the controller lets go of it, so its final state
            // can still be read.
            before = ui.session;
            // Frees the slot of the first job. Otherwise the cases that start again would be
            // refused by the queue and not admitted.
            drain();
        }
        // Changed only now, because the start above would be refused with dictation off.
        service->preferences.enabled = c.enabled;
        control_clicked(ui, prompt);
        EXPECT_EQ(control_status(ui, prompt).state, c.after) << c.what;
        EXPECT_EQ(before && before->stop_requested.load(), c.stop_requested) << c.what;
        EXPECT_EQ(ui.stopping, c.stop_requested) << c.what;
        EXPECT_EQ(ui.settings_open, c.settings_open) << c.what;
        EXPECT_EQ(ui.settings_draft.has_value(), c.settings_open) << c.what;
        // Whenever the click changed the state, the old session must have been cancelled, even one
        // that was done or in error. In the idle cases before is null, so the null state is never
        // turned into a string.
        if (before && std::string(c.after) != c.state) EXPECT_EQ(session_status_snapshot(*before).state, "cancelled") << c.what;
    }
}

TEST_F(DictationUiModel, APushKeyDuringAnotherRecordingStartsNoSecond) {
    start_dictation_recording(ui, other);
    move_to("recording");
    // A copy of the reference, so that the comparison below tells the same session from a new one
    // in the same state.
    const SessionRef first = ui.session;
    push_key_pressed(ui, prompt);
    EXPECT_EQ(ui.session, first);
    EXPECT_EQ(*ui.target, other);
    // The key must not count as held, or its release could stop a recording that it did not start.
    EXPECT_FALSE(ui.push_held);
}

TEST_F(DictationUiModel, HoldingThePushKeyRecordsAndReleasingItStops) {
    push_key_pressed(ui, prompt);
    ASSERT_TRUE(ui.session);
    EXPECT_TRUE(ui.push_held);
    move_to("recording");
    push_key_released(ui, other);  // another input's release changes nothing
    EXPECT_TRUE(ui.push_held);
    push_key_released(ui, prompt);
    EXPECT_FALSE(ui.push_held);
    EXPECT_TRUE(ui.stopping);
    // Releasing the key only requests the stop: the session stays in the controller so that its
    // transcript can still arrive.
    EXPECT_TRUE(ui.session->stop_requested.load());
}

TEST_F(DictationUiModel, APushKeyWithDictationOffOpensTheSettings) {
    service->preferences.enabled = false;
    push_key_pressed(ui, prompt);
    EXPECT_FALSE(ui.session);
    EXPECT_TRUE(ui.settings_open);
    ASSERT_TRUE(ui.settings_draft);
    // The settings are edited in a draft that begins with the current preferences, here with
    // dictation switched off.
    EXPECT_FALSE(ui.settings_draft->enabled);
}

TEST_F(DictationUiModel, ALiveTranscriptIsRevealedOverAThirdOfASecond) {
    start_dictation_recording(ui, prompt);
    // 35 characters over 0.35 s make 100 characters a second, which keeps the expected counts easy
    // to work out.
    move_to("recording", std::string(35, 'a'));
    std::string draft;
    // The first call only starts the reveal, at zero characters. It still returns true, so the
    // result does not mean that the draft has changed.
    EXPECT_TRUE(insert_live_text(ui, draft, prompt, true, 10.0));
    EXPECT_EQ(draft, "");
    // 35 * 0.105 / 0.35 is 10.5, which is rounded up to 11 characters.
    EXPECT_TRUE(insert_live_text(ui, draft, prompt, true, 10.105));
    EXPECT_EQ(draft.size(), 11u);  // ceil(35 * 0.105 / 0.35)
    // 0.5 s is more than the whole reveal, so the count stops at the 35 characters there are.
    EXPECT_TRUE(insert_live_text(ui, draft, prompt, true, 10.5));
    EXPECT_EQ(draft, std::string(35, 'a'));
    EXPECT_FALSE(insert_live_text(ui, draft, prompt, true, 10.6));  // nothing new
    // After the stop the rest appears at once.
    move_to("recording", std::string(35, 'a') + " bcd");
    // The next call comes only 0.01 s after the last one, too soon for a reveal to finish, so the
    // full text shows that a stop ends the gradual display.
    stop_dictation_recording(ui);
    EXPECT_TRUE(insert_live_text(ui, draft, prompt, true, 10.61));
    EXPECT_EQ(draft, std::string(35, 'a') + " bcd");
    EXPECT_TRUE(ui.send_ready);
    // Another input and a disabled input take no text.
    move_to("recording", "more");
    std::string elsewhere;
    EXPECT_FALSE(insert_live_text(ui, elsewhere, other, true, 11.0));
    EXPECT_FALSE(insert_live_text(ui, elsewhere, prompt, false, 11.0));
    EXPECT_EQ(elsewhere, "");
}

TEST_F(DictationUiModel, TypingIntoTheDraftEndsTheRecordingAndKeepsTheTypedText) {
    start_dictation_recording(ui, prompt);
    move_to("recording", "hello");
    std::string draft = "Note:";
    // Two calls are needed: the first starts the reveal and the second, a full second later,
    // writes all of the text.
    ASSERT_TRUE(insert_live_text(ui, draft, prompt, true, 1.0));
    ASSERT_TRUE(insert_live_text(ui, draft, prompt, true, 2.0));
    const std::string written = draft;
    ASSERT_NE(written, "Note:");
    // The draft no longer equals what the controller last wrote, and that is how typing is
    // noticed.
    draft += " typed";
    move_to("recording", "hello there");
    // The controller drops its session during the call below, so the test keeps its own reference
    // to see how it ended.
    const SessionRef session = ui.session;
    insert_live_text(ui, draft, prompt, true, 3.0);
    EXPECT_FALSE(ui.session);
    EXPECT_EQ(session_status_snapshot(*session).state, "cancelled");
    // The newest transcript still goes in, in front of the typed words, which keep their place at
    // the end.
    EXPECT_TRUE(draft.ends_with(" typed")) << draft;
    EXPECT_TRUE(draft.find("hello there") != std::string::npos) << draft;
}

TEST_F(DictationUiModel, TheSendDecision) {
    struct Case {
        const char* what;
        bool auto_send;
        const char* transcript;
        const char* typed;  // appended to the draft after the insertion
        const char* error;
        bool enabled;
        bool mine;
        const char* state;
        bool send;
    };
    // The first case meets every condition for sending. Each later one changes a single thing, so
    // a failure names the condition that was ignored.
    const Case cases[] = {
        {"finished text, auto-send on", true, "hello", "", "", true, true, "done", true},
        {"auto-send off", false, "hello", "", "", true, true, "done", false},
        {"blank text", true, "   ", "", "", true, true, "done", false},
        {"edited draft", true, "hello", " x", "", true, true, "done", false},
        {"an error shown", true, "hello", "", "Refused", true, true, "done", false},
        {"input disabled", true, "hello", "", "", false, true, "done", false},
        {"another input", true, "hello", "", "", true, false, "done", false},
        {"still transcribing", true, "hello", "", "", true, true, "transcribing", false},
    };
    for (const Case& c : cases) {
        cancel_dictation_recording(ui);
        drain();
        // Set before the start, so that the recording runs under the preference of its case from
        // the beginning.
        service->preferences.auto_send = c.auto_send;
        start_dictation_recording(ui, prompt);
        ASSERT_TRUE(ui.session) << c.what;
        move_to("transcribing", std::string(c.transcript));
        std::string draft;
        insert_live_text(ui, draft, prompt, true, 1.0);
        draft += c.typed;
        // This status carries no text, so the decision has to rest on what was inserted in the
        // earlier state.
        move_to(c.state);
        // Set last, so that neither the start nor the insertion can overwrite the message before
        // the decision reads it.
        ui.error = c.error;
        const Target& asked = c.mine ? prompt : other;
        EXPECT_EQ(take_send_decision(ui, draft, asked, c.enabled), c.send) << c.what;
        // Decided once: the next frame that sees "done" sends nothing.
        if (c.mine) EXPECT_FALSE(take_send_decision(ui, draft, prompt, true)) << c.what;
    }
}

TEST_F(DictationUiModel, TheEndOfFrameCancelsAnAbandonedRecording) {
    struct Case {
        const char* what;
        bool drawn;
        bool focused;
        bool kept;
    };
    // A recording is kept only if its input was drawn in this frame and the window has the focus.
    // Losing either one is enough to cancel it.
    const Case cases[] = {
        {"drawn and focused", true, true, true},
        {"not drawn", false, true, false},
        {"window lost the focus", true, false, false},
        {"neither", false, false, false},
    };
    for (const Case& c : cases) {
        cancel_dictation_recording(ui);
        drain();
        start_dictation_recording(ui, prompt);
        move_to("recording");
        // Both flags are raised by hand, so the checks below can tell a cleared flag from one that
        // was never set.
        ui.send_ready = true;
        ui.push_held = true;
        const SessionRef session = ui.session;
        begin_dictation_frame(ui);
        EXPECT_FALSE(ui.seen) << c.what;
        // Takes the place of drawing the input, which would mark it as seen between the two calls.
        if (c.drawn) ui.seen = true;
        // The result asks for another frame, which is wanted only while a recording goes on.
        const bool repaint = end_dictation_frame(ui, c.focused);
        EXPECT_EQ(repaint, c.kept) << c.what;
        EXPECT_EQ(ui.target.has_value(), c.kept) << c.what;
        EXPECT_EQ(ui.session != nullptr, c.kept) << c.what;
        EXPECT_EQ(ui.send_ready, c.kept) << c.what;
        EXPECT_EQ(ui.push_held, c.kept) << c.what;
        // Read through the test's own reference, because after a cancel the controller holds no
        // session.
        EXPECT_EQ(session_status_snapshot(*session).state, c.kept ? "recording" : "cancelled") << c.what;
    }
}

}  // namespace
}  // namespace vantoril::dictation
