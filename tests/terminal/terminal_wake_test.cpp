// A terminal's output wakes the window; a silent one does not.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>

#include "base/window_wake.h"
#include "support/run_program.h"
#include "support/wait.h"
#include "terminal/terminal.h"

namespace vantoril::terminal {
namespace {

using namespace std::chrono_literals;

// The registered callback holds `this`, so the destructor installs an empty one before the
// counters go; a later wake would otherwise reach a dead object.
struct WakeCount {
    std::atomic<int> output{0};
    std::atomic<int> ended{0};
    WakeCount() {
        base::set_window_wake([this](base::WindowWake why) { ++(why == base::WindowWake::Ended ? ended : output); });
    }
    ~WakeCount() { base::set_window_wake({}); }
};

TEST(TerminalWake, OutputAndTheEndWakeTheWindowAndSilenceDoesNot) {
    test::TempDir folder;
    WakeCount wakes;
    // The first read keeps the shell silent, the echo gives one burst of output, and the second
    // read keeps the shell alive until another newline, so output and end are seen apart.
    auto started = spawn_terminal_process("/bin/sh", {"-c", "read line; echo \"got $line\"; read done"}, folder.path());
    ASSERT_TRUE(started) << started.error();
    TerminalProcess& terminal = **started;

    // The shell waits for input and prints nothing.
    const int at_rest = wakes.output.load();
    EXPECT_EQ(wakes.ended.load(), 0);
    EXPECT_FALSE(terminal.output_ended->load());

    ASSERT_TRUE(write_terminal_input(terminal, "harbour\n"));
    ASSERT_TRUE(test::wait_until([&] { return snapshot_terminal_screen(terminal).find("got harbour") != std::string::npos; }));
    // Compared with the resting count, not with 0, so wakes from before the input do not count.
    EXPECT_GT(wakes.output.load(), at_rest);
    EXPECT_EQ(wakes.ended.load(), 0);

    ASSERT_TRUE(write_terminal_input(terminal, "\n"));
    ASSERT_TRUE(test::wait_until([&] { return wakes.ended.load() == 1; }));
    EXPECT_TRUE(terminal.output_ended->load());
    // The end of output does not bring the exit text by itself here; each try polls the process
    // state first.
    ASSERT_TRUE(test::wait_until([&] {
        poll_terminal_process_state(terminal);
        return terminal.exit_text.has_value();
    }));
}

}  // namespace
}  // namespace vantoril::terminal
