/*
 * Checks how recognised text enters a draft: appending once, replacing a live transcript while the
 * user speaks, settling the final text after the user has typed, and revealing new characters over
 * time. It also covers the target that says where text goes, with its validation and JSON form.
 * Live insertion depends on the order of calls: a LiveInsertion remembers what was last written,
 * and later calls compare the draft with it before changing anything. Most tests edit a draft in
 * place and then check that a refused call left it untouched.
 */
#include <gtest/gtest.h>

#include "features/dictation/insertion.h"
#include "json/record.h"
#include "json/writer.h"

namespace vantoril::dictation {
namespace {

TEST(AppendTranscription, CleansTrimsAndSeparates) {
    struct Case {
        const char* what;
        std::string draft;
        std::string text;
        bool single_line;
        std::string want;
        bool added;
    };
    // A separating space is added when the draft is not empty and does not already end in white
    // space. U+0085 is both a C1 control and a line break: multi-line text drops it, single-line
    // text turns it into a space. Each line feed becomes its own space, so two of them give two.
    const Case cases[] = {
        {"letter end gets a space", "note", "hello", false, "note hello", true},
        {"space end gets none", "note ", "hello", false, "note hello", true},
        {"line feed end gets none", "note\n", "hello", false, "note\nhello", true},
        {"empty draft gets none", "", "hello", false, "hello", true},
        {"surrounding spaces trimmed", "", "  word  ", false, "word", true},
        {"only white space adds nothing", "keep", " \n \t ", false, "keep", false},
        {"carriage return dropped", "", "one\r\ntwo", false, "one\ntwo", true},
        {"C1 controls dropped", "", "a\u0085b\u009fc", false, "abc", true},
        {"single line: one line feed is one space", "", "one\ntwo", true, "one two", true},
        {"single line: two line feeds are two spaces", "", "one\n\ntwo", true, "one  two", true},
        {"single line: NEL is a space there", "", "a\u0085b", true, "a b", true},
        {"no-break space end is white space", "x\u00a0", "y", false, "x\u00a0y", true},
        {"ideographic space trimmed", "", "\u3000word\u3000", false, "word", true},
    };
    for (const Case& c : cases) {
        // The function edits the draft in place and the cases are const, so it works on a copy.
        std::string draft = c.draft;
        auto r = append_transcription(draft, c.text, c.single_line);
        ASSERT_TRUE(r) << c.what << ": " << r.error();
        EXPECT_EQ(*r, c.added) << c.what;
        EXPECT_EQ(draft, c.want) << c.what;
    }
}

TEST(AppendTranscription, HoldsTheSizeLimitsExactly) {
    struct Case {
        const char* what;
        std::size_t draft_size;
        char draft_end;
        std::size_t text_size;
        bool single_line;
        const char* failure;
    };
    // The separator counts towards the limit. 65,530 bytes ending in a letter, plus a space and 5
    // bytes, make exactly 65,536; with 6 bytes it is refused. The single-line draft already ends
    // in a space, so 16,382 plus 1 gives its limit of 16,383.
    const Case cases[] = {
        {"multi-line exactly full", 65'530, 'a', 5, false, nullptr},
        {"multi-line one over", 65'530, 'a', 6, false, "The draft is full. Shorten it, then insert the transcription again"},
        {"single-line exactly full", 16'382, ' ', 1, true, nullptr},
        {"single-line one over", 16'382, ' ', 2, true, "The draft is full. Shorten it, then insert the transcription again"},
        {"text over 16,384 bytes even if it trims shorter", 0, 'a', 16'385, false,
         "Transcription exceeds the text limit"},
    };
    for (const Case& c : cases) {
        std::string draft(c.draft_size, 'x');
        // The last byte decides whether a separator is added. back() on an empty string is
        // undefined, hence the check for the case with draft size 0.
        if (!draft.empty()) draft.back() = c.draft_end;
        const std::string before = draft;
        std::string text(c.text_size, 'y');
        // 16,380 spaces and "word " make 16,385 bytes that would trim to 4. The refusal shows that
        // the limit is tested on the text as received.
        if (c.text_size > 16'384) text = std::string(16'380, ' ') + "word ";
        auto r = append_transcription(draft, text, c.single_line);
        if (c.failure) {
            ASSERT_FALSE(r) << c.what;
            EXPECT_EQ(r.error(), c.failure) << c.what;
            // A refused append must leave the draft byte for byte as it was, since the user is
            // told to shorten it and try again.
            EXPECT_EQ(draft, before) << c.what;
        } else {
            ASSERT_TRUE(r) << c.what << ": " << r.error();
            EXPECT_EQ(draft.size(), c.single_line ? 16'383u : 65'536u) << c.what;
        }
    }
}

TEST(DictationTarget, ValidityAndTerminalKind) {
    const Target good{"1", "2", "agent-prompt", "3"};
    struct Case {
        const char* what;
        Target target;
        bool valid;
        bool terminal;
    };
    // Fields must be non-empty, at most 512 bytes and free of control characters, C1 included.
    // Being a terminal is decided by the prefix "terminal" of the input name, so "terminal-line"
    // counts and "termina" does not.
    const Case cases[] = {
        {"good", good, true, false},
        {"empty generation", {"1", "2", "agent-prompt", ""}, false, false},
        {"input of 513 bytes", {"1", "2", std::string(513, 'a'), "3"}, false, false},
        {"input of 512 bytes", {"1", "2", std::string(512, 'a'), "3"}, true, false},
        {"tab inside entity", {"1", "2\t", "agent-prompt", "3"}, false, false},
        {"C1 control inside", {"1", "2\u0085", "agent-prompt", "3"}, false, false},
        {"terminal line", {"1", "2", "terminal-line", "3"}, true, true},
        {"just the word", {"1", "2", "terminal", "3"}, true, true},
        {"a shorter prefix", {"1", "2", "termina", "3"}, true, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(is_valid_dictation_target(c.target), c.valid) << c.what;
        EXPECT_EQ(is_terminal_target(c.target), c.terminal) << c.what;
    }
    // The generation is the third argument here but the last member of Target, so 5 ends up behind
    // the input name.
    EXPECT_EQ(make_dictation_target(12, 34, 5, "agent-prompt"), (Target{"12", "34", "agent-prompt", "5"}));
}

TEST(DictationTarget, JsonKeysAreFixed) {
    // The keys are written in alphabetical order, not in member order.
    EXPECT_EQ(json::write_compact(encode_dictation_target({"1", "2", "agent-prompt", "3"})),
              R"({"entity":"2","generation":"3","input":"agent-prompt","workspace":"1"})");
    struct Case {
        const char* text;
        const char* failure_part;  // nullptr: read
    };
    // An object may list its keys in any order, but their spelling and case must match and an
    // extra key is an error. An array is read by position: workspace, entity, input, generation.
    const Case cases[] = {
        {R"({"generation":"3","workspace":"1","entity":"2","input":"x"})", nullptr},
        {R"({"workspace":"1","entity":"2","input":"x","generation":"3","note":"n"})",
         "unknown field `note`, expected one of `workspace`, `entity`, `input`, `generation`"},
        {R"({"Workspace":"1","entity":"2","input":"x","generation":"3"})", "unknown field `Workspace`"},
        {R"(["1","2","x","3"])", nullptr},
        {"5", "invalid type: integer `5`, expected struct Target"},
        {R"("target")", "expected struct Target"},
    };
    for (const Case& c : cases) {
        auto r = json::read_record_from_text<Target>(c.text);
        if (!c.failure_part) EXPECT_TRUE(r) << c.text;
        else {
            ASSERT_FALSE(r) << c.text;
            EXPECT_NE(r.error().find(c.failure_part), std::string::npos) << r.error();
        }
    }
}

TEST(LiveInsertion, EachTranscriptReplacesThePreviousOne) {
    LiveInsertion state;
    std::string draft = "note";
    ASSERT_TRUE(replace_live_transcription(state, draft, "hello", false));
    EXPECT_EQ(draft, "note hello");
    ASSERT_TRUE(replace_live_transcription(state, draft, "hello there", false));
    EXPECT_EQ(draft, "note hello there");
    // A transcript that trims to nothing takes back the live text together with the space put
    // before it, so the draft is "note" again and not "note ".
    ASSERT_TRUE(replace_live_transcription(state, draft, "  ", false));
    EXPECT_EQ(draft, "note");
}

TEST(LiveInsertion, AnEditedDraftIsRefusedAndKept) {
    LiveInsertion state;
    std::string draft = "note";
    ASSERT_TRUE(replace_live_transcription(state, draft, "hello", false));
    draft += " typed";
    // The state is copied before the refused call to show that the call changes neither the draft
    // nor the record of what was written.
    const LiveInsertion before = state;
    auto r = replace_live_transcription(state, draft, "hello again", false);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "Dictation stopped because you edited the draft; your edits were kept");
    EXPECT_EQ(draft, "note hello typed");
    EXPECT_EQ(state.last_written, before.last_written);
}

TEST(LiveInsertion, FinishAfterAnEditPutsTheFinalTextBeforeTheTypedWords) {
    struct Case {
        const char* what;
        std::string final_text;
        std::string want;
    };
    // "hello world" begins with the live "hello", so it takes its place and the typed tail
    // follows. "jello world" changes a word that is already in the draft, so nothing is replaced
    // and the extra word is not added either.
    const Case cases[] = {
        {"the final text extends the live one", "hello world", "note hello world typed"},
        {"the recognizer changed an earlier word", "jello world", "note hello typed"},
    };
    for (const Case& c : cases) {
        LiveInsertion state;
        std::string draft = "note";
        ASSERT_TRUE(replace_live_transcription(state, draft, "hello", false));
        draft += " typed";
        finish_after_draft_edit(state, draft, c.final_text, false);
        EXPECT_EQ(draft, c.want) << c.what;
    }
}

TEST(LiveInsertion, FinishAfterAnEditLeavesTheDraftWhenAConditionFails) {
    struct Case {
        const char* what;
        std::string before;       // the draft before the recording
        bool started;             // a live insertion happened
        std::string edited_draft; // the draft after the user's edit; empty: live text + " typed"
        std::string final_text;
        bool single_line;
    };
    // In each of these cases the draft must stay as the user left it. In the last one, 16,370
    // bytes, a space and "hello world" make 16,382 and would fit by themselves; the 6 bytes of "
    // typed" bring it to 16,388, past the single-line limit of 16,383.
    const Case cases[] = {
        {"no live insertion yet", "note", false, "note typed", "hello world", false},
        {"the edit went inside the live text", "note", true, "note help", "hello world", false},
        {"the final text cleans to nothing", "note", true, "", " \n ", false},
        {"the final text is over the text limit", "note", true, "", std::string(16'385, 'h'), false},
        {"candidate and tail pass the single-line limit", std::string(16'370, 'x'), true, "",
         "hello world", true},
    };
    for (const Case& c : cases) {
        LiveInsertion state;
        std::string draft = c.before;
        if (c.started) {
            ASSERT_TRUE(replace_live_transcription(state, draft, "hello", c.single_line)) << c.what;
        }
        // An empty edited_draft stands for typing at the end. It is built from the draft after the
        // live insertion, so the live text is still in it.
        draft = c.edited_draft.empty() ? draft + " typed" : c.edited_draft;
        const std::string edited = draft;
        finish_after_draft_edit(state, draft, c.final_text, c.single_line);
        EXPECT_EQ(draft, edited) << c.what;
    }
}

TEST(DraftReveal, TypesNewCharactersOutOverAThirdOfASecond) {
    DraftReveal r;
    // Set well before time 0, so "hello" is fully shown when the next target arrives and just the
    // added part is animated.
    set_target(r, "hello", -2.0);
    EXPECT_EQ(reveal_text(r, -1.0, false), "hello");
    set_target(r, "hello world", 0.0);
    EXPECT_EQ(reveal_text(r, 0.0, false), "hello");
    // Six characters are new, " world". Half of the 0.35 seconds reveals three of them, which
    // gives "hello wo".
    EXPECT_EQ(reveal_text(r, 0.175, false), "hello wo");
    EXPECT_EQ(reveal_text(r, 0.35, false), "hello world");
    // The same text again does not restart the animation.
    set_target(r, "hello world", 20.0);
    EXPECT_EQ(r.started_at, 0.0);
}

TEST(DraftReveal, CorrectionsShowAtOnceAndCharactersStayWhole) {
    DraftReveal r;
    set_target(r, "abcdefghi", 0.0);
    reveal_text(r, 1.0, false);
    // Nine characters were on screen, so nine are shown at once, the corrected "XYZ" included; the
    // two beyond that length, "jk", are typed out. A shorter target, as in the next step, appears
    // immediately.
    set_target(r, "abcdefXYZjk", 2.0);
    EXPECT_EQ(reveal_text(r, 2.0, false), "abcdefXYZ");
    set_target(r, "abc", 3.0);
    EXPECT_EQ(reveal_text(r, 3.0, false), "abc");
    set_target(r, "abcé😀", 4.0);
    // Counting goes by character, not by byte. 0.165 of 0.35 seconds is about 0.94 of the two new
    // characters, and one of them appears whole. With the last argument true the full text is
    // shown without waiting.
    EXPECT_EQ(reveal_text(r, 4.0 + 0.35 / 2 - 0.01, false), "abcé");
    EXPECT_EQ(reveal_text(r, 4.0, true), "abcé😀");
}

}  // namespace
}  // namespace vantoril::dictation
