/*
 * Draws the switch and the changed files panel afresh each frame from what a listing source
 * returns at that moment. The panel asks the source for the file list and, while a file is
 * selected, a second time for that file's diff, which goes to a window on a wide screen and to a
 * modal on a narrow one. The switch's choice and the selected file live in the frame's widget
 * memory under ids made from the caller's key, so different keys keep separate state. The source
 * is asked only while drawing, so the panel requests its own repaints.
 */
#include "features/changes/view/changes_panel.h"

#include <imgui.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <string>
#include <vector>

#include "git/panel_model.h"
#include "features/changes/view/split_diff_view.h"
#include "ui/chrome.h"
#include "ui/frame.h"
#include "ui/painters.h"
#include "ui/text_layout.h"
#include "ui/widget_memory.h"
#include "ui/palette.h"

namespace vantoril::git::view {
namespace {

constexpr ui::Color32 kMuted = ui::TEXT_MUTED;
constexpr ui::Color32 kBright = ui::TEXT;
constexpr ui::Color32 kAccent = ui::ACCENT_CYAN;
constexpr ui::Color32 kSelected = ui::Color32::rgb(0x28282C);
constexpr ui::Color32 kHover = ui::Color32::rgb(0x1E1E21);
constexpr ui::Color32 kGradientBottom = ui::Color32::rgb(0x111113);
constexpr ui::Color32 kSwitchFill = ui::Color32::rgb(0x060607);
constexpr ui::Color32 kBorder = ui::Color32::rgb(0x343438);
constexpr ui::Color32 kModalFill = ui::Color32::rgb(0x000000);
constexpr ui::Color32 kDiffAddedText = ui::Color32::rgb(0x00F5A0);
constexpr ui::Color32 kDiffRemovedText = ui::Color32::rgb(0xFF6A8A);
constexpr float kDiffLineSize = 12.0f;

ImU32 col(ui::Color32 c) { return IM_COL32(c.r, c.g, c.b, c.a); }
ImVec2 im(float x, float y) { return ImVec2(x, y); }

// Hashes `b` under `a` on top of ImGui's current ID stack, so the same pair gives another id
// inside another window or PushID scope. State must be read and written at the same stack depth.
unsigned id_of(std::string_view a, std::string_view b) {
    ImGui::PushID(a.data(), a.data() + a.size());
    const unsigned id = ImGui::GetID(b.data(), b.data() + b.size());
    ImGui::PopID();
    return id;
}

ui::Galley text_line(ui::Frame& frame, std::string_view text, ui::FontFamily family, float size, ui::Color32 colour,
                     float max_width = -1.0f) {
    ui::LayoutJob job;
    job.sections.push_back({std::string(text), {family, size}, colour, false});
    // A negative width means no limit; otherwise the text is held to one row of at least 1 point.
    if (max_width >= 0.0f) {
        job.wrap_width = std::max(max_width, 1.0f);
        job.max_rows = 1;
    }
    return ui::layout_text(job, frame.fonts());
}

// Judged by the whole screen's width, not the panel's, so a slim sidebar on a wide screen still
// gets the diff window.
bool narrow() { return is_narrow(ImGui::GetIO().DisplaySize.x); }

void spinner(const char* label) {
    ImDrawList& painter = *ImGui::GetWindowDrawList();
    const ImVec2 at = ImGui::GetCursorScreenPos();
    // The angle comes from the clock at 6 radians a second, about one turn a second. The arc moves
    // only when a frame is drawn, so callers request one every 100 ms, a step of about 0.6
    // radians.
    const float r = 7.0f, t = static_cast<float>(ImGui::GetTime()) * 6.0f;
    painter.PathArcTo(ImVec2(at.x + r + 1, at.y + r + 1), r, t, t + 4.2f, 16);
    painter.PathStroke(col(kAccent), 0, 2.0f);
    ImGui::Dummy(ImVec2(2 * r + 2, 2 * r + 2));
    if (label) {
        ImGui::SameLine();
        ImGui::TextUnformatted(label);
    }
}

void label(std::string_view text, ui::Color32 colour = kBright) {
    ImGui::PushStyleColor(ImGuiCol_Text, ImGui::ColorConvertU32ToFloat4(col(colour)));
    // Position 0 wraps at the right edge of the window's content, so a long error message takes
    // more rows instead of being cut.
    ImGui::PushTextWrapPos(0.0f);
    ImGui::TextUnformatted(text.data(), text.data() + text.size());
    ImGui::PopTextWrapPos();
    ImGui::PopStyleColor();
}

// Where the diff window opens: beside the file list, to its right, so the list
// stays in sight and usable; 850 × 580 where the screen has room for it. A
// list that leaves no useful width beside it (a page-wide one) gets the
// window over it, in the middle.
constexpr float kDiffWindowGap = 12.0f;
constexpr float kDiffWindowBesideWidth = 480.0f;
// On a 1280 × 800 screen with the list ending at 300 and starting at 200, left is 312, width 850,
// height 580 and top 200. With the list ending at 900 only 356 points remain beside it, under 480,
// so the window is 850 wide and centred at left 215.
ui::Rect diff_window_place(ImVec2 screen, float list_right, float list_top) {
    float left = list_right + kDiffWindowGap;
    float width = std::min(850.0f, screen.x - left - kDiffWindowGap);
    if (width < kDiffWindowBesideWidth) {
        width = std::max(std::min(850.0f, screen.x - 2 * kDiffWindowGap), 160.0f);
        left = std::max((screen.x - width) / 2, 0.0f);
    }
    const float height = std::max(std::min(580.0f, screen.y - 2 * kDiffWindowGap), 160.0f);
    // The upper bound is raised to the gap because std::clamp needs low ≤ high: on a screen 150
    // high the height is 160 and the bound would be -22, so top becomes 12.
    const float top = std::clamp(list_top, kDiffWindowGap, std::max(screen.y - height - kDiffWindowGap, kDiffWindowGap));
    return {left, top, left + width, top + height};
}

void draw_diff_window(ui::Frame& frame, unsigned selection_id, const std::string& path, const Listing& listing,
                      ui::Rect place, bool& open) {
    // ImGui takes the window's identity from "###" onwards. The visible title can follow the path
    // while the window keeps its place and size when another file is selected.
    const std::string title = "File changes \u00B7 " + path + "###" + std::to_string(selection_id) + "diff";
    // Placed only when it appears, so the person can move and resize it afterwards.
    ImGui::SetNextWindowPos(ImVec2(place.left, place.top), ImGuiCond_Appearing);
    ImGui::SetNextWindowSize(ImVec2(place.width(), place.height()), ImGuiCond_Appearing);
    if (ImGui::Begin(title.c_str(), &open)) {
        if (listing.loading) {
            frame.repaint().request_after(std::chrono::milliseconds(100));
            spinner(nullptr);
        }
        else if (listing.error) label(*listing.error);
        else if (listing.text) draw_split_diff(frame, id_of(std::to_string(selection_id), "split"), *listing.text);
    }
    // ImGui wants End even when Begin returned false, as it does for a collapsed window.
    ImGui::End();
}

// The diff's lines in a scroll area under `id`, unwrapped so that long lines
// scroll horizontally; only the lines in view are painted.
void diff_rows_area(ui::Frame& frame, unsigned id, std::string_view text) {
    ImGui::BeginChild(id, ImVec2(0, 0), false, ImGuiWindowFlags_HorizontalScrollbar);
    std::vector<std::string_view> lines;
    // The views point into `text`, which must live until the rows are drawn. A final newline adds
    // no empty line: "a\nb\n" gives two lines, while "a\n\nb" gives three.
    for (std::string_view rest = text; !rest.empty();) {
        const std::size_t nl = rest.find('\n');
        lines.push_back(rest.substr(0, nl));
        rest = nl == std::string_view::npos ? std::string_view{} : rest.substr(nl + 1);
    }
    const float width = std::max(ImGui::GetContentRegionAvail().x, 1.0f);
    // With no vertical spacing each row advances by exactly the height given to the clipper, which
    // works out the visible range from that height.
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(ImGui::GetStyle().ItemSpacing.x, 0.0f));
    ImGuiListClipper clipper;
    clipper.Begin(static_cast<int>(lines.size()), diff_line_height(frame));
    while (clipper.Step())
        draw_diff_lines(frame, static_cast<std::size_t>(clipper.DisplayStart),
                        static_cast<std::size_t>(clipper.DisplayEnd), lines, width);
    ImGui::PopStyleVar();
    ImGui::EndChild();
}

}  // namespace

std::optional<bool> read_changes_flag(ui::Frame& frame, unsigned id) {
    const bool* flag = frame.memory().find<bool>(id);
    return flag ? std::optional(*flag) : std::nullopt;
}

bool draw_history_or_changes_toggle(ui::Frame& frame, std::string_view key, float inset) {
    const unsigned id = id_of("history-or-changes", key);
    bool changes = read_changes_flag(frame, id).value_or(false);
    const bool shown = changes;
    draw_history_or_changes_toggle(frame, key, inset, changes);
    // Stored only on a change, so a switch nobody has touched stays absent from memory and
    // `read_changes_flag` keeps returning none for it.
    if (changes != shown) frame.memory().set(id, changes);
    return changes;
}

bool draw_history_or_changes_toggle(ui::Frame& frame, std::string_view key, float inset, bool& changes) {
    const unsigned state_id = id_of("history-or-changes", key);

    const ImVec2 cursor = ImGui::GetCursorScreenPos();
    const float avail = std::max(ImGui::GetContentRegionAvail().x, 2.0f);
    const float height = switch_height(narrow());
    // The inset widens the bar to the left only: with 286 points available and an inset of 14 the
    // bar is 300 wide and each segment 150.
    const ui::Rect bar{cursor.x - inset, cursor.y, cursor.x + avail, cursor.y + height};
    ImDrawList& painter = *ImGui::GetWindowDrawList();
    painter.AddRectFilled(im(bar.left, bar.top), im(bar.right, bar.bottom), col(kSwitchFill));
    painter.AddRect(im(bar.left, bar.top), im(bar.right, bar.bottom), col(kBorder), 0.0f, 0, 1.0f);

    const std::array<std::string_view, 2> labels = {kHistoryLabel, kFileChangesLabel};
    const float segment = bar.width() / 2.0f;
    for (std::size_t i = 0; i < labels.size(); ++i) {
        const ui::Rect s{bar.left + segment * i, bar.top, bar.left + segment * (i + 1), bar.bottom};
        ImGui::SetCursorScreenPos(im(s.left, s.top));
        // The state id keeps switches with different keys apart within one window, and the index
        // keeps the two segments apart.
        ImGui::PushID(static_cast<int>(state_id));
        ImGui::PushID(static_cast<int>(i));
        if (ImGui::InvisibleButton("segment", ImVec2(s.width(), s.height()))) changes = (i == 1);
        ImGui::PopID();
        ImGui::PopID();
        const bool hovered = ImGui::IsItemHovered();
        // Both paths assign the segment's own value rather than flip the state, so a press
        // reported by both still gives the same choice.
        if (ImGui::IsItemFocused() && ui::activation_key_pressed()) changes = (i == 1);
        const bool focused = ImGui::IsItemFocused() && ImGui::GetIO().NavVisible;
        const bool chosen = changes == (i == 1);
        const ui::Rect inner{s.left + 2, s.top + 2, s.right - 2, s.bottom - 2};
        if (chosen) {
            ui::paint_four_corner_gradient_rect(painter, inner, kSelected, kSelected, kGradientBottom, kGradientBottom);
            painter.AddRectFilled(im(s.left + 2, s.bottom - 4), im(s.right - 2, s.bottom - 2), col(kAccent));
        } else if (hovered) {
            painter.AddRectFilled(im(inner.left, inner.top), im(inner.right, inner.bottom), col(kHover));
        }
        if (focused) painter.AddRect(im(inner.left, inner.top), im(inner.right, inner.bottom), col(kAccent), 0, 0, 1.0f);
        const ui::Galley text =
            text_line(frame, labels[i], ui::FontFamily::Proportional, 12.0f, chosen ? kBright : kMuted);
        ui::paint_galley(painter, {s.center().x - text.size.x * 0.5f, s.center().y - text.size.y * 0.5f}, text,
                         frame.fonts());
    }
    // The segments moved the cursor, so it returns to the content's left edge, without the inset.
    // The empty item then makes ImGui count the bar in the window's layout.
    ImGui::SetCursorScreenPos(im(cursor.x, bar.bottom));
    ImGui::Dummy(ImVec2(avail, 0.0f));
    return changes;
}

void draw_git_changes_panel(ui::Frame& frame, std::string_view key, const ListingSource& source, float popup_bottom) {
    // Keeps the source being asked at least about once a second without any input, so changes on
    // disk can show up.
    frame.repaint().request_after(std::chrono::seconds(1));
    const Listing listing = source(std::nullopt);
    // Loading and error return before the selection is touched, so the selected file is still
    // remembered when the listing comes back.
    if (listing.loading) {
        frame.repaint().request_after(std::chrono::milliseconds(100));  // the spinner turns
        spinner(std::string(kLoadingChanges).c_str());
        return;
    }
    if (listing.error) {
        label(*listing.error);
        return;
    }
    label(repository_name(listing.root), kMuted);
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", listing.root.c_str());

    // Works on a copy of the remembered selection; the rows and the closing of the diff change it,
    // and the last line of the method stores it.
    const unsigned selection_id = id_of("selected-git-file", key);
    std::optional<std::string> selected = frame.memory().get_or_insert<std::optional<std::string>>(selection_id);
    // An empty list does not end the method: a selected file that has left the listing keeps its
    // diff open until the person closes it.
    if (listing.files.empty()) label(kNoChanges);
    const float list_top = ImGui::GetCursorScreenPos().y;
    // Takes the window's outer edge when that lies further right, so the diff window also clears
    // the padding and scrollbar. The top is read before the rows move the cursor.
    const float list_right = std::max(ImGui::GetCursorScreenPos().x + ImGui::GetContentRegionAvail().x,
                                      ImGui::GetWindowPos().x + ImGui::GetWindowWidth());
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(ImGui::GetStyle().ItemSpacing.x, 0.0f));
    // A click on the row already selected leaves it selected; only closing the diff clears the
    // selection.
    for (const File& file : listing.files)
        if (draw_changed_file_row(frame, file, listing.scope, selected && *selected == file.path)) selected = file.path;
    ImGui::PopStyleVar();

    if (selected) {
        // `RemoteChangesView` learns the chosen file from this call: it clears its own selection
        // before the panel draws and sets it again when asked for a file.
        const Listing detail = source(selected);
        if (narrow()) {
            if (!draw_git_diff_modal(frame, selection_id, *selected, detail)) selected.reset();
        } else {
            bool open = true;
            // Clear of the notification strip along the screen's foot.
            ImVec2 screen = ImGui::GetIO().DisplaySize;
            // Only lowers the usable height: with a screen 1080 high and a bottom of 1040 the
            // window is fitted into 1040.
            if (popup_bottom > 0.0f) screen.y = std::min(screen.y, popup_bottom);
            draw_diff_window(frame, selection_id, *selected, detail, diff_window_place(screen, list_right, list_top),
                             open);
            if (!open) selected.reset();
        }
    }
    frame.memory().set(selection_id, selected);
}

bool draw_changed_file_row(ui::Frame& frame, const File& file, std::string_view scope, bool selected) {
    // The shortened path is for display; the row's id and the selection use the full path.
    const std::string shown = display_path(file.path, scope);
    const float width = std::max(ImGui::GetContentRegionAvail().x, 1.0f);
    const float height = file_row_height(narrow());
    const ImVec2 at = ImGui::GetCursorScreenPos();
    ImGui::PushID(file.path.c_str());
    const bool clicked = ImGui::InvisibleButton("row", ImVec2(width, height));
    ImGui::PopID();
    const bool hovered = ImGui::IsItemHovered();
    ImDrawList& painter = *ImGui::GetWindowDrawList();
    if (selected) painter.AddRectFilled(at, im(at.x + width, at.y + height), col(kSelected));
    else if (hovered) painter.AddRectFilled(at, im(at.x + width, at.y + height), col(kHover));

    // The badge is trimmed, but the colour is chosen from the untrimmed status, so " M" shows as
    // "M" while `status_colour` still sees the leading space.
    std::string_view status = file.status;
    while (!status.empty() && status.front() == ' ') status.remove_prefix(1);
    while (!status.empty() && status.back() == ' ') status.remove_suffix(1);
    const ui::Galley badge =
        text_line(frame, status, ui::FontFamily::Monospace, 12.0f, ui::Color32::rgb(status_colour(file.status)));
    ui::paint_galley(painter, {at.x + 4.0f, at.y + (height - badge.size.y) * 0.5f}, badge, frame.fonts());
    // The text starts at 31 and stops 4 short of the right edge: a 300-point row gives it 265.
    // Below 35 points the limit turns negative, which `text_line` takes as none, and the clip
    // rectangle holds the text in the row.
    const ui::Galley path = text_line(frame, shown, ui::FontFamily::Proportional, 12.0f, kBright, width - 35.0f);
    painter.PushClipRect(at, im(at.x + width, at.y + height), true);
    ui::paint_galley(painter, {at.x + 31.0f, at.y + (height - path.size.y) * 0.5f}, path, frame.fonts());
    painter.PopClipRect();
    if (hovered) ImGui::SetTooltip("%s", shown.c_str());
    return clicked;
}

void paint_diff_line(ui::Frame& frame, std::string_view line, float width) {
    // By its first characters: file headers ("+++", "---") take the colours
    // of additions and removals too.
    ui::Color32 ink = kBright;
    if (line.starts_with("+")) ink = kDiffAddedText;
    else if (line.starts_with("-")) ink = kDiffRemovedText;
    else if (line.starts_with("@@")) ink = kAccent;
    const ui::Galley text = text_line(frame, line, ui::FontFamily::Monospace, kDiffLineSize, ink);
    const float height = diff_line_height(frame);
    // The item spans the text plus 4 points on each side, which gives the area its horizontal
    // scroll range: text 900 wide in a 600-point area makes an item of 908.
    const float wide = std::max({width, text.size.x + 8.0f, 1.0f});
    const ImVec2 at = ImGui::GetCursorScreenPos();
    ui::paint_galley(*ImGui::GetWindowDrawList(), {at.x + 4.0f, at.y}, text, frame.fonts());
    ImGui::Dummy(ImVec2(wide, height));
}

void draw_diff_lines(ui::Frame& frame, std::size_t first, std::size_t end, std::span<const std::string_view> lines,
                     float width) {
    // A range reaching past the last line is cut short rather than read out of bounds.
    for (std::size_t i = first; i < end && i < lines.size(); ++i) paint_diff_line(frame, lines[i], width);
}

float diff_line_height(ui::Frame& frame) {
    // Measured from one fixed character, not from the line itself, so every row has the same
    // height. The clipper and `paint_diff_line` must both take it from here.
    return text_line(frame, "0", ui::FontFamily::Monospace, kDiffLineSize, kBright).size.y + 2.0f;
}

// The header row: the path in bold beside a 44-point "×"; true when the
// "×" was clicked.
bool draw_file_changes_header(ui::Frame& frame, const std::string& title) {
    // Leaves 44 points for the button and 8 for the gap: 352 available gives a title of 300, never
    // less than 80.
    const float title_width = std::max(ImGui::GetContentRegionAvail().x - 52.0f, 80.0f);
    const ui::Galley header = text_line(frame, title, ui::FontFamily::MonospaceBold, 13.0f, kBright, title_width);
    const ImVec2 at = ImGui::GetCursorScreenPos();
    ui::paint_galley(*ImGui::GetWindowDrawList(), {at.x, at.y + (kDiffHeaderHeight - header.size.y) * 0.5f}, header,
                     frame.fonts());
    // Painting the title does not move the cursor, so this reserves its space and lets the button
    // follow on the same row.
    ImGui::Dummy(ImVec2(title_width, kDiffHeaderHeight));
    ImGui::SameLine();
    const bool close = ImGui::Button("\u00d7", ImVec2(kDiffHeaderHeight, kDiffHeaderHeight));
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("Close file changes");
    return close;
}

// The header, then the spinner, the error or the diff with "Copy diff";
// false once the header's "×" was clicked.
bool draw_file_changes_view(ui::Frame& frame, unsigned selection_id, const std::string& title, const Listing& listing) {
    // The body is still drawn in the frame of the click; the caller closes the popup afterwards.
    const bool open = !draw_file_changes_header(frame, title);
    if (listing.loading) {
        frame.repaint().request_after(std::chrono::milliseconds(100));
        spinner("Reading file changes\u2026");
    } else if (listing.error) {
        label(*listing.error);
    } else if (listing.text) {
        // Copies the whole diff, not just the lines in view.
        if (ImGui::Button("Copy diff")) ImGui::SetClipboardText(listing.text->c_str());
        diff_rows_area(frame, id_of(std::to_string(selection_id), "mobile-diff-lines"), *listing.text);
    }
    return open;
}

bool draw_git_diff_modal(ui::Frame& frame, unsigned selection_id, const std::string& path, const Listing& listing) {
    const ImVec2 screen = ImGui::GetIO().DisplaySize;
    const float width = std::max(screen.x - 48.0f, 160.0f), height = std::max(screen.y - 88.0f, 160.0f);
    const std::string id = "##" + std::to_string(selection_id) + "mobile-diff";
    // The selection is what opens the modal: the panel calls this each frame while a file is
    // selected. It must run at the same ID stack level as BeginPopupModal, or the two ids would
    // differ.
    if (!ImGui::IsPopupOpen(id.c_str())) ImGui::OpenPopup(id.c_str());
    // Set every frame, so the modal follows a change of screen size; a 390 × 844 screen gives 342
    // × 756.
    ImGui::SetNextWindowSize(ImVec2(width, height));
    // Pushed before the popup begins, since its background, border and padding are taken then, and
    // popped whether or not it was drawn.
    ImGui::PushStyleColor(ImGuiCol_PopupBg, ImGui::ColorConvertU32ToFloat4(col(kModalFill)));
    ImGui::PushStyleColor(ImGuiCol_Border, ImGui::ColorConvertU32ToFloat4(col(kBorder)));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(12, 12));
    ImGui::PushStyleVar(ImGuiStyleVar_PopupBorderSize, 1.0f);
    bool open = true;
    if (ImGui::BeginPopupModal(id.c_str(), &open, ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize)) {
        if (!draw_file_changes_view(frame, selection_id, path, listing)) open = false;
        // Closing has to happen between begin and end. The caller must also drop the selection on
        // false, or the next frame would open the modal again.
        if (!open) ImGui::CloseCurrentPopup();
        ImGui::EndPopup();
    }
    ImGui::PopStyleVar(2);
    ImGui::PopStyleColor(2);
    return open;
}

}  // namespace vantoril::git::view
