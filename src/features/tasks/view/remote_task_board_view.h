#pragma once
// The Tasks and Managers sections of a remote workspace, drawn by the task
// board and the managers page from the host's documents; their changes are
// queued as commands for the host.
#include <memory>

#include "core/remote_sections.h"
#include "ui/geometry.h"

namespace vantoril::window::view {

// Below the section's heading: where the board or the managers page is drawn
// in a section's area (the window tests click by it).
ui::Rect remote_task_board_area(ui::Rect section);

std::unique_ptr<RemoteSectionView> make_remote_task_board_view();

}  // namespace vantoril::window::view
