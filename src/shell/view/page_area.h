#pragma once
// The central area: the window's dark grid and the one page it shows.
#include <optional>
#include <span>
#include <string>

#include "ui/color.h"
#include "ui/geometry.h"
#include "core/central_views.h"
#include "shell/view/terminal_launch_dialog.h"

namespace vantoril::ui {
class Frame;
}

namespace vantoril::window::view {

// The page the frame draws itself: the parts it has, in this order.
struct PageModel {
    std::string page;  // the shown page's id
    ManagerViewHeader manager_header;  // the manager views' header
    std::optional<std::string> plugins_note;  // the Plugins page's note
    std::optional<EmptyState> empty_state;
    // The Diagnostics list, shown while `diagnostics_list` is set.
    bool diagnostics_list = false;
    std::span<const DiagnosticsRow> diagnostics;
    // The campus's create-room row while "Add room" is open.
    bool add_room_open = false;
    bool focus_room_name = false;  // the row just opened: its field takes the keyboard
    std::string room_name_draft;
    // Under the create-room row while the settings are not saved: why.
    std::string unsaved_note;
    // The campus's rooms with their "＋ agent".
    std::optional<CampusRoomsModel> campus_rooms;
};

struct PageActions {
    std::optional<DiagnosticsRow> diagnostics_click;
    std::optional<std::string> room_name_edit;  // the draft as typed this frame
    bool create_room = false;
    bool cancel_add_room = false;
    CampusRoomsActions campus_rooms;
};

PageActions draw_page_area(ui::Frame& frame, ui::Rect area, const PageModel& model);
// The same gradient and grid under a page that draws itself, on the toolkit's
// background list: behind every panel whatever order the panels begin in.
void draw_page_backdrop(ui::Rect area);

// Across the top of the central area while the settings are not saved: the
// sentence that says so, in amber on a dark band (cut with "…" to the width,
// the whole sentence on hover).
inline constexpr float kUnsavedBannerHeight = 28.0f;
inline constexpr ui::Color32 kUnsavedBannerFill = ui::Color32::rgb(0x2A1E05);
void draw_unsaved_banner(ui::Frame& frame, ui::Rect banner, std::string_view sentence);

}  // namespace vantoril::window::view
