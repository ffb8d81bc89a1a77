// Provider events into the structured console, recorded client turns as
// fixtures, and the user's instruction rows with their send outcomes.
#include "conversation/structured_console_sync.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "conversation/console_instructions.h"
#include "entry_fixture.h"

namespace vantoril::conversation {
namespace {

// Fills in the kind, the turn and the item and leaves the other fields at their defaults. The kind
// is stored as its raw number, so a test can also write a number straight into the field. A call
// without a turn gives an event that carries no turn number, which the console treats differently
// from a numbered one.
ConsoleEvent make(ConsoleEventKind kind, std::optional<std::uint64_t> turn = std::nullopt, std::string item = {}) {
    ConsoleEvent e;
    e.kind = static_cast<std::uint8_t>(kind);
    e.turn = turn;
    e.item = std::move(item);
    return e;
}
// The body goes into the event's text field. Messages and command output both use it, while what a
// tool call returned travels in a separate output field that tests set by hand.
ConsoleEvent text(ConsoleEventKind kind, std::uint64_t turn, std::string item, std::string body) {
    ConsoleEvent e = make(kind, turn, std::move(item));
    e.text = std::move(body);
    return e;
}
// The state is a raw number. The severity test below ties the numbers to the row's status: 0
// pending, 1 running, 2 completed, 3 failed, 4 cancelled.
ConsoleEvent tool(ConsoleEventKind kind, std::uint64_t turn, std::string item, std::uint8_t state) {
    ConsoleEvent e = make(kind, turn, std::move(item));
    e.state = state;
    return e;
}

// The part of a row that tests compare as a whole. Ids, sort keys, turns, revisions and the
// activity flag are left out, so a test that depends on one of them has to check it separately.
struct Shown {
    std::string name;
    Author author;
    Panel panel;
    std::optional<std::string> status;
    std::string text;  // the title for tool and command rows, else the output
    Severity severity;
    // The defaulted comparison goes member by member, which lets whole vectors of rows be compared
    // in a single expectation.
    bool operator==(const Shown&) const = default;
};
// GoogleTest uses this to print rows when a comparison fails. The enums appear as their numbers
// and a row without a status appears as "-".
std::ostream& operator<<(std::ostream& out, const Shown& s) {
    return out << s.name << " | " << int(s.author) << " | " << int(s.panel) << " | " << s.status.value_or("-")
               << " | " << s.text << " | " << int(s.severity);
}
// Copies the rows in the order the console holds them, so comparing the result also checks
// sorting. Tool and command rows contribute their title here, which means their output needs its
// own expectation.
std::vector<Shown> shown(const StructuredConsole& console) {
    std::vector<Shown> out;
    for (const auto& r : console.rows)
        out.push_back({r.name, r.author, r.panel, r.status, r.panel == Panel::Text ? r.output : r.title, r.severity});
    return out;
}

// ---- recorded turns of the real clients

TEST(ConsoleSyncFixtures, EachClientsRecordedTurnFollowsItsInstruction) {
    // Status is optional, and an absent status is not the same as an empty one. These two
    // constants let the table below state which of the two it expects.
    const std::optional<std::string> sent = "sent";
    const std::optional<std::string> none;
    struct Case {
        const char* file;
        const char* agent;
        std::vector<Shown> rows;
    };
    // Each case lists the complete transcript in order, so an extra row, a missing row or two
    // swapped rows fails the case. The display name given to the console must equal the name
    // expected on the agent's rows.
    const Case cases[] = {
        {"codex_turn.jsonl", "Codex",
         {{"You", Author::User, Panel::Text, sent, "Say hello", Severity::Neutral},
          {"Codex", Author::Agent, Panel::Text, none, "Hello from the scripted model", Severity::Neutral},
          {"turn", Author::Local, Panel::Text, none, "Worked for 0s", Severity::Ok}}},
        {"claude_turn.jsonl", "Claude",
         {{"You", Author::User, Panel::Text, sent, "Say hello", Severity::Neutral},
          {"Claude", Author::Agent, Panel::Text, none, "Hello from the scripted model.", Severity::Neutral},
          {"turn", Author::Local, Panel::Text, none, "Worked for 0s", Severity::Ok}}},
        // Chunks without a message id make one message.
        {"acp_turn.jsonl", "OpenCode",
         {{"You", Author::User, Panel::Text, sent, "Say hello", Severity::Neutral},
          {"OpenCode", Author::Agent, Panel::Text, none, "Hello", Severity::Neutral},
          {"OpenCode", Author::Agent, Panel::Tool, "completed", "Read notes.txt", Severity::Ok},
          {"turn", Author::Local, Panel::Text, none, "Worked for 0s", Severity::Ok}}},
        // One tool call each, its permission allowed: the call, the answer, what followed.
        {"codex_tool_turn.jsonl", "Codex",
         {{"You", Author::User, Panel::Text, sent, "Say hello", Severity::Neutral},
          {"Codex", Author::Agent, Panel::Command, "completed", "Running: /bin/bash -lc 'touch approved.txt'",
           Severity::Ok},
          {"permission", Author::Local, Panel::Text, none, "Allowed \u00b7 Run a command", Severity::Ok},
          {"Codex", Author::Agent, Panel::Text, none, "Done", Severity::Neutral},
          {"turn", Author::Local, Panel::Text, none, "Worked for 0s", Severity::Ok}}},
        {"claude_tool_turn.jsonl", "Claude",
         {{"You", Author::User, Panel::Text, sent, "Say hello", Severity::Neutral},
          {"Claude", Author::Agent, Panel::Tool, "completed", "Tool: Bash \u00b7 touch approved.txt", Severity::Ok},
          {"permission", Author::Local, Panel::Text, none, "Allowed \u00b7 Tool: Bash \u00b7 touch approved.txt",
           Severity::Ok},
          {"Claude", Author::Agent, Panel::Text, none, "Done", Severity::Neutral},
          {"turn", Author::Local, Panel::Text, none, "Worked for 0s", Severity::Ok}}},
        {"acp_tool_turn.jsonl", "OpenCode",
         {{"You", Author::User, Panel::Text, sent, "Say hello", Severity::Neutral},
          {"OpenCode", Author::Agent, Panel::Text, none, "Listing the files.", Severity::Neutral},
          {"OpenCode", Author::Agent, Panel::Tool, "completed", "List files", Severity::Ok},
          {"permission", Author::Local, Panel::Text, none, "Allowed \u00b7 List files", Severity::Ok},
          {"OpenCode", Author::Agent, Panel::Text, none, "Done.", Severity::Neutral},
          {"turn", Author::Local, Panel::Text, none, "Worked for 0s", Severity::Ok}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        // The assertion on the result must come before it is dereferenced below. A fixture that is
        // missing or cannot be parsed then ends the test instead of reading an empty value.
        auto entries = test::read_entry_fixture(test::fixture_path(c.file));
        ASSERT_TRUE(entries);
        StructuredConsole console = new_conversation_state();
        ComposerState composer;
        console.display_name = c.agent;
        // The epoch is set before the instruction is queued, because moving to another epoch
        // discards state kept for the previous one, as the test of unanswered permissions shows.
        align_console_epoch(console, 1);
        // The key "prompt-1" binds this row to its send. The next call finds the row by the same
        // key and not by its text.
        queue_user_instruction_row(console, composer, "prompt-1", "Say hello");
        mark_sent_by_key(console, composer, "prompt-1", 1);  // every recorded turn is the client's first
        // Replays the recording in one call. The instruction already has to be marked as sent for
        // client turn 1, since that record is what lets the turn's rows line up behind it.
        sync_console_with_entries(console, *entries);
        EXPECT_EQ(shown(console), c.rows);
        // What each recorded tool call returned stays on its row.
        const std::map<std::string, std::string> returned = {{"acp_turn.jsonl", "file body"},
                                                             {"acp_tool_turn.jsonl", "a.txt b.txt"},
                                                             {"claude_tool_turn.jsonl", "(Bash completed with no output)"},
                                                             {"codex_tool_turn.jsonl", ""}};
        // Text rows were compared by output above, so this covers the remaining panels. The lookup
        // uses at(), which throws for an unlisted file: a new fixture with a tool or command row
        // needs an entry in the map, even if the output is empty.
        for (const auto& row : console.rows)
            if (row.panel != Panel::Text) EXPECT_EQ(row.output, returned.at(c.file)) << row.title;
        // One group behind the instruction, all of turn 1, nothing left running.
        for (const auto& row : console.rows) {
            // Rows sort by their key, and a shared anchor is what holds them together. The
            // instruction is the first row, so its anchor is the one the whole turn must have
            // taken over.
            EXPECT_EQ(row.key.anchor, console.rows.front().key.anchor) << row.id;
            EXPECT_EQ(row.turn, std::optional<std::uint64_t>(1)) << row.id;
            EXPECT_FALSE(row.active) << row.id;
        }
        // After the end, the outcome and the note remain readable on the console, while the
        // current turn and the record linking client turn 1 to its instruction have been used up.
        EXPECT_EQ(console.turn_outcome, TurnOutcome::Completed);
        EXPECT_EQ(console.last_turn_note, "Worked for 0s");
        EXPECT_FALSE(console.current_turn);
        EXPECT_TRUE(console.turn_rows.empty());
    }
}

TEST(ConsoleSyncFixtures, AFixtureReadsBackAsItWasWritten) {
    auto entries = test::read_entry_fixture(test::fixture_path("codex_turn.jsonl"));
    ASSERT_TRUE(entries);
    std::string again;
    // Each entry is written as one compact JSON line with a newline after it, the same layout as
    // the file. The comparison is byte for byte, so a changed field order, a dropped default or a
    // missing final newline fails it.
    for (const auto& e : *entries) again += json::write_compact(test::entry_value(e)) + "\n";
    // Binary mode keeps the platform from translating line ends, which would make equal content
    // look different.
    std::ifstream in(test::fixture_path("codex_turn.jsonl"), std::ios::binary);
    std::stringstream file;
    file << in.rdbuf();
    EXPECT_EQ(again, file.str());
}

// ---- events

TEST(ConsoleSync, TextDeltasThenTheCompletedMessageMakeOneRow) {
    StructuredConsole console = new_conversation_state();
    sync_console_with_provider_session(console, text(ConsoleEventKind::TextDelta, 1, "a", "Hel"));
    // A delta for a known item is appended to its row: "Hel" and "lo" share one row, which stays
    // active while more may come.
    sync_console_with_provider_session(console, text(ConsoleEventKind::TextDelta, 1, "a", "lo"));
    ASSERT_EQ(console.rows.size(), 1u);
    EXPECT_TRUE(console.rows[0].active);
    // The completed message replaces the collected text and is not appended to it. The result is
    // "Hello!", not "HelloHello!", and the row stops being active.
    sync_console_with_provider_session(console, text(ConsoleEventKind::TextCompleted, 1, "a", "Hello!"));
    ASSERT_EQ(console.rows.size(), 1u);
    EXPECT_EQ(console.rows[0].output, "Hello!");
    EXPECT_FALSE(console.rows[0].active);
    // The id is given when the first delta creates the row and survives completion, so references
    // to the row by id stay valid while the text changes.
    EXPECT_EQ(console.rows[0].id, "row-1");
}

TEST(ConsoleSync, OutputBeforeTheStartIsPlacedWhenTheStartArrives) {
    StructuredConsole console = new_conversation_state();
    ConsoleEvent start = make(ConsoleEventKind::TurnStarted, 3);
    sync_console_with_provider_session(console, start);
    // The map is keyed by epoch and turn. The epoch is 0 because this console was never aligned to
    // another one.
    const std::uint64_t anchor = console.turns.at({0, 3}).anchor;
    // Output arrives for an item whose start has not been seen. The console makes a provisional
    // command row from it: shown as running, marked as missing its start, and kept on an anchor
    // other than the turn's until the start tells where it belongs.
    sync_console_with_provider_session(console, text(ConsoleEventKind::CommandOutputDelta, 3, "c", "early\n"));
    ASSERT_EQ(console.rows.size(), 1u);
    EXPECT_EQ(console.rows[0].panel, Panel::Command);
    EXPECT_EQ(console.rows[0].status, "running");
    EXPECT_TRUE(console.rows[0].start_missing);
    EXPECT_FALSE(console.rows[0].placement_fixed);
    EXPECT_NE(console.rows[0].key.anchor, anchor);
    // A second row arrives in between, so the provisional row is not alone when its start comes.
    sync_console_with_provider_session(console, text(ConsoleEventKind::TextDelta, 3, "m", "msg"));

    ConsoleEvent started = make(ConsoleEventKind::ItemStarted, 3, "c");
    started.title = "ls";
    started.item_type = "commandExecution";
    started.details.command = "ls -l";
    sync_console_with_provider_session(console, started);
    // The row may have moved when it was placed, so its position is looked up again from its id.
    // Tool and command items are filed under "t:" followed by the item.
    auto index = find_console_row(console, console.item_rows.at({0, "t:c"}));
    ASSERT_TRUE(index);
    // This reference is taken after the last event. Another event could move or reallocate the
    // rows and leave it dangling.
    const ConsoleEntry& row = console.rows[*index];
    EXPECT_EQ(row.title, "ls");
    EXPECT_FALSE(row.start_missing);
    EXPECT_TRUE(row.placement_fixed);
    EXPECT_EQ(row.key.anchor, anchor);
    EXPECT_EQ(row.turn, std::optional<std::uint64_t>(3));
    // The early output is kept and the command line is put in front of it: "$ ", the command and a
    // newline, followed by "early" and its own newline.
    EXPECT_EQ(row.display_text, "$ ls -l\nearly\n");
    // The title of the started item also becomes the console's activity, so an unrelated message
    // row does not hide what is running.
    EXPECT_EQ(console.activity, "ls");
}

TEST(ConsoleSync, ToolCallSeverityFollowsStateExitCodeAndLateOutput) {
    struct Case {
        std::uint8_t state;
        std::optional<std::int64_t> exit_code;
        bool late;
        Severity severity;
        const char* status;
    };
    // The status follows the state alone, while the severity weighs several facts. State 2 with
    // exit code 2 still reads "completed" but is Bad, state 1 with exit code 1 is Bad while
    // running, and state 3 stays Bad even with exit code 0. Cancelling gives Warn.
    const Case cases[] = {
        {2, 0, false, Severity::Ok, "completed"},   {2, 2, false, Severity::Bad, "completed"},
        {2, std::nullopt, true, Severity::Warn, "completed"}, {3, 0, false, Severity::Bad, "failed"},
        {4, std::nullopt, false, Severity::Warn, "cancelled"}, {1, 1, false, Severity::Bad, "running"},
        {0, std::nullopt, false, Severity::Neutral, "pending"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.state));
        StructuredConsole console = new_conversation_state();
        // Late output means output that arrives after the call was reported as completed. The row
        // turns to Warn at once, and the second completed event sent below must not put it back to
        // Ok.
        if (c.late) {
            sync_console_with_provider_session(console, tool(ConsoleEventKind::ToolCall, 1, "t", 2));
            sync_console_with_provider_session(console, text(ConsoleEventKind::CommandOutputDelta, 1, "t", "more"));
            EXPECT_TRUE(console.rows[0].late_output);
            EXPECT_EQ(console.rows[0].severity, Severity::Warn);
        }
        ConsoleEvent call = tool(ConsoleEventKind::ToolCall, 1, "t", c.state);
        call.title = "Run";
        call.details.exit_code = c.exit_code;
        sync_console_with_provider_session(console, call);
        ASSERT_EQ(console.rows.size(), 1u);
        EXPECT_EQ(console.rows[0].severity, c.severity);
        EXPECT_EQ(console.rows[0].status, c.status);
        // States 0 and 1 are the unfinished ones, so pending and running rows are active and the
        // three final states are not.
        EXPECT_EQ(console.rows[0].active, c.state < 2);
    }
}

TEST(ConsoleSync, CommandDetailsMergeKeepsWhatALaterEventDoesNotReport) {
    ConsoleRow row;
    row.command = "make";
    row.cwd = "/w";
    row.exit_code = 2;
    // An empty set of details reports nothing, so it must leave every stored value alone.
    merge_command_details(row, {});
    EXPECT_EQ(row.command, "make");
    EXPECT_EQ(row.exit_code, 2);
    // The first value is the exit code and the second the duration. A reported 0 is a real value
    // and replaces the earlier 2. The command and the directory are not reported here and stay.
    merge_command_details(row, {0, 1500, std::nullopt, std::nullopt});
    EXPECT_EQ(row.command, "make");
    EXPECT_EQ(row.cwd, "/w");
    EXPECT_EQ(row.exit_code, 0);
    EXPECT_EQ(row.duration_ms, 1500u);
    // A later event may change just one detail: the command becomes "make test" and the duration
    // of 1500 ms from the event before remains.
    merge_command_details(row, {std::nullopt, std::nullopt, "make test", std::nullopt});
    EXPECT_EQ(row.command, "make test");
    EXPECT_EQ(row.duration_ms, 1500u);
}

TEST(ConsoleSync, TurnEndNotes) {
    struct Case {
        std::uint8_t origin;
        std::uint8_t outcome;
        std::optional<std::uint64_t> started_ms, ended_ms;
        bool recorded;
        const char* name;
        const char* text;
        Severity severity;
    };
    // Durations are cut to whole seconds, not rounded. 75500 - 1000 = 74500 ms gives 74 s, shown
    // as 1m 14s, and 60999 - 1000 = 59999 ms gives 59s. An end earlier than its start counts as
    // 0s. With no start recorded and no times, the note falls back to "Work completed".
    const Case cases[] = {
        {0, 0, 1000, 75500, true, "turn", "Worked for 1m 14s", Severity::Ok},
        {0, 0, 1000, 60999, true, "turn", "Worked for 59s", Severity::Ok},
        {0, 0, 5000, 1000, true, "turn", "Worked for 0s", Severity::Ok},
        {0, 0, std::nullopt, std::nullopt, false, "turn", "Work completed", Severity::Ok},
        {1, 3, 0, 1, true, "manager", "Manager turn ended LimitReached; no completed decision to apply.", Severity::Warn},
        {0, 1, 0, 1, true, "turn", "Cancelled", Severity::Warn},
        {0, 2, 0, 1, true, "turn", "Failed", Severity::Bad},
        {0, 4, 0, 1, true, "turn", "Unknown", Severity::Bad},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        StructuredConsole console = new_conversation_state();
        // Skipping the start leaves the console with no record of the turn, so the end has nothing
        // to measure from and still has to produce a note.
        if (c.recorded) {
            ConsoleEvent start = make(ConsoleEventKind::TurnStarted, 7);
            start.state = c.origin;
            start.at_ms = c.started_ms;
            sync_console_with_provider_session(console, start);
        }
        ConsoleEvent end = make(ConsoleEventKind::TurnEnded, 7);
        end.state = c.origin;
        end.outcome = c.outcome;
        end.at_ms = c.ended_ms;
        sync_console_with_provider_session(console, end);
        // The end's note is the one row here. The starts of these two origins add no row of their
        // own.
        ASSERT_EQ(console.rows.size(), 1u);
        EXPECT_EQ(console.rows[0].name, c.name);
        EXPECT_EQ(console.rows[0].output, c.text);
        EXPECT_EQ(console.rows[0].severity, c.severity);
        EXPECT_EQ(console.rows[0].author, Author::Local);
        EXPECT_EQ(console.last_turn_note, c.text);
        // The raw outcome is cast straight to the enum, so the enum's numbering must stay in step
        // with the numbers that events carry.
        EXPECT_EQ(console.turn_outcome, static_cast<TurnOutcome>(c.outcome));
    }
}

// A turn's end stops the running rows of that turn only; an end without a
// turn number stops the rows that have none.
TEST(ConsoleSync, ATurnEndClosesTheRowsOfItsOwnTurn) {
    struct Case {
        const char* name;
        std::optional<std::uint64_t> ended;
        bool numbered_closed, unnumbered_closed;
    };
    // Turn 5 has no rows in this console, so its end must leave both running rows alone. The last
    // case checks the opposite: an end without a number does not reach into turn 4.
    const Case cases[] = {
        {"turn 4 ends", 4, true, false},
        {"turn 5 ends", 5, false, false},
        {"an end without a number", std::nullopt, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StructuredConsole console = new_conversation_state();
        // No turn start is sent. A started item is enough to create a running row, whether or not
        // its turn is known.
        ConsoleEvent numbered = make(ConsoleEventKind::ItemStarted, 4, "n");
        numbered.title = "build";
        sync_console_with_provider_session(console, numbered);
        ConsoleEvent unnumbered = make(ConsoleEventKind::ItemStarted, std::nullopt, "u");
        unnumbered.title = "lint";
        sync_console_with_provider_session(console, unnumbered);
        ConsoleEvent end = make(ConsoleEventKind::TurnEnded, c.ended);
        sync_console_with_provider_session(console, end);
        for (const auto& [name, closed] : {std::pair{"build", c.numbered_closed}, std::pair{"lint", c.unnumbered_closed}}) {
            const std::string title = name;
            // Rows are found by title because the end adds a row of its own, which makes fixed
            // positions unreliable.
            auto row = std::find_if(console.rows.begin(), console.rows.end(),
                                    [&](const ConsoleEntry& r) { return r.title == title; });
            ASSERT_NE(row, console.rows.end()) << title;
            EXPECT_EQ(row->active, !closed) << title;
            // A row closed by its turn's end reads "ended" and not "completed", since the item
            // itself never reported a result.
            EXPECT_EQ(row->status, closed ? "ended" : "running") << title;
        }
    }
}

TEST(ConsoleSync, ABackgroundTurnIsAnnouncedBeforeItsRowsAndManagerTextIsDropped) {
    StructuredConsole console = new_conversation_state();
    ConsoleEvent start = make(ConsoleEventKind::TurnStarted, 2);
    // With this origin the start itself adds a row. It comes before the turn's first output, so
    // the reader sees why text appears without a new instruction.
    start.state = kContinuedTurnOrigin;
    sync_console_with_provider_session(console, start);
    sync_console_with_provider_session(console, text(ConsoleEventKind::TextDelta, 2, "a", "more"));
    ASSERT_EQ(console.rows.size(), 2u);
    EXPECT_EQ(console.rows[0].name, "Quarryden");
    EXPECT_EQ(console.rows[0].output, kContinuedOnItsOwn);
    EXPECT_EQ(console.rows[0].severity, Severity::Ok);

    ConsoleEvent manager = make(ConsoleEventKind::TurnStarted, 3);
    manager.state = kManagerTurnOrigin;
    sync_console_with_provider_session(console, manager);
    // A manager's turn does not become the current turn, and turn 2 is no longer current either
    // although no end was sent for it.
    EXPECT_FALSE(console.current_turn);
    // The text belongs to the manager's turn, so it is dropped and the two rows from before remain
    // the whole transcript.
    sync_console_with_provider_session(console, text(ConsoleEventKind::TextDelta, 3, "b", "hidden"));
    EXPECT_EQ(console.rows.size(), 2u);
}

TEST(ConsoleSync, EachTurnsRowsFollowTheirOwnInstruction) {
    StructuredConsole console = new_conversation_state();
    ComposerState composer;
    // Both instructions are queued and sent before either turn starts. Arrival order alone would
    // therefore put both answers behind "second".
    queue_user_instruction_row(console, composer, "k1", "first");
    mark_sent_by_key(console, composer, "k1", 1);
    queue_user_instruction_row(console, composer, "k2", "second");
    mark_sent_by_key(console, composer, "k2", 2);
    ConsoleEvent first = make(ConsoleEventKind::TurnStarted, 1);
    // The client turn is the number passed when the row was marked as sent, and it leads the start
    // to its own instruction. It is a separate field from the provider's turn number, though the
    // two are equal here.
    first.client_turn = 1;
    sync_console_with_provider_session(console, first);
    sync_console_with_provider_session(console, text(ConsoleEventKind::TextCompleted, 1, "a", "answer one"));
    sync_console_with_provider_session(console, make(ConsoleEventKind::TurnEnded, 1));
    ConsoleEvent second = make(ConsoleEventKind::TurnStarted, 2);
    second.client_turn = 2;
    sync_console_with_provider_session(console, second);
    sync_console_with_provider_session(console, text(ConsoleEventKind::TextCompleted, 2, "b", "answer two"));
    std::vector<std::string> order;
    for (const auto& r : console.rows) order.push_back(r.output);
    // Turn 1's answer and note are sorted in between the two instructions, although "second" was
    // already there when they arrived. Turn 2 gets no end event, so the list stops at its answer.
    EXPECT_EQ(order, (std::vector<std::string>{"first", "answer one", "Worked for 0s", "second", "answer two"}));
}

TEST(ConsoleSync, QueuedInstructionsLeadTurnsWithoutAClientTurn) {
    StructuredConsole console = new_conversation_state();
    ComposerState composer;
    append_queued_delivery_row(console, "delivery-1", "from the manager");
    // The delivery has no send key, so it is confirmed by matching its text. No turn is known yet,
    // so the row's id waits in the queue of sent rows.
    confirm_queued_row_by_text(console, composer, "from the manager");
    EXPECT_EQ(console.queued_rows, (std::deque<std::string>{"delivery-1"}));
    // This start names no client turn. It therefore takes the waiting row, gives it turn number 4
    // and uses its anchor for the turn's rows. Emptying the queue keeps a later turn from claiming
    // the same instruction.
    sync_console_with_provider_session(console, make(ConsoleEventKind::TurnStarted, 4));
    EXPECT_TRUE(console.queued_rows.empty());
    EXPECT_EQ(console.turns.at({0, 4}).anchor, console.rows[0].key.anchor);
    EXPECT_EQ(console.rows[0].turn, std::optional<std::uint64_t>(4));
}

TEST(ConsoleSync, GroupsShareOneAnchor) {
    StructuredConsole console = new_conversation_state();
    // A message and a tool call, two different kinds of row, carry the same group name. No turn
    // start was seen, so the group has to bring them together.
    ConsoleEvent a = text(ConsoleEventKind::TextDelta, 1, "a", "x");
    a.group = "g";
    ConsoleEvent b = tool(ConsoleEventKind::ToolCall, 1, "b", 2);
    b.group = "g";
    sync_console_with_provider_session(console, a);
    sync_console_with_provider_session(console, b);
    ASSERT_EQ(console.rows.size(), 2u);
    EXPECT_EQ(console.rows[0].key.anchor, console.rows[1].key.anchor);
    // Groups are filed by epoch and name, and the record also remembers the turn they belong to.
    EXPECT_EQ(console.groups.at({0, "g"}).turn, std::optional<std::uint64_t>(1));
}

TEST(ConsoleSync, ErrorsClosesAndIgnoredKinds) {
    StructuredConsole console = new_conversation_state();
    ConsoleEvent error = make(ConsoleEventKind::Error);
    error.message = "Provider reported an error";
    sync_console_with_provider_session(console, error);
    ConsoleEvent closed = make(ConsoleEventKind::Closed);
    closed.message = "Provider protocol stream ended";
    sync_console_with_provider_session(console, closed);
    // These raw kinds must pass through without adding a row. None of the events in this test has
    // a turn, so errors and closes must also work outside one.
    for (std::uint8_t kind : {10, 14, 200}) {
        ConsoleEvent ignored;
        ignored.kind = kind;
        sync_console_with_provider_session(console, ignored);
    }
    ASSERT_EQ(console.rows.size(), 2u);
    EXPECT_EQ(console.rows[0].name, "error");
    EXPECT_EQ(console.rows[1].name, "closed");
    EXPECT_EQ(console.rows[1].severity, Severity::Bad);
    // The change count is not the number of rows: five events that leave two rows bring it to 7.
    // Anything that compares it between frames should only look for a difference.
    EXPECT_EQ(console.change_count, 7u);
}

// A provider's warning or word for information is a "Provider" row in its own
// tone; only an error is a red "error" row.
TEST(ConsoleSync, NoticesReadAsTheProvidersWordAndErrorsAsErrors) {
    struct Case {
        agents::NoticeTone tone;
        const char* name;
        Severity severity;
    };
    const Case cases[] = {
        {agents::NoticeTone::Error, "error", Severity::Bad},
        {agents::NoticeTone::Warning, "Provider", Severity::Warn},
        {agents::NoticeTone::Information, "Provider", Severity::Neutral},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StructuredConsole console = new_conversation_state();
        // The notice starts as a provider entry and goes through the conversion, so this also
        // checks that the tone survives the step into a console event.
        agents::ConversationEntry entry;
        entry.event = agents::event::Notice{"Invalid configuration; using defaults.", c.tone};
        sync_console_with_provider_session(console, console_event_of(console, entry));
        EXPECT_EQ(shown(console), (std::vector<Shown>{{c.name, Author::Local, Panel::Text, std::nullopt,
                                                       "Invalid configuration; using defaults.", c.severity}}));
    }
}

// What a permission request was answered stays in the transcript, inside the
// turn that asked, after its tool call and before the turn's note.
TEST(ConsoleSync, AnAnsweredPermissionIsARowOfItsTurn) {
    struct Case {
        const char* what;
        std::string asked_id;
        std::string answered_id;
        bool question;
        std::uint8_t allowed;
        const char* name;
        const char* text;
        Severity severity;
    };
    // The request id joins the answer to its question. The answer brings no title, so the row
    // takes it from the request that was asked; an answer with the unknown id "8" falls back to
    // "Tool". The question flag changes both the row's name and its wording.
    const Case cases[] = {
        {"allowed", "7", "7", false, 1, "permission", "Allowed \u00b7 List files", Severity::Ok},
        {"refused", "7", "7", false, 0, "permission", "Refused \u00b7 List files", Severity::Warn},
        {"an answer to a request never seen", "7", "8", false, 1, "permission", "Allowed \u00b7 Tool", Severity::Ok},
        {"questions answered", "7", "7", true, 1, "question", "Answered \u00b7 List files", Severity::Ok},
        {"questions left unanswered", "7", "7", true, 0, "question", "Not answered \u00b7 List files",
         Severity::Warn},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        StructuredConsole console = new_conversation_state();
        console.display_name = "OpenCode";
        sync_console_with_provider_session(console, make(ConsoleEventKind::TurnStarted, 1));
        ConsoleEvent started = make(ConsoleEventKind::ItemStarted, 1, "ls1");
        started.title = "List files";
        sync_console_with_provider_session(console, started);
        // Asking adds no row. It stores the title and the question flag under the request id until
        // an answer arrives.
        ConsoleEvent asked = make(ConsoleEventKind::ApprovalAsked, 1, c.asked_id);
        asked.title = "List files";
        asked.question = c.question;
        sync_console_with_provider_session(console, asked);
        ConsoleEvent answered = make(ConsoleEventKind::ApprovalAnswered, 1, c.answered_id);
        answered.state = c.allowed;
        sync_console_with_provider_session(console, answered);
        // The tool finishes after the answer was recorded. The update finds the row made by the
        // item's start, keeps its title and fills in the output, so the call stays ahead of the
        // permission row.
        ConsoleEvent done = tool(ConsoleEventKind::ToolCallUpdate, 1, "ls1", 2);
        done.output = "a.txt b.txt";
        sync_console_with_provider_session(console, done);
        sync_console_with_provider_session(console, text(ConsoleEventKind::TextDelta, 1, "m2", "Two files."));
        sync_console_with_provider_session(console, make(ConsoleEventKind::TurnEnded, 1));

        // Seven events leave four rows: the start and the finish of the tool share one, and
        // neither the turn's start nor the request adds any.
        EXPECT_EQ(shown(console), (std::vector<Shown>{
                                      {"OpenCode", Author::Agent, Panel::Tool, "completed", "List files", Severity::Ok},
                                      {c.name, Author::Local, Panel::Text, std::nullopt, c.text, c.severity},
                                      {"OpenCode", Author::Agent, Panel::Text, std::nullopt, "Two files.",
                                       Severity::Neutral},
                                      {"turn", Author::Local, Panel::Text, std::nullopt, "Worked for 0s", Severity::Ok},
                                  }));
        EXPECT_EQ(console.rows[0].output, "a.txt b.txt");
        EXPECT_EQ(console.rows[1].turn, std::optional<std::uint64_t>(1));
        EXPECT_EQ(console.rows[1].key.anchor, console.rows[0].key.anchor);
        // The answered request is forgotten; one never answered stays until the bound.
        EXPECT_EQ(console.asked_approvals.size(), c.asked_id == c.answered_id ? 0u : 1u);
    }
}

// Requests that are never answered are kept only up to the bound, oldest dropped first.
TEST(ConsoleSync, UnansweredPermissionTitlesAreBounded) {
    StructuredConsole console = new_conversation_state();
    // The ids run from 0 up to the limit plus 4. Five requests are too many, so 0 to 4 are dropped
    // and "5" becomes the oldest one kept.
    for (std::size_t i = 0; i < kConsoleAskedApprovalLimit + 5; ++i) {
        ConsoleEvent asked = make(ConsoleEventKind::ApprovalAsked, std::nullopt, std::to_string(i));
        asked.title = "call " + std::to_string(i);
        sync_console_with_provider_session(console, asked);
    }
    ASSERT_EQ(console.asked_approvals.size(), kConsoleAskedApprovalLimit);
    EXPECT_EQ(console.asked_approvals.front().request_id, "5");
    // Unanswered requests stay out of the transcript. A row appears once there is an answer to
    // show.
    EXPECT_TRUE(console.rows.empty());
    // The requests of a process are not those of the next one, though their ids repeat.
    align_console_epoch(console, 2);
    EXPECT_TRUE(console.asked_approvals.empty());
}

// A row whose text got shorter pulls the selection ends and the reading
// position on it back inside its text; positions on other rows stay.
TEST(ConsoleSync, AShorterTextClampsTheOffsetsThatPointIntoIt) {
    struct Case {
        const char* name;
        ConsoleEvent shorten;
    };
    // Built ahead of the table because the output has to be set separately. It finishes the call
    // with "ok" where 400 characters stood before.
    ConsoleEvent finished = tool(ConsoleEventKind::ToolCall, 1, "t", 2);
    finished.output = "ok";
    const Case cases[] = {
        {"completed message", text(ConsoleEventKind::TextCompleted, 1, "m", "Hi")},
        {"tool output replaced", finished},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StructuredConsole console = new_conversation_state();
        // This row comes first and is not touched by the shortening, so it can hold the end of the
        // selection that must stay put.
        sync_console_with_provider_session(console, text(ConsoleEventKind::TextCompleted, 1, "other", "Untouched text"));
        // The long text has to come from the same kind of item that the case shortens, otherwise
        // the event would create a new row instead of changing the existing one.
        if (c.shorten.kind == static_cast<std::uint8_t>(ConsoleEventKind::ToolCall)) {
            ConsoleEvent long_output = tool(ConsoleEventKind::ToolCallUpdate, 1, "t", 1);
            long_output.title = "Read";
            long_output.output = std::string(400, 'x');
            sync_console_with_provider_session(console, long_output);
        } else {
            sync_console_with_provider_session(console, text(ConsoleEventKind::TextDelta, 1, "m", std::string(400, 'x')));
        }
        ASSERT_EQ(console.rows.size(), 2u);
        const std::string shortened = console.rows[1].id, other = console.rows[0].id;
        // Offsets 300 and 250 are used below, so the old text must be longer than both for them to
        // be valid positions beforehand.
        ASSERT_GT(console.rows[1].display_chars, 300u);
        // The selection spans two rows. Only its anchor lies in the row about to shrink; the focus
        // at 9 is inside "Untouched text", which has 14 characters.
        console.selection = ConsoleSelection{{shortened, 300}, {other, 9}};
        console.reading_anchor = ReadingAnchor{shortened, 250, 0.0f};
        sync_console_with_provider_session(console, c.shorten);
        ASSERT_EQ(console.rows.size(), 2u);
        // The new length is read from the row and not written as a fixed number, because the
        // displayed text may hold more than the output alone.
        const std::uint64_t chars = console.rows[1].display_chars;
        // Without this, the old offsets might still fit into the new text and the checks below
        // would prove nothing about clamping.
        ASSERT_LT(chars, 250u);
        ASSERT_TRUE(console.selection && console.reading_anchor);
        // An offset beyond the end becomes the length of the text, which is the position behind
        // its last character.
        EXPECT_EQ(console.selection->anchor, (SelectionEnd{shortened, chars}));
        EXPECT_EQ(console.selection->focus, (SelectionEnd{other, 9}));
        EXPECT_EQ(console.reading_anchor->offset, chars);
    }
}

TEST(ConsoleSync, BoundsHoldUnderAStreamOfProviderRows) {
    StructuredConsole console = new_conversation_state();
    // The count is chosen to exceed the row limit, and each event has its own item so that each
    // one makes a row.
    for (int i = 0; i < 2100; ++i)
        sync_console_with_provider_session(console, text(ConsoleEventKind::TextCompleted, 1, std::to_string(i), "m"));
    EXPECT_EQ(console.rows.size(), kConsoleRowLimit);
    EXPECT_TRUE(console.trimmed);
    EXPECT_EQ(console.rows.front().output, "m");
    // The index from item to row shrinks together with the rows. An entry left behind would lead
    // the next event for that item to a row that is gone.
    EXPECT_EQ(console.item_rows.size(), kConsoleRowLimit);
    // A delta for a trimmed item makes a new row.
    sync_console_with_provider_session(console, text(ConsoleEventKind::TextDelta, 1, "0", "again"));
    EXPECT_EQ(console.rows.back().output, "again");

    // One huge output keeps its head and the marker; the text bound drops old rows.
    StructuredConsole big = new_conversation_state();
    // Each event carries this chunk twice, so one output is 400000 characters and the twelve items
    // together bring 4800000.
    const std::string chunk(200000, 'x');
    for (int i = 0; i < 12; ++i)
        sync_console_with_provider_session(big, text(ConsoleEventKind::CommandOutputDelta, 1, std::to_string(i), chunk + chunk));
    std::size_t bytes = 0;
    for (const auto& row : big.rows) {
        // The marker is added on top of the output limit, so a cut output is longer than the limit
        // by exactly the marker's size.
        EXPECT_EQ(row.output.size(), kConsoleOutputLimit + kOutputTruncatedMarker.size());
        EXPECT_TRUE(row.output.ends_with(kOutputTruncatedMarker));
        bytes += row.output.size() + row.title.size();
    }
    // This is a second bound over the sum of outputs and titles. Cutting single outputs does not
    // satisfy it here, so whole rows go as well, which the trimmed flag reports.
    EXPECT_LE(bytes, kConsoleTextLimit);
    EXPECT_TRUE(big.trimmed);
}

// ---- instruction rows and delivery

TEST(ConsoleInstructions, QueuedRowsSortIntoTheRunningTurnAndKeepTheRecallHistory) {
    StructuredConsole console = new_conversation_state();
    ComposerState composer;
    // The draft equals the text being queued, as when it is sent from the composer. Queuing then
    // empties the draft.
    composer.draft = "look";
    sync_console_with_provider_session(console, make(ConsoleEventKind::TurnStarted, 1));
    sync_console_with_provider_session(console, text(ConsoleEventKind::TextDelta, 1, "a", "working"));
    const std::string id = append_queued_instruction_row(console, composer, "look");
    // Local rows have their own prefix and numbering. The provider row that already exists does
    // not use up a number.
    EXPECT_EQ(id, "local-1");
    EXPECT_EQ(composer.draft, "");
    EXPECT_EQ(console.rows.back().id, id);
    EXPECT_EQ(console.rows.back().status, kQueuedInstructionStatus);
    // The instruction is queued while turn 1 runs, so it joins that turn's group and sorts behind
    // the output so far.
    EXPECT_EQ(console.rows.back().key.anchor, console.rows.front().key.anchor);
    // The queued text did not come from the composer, so what the person is typing must not be
    // cleared.
    composer.draft = "typed";
    append_queued_instruction_row(console, composer, "dictated");
    EXPECT_EQ(composer.draft, "typed");
    // Together with the two above, 102 texts are queued. The history drops its oldest entries
    // first, here "look" and "dictated", which leaves "0" in front.
    for (int i = 0; i < 100; ++i) append_queued_instruction_row(console, composer, std::to_string(i));
    EXPECT_EQ(composer.sent_history.size(), kSentHistoryLimit);
    EXPECT_EQ(composer.sent_history.front(), "0");
}

TEST(ConsoleInstructions, SentRowsAreRecordedBoundedly) {
    StructuredConsole console = new_conversation_state();
    ComposerState composer;
    // One more row than the list of sent rows can hold. No turn is given, so each id waits for a
    // turn to claim it, and the 33rd pushes out "d0".
    for (int i = 0; i < 33; ++i) {
        append_queued_delivery_row(console, "d" + std::to_string(i), "x");
        mark_instruction_sent(console, composer, console.rows.size() - 1, "x", false, std::nullopt);
    }
    EXPECT_EQ(console.queued_rows.size(), kQueuedRowLimit);
    EXPECT_EQ(console.queued_rows.front(), "d1");
    // Here the turn is known, so the record goes into the map by turn. The same row is recorded
    // for turns 0 to 32, and the lowest turn is the one dropped.
    for (std::uint64_t t = 0; t < 33; ++t) mark_instruction_sent(console, composer, 0, "x", true, t);
    EXPECT_EQ(console.turn_rows.size(), kTurnRowLimit);
    EXPECT_FALSE(console.turn_rows.contains(0));
    EXPECT_EQ(console.rows[0].status, kSentStatus);
}

TEST(ConsoleInstructions, FailedDeliveriesGiveTheDraftBack) {
    struct Case {
        const char* draft;
        bool row_exists;
        bool bound;
        const char* draft_after;
    };
    // The text returns to an empty draft, but a draft with something in it is kept. Whether a row
    // was found makes no difference to the draft.
    const Case cases[] = {
        {"", true, false, "fix it"},
        {"other", true, false, "other"},
        {"", false, false, "fix it"},
        {"", true, true, "fix it"},
    };
    for (const Case& c : cases) {
        StructuredConsole console = new_conversation_state();
        ComposerState composer;
        if (c.row_exists) append_queued_delivery_row(console, "d", "fix it");
        // A bound row has its outcome reported through its key. Matching by text therefore skips
        // it, even though the text is the same.
        if (c.bound) bind_send_key(console, "key", "d");
        composer.draft = c.draft;
        mark_instruction_not_sent(console, composer, "fix it");
        EXPECT_EQ(composer.draft, c.draft_after);
        const ConsoleEntry& last = console.rows.back();
        // An unbound row that matches is changed in place. In the other cases the failure still
        // has to be visible, so a new row carries the message as its name.
        if (c.row_exists && !c.bound) {
            ASSERT_EQ(console.rows.size(), 1u);
            EXPECT_EQ(last.status, kNotSentDraftRetained);
        } else {
            // Not found (or reported through its key): a row of its own.
            EXPECT_EQ(last.name, kNotSentDraftRetained);
            EXPECT_EQ(last.author, Author::User);
            if (c.bound) {
                // The bound row must stay queued, because the outcome of its own send is still
                // open.
                EXPECT_EQ(console.rows.front().status, kQueuedStatus);
            }
        }
        EXPECT_EQ(last.severity, Severity::Bad);
    }
}

TEST(ConsoleInstructions, SendOutcomesOfTheComposer) {
    struct Case {
        bool latest;
        bool uncertain;
        const char* draft;
        const char* status;
        const char* draft_after;
    };
    // Two facts decide what happens. The text goes back only if the send is the composer's latest,
    // has surely failed and the draft is empty. An uncertain send may have arrived, so its text is
    // not offered again, which could lead to sending it twice.
    const Case cases[] = {
        {true, false, "", "not sent \u00B7 draft retained", "hello"},
        {true, false, "new text", "not sent \u00B7 draft retained", "new text"},
        {true, true, "", "send outcome uncertain", ""},
        {false, false, "", "not sent", ""},
        {false, true, "", "send outcome uncertain", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.status);
        StructuredConsole console = new_conversation_state();
        ComposerState composer;
        queue_user_instruction_row(console, composer, "k", "hello");
        EXPECT_EQ(console.last_sent_row, console.rows[0].id);
        // Stands for a later send having taken over as the latest. This row's text then no longer
        // belongs in the composer.
        if (!c.latest) console.last_sent_row = "another";
        composer.draft = c.draft;
        mark_composer_send_outcome(console, composer, "k", c.uncertain);
        EXPECT_EQ(console.rows[0].status, c.status);
        EXPECT_EQ(console.rows[0].severity, Severity::Bad);
        EXPECT_EQ(composer.draft, c.draft_after);
        // Only queued rows change.
        mark_composer_send_outcome(console, composer, "k", !c.uncertain);
        EXPECT_EQ(console.rows[0].status, c.status);
    }
}

// While dispatching is blocked the composer's latest send comes back: a bound
// row shows "not sent · draft retained", an unbound text goes to the draft.
TEST(ConsoleInstructions, BlockedDispatchRestoresTheLatestComposerSend) {
    struct Case {
        const char* name;
        bool unbind;        // the row's binding is gone (another key took it over)
        bool already_sent;  // the dispatch reached the provider first
        const char* draft;
        std::vector<std::string> statuses;
        const char* draft_after;
    };
    const std::string kept = std::string(kNotSentDraftRetained);
    const Case cases[] = {
        {"bound, empty composer", false, false, "", {kept}, "hello"},
        {"bound, typed draft kept", false, false, "other", {kept}, "other"},
        {"unbound row matched by text", true, false, "", {kept}, "hello"},
        {"sent before the block", false, true, "", {std::string(kSentStatus)}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StructuredConsole console = new_conversation_state();
        ComposerState composer;
        queue_user_instruction_row(console, composer, "k", "hello");
        // Without the binding the row can no longer be reached through its key, so the restore has
        // to find it by its text.
        if (c.unbind) console.send_keys.clear();
        // The row already reads "sent" when the block is noticed, so neither its status nor the
        // draft may change.
        if (c.already_sent) mark_sent_by_key(console, composer, "k", 1);
        composer.draft = c.draft;
        restore_failed_composer_sends(console, composer);
        std::vector<std::string> statuses;
        for (const auto& row : console.rows) statuses.push_back(row.status.value_or("-"));
        EXPECT_EQ(statuses, c.statuses);
        EXPECT_EQ(composer.draft, c.draft_after);
        // Clearing the remembered text marks the restore as done. It happens in the already sent
        // case too, and it is what makes repeated calls harmless.
        EXPECT_FALSE(console.last_sent_text);
        // Every later blocked frame changes nothing more.
        const std::uint64_t changes = console.change_count;
        restore_failed_composer_sends(console, composer);
        EXPECT_EQ(console.change_count, changes);
        EXPECT_EQ(console.rows.size(), c.statuses.size());
    }
    // A send whose row was dropped gives its text back as a new row.
    StructuredConsole console = new_conversation_state();
    ComposerState composer;
    // The text is remembered but no row holds it, as after trimming. The person still gets the
    // text back in the draft, and a new row reports the failure.
    console.last_sent_text = "lost";
    restore_failed_composer_sends(console, composer);
    ASSERT_EQ(console.rows.size(), 1u);
    EXPECT_EQ(console.rows[0].name, kNotSentDraftRetained);
    EXPECT_EQ(console.rows[0].output, "lost");
    EXPECT_EQ(console.rows[0].severity, Severity::Bad);
    EXPECT_EQ(composer.draft, "lost");
}

TEST(ConsoleInstructions, ToolOutputConfirmsInstructions) {
    struct Case {
        const char* id;
        bool by_key;
        const char* confirmed;
    };
    // Only a plain non-negative number may form the key "event-7". A negative id, an id given as a
    // string, or a caller that does not allow keys falls back to matching by text.
    const Case cases[] = {{"7", true, "keyed"}, {"-1", true, "free"}, {"\"7\"", true, "free"}, {"7", false, "free"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        StructuredConsole console = new_conversation_state();
        ComposerState composer;
        // Both rows have the same text and the bound one comes first. Text matching must still
        // pass over it and take the unbound row, so the two ways of confirming give different
        // results.
        append_queued_delivery_row(console, "keyed", "read me");
        bind_send_key(console, "event-7", "keyed");
        append_queued_delivery_row(console, "free", "read me");
        // The JSON stands on a line of its own after other output with a carriage return, so the
        // text has to be searched line by line. The second event lacks the instruction prefix and
        // must confirm nothing.
        const std::string output = std::string("ok\r\n{\"events\":[{\"id\":") + c.id +
                                   ",\"summary\":\"User instruction: read me\"},{\"summary\":\"other\"}]}\n";
        confirm_instructions_from_tool_output(console, composer, output, c.by_key, 5);
        for (const auto& row : console.rows)
            EXPECT_EQ(row.status, row.id == c.confirmed ? kSentStatus : kQueuedStatus) << row.id;
    }
    StructuredConsole console = new_conversation_state();
    ComposerState composer;
    append_queued_delivery_row(console, "empty", "");
    // Neither line is valid JSON. Such output is ordinary for a tool, so it is passed over and the
    // row keeps waiting.
    confirm_instructions_from_tool_output(console, composer, "not json\n{broken", true, std::nullopt);
    EXPECT_EQ(console.rows[0].status, kQueuedStatus);
    // Nothing is left after the prefix, and an empty text still matches a row whose text is empty.
    confirm_instructions_from_tool_output(console, composer, "{\"events\":[{\"summary\":\"User instruction: \"}]}",
                                          true, std::nullopt);
    EXPECT_EQ(console.rows[0].status, kSentStatus);
}

TEST(ConsoleInstructions, DeliveryRowsHistoryAndDeferredMoves) {
    StructuredConsole console = new_conversation_state();
    append_queued_delivery_row(console, "d", "once");
    // A delivery id stands for one row. A repeated delivery must not show the instruction twice.
    append_queued_delivery_row(console, "d", "twice");
    ASSERT_EQ(console.rows.size(), 1u);
    EXPECT_EQ(console.rows[0].key.row_class, kInstructionRowClass);

    // The speaker is compared without regard to case, so "YOU" is the person and another name is
    // the agent. Restored rows take anchor 0, which sorts them ahead of the live row that was
    // there first.
    load_console_history(console, {{"YOU", "earlier question"}, {"Codex", "earlier answer"}});
    ASSERT_EQ(console.rows.size(), 3u);
    EXPECT_EQ(console.rows[0].author, Author::User);
    EXPECT_EQ(console.rows[1].author, Author::Agent);
    EXPECT_EQ(console.rows[0].key.anchor, 0u);
    // The person's restored message reads "sent", as its live row did.
    EXPECT_EQ(console.rows[0].status, kSentStatus);
    EXPECT_FALSE(console.rows[1].status);
    // History is loaded once. A second load would otherwise repeat the conversation.
    load_console_history(console, {{"you", "again"}});
    EXPECT_EQ(console.rows.size(), 3u);

    StructuredConsole shown = new_conversation_state();
    // The queued delivery above did not prevent loading, but an agent's message already in the
    // console does, so old rows are not mixed into a live conversation.
    append_agent_message_row(shown, "hello");
    load_console_history(shown, {{"you", "old"}});
    EXPECT_EQ(shown.rows.size(), 1u);

    // A row at an end of the selection keeps its place until the selection ends.
    StructuredConsole moving = new_conversation_state();
    const std::string a = append_local_console_row(moving, "n", "a", Author::Local, Severity::Neutral);
    append_local_console_row(moving, "n", "b", Author::Local, Severity::Neutral);
    // Both ends of the selection lie on the first row. Moving that row now would shift the text
    // under the person's selection.
    moving.selection = ConsoleSelection{{a, 0}, {a, 1}};
    // Anchor 99 would sort the row behind the other one. Instead it stays at position 0 and the
    // wanted key is kept as pending.
    move_console_row_placement(moving, 0, RowKey{0, 99, 1, 1});
    EXPECT_EQ(moving.rows[0].id, a);
    EXPECT_EQ(moving.rows[0].pending_key, (RowKey{0, 99, 1, 1}));
    moving.selection.reset();
    // With the selection gone, the same move takes effect: the row goes to position 1 and the
    // pending key is cleared.
    move_console_row_placement(moving, 0, RowKey{0, 99, 1, 1});
    EXPECT_EQ(moving.rows[1].id, a);
    EXPECT_FALSE(moving.rows[1].pending_key);
}

}  // namespace
// A queued prompt's tracker goes once the provider no longer lists the prompt
// as "queued"; its row then loses its pending status and counts as changed.
TEST(PromptTrackers, GoOnceTheirPromptStopsWaitingAndClearTheirRow) {
    struct Case {
        const char* name;
        std::vector<PendingPrompt> pending;
        bool kept;
    };
    // The match on the state is exact and respects case, so "Queued" does not keep a tracker. The
    // key has to match as well: another prompt that is queued does not help this one, and an empty
    // list removes the tracker.
    const std::vector<Case> cases = {
        {"still queued", {{"other", "started"}, {"p", "queued"}}, true},
        {"started", {{"p", "started"}}, false},
        {"paused", {{"p", "paused"}}, false},
        {"Queued is not queued", {{"p", "Queued"}}, false},
        {"another key queued", {{"q", "queued"}}, false},
        {"empty list", {}, false},
    };
    for (const Case& c : cases) {
        for (bool following : {true, false}) {
            StructuredConsole console = new_conversation_state();
            ComposerState composer;
            const std::string row = append_queued_instruction_row(console, composer, "look at the tests");
            track_queued_prompt(console, "p", row);
            console.following = following;
            // Read after the setup, because queuing the instruction moves these counters too. The
            // expectations below measure the pruning alone.
            const std::uint64_t changes = console.change_count, unread = console.unread;
            const std::uint64_t revision = console.rows.back().revision;
            const auto removed = prune_unqueued_prompt_trackers(console, c.pending);
            const ConsoleEntry& shown = console.rows.back();
            EXPECT_EQ(console.prompt_trackers.contains("p"), c.kept) << c.name;
            if (c.kept) {
                EXPECT_TRUE(removed.empty()) << c.name;
                EXPECT_EQ(shown.status, std::optional<std::string>(std::string(kQueuedInstructionStatus))) << c.name;
                EXPECT_EQ(console.change_count, changes) << c.name;
                // A kept tracker must leave the row and the counters as they were, so the checks
                // for a removed one do not apply.
                continue;
            }
            // The result names the key and the row of what was removed, so the caller can tell
            // which prompts stopped waiting.
            EXPECT_EQ(removed, (std::vector<std::pair<std::string, std::string>>{{"p", row}})) << c.name;
            // The status is removed and not replaced by another: leaving the queue does not say
            // how the prompt ended. The text itself stays.
            EXPECT_EQ(shown.status, std::nullopt) << c.name;
            EXPECT_EQ(shown.output, "look at the tests") << c.name;
            EXPECT_EQ(shown.revision, revision + 1) << c.name;
            EXPECT_EQ(console.change_count, changes + 1) << c.name;
            // A reader who follows the end sees the change at once, so it counts as unread only
            // when the view is not following.
            EXPECT_EQ(console.unread, following ? unread : unread + 1) << c.name;
        }
    }
}

TEST(PromptTrackers, PassInKeyOrderTouchOneRowEachAndSaturate) {
    StructuredConsole console = new_conversation_state();
    ComposerState composer;
    const std::string first = append_queued_instruction_row(console, composer, "one");
    const std::string second = append_queued_instruction_row(console, composer, "two");
    // The keys are added out of order to show that the result follows key order and not the order
    // of tracking. The second row has two trackers, "a" and "d".
    track_queued_prompt(console, "b", first);
    track_queued_prompt(console, "a", second);
    track_queued_prompt(console, "c", "local-gone");  // its row was dropped
    track_queued_prompt(console, "d", second);
    console.following = false;
    // The counter starts at its largest value, where one more step would wrap to 0 and make the
    // unread changes disappear.
    console.unread = std::numeric_limits<std::uint64_t>::max();
    const std::uint64_t changes = console.change_count;
    // Only "d" still waits. Removing "a" clears the second row's status even though "d" points to
    // that row too, which is why both rows end without a status.
    const auto removed = prune_unqueued_prompt_trackers(console, {{"d", "queued"}});
    EXPECT_EQ(removed, (std::vector<std::pair<std::string, std::string>>{
                           {"a", second}, {"b", first}, {"c", "local-gone"}}));
    // Three trackers go but two rows change: "c" is still removed and reported although its row no
    // longer exists.
    EXPECT_EQ(console.change_count, changes + 2) << "a missing row changes nothing";
    EXPECT_EQ(console.unread, std::numeric_limits<std::uint64_t>::max());
    for (const ConsoleEntry& row : console.rows) EXPECT_EQ(row.status, std::nullopt) << row.id;
    EXPECT_EQ(console.prompt_trackers.size(), 1u);
    // An empty map stays empty.
    console.prompt_trackers.clear();
    EXPECT_TRUE(prune_unqueued_prompt_trackers(console, {}).empty());
    EXPECT_TRUE(console.prompt_trackers.empty());
}

}  // namespace vantoril::conversation
