#pragma once
// The emulated screen of a terminal desk: one emulator behind a lock, shared
// by the terminal record and its reader thread, with the scrollback rows and
// the input modes that the emulator does not keep for us.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <iosfwd>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "base/utf8.h"

namespace vantoril::terminal {

inline constexpr std::uint16_t kTerminalStartRows = 28;
inline constexpr std::uint16_t kTerminalStartCols = 90;
inline constexpr std::size_t kTerminalScrollbackRows = 500;
// After a read of fewer bytes, the reader waits this long (or for its waker)
// before it reads again, unless the output begins after a pause and more already waits.
inline constexpr std::size_t kTerminalGatherBelow = 2048;
inline constexpr int kTerminalGatherMilliseconds = 8;
// How long a desk printing as fast as it is read waits between reads while
// tool calls wait on the window: well inside the window's 100 ms for output.
inline constexpr int kTerminalYieldMilliseconds = 50;
// What such a desk's reader takes in between two of those waits.
inline constexpr std::size_t kTerminalYieldBytes = 64 * 1024;
// A program that printed less than this since the reader's last wait prints
// slowly: once the reader has taken in all there is, it waits again. About
// what a pseudo-terminal holds unread: a program that prints this much during
// one wait was stopped by it, and is read without waits while it keeps up the pace.
inline constexpr std::size_t kTerminalGatherSlow = 8 * 1024;
// The emulator overflows its stack on very large single writes.
inline constexpr std::size_t kTerminalFeedChunk = 64 * 1024;

struct TerminalColor {
    enum class Kind : std::uint8_t { Default, Indexed, Rgb };
    Kind kind = Kind::Default;
    std::uint8_t index = 0;
    std::uint8_t red = 0, green = 0, blue = 0;

    static TerminalColor indexed(std::uint8_t i) { return {Kind::Indexed, i, 0, 0, 0}; }
    static TerminalColor rgb(std::uint8_t r, std::uint8_t g, std::uint8_t b) { return {Kind::Rgb, 0, r, g, b}; }
    bool operator==(const TerminalColor&) const = default;
};

// A cell's characters as UTF-8, kept inline: a character and up to five
// combining ones, four bytes each at most.
class CellText {
public:
    static constexpr std::size_t kCapacity = 24;

    CellText() = default;
    // The first bytes that fit.
    explicit CellText(std::string_view text) : size_(static_cast<std::uint8_t>(std::min(text.size(), kCapacity))) {
        text.copy(bytes_, size_);
    }

    bool empty() const { return size_ == 0; }
    std::size_t size() const { return size_; }
    const char* data() const { return bytes_; }
    std::string_view view() const { return {bytes_, size_}; }
    operator std::string_view() const { return view(); }

    void clear() { size_ = 0; }
    // Appends a code point's UTF-8 bytes; nothing when they do not fit.
    void append(std::uint32_t code_point) {
        char bytes[4];
        const std::size_t n = base::encode_utf8(code_point, bytes);
        if (size_ + n > kCapacity) return;
        for (std::size_t i = 0; i < n; ++i) bytes_[size_ + i] = bytes[i];
        size_ = static_cast<std::uint8_t>(size_ + n);
    }
    // One ASCII character.
    void assign_ascii(char c) {
        bytes_[0] = c;
        size_ = 1;
    }

    friend bool operator==(const CellText& a, const CellText& b) { return a.view() == b.view(); }
    friend bool operator==(const CellText& a, std::string_view b) { return a.view() == b; }

private:
    std::uint8_t size_ = 0;
    char bytes_[kCapacity] = {};
};

std::ostream& operator<<(std::ostream& out, const CellText& text);

// A cell's graphic rendition besides its colours and inverse, as bits.
namespace cell_style {
inline constexpr std::uint8_t kBold = 1u << 0;
inline constexpr std::uint8_t kItalic = 1u << 1;
inline constexpr std::uint8_t kUnderline = 1u << 2;
inline constexpr std::uint8_t kDim = 1u << 3;
inline constexpr std::uint8_t kStrike = 1u << 4;
inline constexpr std::uint8_t kBlink = 1u << 5;
inline constexpr std::uint8_t kConceal = 1u << 6;
}  // namespace cell_style

struct TerminalCell {
    CellText text;  // empty for a blank cell
    TerminalColor fg;
    TerminalColor bg;
    std::uint8_t style = 0;  // cell_style bits
    bool inverse = false;
    bool wide = false;
    bool wide_continuation = false;
};

// The mouse reports a program asked for: X10 presses (9), presses and
// releases (1000), also motion with a button held (1002), or all motion (1003).
enum class MouseMode : std::uint8_t { None, Click, Drag, Move, X10 };
enum class MouseEncoding : std::uint8_t { Default, Utf8, Sgr };

// The cells of a screen copy, row-major. Copies of a copy share them; the
// screen writes into them only while no other copy holds them.
class TerminalCells {
public:
    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    const TerminalCell& operator[](std::size_t index) const { return cells_[index]; }
    const TerminalCell* data() const { return cells_.get(); }
    const TerminalCell* begin() const { return cells_.get(); }
    const TerminalCell* end() const { return cells_.get() + size_; }

    // The cells to write, as they are, held by this copy alone.
    TerminalCell* edit();
    // `count` cells to write, with any contents, held by this copy alone.
    TerminalCell* edit_all(std::size_t count);

private:
    bool shared() const;

    std::shared_ptr<TerminalCell[]> cells_;
    std::size_t size_ = 0;
};

// The input modes the program set, and the screen height in rows.
struct TerminalModes {
    std::uint16_t rows = 0;
    bool application_cursor_keys = false;
    bool bracketed_paste = false;
    bool newline_mode = false;
};

// A copy of the screen as painted, at some scrollback offset.
struct TerminalScreenCopy {
    std::uint16_t rows = 0;
    std::uint16_t cols = 0;
    TerminalCells cells;  // rows * cols
    // The screen's revision when taken: copies at the same offset with the
    // same revision are the same.
    std::uint64_t revision = 0;
    std::uint16_t cursor_row = 0;
    std::uint16_t cursor_col = 0;
    bool cursor_hidden = false;
    bool alternate_screen = false;
    std::size_t scrollback = 0;  // the offset this copy shows
    bool application_cursor_keys = false;
    bool bracketed_paste = false;
    bool newline_mode = false;  // LNM: Return sends CR LF
    MouseMode mouse_mode = MouseMode::None;
    MouseEncoding mouse_encoding = MouseEncoding::Default;

    const TerminalCell& cell(std::uint16_t row, std::uint16_t col) const {
        return cells[static_cast<std::size_t>(row) * cols + col];
    }
    // The row's text, blank cells as spaces, trailing spaces removed.
    std::string row_text(std::uint16_t row) const;
    // Visible rows joined with line feeds, trailing blank rows removed.
    std::string text() const;
};

class TerminalScreen {
public:
    TerminalScreen(std::uint16_t rows, std::uint16_t cols, std::size_t scrollback_rows);
    ~TerminalScreen();
    TerminalScreen(const TerminalScreen&) = delete;
    TerminalScreen& operator=(const TerminalScreen&) = delete;

    // Feeds output bytes in bounded chunks; false once the screen is broken.
    bool feed(std::string_view bytes);
    // Bytes the emulator answers to queries (device attributes, cursor
    // position reports), taken since the last call.
    std::string take_answers();

    // Copies share their cells with the screen's last copy: taking one again
    // without a change costs nothing, and after a change only the rows that
    // changed are written.
    Result<TerminalScreenCopy> copy();
    // A copy at min(offset, 500) rows back; the own offset is unchanged.
    Result<TerminalScreenCopy> copy_at(std::size_t offset);
    // The input modes alone, without copying cells.
    Result<TerminalModes> modes();
    // Plain text of the visible screen; empty when unavailable.
    std::string snapshot();
    // Sets the offset to min(offset, 500), further capped by the rows kept.
    void set_scrollback(std::size_t offset);
    // The current offset; 0 when unavailable.
    std::size_t scrollback();
    Result<void> resize(std::uint16_t rows, std::uint16_t cols);
    bool broken();

    struct State;

private:
    template <class F>
    auto locked(F&& action) -> decltype(action());

    std::mutex mutex_;
    std::unique_ptr<State> state_;
};

// The reader thread's body: reads output from `fd` in 4,096-byte steps and
// feeds the screen until the end closes, a read fails, the screen breaks or
// `wake_fd` becomes readable; after a small read, or once it has taken in
// all that a slow program printed while it waited, it waits a moment
// (`gather_milliseconds`) first. Output that already waits then is read at
// once, behind a small read only where the output begins (at the start, or
// after a pause longer than such a wait). No waits while the program prints
// faster than they allow, when a descriptor that does not block is read again at once.
// While agents' tool calls wait on the window, a program printing as fast as
// it is read is read in steps of kTerminalYieldBytes, `yield_milliseconds` apart.
// Answers of the emulator go to `answer`.
// `fed` hears of each read taken in, and of the end (true) when the output ends.
void run_terminal_reader(int fd, int wake_fd, const std::shared_ptr<TerminalScreen>& screen,
                         const std::function<void(std::string)>& answer,
                         const std::function<void(bool ended)>& fed = {},
                         int yield_milliseconds = kTerminalYieldMilliseconds,
                         int gather_milliseconds = kTerminalGatherMilliseconds);

}  // namespace vantoril::terminal
