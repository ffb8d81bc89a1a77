#pragma once
// The Tasks and Managers sections of a remote workspace, drawn by the task
// board and the managers page from the host's documents; their changes are
// queued as commands for the host.
#include <memory>

#include "core/remote_sections.h"
#include "ui/geometry.h"

namespace vantoril::window::view {

// The board takes the whole section, its heading in the board's header row;
// the managers page is drawn below its heading (the window tests click by it).
ui::Rect remote_managers_page_area(ui::Rect section);

std::unique_ptr<RemoteSectionView> make_remote_task_board_view();

}  // namespace vantoril::window::view
