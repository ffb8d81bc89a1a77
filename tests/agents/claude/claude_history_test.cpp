// The Claude CLI's files: transcript lookup and titles, process records,
// moving a transcript, and restoring a transcript into a conversation.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "agents/claude/claude_history.h"
#include "agents/claude/claude_restore.h"
#include "agents/claude/claude_wire.h"
#include "storage/profile.h"
#include "support/files.h"
#include "support/run_program.h"

namespace vantoril::agents {
namespace {

namespace fs = std::filesystem;

// The two ids differ in their first character alone, so kId sorts before kOther. The listing test
// counts on that order when two transcripts carry the same time.
const std::string kId = "0b5c3a4e-1111-4222-8333-944455556666";
const std::string kOther = "1b5c3a4e-1111-4222-8333-944455556666";

// Home, data and config folders of their own under one temporary root.
struct PrivateHome {
    // Members are initialised in the order they are declared, so dir has to stay above root, whose
    // initialiser reads dir.path(). env comes last and is therefore destroyed first, before the
    // temporary folder's object goes.
    test::TempDir dir;
    fs::path root{dir.path()};
    test::ScopedEnv env;
    PrivateHome() {
        // The three variables just name folders below the root; nothing is created here. A test
        // that needs one of them filled does so itself or leaves it to the code it calls.
        env.set("HOME", (root / "home").string());
        env.set("XDG_DATA_HOME", (root / "data").string());
        env.set("XDG_CONFIG_HOME", (root / "config").string());
    }
};

TEST(ClaudeHistory, ProjectFolderNames) {
    // The colon, the backslashes and the underscore each turn into one "-", so "C:\" becomes
    // "C--". Runs are not folded into a single dash.
    EXPECT_EQ(claude_project_folder_name("C:\\Users\\dev\\my_app"), "C--Users-dev-my-app");
    // The replacement counts characters, not UTF-8 bytes: the colon, the backslash and six
    // Cyrillic letters give eight dashes. Counting bytes would give fourteen, since each of those
    // letters takes two.
    EXPECT_EQ(claude_project_folder_name("D:\\Проект"), "D--------");
    EXPECT_EQ(claude_project_folder_name("a-b"), "a-b");
    EXPECT_EQ(claude_project_folder_name("a b.c"), "a-b-c");
    EXPECT_EQ(claude_project_folder_name("/home/me/proj"), "-home-me-proj");
    EXPECT_EQ(claude_project_folder_name(""), "");
}

TEST(ClaudeHistory, LocatesTranscriptsWhateverTheTrailingSeparators) {
    test::TempDir root;
    const fs::path config = fs::path(root.path()) / "config";
    // The transcript has to lie in the folder whose name is derived from the project path:
    // "/work/proj" becomes "-work-proj". The file name is the session id plus ".jsonl".
    test::write_file_with_folders(config / "projects" / "-work-proj" / (kId + ".jsonl"), "{}\n");
    EXPECT_EQ(locate_claude_transcript(config, "/work/proj", kId), config / "projects" / "-work-proj" / (kId + ".jsonl"));
    // Trailing separators are dropped before the folder name is made. Were they kept,
    // "/work/proj//" would become "-work-proj--" and the lookup would miss the file.
    EXPECT_EQ(locate_claude_transcript(config, "/work/proj//", kId), locate_claude_transcript(config, "/work/proj", kId));
    // Three ways to find nothing: a well-formed id without a file, an id that contains a path, and
    // a relative configuration folder. Each gives an empty result, so a caller needs one check for
    // them.
    EXPECT_FALSE(locate_claude_transcript(config, "/work/proj", kOther));
    EXPECT_FALSE(locate_claude_transcript(config, "/work/proj", "../x"));
    EXPECT_FALSE(locate_claude_transcript("relative", "/work/proj", kId));
}

TEST(ClaudeHistory, ListsTranscriptsWithTitlesNewestFirst) {
    test::TempDir root;
    const fs::path folder = fs::path(root.path());
    // In these raw strings a \n inside the parentheses is a JSON escape within the text, while the
    // separate "\n" literal after them ends the line of the file. Both kinds are needed, because a
    // transcript holds one JSON value a line.
    const std::string meta = R"({"type":"user","isMeta":true,"message":{"content":"caveat"}})" "\n";
    const std::string tag = R"({"type":"user","message":{"content":"<command-name>x</command-name>"}})" "\n";
    // The title has to skip the meta line and the command tag line and come from the third one. Of
    // "  Fix the crane\nand more" it keeps the first line without the leading spaces: "Fix the
    // crane".
    test::write_file_with_folders(folder / (kId + ".jsonl"),
          meta + tag + R"({"type":"user","message":{"content":"  Fix the crane\nand more"}})" "\n");
    // Content may also be an array of parts. The title takes the text parts, passes over the image
    // and joins with one space, so "a" and "b" give "a b".
    test::write_file_with_folders(folder / (kOther + ".jsonl"),
          R"({"type":"user","message":{"content":[{"type":"text","text":"a"},{"type":"image"},{"type":"text","text":"b"}]}})" "\n");
    const std::string third = "2b5c3a4e-1111-4222-8333-944455556666";
    // One hundred characters go in and eighty are expected back, which pins the length at which a
    // title is cut.
    test::write_file_with_folders(folder / (third + ".jsonl"), R"({"type":"user","message":{"content":")" + std::string(100, 'x') + "\"}}\n");
    // Neither of these two files may be listed: "notes" is not a session id, and the other has a
    // valid id but the extension ".json". That is why the list below has three entries and not
    // five.
    test::write_file_with_folders(folder / "notes.jsonl", "{}\n");
    test::write_file_with_folders(folder / (kId + ".json"), "{}\n");
    const auto t = fs::file_time_type::clock::now();
    // The times are set by hand from one clock reading, since files written this close together
    // have no dependable order. kId and kOther get exactly the same time so that the tie has to be
    // settled by id.
    fs::last_write_time(folder / (kId + ".jsonl"), t - std::chrono::hours(1));
    fs::last_write_time(folder / (kOther + ".jsonl"), t - std::chrono::hours(1));
    fs::last_write_time(folder / (third + ".jsonl"), t);

    auto listed = list_claude_sessions(folder);
    ASSERT_EQ(listed.size(), 3u);
    EXPECT_EQ(listed[0].session_id, third);
    EXPECT_EQ(listed[0].title, std::string(80, 'x'));
    EXPECT_EQ(listed[1].session_id, kId);  // same time: by id
    EXPECT_EQ(listed[1].title, "Fix the crane");
    EXPECT_EQ(listed[2].title, "a b");
    EXPECT_TRUE(has_claude_transcripts(folder));
    // A folder that does not exist is answered with false rather than an exception, so callers may
    // ask before the folder has been made.
    EXPECT_FALSE(has_claude_transcripts(folder / "missing"));
}

TEST(ClaudeHistory, ProcessRecordsNameLiveSessions) {
    test::TempDir root;
    const fs::path config = fs::path(root.path());
    // The record names the test's own process, because that one is certain to be running while the
    // test asks for live sessions.
    const auto me = static_cast<std::uint32_t>(::getpid());
    test::write_file_with_folders(config / "sessions" / (std::to_string(me) + ".json"),
          R"({"pid":)" + std::to_string(me) + R"(,"sessionId":")" + kId + "\"}");
    // Records that cannot be used: a negative pid, a pid of 2^32, which is one more than 32 bits
    // can hold, and text that is not JSON. They are skipped one by one, so a bad file does not
    // cost the good record its place in the list.
    test::write_file_with_folders(config / "sessions" / "2.json", R"({"pid":-2,"sessionId":"x"})");
    test::write_file_with_folders(config / "sessions" / "3.json", R"({"pid":4294967296,"sessionId":"y"})");
    test::write_file_with_folders(config / "sessions" / "4.json", "not json");
    EXPECT_EQ(list_live_claude_sessions(config), std::vector<std::string>{kId});
    // This lookup goes by pid instead of going through the list. For the next number up there is
    // no record file, so the result is empty.
    EXPECT_EQ(read_claude_process_session(config, me), std::optional<std::string>(kId));
    EXPECT_FALSE(read_claude_process_session(config, me + 1));
}

TEST(ClaudeHistory, MovingATranscriptRefusesBeforeMovingAnything) {
    test::TempDir root;
    const fs::path source = fs::path(root.path()) / "projects" / "-work";
    const fs::path history = fs::path(root.path()) / "history";
    // The source folder does not exist yet, and still the first call reports the id and not the
    // missing file. The form of the id is checked before the disk is looked at.
    EXPECT_EQ(move_claude_transcript(source, history, "nope").error(), "Not a Claude Code session id");
    EXPECT_EQ(move_claude_transcript(source, history, kId).error(), "The conversation's transcript is no longer there");
    test::write_file_with_folders(source / (kId + ".jsonl"), "{}\n");
    // A session may have a folder named after its id beside its transcript. It has to travel with
    // the file, or the moved conversation would lose what is stored there.
    test::write_file_with_folders(source / kId / "tool-1.txt", "out");
    test::write_file_with_folders(history / (kId + ".jsonl"), "{}\n");
    // The history already holds a file of that name, so the move is refused instead of overwriting
    // it. The next check shows that the source is still in its place.
    EXPECT_EQ(move_claude_transcript(source, history, kId).error(), "The terminal already holds that conversation");
    EXPECT_TRUE(fs::exists(source / (kId + ".jsonl")));
    fs::remove(history / (kId + ".jsonl"));
    ASSERT_TRUE(move_claude_transcript(source, history, kId).ok());
    EXPECT_TRUE(fs::exists(history / (kId + ".jsonl")));
    // Both halves have arrived: the transcript and the folder with its contents, under the same
    // names as before.
    EXPECT_TRUE(fs::exists(history / kId / "tool-1.txt"));
    EXPECT_FALSE(fs::exists(source / (kId + ".jsonl")));
}

TEST(ClaudeHistory, AccountFoldersWorkspaceConversationsAndAdoption) {
    PrivateHome home;
    const fs::path& r = home.root;
    // A value inherited from the environment the tests run in would take the place of the home
    // folder's ".claude", which the expectations below are built on.
    home.env.unset("CLAUDE_CONFIG_DIR");
    const auto dirs = storage::resolve_program_directories();
    ASSERT_TRUE(dirs);
    const fs::path accounts = dirs->local_data / "accounts";
    // The part after "claude-" must be a number that fits in 64 bits. "+7" is read as 7; the empty
    // one, "x7" and "-1" are left out, and so is the last, which is 2^64 and thus one too large.
    for (const char* name : {"claude-+7", "claude-", "claude-x7", "claude-3", "claude--1", "claude-18446744073709551616"})
        fs::create_directories(accounts / name);
    // The order is by account number, not by folder name: 3 comes before 7, although "claude-+7"
    // sorts before "claude-3" as text.
    const std::vector<std::pair<std::uint64_t, fs::path>> expected_accounts = {{3, accounts / "claude-3"},
                                                                               {7, accounts / "claude-+7"}};
    EXPECT_EQ(list_claude_account_dirs(), expected_accounts);
    const fs::path own = r / "home" / ".claude";
    // The CLI's own folder comes after the accounts and has no number, which is how later results
    // tell the CLI's own login from an account.
    const std::vector<ClaudeConfigDir> expected_configs = {
        {3, accounts / "claude-3"}, {7, accounts / "claude-+7"}, {std::nullopt, own}};
    EXPECT_EQ(list_claude_config_dirs(), expected_configs);
    EXPECT_EQ(claude_config_dir_for_account(3), accounts / "claude-3");
    EXPECT_EQ(claude_config_dir_for_account(std::nullopt), own);
    {
        // The default folder that is an account's folder is listed once, as the account's.
        test::ScopedEnv same;
        same.set("CLAUDE_CONFIG_DIR", (accounts / "claude-3").string());
        // The expected list is the earlier one without its last entry. The changed variable is
        // confined to this block, because the rest of the test again needs the home folder's
        // ".claude" as the default.
        EXPECT_EQ(list_claude_config_dirs(), std::vector<ClaudeConfigDir>(expected_configs.begin(), expected_configs.end() - 1));
    }

    // The workspace folder's name keeps its trailing separator here.
    const fs::path from_account = accounts / "claude-3" / "projects" / "-work-proj-";
    const fs::path from_own = own / "projects" / "-work-proj-";
    test::write_file_with_folders(from_account / (kId + ".jsonl"), R"({"type":"user","message":{"content":"older"}})" "\n");
    test::write_file_with_folders(from_own / (kOther + ".jsonl"), R"({"type":"user","message":{"content":"newer"}})" "\n");
    const auto t = fs::file_time_type::clock::now();
    // The account's transcript is made the older one. Accounts come first in the list of
    // configuration folders, so finding the other conversation on top shows that the order is by
    // time across folders.
    fs::last_write_time(from_account / (kId + ".jsonl"), t - std::chrono::hours(2));
    fs::last_write_time(from_own / (kOther + ".jsonl"), t - std::chrono::hours(1));
    const auto listed = list_workspace_claude_conversations("/work/proj/");
    ASSERT_EQ(listed.size(), 2u);
    EXPECT_EQ(listed[0].summary.session_id, kOther);
    // An empty account means that the conversation was found under the CLI's own login.
    EXPECT_EQ(listed[0].account, std::nullopt);
    EXPECT_EQ(listed[0].project_folder, from_own);
    EXPECT_EQ(listed[1].summary.title, "older");
    EXPECT_EQ(listed[1].account, std::optional<std::uint64_t>(3));
    EXPECT_EQ(listed[1].config_dir, accounts / "claude-3");
    // Without the final slash the folder name is "-work-proj", which exists nowhere here. This
    // listing takes the path as given, unlike locate_claude_transcript, which drops trailing
    // separators.
    EXPECT_TRUE(list_workspace_claude_conversations("/work/proj").empty());

    // A terminal's own folder is not where a conversation is looked for.
    const std::string kept = "2b5c3a4e-1111-4222-8333-944455556666";
    test::write_file_with_folders(own / "projects" / "terminal-5" / (kept + ".jsonl"), "{}\n");
    EXPECT_FALSE(find_claude_session_folder({own}, kept));
    // The first folder given does not hold kId, so the search goes on to the second. The result
    // names both the configuration folder and the project folder inside it.
    EXPECT_EQ(find_claude_session_folder({own, accounts / "claude-3"}, kId),
              (ClaudeSessionLocation{accounts / "claude-3", from_account}));

    // Adoption has three outcomes, and callers must keep them apart: an error, false when nothing
    // was moved, and true when the transcript was moved. A well-formed id that is found nowhere
    // counts as false, not as an error.
    EXPECT_EQ(adopt_claude_terminal_conversation(0, kId).error(), "Cannot locate terminal history");
    EXPECT_EQ(adopt_claude_terminal_conversation(5, "nope").error(), "Not a Claude Code session id");
    EXPECT_FALSE(adopt_claude_terminal_conversation(5, "3b5c3a4e-1111-4222-8333-944455556666").value());
    const auto me = std::to_string(::getpid());
    // The record lies in the account's own "sessions" folder and names this running process as the
    // holder of kId. That is enough to refuse the adoption; once the record is removed, the very
    // same call succeeds.
    const fs::path record = accounts / "claude-3" / "sessions" / (me + ".json");
    test::write_file_with_folders(record, R"({"pid":)" + me + R"(,"sessionId":")" + kId + "\"}");
    EXPECT_EQ(adopt_claude_terminal_conversation(5, kId).error(),
              "This terminal's last conversation is still open in another running Claude Code process. Close it "
              "there, then restart this terminal.");
    // The refusal comes before anything is moved, so the transcript is still in the account's
    // project folder.
    EXPECT_TRUE(fs::exists(from_account / (kId + ".jsonl")));
    fs::remove(record);
    EXPECT_TRUE(adopt_claude_terminal_conversation(5, kId).value());
    const std::optional<fs::path> history = locate_claude_terminal_history(5);
    ASSERT_TRUE(history);
    EXPECT_TRUE(fs::exists(*history / (kId + ".jsonl")));
    EXPECT_FALSE(fs::exists(from_account / (kId + ".jsonl")));
    // Already there: nothing to move, whether or not a process holds it.
    test::write_file_with_folders(record, R"({"pid":)" + me + R"(,"sessionId":")" + kId + "\"}");
    EXPECT_FALSE(adopt_claude_terminal_conversation(5, kId).value());
}

// Sets up a conversation whose project, configuration folder and identity together lead to the
// path in "file". Nothing is written there: each test puts its own content in place, and one
// relies on the file being absent.
class ClaudeTranscriptRestore : public ::testing::Test {
protected:
    void SetUp() override {
        c.project_dir = "/work/proj";
        c.wire.config_dir = (fs::path(root.path()) / "config").string();
        c.wire.session_identity = kId;
        file = fs::path(c.wire.config_dir) / "projects" / "-work-proj" / (kId + ".jsonl");
    }
    test::TempDir root;
    ClaudeConversation c;
    fs::path file;
};

TEST_F(ClaudeTranscriptRestore, RefillsMessagesFromTheHistoryFile) {
    // This message must be gone afterwards: a restore replaces what is shown, it does not add to
    // it.
    c.display.append_acp_message_chunk("Claude", "stale", std::nullopt);
    // Eight lines, of which the first and the last become messages. The others drop out as not
    // JSON, meta, sidechain, without text, not UTF-8 and of another type. One bad line must not
    // end the reading, or the assistant's answer at the end would be lost.
    test::write_file_with_folders(file, R"({"type":"user","uuid":"u1","message":{"content":"Hello"}})" "\n"
                "garbage line\n"
                R"({"type":"user","isMeta":true,"message":{"content":"meta"}})" "\n"
                R"({"type":"assistant","isSidechain":true,"message":{"content":"side"}})" "\n"
                R"({"type":"user","uuid":"u2","message":{"content":[{"type":"image"}]}})" "\n"
                // A line whose text is not UTF-8 is passed over like any unreadable line.
                "{\"type\":\"user\",\"uuid\":\"u3\",\"message\":{\"content\":\"Fix th\x93\xdf\"}}\n"
                R"({"type":"summary","summary":"x"})" "\n"
                R"({"type":"assistant","uuid":"a1","message":{"model":"claude-opus-4-1","content":[{"type":"text","text":"Hi "},{"type":"tool_use"},{"type":"text","text":"there"}]}})" "\n");
    restore_claude_transcript(c);
    ASSERT_EQ(c.display.messages.size(), 2u);
    EXPECT_EQ(c.display.messages[0], (TranscriptMessage{"You", "Hello", "u1"}));
    // The text parts are joined with nothing between them, so "Hi " and "there" give "Hi there",
    // and the tool_use part between them leaves no trace. A session title, by contrast, puts a
    // space between its parts.
    EXPECT_EQ(c.display.messages[1], (TranscriptMessage{"Claude", "Hi there", "a1"}));
    EXPECT_EQ(c.display.recent_activity.back(), claude_transcript_restored_text);
    EXPECT_FALSE(c.current_model.empty());
}

// A message Claude Code made itself names no model, so the model stays as it was.
TEST_F(ClaudeTranscriptRestore, ASyntheticMessageLeavesTheModelAlone) {
    // Set beforehand so that an overwritten or cleared model would show. The synthetic message
    // itself is still restored, which is why two messages are expected.
    c.current_model = "claude-sonnet-4-5";
    test::write_file_with_folders(
        file, R"({"type":"user","uuid":"u1","message":{"content":"Hello"}})" "\n"
              R"({"type":"assistant","uuid":"a1","message":{"model":"<synthetic>","content":[{"type":"text","text":"Invalid API key"}]}})" "\n");
    restore_claude_transcript(c);
    ASSERT_EQ(c.display.messages.size(), 2u);
    EXPECT_EQ(c.current_model, "claude-sonnet-4-5");
}

// The CLI refusing its initialize still leaves a usable conversation, with the
// saved transcript it was resuming shown again.
TEST_F(ClaudeTranscriptRestore, AFailedInitializeWhileResumingRestoresAndMakesReady) {
    test::write_file_with_folders(file, R"({"type":"user","uuid":"u1","message":{"content":"Hello"}})" "\n");
    // A reply is matched to its request by id. The entry is put in by hand because no child is
    // started here; without it the refusal below would answer nothing that was asked.
    c.wire.pending_controls["quarryden-1"] = {PendingControl::Kind::Initialize, {}};
    c.wire.resume_pending = true;
    c.busy = true;
    c.display.last_error = "earlier";
    // The id and the error text sit in the inner "response" object, not at the top level of the
    // line.
    const json::Value refused = json::Object::from_entries(
        {{"type", "control_response"},
         {"response", json::Object::from_entries({{"subtype", "error"}, {"request_id", "quarryden-1"}, {"error", "no"}})}});
    read_claude_line(c, refused);
    EXPECT_TRUE(c.initialized);
    EXPECT_FALSE(c.busy);
    EXPECT_FALSE(c.wire.resume_pending);
    EXPECT_TRUE(c.display.transcript_reloaded);
    EXPECT_EQ(c.display.last_error, "");
    ASSERT_EQ(c.display.messages.size(), 1u);
    EXPECT_EQ(c.display.messages[0], (TranscriptMessage{"You", "Hello", "u1"}));
    // The CLI's error text "no" is carried into the activity line. It stands at the front, while
    // the line about a restored transcript is expected at the back.
    EXPECT_EQ(c.display.recent_activity.front(), "Initialize not answered · no");
    std::size_t ready = 0;
    // Adds one for each Ready event, as a bool counts as 0 or 1. take() also empties the entries,
    // so the second take() further down sees just what the repeated reply has added.
    for (const auto& entry : c.display.entries.take()) ready += std::holds_alternative<event::Ready>(entry.event);
    EXPECT_EQ(ready, 1u);
    read_claude_line(c, refused);  // the reply again: nothing more
    EXPECT_TRUE(c.display.entries.take().empty());
}

TEST_F(ClaudeTranscriptRestore, AMissingFileChangesNothing) {
    c.display.append_acp_message_chunk("Claude", "kept", std::nullopt);
    // Neither this path nor the transcript that SetUp points to exists. The old messages may
    // therefore be cleared only once there is something to put in their place.
    c.wire.history_file = (fs::path(root.path()) / "gone.jsonl").string();
    restore_claude_transcript(c);
    ASSERT_EQ(c.display.messages.size(), 1u);
    EXPECT_EQ(c.display.messages[0].text, "kept");
    EXPECT_TRUE(c.display.recent_activity.empty());
}

TEST_F(ClaudeTranscriptRestore, ReadsAtMostTwentyThousandLines) {
    std::string text;
    for (int i = 0; i < 25000; ++i)
        text += R"({"type":"user","uuid":"u)" + std::to_string(i) + R"(","message":{"content":"m"}})" "\n";
    test::write_file_with_folders(file, text);
    // Names the file directly, so this restore does not depend on finding it through the project
    // folder.
    c.wire.history_file = file.string();
    restore_claude_transcript(c);
    // The transcript keeps its newest 500 messages; the last restored is line 20,000.
    ASSERT_FALSE(c.display.messages.empty());
    EXPECT_EQ(c.display.messages.back().message_id, std::optional<std::string>("u19999"));
}

// Follows a failed resume to its end: the error result sets off a fresh launch, which fails as
// well, and the message shown has to carry both reasons.
TEST(ClaudeResumeRecovery, AnErrorResultWhileResumingStartsFreshAndSaysWhy) {
    struct Case {
        // An empty optional means that the line has no "result" key at all. That is a different
        // case from a key whose value is blank or of another type.
        std::optional<json::Value> result;
        std::string reason;
    };
    // A text with something in it is passed on untouched, so "  lost  " keeps its spaces. A
    // missing key, a text of blanks alone and a number fall back to the fixed wording.
    const std::vector<Case> cases = {
        {json::Value("No conversation found..."), "No conversation found..."},
        {json::Value("  lost  "), "  lost  "},
        {std::nullopt, "the saved session was not found"},
        {json::Value(" \t "), "the saved session was not found"},
        {json::Value(5), "the saved session was not found"},
    };
    for (const auto& k : cases) {
        ClaudeConversation c;
        // No program exists at this path, so the fresh start is sure to fail and no real CLI is
        // run.
        c.wire.launch_command = {"/nonexistent/claude", {}};
        c.wire.session_identity = kId;
        c.wire.resume_target = "/saved/" + kId + ".jsonl";
        c.wire.resume_pending = true;
        c.busy = true;
        json::Object line = json::Object::from_entries({{"type", "result"}, {"is_error", true}});
        if (k.result) line.set("result", *k.result);
        read_claude_line(c, json::Value(std::move(line)));
        EXPECT_FALSE(c.wire.resume_pending);
        EXPECT_FALSE(c.busy);
        // rfind with position 0 can match at the very start alone, so this asks whether the
        // message begins with the prefix. What follows the colon is the launch error, whose
        // wording is left open; on a mismatch the whole text is printed.
        EXPECT_EQ(c.display.last_error.rfind("Saved Claude session could not be resumed (" + k.reason +
                                                 ") and a fresh session could not start: ",
                                             0),
                  0u)
            << c.display.last_error;
    }
}


TEST(ClaudeTerminalHistory, ALinkIsMadeOrAPlainFolderMovesIntoTheHistory) {
    test::TempDir root;
    const fs::path r(root.path());
    const fs::path link = r / "config" / "projects" / "terminal-7";
    const fs::path history = r / "history" / "terminal-7";
    // Nothing there: the link is made and leads to a new history folder.
    ASSERT_TRUE(link_terminal_history(link, history, {}).ok());
    EXPECT_TRUE(fs::is_symlink(link));
    // Both sides are resolved, because the temporary root may itself lie behind a link, and the
    // plain paths would then differ although they lead to the same folder.
    EXPECT_EQ(fs::canonical(link), fs::canonical(history));
    test::write_file_with_folders(history / (kId + ".jsonl"), "{}\n");
    // Again: nothing changes.
    ASSERT_TRUE(link_terminal_history(link, history, {}).ok());
    EXPECT_TRUE(fs::exists(link / (kId + ".jsonl")));

    // A plain folder of another account moves in and becomes a link.
    const fs::path other = r / "account" / "projects" / "terminal-7";
    test::write_file_with_folders(other / (kOther + ".jsonl"), "{}\n");
    // A live session's transcript in it stops the migration before anything moves.
    EXPECT_EQ(link_terminal_history(other, history, {kOther}).error(),
              "Stop the Claude process using this terminal's history before migrating it.");
    EXPECT_FALSE(fs::is_symlink(other));
    // The live session named here is kId, whose transcript is already in the history and not in
    // the folder being moved. A live session blocks the migration only when its file would have to
    // move.
    ASSERT_TRUE(link_terminal_history(other, history, {kId}).ok());
    EXPECT_TRUE(fs::is_symlink(other));
    // The two folders are merged: the history gains kOther and keeps the kId it had before.
    EXPECT_TRUE(fs::exists(history / (kOther + ".jsonl")));
    EXPECT_TRUE(fs::exists(history / (kId + ".jsonl")));

    // Both histories hold one name: both are kept, nothing moves.
    const fs::path third = r / "third" / "projects" / "terminal-7";
    // The content differs from the history's file, so a silent overwrite would lose a
    // conversation. notes.txt clashes with nothing, yet it has to stay too: names are compared
    // before the first file moves, so a refusal leaves no half-moved folder.
    test::write_file_with_folders(third / (kId + ".jsonl"), "mine\n");
    test::write_file_with_folders(third / "notes.txt", "x");
    EXPECT_EQ(link_terminal_history(third, history, {}).error(),
              "Two histories for this terminal contain " + kId +
                  ".jsonl. Both were preserved; resolve the duplicate before restarting.");
    EXPECT_TRUE(fs::exists(third / "notes.txt"));
    EXPECT_FALSE(fs::exists(history / "notes.txt"));

    // A plain folder whose history does not exist yet becomes it.
    const fs::path fresh_history = r / "history" / "terminal-8";
    const fs::path fourth = r / "config" / "projects" / "terminal-8";
    test::write_file_with_folders(fourth / (kId + ".jsonl"), "{}\n");
    // With no history folder to merge into, the files move without a comparison of names, and the
    // link takes the place of the plain folder.
    ASSERT_TRUE(link_terminal_history(fourth, fresh_history, {}).ok());
    EXPECT_TRUE(fs::is_symlink(fourth));
    EXPECT_TRUE(fs::exists(fresh_history / (kId + ".jsonl")));

    // A file in the link's place is not touched.
    const fs::path odd = r / "odd" / "projects" / "terminal-7";
    test::write_file_with_folders(odd, "a file");
    EXPECT_EQ(link_terminal_history(odd, history, {}).error(),
              "Terminal history path points somewhere unexpected: " + odd.string());
    // Nor is a link that leads elsewhere.
    const fs::path astray = r / "astray" / "projects" / "terminal-7";
    // create_directory_symlink does not make parent folders, so they have to exist first. Its
    // arguments are the target and then the link.
    fs::create_directories(astray.parent_path());
    fs::create_directories(r / "somewhere");
    fs::create_directory_symlink(r / "somewhere", astray);
    EXPECT_EQ(link_terminal_history(astray, history, {}).error(),
              "Terminal history path points somewhere unexpected: " + astray.string());
    // read_symlink gives the target as it is stored in the link, without resolving it, and so
    // shows that the link was not rewritten.
    EXPECT_EQ(fs::read_symlink(astray), r / "somewhere");
}

TEST(ClaudeTerminalHistory, APreparedTerminalWritesItsTranscriptsToItsHistoryFolder) {
    PrivateHome home;
    const fs::path& r = home.root;
    // Terminal 0 is refused even though the variables are filled in. The number becomes part of
    // the folder name, so it must tell one terminal from another.
    platform::VariableList launch = {{"CLAUDE_CONFIG_DIR", "/elsewhere"}, {"CLAUDE_CODE_PROJECT_DIR_NAME", "old"}};
    EXPECT_EQ(prepare_claude_terminal_history(0, launch).error(), "Terminal history requires a stable terminal ID");

    launch = {{"CLAUDE_CONFIG_DIR", (r / "home" / "claude-account").string()}, {"A", "1"}};
    ASSERT_TRUE(prepare_claude_terminal_history(12, launch).ok());
    // The order matters in this comparison. The configuration folder was given first but ends up
    // behind "A": the old entry is taken out and both variables are added at the end.
    const platform::VariableList expected = {{"A", "1"},
                                             {"CLAUDE_CONFIG_DIR", (r / "home" / "claude-account").string()},
                                             {"CLAUDE_CODE_PROJECT_DIR_NAME", "terminal-12"}};
    EXPECT_EQ(launch, expected);
    const std::optional<fs::path> history = locate_claude_terminal_history(12);
    ASSERT_TRUE(history);
    // The link sits in the configuration folder the launch names, under the same "terminal-12"
    // that is passed to the CLI as project folder name. If the two names differed, the CLI would
    // write beside the link instead of into the history.
    const fs::path link = r / "home" / "claude-account" / "projects" / "terminal-12";
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(fs::canonical(link), fs::canonical(*history));

    // On the CLI's own login: its default folder.
    platform::VariableList own;
    ASSERT_TRUE(prepare_claude_terminal_history(12, own).ok());
    // An empty launch list does not stay empty: the default folder is worked out and written into
    // it, so the child is told explicitly where the link was made.
    EXPECT_EQ(own.front(), (std::pair<std::string, std::string>{"CLAUDE_CONFIG_DIR", (r / "home" / ".claude").string()}));
    EXPECT_TRUE(fs::is_symlink(r / "home" / ".claude" / "projects" / "terminal-12"));
}

}  // namespace
}  // namespace vantoril::agents
