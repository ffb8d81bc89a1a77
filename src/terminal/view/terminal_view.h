#pragma once
// The terminal desk view: a character grid painted from a screen copy, the
// cursor, a mouse selection, the keyboard-capture frame, and wheel input as
// scrolling or mouse reports. The model below is plain and window-free; the
// drawing functions at the end only read it and apply its answers.
#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "terminal/terminal_screen.h"
#include "terminal/terminal_selection.h"
#include "ui/color.h"
#include "ui/geometry.h"

namespace vantoril::ui {
class Frame;
}

namespace vantoril::terminal {

struct TerminalProcess;

inline constexpr float kTerminalCellWidth = 8.0f;
inline constexpr float kTerminalCellHeight = 17.0f;
inline constexpr float kTerminalWideCellWidth = 16.0f;
inline constexpr float kTerminalFontSize = 13.0f;
inline constexpr float kTerminalMinGridHeight = 51.0f;
inline constexpr std::size_t kTerminalToolbarStep = 10;
inline constexpr int kTerminalMaxWheelLines = 10;
// The toolkit reports the wheel in lines; one line counts as this many points.
inline constexpr float kWheelPointsPerLine = 50.0f;

// --- Colours ---

inline constexpr ui::Color32 kTerminalBackground{6, 6, 7, 255};
inline constexpr ui::Color32 kTerminalDefaultText{244, 244, 245, 255};
inline constexpr ui::Color32 kTerminalFrame{32, 32, 36, 255};
inline constexpr ui::Color32 kTerminalFrameCaptured{0, 237, 255, 255};
inline constexpr ui::Color32 kTerminalGlow{0, 237, 255, 41};  // premultiplied
inline constexpr ui::Color32 kTerminalCursor{64, 219, 206, 255};
inline constexpr ui::Color32 kTerminalSelection{100, 46, 140, 140};  // premultiplied
inline constexpr ui::Color32 kTerminalSelectionText{255, 255, 255, 255};

// The painted colour of a cell colour: the default, the 256 indexed ones, or RGB.
ui::Color32 terminal_color(const TerminalColor& color, bool foreground);

struct CellColors {
    ui::Color32 text;
    ui::Color32 background;
};
// A cell's text and background colours, swapped when it is inverse; dim
// text is drawn halfway to its background.
CellColors terminal_cell_colors(const TerminalCell& cell);

// --- Cell text ---

// A cell's text as it is drawn: its character, composed with the combining
// marks that have a precomposed form together, and the marks left to draw over
// it; without `compose`, every mark is left to draw. Invisible code points
// (variation selectors, joiners) are left out.
struct CellCluster {
    char32_t base = 0;
    std::array<char32_t, 5> marks{};
    std::size_t mark_count = 0;
};
CellCluster cell_cluster(std::string_view text, bool compose = true);

// The em of glyphs outside the font atlas: narrow ones as the atlas' text,
// wide ones filling their two cells.
inline constexpr float kTerminalNarrowGlyphEm = 11.2f;
inline constexpr float kTerminalWideGlyphEm = 13.0f;

// --- Box drawing ---

// A shape of a box-drawing or block-element character, in the cell's own
// coordinates: a filled rectangle (of the text colour at `alpha`), a line
// from `from` to `to`, or the quarter circle about `from` of radius `radius`
// from angle `start` to `end` (radians, y down), both one point wide.
struct BoxShape {
    enum class Kind : std::uint8_t { Rect, Line, Arc } kind = Kind::Rect;
    ui::Rect rect;
    float alpha = 1.0f;
    ui::Vec2 from, to;
    float radius = 0.0f, start = 0.0f, end = 0.0f;
};
struct BoxShapes {
    std::array<BoxShape, 8> shapes{};
    std::size_t count = 0;
};
// The shapes that draw U+2500 to U+259F in `cell` edge to edge, so that lines
// join the cells around; none for any other character.
BoxShapes box_drawing_shapes(char32_t c, ui::Rect cell);

// --- Mouse ---

enum class WheelDirection { Up, Down };

// Modifier bits of a mouse report, as xterm adds them to the button code.
namespace mouse_modifier {
inline constexpr int kShift = 4;
inline constexpr int kMeta = 8;
inline constexpr int kControl = 16;
}  // namespace mouse_modifier

// One report for a 0-based cell: `code` is the button code (0 to 2 buttons,
// 3 a release in the older encodings, +32 motion, +64 the wheel, and the
// modifier bits); `release` ends an SGR report with 'm'.
std::string encode_mouse_report(MouseEncoding encoding, int code, std::uint16_t row, std::uint16_t col,
                                bool release = false);

// The bytes of one wheel report for a 0-based row and column.
std::string encode_wheel_report(MouseEncoding encoding, WheelDirection direction, std::uint16_t row,
                                std::uint16_t col, int modifiers = 0);

// A pointer event over the grid, in xterm's button numbers (0 left, 1
// middle, 2 right) and the modifier bits.
struct TerminalMouseEvent {
    enum class Kind : std::uint8_t { Press, Release, Motion } kind = Kind::Press;
    int button = 0;  // presses and releases
    int modifiers = 0;
    CellPosition cell;
};

// The report for one event in the program's mouse mode, as xterm sends it;
// empty when the mode does not report the event. X10 reports presses alone,
// without modifiers; normal tracking presses and releases; button-event
// tracking also motion with a button held, and any-event tracking all
// motion, each motion once per cell.
std::string terminal_mouse_report(MouseMode mode, MouseEncoding encoding, const TerminalMouseEvent& event,
                                  TerminalMouseTracking& tracking);

// Lines for a vertical wheel delta in points: 0 when |delta| <= 0.1, else
// ceil(|delta| / 40) kept within 1..10.
int wheel_line_count(float delta);

struct WheelPlan {
    int lines = 0;            // 0: nothing to do
    std::string report;       // queue this `lines` times when not empty
    long scrollback_delta = 0;  // otherwise move the scrollback by this much
};
// What a wheel delta does: reports when the program asked for mouse reports
// other than X10's, it runs and Shift is not held; else scrolling.
WheelPlan plan_terminal_wheel(float delta, const TerminalScreenCopy& screen, bool running, bool shift,
                              std::uint16_t row, std::uint16_t col, int modifiers = 0);

// --- Toolbar and capture ---

std::size_t older_output_offset(std::size_t offset);  // plus 10, at most 500
std::size_t newer_output_offset(std::size_t offset);  // minus 10, not below 0

// The capture flag after this frame's pointer: a press outside the grid
// releases it (not in the frame the toggle was clicked); a handled press,
// drag or release on the grid takes it.
bool keyboard_capture_after(bool captured, bool pressed_outside, bool toggle_clicked, bool selection_handled);

// --- Grid geometry ---

// The cell under (x, y) when it lies on the grid, edges included (the right
// and bottom edges give the last column and row); none off the grid or for an
// empty grid.
std::optional<CellPosition> terminal_cell_at_pointer(float x, float y, ui::Rect rect, std::uint16_t rows,
                                                     std::uint16_t cols);
// The cell under a position, clamped into the grid; none without rows. A drag
// or mouse report that leaves the grid keeps to its edge cell.
std::optional<CellPosition> terminal_cell_at_pointer_clamped(ui::Vec2 position, ui::Rect grid, std::uint16_t rows,
                                                             std::uint16_t cols);

struct TerminalGridSize {
    float height = 0.0f;
    std::uint16_t rows = 0;
    std::uint16_t cols = 0;
};
// The grid for the height to fill, less the toolbar and one item spacing,
// at least 51 px; rows and columns as whole cells.
TerminalGridSize terminal_grid_size(float height_to_fill, float toolbar_height, float item_spacing,
                                    float available_width);

// --- Selection ---

// The frame's pointer as the selection sees it.
struct TerminalPointer {
    std::optional<ui::Vec2> position;
    bool primary_pressed = false;   // pressed in this frame
    bool primary_released = false;  // released in this frame
    bool shift = false;
};

// Updates the selection; true when it handled a press, drag or release.
bool track_terminal_selection(const TerminalPointer& pointer, ui::Rect grid, const TerminalScreenCopy& screen,
                              TerminalSelection& selection);

// --- Drawing (toolkit) ---

// What the painter needs of a terminal: a local one, or a host's terminal
// seen by a remote viewer.
class TerminalViewSource {
public:
    virtual ~TerminalViewSource() = default;
    virtual Result<TerminalScreenCopy> copy() = 0;
    // Fits the terminal to the panel, where this source allows it.
    virtual Result<void> fit(std::uint16_t rows, std::uint16_t cols) = 0;
    // The scroll offset the toolbar steps from, and setting it.
    virtual std::size_t scrollback() = 0;
    virtual void set_scrollback(std::size_t offset) = 0;
    // The same from the control row's buttons; a remote view also marks its
    // offset changed, so that it asks the host again.
    virtual void page_scrollback(std::size_t offset) { set_scrollback(offset); }
    virtual bool running() = 0;
    virtual Result<void> send_input(std::string_view bytes) = 0;
};

// The control row under a terminal: its offset (through the source), the
// keyboard capture, and whether this frame's click flipped the capture.
struct TerminalControls {
    TerminalViewSource& source;
    bool& captured;
    bool capture_changed = false;
};

// "Older output", "Newer output" and "Live output" page the scrollback; the
// toggle flips the capture and sets `capture_changed`.
void draw_terminal_controls(ui::Frame& frame, TerminalControls& controls);

// Draws a terminal into the current window: toolbar, grid, cursor and
// selection; applies wheel input and fits the terminal to the panel.
// `selection` is the view's own, kept from frame to frame: its address keys
// the view's widgets.
Result<void> draw_terminal_view(ui::Frame& frame, TerminalViewSource& source, float height, bool& captured,
                                TerminalSelection& selection);

// The local terminal desk: resized to its panel unless its size is held.
Result<void> terminal_desk_view(ui::Frame& frame, TerminalProcess& terminal, float height, bool& captured,
                                TerminalSelection& selection);

// A one-line editor of a desk's optional status text (at most 120 characters).
void draw_desk_status_field(std::string& status);

// Lays out `body` with inner margins and paints the hover fade behind it;
// returns whether the row is hovered.
bool draw_hover_fade_row(const std::function<void()>& body);

}  // namespace vantoril::terminal
