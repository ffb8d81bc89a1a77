/*
 * Draws a terminal's screen into an ImGui window and turns the frame's pointer and wheel into a
 * text selection, mouse reports for the running program, or movement through the scrollback. One
 * drawing call goes through the toolbar, the fitting of the terminal to the space left, the input
 * and the painting, in that order. Input is judged against a screen copied after the fit, and
 * painting uses another copy taken after the input, so a scroll shows in the same frame. The
 * selection object outlives the frame and carries the drag, the mouse-report state and the
 * identity of the widgets. Colours, cell geometry, report bytes and box shapes are worked out by
 * functions that touch no toolkit state.
 */
#include "terminal/view/terminal_view.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

#include <fmt/format.h>

#include "base/utf8.h"
#include "terminal/terminal.h"
#include "ui/fonts.h"
#include "ui/frame.h"
#include "ui/glyph_cache.h"

namespace vantoril::terminal {

namespace {

// Opaque colours for palette indexes 0 to 15, looked up by terminal_color. The second eight are
// lighter counterparts of the first eight, so the order of the entries matters.
constexpr std::array<ui::Color32, 16> kAnsiColors = {{
    {20, 25, 33, 255},    {217, 88, 98, 255},   {83, 190, 140, 255},  {231, 187, 91, 255},
    {109, 158, 236, 255}, {176, 135, 230, 255}, {66, 196, 198, 255},  {210, 220, 230, 255},
    {96, 109, 126, 255},  {255, 126, 136, 255}, {130, 228, 174, 255}, {255, 221, 138, 255},
    {152, 190, 255, 255}, {213, 179, 255, 255}, {124, 233, 230, 255}, {255, 255, 255, 255},
}};

// Maps a cube coordinate from 0 to 5 to a channel value: 0 stays 0, 1 gives 95 and 5 gives 255.
// The first step is larger than the later ones, which are 40 apart.
std::uint8_t cube_level(int v) { return static_cast<std::uint8_t>(v == 0 ? 0 : 55 + 40 * v); }

ImU32 toolkit(ui::Color32 color) { return ui::to_toolkit_color(color); }

// Code points that draw nothing: joiners, variation selectors, the byte-order mark.
bool invisible(char32_t c) {
    // cell_cluster drops these before it looks for a base or a mark, so a variation selector after
    // a letter takes no mark slot and does not stop the next mark from composing.
    return (c >= 0x200B && c <= 0x200F) || (c >= 0x2060 && c <= 0x2064) || (c >= 0xFE00 && c <= 0xFE0F) ||
           c == 0xFEFF || (c >= 0xE0100 && c <= 0xE01EF);
}

// The monospace faces by a cell's bold and italic bits.
struct CellFaces {
    ImFont* regular = nullptr;
    ImFont* bold = nullptr;
    ImFont* oblique = nullptr;
    ImFont* bold_oblique = nullptr;
    ImFont* of(std::uint8_t style) const {
        const bool b = style & cell_style::kBold, i = style & cell_style::kItalic;
        return b ? (i ? bold_oblique : bold) : (i ? oblique : regular);
    }
};

// The initialisers follow the field order of CellFaces: regular, bold, oblique, bold oblique.
// Reordering either side alone would swap faces without a compile error.
CellFaces cell_faces(const ui::Fonts& fonts) {
    return {fonts.font(ui::FontFamily::Monospace, kTerminalFontSize),
            fonts.font(ui::FontFamily::MonospaceBold, kTerminalFontSize),
            fonts.font(ui::FontFamily::MonospaceOblique, kTerminalFontSize),
            fonts.font(ui::FontFamily::MonospaceBoldOblique, kTerminalFontSize)};
}

// Draws the cells whose text the atlas alone cannot: characters outside it
// come from the glyph cache, drawn as images after the grid's text (one
// texture switch), and one that no font has as an outlined box.
class CellPainter {
public:
    // The cache may be null; then only atlas characters are drawn. The clear count is taken here
    // and compared by glyphs_lost, so the painter must be built before the frame's first cell is
    // drawn.
    CellPainter(ImDrawList& painter, ui::GlyphCache* glyphs)
        : painter_(painter), glyphs_(glyphs), clears_(glyphs ? glyphs->clears() : 0) {}

    // Atlas characters go into the draw list at once, while glyph cache images are collected until
    // finish. The base is settled first, because whether it can be drawn decides if the marks stay
    // composed into it.
    void draw(const TerminalCell& cell, const ImFont& face, ui::Rect box, ImU32 text) {
        CellCluster cluster = cell_cluster(cell.text);
        // A base of 0 is what cell_cluster leaves when the text is empty or holds only invisible
        // code points, such as a lone joiner.
        if (cluster.base == 0) return;
        // The ascent is stored for the size the face was built at, so it is scaled to the
        // terminal's size: an ascent of 24 at size 32 becomes three quarters of the terminal size.
        // Rounding keeps glyph images a whole number of points below the cell's top.
        const float baseline = box.top + std::round(face.Ascent * kTerminalFontSize / face.FontSize);
        const ui::GlyphStyle style{(cell.style & cell_style::kBold) != 0, (cell.style & cell_style::kItalic) != 0};
        const float em = cell.wide ? kTerminalWideGlyphEm : kTerminalNarrowGlyphEm;
        auto drawable = [&](char32_t c) { return in_atlas(face, c) || (glyphs_ && glyphs_->glyph(c, em, style).found); };
        // A composed character that no font has is drawn as its letter and marks.
        if (!drawable(cluster.base)) {
            // For example, e with U+0301 composes to U+00E9. If no font has that, splitting again
            // without composing gives e and a separate mark. An equal base means nothing was
            // composed, and if the plain letter is missing too, the composed cluster stays and
            // ends as one outlined box.
            const CellCluster parts = cell_cluster(cell.text, false);
            if (parts.base != cluster.base && drawable(parts.base)) cluster = parts;
        }
        if (in_atlas(face, cluster.base)) {
            face.RenderChar(&painter_, kTerminalFontSize, ImVec2(box.left, box.top), text,
                            static_cast<ImWchar>(cluster.base));
        } else if (glyphs_) {
            const ui::CachedGlyph glyph = glyphs_->glyph(cluster.base, em, style);
            if (!glyph.found) {
                const ui::Rect b = ui::missing_glyph_box(box);
                painter_.AddRect(ImVec2(b.left, b.top), ImVec2(b.right, b.bottom), text);
            } else if (glyph.colour) {
                // Fitted into the cell, its proportions kept.
                const float scale = std::min({box.width() / glyph.width, box.height() / glyph.height, 1.0f});
                // The scale is capped at 1, so small images are not enlarged. A 20 by 20 image in
                // a cell 8 wide and 16 high gets the smaller of 0.4 and 0.8, and is drawn 8 by 8
                // about the cell's centre.
                const float w = glyph.width * scale, h = glyph.height * scale;
                const ui::Vec2 c = box.center();
                // A white tint multiplies the texels by one, so the glyph keeps its own colours
                // instead of taking the cell's text colour.
                image(glyph, ImVec2(c.x - w / 2, c.y - h / 2), ImVec2(c.x + w / 2, c.y + h / 2), IM_COL32_WHITE);
            } else {
                // Centred on the text's baseline, kept below the cell's top.
                const float pen = std::round(box.left + (box.width() - glyph.advance) / 2);
                image(glyph, ImVec2(pen + glyph.left, std::max(box.top, baseline - glyph.top)), text);
            }
        }
        // Marks are drawn from the cache alone, even over a base that came from the atlas, so
        // without a cache only the base appears.
        if (!glyphs_) return;
        // Marks over the character, their ink centred on the cell.
        for (std::size_t i = 0; i < cluster.mark_count; ++i) {
            const ui::CachedGlyph mark = glyphs_->glyph(cluster.marks[i], kTerminalNarrowGlyphEm, style);
            if (!mark.found || mark.width == 0) continue;
            // The ink width is used rather than the advance, because combining marks often have an
            // advance of zero and would then be placed by their left edge.
            const float left = std::round(box.left + (box.width() - static_cast<float>(mark.width)) / 2);
            image(mark, ImVec2(left, baseline - mark.top), text);
        }
    }

    // Draws the images collected.
    void finish() {
        // To be called once, after the last draw and while the cells' clip rectangle is still set:
        // the list is not emptied, so a second call would draw the images again. A filled list
        // also implies a cache, since only cached glyphs are collected, which is why the pointer
        // is not tested below.
        if (images_.empty()) return;
        const float side = static_cast<float>(ui::GlyphCache::kTextureSide);
        const auto texture = reinterpret_cast<ImTextureID>(glyphs_->texture());
        for (const Image& i : images_) {
            // Texture coordinates run from 0 to 1, so the glyph's texel rectangle is divided by
            // the side. With a side of 1024, a glyph at 256 that is 16 wide spans 0.25 to
            // 0.265625.
            painter_.AddImage(texture, i.min, i.max, ImVec2(i.glyph.x / side, i.glyph.y / side),
                              ImVec2((i.glyph.x + i.glyph.width) / side, (i.glyph.y + i.glyph.height) / side),
                              i.colour);
        }
    }
    // The glyph texture was full and cleared while drawing: some images show
    // texels of other glyphs until the next frame.
    bool glyphs_lost() const { return glyphs_ && glyphs_->clears() != clears_; }

private:
    // The glyph's texture rectangle is held by value until finish. If the cache clears in between,
    // that rectangle names texels that may since belong to another glyph, which is the case
    // glyphs_lost detects.
    struct Image {
        ui::CachedGlyph glyph;
        ImVec2 min, max;
        ImU32 colour;
    };

    static bool in_atlas(const ImFont& face, char32_t c) {
        // The range test comes before the cast because ImWchar may have 16 bits, and U+1F600 would
        // then be looked up as U+F600. The lookup without fallback gives null for a missing
        // character, where the ordinary one would return the replacement glyph.
        return c <= IM_UNICODE_CODEPOINT_MAX && face.FindGlyphNoFallback(static_cast<ImWchar>(c)) != nullptr;
    }
    void image(const ui::CachedGlyph& glyph, ImVec2 min, ImU32 colour) {
        image(glyph, min, ImVec2(min.x + glyph.width, min.y + glyph.height), colour);
    }
    void image(const ui::CachedGlyph& glyph, ImVec2 min, ImVec2 max, ImU32 colour) {
        // Glyphs without ink, such as spaces, have nothing to draw and are not collected.
        if (glyph.width == 0) return;
        images_.push_back({glyph, min, max, colour});
    }

    ImDrawList& painter_;
    ui::GlyphCache* glyphs_;
    std::uint64_t clears_;
    std::vector<Image> images_;
};

// The box-drawing or block-element character a cell holds alone, if any.
std::optional<char32_t> box_character(const CellText& text) {
    // U+2500 to U+259F take exactly three bytes in UTF-8. The size test therefore also turns away
    // a box character followed by a mark, which then goes to the cell painter.
    if (text.size() != 3) return std::nullopt;
    const auto* b = reinterpret_cast<const unsigned char*>(text.data());
    if (b[0] != 0xE2 || b[1] < 0x94 || b[1] > 0x96) return std::nullopt;
    // Joins the payload bits of the three bytes. E2 94 8C gives 0x2000, 0x500 and 0x0C, which is
    // U+250C.
    const char32_t c = 0x2000u | static_cast<char32_t>((b[1] & 0x3F) << 6) | static_cast<char32_t>(b[2] & 0x3F);
    // The middle byte 96 reaches up to U+25BF, so the end of the block elements still has to be
    // checked.
    return c <= 0x259F ? std::optional<char32_t>(c) : std::nullopt;
}

void draw_box_shapes(ImDrawList& painter, const BoxShapes& shapes, ImU32 colour) {
    for (std::size_t i = 0; i < shapes.count; ++i) {
        const BoxShape& s = shapes.shapes[i];
        switch (s.kind) {
        case BoxShape::Kind::Rect: {
            ImU32 fill = colour;
            if (s.alpha < 1.0f) {
                // The shape's alpha scales the text colour's own alpha and leaves the other
                // channels alone. The light shade, 0.25, on an opaque colour gives 63 after the
                // fraction is dropped.
                const auto alpha = static_cast<ImU32>(s.alpha * static_cast<float>((colour >> IM_COL32_A_SHIFT) & 0xFF));
                fill = (colour & ~IM_COL32_A_MASK) | (alpha << IM_COL32_A_SHIFT);
            }
            painter.AddRectFilled(ImVec2(s.rect.left, s.rect.top), ImVec2(s.rect.right, s.rect.bottom), fill);
            break;
        }
        case BoxShape::Kind::Line:
            painter.AddLine(ImVec2(s.from.x, s.from.y), ImVec2(s.to.x, s.to.y), colour, 1.0f);
            break;
        case BoxShape::Kind::Arc:
            painter.PathArcTo(ImVec2(s.from.x, s.from.y), s.radius, s.start, s.end, 8);
            // Stroking also empties the painter's current path, so the next arc starts a new one
            // instead of being joined to this.
            painter.PathStroke(colour, 0, 1.0f);
            break;
        }
    }
}

// While the keyboard is captured the grid holds the toolkit's keyboard focus,
// with Tab, the arrows and Escape locked to it, so that they never move the
// focus to another widget; other widgets stay hoverable and clickable.
// The selection, kept per desk between frames, names the lock.
void hold_keyboard_focus(const TerminalSelection& selection, bool captured) {
    ImGuiContext& g = *GImGui;
    ImGui::PushID(&selection);
    // The id depends on the address of the selection and on the window's id stack. Calling this
    // from another window or under another pushed id would give a different lock, and the old one
    // would not be recognised as the grid's own.
    const ImGuiID keys = ImGui::GetID("terminal-keys");
    ImGui::PopID();
    if (!captured) {
        // Only the grid's own lock is dropped, so a button or text field in use elsewhere keeps
        // its state.
        if (g.ActiveId == keys) ImGui::ClearActiveID();
        return;
    }
    // A widget in use (the grid's own press among them) keeps the focus.
    if (g.ActiveId != 0 && g.ActiveId != keys) return;
    // Claims the focus whenever nothing is active, so a capture interrupted by a click on another
    // widget comes back by itself once that widget lets go.
    if (g.ActiveId != keys) ImGui::SetActiveID(keys, ImGui::GetCurrentWindow());
    // ImGui drops an active id that no item reports during a frame, and the lock belongs to no
    // drawn widget, so it has to be kept alive each frame.
    ImGui::KeepAliveID(keys);
    g.ActiveIdAllowOverlap = true;
    // Needs an active id, so it must follow the claim above.
    ImGui::SetActiveIdUsingNavAndKeys();
}

// Sends the frame's pointer to a program that asked for mouse reports, on
// the live screen; whether a press went to it. As in xterm, Shift keeps the
// pointer for selecting.
Result<bool> send_mouse_reports(TerminalViewSource& source, const TerminalScreenCopy& screen, ui::Rect grid,
                                bool hovered, bool running, TerminalMouseTracking& tracking) {
    // Forgetting the held buttons here keeps a later release from being reported for a press made
    // before the program turned reports off or the user scrolled back. Scrolled rows are not the
    // program's current screen, so their positions would mean nothing to it.
    if (screen.mouse_mode == MouseMode::None || !running || screen.scrollback != 0) {
        tracking = {};
        return false;
    }
    const ImGuiIO& io = ImGui::GetIO();
    if (!ImGui::IsMousePosValid()) return false;
    // The clamped lookup lets a drag that leaves the grid go on reporting, at the nearest edge
    // cell.
    const auto cell =
        terminal_cell_at_pointer_clamped(ui::Vec2{io.MousePos.x, io.MousePos.y}, grid, screen.rows, screen.cols);
    if (!cell) return false;
    const int modifiers = (io.KeyShift ? mouse_modifier::kShift : 0) | (io.KeyAlt ? mouse_modifier::kMeta : 0) |
                          (io.KeyCtrl ? mouse_modifier::kControl : 0);
    auto send = [&](TerminalMouseEvent::Kind kind, int button) -> Result<void> {
        // The tracking is updated while the bytes are made, before they are sent. Empty bytes mean
        // that the mode does not report this event, which is no failure.
        const std::string bytes =
            terminal_mouse_report(screen.mouse_mode, screen.mouse_encoding, {kind, button, modifiers, *cell}, tracking);
        if (!bytes.empty()) VANTORIL_TRY(source.send_input(bytes));
        return {};
    };
    // Moves first: the pointer moved before this frame's presses.
    if ((hovered && !io.KeyShift) || tracking.held != 0) VANTORIL_TRY(send(TerminalMouseEvent::Kind::Motion, 0));
    // xterm's numbers: left, middle, right.
    static constexpr ImGuiMouseButton kButtons[3] = {ImGuiMouseButton_Left, ImGuiMouseButton_Middle,
                                                     ImGuiMouseButton_Right};
    bool pressed = false;
    for (int b = 0; b < 3; ++b) {
        // A press counts only if it starts on the grid without Shift. Motion and release ask less,
        // so that a press once reported is followed through even if the pointer leaves or Shift
        // goes down.
        if (!ImGui::IsMouseClicked(kButtons[b]) || !hovered || io.KeyShift) continue;
        VANTORIL_TRY(send(TerminalMouseEvent::Kind::Press, b));
        pressed = true;
    }
    // Releases go after presses, so a click that begins and ends within one frame is sent in its
    // natural order. They are offered wherever the pointer is, and terminal_mouse_report drops
    // those whose press was not reported.
    for (int b = 0; b < 3; ++b) {
        if (ImGui::IsMouseReleased(kButtons[b])) VANTORIL_TRY(send(TerminalMouseEvent::Kind::Release, b));
    }
    return pressed;
}

}  // namespace

// The foreground flag matters for the default kind alone. Direct and indexed colours come out the
// same for text and background.
ui::Color32 terminal_color(const TerminalColor& color, bool foreground) {
    switch (color.kind) {
    case TerminalColor::Kind::Default:
        return foreground ? kTerminalDefaultText : kTerminalBackground;
    case TerminalColor::Kind::Rgb:
        return {color.red, color.green, color.blue, 255};
    case TerminalColor::Kind::Indexed:
        break;
    }
    const int index = color.index;
    if (index < 16) return kAnsiColors[static_cast<std::size_t>(index)];
    if (index < 232) {
        // Indexes 16 to 231 are a 6 by 6 by 6 cube with red changing slowest. Index 208 leaves
        // 192, whose coordinates are 5, 2 and 0, giving the colour 255, 135, 0.
        const int n = index - 16;
        return {cube_level(n / 36), cube_level((n / 6) % 6), cube_level(n % 6), 255};
    }
    // The grey ramp starts at 8 for index 232 and climbs by 10 to 238 for index 255, so it
    // contains neither pure black nor pure white.
    const auto grey = static_cast<std::uint8_t>(8 + 10 * (index - 232));
    return {grey, grey, grey, 255};
}

CellColors terminal_cell_colors(const TerminalCell& cell) {
    CellColors colors{terminal_color(cell.fg, true), terminal_color(cell.bg, false)};
    // Swapping comes before dimming. Text of 200 on 20, both inverse and dim, becomes 110 on 200;
    // dimming first would leave 20 on 110. The defaults are already resolved to real colours here,
    // so inverse works on a cell that sets none.
    if (cell.inverse) std::swap(colors.text, colors.background);
    if (cell.style & cell_style::kDim) {
        const auto half = [](std::uint8_t text, std::uint8_t background) {
            return static_cast<std::uint8_t>((text + background) / 2);
        };
        colors.text = {half(colors.text.r, colors.background.r), half(colors.text.g, colors.background.g),
                       half(colors.text.b, colors.background.b), colors.text.a};
    }
    return colors;
}

// Splits a cell's text into one base character and the marks to draw over it. Composition is tried
// only until a mark has been kept apart; after that the later marks are stored too, so their order
// is preserved.
CellCluster cell_cluster(std::string_view text, bool compose) {
    CellCluster cluster;
    bool have_base = false;
    for (std::size_t at = 0; at < text.size();) {
        const auto decoded = base::decode_utf8(text, at);
        at += decoded.length;
        const char32_t c = decoded.code_point;
        if (invisible(c)) continue;
        if (!have_base) {
            cluster.base = c;
            have_base = true;
        } else if (auto composed = compose && cluster.mark_count == 0 ? ui::compose_canonical(cluster.base, c)
                                                                      : std::nullopt) {
            // The result becomes the new base, so marks can compose one after another: a with
            // U+0302 gives U+00E2, and U+0301 can then turn that into U+1EA5.
            cluster.base = *composed;
        } else if (cluster.mark_count < cluster.marks.size()) {
            // Marks beyond the array's capacity are dropped, not written past its end.
            cluster.marks[cluster.mark_count++] = c;
        }
    }
    return cluster;
}

// Row and column come in 0-based and go out 1-based with the column first. The release flag shows
// only in the SGR form; the other forms need a release already expressed in the code.
std::string encode_mouse_report(MouseEncoding encoding, int code, std::uint16_t row, std::uint16_t col, bool release) {
    switch (encoding) {
    case MouseEncoding::Default: {
        // Each value a byte past 32: xterm keeps positions where one fits.
        std::string out = "\x1b[M";
        out.push_back(static_cast<char>(code + 32));
        // Column 222 gives 255, the largest value a byte holds. Columns further right are reported
        // as that same column, where an unlimited sum would wrap round to a wrong position.
        out.push_back(static_cast<char>(std::min(col + 33, 255)));
        out.push_back(static_cast<char>(std::min(row + 33, 255)));
        return out;
    }
    case MouseEncoding::Utf8: {
        std::string out = "\x1b[M";
        // The same offsets as the byte form, but written as code points: column 95 gives 128 and
        // takes two bytes, so wide screens keep exact positions.
        base::append_utf8(out, static_cast<std::uint32_t>(code + 32));
        base::append_utf8(out, static_cast<std::uint32_t>(col) + 33);
        base::append_utf8(out, static_cast<std::uint32_t>(row) + 33);
        return out;
    }
    case MouseEncoding::Sgr:
        break;
    }
    // Plain decimal numbers have no limit of their own. A left press at row 9, column 4 becomes
    // the parameters 0, 5 and 10 with a final M, and its release the same with a final m.
    return fmt::format("\x1b[<{};{};{}{}", code, col + 1, row + 1, release ? 'm' : 'M');
}

// The wheel counts as buttons 64 and 65 and sends presses only, so it leaves no held button behind
// and needs no tracking.
std::string encode_wheel_report(MouseEncoding encoding, WheelDirection direction, std::uint16_t row,
                                std::uint16_t col, int modifiers) {
    return encode_mouse_report(encoding, (direction == WheelDirection::Up ? 64 : 65) + modifiers, row, col);
}

// Turns one pointer event into report bytes and moves the tracking along with it. Empty bytes mean
// nothing is to be sent. Since held buttons and the last cell change here, the bytes must be sent
// once and in the order of the calls.
std::string terminal_mouse_report(MouseMode mode, MouseEncoding encoding, const TerminalMouseEvent& event,
                                  TerminalMouseTracking& tracking) {
    if (mode == MouseMode::None) {
        tracking = {};
        return {};
    }
    const CellPosition at = event.cell;
    // The clamp keeps the shift within the three tracked buttons whatever number the event
    // carries.
    const auto bit = static_cast<std::uint8_t>(1u << std::clamp(event.button, 0, 2));
    switch (event.kind) {
    case TerminalMouseEvent::Kind::Press:
        tracking.last = at;
        // X10 mode knows presses alone and carries no modifiers. The button is not marked as held,
        // so no release or drag can follow from it.
        if (mode == MouseMode::X10) return encode_mouse_report(encoding, event.button, at.row, at.col);
        tracking.held = static_cast<std::uint8_t>(tracking.held | bit);
        return encode_mouse_report(encoding, event.button + event.modifiers, at.row, at.col);
    case TerminalMouseEvent::Kind::Release: {
        // A release is reported only for a press that was reported, so letting go of a button
        // pressed outside the grid sends nothing.
        if (mode == MouseMode::X10 || (tracking.held & bit) == 0) return {};
        tracking.held = static_cast<std::uint8_t>(tracking.held & ~bit);
        tracking.last = at;
        // The older encodings do not say which button went up.
        const bool sgr = encoding == MouseEncoding::Sgr;
        return encode_mouse_report(encoding, (sgr ? event.button : 3) + event.modifiers, at.row, at.col, sgr);
    }
    case TerminalMouseEvent::Kind::Motion: {
        if (mode != MouseMode::Drag && mode != MouseMode::Move) return {};
        if (tracking.held == 0 && mode == MouseMode::Drag) return {};
        // Motion counts by cells, not by points: moving within the last reported cell is silent.
        // With no last cell the comparison is false, so the first motion is sent.
        if (tracking.last == at) return {};
        tracking.last = at;
        // The lowest button held, or 3 for none.
        int button = 3;
        for (int b = 0; b < 3; ++b) {
            if ((tracking.held & (1u << b)) != 0) {
                button = b;
                break;
            }
        }
        // 32 marks motion, so a drag with the left button has code 32 and movement with no button
        // 35, before modifiers are added.
        return encode_mouse_report(encoding, 32 + button + event.modifiers, at.row, at.col);
    }
    }
    return {};
}

namespace {

// Line weights of box drawing.
constexpr int kLight = 1, kHeavy = 2, kDouble = 3;

// The arms of U+2500 to U+257F: the weights of the lines up, right, down and
// left from the centre, four digits each (dashed lines as their lines; the
// arcs and diagonals have none).
constexpr std::string_view kBoxArms =
    "01010202101020200101020210102020"  // 2500 ─ ━ │ ┃ ┄ ┅ ┆ ┇
    "01010202101020200110021001200220"  // 2508 ┈ ┉ ┊ ┋ ┌ ┍ ┎ ┏
    "00110012002100221100120021002200"  // 2510 ┐ ┑ ┒ ┓ └ ┕ ┖ ┗
    "10011002200120021110121021101120"  // 2518 ┘ ┙ ┚ ┛ ├ ┝ ┞ ┟
    "21202210122022201011101220111021"  // 2520 ┠ ┡ ┢ ┣ ┤ ┥ ┦ ┧
    "20212012102220220111011202110212"  // 2528 ┨ ┩ ┪ ┫ ┬ ┭ ┮ ┯
    "01210122022102221101110212011202"  // 2530 ┰ ┱ ┲ ┳ ┴ ┵ ┶ ┷
    "21012102220122021111111212111212"  // 2538 ┸ ┹ ┺ ┻ ┼ ┽ ┾ ┿
    "21111121212121122211112212212212"  // 2540 ╀ ╁ ╂ ╃ ╄ ╅ ╆ ╇
    "12222122222122220101020210102020"  // 2548 ╈ ╉ ╊ ╋ ╌ ╍ ╎ ╏
    "03033030031001300330001300310033"  // 2550 ═ ║ ╒ ╓ ╔ ╕ ╖ ╗
    "13003100330010033001300313103130"  // 2558 ╘ ╙ ╚ ╛ ╜ ╝ ╞ ╟
    "33301013303130330313013103331303"  // 2560 ╠ ╡ ╢ ╣ ╤ ╥ ╦ ╧
    "31013303131331313333000000000000"  // 2568 ╨ ╩ ╪ ╫ ╬ ╭ ╮ ╯
    "00000000000000000001100001000010"  // 2570 ╰ ╱ ╲ ╳ ╴ ╵ ╶ ╷
    "00022000020000200201102001022010"  // 2578 ╸ ╹ ╺ ╻ ╼ ╽ ╾ ╿
;

// Where strokes across the cell lie on one axis of `length` points from `start`.
struct Strokes {
    float start = 0.0f, length = 0.0f, light = 1.0f;
    // Weights other than heavy are one light line thick, a double's individual lines included. On
    // a length of 8 with a light line of 1, a light stroke covers 3 to 4 and a heavy one 3 to 5.
    // Rounding down keeps the edges on whole points when the cell starts on one.
    float thickness(int weight) const { return weight == kHeavy ? 2 * light : light; }
    // A light or heavy stroke, centred.
    float from(int weight) const { return start + std::floor((length - thickness(weight)) / 2); }
    float to(int weight) const { return from(weight) + thickness(weight); }
    // The two lines of a double stroke, a light line apart.
    float first() const { return start + std::floor((length - 3 * light) / 2); }
    // On a length of 8 with a light line of 1, the double's lines cover 2 to 3 and 4 to 5, with a
    // gap of one light line between them.
    float second() const { return first() + 2 * light; }
    float middle() const { return start + std::floor(length / 2); }
};

// Appends shapes to a BoxShapes owned by the caller, which must outlive the builder. Once the
// fixed array is full, further shapes are dropped. Only the fields that a shape's kind uses are
// written.
class BoxBuilder {
public:
    explicit BoxBuilder(BoxShapes& out) : out_(out) {}
    void rect(float left, float top, float right, float bottom, float alpha = 1.0f) {
        // Empty or reversed rectangles are skipped without using a slot, so callers may pass
        // strokes that rounding has shrunk to nothing.
        if (out_.count == out_.shapes.size() || right <= left || bottom <= top) return;
        BoxShape& s = out_.shapes[out_.count++];
        s.kind = BoxShape::Kind::Rect;
        s.rect = ui::Rect{left, top, right, bottom};
        s.alpha = alpha;
    }
    void line(ui::Vec2 from, ui::Vec2 to) {
        if (out_.count == out_.shapes.size()) return;
        BoxShape& s = out_.shapes[out_.count++];
        s.kind = BoxShape::Kind::Line;
        s.from = from;
        s.to = to;
    }
    void arc(ui::Vec2 centre, float radius, float start, float end) {
        if (out_.count == out_.shapes.size()) return;
        BoxShape& s = out_.shapes[out_.count++];
        s.kind = BoxShape::Kind::Arc;
        // For an arc the from field holds the centre. Angles are in radians on a y axis that
        // points down, so half of pi points to the bottom.
        s.from = centre;
        s.radius = radius;
        s.start = start;
        s.end = end;
    }

private:
    BoxShapes& out_;
};

// Lines from the centre to the edges, meeting as the weights ask: a single
// line stops at the near line of a double one that runs through, else at its
// far line; the two lines of a double one turn at corners and stop at the
// lines of a double one across.
void box_lines(std::string_view arms, ui::Rect cell, BoxBuilder& out) {
    // Each arm digit is a weight: 0 for none, otherwise light, heavy or double.
    const int up = arms[0] - '0', right = arms[1] - '0', down = arms[2] - '0', left = arms[3] - '0';
    const float light = std::max(1.0f, std::round(cell.width() / 8));
    const Strokes x{cell.left, cell.width(), light}, y{cell.top, cell.height(), light};
    const bool double_across = left == kDouble || right == kDouble;      // for up and down
    const bool double_upright = up == kDouble || down == kDouble;        // for left and right
    // The heavier single line on the crossing axis, 0 if there is none. Upright strokes run to its
    // far side, so the square where the two meet is filled and the corner has no notch.
    const int across = std::max(left == kDouble ? 0 : left, right == kDouble ? 0 : right);
    const int upright = std::max(up == kDouble ? 0 : up, down == kDouble ? 0 : down);
    const bool through_across = left == kDouble && right == kDouble;
    const bool through_upright = up == kDouble && down == kDouble;

    // Up and down.
    if (up != 0 && up != kDouble) {
        // In a cell 8 by 16 with a light line of 1, the double lines across lie at 6 to 7 and 8 to
        // 9. In U+2567 the double runs through and the upright ends at 7; in U+2558 it turns to
        // one side only, and the upright goes on to 9 to close the corner.
        const float end = double_across ? (through_across ? y.first() + light : y.second() + light)
                                        : y.to(across != 0 ? across : up);
        out.rect(x.from(up), cell.top, x.to(up), end);
    }
    if (down != 0 && down != kDouble) {
        const float begin = double_across ? (through_across ? y.second() : y.first()) : y.from(across != 0 ? across : down);
        out.rect(x.from(down), begin, x.to(down), cell.bottom);
    }
    if (up == kDouble) {
        // The upright on the side where a double line leaves stops at that line's nearer stroke,
        // the other at its farther one. For U+255D in an 8 by 16 cell, the left upright ends at 7
        // and the right one at 9, which makes two nested corners.
        const float near = y.first() + light, far = y.second() + light;
        const float plain = across != 0 ? y.to(across) : y.middle();
        out.rect(x.first(), cell.top, x.first() + light, double_across ? (left == kDouble ? near : far) : plain);
        out.rect(x.second(), cell.top, x.second() + light, double_across ? (right == kDouble ? near : far) : plain);
    }
    if (down == kDouble) {
        // Mirrors the case above: seen from below, the lower line is the near one, so near and far
        // change places.
        const float near = y.second(), far = y.first();
        const float plain = across != 0 ? y.from(across) : y.middle();
        out.rect(x.first(), double_across ? (left == kDouble ? near : far) : plain, x.first() + light, cell.bottom);
        out.rect(x.second(), double_across ? (right == kDouble ? near : far) : plain, x.second() + light, cell.bottom);
    }
    // Left and right.
    if (left != 0 && left != kDouble) {
        const float end = double_upright ? (through_upright ? x.first() + light : x.second() + light)
                                         : x.to(upright != 0 ? upright : left);
        out.rect(cell.left, y.from(left), end, y.to(left));
    }
    if (right != 0 && right != kDouble) {
        const float begin =
            double_upright ? (through_upright ? x.second() : x.first()) : x.from(upright != 0 ? upright : right);
        out.rect(begin, y.from(right), cell.right, y.to(right));
    }
    if (left == kDouble) {
        const float near = x.first() + light, far = x.second() + light;
        const float plain = upright != 0 ? x.to(upright) : x.middle();
        out.rect(cell.left, y.first(), double_upright ? (up == kDouble ? near : far) : plain, y.first() + light);
        out.rect(cell.left, y.second(), double_upright ? (down == kDouble ? near : far) : plain, y.second() + light);
    }
    if (right == kDouble) {
        // In U+2566 on an 8 wide cell, the upper line's left part ends at 5 and its right part
        // starts at 2, so it runs unbroken. The lower line's parts end at 3 and start at 4,
        // leaving the space between the uprights open.
        const float near = x.second(), far = x.first();
        const float plain = upright != 0 ? x.from(upright) : x.middle();
        out.rect(double_upright ? (up == kDouble ? near : far) : plain, y.first(), cell.right, y.first() + light);
        out.rect(double_upright ? (down == kDouble ? near : far) : plain, y.second(), cell.right, y.second() + light);
    }
}

// Dashed lines: `count` dashes along the cell, each a gap short of its share.
void box_dashes(bool horizontal, int weight, int count, ui::Rect cell, BoxBuilder& out) {
    const float light = std::max(1.0f, std::round(cell.width() / 8));
    const Strokes x{cell.left, cell.width(), light}, y{cell.top, cell.height(), light};
    const float length = horizontal ? cell.width() : cell.height();
    const float share = length / static_cast<float>(count);
    const float gap = std::max(1.0f, std::round(share / 3));
    for (int i = 0; i < count; ++i) {
        // The edges of the shares are rounded, not the dash length, so errors do not add up. Three
        // dashes over 8 points with a gap of 1 cover 0 to 2, 3 to 4 and 5 to 7; the gap at the end
        // separates the last dash from the next cell's first.
        const float from = std::round(i * share), to = std::round((i + 1) * share) - gap;
        if (horizontal) out.rect(cell.left + from, y.from(weight), cell.left + to, y.to(weight));
        else out.rect(x.from(weight), cell.top + from, x.to(weight), cell.top + to);
    }
}

}  // namespace

// Gives the shapes for one character in the given rectangle, in the same coordinates, or none
// outside U+2500 to U+259F. Lines run to the rectangle's edges, so neighbouring cells join only if
// their rectangles touch.
BoxShapes box_drawing_shapes(char32_t c, ui::Rect cell) {
    BoxShapes shapes;
    BoxBuilder out(shapes);
    if (c < 0x2500 || c > 0x259F) return shapes;
    const float light = std::max(1.0f, std::round(cell.width() / 8));
    const Strokes x{cell.left, cell.width(), light}, y{cell.top, cell.height(), light};
    if (c >= 0x2580) {
        const float w = cell.width(), h = cell.height();
        // Halves and quadrants share these rounded middles, so an upper and a lower quadrant meet
        // without a gap or an overlap.
        const float mid_x = cell.left + std::floor(w / 2), mid_y = cell.top + std::floor(h / 2);
        // The upper half has its own case because the lower blocks count eighths from this code
        // point, where the count would be 0. U+2584 fills 4 eighths from the bottom, U+258F 1
        // eighth from the left, and the shade U+2592 has an alpha of 2 quarters.
        if (c == 0x2580) out.rect(cell.left, cell.top, cell.right, mid_y);
        else if (c <= 0x2588) out.rect(cell.left, cell.bottom - std::round(h * static_cast<float>(c - 0x2580) / 8), cell.right, cell.bottom);
        else if (c <= 0x258F) out.rect(cell.left, cell.top, cell.left + std::round(w * static_cast<float>(0x2590 - c) / 8), cell.bottom);
        else if (c == 0x2590) out.rect(mid_x, cell.top, cell.right, cell.bottom);
        else if (c <= 0x2593) out.rect(cell.left, cell.top, cell.right, cell.bottom, static_cast<float>(c - 0x2590) / 4);
        else if (c == 0x2594) out.rect(cell.left, cell.top, cell.right, cell.top + std::round(h / 8));
        else if (c == 0x2595) out.rect(cell.right - std::round(w / 8), cell.top, cell.right, cell.bottom);
        else {
            // Quadrants from U+2596: upper left 1, upper right 2, lower left 4, lower right 8.
            static constexpr std::uint8_t kQuadrants[10] = {4, 8, 1, 1 | 4 | 8, 1 | 8, 1 | 2 | 4, 1 | 2 | 8, 2, 2 | 4, 2 | 4 | 8};
            // The chain above leaves U+2596 to U+259F, so the index is 0 to 9. U+259A has index 4,
            // whose bits 1 and 8 fill the upper left and the lower right.
            const std::uint8_t q = kQuadrants[c - 0x2596];
            if (q & 1) out.rect(cell.left, cell.top, mid_x, mid_y);
            if (q & 2) out.rect(mid_x, cell.top, cell.right, mid_y);
            if (q & 4) out.rect(cell.left, mid_y, mid_x, cell.bottom);
            if (q & 8) out.rect(mid_x, mid_y, cell.right, cell.bottom);
        }
        return shapes;
    }
    // Four digits per character from U+2500 on: U+250C starts at digit 48 and reads 0110, light
    // lines to the right and down.
    const std::string_view arms = kBoxArms.substr(static_cast<std::size_t>(c - 0x2500) * 4, 4);
    const bool dashed = (c >= 0x2504 && c <= 0x250B) || (c >= 0x254C && c <= 0x254F);
    if (dashed) {
        // The higher range is tested first, because its characters would also pass the test for
        // four dashes.
        const int count = c >= 0x254C ? 2 : c >= 0x2508 ? 4 : 3;
        const bool horizontal = arms[1] != '0';
        box_dashes(horizontal, (horizontal ? arms[1] : arms[0]) - '0', count, cell, out);
        return shapes;
    }
    if (c >= 0x256D && c <= 0x2570) {
        // Arcs: a quarter circle between the two lines, through pixel centres.
        const float cx = x.from(kLight) + light / 2, cy = y.from(kLight) + light / 2;
        // The radius is the smaller distance to a side edge, so the curve does not cross it. In an
        // 8 by 16 cell at the origin, the stroke centres are 3.5 and 7.5 and the radius is 3.5;
        // for U+256D the arc's centre is then 7, 11, and it runs from 3.5, 11 to 7, 7.5.
        const float r = std::min(cx - cell.left, cell.right - cx);
        constexpr float kPi = 3.14159265f;
        const bool goes_down = c == 0x256D || c == 0x256E, goes_right = c == 0x256D || c == 0x2570;
        const float ox = goes_right ? cx + r : cx - r, oy = goes_down ? cy + r : cy - r;
        if (c == 0x256D) out.arc({ox, oy}, r, kPi, 1.5f * kPi);
        else if (c == 0x256E) out.arc({ox, oy}, r, -0.5f * kPi, 0.0f);
        else if (c == 0x256F) out.arc({ox, oy}, r, 0.0f, 0.5f * kPi);
        else out.arc({ox, oy}, r, 0.5f * kPi, kPi);
        // The straight parts as the lines they meet, on whole pixels.
        if (goes_down) out.rect(x.from(kLight), oy, x.to(kLight), cell.bottom);
        else out.rect(x.from(kLight), cell.top, x.to(kLight), oy);
        // Fills what the arc leaves between its end and the side edge: from 7 to 8 in that same
        // cell.
        if (goes_right) out.rect(ox, y.from(kLight), cell.right, y.to(kLight));
        else out.rect(cell.left, y.from(kLight), ox, y.to(kLight));
        return shapes;
    }
    if (c >= 0x2571 && c <= 0x2573) {
        // Each test excludes only the other diagonal's character, so U+2573 passes both and gets
        // the full cross.
        if (c != 0x2572) out.line({cell.right, cell.top}, {cell.left, cell.bottom});
        if (c != 0x2571) out.line({cell.left, cell.top}, {cell.right, cell.bottom});
        return shapes;
    }
    box_lines(arms, cell, out);
    return shapes;
}

int wheel_line_count(float delta) {
    const float magnitude = std::fabs(delta);
    // Written as a negated comparison so that a value that is not a number also gives 0 lines.
    if (!(magnitude > 0.1f)) return 0;
    // Each started 40 points is a line: 100 gives 3, and a small movement of 1 still gives 1. The
    // sign is ignored here; the caller takes the direction from it.
    return std::clamp(static_cast<int>(std::ceil(magnitude / 40.0f)), 1, kTerminalMaxWheelLines);
}

// Decides who gets the wheel: a plan with lines carries either a report or a scrollback change,
// not both. Shift keeps the wheel for scrolling, even when the program asks for mouse reports.
WheelPlan plan_terminal_wheel(float delta, const TerminalScreenCopy& screen, bool running, bool shift,
                              std::uint16_t row, std::uint16_t col, int modifiers) {
    WheelPlan plan;
    plan.lines = wheel_line_count(delta);
    if (plan.lines == 0) return plan;
    const auto direction = delta > 0 ? WheelDirection::Up : WheelDirection::Down;
    // X10 reports no wheel; the desk scrolls instead.
    if (screen.mouse_mode != MouseMode::None && screen.mouse_mode != MouseMode::X10 && running && !shift) {
        // This is the report for a single line; the caller sends it once per line.
        plan.report = encode_wheel_report(screen.mouse_encoding, direction, row, col, modifiers);
    } else {
        plan.scrollback_delta = direction == WheelDirection::Up ? plan.lines : -plan.lines;
    }
    return plan;
}

std::size_t older_output_offset(std::size_t offset) {
    return std::min(offset + kTerminalToolbarStep, kTerminalScrollbackRows);
}

// The comparison guards the unsigned subtraction, which would wrap to a huge offset instead of
// stopping at the live screen.
std::size_t newer_output_offset(std::size_t offset) {
    return offset > kTerminalToolbarStep ? offset - kTerminalToolbarStep : 0;
}

// The later test wins: a handled selection or a reported press captures the keyboard even if the
// first test has just released it. With neither, the capture stays as it was.
bool keyboard_capture_after(bool captured, bool pressed_outside, bool toggle_clicked, bool selection_handled) {
    if (pressed_outside && !toggle_clicked) captured = false;
    if (selection_handled) captured = true;
    return captured;
}

std::optional<CellPosition> terminal_cell_at_pointer(float x, float y, ui::Rect rect, std::uint16_t rows,
                                                     std::uint16_t cols) {
    if (!(rect.left <= x && x <= rect.right) || rows == 0 || cols == 0 || !(rect.top <= y && y <= rect.bottom))
        return std::nullopt;
    auto index = [](float offset, float cell, std::uint16_t count) {
        // The limit is applied before the cast, because converting a float outside the integer's
        // range is undefined. The grid's right and bottom edges count as inside, so their index is
        // pulled back to the last cell, as is the strip left over by a partial cell.
        const float whole = std::clamp(std::floor(offset / cell), 0.0f, 65535.0f);
        return std::min(static_cast<std::uint16_t>(whole), static_cast<std::uint16_t>(count - 1));
    };
    return CellPosition{index(y - rect.top, kTerminalCellHeight, rows), index(x - rect.left, kTerminalCellWidth, cols)};
}

std::optional<CellPosition> terminal_cell_at_pointer_clamped(ui::Vec2 position, ui::Rect grid, std::uint16_t rows,
                                                             std::uint16_t cols) {
    if (rows == 0) return std::nullopt;
    // The small step back keeps the far edge within the last cell instead of starting a new one.
    // The inner maximum keeps the upper bound from falling below the lower one on an empty grid,
    // which std::clamp does not allow.
    const float x = std::clamp(position.x, grid.left, std::max(grid.left, grid.right - 0.001f));
    const float y = std::clamp(position.y, grid.top, std::max(grid.top, grid.bottom - 0.001f));
    const auto row = static_cast<long>(std::floor((y - grid.top) / kTerminalCellHeight));
    const auto col = static_cast<long>(std::floor((x - grid.left) / kTerminalCellWidth));
    // Without columns the result is column 0, while without rows there is no cell at all.
    const long last_col = cols > 0 ? cols - 1 : 0;
    return CellPosition{static_cast<std::uint16_t>(std::clamp(row, 0L, static_cast<long>(rows - 1))),
                        static_cast<std::uint16_t>(std::clamp(col, 0L, last_col))};
}

TerminalGridSize terminal_grid_size(float height_to_fill, float toolbar_height, float item_spacing,
                                    float available_width) {
    TerminalGridSize size;
    size.height = std::max(height_to_fill - toolbar_height - item_spacing, kTerminalMinGridHeight);
    auto whole = [](float v) {
        return static_cast<std::uint16_t>(std::clamp(std::floor(v), 0.0f, 65535.0f));
    };
    // Partial rows and columns do not count: a width of 803 at 8 points per column gives 100
    // columns. A negative width becomes 0 before the cast.
    size.rows = whole(size.height / kTerminalCellHeight);
    size.cols = whole(available_width * 0.125f);
    return size;
}

// Advances the selection by one frame: a press sets the anchor, movement moves the end, and a
// release either keeps the range or drops it. Returns whether the pointer was used, which stays
// true on each frame of a held press with a known position.
bool track_terminal_selection(const TerminalPointer& pointer, ui::Rect grid, const TerminalScreenCopy& screen,
                              TerminalSelection& selection) {
    bool changed = false;
    const std::optional<CellPosition> pressed =
        pointer.primary_pressed && pointer.position
            ? terminal_cell_at_pointer(pointer.position->x, pointer.position->y, grid, screen.rows, screen.cols)
            : std::nullopt;
    if (pressed) {
        const CellPosition* cell = &*pressed;
        if (pointer.shift && selection.has_anchor) {
            // Shift with an existing anchor extends the selection. Marking it as dragged at once
            // matters, because the release would otherwise take it for a plain click and clear it.
            selection.dragged = true;
        } else {
            selection.has_anchor = true;
            selection.anchor_row = cell->row;
            selection.anchor_col = cell->col;
            selection.dragged = false;
        }
        selection.has_end = true;
        selection.end_row = cell->row;
        selection.end_col = cell->col;
        selection.press_active = true;
        selection.press_position = *pointer.position;
        changed = true;
    } else if (selection.press_active && (pointer.position || pointer.primary_released)) {
        if (pointer.position) {
            const float dx = pointer.position->x - selection.press_position.x;
            const float dy = pointer.position->y - selection.press_position.y;
            // Small jitter during a click is ignored: a move of 1 and 1 is about 1.4 points and
            // stays a click, while 2 and 1 is about 2.2 and becomes a drag. Once set, the flag
            // stays set even if the pointer returns to where it started.
            if (std::sqrt(dx * dx + dy * dy) > 2.0f) selection.dragged = true;
            if (auto cell = terminal_cell_at_pointer_clamped(*pointer.position, grid, screen.rows, screen.cols)) {
                selection.has_end = true;
                selection.end_row = cell->row;
                selection.end_col = cell->col;
            }
        }
        if (pointer.primary_released) {
            if (!selection.dragged) {
                // A click without a drag selects nothing, so even the single cell under it is
                // dropped. It still returns true, which lets the click capture the keyboard.
                selection.clear();
                return true;
            }
            selection.press_active = false;
        }
        changed = true;
    }
    // The text is rebuilt while the press is held, so output that changes under the selection is
    // picked up until the release.
    if (changed) terminal_selection_text(selection, screen);
    return changed;
}

// --- Drawing ---

void draw_terminal_controls(ui::Frame& frame, TerminalControls& controls) {
    frame.begin_widgets();
    TerminalViewSource& source = controls.source;
    if (ImGui::Button("Older output")) source.page_scrollback(older_output_offset(source.scrollback()));
    ImGui::SameLine();
    if (ImGui::Button("Newer output")) source.page_scrollback(newer_output_offset(source.scrollback()));
    ImGui::SameLine();
    if (ImGui::Button("Live output")) source.page_scrollback(0);
    ImGui::SameLine();
    // The click flips the flag before the tooltip is chosen, so the earlier value is kept to make
    // label and tooltip agree within the frame.
    const bool was_captured = controls.captured;
    if (ImGui::Button(was_captured ? "Keyboard captured" : "Capture keyboard")) {
        controls.captured = !controls.captured;
        controls.capture_changed = true;
    }
    if (ImGui::IsItemHovered()) {
        ImGui::SetTooltip("%s", was_captured ? "Click to release keyboard input from this terminal"
                                             : "Click to route keyboard input to this terminal");
    }
}

Result<void> draw_terminal_view(ui::Frame& frame, TerminalViewSource& source, float height, bool& captured,
                                TerminalSelection& selection) {
    frame.begin_widgets();
    // A source that cannot be copied fails here, before an id has been pushed or a widget drawn.
    // The result itself is not used.
    VANTORIL_TRY(source.copy());

    // The widgets are keyed by the selection, which lives as long as the view;
    // a source is often a temporary, at another address from frame to frame.
    ImGui::PushID(&selection);
    const float toolbar_top = ImGui::GetCursorScreenPos().y;
    TerminalControls controls{source, captured};
    draw_terminal_controls(frame, controls);
    const bool toggle_clicked = controls.capture_changed;
    const float toolbar_height = ImGui::GetItemRectMax().y - toolbar_top;

    const ImGuiStyle& style = ImGui::GetStyle();
    const float width = ImGui::GetContentRegionAvail().x;
    const auto size = terminal_grid_size(height, toolbar_height, style.ItemSpacing.y, width);
    // Failures between the push and the pop are returned by hand, because VANTORIL_TRY would leave
    // without popping the id and unbalance ImGui's stack.
    if (auto resized = source.fit(size.rows, size.cols); !resized) {
        ImGui::PopID();
        return resized.failure();
    }

    // Copied again because the fit may have changed the rows and columns that pointer positions
    // are measured against.
    auto laid_out = source.copy();
    if (!laid_out) {
        ImGui::PopID();
        return laid_out.failure();
    }
    const ImVec2 origin = ImGui::GetCursorScreenPos();
    // Makes the grid one item that takes up layout space, answers the hover test and becomes
    // active when pressed. ImGui does not accept a size of zero here, hence the minimum width,
    // which the grid rectangle repeats so that the two agree.
    ImGui::InvisibleButton("terminal-grid", ImVec2(std::max(width, 1.0f), size.height));
    const bool hovered = ImGui::IsItemHovered();
    ImGui::PopID();
    const ui::Rect grid{origin.x, origin.y, origin.x + std::max(width, 1.0f), origin.y + size.height};

    ImGuiIO& io = ImGui::GetIO();
    TerminalPointer pointer;
    if (ImGui::IsMousePosValid()) pointer.position = ui::Vec2{io.MousePos.x, io.MousePos.y};
    const bool pressed = ImGui::IsMouseClicked(ImGuiMouseButton_Left);
    pointer.primary_pressed = pressed && hovered;
    // The release is taken wherever the pointer is, so a drag that ends outside the grid still
    // finishes.
    pointer.primary_released = ImGui::IsMouseReleased(ImGuiMouseButton_Left);
    pointer.shift = io.KeyShift;
    const bool pressed_outside = pressed && pointer.position && !grid.contains(*pointer.position);
    const bool running = source.running();
    bool reported = false;
    // A selection drag already under way keeps the pointer to itself, so the program does not
    // receive the motion or the release of a press it never saw.
    if (!selection.press_active) {
        reported = VANTORIL_TRY(send_mouse_reports(source, *laid_out, grid, hovered, running, selection.mouse));
        if (reported) {
            selection.clear();
            // The press now belongs to the program, so it must not start a selection as well.
            pointer.primary_pressed = false;
        }
    }
    // The tracking call stands first so that it runs even when a press was reported; in the other
    // order the short circuit would skip it.
    const bool handled = track_terminal_selection(pointer, grid, *laid_out, selection) || reported;
    captured = keyboard_capture_after(captured, pressed_outside, toggle_clicked, handled);
    hold_keyboard_focus(selection, captured);

    if (hovered) {
        const float delta = io.MouseWheel * kWheelPointsPerLine;
        // Taken out of the frame's input so that nothing drawn later reacts to the same movement.
        io.MouseWheel = 0.0f;
        CellPosition cell;
        if (pointer.position) {
            cell = terminal_cell_at_pointer_clamped(*pointer.position, grid, laid_out->rows, laid_out->cols)
                       .value_or(CellPosition{});
        }
        // Shift is left out because a wheel turn with Shift scrolls and is not reported.
        const int modifiers = (io.KeyAlt ? mouse_modifier::kMeta : 0) | (io.KeyCtrl ? mouse_modifier::kControl : 0);
        const auto plan = plan_terminal_wheel(delta, *laid_out, running, io.KeyShift, cell.row, cell.col, modifiers);
        if (plan.lines > 0) {
            // Anchor and end are cells of the grid, not lines of the history, so after a scroll
            // they would cover different text.
            selection.clear();
            if (!plan.report.empty()) {
                for (int i = 0; i < plan.lines; ++i) VANTORIL_TRY(source.send_input(plan.report));
            } else {
                // Worked out as a signed number, so scrolling down past the live screen gives a
                // negative value that is raised to 0 instead of wrapping.
                const long offset = static_cast<long>(source.scrollback()) + plan.scrollback_delta;
                source.set_scrollback(static_cast<std::size_t>(std::max(offset, 0L)));
            }
        }
    }

    const auto screen = VANTORIL_TRY(source.copy());

    ImDrawList* painter = ImGui::GetWindowDrawList();
    const ImVec2 top_left(grid.left, grid.top);
    const ImVec2 bottom_right(grid.right, grid.bottom);
    painter->AddRectFilled(top_left, bottom_right, toolkit(kTerminalBackground), 8.0f);
    if (captured) {
        painter->AddRect(top_left, bottom_right, toolkit(kTerminalFrameCaptured), 8.0f, 0, 1.8f);
        painter->AddRect(ImVec2(grid.left - 3, grid.top - 3), ImVec2(grid.right + 3, grid.bottom + 3),
                         toolkit(kTerminalGlow), 10.0f, 0, 2.0f);
    } else {
        painter->AddRect(top_left, bottom_right, toolkit(kTerminalFrame), 8.0f, 0, 1.0f);
    }

    const CellFaces faces = cell_faces(frame.fonts());
    const bool show_selection = selection.has_anchor && selection.has_end;
    // The border and glow are drawn before this because they reach past the grid. The cells are
    // held inside it, even when the copy has more rows or columns than fit.
    painter->PushClipRect(top_left, bottom_right, true);
    CellPainter cells(*painter, frame.glyphs());
    for (std::uint16_t row = 0; row < screen.rows; ++row) {
        const float y = grid.top + row * kTerminalCellHeight;
        for (std::uint16_t col = 0; col < screen.cols; ++col) {
            const TerminalCell& cell = screen.cell(row, col);
            // The wide cell before it has already painted both columns, and a background drawn
            // here would cover half of its character.
            if (cell.wide_continuation) continue;
            const float x = grid.left + col * kTerminalCellWidth;
            CellColors colors = terminal_cell_colors(cell);
            if (show_selection && selection.contains(row, col)) colors = {kTerminalSelectionText, kTerminalSelection};
            const float cell_width = cell.wide ? kTerminalWideCellWidth : kTerminalCellWidth;
            painter->AddRectFilled(ImVec2(x, y), ImVec2(x + cell_width, y + kTerminalCellHeight),
                                   toolkit(colors.background));
            // Without a monospace face the backgrounds are still painted, and only text and its
            // lines are left out.
            if (!faces.regular) continue;
            // Blinking text is drawn steady: a blink would cost frames while nothing else changes.
            ImFont* face = faces.of(cell.style);
            const ImU32 text = toolkit(colors.text);
            // Concealed text shows its background alone.
            if (cell.style & cell_style::kConceal) continue;
            if (!cell.text.empty()) {
                // Plain ASCII straight from the atlas; lines and blocks drawn to the cell's
                // edges, so that they join; anything else through the cell painter.
                const char first = cell.text.data()[0];
                const ui::Rect box{x, y, x + cell_width, y + kTerminalCellHeight};
                if (cell.text.size() == 1 && static_cast<unsigned char>(first) < 0x80) {
                    face->RenderChar(painter, kTerminalFontSize, ImVec2(x, y), text, static_cast<ImWchar>(first));
                } else if (const std::optional<char32_t> c = box_character(cell.text)) {
                    draw_box_shapes(*painter, box_drawing_shapes(*c, box), text);
                } else {
                    cells.draw(cell, *face, box, text);
                }
            }
            if (cell.style & (cell_style::kUnderline | cell_style::kStrike)) {
                const float baseline = y + std::round(face->Ascent * kTerminalFontSize / face->FontSize);
                if (cell.style & cell_style::kUnderline)
                    painter->AddRectFilled(ImVec2(x, baseline + 1), ImVec2(x + cell_width, baseline + 2), text);
                if (cell.style & cell_style::kStrike)
                    painter->AddRectFilled(ImVec2(x, baseline - 4), ImVec2(x + cell_width, baseline - 3), text);
            }
        }
    }
    // Runs after the last cell, so glyph images lie above the backgrounds and atlas text, and
    // before the clip is popped, so they stay inside the grid.
    cells.finish();
    if (cells.glyphs_lost()) frame.repaint().request_now();
    // The cursor belongs to the live screen and shows where typing goes, so it is left out while
    // scrolled back, without the capture, or after the program has ended.
    if (!screen.cursor_hidden && captured && screen.scrollback == 0 && running) {
        const float x = grid.left + screen.cursor_col * kTerminalCellWidth;
        const float y = grid.top + screen.cursor_row * kTerminalCellHeight + 15.0f;
        painter->AddRectFilled(ImVec2(x, y), ImVec2(x + kTerminalCellWidth, y + 2.0f), toolkit(kTerminalCursor));
    }
    painter->PopClipRect();
    return {};
}

namespace {

class LocalTerminalSource : public TerminalViewSource {
public:
    explicit LocalTerminalSource(TerminalProcess& terminal) : terminal_(terminal) {}
    Result<TerminalScreenCopy> copy() override { return clone_terminal_screen(terminal_); }
    Result<void> fit(std::uint16_t rows, std::uint16_t cols) override {
        // A held size counts as success. The view then draws the copy's own rows and columns,
        // clipped to the grid or leaving part of it empty.
        if (terminal_size_held(terminal_)) return {};
        return resize_terminal(terminal_, rows, cols);
    }
    std::size_t scrollback() override { return terminal_.screen ? terminal_.screen->scrollback() : 0; }
    void set_scrollback(std::size_t offset) override { set_terminal_scrollback(terminal_, offset); }
    bool running() override { return !terminal_.exit_text.has_value(); }
    Result<void> send_input(std::string_view bytes) override { return write_terminal_input(terminal_, bytes); }

private:
    TerminalProcess& terminal_;
};

}  // namespace

Result<void> terminal_desk_view(ui::Frame& frame, TerminalProcess& terminal, float height, bool& captured,
                                TerminalSelection& selection) {
    LocalTerminalSource source(terminal);
    return draw_terminal_view(frame, source, height, captured, selection);
}

void draw_desk_status_field(std::string& status) {
    // 120 characters of up to four bytes each, and the terminator.
    char buffer[120 * 4 + 1];
    const std::size_t kept = std::min(status.size(), sizeof buffer - 1);
    std::copy_n(status.data(), kept, buffer);
    // The copy above takes bytes without a terminator, and the buffer is not initialised, so the
    // end must be set here, for an empty status too.
    buffer[kept] = '\0';
    struct Limit {
        static int callback(ImGuiInputTextCallbackData* data) {
            // Keep at most 120 characters: count UTF-8 lead bytes.
            int chars = 0;
            for (int i = 0; i < data->BufTextLen; ++i) {
                // Continuation bytes have the top bits 10 and are not counted. The cut starts at
                // the lead byte of character 121, so no character is split.
                if ((static_cast<unsigned char>(data->Buf[i]) & 0xC0) != 0x80 && ++chars > 120) {
                    data->DeleteChars(i, data->BufTextLen - i);
                    break;
                }
            }
            return 0;
        }
    };
    ImGui::SetNextItemWidth(-1.0f);
    if (ImGui::InputTextWithHint("##desk-status", "Current activity / task shown on this desk", buffer, sizeof buffer,
                                 ImGuiInputTextFlags_CallbackEdit, &Limit::callback)) {
        // Written back only when the field reports an edit, so a status set elsewhere is not
        // touched by merely showing it.
        status = buffer;
    }
    if (ImGui::IsItemHovered()) {
        ImGui::SetTooltip("Optional session status; Vantoril does not infer activity from terminal output.");
    }
}

// The background needs the row's size, which is known only after the body has run. The body is
// therefore drawn into the upper of two channels and the background afterwards into the lower,
// which the merge puts behind. The body must not split the same draw list's channels itself.
bool draw_hover_fade_row(const std::function<void()>& body) {
    ImDrawList* painter = ImGui::GetWindowDrawList();
    painter->ChannelsSplit(2);
    painter->ChannelsSetCurrent(1);
    const ImVec2 row_min = ImGui::GetCursorScreenPos();
    ImGui::SetCursorScreenPos(ImVec2(row_min.x + 4.0f, row_min.y + 9.0f));
    ImGui::BeginGroup();
    body();
    ImGui::EndGroup();
    const ImVec2 body_max = ImGui::GetItemRectMax();
    const ImVec2 row_max(body_max.x + 4.0f, body_max.y + 9.0f);
    // The row as one item, so that layout continues below it.
    ImGui::SetCursorScreenPos(row_min);
    // The cursor goes back to the row's corner first, so this item covers the row with its margins
    // of 4 at the sides and 9 above and below, not just the body.
    ImGui::Dummy(ImVec2(row_max.x - row_min.x, row_max.y - row_min.y));
    // Without this flag the highlight would vanish while a button inside the row is held down.
    const bool hovered = ImGui::IsWindowHovered(ImGuiHoveredFlags_AllowWhenBlockedByActiveItem) &&
                         ImGui::IsMouseHoveringRect(row_min, row_max);
    painter->ChannelsSetCurrent(0);
    const ui::Color32 left = hovered ? ui::Color32{29, 29, 31, 242} : ui::Color32{7, 8, 8, 102};
    const ImVec2 fade_min(row_min.x - 14.0f, row_min.y);
    const ImVec2 fade_max(row_max.x + 14.0f, row_max.y);
    // Colours go clockwise from the upper left corner, so the first and last are the left edge and
    // the fade runs to the right.
    painter->AddRectFilledMultiColor(fade_min, fade_max, toolkit(left), toolkit(ui::TRANSPARENT),
                                     toolkit(ui::TRANSPARENT), toolkit(left));
    painter->AddLine(ImVec2(fade_min.x, fade_max.y - 0.5f), ImVec2(fade_max.x, fade_max.y - 0.5f),
                     toolkit(ui::Color32{18, 18, 20, 140}), 1.0f);
    painter->ChannelsMerge();
    return hovered;
}

}  // namespace vantoril::terminal
