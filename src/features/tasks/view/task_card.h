#pragma once
// One managed task as a card of the board: a 172-point tile in its state's
// colour with the state glyph, title, preview, status line and footer.
#include "manager/manager_records.h"
#include "ui/geometry.h"
#include "features/tasks/task_board_model.h"

namespace vantoril::ui {
class Frame;
}

namespace vantoril::window::view {

struct CardResponse {
    bool clicked = false;
    float target = 0.0f;  // the highlight the card eases toward
    float value = 0.0f;   // the highlight drawn this frame
};

CardResponse draw_board_card(ui::Frame& frame, ManagerViewState& view, const manager::ManagedTask& task,
                             ui::Rect rect, const PrerequisiteFacts& prerequisites, float frame_seconds);

}  // namespace vantoril::window::view
