#include "terminal/terminal_screen.h"

#include <poll.h>
#include <unistd.h>
#include <vterm.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "base/utf8.h"

namespace vantoril::terminal {

namespace {

constexpr const char* kUnavailable = "Terminal screen unavailable";
constexpr std::uint32_t kContinuation = 0xFFFFFFFFu;

TerminalColor convert_color(const VTermColor& color, bool foreground) {
    if (foreground ? VTERM_COLOR_IS_DEFAULT_FG(&color) : VTERM_COLOR_IS_DEFAULT_BG(&color)) return {};
    if (VTERM_COLOR_IS_INDEXED(&color)) return TerminalColor::indexed(color.indexed.idx);
    return TerminalColor::rgb(color.rgb.red, color.rgb.green, color.rgb.blue);
}

TerminalCell convert_cell(const VTermScreenCell& raw) {
    TerminalCell cell;
    if (raw.chars[0] == kContinuation) {
        cell.wide_continuation = true;
    } else {
        for (int i = 0; i < VTERM_MAX_CHARS_PER_CELL && raw.chars[i] != 0; ++i) base::append_utf8(cell.text, raw.chars[i]);
        cell.wide = raw.width == 2;
    }
    cell.fg = convert_color(raw.fg, true);
    cell.bg = convert_color(raw.bg, false);
    cell.inverse = raw.attrs.reverse != 0;
    return cell;
}

}  // namespace

std::string TerminalScreenCopy::row_text(std::uint16_t row) const {
    std::string text;
    for (std::uint16_t col = 0; col < cols; ++col) {
        const TerminalCell& c = cell(row, col);
        if (c.wide_continuation) continue;
        text += c.text.empty() ? std::string(" ") : c.text;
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

// The width of a cell as painted: 2 when the next cell continues it.
char cell_width(const VTermScreenCell* row, std::size_t cols, std::size_t col) {
    if (row[col].chars[0] == kContinuation) return 1;
    return col + 1 < cols && row[col + 1].chars[0] == kContinuation ? 2 : 1;
}

// A line that scrolled off the top. Most cells keep one character, so a cell
// is packed into 16 bytes and the run of cells equal to the last one is kept
// once; a line with combining characters keeps its cells as they came.
class ScrollLine {
public:
    std::size_t cols() const { return cols_; }

    // A cell is two columns wide when the next one continues it.
    void assign(const VTermScreenCell* cells, std::size_t cols) {
        cols_ = cols;
        packed_.clear();
        full_.clear();
        for (std::size_t col = 0; col < cols; ++col) {
            Packed p;
            if (!pack(cells[col], cell_width(cells, cols, col), p)) {
                packed_.clear();
                full_.assign(cells, cells + cols);
                for (std::size_t c = 0; c < cols; ++c) full_[c].width = cell_width(cells, cols, c);
                return;
            }
            packed_.push_back(p);
        }
        // The trailing run equal to the last cell is kept as that one cell.
        std::size_t kept = packed_.size();
        while (kept > 1 && same(packed_[kept - 2], packed_[kept - 1])) --kept;
        packed_.resize(kept);
    }

    // The cell at a column below cols().
    VTermScreenCell cell(std::size_t col) const {
        if (!full_.empty()) return full_[col];
        const Packed& p = packed_[std::min(col, packed_.size() - 1)];
        VTermScreenCell cell{};
        if (p.code == kContinuation) {
            cell.chars[0] = kContinuation;
            cell.width = 1;
        } else {
            cell.chars[0] = p.code & 0x00FFFFFFu;
            cell.width = static_cast<char>(p.code >> 24);
        }
        cell.attrs = p.attrs;
        cell.fg = p.fg;
        cell.bg = p.bg;
        return cell;
    }

private:
    struct Packed {
        std::uint32_t code;  // the character, its width in the top byte
        VTermScreenCellAttrs attrs;
        VTermColor fg;
        VTermColor bg;
    };
    static_assert(sizeof(Packed) == 16);

    static bool pack(const VTermScreenCell& cell, char width, Packed& out) {
        if (cell.chars[0] == kContinuation) {
            out.code = kContinuation;
        } else {
            if (cell.chars[0] > 0x10FFFF || cell.chars[1] != 0) return false;
            out.code = cell.chars[0] | (static_cast<std::uint32_t>(static_cast<unsigned char>(width)) << 24);
        }
        out.attrs = cell.attrs;
        out.fg = cell.fg;
        out.bg = cell.bg;
        return true;
    }
    static bool same(const Packed& a, const Packed& b) { return std::memcmp(&a, &b, sizeof(Packed)) == 0; }

    std::size_t cols_ = 0;
    std::vector<Packed> packed_;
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

    // Keeps the line, dropping the oldest when full.
    void push(const VTermScreenCell* cells, std::size_t cols) {
        if (lines_.empty()) return;
        ScrollLine* line;
        if (count_ == lines_.size()) {
            line = &lines_[first_];
            first_ = (first_ + 1) % lines_.size();
        } else {
            line = &lines_[(first_ + count_) % lines_.size()];
            ++count_;
        }
        line->assign(cells, cols);
    }
    void pop_back() { --count_; }

private:
    std::vector<ScrollLine> lines_;
    std::size_t first_ = 0;
    std::size_t count_ = 0;
};

// One screen's cells. Rows are reached through an index, so a scroll of
// whole rows renumbers them instead of moving their cells.
class Grid {
public:
    int rows() const { return rows_; }
    int cols() const { return cols_; }
    VTermScreenCell* row(int r) { return &cells_[static_cast<std::size_t>(map_[static_cast<std::size_t>(r)]) * cols_]; }
    const VTermScreenCell* row(int r) const {
        return &cells_[static_cast<std::size_t>(map_[static_cast<std::size_t>(r)]) * cols_];
    }

    // Keeps the top-left part that still fits; new cells are `blank`.
    void resize(int rows, int cols, const VTermScreenCell& blank) {
        std::vector<VTermScreenCell> cells(static_cast<std::size_t>(rows) * static_cast<std::size_t>(cols), blank);
        for (int r = 0; r < std::min(rows, rows_); ++r) {
            std::copy_n(row(r), std::min(cols, cols_), &cells[static_cast<std::size_t>(r) * cols]);
        }
        cells_ = std::move(cells);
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
    bool cursor_visible = true;
    bool alternate_screen = false;
    MouseMode mouse_mode = MouseMode::None;
    MouseEncoding mouse_encoding = MouseEncoding::Default;
    bool application_cursor_keys = false;
    bool bracketed_paste = false;
    std::string answers;

    // A small scanner beside the emulator for the private modes it keeps
    // to itself: cursor keys, bracketed paste and mouse encodings.
    enum class Scan : std::uint8_t { Ground, Escape, Csi, Ignore };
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
    bool escape_intermediate = false;

    // The emulator's REP (CSI Ps b) loops forever when the last thing it drew
    // had no width, so REP is done here: the emulator gets an ignored final
    // instead, then the last character printed, repeated up to the line's end.
    std::string last_character;     // UTF-8
    std::string partial_character;  // its bytes so far, while it arrives

    enum class Pass : std::uint8_t { Keep, Drop, Repeat };

    void printed_byte(unsigned char byte) {
        if (byte < 0x80) {
            partial_character.clear();
            if (byte >= 0x20 && byte != 0x7F) last_character.assign(1, static_cast<char>(byte));
            return;
        }
        if (byte >= 0xC0) {
            partial_character.assign(1, static_cast<char>(byte));
            return;
        }
        if (partial_character.empty()) return;
        partial_character.push_back(static_cast<char>(byte));
        const auto lead = static_cast<unsigned char>(partial_character[0]);
        const std::size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
        if (partial_character.size() < length) return;
        last_character = std::move(partial_character);
        partial_character.clear();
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

    // In the ground state: passes a run of ASCII text and controls other than
    // ESC, CAN and SUB (bytes the scanner only notes the last printed one of),
    // and returns where it stops.
    std::size_t skip_plain(const char* data, std::size_t at, std::size_t end) {
        const std::size_t start = at;
#if defined(__SSE2__)
        const __m128i esc = _mm_set1_epi8(0x1B);
        const __m128i can = _mm_set1_epi8(0x18);
        const __m128i sub = _mm_set1_epi8(0x1A);
        while (at + 16 <= end) {
            const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + at));
            const __m128i hit = _mm_or_si128(_mm_cmpeq_epi8(bytes, esc),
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
            if (byte >= 0x80 || byte == 0x1B || byte == 0x18 || byte == 0x1A) break;
            ++at;
        }
        if (at == start) return at;
        partial_character.clear();
        for (std::size_t i = at; i > start; --i) {
            const auto byte = static_cast<unsigned char>(data[i - 1]);
            if (byte >= 0x20 && byte != 0x7F) {
                last_character.assign(1, static_cast<char>(byte));
                break;
            }
        }
        return at;
    }

    // Follows one output byte: whether the emulator sees it, or a REP ended here.
    Pass scan_byte(unsigned char byte) {
        if (byte == 0x1B) {
            scan = Scan::Escape;
            escape_intermediate = false;
            partial_character.clear();
            return Pass::Keep;
        }
        if (byte == 0x18 || byte == 0x1A) {
            scan = Scan::Ground;
            return Pass::Keep;
        }
        switch (scan) {
        case Scan::Ground:
            printed_byte(byte);
            return Pass::Keep;
        case Scan::Escape:
            // Controls, intermediates, DEL and bytes past ASCII between ESC and
            // '[' still open a control sequence in the emulator.
            if (byte <= 0x2F || byte >= 0x7F) {
                escape_intermediate = escape_intermediate || (byte >= 0x20 && byte <= 0x2F);
                return Pass::Keep;
            }
            if (byte == '[') {
                scan = Scan::Csi;
                sequence.clear();
                separators = 0;
                dropping = false;
            } else {
                if (byte == 'c' && !escape_intermediate) reset_modes();
                scan = Scan::Ground;
            }
            return Pass::Keep;
        case Scan::Csi:
        case Scan::Ignore:
            if (byte >= 0x40 && byte <= 0x7E) {
                if (scan == Scan::Csi) finish_csi(static_cast<char>(byte));
                scan = Scan::Ground;
                const bool plain = std::none_of(sequence.begin(), sequence.end(), [](char c) {
                    return (c >= 0x20 && c <= 0x2F) || (c >= '<' && c <= '?');
                });
                return byte == 'b' && plain ? Pass::Repeat : Pass::Keep;
            }
            if (byte < 0x20) return Pass::Keep;  // executed inside a sequence, not collected
            if (byte >= 0x80) {  // ends the sequence in the emulator too, and is printed
                scan = Scan::Ground;
                printed_byte(byte);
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
        }
        return Pass::Keep;
    }

    // Hard and soft resets clear these modes in the emulator without telling.
    void reset_modes() {
        application_cursor_keys = false;
        bracketed_paste = false;
        mouse_mode = MouseMode::None;
        mouse_encoding = MouseEncoding::Default;
    }

    void finish_csi(char final) {
        if (final == 'p' && sequence == "!") {
            reset_modes();
            return;
        }
        if ((final != 'h' && final != 'l') || sequence.empty() || sequence[0] != '?') return;
        const bool set = final == 'h';
        std::size_t start = 1;
        while (start <= sequence.size()) {
            std::size_t end = sequence.find(';', start);
            if (end == std::string::npos) end = sequence.size();
            const std::string_view param(sequence.data() + start, end - start);
            if (param == "1") {
                application_cursor_keys = set;
            } else if (param == "2004") {
                bracketed_paste = set;
            } else if (param == "1005" || param == "1006") {
                const auto encoding = param == "1005" ? MouseEncoding::Utf8 : MouseEncoding::Sgr;
                if (set) mouse_encoding = encoding;
                else if (mouse_encoding == encoding) mouse_encoding = MouseEncoding::Default;
            }
            start = end + 1;
        }
    }

    std::size_t capped_offset(std::size_t requested) const {
        return std::min({requested, kTerminalScrollbackRows, scrollback.size()});
    }

    TerminalScreenCopy copy_at(std::size_t requested) const {
        TerminalScreenCopy copy;
        copy.rows = rows;
        copy.cols = cols;
        const std::size_t back = capped_offset(requested);
        copy.cells.resize(static_cast<std::size_t>(rows) * cols);
        for (std::uint16_t row = 0; row < rows; ++row) {
            TerminalCell* out = &copy.cells[static_cast<std::size_t>(row) * cols];
            if (row < back) {
                const auto& line = scrollback[scrollback.size() - back + row];
                for (std::uint16_t col = 0; col < cols && col < line.cols(); ++col) out[col] = convert_cell(line.cell(col));
                continue;
            }
            const int live_row = static_cast<int>(row - back);
            const Grid& grid = grids[active];
            if (live_row >= grid.rows()) continue;
            const VTermScreenCell* cells = grid.row(live_row);
            const auto width = static_cast<std::size_t>(grid.cols());
            for (std::uint16_t col = 0; col < cols && col < width; ++col) {
                VTermScreenCell raw = cells[col];
                raw.width = cell_width(cells, width, col);
                raw.attrs.reverse = raw.attrs.reverse ^ (global_reverse ? 1u : 0u);
                out[col] = convert_cell(raw);
            }
        }
        VTermPos cursor{};
        vterm_state_get_cursorpos(emulator, &cursor);
        copy.cursor_row = static_cast<std::uint16_t>(std::clamp(cursor.row, 0, rows - 1));
        copy.cursor_col = static_cast<std::uint16_t>(std::clamp(cursor.col, 0, cols - 1));
        copy.cursor_hidden = !cursor_visible;
        copy.alternate_screen = alternate_screen;
        copy.scrollback = back;
        copy.application_cursor_keys = application_cursor_keys;
        copy.bracketed_paste = bracketed_paste;
        copy.mouse_mode = mouse_mode;
        copy.mouse_encoding = mouse_encoding;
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
        blank.attrs.dwl = 0;
        blank.attrs.dhl = 0;
        return blank;
    }

    static int on_putglyph(VTermGlyphInfo* info, VTermPos pos, void* user) {
        auto* self = static_cast<State*>(user);
        Grid& grid = self->grid();
        if (pos.row < 0 || pos.row >= grid.rows() || pos.col < 0 || pos.col >= grid.cols()) return 0;
        VTermScreenCell* row = grid.row(pos.row);
        VTermScreenCell& cell = row[pos.col];
        int i = 0;
        for (; i < VTERM_MAX_CHARS_PER_CELL && info->chars[i] != 0; ++i) cell.chars[i] = info->chars[i];
        if (i < VTERM_MAX_CHARS_PER_CELL) cell.chars[i] = 0;
        cell.attrs = self->pen.attrs;
        cell.attrs.dwl = info->dwl;
        cell.attrs.dhl = static_cast<unsigned>(info->dhl) & 3u;
        cell.fg = self->pen.fg;
        cell.bg = self->pen.bg;
        cell.width = info->protected_cell ? kProtected : 0;
        for (int col = 1; col < info->width && pos.col + col < grid.cols(); ++col) row[pos.col + col].chars[0] = kContinuation;
        return 1;
    }

    // Moves cells; a move that overwrites the top rows of the whole-width
    // primary screen keeps those rows in the scrollback first.
    static int on_moverect(VTermRect dest, VTermRect src, void* user) {
        auto* self = static_cast<State*>(user);
        Grid& grid = self->grid();
        const int cols = grid.cols();
        if (self->active == 0 && dest.start_row == 0 && dest.start_col == 0 && dest.end_col == cols) {
            for (int row = 0; row < src.start_row && row < grid.rows(); ++row) {
                self->scrollback.push(grid.row(row), static_cast<std::size_t>(cols));
            }
        }
        const int downward = src.start_row - dest.start_row;
        const bool whole_rows = dest.start_col == 0 && dest.end_col == cols && src.start_col == 0 && src.end_col == cols;
        if (whole_rows) {
            // The rows left behind are erased next, whatever they hold.
            const int top = std::min(dest.start_row, src.start_row);
            const int bottom = std::max(dest.end_row, src.end_row);
            if (downward > 0) grid.rotate_rows(top, bottom, downward);
            else if (downward < 0) grid.rotate_rows(top, bottom, bottom - top + downward);
            return 1;
        }
        const auto width = static_cast<std::size_t>(src.end_col - src.start_col);
        auto move_row = [&](int row) {
            std::memmove(grid.row(row) + dest.start_col, grid.row(row + downward) + src.start_col,
                         width * sizeof(VTermScreenCell));
        };
        if (downward < 0) {
            for (int row = dest.end_row - 1; row >= dest.start_row; --row) move_row(row);
        } else {
            for (int row = dest.start_row; row < dest.end_row; ++row) move_row(row);
        }
        return 1;
    }

    static int on_erase(VTermRect rect, int selective, void* user) {
        auto* self = static_cast<State*>(user);
        Grid& grid = self->grid();
        const VTermScreenCell blank = self->blank_cell();
        for (int row = std::max(rect.start_row, 0); row < rect.end_row && row < grid.rows(); ++row) {
            VTermScreenCell* cells = grid.row(row);
            for (int col = std::max(rect.start_col, 0); col < rect.end_col && col < grid.cols(); ++col) {
                if (selective && (cells[col].width & kProtected) != 0) continue;
                cells[col] = blank;
            }
        }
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
        case VTERM_ATTR_BOLD: pen.attrs.bold = value->boolean != 0; break;
        case VTERM_ATTR_UNDERLINE: pen.attrs.underline = static_cast<unsigned>(value->number) & 3u; break;
        case VTERM_ATTR_ITALIC: pen.attrs.italic = value->boolean != 0; break;
        case VTERM_ATTR_BLINK: pen.attrs.blink = value->boolean != 0; break;
        case VTERM_ATTR_REVERSE: pen.attrs.reverse = value->boolean != 0; break;
        case VTERM_ATTR_STRIKE: pen.attrs.strike = value->boolean != 0; break;
        case VTERM_ATTR_FONT: pen.attrs.font = static_cast<unsigned>(value->number) & 15u; break;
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
            const int first_blank = row + 1;
            if (first_blank > rows) {
                vterm_scroll_rect(VTermRect{0, old_rows, 0, primary.cols()}, first_blank - rows, 0, &on_moverect,
                                  &on_erase, self);
                delta->row -= first_blank - rows;
            }
        }
        const VTermScreenCell blank = self->blank_cell();
        self->grids[0].resize(rows, cols, blank);
        self->grids[1].resize(rows, cols, blank);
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
            break;
        case VTERM_PROP_REVERSE:
            self->global_reverse = value->boolean != 0;
            break;
        case VTERM_PROP_MOUSE:
            switch (value->number) {
            case VTERM_PROP_MOUSE_CLICK: self->mouse_mode = MouseMode::Click; break;
            case VTERM_PROP_MOUSE_DRAG: self->mouse_mode = MouseMode::Drag; break;
            case VTERM_PROP_MOUSE_MOVE: self->mouse_mode = MouseMode::Move; break;
            default: self->mouse_mode = MouseMode::None; break;
            }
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
        for (int col = 0; col < cols; ++col) {
            cells[col] = static_cast<std::size_t>(col) < line.cols() ? line.cell(static_cast<std::size_t>(col)) : blank;
        }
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
    s.grids[0].resize(rows, cols, s.blank_cell());
    s.grids[1].resize(rows, cols, s.blank_cell());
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

bool TerminalScreen::feed(std::string_view bytes) {
    auto result = locked([&]() -> Result<void> {
        State& s = *state_;
        const char* data = bytes.data();
        // The emulator gets the input as it is, less dropped bytes, in bounded writes.
        auto write = [&](std::size_t from, std::size_t to) {
            if (to > from) vterm_input_write(s.vt, data + from, to - from);
        };
        for (std::size_t at = 0; at < bytes.size(); at += kTerminalFeedChunk) {
            const std::size_t end = at + std::min(kTerminalFeedChunk, bytes.size() - at);
            std::size_t from = at;  // the first byte not yet written
            std::size_t i = at;
            while (i < end) {
                if (s.scan == State::Scan::Ground) {
                    i = s.skip_plain(data, i, end);
                    if (i == end) break;
                } else if (s.scan == State::Scan::Csi) {
                    i = s.skip_parameters(data, i, end);
                    if (i == end) break;
                }
                switch (s.scan_byte(static_cast<unsigned char>(data[i]))) {
                case State::Pass::Keep: break;
                case State::Pass::Drop:
                    write(from, i);
                    from = i + 1;
                    break;
                case State::Pass::Repeat:
                    write(from, i);
                    vterm_input_write(s.vt, "~", 1);  // a final the emulator ignores
                    from = i + 1;
                    s.repeat_last_character(s.first_parameter());
                    break;
                }
                ++i;
            }
            write(from, end);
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

std::string TerminalScreen::snapshot() {
    auto copy = this->copy();
    return copy.ok() ? copy->text() : std::string();
}

void TerminalScreen::set_scrollback(std::size_t offset) {
    [[maybe_unused]] auto result = locked([&]() -> Result<void> {
        state_->offset = state_->capped_offset(offset);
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
                         const std::function<void(std::string)>& answer) {
    char buffer[4096];
    for (;;) {
        pollfd entries[2] = {{fd, POLLIN, 0}, {wake_fd, POLLIN, 0}};
        const int ready = ::poll(entries, wake_fd >= 0 ? 2 : 1, -1);
        if (ready < 0) {
            if (errno == EINTR) continue;
            return;
        }
        if (wake_fd >= 0 && entries[1].revents != 0) return;
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got < 0 && (errno == EAGAIN || errno == EINTR)) continue;
        if (got <= 0) return;
        if (!screen->feed(std::string_view(buffer, static_cast<std::size_t>(got)))) return;
        std::string answers = screen->take_answers();
        if (!answers.empty() && answer) answer(std::move(answers));
    }
}

}  // namespace vantoril::terminal
