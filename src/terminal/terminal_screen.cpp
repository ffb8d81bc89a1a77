#include "terminal/terminal_screen.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>
#include <vterm.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstring>
#include <memory>
#include <optional>
#include <ostream>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <fmt/format.h>

#include "base/utf8.h"
#include "base/window_wake.h"

namespace vantoril::terminal {

namespace {

constexpr const char* kUnavailable = "Terminal screen unavailable";
constexpr std::uint32_t kContinuation = 0xFFFFFFFFu;

// `default_flag`: the type bit of the default colour on this side.
inline void convert_color(const VTermColor& color, std::uint8_t default_flag, TerminalColor& out) {
    if ((color.type & default_flag) != 0) out = TerminalColor{};
    else if (VTERM_COLOR_IS_INDEXED(&color)) out = TerminalColor::indexed(color.indexed.idx);
    else out = TerminalColor::rgb(color.rgb.red, color.rgb.green, color.rgb.blue);
}

// The emulator knows no faint (SGR 2) or concealed (SGR 8) rendition: a cell
// keeps them as bits of its font number, which nothing else shows.
constexpr unsigned kFaintBit = 1u, kConcealBit = 2u;
inline bool faint(const VTermScreenCellAttrs& attrs) { return (attrs.font & kFaintBit) != 0; }
inline void set_faint(VTermScreenCellAttrs& attrs, bool on) {
    attrs.font = (attrs.font & ~kFaintBit) | (on ? kFaintBit : 0u);
}
inline bool concealed(const VTermScreenCellAttrs& attrs) { return (attrs.font & kConcealBit) != 0; }
inline void set_concealed(VTermScreenCellAttrs& attrs, bool on) {
    attrs.font = (attrs.font & ~kConcealBit) | (on ? kConcealBit : 0u);
}

inline std::uint8_t style_of(const VTermScreenCellAttrs& attrs) {
    return static_cast<std::uint8_t>((attrs.bold ? cell_style::kBold : 0) | (attrs.italic ? cell_style::kItalic : 0) |
                                     (attrs.underline != 0 ? cell_style::kUnderline : 0) |
                                     (faint(attrs) ? cell_style::kDim : 0) | (attrs.strike ? cell_style::kStrike : 0) |
                                     (attrs.blink ? cell_style::kBlink : 0) |
                                     (concealed(attrs) ? cell_style::kConceal : 0));
}

// The cell as copied, with its painted width and whether it shows inverse.
inline void convert_cell(const VTermScreenCell& raw, char width, bool inverse, TerminalCell& cell) {
    cell.text.clear();
    cell.wide = false;
    cell.wide_continuation = false;
    if (raw.chars[0] == kContinuation) {
        cell.wide_continuation = true;
    } else {
        if (raw.chars[0] != 0 && raw.chars[0] < 0x80 && raw.chars[1] == 0) {
            cell.text.assign_ascii(static_cast<char>(raw.chars[0]));
        } else {
            for (int i = 0; i < VTERM_MAX_CHARS_PER_CELL && raw.chars[i] != 0; ++i) cell.text.append(raw.chars[i]);
        }
        cell.wide = width == 2;
    }
    convert_color(raw.fg, VTERM_COLOR_DEFAULT_FG, cell.fg);
    convert_color(raw.bg, VTERM_COLOR_DEFAULT_BG, cell.bg);
    cell.style = style_of(raw.attrs);
    cell.inverse = inverse;
}

}  // namespace

std::ostream& operator<<(std::ostream& out, const CellText& text) { return out << text.view(); }

bool TerminalCells::shared() const {
    if (cells_.use_count() > 1) return true;
    // The last other holder's reads come before its release of the cells.
    std::atomic_thread_fence(std::memory_order_acquire);
    return false;
}

TerminalCell* TerminalCells::edit() {
    if (cells_ && shared()) {
        std::shared_ptr<TerminalCell[]> own = std::make_shared_for_overwrite<TerminalCell[]>(size_);
        std::copy_n(cells_.get(), size_, own.get());
        cells_ = std::move(own);
    }
    return cells_.get();
}

TerminalCell* TerminalCells::edit_all(std::size_t count) {
    if (count != size_ || (cells_ && shared())) {
        cells_ = count > 0 ? std::make_shared_for_overwrite<TerminalCell[]>(count) : nullptr;
        size_ = count;
    }
    return cells_.get();
}

std::string TerminalScreenCopy::row_text(std::uint16_t row) const {
    std::string text;
    for (std::uint16_t col = 0; col < cols; ++col) {
        const TerminalCell& c = cell(row, col);
        if (c.wide_continuation) continue;
        text += c.text.empty() ? std::string_view(" ") : c.text.view();
    }
    while (!text.empty() && text.back() == ' ') text.pop_back();
    return text;
}

std::string TerminalScreenCopy::text() const {
    std::string out;
    for (std::uint16_t row = 0; row < rows; ++row) {
        if (row > 0) out.push_back('\n');
        out += row_text(row);
    }
    while (!out.empty() && out.back() == '\n') out.pop_back();
    return out;
}

// Whether two cells hold the same; a false "no" is possible where colours
// keep unused bytes.
bool same_cell(const VTermScreenCell& a, const VTermScreenCell& b) {
    return std::memcmp(a.chars, b.chars, sizeof a.chars) == 0 && a.width == b.width &&
           std::memcmp(&a.attrs, &b.attrs, sizeof a.attrs) == 0 && std::memcmp(&a.fg, &b.fg, sizeof a.fg) == 0 &&
           std::memcmp(&a.bg, &b.bg, sizeof a.bg) == 0;
}

// Writes `count` copies of `model`, three stores a cell instead of one a
// member; with `next`, the k-th takes the k-th code point it gives as its
// character.
template <class Next>
void write_cells(VTermScreenCell* out, std::size_t count, const VTermScreenCell& model, Next&& next) {
#if defined(__SSE2__)
    static_assert(sizeof(VTermScreenCell) == 40 && offsetof(VTermScreenCell, chars) == 0);
    unsigned char bytes[sizeof(VTermScreenCell)];
    std::memcpy(bytes, &model, sizeof bytes);
    std::memset(bytes, 0, sizeof model.chars[0]);
    const __m128i head = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes));
    const __m128i middle = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + 16));
    std::uint64_t tail;
    std::memcpy(&tail, bytes + 32, sizeof tail);
    auto* to = reinterpret_cast<unsigned char*>(out);
    for (std::size_t k = 0; k < count; ++k, to += sizeof(VTermScreenCell)) {
        const __m128i first = _mm_or_si128(head, _mm_cvtsi32_si128(static_cast<int>(next())));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(to), first);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(to + 16), middle);
        std::memcpy(to + 32, &tail, sizeof tail);
    }
#else
    for (std::size_t k = 0; k < count; ++k) {
        out[k] = model;
        out[k].chars[0] = next();
    }
#endif
}

void write_cells(VTermScreenCell* out, std::size_t count, const VTermScreenCell& model) {
    write_cells(out, count, model, [c = model.chars[0]] { return c; });
}

// The bytes of the UTF-8 character that begins with `lead`, for characters
// of up to three bytes.
inline std::size_t character_length(char lead) {
    const auto byte = static_cast<unsigned char>(lead);
    return byte < 0x80 ? 1 : byte < 0xE0 ? 2 : 3;
}

// Continuation bytes of UTF-8 in a word: those with the top bits 10.
inline int continuations(std::uint64_t word) {
    return std::popcount(word & ~(word << 1) & 0x8080808080808080ull);
}

// The characters that begin in [at, end) of well-formed UTF-8.
inline std::size_t character_starts(const char* data, std::size_t at, std::size_t end) {
    std::size_t count = end - at;
    for (; at + 8 <= end; at += 8) {
        std::uint64_t word;
        std::memcpy(&word, data + at, 8);
        count -= static_cast<std::size_t>(continuations(word));
    }
    for (; at < end; ++at) count -= (static_cast<unsigned char>(data[at]) & 0xC0) == 0x80 ? 1 : 0;
    return count;
}

// Where the character after the first `n` from `at` begins; `end` when
// fewer follow.
inline std::size_t skip_characters(const char* data, std::size_t at, std::size_t end, std::size_t n) {
    std::size_t need = n + 1;  // the start looked for, counting the one at `at`
    for (; at + 8 <= end; at += 8) {
        std::uint64_t word;
        std::memcpy(&word, data + at, 8);
        const auto starts = static_cast<std::size_t>(8 - continuations(word));
        if (starts >= need) break;
        need -= starts;
    }
    for (; at < end; ++at) {
        if ((static_cast<unsigned char>(data[at]) & 0xC0) != 0x80 && --need == 0) return at;
    }
    return end;
}

// The code point of a well-formed character of up to three bytes at `at`,
// which moves past it.
inline std::uint32_t take_character(const char*& at) {
    const auto b0 = static_cast<unsigned char>(at[0]);
    if (b0 < 0x80) {
        ++at;
        return b0;
    }
    const auto b1 = static_cast<unsigned char>(at[1]) & 0x3Fu;
    if (b0 < 0xE0) {
        at += 2;
        return ((b0 & 0x1Fu) << 6) | b1;
    }
    const auto b2 = static_cast<unsigned char>(at[2]) & 0x3Fu;
    at += 3;
    return ((b0 & 0x0Fu) << 12) | (b1 << 6) | b2;
}

// The width of a cell as painted: 2 when the next cell continues it.
char cell_width(const VTermScreenCell* row, std::size_t cols, std::size_t col) {
    if (row[col].chars[0] == kContinuation) return 1;
    return col + 1 < cols && row[col + 1].chars[0] == kContinuation ? 2 : 1;
}

// A line that scrolled off the top. Most cells keep one character, so a cell
// keeps its character and width in four bytes, and its attributes and colours
// go in runs of cells alike; the cells past the last one kept are like it. A
// line with combining characters keeps its cells as they came. The storage
// is kept for the next line.
class ScrollLine {
public:
    std::size_t cols() const { return cols_; }

    // A cell is two columns wide when the next one continues it; the cells
    // from `alike` to the line's end are all the same.
    void assign(const VTermScreenCell* cells, std::size_t cols, std::size_t alike) {
        cols_ = cols;
        runs_.clear();
        full_.clear();
        // The first cell of the alike ones stands for them all.
        const std::size_t packed = std::min(alike + 1, cols);
        codes_.resize(packed);
        std::uint32_t* codes = codes_.data();
        // The characters in one pass without branches; a cell of several
        // code points, or of a code past Unicode, needs the whole cells.
        bool whole = false;
        const auto code = [&](std::size_t col, bool wide) {
            const std::uint32_t c = cells[col].chars[0];
            const bool continuation = c == kContinuation;
            whole |= !continuation & ((c > 0x10FFFF) | (cells[col].chars[1] != 0));
            codes[col] = continuation ? kContinuation : c | ((wide ? 2u : 1u) << 24);
        };
        for (std::size_t col = 0; col + 1 < packed; ++col) code(col, cells[col + 1].chars[0] == kContinuation);
        if (packed > 0) code(packed - 1, packed < cols && cells[packed].chars[0] == kContinuation);
        if (whole) {
            keep_full(cells, cols);
            return;
        }
        // The looks, in runs of cells alike.
        for (std::size_t col = 0; col < packed;) {
            const Look look = look_of(cells[col]);
            const std::size_t start = col;
            while (++col < packed && same(look, cells[col])) {
            }
            runs_.push_back({look, static_cast<std::uint16_t>(col - start)});
        }
        // The trailing cells equal to the last one are kept as that one.
        while (codes_.size() > 1 && runs_.back().count > 1 && codes_[codes_.size() - 2] == codes_.back()) {
            codes_.pop_back();
            --runs_.back().count;
        }
    }

    // Writes the first min(count, cols()) cells.
    void expand(VTermScreenCell* out, std::size_t count) const {
        const std::size_t n = std::min(count, cols_);
        if (!full_.empty()) {
            std::copy_n(full_.data(), n, out);
            return;
        }
        if (codes_.empty()) return;
        std::size_t col = 0;
        for (const Run& run : runs_) {
            for (std::uint16_t i = 0; i < run.count && col < n; ++i, ++col) out[col] = unpack(codes_[col], run.look);
        }
        if (col >= n) return;
        const VTermScreenCell last = unpack(codes_.back(), runs_.back().look);
        std::fill(out + col, out + n, last);
    }

private:
    struct Look {
        VTermScreenCellAttrs attrs;
        VTermColor fg;
        VTermColor bg;
    };
    static_assert(sizeof(Look) == 12);
    struct Run {
        Look look;
        std::uint16_t count;
    };

    // A cell's attributes and colours lie together, as in a Look.
    static_assert(offsetof(VTermScreenCell, fg) == offsetof(VTermScreenCell, attrs) + 4 &&
                  offsetof(VTermScreenCell, bg) == offsetof(VTermScreenCell, attrs) + 8);
    static Look look_of(const VTermScreenCell& cell) {
        Look look;
        std::memcpy(&look, &cell.attrs, sizeof look);
        return look;
    }
    // The look against a cell's, read in place as two words: a call to
    // compare twelve bytes costs more than the packing.
    static bool same(const Look& a, const VTermScreenCell& cell) {
        std::uint64_t a1, b1;
        std::uint32_t a2, b2;
        std::memcpy(&a1, &a, 8);
        std::memcpy(&b1, &cell.attrs, 8);
        std::memcpy(&a2, reinterpret_cast<const char*>(&a) + 8, 4);
        std::memcpy(&b2, reinterpret_cast<const char*>(&cell.attrs) + 8, 4);
        return a1 == b1 && a2 == b2;
    }

    static VTermScreenCell unpack(std::uint32_t code, const Look& look) {
        VTermScreenCell cell{};
        if (code == kContinuation) {
            cell.chars[0] = kContinuation;
            cell.width = 1;
        } else {
            cell.chars[0] = code & 0x00FFFFFFu;
            cell.width = static_cast<char>(code >> 24);
        }
        cell.attrs = look.attrs;
        cell.fg = look.fg;
        cell.bg = look.bg;
        return cell;
    }

    void keep_full(const VTermScreenCell* cells, std::size_t cols) {
        codes_.clear();
        runs_.clear();
        full_.assign(cells, cells + cols);
        for (std::size_t c = 0; c < cols; ++c) full_[c].width = cell_width(cells, cols, c);
    }

    std::size_t cols_ = 0;
    std::vector<std::uint32_t> codes_;  // the character, its width in the top byte
    std::vector<Run> runs_;             // covering codes_
    std::vector<VTermScreenCell> full_;
};

// Lines that scrolled off the top, oldest first, in a ring whose line
// storage is reused once it is full.
class ScrollbackRing {
public:
    explicit ScrollbackRing(std::size_t capacity) : lines_(capacity) {}

    std::size_t size() const { return count_; }
    bool empty() const { return count_ == 0; }
    // Index 0 is the oldest line.
    const ScrollLine& operator[](std::size_t index) const { return lines_[(first_ + index) % lines_.size()]; }
    const ScrollLine& back() const { return (*this)[count_ - 1]; }

    // Keeps the line, dropping the oldest when full; the cells from `alike`
    // on are all the same.
    void push(const VTermScreenCell* cells, std::size_t cols, std::size_t alike) {
        if (lines_.empty()) return;
        ScrollLine* line;
        if (count_ == lines_.size()) {
            line = &lines_[first_];
            first_ = (first_ + 1) % lines_.size();
        } else {
            line = &lines_[(first_ + count_) % lines_.size()];
            ++count_;
        }
        line->assign(cells, cols, alike);
    }
    void pop_back() { --count_; }

private:
    std::vector<ScrollLine> lines_;
    std::size_t first_ = 0;
    std::size_t count_ = 0;
};

// One screen's cells. Rows are reached through an index, so a scroll of
// whole rows renumbers them instead of moving their cells. Each row knows a
// column from which its cells are all the same (the row's width when none
// is known), so that a line scrolled off is packed without its blank end.
class Grid {
public:
    int rows() const { return rows_; }
    int cols() const { return cols_; }
    VTermScreenCell* row(int r) { return &cells_[static_cast<std::size_t>(map_[static_cast<std::size_t>(r)]) * cols_]; }
    const VTermScreenCell* row(int r) const {
        return &cells_[static_cast<std::size_t>(map_[static_cast<std::size_t>(r)]) * cols_];
    }
    // The cells from this column to the row's end are the same.
    std::size_t alike_from(int r) const { return alike_[map_[static_cast<std::size_t>(r)]]; }
    // Where the row's cells are; a scroll gives rows other places.
    std::uint32_t place(int r) const { return map_[static_cast<std::size_t>(r)]; }
    // The revision that last changed the cells at a place.
    std::uint64_t changed_at(std::uint32_t place) const { return changed_[place]; }
    void changed(int r, std::uint64_t revision) { changed_[map_[static_cast<std::size_t>(r)]] = revision; }

    // Columns of the row before `to` were written.
    void wrote_to(int r, int to) {
        std::uint16_t& alike = alike_[map_[static_cast<std::size_t>(r)]];
        alike = static_cast<std::uint16_t>(std::max<int>(alike, std::min(to, cols_)));
    }
    // Columns from `from` to the row's end now hold the same cell.
    void filled_to_end(int r, int from) { alike_[map_[static_cast<std::size_t>(r)]] = static_cast<std::uint16_t>(from); }

    // Keeps the top-left part that still fits; new cells are `blank`.
    void resize(int rows, int cols, const VTermScreenCell& blank, std::uint64_t revision) {
        std::vector<VTermScreenCell> cells(static_cast<std::size_t>(rows) * static_cast<std::size_t>(cols), blank);
        std::vector<std::uint16_t> alike(static_cast<std::size_t>(rows), 0);
        for (int r = 0; r < std::min(rows, rows_); ++r) {
            std::copy_n(row(r), std::min(cols, cols_), &cells[static_cast<std::size_t>(r) * cols]);
            // A narrower row keeps its alike end; a wider one knows only its new blank cells alike.
            alike[static_cast<std::size_t>(r)] =
                static_cast<std::uint16_t>(cols <= cols_ ? std::min<int>(alike_from(r), cols) : cols_);
        }
        cells_ = std::move(cells);
        alike_ = std::move(alike);
        changed_.assign(static_cast<std::size_t>(rows), revision);
        map_.resize(static_cast<std::size_t>(rows));
        for (std::size_t r = 0; r < map_.size(); ++r) map_[r] = static_cast<std::uint32_t>(r);
        rows_ = rows;
        cols_ = cols;
    }

    // Rows [top, bottom) turned left by `count`: row top + count becomes row top.
    void rotate_rows(int top, int bottom, int count) {
        std::rotate(map_.begin() + top, map_.begin() + top + count, map_.begin() + bottom);
    }

    bool row_blank(int r) const {
        const VTermScreenCell* cells = row(r);
        return std::all_of(cells, cells + cols_, [](const VTermScreenCell& c) { return c.chars[0] == 0; });
    }

private:
    int rows_ = 0;
    int cols_ = 0;
    std::vector<VTermScreenCell> cells_;
    std::vector<std::uint32_t> map_;
    std::vector<std::uint16_t> alike_;     // by place
    std::vector<std::uint64_t> changed_;  // by place
};

struct TerminalScreen::State {
    VTerm* vt = nullptr;
    VTermState* emulator = nullptr;
    // The primary and the alternate screen; `active` is 1 while the alternate shows.
    Grid grids[2];
    int active = 0;
    // What new and erased cells take: attributes and colours (its `width`
    // is not used).
    VTermScreenCell pen{};
    bool global_reverse = false;
    std::vector<VTermScreenCell> popped;
    std::uint16_t rows = 0;
    std::uint16_t cols = 0;
    ScrollbackRing scrollback{0};
    std::size_t scrollback_cap = 0;
    std::size_t offset = 0;
    bool broken = false;
    // Bumped by every change; the grids keep the revision that last changed
    // each row, and `reshaped` the last one that changed them all (a resize,
    // the screen's reverse mode).
    std::uint64_t revision = 1;
    std::uint64_t reshaped = 1;
    // The last copy taken, which later copies share or update, and the places
    // of the rows it shows of grid `shown_grid` (-1: not the live screen).
    TerminalScreenCopy last_copy;
    bool last_copy_valid = false;
    std::vector<std::uint32_t> shown_places;
    int shown_grid = -1;
    TerminalCells spare;                     // the cells before the last copy, to write the next into
    std::vector<int> source_rows;            // per row of a copy: the last copy's row it takes, or -1
    std::vector<int> shown_at;               // per place: the last copy's row showing it, or -1
    std::vector<VTermScreenCell> expanded;   // a scrollback line being copied
    bool cursor_visible = true;
    bool alternate_screen = false;
    MouseMode mouse_mode = MouseMode::None;
    MouseEncoding mouse_encoding = MouseEncoding::Default;
    bool application_cursor_keys = false;
    bool bracketed_paste = false;
    bool newline_mode = false;
    std::string answers;

    // A small scanner beside the emulator for the private modes it keeps
    // to itself: cursor keys, bracketed paste and mouse encodings; and for
    // what it lacks: the faint rendition, the character sets a saved cursor
    // keeps, and the special graphics as xterm shows them. `String` is the
    // text of an operating system command or device control string.
    enum class Scan : std::uint8_t { Ground, Escape, Csi, Ignore, String };
    Scan scan = Scan::Ground;
    std::string sequence;

    ~State() {
        if (vt) vterm_free(vt);
    }

    // The emulator keeps 16 parameters of a control sequence and writes past
    // its array for more; separators past the 15th and what follows them are
    // dropped, so further parameters are ignored.
    static constexpr std::size_t kMaxSeparators = 15;
    // Bytes of a control sequence kept; a longer one is ignored here.
    static constexpr std::size_t kMaxSequence = 64;
    std::size_t separators = 0;
    bool dropping = false;
    std::uint8_t escape_intermediates = 0;  // counted up to 2
    char escape_intermediate = 0;           // the first

    // The designations of G0 to G3 ('B' ASCII, 'A' British, '0' special
    // graphics, as the emulator knows them) and the set shifted into GL.
    struct CharacterSets {
        char designations[4] = {'B', 'B', 'B', 'B'};
        std::uint8_t shifted = 0;
        bool operator==(const CharacterSets&) const = default;
    };
    CharacterSets sets;
    // A screen's saved cursor: its place and pen as the emulator keeps them,
    // and the character sets, which it does not keep. As in xterm each screen
    // has its own; the emulator holds the active screen's.
    struct SavedCursor {
        VTermPos pos{0, 0};
        VTermScreenCell pen{};  // attributes and colours; its font keeps faint and conceal
        CharacterSets sets;
    };
    SavedCursor saved[2];
    // Set while the alternate screen is entered without erasing it.
    bool keep_alternate = false;

    bool graphics_shifted() const { return sets.designations[sets.shifted] == '0'; }

    // Work to do once the emulator has taken the sequence just scanned.
    static constexpr std::uint8_t kAfterFaint = 1, kAfterSave = 2, kAfterRestore = 4, kAfterSoftReset = 8,
                                  kAfterConceal = 16;
    std::uint8_t after = 0;
    bool conceal_after = false;  // what kAfterConceal sets
    std::string graphics_text;  // special graphics as written to the emulator

    // The emulator's REP (CSI Ps b) loops forever when the last thing it drew
    // had no width, so REP is done here: the emulator gets an ignored final
    // instead, then the last character printed, repeated up to the line's end.
    std::string last_character;     // UTF-8
    std::string partial_character;  // its bytes so far, while it arrives

    // After: the emulator takes the bytes through this one first, then the
    // work in `after` is done.
    // Mark: the byte ends what may be a combining mark.
    // Release: the held string text goes to the emulator before the byte.
    // Before: a control between a string's ESC and the byte after it goes
    // before that ESC (see `escape_in_string`).
    // Replace: the emulator gets an ignored final instead of the byte, and the
    // sequence's `replacement` is done here.
    enum class Pass : std::uint8_t { Keep, Drop, Replace, After, Mark, Release, Before };
    // Repeat: REP. CursorReport: a cursor position report, which the emulator
    // gives without origin mode. TerminalParameters: DECREQTPARM, which it does
    // not answer. ScreenModes: private modes with the alternate screens and
    // saved cursors, which it keeps otherwise than xterm. AnsiModes: several
    // ANSI modes, of which it takes the first alone.
    // Alignment: DECALN, which the emulator fills in the pen's colours.
    enum class Replacement : std::uint8_t {
        None, Repeat, CursorReport, TerminalParameters, ScreenModes, AnsiModes, Alignment
    };
    Replacement replacement = Replacement::None;
    bool modes_set = false;  // ScreenModes and AnsiModes: set (h) or reset (l)

    // The emulator answers a status request (DCS $ q) it does not know with a
    // format that reads a missing argument, so the first bytes of a device
    // control string are held until it is clear what it asks: one it does not
    // know is answered here instead, as invalid. `request_text` is the string
    // as the emulator reads it: without the controls (it runs those at once),
    // NUL and DEL.
    static constexpr std::size_t kMaxRequestText = 16;
    static constexpr std::size_t kMaxHeldControlBytes = 4096;
    bool holding_control_string = false;
    bool discarding_request = false;  // a request longer than any the emulator knows
    std::string control_string;
    std::string request_text;

    void hold_control_string() {
        holding_control_string = true;
        discarding_request = false;
        control_string.clear();
        request_text.clear();
    }

    bool may_be_request() const {
        return request_text.starts_with("$q") || request_text.empty() || request_text == "$";
    }

    bool known_status_request() const {
        if (!request_text.starts_with("$q")) return true;
        const std::string_view asked = std::string_view(request_text).substr(2);
        return asked == "m" || asked == "r" || asked == "s" || asked == " q" || asked == "\"q";
    }

    // What a held byte of the string does.
    Pass hold_string_byte(unsigned char byte) {
        if (byte == 0x18 || byte == 0x1A) {  // the string is cancelled
            holding_control_string = false;
            control_string.clear();
            return scan_byte(byte);
        }
        if (byte != 0x1B && byte != 0x07) {
            if (discarding_request) return Pass::Drop;
            const bool text_byte = byte >= 0x20 && byte != 0x7F;
            if (request_text.size() + (text_byte ? 1 : 0) <= kMaxRequestText &&
                control_string.size() < kMaxHeldControlBytes) {
                control_string.push_back(static_cast<char>(byte));
                if (text_byte) request_text.push_back(static_cast<char>(byte));
                return Pass::Drop;
            }
            if (may_be_request()) {
                discarding_request = true;
                control_string.clear();
                return Pass::Drop;
            }
            // Any other string is the emulator's: the held bytes go first, then this one.
        }
        holding_control_string = false;
        scan_byte(byte);
        return Pass::Release;
    }

    // The emulator sees only the part of a string in the write that ends it,
    // so the held text goes first in the next write, with the string's end.
    void release_control_string() {
        if (!discarding_request && known_status_request()) held = std::move(control_string);
        else if (request_text.starts_with("$q")) answers += "\x1bP0$r\x1b\\";
        control_string.clear();
        discarding_request = false;
    }

    // For the same reason an ESC that may begin a string's end waits for the
    // byte after it. The emulator also takes a control, NUL or DEL between
    // that ESC and the next byte as the end of the string's text, and then
    // reads the string's length as -1 at its end; so a control goes before
    // the ESC instead, where it runs as it would have, and NUL, DEL and BEL,
    // which do nothing there, are dropped.
    bool escape_in_string = false;

    static bool runs_before_string_end(unsigned char byte) {
        return (byte < 0x20 || byte == 0x7F) && byte != 0x1B && byte != 0x18 && byte != 0x1A;
    }


    // True when the byte ends a character that may be a combining mark.
    bool printed_byte(unsigned char byte) {
        if (byte < 0x80) {
            partial_character.clear();
            if (byte >= 0x20 && byte != 0x7F) last_character.assign(1, static_cast<char>(byte));
            return false;
        }
        if (byte >= 0xC0) {
            partial_character.assign(1, static_cast<char>(byte));
            return false;
        }
        if (partial_character.empty()) {
            // A continuation without its lead byte is shown as U+FFFD.
            last_character = "\xEF\xBF\xBD";
            return false;
        }
        partial_character.push_back(static_cast<char>(byte));
        const auto lead = static_cast<unsigned char>(partial_character[0]);
        const std::size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
        if (partial_character.size() < length) return false;
        last_character = std::move(partial_character);
        partial_character.clear();
        mark = base::decode_utf8(last_character, 0).code_point;
        return maybe_combining(mark);
    }

    // Runs of combining marks that the emulator also takes as such: those of
    // Latin, Greek and Cyrillic, Hebrew and Arabic points, symbols and kana.
    static bool maybe_combining(char32_t c) {
        return (c >= 0x0300 && c <= 0x036F) || (c >= 0x0483 && c <= 0x0489) || (c >= 0x0591 && c <= 0x05BD) ||
               (c >= 0x0610 && c <= 0x0615) || (c >= 0x064B && c <= 0x065E) || (c >= 0x1DC0 && c <= 0x1DCA) ||
               (c >= 0x20D0 && c <= 0x20EF) || (c >= 0xFE20 && c <= 0xFE23) || (c >= 0x3099 && c <= 0x309A);
    }

    // What the emulator put during one write, watched while a run of
    // plain text is put here instead of by the emulator (`put_direct`).
    struct Watch {
        int glyphs = 0;
        int moves = 0;  // cells moved or erased
        VTermPos pos{-1, -1};
        std::uint32_t first = 0, second = 0;
        int width = 0;
        bool line_size = false;
        bool protected_cell = false;
    };
    Watch watch;
    // Runs of plain text this many bytes long or longer are put here.
    static constexpr std::size_t kDirectRun = 12;
    // Whether the emulator may be in origin mode, where it bounds the cursor
    // moves of control sequences to the margins: set by any private mode set
    // that names a 6, ended by a reset that names it first and by a full reset.
    bool origin_maybe = false;

    // A combining mark written apart from a glyph at a row's end: the
    // emulator, finding the cursor not past the glyph, would put the mark on
    // the next row (or over the glyph), so it is added here instead, while
    // the cursor is on the glyph and nothing scrolled or erased since.
    char32_t mark = 0;         // the character `printed_byte` ended
    VTermPos glyph{-1, -1};    // the last glyph put; row -1 once scrolled or erased
    std::string held;          // the first bytes of a character cut at the end of the last write

    // The emulator's UTF-8 decoder writes past its buffer on malformed input
    // (a cut sequence followed by text, bytes past F4), so it only ever gets
    // well-formed text: each invalid sequence (and each C1 control) becomes U+FFFD, and a character
    // cut at the end of the input waits here for the rest of it.
    std::string cut_character;
    std::string repaired;

    // The input as the emulator may take it; it lives until the next call.
    std::string_view well_formed(std::string_view input) {
        if (!cut_character.empty()) {
            repaired = std::move(cut_character);
            cut_character.clear();
            repaired.append(input);
            input = repaired;
        }
        std::size_t good = ascii_prefix(input);
        while (good < input.size()) {
            const base::DecodedCodePoint decoded = base::decode_utf8(input, good);
            if (!takes(decoded)) break;
            good += decoded.length;
            good += ascii_prefix(input.substr(good));
        }
        if (good == input.size()) return input;
        std::string out(input.substr(0, good));
        for (std::size_t at = good; at < input.size();) {
            const base::DecodedCodePoint decoded = base::decode_utf8(input, at);
            if (!decoded.valid && at + decoded.length == input.size() && cut_short(input.substr(at))) {
                cut_character.assign(input.substr(at));
                break;
            }
            if (takes(decoded)) out.append(input.substr(at, decoded.length));
            else out.append("\xEF\xBF\xBD");
            at += decoded.length;
        }
        repaired = std::move(out);
        return repaired;
    }

    // The emulator gives C1 controls written as characters a width of -1 and
    // moves the cursor left of the screen after them; they are shown as U+FFFD.
    static bool takes(const base::DecodedCodePoint& decoded) {
        return decoded.valid && (decoded.code_point < 0x80 || decoded.code_point >= 0xA0);
    }

    // True when the bytes begin a well-formed character that the input ends.
    static bool cut_short(std::string_view tail) {
        const auto lead = static_cast<unsigned char>(tail[0]);
        const std::size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
        return lead >= 0xC2 && lead <= 0xF4 && tail.size() < length;
    }

    static std::size_t ascii_prefix(std::string_view text) {
        std::size_t at = 0;
        for (; at + 8 <= text.size(); at += 8) {
            std::uint64_t word;
            std::memcpy(&word, text.data() + at, 8);
            if (word & 0x8080808080808080ull) break;
        }
        while (at < text.size() && static_cast<unsigned char>(text[at]) < 0x80) ++at;
        return at;
    }

    bool glyph_at_end() const {
        const Grid& g = grids[active];
        if (glyph.row < 0 || glyph.row >= g.rows() || glyph.col < 0 || glyph.col >= g.cols()) return false;
        VTermPos cursor{};
        vterm_state_get_cursorpos(emulator, &cursor);
        if (cursor.row != glyph.row || cursor.col != glyph.col) return false;
        const auto cols = static_cast<std::size_t>(g.cols());
        const auto col = static_cast<std::size_t>(glyph.col);
        return col + static_cast<std::size_t>(cell_width(g.row(glyph.row), cols, col)) >= cols;
    }

    void add_mark() {
        VTermScreenCell& cell = grid().row(glyph.row)[glyph.col];
        int n = 0;
        while (n < VTERM_MAX_CHARS_PER_CELL && cell.chars[n] != 0) ++n;
        if (n == 0 || n == VTERM_MAX_CHARS_PER_CELL) return;
        cell.chars[n] = mark;
        if (n + 1 < VTERM_MAX_CHARS_PER_CELL) cell.chars[n + 1] = 0;
        changed_rows(glyph.row, glyph.row + 1);
    }

    // Writes the last character `count` times (0 counts as 1), to the line's end at most.
    void repeat_last_character(std::size_t count) {
        if (last_character.empty()) return;
        VTermPos cursor{};
        vterm_state_get_cursorpos(emulator, &cursor);
        const std::size_t room = cols > cursor.col ? static_cast<std::size_t>(cols - cursor.col) : 0;
        std::string repeated;
        for (std::size_t i = 0; i < std::min(std::max<std::size_t>(count, 1), room); ++i) repeated += last_character;
        vterm_input_write(vt, repeated.data(), repeated.size());
    }

    // The first parameter of the collected sequence; 0 when absent.
    std::size_t first_parameter() const {
        std::size_t value = 0;
        for (char c : sequence) {
            if (c < '0' || c > '9') break;
            value = std::min<std::size_t>(value * 10 + static_cast<std::size_t>(c - '0'), 65535);
        }
        return value;
    }

    // Inside a control sequence: collects a run of parameter digits and
    // separators at once, up to where the byte-wise scan has something to
    // decide (a separator past the kept ones, a full sequence, any other byte),
    // and returns where it stops.
    std::size_t skip_parameters(const char* data, std::size_t at, std::size_t end) {
        if (scan != Scan::Csi || dropping) return at;
        const std::size_t start = at;
        const std::size_t limit = std::min(end, at + (kMaxSequence - std::min(sequence.size(), kMaxSequence)));
        while (at < limit) {
            const char c = data[at];
            if (c >= '0' && c <= '9') {
                ++at;
            } else if ((c == ';' || c == ':') && separators < kMaxSeparators) {
                ++separators;
                ++at;
            } else {
                break;
            }
        }
        sequence.append(data + start, at - start);
        return at;
    }

    // In the ground state: passes a run of text and controls other than ESC,
    // CAN, SUB, SO and SI (bytes the scanner only notes the last printed
    // character of): ASCII, and characters past it that the emulator puts as
    // plain glyphs (`plain_character`); returns where it stops.
    std::size_t skip_plain(const char* data, std::size_t at, std::size_t end) {
        const std::size_t start = at;
        for (;;) {
#if defined(__SSE2__)
            const __m128i esc = _mm_set1_epi8(0x1B);
            const __m128i can = _mm_set1_epi8(0x18);
            const __m128i sub = _mm_set1_epi8(0x1A);
            const __m128i one = _mm_set1_epi8(0x01);
            const __m128i shift_in = _mm_set1_epi8(0x0F);
            while (at + 16 <= end) {
                const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + at));
                // SO and SI are 0x0E and 0x0F.
                const __m128i shift = _mm_cmpeq_epi8(_mm_or_si128(bytes, one), shift_in);
                const __m128i hit = _mm_or_si128(
                    _mm_or_si128(_mm_cmpeq_epi8(bytes, esc), shift),
                    _mm_or_si128(_mm_cmpeq_epi8(bytes, can), _mm_cmpeq_epi8(bytes, sub)));
                // The sign bit marks bytes past ASCII.
                const int mask = _mm_movemask_epi8(_mm_or_si128(hit, bytes));
                if (mask != 0) {
                    at += static_cast<std::size_t>(__builtin_ctz(static_cast<unsigned>(mask)));
                    break;
                }
                at += 16;
            }
#endif
            while (at < end) {
                const auto byte = static_cast<unsigned char>(data[at]);
                if (byte >= 0x80 || byte == 0x1B || byte == 0x18 || byte == 0x1A || (byte | 1) == 0x0F) break;
                ++at;
            }
            const std::size_t length = at < end ? plain_character_length(data, at, end) : 0;
            if (length == 0) break;
            at += length;
        }
        if (at == start) return at;
        partial_character.clear();
        for (std::size_t i = at; i > start; --i) {
            const auto byte = static_cast<unsigned char>(data[i - 1]);
            if (byte >= 0x80) {  // the end of a plain character
                std::size_t lead = i - 1;
                while (static_cast<unsigned char>(data[lead]) < 0xC0) --lead;
                last_character.assign(data + lead, i - lead);
                break;
            }
            if (byte >= 0x20 && byte != 0x7F) {
                last_character.assign(1, static_cast<char>(byte));
                break;
            }
        }
        return at;
    }

    // The length of the character past ASCII at `at` when the emulator puts
    // it as a plain glyph, else 0. Only two- and three-byte characters of the
    // ranges `plain_character` knows are taken.
    static std::size_t plain_character_length(const char* data, std::size_t at, std::size_t end) {
        const auto lead = static_cast<unsigned char>(data[at]);
        const auto continues = [&](std::size_t k) {
            return at + k < end && (static_cast<unsigned char>(data[at + k]) & 0xC0) == 0x80;
        };
        if (lead >= 0xC2 && lead <= 0xDF) {
            if (!continues(1)) return 0;
        } else if (lead == 0xE2) {
            if (!continues(1) || !continues(2)) return 0;
        } else {
            return 0;
        }
        const char* p = data + at;
        return plain_character(take_character(p)) ? character_length(static_cast<char>(lead)) : 0;
    }

    // Characters from U+00A0 to U+07FF and from U+2000 to U+2BFF that the
    // emulator puts as one glyph a column wide after another, not joined to
    // it: found once by asking an emulator of its own.
    static bool plain_character(std::uint32_t c) {
        static constexpr std::uint32_t kLow = 0xA0, kLowEnd = 0x800, kHigh = 0x2000, kHighEnd = 0x2C00;
        static const std::vector<bool> plain = [] {
            std::vector<bool> table((kLowEnd - kLow) + (kHighEnd - kHigh), false);
            struct Seen {
                int glyphs = 0;
                VTermPos pos{};
                std::uint32_t chars[2] = {};
                int width = 0;
            } seen;
            VTermStateCallbacks callbacks{};
            callbacks.putglyph = [](VTermGlyphInfo* info, VTermPos pos, void* user) {
                auto* s = static_cast<Seen*>(user);
                ++s->glyphs;
                s->pos = pos;
                s->chars[0] = info->chars[0];
                s->chars[1] = info->chars[0] != 0 ? info->chars[1] : 0;
                s->width = info->width;
                return 1;
            };
            VTerm* vt = vterm_new(1, 8);
            if (!vt) return table;
            vterm_set_utf8(vt, 1);
            VTermState* state = vterm_obtain_state(vt);
            vterm_state_set_callbacks(state, &callbacks, &seen);
            vterm_state_reset(state, 1);
            std::size_t index = 0;
            for (const auto& [first, last] : {std::pair{kLow, kLowEnd}, std::pair{kHigh, kHighEnd}}) {
                for (std::uint32_t c = first; c < last; ++c, ++index) {
                    if (maybe_combining(c)) continue;
                    char bytes[8] = {'\r', 'a'};
                    const std::size_t size = 2 + base::encode_utf8(c, bytes + 2);
                    seen = Seen{};
                    vterm_input_write(vt, bytes, size);
                    table[index] = seen.glyphs == 2 && seen.pos.row == 0 && seen.pos.col == 1 && seen.width == 1 &&
                                   seen.chars[0] == c && seen.chars[1] == 0;
                }
            }
            vterm_free(vt);
            return table;
        }();
        if (c >= kLow && c < kLowEnd) return plain[c - kLow];
        if (c >= kHigh && c < kHighEnd) return plain[(kLowEnd - kLow) + (c - kHigh)];
        return false;
    }

    // Follows one output byte: whether the emulator sees it, or a REP ended here.
    Pass scan_byte(unsigned char byte) {
        if (escape_in_string && runs_before_string_end(byte)) {
            shift(byte);
            return Pass::Before;
        }
        escape_in_string = byte == 0x1B && scan == Scan::String;
        if (holding_control_string) return hold_string_byte(byte);
        if (byte == 0x1B) {
            scan = Scan::Escape;
            escape_intermediates = 0;
            partial_character.clear();
            return Pass::Keep;
        }
        if (byte == 0x18 || byte == 0x1A) {
            scan = Scan::Ground;
            return Pass::Keep;
        }
        switch (scan) {
        case Scan::Ground:
            shift(byte);
            return printed_byte(byte) ? Pass::Mark : Pass::Keep;
        case Scan::Escape:
            // Controls, intermediates, DEL and bytes past ASCII between ESC and
            // '[' still open a control sequence in the emulator.
            if (byte <= 0x2F || byte >= 0x7F) {
                shift(byte);
                if (byte >= 0x20 && byte <= 0x2F) {
                    if (escape_intermediates == 0) escape_intermediate = static_cast<char>(byte);
                    escape_intermediates = static_cast<std::uint8_t>(std::min(escape_intermediates + 1, 2));
                }
                return Pass::Keep;
            }
            if (byte == '[') {
                scan = Scan::Csi;
                sequence.clear();
                separators = 0;
                dropping = false;
                return Pass::Keep;
            }
            scan = Scan::Ground;
            return finish_escape(static_cast<char>(byte));
        case Scan::Csi:
        case Scan::Ignore:
            if (byte >= 0x40 && byte <= 0x7E) {
                if (scan == Scan::Csi) finish_csi(static_cast<char>(byte));
                else origin_maybe = true;  // a sequence too long to follow
                scan = Scan::Ground;
                const bool plain = std::none_of(sequence.begin(), sequence.end(), [](char c) {
                    return (c >= 0x20 && c <= 0x2F) || (c >= '<' && c <= '?');
                });
                if (byte == 'b' && plain) replacement = Replacement::Repeat;
                if (replacement != Replacement::None) return Pass::Replace;
                if (after != 0) return Pass::After;
                return Pass::Keep;
            }
            if (byte < 0x20) {  // executed inside a sequence, not collected
                shift(byte);
                return Pass::Keep;
            }
            if (byte >= 0x80) {  // ends the sequence in the emulator too, which takes it
                scan = Scan::Ground;
                partial_character.clear();
                return Pass::Keep;
            }
            if (byte == ';' || byte == ':') {
                if (separators == kMaxSeparators) dropping = true;
                else ++separators;
            } else if (byte < 0x30 || byte > 0x3F) {
                dropping = false;
            }
            if (dropping) return Pass::Drop;
            if (sequence.size() < kMaxSequence) sequence.push_back(static_cast<char>(byte));
            else scan = Scan::Ignore;
            return Pass::Keep;
        case Scan::String:
            if (byte == 0x07) scan = Scan::Ground;
            break;
        }
        return Pass::Keep;
    }

    // Shift out and in, also inside a sequence.
    void shift(unsigned char byte) {
        if (byte == 0x0E || byte == 0x0F) sets.shifted = byte == 0x0E ? 1 : 0;
    }

    // The final byte of an escape sequence that is not a control sequence.
    Pass finish_escape(char final) {
        // The emulator opens a string whatever came between ESC and these.
        if (final == ']') {
            scan = Scan::String;
            return Pass::Keep;
        }
        if (final == 'P') {
            scan = Scan::String;
            hold_control_string();
            return Pass::Keep;
        }
        if (escape_intermediates == 1 && escape_intermediate == '#' && final == '8') {
            replacement = Replacement::Alignment;
            return Pass::Replace;
        }
        if (escape_intermediates == 1 && escape_intermediate >= '(' && escape_intermediate <= '+') {
            // The emulator keeps the sets it knows, and the last one for others.
            if (final == 'B' || final == 'A' || final == '0') sets.designations[escape_intermediate - '('] = final;
            return Pass::Keep;
        }
        if (escape_intermediates != 0) return Pass::Keep;
        switch (final) {
        case 'c':
            origin_maybe = false;
            reset_modes();
            reset_character_sets();
            saved[0] = saved[1] = initial_saved_cursor();
            break;
        case '7': after |= kAfterSave; return Pass::After;
        case '8': after |= kAfterRestore; return Pass::After;
        case 'n': sets.shifted = 2; break;
        case 'o': sets.shifted = 3; break;
        default: break;
        }
        return Pass::Keep;
    }

    // Skips the text of a string up to its end or an escape.
    std::size_t skip_string(const char* data, std::size_t at, std::size_t end) const {
        while (at < end) {
            const auto byte = static_cast<unsigned char>(data[at]);
            if (byte == 0x07 || byte == 0x1B || byte == 0x18 || byte == 0x1A) break;
            ++at;
        }
        return at;
    }

    // The end of a run of printable ASCII.
    static std::size_t printable_run(const char* data, std::size_t at, std::size_t end) {
#if defined(__SSE2__)
        // Bytes 0x20 to 0x7E are, less 0x20 and as signed bytes, those below 0x5F.
        const __m128i low = _mm_set1_epi8(0x20);
        const __m128i top = _mm_set1_epi8(0x5F);
        while (at + 16 <= end) {
            const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + at));
            const __m128i shifted = _mm_sub_epi8(bytes, low);
            // Printable: 0 <= shifted < 0x5F as signed bytes.
            const __m128i outside = _mm_or_si128(_mm_cmplt_epi8(shifted, _mm_setzero_si128()),
                                                 _mm_cmpgt_epi8(shifted, _mm_sub_epi8(top, _mm_set1_epi8(1))));
            const int mask = _mm_movemask_epi8(outside);
            if (mask != 0) return at + static_cast<std::size_t>(__builtin_ctz(static_cast<unsigned>(mask)));
            at += 16;
        }
#endif
        while (at < end && static_cast<unsigned char>(data[at]) >= 0x20 && static_cast<unsigned char>(data[at]) < 0x7F)
            ++at;
        return at;
    }

    // The end of a run of printable bytes: ASCII, and past it (inside what
    // skip_plain passed, where those bytes make plain characters).
    static std::size_t text_run(const char* data, std::size_t at, std::size_t end) {
#if defined(__SSE2__)
        const __m128i space = _mm_set1_epi8(0x20);
        const __m128i del = _mm_set1_epi8(0x7F);
        while (at + 16 <= end) {
            const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + at));
            // Controls: below 0x20 as unsigned bytes, where the minimum of the two is the byte.
            const __m128i control = _mm_andnot_si128(_mm_cmpeq_epi8(bytes, space),
                                                     _mm_cmpeq_epi8(_mm_min_epu8(bytes, space), bytes));
            const int mask = _mm_movemask_epi8(_mm_or_si128(control, _mm_cmpeq_epi8(bytes, del)));
            if (mask != 0) return at + static_cast<std::size_t>(__builtin_ctz(static_cast<unsigned>(mask)));
            at += 16;
        }
#endif
        while (at < end && static_cast<unsigned char>(data[at]) >= 0x20 && static_cast<unsigned char>(data[at]) != 0x7F)
            ++at;
        return at;
    }

    // Writes printable ASCII in the special graphics set as xterm shows it.
    void write_graphics(const char* data, std::size_t count) {
        graphics_text.clear();
        std::size_t last = 0;
        for (std::size_t i = 0; i < count; ++i) {
            const auto byte = static_cast<unsigned char>(data[i]);
            last = graphics_text.size();
            if (byte >= 0x5F && byte <= 0x7E) base::append_utf8(graphics_text, kSpecialGraphics[byte - 0x5F]);
            else graphics_text.push_back(static_cast<char>(byte));
        }
        if (count > 0) last_character.assign(graphics_text, last);
        partial_character.clear();
        vterm_input_write(vt, graphics_text.data(), graphics_text.size());
    }

    // xterm's special graphics from 0x5F to 0x7E.
    static constexpr std::uint32_t kSpecialGraphics[32] = {
        0x0020,  // blank
        0x25C6, 0x2592, 0x2409, 0x240C, 0x240D, 0x240A, 0x00B0, 0x00B1,  // ◆ ▒ ␉ ␌ ␍ ␊ ° ±
        0x2424, 0x240B, 0x2518, 0x2510, 0x250C, 0x2514, 0x253C, 0x23BA,  // ␤ ␋ ┘ ┐ ┌ └ ┼ ⎺
        0x23BB, 0x2500, 0x23BC, 0x23BD, 0x251C, 0x2524, 0x2534, 0x252C,  // ⎻ ─ ⎼ ⎽ ├ ┤ ┴ ┬
        0x2502, 0x2264, 0x2265, 0x03C0, 0x2260, 0x00A3, 0x00B7,          // │ ≤ ≥ π ≠ £ ·
    };

    void reset_character_sets() {
        sets = {};
        for (SavedCursor& s : saved) {
            s.sets = {};
            set_faint(s.pen.attrs, false);
            set_concealed(s.pen.attrs, false);
        }
    }

    // What DECRC finds where nothing was saved: home, the default pen.
    SavedCursor initial_saved_cursor() const {
        SavedCursor s;
        vterm_state_get_default_colors(emulator, &s.pen.fg, &s.pen.bg);
        return s;
    }

    // The emulator has taken the sequence just scanned.
    // A cursor saved before the screen shrank comes back outside it, where the
    // emulator would write past its rows; moving it up (or left) brings it
    // inside, as the emulator bounds every cursor move.
    void keep_cursor_inside() {
        int screen_rows = 0, screen_cols = 0;
        vterm_get_size(vt, &screen_rows, &screen_cols);
        VTermPos cursor{};
        vterm_state_get_cursorpos(emulator, &cursor);
        std::string move;
        if (cursor.row >= screen_rows) {
            move = "\x1b[" + std::to_string(cursor.row - screen_rows + 1) + "A";
        } else if (cursor.col >= screen_cols) {
            move = "\x1b[" + std::to_string(cursor.col - screen_cols + 1) + "D";
        }
        if (!move.empty()) vterm_input_write(vt, move.data(), move.size());
    }

    void after_sequence() {
        if ((after & kAfterSoftReset) != 0) {
            // A soft reset (DECSTR) ends the rendition and the character sets too, as in xterm.
            static constexpr std::string_view kReset = "\x1b[m\x1b(B\x1b)B\x1b*B\x1b+B\x0f";
            vterm_input_write(vt, kReset.data(), kReset.size());
            reset_character_sets();
        }
        if ((after & kAfterFaint) != 0) set_faint(pen.attrs, true);
        if ((after & kAfterConceal) != 0) set_concealed(pen.attrs, conceal_after);
        if ((after & kAfterSoftReset) != 0) set_concealed(pen.attrs, false);
        if ((after & kAfterSave) != 0) note_saved();
        if ((after & kAfterRestore) != 0) note_restored();
        after = 0;
    }

    // The emulator saved the cursor.
    void note_saved() {
        SavedCursor& s = saved[active];
        vterm_state_get_cursorpos(emulator, &s.pos);
        s.pen = pen;
        s.sets = sets;
    }

    // The emulator restored the cursor and its pen, but not the sets, nor
    // the faint and concealed renditions.
    void note_restored() {
        const SavedCursor& s = saved[active];
        std::string restore;
        for (int g = 0; g < 4; ++g) {
            if (s.sets.designations[g] == sets.designations[g]) continue;
            restore += '\x1b';
            restore += static_cast<char>('(' + g);
            restore += s.sets.designations[g];
        }
        if (s.sets.shifted != sets.shifted) {
            static constexpr const char* kShifts[4] = {"\x0f", "\x0e", "\x1bn", "\x1bo"};
            restore += kShifts[s.sets.shifted];
        }
        if (!restore.empty()) vterm_input_write(vt, restore.data(), restore.size());
        sets = s.sets;
        set_faint(pen.attrs, faint(s.pen.attrs));
        set_concealed(pen.attrs, concealed(s.pen.attrs));
        keep_cursor_inside();
    }

    void write_to_emulator(std::string_view bytes) { vterm_input_write(vt, bytes.data(), bytes.size()); }

    // What the emulator answers to a query, kept apart from the program's answers.
    std::string ask_emulator(std::string_view query) {
        std::string kept = std::move(answers);
        answers.clear();
        write_to_emulator(query);
        return std::exchange(answers, std::move(kept));
    }

    // Whether the emulator has a private mode set.
    bool emulator_mode(int mode) {
        return ask_emulator(fmt::format("\x1b[?{}$p", mode)).find(";1$y") != std::string::npos;
    }

    // The first row ('r') or column ('s') inside the margins, 0-based.
    int margin_start(char which) {
        const std::string got = ask_emulator(fmt::format("\x1bP$q{}\x1b\\", which));
        const std::size_t at = got.find("$r");
        if (at == std::string::npos) return 0;
        return std::max(0, std::atoi(got.c_str() + at + 2) - 1);
    }

    // SGR parameters that give the emulator this pen.
    static std::string pen_rendition(const VTermScreenCell& cell) {
        std::string out = "\x1b[0";
        const VTermScreenCellAttrs& a = cell.attrs;
        if (a.bold) out += ";1";
        if (a.italic) out += ";3";
        if (a.underline == 1) out += ";4";
        else if (a.underline == 2) out += ";21";
        else if (a.underline == 3) out += ";4:3";
        if (a.blink) out += ";5";
        if (a.reverse) out += ";7";
        if (a.strike) out += ";9";
        auto colour = [&](const VTermColor& c, std::uint8_t default_flag, int base) {
            if ((c.type & default_flag) != 0) out += fmt::format(";{}", base + 9);
            else if (VTERM_COLOR_IS_INDEXED(&c)) out += fmt::format(";{};5;{}", base + 8, c.indexed.idx);
            else out += fmt::format(";{};2;{};{};{}", base + 8, c.rgb.red, c.rgb.green, c.rgb.blue);
        };
        colour(cell.fg, VTERM_COLOR_DEFAULT_FG, 30);
        colour(cell.bg, VTERM_COLOR_DEFAULT_BG, 40);
        out += 'm';
        return out;
    }

    static bool same_saved(const SavedCursor& a, const SavedCursor& b) {
        return a.pos.row == b.pos.row && a.pos.col == b.pos.col && a.sets == b.sets &&
               std::memcmp(&a.pen.attrs, &b.pen.attrs, sizeof a.pen.attrs) == 0 &&
               std::memcmp(&a.pen.fg, &b.pen.fg, sizeof a.pen.fg) == 0 &&
               std::memcmp(&a.pen.bg, &b.pen.bg, sizeof a.pen.bg) == 0;
    }

    // Gives the emulator's one saved cursor the place and pen of `s`: the
    // cursor goes there with that pen, is saved, and comes back with its own
    // pen. Origin mode is left for the move, as it bounds the cursor to the
    // margins. A pending wrap at the cursor is not kept.
    void load_saved_cursor(const SavedCursor& s) {
        VTermPos here{};
        vterm_state_get_cursorpos(emulator, &here);
        const VTermScreenCell own = pen;
        const bool origin = emulator_mode(6);
        write_to_emulator(fmt::format("{}{}\x1b[{};{}H\x1b" "7", origin ? "\x1b[?6l" : "", pen_rendition(s.pen),
                                      s.pos.row + 1, s.pos.col + 1));
        VTermPos home{0, 0};
        if (origin) {
            write_to_emulator("\x1b[?6h");
            vterm_state_get_cursorpos(emulator, &home);
        }
        write_to_emulator(
            fmt::format("\x1b[{};{}H{}", here.row - home.row + 1, here.col - home.col + 1, pen_rendition(own)));
        pen.attrs.font = own.attrs.font;
    }

    // Shows the other screen; the emulator's saved cursor becomes that screen's.
    void switch_screen(int to, bool erase) {
        if (active == to) return;
        const int from = active;
        keep_alternate = to == 1 && !erase;
        write_to_emulator(to == 1 ? "\x1b[?1047h" : "\x1b[?1047l");
        keep_alternate = false;
        if (!same_saved(saved[from], saved[to])) load_saved_cursor(saved[to]);
    }

    void save_cursor() {
        write_to_emulator("\x1b" "7");
        note_saved();
    }

    void restore_cursor() {
        write_to_emulator("\x1b" "8");
        note_restored();
    }

    // Modes as xterm sets them, one at a time in their order: private 47
    // switches screens, 1047 also erases the alternate screen on leaving it,
    // 1048 saves and restores the cursor, 1049 does both, erasing the
    // alternate screen on entering it; the others go to the emulator.
    void set_screen_modes() {
        const bool ansi = sequence.empty() || sequence[0] != '?';
        std::size_t start = ansi ? 0 : 1;
        while (start <= sequence.size()) {
            std::size_t end = sequence.find(';', start);
            if (end == std::string::npos) end = sequence.size();
            const std::string_view param(sequence.data() + start, end - start);
            if (ansi) {
                if (!param.empty()) write_to_emulator(fmt::format("\x1b[{}{}", param, modes_set ? 'h' : 'l'));
            } else if (param == "47") {
                switch_screen(modes_set ? 1 : 0, false);
            } else if (param == "1047") {
                if (!modes_set && active == 1) write_to_emulator("\x1b[2J");
                switch_screen(modes_set ? 1 : 0, false);
            } else if (param == "1048") {
                if (modes_set) save_cursor();
                else restore_cursor();
            } else if (param == "1049") {
                if (modes_set) {
                    save_cursor();
                    switch_screen(1, true);
                } else {
                    switch_screen(0, false);
                    restore_cursor();
                }
            } else if (!param.empty()) {
                write_to_emulator(fmt::format("\x1b[?{}{}", param, modes_set ? 'h' : 'l'));
            }
            start = end + 1;
        }
    }

    // The cursor position report: in origin mode the row counts from the top
    // margin, and with left and right margins the column from the left one.
    void report_cursor() {
        VTermPos at{};
        vterm_state_get_cursorpos(emulator, &at);
        int row = at.row + 1, col = at.col + 1;
        if (emulator_mode(6)) {
            row -= margin_start('r');
            if (emulator_mode(69)) col -= margin_start('s');
        }
        // DECXCPR adds the page, as in xterm.
        if (!sequence.empty() && sequence[0] == '?') answers += fmt::format("\x1b[?{};{};1R", row, col);
        else answers += fmt::format("\x1b[{};{}R", row, col);
    }

    void replace() {
        switch (std::exchange(replacement, Replacement::None)) {
        case Replacement::None: break;
        case Replacement::Repeat: repeat_last_character(first_parameter()); break;
        case Replacement::CursorReport: report_cursor(); break;
        case Replacement::TerminalParameters:
            // As xterm answers as the VT100 that the device attributes name: no
            // parity, 8 bits, 38400 baud both ways, clock multiplier 1, no flags.
            answers += first_parameter() == 1 ? "\x1b[3;1;1;128;128;1;0x" : "\x1b[2;1;1;128;128;1;0x";
            break;
        case Replacement::ScreenModes:
        case Replacement::AnsiModes: set_screen_modes(); break;
        case Replacement::Alignment: {
            // xterm fills the screen with E's of no rendition, in the default colours.
            const VTermScreenCell own = pen;
            write_to_emulator(pen_rendition(initial_saved_cursor().pen) + "\x1b#8" + pen_rendition(own));
            pen.attrs.font = own.attrs.font;
            break;
        }
        }
        if (after != 0) after_sequence();
    }

    // Whether a parameter may be 2 other than as the palette of 38 or 48;
    // found from the digit 2, which most sequences lack.
    static bool has_parameter_two(std::string_view parameters) {
        const char* const begin = parameters.data();
        const char* const end = begin + parameters.size();
        auto separator = [](char c) { return c == ';' || c == ':'; };
        for (const char* at = begin; at != end; ++at) {
            if (*at != '2' || (at + 1 != end && !separator(at[1]))) continue;
            const char* first = at;
            while (first != begin && *(first - 1) == '0') --first;
            if (first != begin && !separator(*(first - 1))) continue;
            const bool palette = first - begin >= 3 && (first[-3] == '3' || first[-3] == '4') && first[-2] == '8' &&
                                 (first - begin == 3 || separator(first[-4]));
            if (!palette) return true;
        }
        return false;
    }

    // Calls `attribute` with each SGR attribute as the emulator reads the
    // parameters: -1 for a missing one, the colours of 38 and 48 with their
    // own parameters skipped.
    template <class F>
    static void each_sgr_attribute(std::string_view parameters, F&& attribute) {
        struct Argument {
            long value;  // -1 when missing
            bool more;   // a sub-parameter follows
        };
        Argument arguments[16];
        int count = 0;
        long value = -1;
        for (char c : parameters) {
            if (c >= '0' && c <= '9') {
                value = std::min<long>((value < 0 ? 0 : value) * 10 + (c - '0'), 65535);
                continue;
            }
            if (count == 15) break;
            arguments[count++] = {value, c == ':'};
            value = -1;
        }
        arguments[count++] = {value, false};
        for (int i = 0; i < count;) {
            const long argument = arguments[i].value;
            attribute(argument);
            if (argument == 38 || argument == 48) {
                const long palette = i + 1 < count ? arguments[i + 1].value : -1;
                const int rest = count - i - 2;
                i += 1 + (palette == 2 ? std::clamp(rest, 0, 3) : palette == 5 ? (rest > 0 ? 1 : 0) : 0);
            }
            bool more = true;
            while (more && i < count) more = arguments[i++].more;
        }
    }

    // Whether SGR parameters leave the faint rendition on: 2 sets it, 0, 22
    // and none end it.
    static bool sgr_sets_faint(std::string_view parameters) {
        bool on = false;
        each_sgr_attribute(parameters, [&](long a) {
            if (a <= 0 || a == 22) on = false;
            else if (a == 2) on = true;
        });
        return on;
    }

    // What SGR parameters make of the concealed rendition: 8 sets it, 0, 28
    // and none end it; none when they do neither.
    static std::optional<bool> sgr_conceal(std::string_view parameters) {
        std::optional<bool> on;
        each_sgr_attribute(parameters, [&](long a) {
            if (a <= 0 || a == 28) on = false;
            else if (a == 8) on = true;
        });
        return on;
    }

    // Hard and soft resets clear these modes in the emulator without telling.
    void reset_modes() {
        application_cursor_keys = false;
        bracketed_paste = false;
        newline_mode = false;
        mouse_mode = MouseMode::None;
        mouse_encoding = MouseEncoding::Default;
    }

    static bool digits(std::string_view text) {
        return std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
    }

    void finish_csi(char final) {
        if (final == 'p' && sequence == "!") {
            reset_modes();
            after |= kAfterSoftReset;
            return;
        }
        if (final == 'm') {
            const bool plain = std::all_of(sequence.begin(), sequence.end(),
                                           [](char c) { return (c >= '0' && c <= '9') || c == ';' || c == ':'; });
            if (!plain) return;
            if (has_parameter_two(sequence) && sgr_sets_faint(sequence)) after |= kAfterFaint;
            if (concealed(pen.attrs) || sequence.find('8') != std::string::npos) {
                if (const std::optional<bool> conceal = sgr_conceal(sequence)) {
                    after |= kAfterConceal;
                    conceal_after = *conceal;
                }
            }
            return;
        }
        if (final == 'n' && (sequence == "6" || sequence == "?6")) {
            replacement = Replacement::CursorReport;
            return;
        }
        if (final == 'x' && digits(sequence) && first_parameter() <= 1) {
            replacement = Replacement::TerminalParameters;
            return;
        }
        if (final != 'h' && final != 'l') return;
        const bool set = final == 'h';
        const bool private_modes = !sequence.empty() && sequence[0] == '?';
        if (private_modes && set && sequence.find('6') != std::string::npos) origin_maybe = true;
        if (private_modes && !set && (sequence == "?6" || sequence.starts_with("?6;"))) origin_maybe = false;
        std::size_t start = private_modes ? 1 : 0;
        while (start <= sequence.size()) {
            std::size_t end = sequence.find(';', start);
            if (end == std::string::npos) end = sequence.size();
            const std::string_view param(sequence.data() + start, end - start);
            start = end + 1;
            if (!private_modes) {
                if (param == "20") newline_mode = set;
                if (end < sequence.size()) {
                    replacement = Replacement::AnsiModes;
                    modes_set = set;
                }
                continue;
            }
            if (param == "1") {
                application_cursor_keys = set;
            } else if (param == "47" || param == "1047" || param == "1048" || param == "1049") {
                replacement = Replacement::ScreenModes;
                modes_set = set;
            } else if (param == "2004") {
                bracketed_paste = set;
            } else if (param == "9" || param == "1000" || param == "1002" || param == "1003") {
                // As in xterm, one mode at a time: resetting any ends reports.
                if (!set) mouse_mode = MouseMode::None;
                else if (param == "9") mouse_mode = MouseMode::X10;
                else if (param == "1000") mouse_mode = MouseMode::Click;
                else if (param == "1002") mouse_mode = MouseMode::Drag;
                else mouse_mode = MouseMode::Move;
            } else if (param == "1005" || param == "1006") {
                const auto encoding = param == "1005" ? MouseEncoding::Utf8 : MouseEncoding::Sgr;
                if (set) mouse_encoding = encoding;
                else if (mouse_encoding == encoding) mouse_encoding = MouseEncoding::Default;
            }
        }
    }

    std::size_t capped_offset(std::size_t requested) const {
        return std::min({requested, kTerminalScrollbackRows, scrollback.size()});
    }

    // Rows [top, bottom) of the active grid changed.
    void changed_rows(int top, int bottom) {
        Grid& g = grid();
        for (int row = std::max(top, 0); row < bottom && row < g.rows(); ++row) g.changed(row, revision);
    }

    // The shown row as copied into `out`, `cols` cells.
    void copy_row(std::size_t back, std::uint16_t row, TerminalCell* out) {
        const TerminalCell blank{};
        if (row < back) {
            const auto& line = scrollback[scrollback.size() - back + row];
            const std::size_t width = std::min<std::size_t>(cols, line.cols());
            expanded.resize(std::max(expanded.size(), width));
            line.expand(expanded.data(), width);
            for (std::size_t col = 0; col < width; ++col) {
                const VTermScreenCell& raw = expanded[col];
                convert_cell(raw, raw.width, raw.attrs.reverse != 0, out[col]);
            }
            std::fill(out + width, out + cols, blank);
            return;
        }
        const int live_row = static_cast<int>(row - back);
        const Grid& grid = grids[active];
        if (live_row >= grid.rows()) {
            std::fill(out, out + cols, blank);
            return;
        }
        const VTermScreenCell* cells = grid.row(live_row);
        const std::size_t width = std::min<std::size_t>(cols, static_cast<std::size_t>(grid.cols()));
        for (std::size_t col = 0; col < width; ++col) {
            convert_cell(cells[col], cell_width(cells, static_cast<std::size_t>(grid.cols()), col),
                         (cells[col].attrs.reverse != 0) != global_reverse, out[col]);
        }
        std::fill(out + width, out + cols, blank);
    }

    // The copy at an offset: the last copy again when nothing changed, else,
    // when both show the live screen, the rows whose cells did not change
    // taken from the last copy and the others written; else written whole.
    TerminalScreenCopy copy_at(std::size_t requested) {
        const std::size_t back = capped_offset(requested);
        TerminalScreenCopy& copy = last_copy;
        const bool same_shape = last_copy_valid && copy.rows == rows && copy.cols == cols && copy.scrollback == back;
        if (same_shape && copy.revision == revision) return copy;
        const Grid& live = grids[active];
        const std::size_t count = static_cast<std::size_t>(rows) * cols;
        const bool rows_only = same_shape && back == 0 && reshaped <= copy.revision && shown_grid == active &&
                               live.rows() == rows && live.cols() == cols && shown_places.size() == rows;
        if (!rows_only) {
            TerminalCell* cells = copy.cells.edit_all(count);
            for (std::uint16_t row = 0; row < rows; ++row) copy_row(back, row, cells + static_cast<std::size_t>(row) * cols);
        } else {
            shown_at.assign(static_cast<std::size_t>(rows), -1);
            for (std::uint16_t row = 0; row < rows; ++row) {
                if (shown_places[row] < shown_at.size()) shown_at[shown_places[row]] = row;
            }
            source_rows.resize(rows);
            bool moved = false;
            for (std::uint16_t row = 0; row < rows; ++row) {
                const std::uint32_t place = live.place(row);
                const int from = live.changed_at(place) <= copy.revision ? shown_at[place] : -1;
                source_rows[row] = from;
                moved = moved || (from >= 0 && from != row);
            }
            if (!moved) {
                TerminalCell* cells = copy.cells.edit();
                for (std::uint16_t row = 0; row < rows; ++row) {
                    if (source_rows[row] < 0) copy_row(0, row, cells + static_cast<std::size_t>(row) * cols);
                }
            } else {
                // Rows moved by a scroll: the next copy is written beside the last.
                TerminalCell* cells = spare.edit_all(count);
                const TerminalCell* last = copy.cells.data();
                for (std::uint16_t row = 0; row < rows; ++row) {
                    TerminalCell* out = cells + static_cast<std::size_t>(row) * cols;
                    if (source_rows[row] < 0) copy_row(0, row, out);
                    else std::copy_n(last + static_cast<std::size_t>(source_rows[row]) * cols, cols, out);
                }
                std::swap(copy.cells, spare);
            }
        }
        shown_grid = back == 0 && live.rows() == rows && live.cols() == cols ? active : -1;
        shown_places.resize(rows);
        for (std::uint16_t row = 0; row < rows && row < live.rows(); ++row) shown_places[row] = live.place(row);
        copy.rows = rows;
        copy.cols = cols;
        copy.revision = revision;
        VTermPos cursor{};
        vterm_state_get_cursorpos(emulator, &cursor);
        copy.cursor_row = static_cast<std::uint16_t>(std::clamp(cursor.row, 0, rows - 1));
        copy.cursor_col = static_cast<std::uint16_t>(std::clamp(cursor.col, 0, cols - 1));
        copy.cursor_hidden = !cursor_visible;
        copy.alternate_screen = alternate_screen;
        copy.scrollback = back;
        copy.application_cursor_keys = application_cursor_keys;
        copy.bracketed_paste = bracketed_paste;
        copy.newline_mode = newline_mode;
        copy.mouse_mode = mouse_mode;
        copy.mouse_encoding = mouse_encoding;
        last_copy_valid = true;
        return copy;
    }

    Grid& grid() { return grids[active]; }

    // ---- the screen layer over the emulator's state

    // A cell keeps its protection (selective erase) in its `width`; the
    // painted width comes from the next cell.
    static constexpr char kProtected = 1;

    VTermScreenCell blank_cell() const {
        VTermScreenCell blank = pen;
        blank.chars[0] = 0;
        blank.width = 0;
        // As in xterm, erased cells take the colours but no other rendition.
        blank.attrs.bold = 0;
        blank.attrs.underline = 0;
        blank.attrs.italic = 0;
        blank.attrs.blink = 0;
        blank.attrs.strike = 0;
        blank.attrs.reverse = 0;  // xterm erases in the colours, not in reverse video
        blank.attrs.font = 0;     // neither faint nor concealed
        blank.attrs.dwl = 0;
        blank.attrs.dhl = 0;
        return blank;
    }

    static int on_putglyph(VTermGlyphInfo* info, VTermPos pos, void* user) {
        auto* self = static_cast<State*>(user);
        Grid& grid = self->grid();
        if (pos.row < 0 || pos.row >= grid.rows() || pos.col < 0 || pos.col >= grid.cols()) return 0;
        Watch& w = self->watch;
        ++w.glyphs;
        w.pos = pos;
        w.first = info->chars[0];
        w.second = info->chars[0] != 0 ? info->chars[1] : 0;
        w.width = info->width;
        w.line_size = info->dwl != 0 || info->dhl != 0;
        w.protected_cell = info->protected_cell != 0;
        VTermScreenCell* row = grid.row(pos.row);
        VTermScreenCell& cell = row[pos.col];
        int i = 0;
        for (; i < VTERM_MAX_CHARS_PER_CELL && info->chars[i] != 0; ++i) cell.chars[i] = info->chars[i];
        if (i < VTERM_MAX_CHARS_PER_CELL) cell.chars[i] = 0;
        // The pen has no line sizes; most lines have none either.
        cell.attrs = self->pen.attrs;
        if (info->dwl != 0 || info->dhl != 0) {
            cell.attrs.dwl = info->dwl;
            cell.attrs.dhl = static_cast<unsigned>(info->dhl) & 3u;
        }
        cell.fg = self->pen.fg;
        cell.bg = self->pen.bg;
        cell.width = info->protected_cell ? kProtected : 0;
        const int width = info->width;
        for (int col = 1; col < width && pos.col + col < grid.cols(); ++col) row[pos.col + col].chars[0] = kContinuation;
        grid.wrote_to(pos.row, pos.col + std::max(width, 1));
        grid.changed(pos.row, self->revision);
        self->glyph = pos;
        return 1;
    }

    // Puts `count` plain characters (ASCII, and past it those skip_plain
    // takes) from (r, col) on, as the emulator's glyphs would be put: a line
    // without line sizes, none at its last column.
    void put_direct(int r, int col, const char* text, std::size_t count, bool ascii, bool protected_cell) {
        Grid& g = grid();
        VTermScreenCell* row = g.row(r) + col;
        VTermScreenCell model{};
        model.attrs = pen.attrs;
        model.fg = pen.fg;
        model.bg = pen.bg;
        model.width = protected_cell ? kProtected : 0;
        if (ascii) write_cells(row, count, model, [&] { return static_cast<std::uint32_t>(static_cast<unsigned char>(*text++)); });
        else write_cells(row, count, model, [&] { return take_character(text); });
        g.wrote_to(r, col + static_cast<int>(count));
        g.changed(r, revision);
        glyph = VTermPos{r, col + static_cast<int>(count) - 1};
    }

    // The run of plain characters [at, end) of `data` (what skip_plain
    // passes, without controls), its first character at the cursor, written
    // to the emulator with the bytes before it (`write(from, to)`): where the
    // emulator would put glyphs one by one in the cursor's line without
    // wrapping, they are put here and the emulator's cursor is moved past
    // them. The emulator writes the first character of each such stretch,
    // which shows that it puts plain glyphs there, and the last character of
    // the run, so that a mark after it combines as ever. Returns the first
    // byte not yet written.
    template <class Write>
    std::size_t write_run(const char* data, std::size_t at, std::size_t end, std::size_t from, Write&& write) {
        write(from, at);
        int misses = 0;
        while (end - at >= kDirectRun && misses < 3) {
            watch = Watch{};
            const char* first = data + at;
            const std::uint32_t code = take_character(first);
            const auto probe = static_cast<std::size_t>(first - (data + at));
            vterm_input_write(vt, data + at, probe);
            at += probe;
            VTermPos cursor{};
            vterm_state_get_cursorpos(emulator, &cursor);
            const Grid& g = grid();
            // Inserting moves cells; a wrap, a glyph at the line's end or a
            // line size ends the stretch.
            if (watch.glyphs != 1 || watch.moves != 0 || watch.width != 1 || watch.line_size || watch.first != code ||
                watch.second != 0 || cursor.row != watch.pos.row || cursor.col != watch.pos.col + 1 ||
                cursor.row >= g.rows() || cursor.col + 1 >= g.cols()) {
                ++misses;
                continue;
            }
            // The characters after it that fit before the line's last column,
            // less the run's last one.
            const auto room = static_cast<std::size_t>(g.cols() - 1 - cursor.col);
            const std::size_t ascii = ascii_prefix(std::string_view(data + at, std::min(end - at, room + 1)));
            const bool all_ascii = ascii >= std::min(end - at, room + 1);
            std::size_t count = 0;
            std::size_t bytes = 0;  // of the `count` characters
            if (all_ascii) {
                count = bytes = std::min(end - at - 1, room);
            } else if (const std::size_t starts = character_starts(data, at, end); starts - 1 <= room) {
                count = starts - 1;
                std::size_t last = end - 1;
                while ((static_cast<unsigned char>(data[last]) & 0xC0) == 0x80) --last;
                bytes = last - at;
            } else {
                count = room;
                bytes = skip_characters(data, at, end, room) - at;
            }
            const int reached = origin_maybe ? move_right(cursor, cursor.col + static_cast<int>(count))
                                             : move_forward(cursor, cursor.col + static_cast<int>(count));
            if (reached <= cursor.col) {
                ++misses;
                continue;
            }
            misses = 0;
            const auto put = static_cast<std::size_t>(reached - cursor.col);
            if (put < count) bytes = all_ascii ? put : skip_characters(data, at, end, put) - at;
            put_direct(cursor.row, cursor.col, data + at, put, all_ascii || put == bytes, watch.protected_cell);
            at += bytes;
        }
        return at;
    }

    // Moves the emulator's cursor right along its row towards column `target`
    // with one control sequence, outside origin mode, and returns the column
    // it reached.
    int move_forward(VTermPos cursor, int target) {
        char move[16] = {'\x1b', '['};
        std::size_t size = 2;
        char digits[8];
        std::size_t count = 0;
        for (int n = target - cursor.col; n > 0 && count < sizeof digits; n /= 10) digits[count++] = static_cast<char>('0' + n % 10);
        while (count > 0) move[size++] = digits[--count];
        move[size++] = 'C';
        vterm_input_write(vt, move, size);
        VTermPos now{};
        vterm_state_get_cursorpos(emulator, &now);
        return now.row == cursor.row && now.col >= cursor.col ? std::min(now.col, target) : cursor.col;
    }

    // Moves the emulator's cursor right along its row towards column `target`
    // with tabs and backspaces, which no margins or origin mode bound, and
    // returns the column it reached, `target` at most.
    int move_right(VTermPos cursor, int target) {
        static constexpr char kTabs[] = "\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t";
        static constexpr char kBacks[] = "\b\b\b\b\b\b\b\b\b\b\b\b\b\b\b\b";
        constexpr int kMost = static_cast<int>(sizeof kTabs - 1);
        int col = cursor.col;
        while (col < target) {
            // As many tabs as the usual stops, every eight columns, take to
            // the target or just past it.
            const int tabs = std::clamp((target + 7) / 8 - col / 8, 1, kMost);
            vterm_input_write(vt, kTabs, static_cast<std::size_t>(tabs));
            VTermPos now{};
            vterm_state_get_cursorpos(emulator, &now);
            if (now.row != cursor.row || now.col <= col) break;
            col = now.col;
        }
        if (col > target) {
            while (col > target) {
                const int step = std::min(col - target, kMost);
                vterm_input_write(vt, kBacks, static_cast<std::size_t>(step));
                col -= step;
            }
            VTermPos now{};
            vterm_state_get_cursorpos(emulator, &now);
            col = now.row == cursor.row ? now.col : cursor.col;
        }
        return std::min(col, target);
    }

    // Moves cells; a move that overwrites the top rows of the whole-width
    // primary screen keeps those rows in the scrollback first.
    static int on_moverect(VTermRect dest, VTermRect src, void* user) {
        auto* self = static_cast<State*>(user);
        self->glyph.row = -1;
        ++self->watch.moves;
        Grid& grid = self->grid();
        const int cols = grid.cols();
        if (self->active == 0 && dest.start_row == 0 && dest.start_col == 0 && dest.end_col == cols) {
            for (int row = 0; row < src.start_row && row < grid.rows(); ++row) {
                self->scrollback.push(grid.row(row), static_cast<std::size_t>(cols), grid.alike_from(row));
            }
        }
        const int downward = src.start_row - dest.start_row;
        const bool whole_rows = dest.start_col == 0 && dest.end_col == cols && src.start_col == 0 && src.end_col == cols;
        if (whole_rows && std::min(dest.start_row, src.start_row) >= 0 &&
            std::max(dest.end_row, src.end_row) <= grid.rows()) {
            // The rows left behind are erased next, whatever they hold.
            const int top = std::min(dest.start_row, src.start_row);
            const int bottom = std::max(dest.end_row, src.end_row);
            if (downward > 0) grid.rotate_rows(top, bottom, downward);
            else if (downward < 0) grid.rotate_rows(top, bottom, bottom - top + downward);
            return 1;
        }
        // Only what lies inside the grid at both ends moves: the emulator may
        // ask for more in corner cases.
        const int rightward = src.start_col - dest.start_col;
        const int first_col = std::max({dest.start_col, 0, -rightward});
        const int end_col = std::min({dest.end_col, src.end_col - rightward, cols, cols - rightward});
        const int first_row = std::max({dest.start_row, 0, -downward});
        const int end_row = std::min({dest.end_row, src.end_row - downward, grid.rows(), grid.rows() - downward});
        if (first_col >= end_col || first_row >= end_row) return 1;
        const auto width = static_cast<std::size_t>(end_col - first_col);
        auto move_row = [&](int row) {
            std::memmove(grid.row(row) + first_col, grid.row(row + downward) + first_col + rightward,
                         width * sizeof(VTermScreenCell));
            grid.wrote_to(row, end_col);
        };
        self->changed_rows(first_row, end_row);
        if (downward < 0) {
            for (int row = end_row - 1; row >= first_row; --row) move_row(row);
        } else {
            for (int row = first_row; row < end_row; ++row) move_row(row);
        }
        return 1;
    }

    // A row of blank cells, copied whole over erased ones: one copy of
    // memory is quicker than stores a cell.
    std::vector<VTermScreenCell> blank_row;
    void fill_blank(VTermScreenCell* out, std::size_t count, const VTermScreenCell& blank) {
        if (count < 8) return write_cells(out, count, blank);
        if (blank_row.size() < count || std::memcmp(&blank_row[0], &blank, sizeof blank) != 0) {
            blank_row.resize(std::max<std::size_t>(count, cols));
            write_cells(blank_row.data(), blank_row.size(), blank);
        }
        std::memcpy(out, blank_row.data(), count * sizeof blank);
    }

    static int on_erase(VTermRect rect, int selective, void* user) {
        auto* self = static_cast<State*>(user);
        self->glyph.row = -1;
        ++self->watch.moves;
        if (self->keep_alternate) return 1;
        Grid& grid = self->grid();
        const VTermScreenCell blank = self->blank_cell();
        const int from = std::max(rect.start_col, 0);
        const int to = std::min(rect.end_col, grid.cols());
        if (from >= to) return 1;
        for (int row = std::max(rect.start_row, 0); row < rect.end_row && row < grid.rows(); ++row) {
            VTermScreenCell* cells = grid.row(row);
            if (selective) {
                for (int col = from; col < to; ++col) {
                    if ((cells[col].width & kProtected) == 0) cells[col] = blank;
                }
                grid.wrote_to(row, to);
            } else if (to < grid.cols()) {
                self->fill_blank(cells + from, static_cast<std::size_t>(to - from), blank);
                grid.wrote_to(row, to);
            } else {
                // The alike end of the row may already be blank.
                const int alike = static_cast<int>(grid.alike_from(row));
                const bool blank_end = alike < grid.cols() && same_cell(cells[alike], blank);
                const int end = blank_end ? std::max(alike, from) : to;
                self->fill_blank(cells + from, static_cast<std::size_t>(end - from), blank);
                grid.filled_to_end(row, blank_end ? std::min(alike, from) : from);
            }
        }
        self->changed_rows(rect.start_row, rect.end_row);
        return 1;
    }

    static int on_initpen(void* user) {
        auto* self = static_cast<State*>(user);
        self->pen.attrs = VTermScreenCellAttrs{};
        vterm_state_get_default_colors(self->emulator, &self->pen.fg, &self->pen.bg);
        return 1;
    }

    static int on_setpenattr(VTermAttr attr, VTermValue* value, void* user) {
        VTermScreenCell& pen = static_cast<State*>(user)->pen;
        switch (attr) {
        case VTERM_ATTR_BOLD:
            pen.attrs.bold = value->boolean != 0;
            // SGR 22 and the resets end the faint rendition too.
            if (!pen.attrs.bold) set_faint(pen.attrs, false);
            break;
        case VTERM_ATTR_UNDERLINE: pen.attrs.underline = static_cast<unsigned>(value->number) & 3u; break;
        case VTERM_ATTR_ITALIC: pen.attrs.italic = value->boolean != 0; break;
        case VTERM_ATTR_BLINK: pen.attrs.blink = value->boolean != 0; break;
        case VTERM_ATTR_REVERSE: pen.attrs.reverse = value->boolean != 0; break;
        case VTERM_ATTR_STRIKE: pen.attrs.strike = value->boolean != 0; break;
        case VTERM_ATTR_FONT: break;  // not shown; the number keeps the faint rendition
        case VTERM_ATTR_FOREGROUND: pen.fg = value->color; break;
        case VTERM_ATTR_BACKGROUND: pen.bg = value->color; break;
        default: return 0;
        }
        return 1;
    }

    // A shorter primary screen first scrolls its lowest written rows (and the
    // cursor's) into view, keeping what goes off the top; a taller one takes
    // lines back from the scrollback.
    static int on_resize(int rows, int cols, VTermPos* delta, void* user) {
        auto* self = static_cast<State*>(user);
        self->glyph.row = -1;
        const bool alternate = self->active == 1;
        Grid& primary = self->grids[0];
        const int old_rows = primary.rows();
        if (!alternate && rows < old_rows) {
            VTermPos cursor{};
            vterm_state_get_cursorpos(self->emulator, &cursor);
            int row = old_rows - 1;
            for (; row >= rows; --row) {
                if (!primary.row_blank(row) || cursor.row == row) break;
            }
            // Rows go to the scrollback until the last written one fits, but
            // never the cursor's own: the emulator does not bound a cursor
            // moved above the screen.
            const int shift = std::min(row + 1 - rows, cursor.row);
            if (shift > 0) {
                vterm_scroll_rect(VTermRect{0, old_rows, 0, primary.cols()}, shift, 0, &on_moverect, &on_erase,
                                  self);
                delta->row -= shift;
            }
        }
        const VTermScreenCell blank = self->blank_cell();
        self->grids[0].resize(rows, cols, blank, self->revision);
        self->grids[1].resize(rows, cols, blank, self->revision);
        self->reshaped = self->revision;
        if (!alternate && rows > old_rows) {
            self->popped.assign(static_cast<std::size_t>(cols), VTermScreenCell{});
            for (int wanted = rows - old_rows; wanted > 0; --wanted) {
                if (!on_popline(cols, self->popped.data(), self)) break;
                vterm_scroll_rect(VTermRect{0, rows, 0, cols}, -1, 0, &on_moverect, &on_erase, self);
                VTermScreenCell* top = primary.row(0);
                for (int col = 0; col < cols; ++col) {
                    top[col] = self->popped[static_cast<std::size_t>(col)];
                    top[col].width = 0;
                }
                primary.wrote_to(0, cols);
                primary.changed(0, self->revision);
                ++delta->row;
            }
        }
        return 1;
    }

    static int on_setlineinfo(int, const VTermLineInfo*, const VTermLineInfo*, void*) { return 1; }

    static int on_settermprop(VTermProp prop, VTermValue* value, void* user) {
        auto* self = static_cast<State*>(user);
        switch (prop) {
        case VTERM_PROP_CURSORVISIBLE:
            self->cursor_visible = value->boolean != 0;
            break;
        case VTERM_PROP_ALTSCREEN:
            self->alternate_screen = value->boolean != 0;
            self->active = self->alternate_screen ? 1 : 0;
            self->glyph.row = -1;
            break;
        case VTERM_PROP_REVERSE:
            self->global_reverse = value->boolean != 0;
            self->reshaped = self->revision;
            break;
        default:
            break;
        }
        return 1;
    }

    static int on_popline(int cols, VTermScreenCell* cells, void* user) {
        auto* self = static_cast<State*>(user);
        if (self->scrollback.empty()) return 0;
        const auto& line = self->scrollback.back();
        VTermScreenCell blank{};
        vterm_state_get_default_colors(self->emulator, &blank.fg, &blank.bg);
        blank.width = 1;
        const std::size_t kept = std::min(static_cast<std::size_t>(cols), line.cols());
        line.expand(cells, kept);
        std::fill(cells + kept, cells + cols, blank);
        // A wide character that a narrower screen cuts has no room for its right
        // half, which the emulator would write past the row.
        if (cols > 0 && cells[cols - 1].width > 1) cells[cols - 1] = blank;
        self->scrollback.pop_back();
        return 1;
    }

    static void on_output(const char* bytes, std::size_t len, void* user) {
        static_cast<State*>(user)->answers.append(bytes, len);
    }
};

namespace {

const VTermStateCallbacks kStateCallbacks = {
    &TerminalScreen::State::on_putglyph,     // putglyph
    nullptr,                                 // movecursor
    nullptr,                                 // scrollrect: moves and erases instead
    &TerminalScreen::State::on_moverect,     // moverect
    &TerminalScreen::State::on_erase,        // erase
    &TerminalScreen::State::on_initpen,      // initpen
    &TerminalScreen::State::on_setpenattr,   // setpenattr
    &TerminalScreen::State::on_settermprop,  // settermprop
    nullptr,                                 // bell
    &TerminalScreen::State::on_resize,       // resize
    &TerminalScreen::State::on_setlineinfo,  // setlineinfo
};

}  // namespace

TerminalScreen::TerminalScreen(std::uint16_t rows, std::uint16_t cols, std::size_t scrollback_rows)
    : state_(std::make_unique<State>()) {
    State& s = *state_;
    s.rows = rows;
    s.cols = cols;
    s.scrollback_cap = std::min(scrollback_rows, kTerminalScrollbackRows);
    s.scrollback = ScrollbackRing(s.scrollback_cap);
    s.vt = vterm_new(rows, cols);
    if (!s.vt) {
        s.broken = true;
        return;
    }
    vterm_set_utf8(s.vt, 1);
    vterm_output_set_callback(s.vt, &State::on_output, &s);
    s.emulator = vterm_obtain_state(s.vt);
    vterm_state_get_default_colors(s.emulator, &s.pen.fg, &s.pen.bg);
    s.saved[0] = s.saved[1] = s.initial_saved_cursor();
    s.grids[0].resize(rows, cols, s.blank_cell(), s.revision);
    s.grids[1].resize(rows, cols, s.blank_cell(), s.revision);
    vterm_state_set_callbacks(s.emulator, &kStateCallbacks, &s);
    vterm_state_reset(s.emulator, 1);
}

TerminalScreen::~TerminalScreen() = default;

// Runs one action under the lock; a fault inside it breaks the screen.
template <class F>
auto TerminalScreen::locked(F&& action) -> decltype(action()) {
    std::lock_guard lock(mutex_);
    if (state_->broken) return fail(kUnavailable);
    try {
        return action();
    } catch (...) {
        state_->broken = true;
        return fail(kUnavailable);
    }
}

bool TerminalScreen::feed(std::string_view input) {
    auto result = locked([&]() -> Result<void> {
        State& s = *state_;
        ++s.revision;
        const std::string_view bytes = s.well_formed(input);
        const char* data = bytes.data();
        // The emulator gets the input as it is, less dropped bytes, in bounded
        // writes; held bytes go first.
        auto write = [&](std::size_t from, std::size_t to) {
            if (!s.held.empty()) {
                s.held.append(data + from, to - from);
                vterm_input_write(s.vt, s.held.data(), s.held.size());
                s.held.clear();
            } else if (to > from) {
                vterm_input_write(s.vt, data + from, to - from);
            }
        };
        // A character cut at the end waits for the rest of it: the emulator
        // shows the parts of a character written apart as U+FFFD.
        auto write_to_end = [&](std::size_t from, std::size_t end) {
            const std::size_t cut = s.scan == State::Scan::Ground ? s.partial_character.size()
                                    : s.escape_in_string                ? 1
                                                                        : 0;
            if (s.held.empty()) {
                const std::size_t tail = std::min(cut, end - from);
                write(from, end - tail);
                s.held.assign(data + end - tail, tail);
                return;
            }
            s.held.append(data + from, end - from);
            // Held string text waits with the ESC after it.
            const std::size_t keep = s.escape_in_string ? s.held.size() : std::min(cut, s.held.size());
            if (keep < s.held.size()) {
                vterm_input_write(s.vt, s.held.data(), s.held.size() - keep);
                s.held.erase(0, s.held.size() - keep);
            }
        };
        for (std::size_t at = 0; at < bytes.size(); at += kTerminalFeedChunk) {
            const std::size_t end = at + std::min(kTerminalFeedChunk, bytes.size() - at);
            std::size_t from = at;  // the first byte not yet written
            std::size_t i = at;
            while (i < end) {
                if (s.scan == State::Scan::Ground) {
                    if (s.graphics_shifted()) {
                        const std::size_t run = State::printable_run(data, i, end);
                        if (run > i) {
                            write(from, i);
                            s.write_graphics(data + i, run - i);
                            from = i = run;
                        }
                    } else {
                        const std::size_t start = i;
                        i = s.skip_plain(data, i, end);
                        if (i - start >= State::kDirectRun && s.sets.designations[s.sets.shifted] == 'B') {
                            // Long runs of printable bytes among the controls: a run that
                            // starts at `a` or later and is long enough holds `last`.
                            const auto printable = [&](std::size_t k) {
                                const auto byte = static_cast<unsigned char>(data[k]);
                                return byte >= 0x20 && byte != 0x7F;
                            };
                            for (std::size_t a = start; a + State::kDirectRun <= i;) {
                                const std::size_t last = a + State::kDirectRun - 1;
                                if (!printable(last)) {
                                    a = last + 1;
                                    continue;
                                }
                                std::size_t first = last;
                                while (first > a && printable(first - 1)) --first;
                                const std::size_t b = State::text_run(data, last, i);
                                if (b - first >= State::kDirectRun) from = s.write_run(data, first, b, from, write);
                                a = b + 1;
                            }
                        }
                    }
                    if (i == end) break;
                } else if (s.scan == State::Scan::Csi) {
                    i = s.skip_parameters(data, i, end);
                    if (i == end) break;
                } else if (s.scan == State::Scan::String && !s.holding_control_string) {
                    i = s.skip_string(data, i, end);
                    if (i == end) break;
                }
                switch (s.scan_byte(static_cast<unsigned char>(data[i]))) {
                case State::Pass::Keep: break;
                case State::Pass::After:
                    write(from, i + 1);
                    from = i + 1;
                    s.after_sequence();
                    break;
                case State::Pass::Mark: {
                    // What came before the mark goes first; the mark itself may have
                    // begun in the held bytes.
                    const std::size_t size = s.last_character.size();
                    const bool here = i + 1 >= from + size && static_cast<unsigned char>(data[i + 1 - size]) >= 0xC0;
                    const std::size_t start = here ? i + 1 - size : from;
                    if (here) write(from, start);
                    if (s.glyph_at_end()) {
                        s.held.clear();
                        s.add_mark();
                    } else {
                        write(start, i + 1);
                    }
                    from = i + 1;
                    break;
                }
                case State::Pass::Drop:
                    write(from, i);
                    from = i + 1;
                    break;
                case State::Pass::Release:
                    write(from, i);
                    s.release_control_string();
                    from = i;
                    break;
                case State::Pass::Before: {
                    // The ESC, not yet written, is the byte before or the last one held.
                    if (i > from && data[i - 1] == '\x1b') s.held.append(data + from, i - 1 - from);
                    else if (!s.held.empty() && s.held.back() == '\x1b') s.held.pop_back();
                    else break;
                    const char byte = data[i];
                    if (byte != '\0' && byte != '\x7f' && byte != '\x07') s.held.push_back(byte);
                    s.held.push_back('\x1b');
                    from = i + 1;
                    break;
                }
                case State::Pass::Replace:
                    write(from, i);
                    vterm_input_write(s.vt, "~", 1);  // a final the emulator ignores
                    from = i + 1;
                    s.replace();
                    break;
                }
                ++i;
            }
            write_to_end(from, end);
        }
        return {};
    });
    return result.ok();
}

std::string TerminalScreen::take_answers() {
    std::lock_guard lock(mutex_);
    return std::exchange(state_->answers, {});
}

Result<TerminalScreenCopy> TerminalScreen::copy() {
    return locked([&]() -> Result<TerminalScreenCopy> { return state_->copy_at(state_->offset); });
}

Result<TerminalScreenCopy> TerminalScreen::copy_at(std::size_t offset) {
    return locked([&]() -> Result<TerminalScreenCopy> { return state_->copy_at(offset); });
}

Result<TerminalModes> TerminalScreen::modes() {
    return locked([&]() -> Result<TerminalModes> {
        const State& s = *state_;
        return TerminalModes{s.rows, s.application_cursor_keys, s.bracketed_paste, s.newline_mode};
    });
}

std::string TerminalScreen::snapshot() {
    auto copy = this->copy();
    return copy.ok() ? copy->text() : std::string();
}

void TerminalScreen::set_scrollback(std::size_t offset) {
    [[maybe_unused]] auto result = locked([&]() -> Result<void> {
        const std::size_t capped = state_->capped_offset(offset);
        if (capped != state_->offset) ++state_->revision;
        state_->offset = capped;
        return {};
    });
}

std::size_t TerminalScreen::scrollback() {
    std::lock_guard lock(mutex_);
    return state_->broken ? 0 : state_->capped_offset(state_->offset);
}

Result<void> TerminalScreen::resize(std::uint16_t rows, std::uint16_t cols) {
    return locked([&]() -> Result<void> {
        State& s = *state_;
        ++s.revision;
        vterm_set_size(s.vt, rows, cols);
        // The emulator keeps a scroll region set for the old size, and scrolling
        // in one that no longer fits writes outside the screen's rows. As xterm
        // does, a resize resets it to the whole screen; the cursor stays.
        VTermPos cursor{};
        vterm_state_get_cursorpos(s.emulator, &cursor);
        const std::string reset =
            "\x1b[r\x1b[" + std::to_string(cursor.row + 1) + ";" + std::to_string(cursor.col + 1) + "H";
        vterm_input_write(s.vt, reset.data(), reset.size());
        s.rows = rows;
        s.cols = cols;
        s.offset = s.capped_offset(s.offset);
        return {};
    });
}

bool TerminalScreen::broken() {
    std::lock_guard lock(mutex_);
    return state_->broken;
}

void run_terminal_reader(int fd, int wake_fd, const std::shared_ptr<TerminalScreen>& screen,
                         const std::function<void(std::string)>& answer,
                         const std::function<void(bool ended)>& fed, int yield_milliseconds,
                         int gather_milliseconds) {
    using Clock = std::chrono::steady_clock;
    char buffer[4096];
    const auto ended = [&] {
        if (fed) fed(true);
    };
    // Bytes taken in since the last gathering wait (or the start).
    std::size_t gathered = 0;
    bool waited = false;  // the last wait was a gathering wait
    // A program that printed kTerminalGatherSlow or more at once prints faster
    // than gathering waits allow: it is read without them until a span of
    // gather_milliseconds brings less than that.
    bool fast = false;
    Clock::time_point span_start;
    std::size_t span_bytes = 0;
    bool readable = false;  // a look just now found output waiting
    const int flags = ::fcntl(fd, F_GETFL);
    const bool nonblocking = flags >= 0 && (flags & O_NONBLOCK) != 0;
    // Taken in full reads while tool calls wait since the last wait for them;
    // the first such read waits at once.
    std::size_t taken_since_pause = kTerminalYieldBytes;
    for (;;) {
        if (!std::exchange(readable, false)) {
            pollfd entries[2] = {{fd, POLLIN, 0}, {wake_fd, POLLIN, 0}};
            const auto asleep = Clock::now();
            const int ready = ::poll(entries, wake_fd >= 0 ? 2 : 1, -1);
            if (ready < 0) {
                if (errno == EINTR) continue;
                return ended();
            }
            if (wake_fd >= 0 && entries[1].revents != 0) return;
            // After a pause longer than a gathering wait, what comes begins anew.
            if (Clock::now() - asleep >= std::chrono::milliseconds(gather_milliseconds)) waited = false;
        }
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got < 0 && (errno == EAGAIN || errno == EINTR)) continue;
        if (got <= 0) return ended();
        if (!screen->feed(std::string_view(buffer, static_cast<std::size_t>(got)))) return ended();
        std::string answers = screen->take_answers();
        if (!answers.empty() && answer) answer(std::move(answers));
        if (fed) fed(false);
        const auto taken = static_cast<std::size_t>(got);
        // A program printing as fast as it is read keeps a core busy in the
        // kernel's terminal layer however slowly it is read; it stops only
        // once its output waits unread for a while. So while agents' tool calls
        // wait on the window, such a desk's output is taken in at most every
        // `yield_milliseconds`, up to what the terminal holds: the window shows
        // it no later than otherwise, and the calls keep the processor.
        if (taken + 1 >= sizeof buffer && base::calls_waiting()) {
            taken_since_pause += taken;
            if (taken_since_pause >= kTerminalYieldBytes) {
                taken_since_pause = 0;
                pollfd waker{wake_fd, POLLIN, 0};
                if (::poll(&waker, wake_fd >= 0 ? 1 : 0, yield_milliseconds) > 0) return;
            }
            continue;
        }
        taken_since_pause = kTerminalYieldBytes;
        gathered += taken;
        if (fast) {
            span_bytes += taken;
            const auto now = Clock::now();
            if (now - span_start < std::chrono::milliseconds(gather_milliseconds)) {
                // More is most likely there already: from a descriptor that
                // does not block it is read at once, and the reader looks
                // (also at its waker) when nothing is, and at each span's end.
                readable = nonblocking;
                continue;
            }
            fast = span_bytes >= kTerminalGatherSlow;
            span_start = now;
            span_bytes = 0;
            if (fast) continue;
            gathered = taken;
            waited = false;
        } else if (gathered >= kTerminalGatherSlow) {
            // The terminal holds about this much: a wait would stop the program.
            fast = true;
            span_start = Clock::now();
            span_bytes = 0;
            continue;
        }
        // A small read comes from a program that prints in small writes: a
        // moment's wait lets its next writes gather, so that one wake-up
        // takes in several. The window shows output up to 100 ms after it
        // comes, and answers to queries have gone out already.
        const bool small = taken < kTerminalGatherBelow;
        bool gather = small;
        // Once what gathered has been taken in, or after a small read that
        // begins the output after a pause: output already waiting is taken in
        // now, with no wake-up to save, so that a program that starts to print
        // fast is not held back. A program that still prints slowly waits
        // again at once rather than wake for its next write.
        if (small != waited) {
            pollfd more[2] = {{fd, POLLIN, 0}, {wake_fd, POLLIN, 0}};
            const int ready = ::poll(more, wake_fd >= 0 ? 2 : 1, 0);
            if (ready > 0 && wake_fd >= 0 && more[1].revents != 0) return;
            if (ready > 0 && more[0].revents != 0) {
                readable = true;
                continue;
            }
            gather = true;
        }
        if (gather) {
            pollfd waker{wake_fd, POLLIN, 0};
            if (::poll(&waker, wake_fd >= 0 ? 1 : 0, gather_milliseconds) > 0) return;
            gathered = 0;
            waited = true;
        }
    }
}

}  // namespace vantoril::terminal
