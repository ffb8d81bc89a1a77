// The input is what a program in a terminal desk writes to its pseudo terminal.
// The program's reader thread body reads it from a pipe in its 4,096-byte steps
// and feeds the screen; the window then copies the screen at scrollback offsets
// and resizes it, and the rest of the output follows. Checks: the screen does not
// break, every copy has rows x cols cells with the cursor inside, the offset is
// capped, and cell text is UTF-8.
#include <fcntl.h>
#include <unistd.h>

#include <thread>

#include "fuzz_support.h"
#include "terminal/terminal.h"
#include "terminal/terminal_screen.h"

namespace {

using namespace vantoril;
using namespace vantoril::terminal;
using fuzz::check;

void check_copy(const Result<TerminalScreenCopy>& copy, std::size_t scrollback_rows) {
    check(copy.ok(), "the screen copies");
    check(copy->cells.size() == static_cast<std::size_t>(copy->rows) * copy->cols, "a copy has rows x cols cells");
    check(copy->cursor_row < copy->rows && copy->cursor_col < copy->cols, "the cursor is inside the screen");
    check(copy->scrollback <= std::min(scrollback_rows, kTerminalScrollbackRows), "the offset is capped");
    for (const auto& cell : copy->cells) check(fuzz::valid_utf8(cell.text), "cell text is UTF-8");
    (void)copy->text();
}

// Runs the reader over `bytes` written to a pipe; the answers are collected.
void read_through_pipe(std::string_view bytes, const std::shared_ptr<TerminalScreen>& screen, std::string& answers) {
    int fds[2];
    check(::pipe2(fds, O_CLOEXEC) == 0, "a pipe opens");
    std::thread writer([&, fd = fds[1]] {
        std::string_view rest = bytes;
        while (!rest.empty()) {
            const ssize_t n = ::write(fd, rest.data(), rest.size());
            if (n <= 0) break;
            rest.remove_prefix(static_cast<std::size_t>(n));
        }
        ::close(fd);
    });
    run_terminal_reader(fds[0], -1, screen, [&](std::string answer) { answers += answer; });
    writer.join();
    ::close(fds[0]);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes = fuzz::as_text(data, size);
    fuzz::Choices choices(bytes);
    const std::size_t scrollback_rows = kTerminalScrollbackRows;
    auto screen = std::make_shared<TerminalScreen>(kTerminalStartRows, kTerminalStartCols, scrollback_rows);
    const std::size_t half = choices.below(bytes.size() + 1);

    std::string answers;
    read_through_pipe(bytes.substr(0, half), screen, answers);
    check(!screen->broken(), "the screen survives the output");
    check_copy(screen->copy_at(choices.below(600)), scrollback_rows);
    screen->set_scrollback(choices.below(600));
    check(screen->scrollback() <= kTerminalScrollbackRows, "the offset is capped");

    // Within the sizes the terminal desk gives its screen.
    const auto rows = static_cast<std::uint16_t>(kTerminalMinRows + choices.below(kTerminalMaxRows - kTerminalMinRows + 1));
    const auto cols = static_cast<std::uint16_t>(kTerminalMinCols + choices.below(kTerminalMaxCols - kTerminalMinCols + 1));
    check(screen->resize(rows, cols).ok(), "the screen resizes");
    read_through_pipe(bytes.substr(half), screen, answers);
    check(!screen->broken(), "the screen survives the output");
    auto copy = screen->copy();
    check_copy(copy, scrollback_rows);
    check(copy->rows == rows && copy->cols == cols, "the copy has the new size");
    return 0;
}
