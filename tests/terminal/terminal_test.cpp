/*
 * Runs real programs on pseudo-terminals and checks what a user of the terminal would notice:
 * screen text, exit result, refused input, size, scrollback and thread priority. Most tests start
 * a `/bin/sh` script through `start_shell`, then wait on the screen text or on the exit, since
 * output and exits arrive at their own pace. The two tests of the input queue use a record without
 * a child, so that the test itself decides whether a write blocks or fails. Scripts that end in a
 * long sleep rely on the record's end to stop them.
 */
#include "terminal/terminal.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "support/files.h"
#include "support/run_program.h"
#include "support/wait.h"

namespace vantoril::terminal {
namespace {

using namespace std::chrono_literals;

using test::wait_until;  // at most 10 s

// Finds `text` anywhere on the screen, also in the echo of a typed command; where the command
// itself contains the expected text, use `has_line`.
bool screen_shows(TerminalProcess& terminal, const std::string& text) {
    return wait_until([&] { return snapshot_terminal_screen(terminal).find(text) != std::string::npos; });
}

// Each round polls the process state before looking at `exit_text`, so the exit is noticed without
// any other caller driving the terminal.
bool wait_for_exit(TerminalProcess& terminal) {
    return wait_until([&] {
        poll_terminal_process_state(terminal);
        return terminal.exit_text.has_value();
    });
}

// Newlines added at both ends let the first and last rows match too. For "a\nb" and the line "b",
// "\nb\n" is found in "\na\nb\n", while "echo b" would not count as "b".
bool has_line(const std::string& text, const std::string& line) {
    return ("\n" + text + "\n").find("\n" + line + "\n") != std::string::npos;
}

// Other tests of this program may change the inherited PATH.
const platform::VariableList kPath = {{"PATH", "/usr/bin:/bin"}};

// Null after a failed start, which is already recorded as a failure here; callers assert on the
// handle before they use it.
TerminalHandle start_shell(const std::string& script, platform::VariableList env = kPath) {
    auto terminal = spawn_provider_terminal_process("/bin/sh", {"-c", script}, "/", env);
    EXPECT_TRUE(terminal.ok()) << (terminal.ok() ? "" : terminal.error());
    return terminal.ok() ? std::move(*terminal) : nullptr;
}

// A record without a child whose input writes into `fd`.
TerminalHandle record_writing_to(int fd) {
    auto job = platform::Job::create();
    auto pty = platform::PseudoTerminal::open(kTerminalStartRows, kTerminalStartCols);
    EXPECT_TRUE(job.ok() && pty.ok());
    auto terminal = std::make_unique<TerminalProcess>(std::move(*job), std::move(*pty), platform::PtyProcess());
    // The descriptor now belongs to the record, so a caller must not close it again.
    terminal->input = std::make_unique<TerminalInput>(platform::UniqueFd(fd));
    terminal->screen = std::make_shared<TerminalScreen>(kTerminalStartRows, kTerminalStartCols, kTerminalScrollbackRows);
    return terminal;
}

// Follows one interactive shell from start to exit, with typed input as the only way in.
TEST(TerminalProcessTest, BashReceivesInputAndTheScreenShowsItsOutput) {
    test::TempDir folder;
    auto started = spawn_terminal_process("/bin/bash", {"--norc", "--noprofile"}, folder.path());
    ASSERT_TRUE(started.ok()) << started.error();
    auto& terminal = **started;
    EXPECT_EQ(terminal.rows, 28);
    EXPECT_EQ(terminal.cols, 90);
    // 2 stands while the process runs; it becomes 1 after a successful exit and 0 after any other
    // end tested here.
    EXPECT_EQ(terminal.exit_outcome, 2);
    ASSERT_TRUE(terminal_process_id(terminal).has_value());
    ASSERT_TRUE(write_terminal_input(terminal, "echo received:quarryden\r").ok());
    // The whole row must match: the echoed command "echo received:quarryden" holds the same words
    // before the shell has run it.
    ASSERT_TRUE(wait_until([&] { return has_line(snapshot_terminal_screen(terminal), "received:quarryden"); }))
        << snapshot_terminal_screen(terminal);
    ASSERT_TRUE(write_terminal_input(terminal, "echo \"$TERM:$PWD\"\r").ok());
    // A plain search is enough here, because the typed command holds the variable names and not
    // their values.
    EXPECT_TRUE(screen_shows(terminal, "xterm-256color:" + folder.path())) << snapshot_terminal_screen(terminal);
    ASSERT_TRUE(write_terminal_input(terminal, "exit 0\r").ok());
    ASSERT_TRUE(wait_for_exit(terminal));
    EXPECT_EQ(*terminal.exit_text, "Success");
    EXPECT_EQ(terminal.exit_outcome, 1);
    EXPECT_FALSE(terminal_process_id(terminal).has_value());
    // The last screen stays readable after the child and the terminal end.
    auto copy = clone_terminal_screen(terminal);
    ASSERT_TRUE(copy.ok());
    EXPECT_TRUE(has_line(copy->text(), "received:quarryden"));
}

TEST(TerminalProcessTest, ExitOutcomes) {
    struct Case {
        std::string script;
        std::string text;
        int outcome;
    };
    const Case cases[] = {
        {"exit 0", "Success", 1},
        {"exit 7", "Exited with code 7", 0},
        {"kill -KILL $$", "Terminated by SIGKILL", 0},
    };
    // The refusal is checked only after the exit has been noticed, and for each way to end, the
    // successful one included.
    for (const auto& c : cases) {
        auto terminal = start_shell(c.script);
        ASSERT_TRUE(terminal);
        ASSERT_TRUE(wait_for_exit(*terminal)) << c.script;
        EXPECT_EQ(*terminal->exit_text, c.text);
        EXPECT_EQ(terminal->exit_outcome, c.outcome);
        auto refused = write_terminal_input(*terminal, "x");
        ASSERT_FALSE(refused.ok());
        EXPECT_EQ(refused.error(), "Process has exited");
    }
}

TEST(TerminalProcessTest, StartRefusals) {
    test::TempDir folder;
    // Something that is there but is no folder.
    const std::string fifo = folder.path() + "/pipe", file = folder.path() + "/file";
    // A start that opened this FIFO for plain reading to find out what it is would hang, as no
    // writer ever comes.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    test::write_file(file, "x");
    struct Case {
        std::string executable;
        std::string folder;
        std::string error;
    };
    // The executable is judged before the folder: a blank name with a missing folder still gets
    // the message about the executable. White space alone counts as blank.
    const Case cases[] = {
        {"", folder.path(), "Choose an executable"},
        {"   ", folder.path(), "Choose an executable"},
        {"\t\xE3\x80\x80\xC2\xA0", folder.path(), "Choose an executable"},
        {" ", "/nonexistent/folder", "Choose an executable"},
        {"/bin/sh", "/nonexistent/folder", "Project folder does not exist"},
        {"/bin/sh", folder.path() + "/missing", "Project folder does not exist"},
        {"/bin/sh", fifo, "Project folder is a pipe, not a folder"},
        {"/bin/sh", file, "Project folder is a file, not a folder"},
        {"vantoril-no-such-program", folder.path(),
         "Start vantoril-no-such-program: No such file or directory (os error 2)"},
    };
    for (const auto& c : cases) {
        auto started = spawn_terminal_process(c.executable, {}, c.folder);
        ASSERT_FALSE(started.ok()) << c.executable;
        EXPECT_EQ(started.error(), c.error) << c.executable;
    }
}

TEST(TerminalProcessTest, InputSizeLimit) {
    auto terminal = start_shell("sleep 100");
    ASSERT_TRUE(terminal);
    // The limit is inclusive: 16 × 1024 = 16384 bytes pass and one more is refused. Empty input is
    // accepted as long as the input still works.
    EXPECT_TRUE(write_terminal_input(*terminal, std::string(16384, 'a')).ok());
    EXPECT_TRUE(write_terminal_input(*terminal, "").ok());
    auto refused = write_terminal_input(*terminal, std::string(16385, 'a'));
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error(), "Input exceeds 16 KiB; split the paste");
}

TEST(TerminalProcessTest, SeventeenthBufferWhileTheWriterIsBlocked) {
    int ends[2];
    ASSERT_EQ(::pipe2(ends, O_CLOEXEC | O_NONBLOCK), 0);
    const std::string block(4096, 'b');
    // Fills the pipe until a write would block, so that the record's writer gets stuck on its
    // first buffer.
    while (::write(ends[1], block.data(), block.size()) > 0) {
    }
    auto terminal = record_writing_to(ends[1]);
    ASSERT_TRUE(write_terminal_input(*terminal, "first").ok());
    // The order matters: while "first" is still queued it takes one of the sixteen places, and the
    // loop below would be refused one early.
    ASSERT_TRUE(wait_until([&] { return terminal->input->queued() == 0; }));  // taken, and the write waits
    for (int i = 0; i < 16; ++i) ASSERT_TRUE(write_terminal_input(*terminal, "more").ok()) << i;
    auto refused = write_terminal_input(*terminal, "one too many");
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error(), "Terminal input not queued: sending on a full channel");
    EXPECT_EQ(terminal->input->queued(), 16u);
    // The reading end is still open at this point, so the writer has to be released by the
    // record's own end and not by a broken pipe.
    terminal.reset();  // ends the waiting writer
    ::close(ends[0]);
}

TEST(TerminalProcessTest, WriteErrorBreaksTheInputForGood) {
    // On Linux every write to /dev/full fails with "no space left", which gives a write error
    // without a child or a full disk.
    const int full = ::open("/dev/full", O_WRONLY | O_CLOEXEC | O_NONBLOCK);
    ASSERT_GE(full, 0);
    auto terminal = record_writing_to(full);
    // Success means queued, not written: the failure comes later, on the writer's side, and is
    // waited for next.
    ASSERT_TRUE(write_terminal_input(*terminal, "lost").ok());
    ASSERT_TRUE(wait_until([&] { return terminal->input->write_error().has_value(); }));
    EXPECT_EQ(terminal->input->write_error(), "No space left on device (os error 28)");
    const std::string sentence = "Terminal input not queued: sending on a closed channel";
    // Even the empty input that a working terminal accepts is refused once a write has failed, and
    // nothing is left in the queue.
    for (const std::string bytes : {"a", "", "more"}) {
        auto refused = write_terminal_input(*terminal, bytes);
        ASSERT_FALSE(refused.ok());
        EXPECT_EQ(refused.error(), sentence);
    }
    EXPECT_EQ(terminal->input->queued(), 0u);
}

TEST(TerminalProcessTest, ResizeClampsAndReachesTheChild) {
    // The script prints the size only when a line arrives, so the sizes tried in the loop leave no
    // text that could be mistaken for the last one.
    auto terminal = start_shell("while read line; do stty size; done");
    ASSERT_TRUE(terminal);
    struct Case {
        std::uint16_t rows, cols;
        std::uint16_t want_rows, want_cols;
    };
    // Rows are kept within 4 to 100 and columns within 20 to 240, each on its own: 3 × 241 becomes
    // 4 × 240. Asking for the present size again is no error.
    const Case cases[] = {
        {0, 0, 4, 20}, {500, 500, 100, 240}, {30, 100, 30, 100}, {30, 100, 30, 100}, {3, 241, 4, 240},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(resize_terminal(*terminal, c.rows, c.cols).ok());
        EXPECT_EQ(terminal->rows, c.want_rows);
        EXPECT_EQ(terminal->cols, c.want_cols);
        auto copy = clone_terminal_screen(*terminal);
        ASSERT_TRUE(copy.ok());
        EXPECT_EQ(copy->rows, c.want_rows);
        EXPECT_EQ(copy->cols, c.want_cols);
    }
    // The last case left 4 × 240; a size that is not at a limit is set before the child is asked
    // what it sees.
    ASSERT_TRUE(resize_terminal(*terminal, 30, 100).ok());
    ASSERT_TRUE(write_terminal_input(*terminal, "\r").ok());
    EXPECT_TRUE(screen_shows(*terminal, "30 100")) << snapshot_terminal_screen(*terminal);
}

TEST(TerminalProcessTest, SizeHold) {
    auto terminal = start_shell("sleep 100");
    ASSERT_TRUE(terminal);
    EXPECT_FALSE(terminal_size_held(*terminal));
    hold_terminal_size(*terminal, kRemoteTerminalSizeHold);
    EXPECT_TRUE(terminal_size_held(*terminal));
    // A hold of zero length replaces the running one and so ends it at once.
    hold_terminal_size(*terminal, 0s);
    EXPECT_FALSE(terminal_size_held(*terminal));
}

TEST(TerminalProcessTest, ScrollbackThroughTheTerminal) {
    auto terminal = start_shell("i=0; while [ $i -lt 700 ]; do echo row-$i; i=$((i+1)); done; echo finished");
    ASSERT_TRUE(terminal);
    // All output must be in before scrolling, or rows still arriving could change the position
    // under test.
    ASSERT_TRUE(screen_shows(*terminal, "finished"));
    // Far more than there is: the position stops at the 500 rows kept, although the script prints
    // 701.
    set_terminal_scrollback(*terminal, 10000);
    auto copy = clone_terminal_screen(*terminal);
    ASSERT_TRUE(copy.ok());
    EXPECT_EQ(copy->scrollback, 500u);
    // A copy at another position is a view for this caller only; the terminal's own position is
    // still 500 afterwards.
    auto at = clone_terminal_screen_at(*terminal, 40);
    ASSERT_TRUE(at.ok());
    EXPECT_EQ(at->scrollback, 40u);
    EXPECT_EQ(clone_terminal_screen(*terminal)->scrollback, 500u);
}

TEST(TerminalProcessTest, QueriesOfTheProgramAreAnswered) {
    // After "ab" the cursor stands in row 1, column 3, so the terminal answers ESC [1;3R. Bash is
    // needed for `read -d R`, which stops at the R; the expansion then drops everything up to the
    // bracket and leaves "1;3". The "answer:" prefix tells the program's line from an echo of the
    // reply.
    auto terminal = spawn_provider_terminal_process("/bin/bash",
                                                    {"--norc", "--noprofile", "-c",
                                                     "printf 'ab\\033[6n'; IFS= read -r -d R reply; "
                                                     "printf '\\nanswer:%s\\n' \"${reply#*[}\"; sleep 100"},
                                                    "/", kPath);
    ASSERT_TRUE(terminal.ok()) << terminal.error();
    EXPECT_TRUE(screen_shows(**terminal, "answer:1;3")) << snapshot_terminal_screen(**terminal);
}

// A process of this program's tree that has ended: gone, or a zombie not yet reaped.
bool ended(pid_t pid) {
    const std::string stat = test::read_file("/proc/" + std::to_string(pid) + "/stat");
    if (stat.empty()) return true;
    // The name in parentheses may itself hold spaces or a closing one, so the last one counts. In
    // "42 (sh) Z 1" it is at index 6 and the state letter at 8.
    const std::size_t close = stat.rfind(')');
    return close != std::string::npos && close + 2 < stat.size() && stat[close + 2] == 'Z';
}

pid_t background_child(TerminalProcess& terminal) {
    EXPECT_TRUE(screen_shows(terminal, ":"));
    const std::string text = snapshot_terminal_screen(terminal);
    // The script prints "child:", the number of its background process and a colon; 6 skips the
    // label and `stoi` stops at the colon.
    return std::stoi(text.substr(text.find("child:") + 6));
}

// A stop ends the whole job first: the shell and what it started end by
// SIGKILL, whether the shell ignores, answers or never set up a hang-up; a
// hang-up trap never runs. A second stop of the ended terminal changes nothing.
TEST(TerminalProcessTest, StopEndsTheShellAndItsChildrenWithTheWholeJob) {
    test::TempDir folder;
    const std::string trapped = folder.path() + "/trapped";
    const struct {
        const char* name;
        std::string trap;
    } cases[] = {
        {"no trap", ""},
        {"ignores the hang-up", "trap '' HUP; "},
        {"answers the hang-up", "trap 'echo hung-up > " + trapped + "; exit 3' HUP; "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The trap is set before the number is printed, so once the number can be read the shell
        // is ready for a hang-up. `wait` keeps the shell alive until the stop.
        auto terminal = start_shell(c.trap + "sleep 100 & echo \"child:$!:\"; wait");
        ASSERT_TRUE(terminal);
        const pid_t background = background_child(*terminal);
        EXPECT_TRUE(kill_terminal_process_tree(*terminal).ok());
        ASSERT_TRUE(wait_for_exit(*terminal));
        EXPECT_EQ(*terminal->exit_text, "Terminated by SIGKILL");
        EXPECT_EQ(terminal->exit_outcome, 0);
        EXPECT_FALSE(terminal_process_id(*terminal));
        // The sleeping process was started by the shell and is no child of the tests, so its end
        // is looked up in /proc and may come a little after the shell's.
        EXPECT_TRUE(wait_until([&] { return ended(background); }));
        EXPECT_TRUE(kill_terminal_process_tree(*terminal).ok());
        EXPECT_EQ(*terminal->exit_text, "Terminated by SIGKILL");
        EXPECT_EQ(write_terminal_input(*terminal, "x").error(), "Process has exited");
    }
    EXPECT_FALSE(std::filesystem::exists(trapped)) << "the hang-up trap ran before the job was stopped";
}

TEST(TerminalProcessTest, DroppingTheRecordEndsTheProcess) {
    pid_t pid;
    {
        auto terminal = start_shell("sleep 100");
        ASSERT_TRUE(terminal);
        pid = static_cast<pid_t>(*terminal_process_id(*terminal));
    }
    // No waiting here: dropping the record must have killed and also reaped the child by the time
    // it returns, since signal 0 still reaches a zombie. The number is read inside the scope
    // because the record is gone after it.
    EXPECT_NE(::kill(pid, 0), 0);
}

// Linux lists each thread of the process as a folder here; comparing two such sets shows which
// threads a start has added.
std::set<std::string> thread_ids() {
    std::set<std::string> ids;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task"))
        ids.insert(task.path().filename().string());
    return ids;
}

// The nice value in a /proc stat file (field 19); none when it cannot be read.
std::optional<int> nice_in(const std::string& stat_file) {
    const std::string stat = test::read_proc_file(stat_file);
    const std::size_t name_end = stat.rfind(')');
    if (name_end == std::string::npos) return std::nullopt;
    // What follows the name begins with the state, field 3, which is why the count starts at 3 and
    // not at 1.
    std::istringstream fields(stat.substr(name_end + 2));
    std::string field;
    for (int i = 3; fields >> field; ++i)
        if (i == 19) return std::stoi(field);
    return std::nullopt;
}

// A program that prints as fast as it is read keeps its reader busy: that
// thread alone gives way to the window's threads; the program itself, and
// the thread that started the terminal, keep their priority.
TEST(TerminalProcessTest, TheReaderGivesWayAndTheProgramDoesNot) {
    const auto own = nice_in("/proc/self/stat");
    ASSERT_TRUE(own);
    // From a priority this low the reader could not be told from the other threads, so there would
    // be nothing to check.
    if (*own >= platform::kBackgroundThreadNice) GTEST_SKIP() << "the tests run at the background priority already";
    const std::set<std::string> before = thread_ids();
    // `exec` puts `yes` in the shell's place, so the process id of the terminal is that of the
    // printing program itself.
    auto terminal = start_shell("exec yes");
    ASSERT_TRUE(terminal);
    ASSERT_TRUE(screen_shows(*terminal, "y\ny")) << snapshot_terminal_screen(*terminal);
    std::vector<int> started_nice;
    // Only threads added since `before` are looked at; Linux keeps a nice value for each thread,
    // so one can differ from the rest of the process.
    for (const std::string& id : thread_ids()) {
        if (before.count(id)) continue;
        const auto nice = nice_in("/proc/self/task/" + id + "/stat");
        ASSERT_TRUE(nice) << id;
        started_nice.push_back(*nice);
    }
    EXPECT_EQ(std::count(started_nice.begin(), started_nice.end(), platform::kBackgroundThreadNice), 1)
        << "one reader thread at the background priority";
    // This file gives the value of the main thread, which started the terminal.
    EXPECT_EQ(nice_in("/proc/self/stat"), own);
    const auto program = terminal_process_id(*terminal);
    ASSERT_TRUE(program);
    EXPECT_EQ(nice_in("/proc/" + std::to_string(*program) + "/stat"), own) << "the program itself gives way";
}

TEST(TerminalProcessTest, SerialsCountUp) {
    auto first = start_shell("sleep 100");
    auto second = start_shell("sleep 100");
    ASSERT_TRUE(first && second);
    // Tests that ran earlier in the same program may have used up serials, so only the lower bound
    // and the step between two starts are certain.
    EXPECT_GE(first->serial, 1u);
    EXPECT_EQ(second->serial, first->serial + 1);
}

TEST(TerminalProcessTest, IsolatedAccountDropsInheritedKeysOnly) {
    const char* saved = std::getenv("OPENAI_API_KEY");
    // Copied before the variable is changed, because `setenv` may invalidate what `getenv`
    // returned; `saved` itself is used later only to tell set from unset.
    const std::string saved_value = saved ? saved : "";
    ::setenv("OPENAI_API_KEY", "inherited-key", 1);
    struct Case {
        platform::VariableList env;
        std::string seen;
    };
    // With the isolation marker an inherited key is dropped but one listed for the terminal gets
    // through; without the marker the inherited key stays.
    const Case cases[] = {
        {{{"BRINMARSH_ISOLATED_ACCOUNT", "1"}, {"OPENAI_API_KEY", "listed-key"}, kPath[0]}, "[listed-key]"},
        {{{"BRINMARSH_ISOLATED_ACCOUNT", "1"}, kPath[0]}, "[unset]"},
        {kPath, "[inherited-key]"},
    };
    for (const auto& c : cases) {
        // The expansion prints "unset" only for a missing variable, so one that was merely emptied
        // would show as "[]" and fail.
        auto terminal = start_shell("echo \"[${OPENAI_API_KEY-unset}]\"; sleep 100", c.env);
        ASSERT_TRUE(terminal);
        EXPECT_TRUE(screen_shows(*terminal, c.seen)) << snapshot_terminal_screen(*terminal);
    }
    if (saved) ::setenv("OPENAI_API_KEY", saved_value.c_str(), 1);
    else ::unsetenv("OPENAI_API_KEY");
}

}  // namespace
}  // namespace vantoril::terminal
