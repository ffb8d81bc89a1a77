#include "features/dictation/view/dictation_feature.h"

#include <imgui.h>

#include "features/dictation/view/dictation_button.h"
#include "ui/frame.h"

namespace vantoril::app {

void register_dictation(core::Registry& registry) {
    // Before any panel is drawn.
    registry.add_step(core::FrameStep::DictationBegin, "dictation begin",
                      [](ui::Frame&) { dictation::view::begin_dictation_frame_for_window(); });
    // After all panels: cancels a recording whose input was not drawn or whose
    // window lost the focus.
    registry.add_step(core::FrameStep::DictationEnd, "dictation end", [](ui::Frame& frame) {
        frame.begin_widgets();
        if (!ImGui::GetCurrentContext()) return;  // a frame run without the toolkit (model tests)
        dictation::view::end_dictation_frame_for_window(frame);
    });
}

}  // namespace vantoril::app
