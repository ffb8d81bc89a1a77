#include "features/dictation/view/dictation_feature.h"

#include <imgui.h>

#include "core/composer_control.h"
#include "features/dictation/view/dictation_button.h"
#include "ui/frame.h"

namespace vantoril::app {

void register_dictation(core::Registry& registry) {
    // Before any panel is drawn.
    registry.add_step({core::FramePhase::Begin, 10}, "dictation begin",
                      [](ui::Frame&) { dictation::view::begin_dictation_frame_for_window(); });
    // The control in the corner of every agent composer's editor.
    core::set_composer_control([](ui::Frame& frame, const core::ComposerDraft& draft) {
        const dictation::Target target =
            dictation::make_dictation_target(0, draft.console, draft.generation, "agent-prompt");
        const dictation::view::ButtonOutcome out = dictation::view::draw_dictation_button(
            frame, draft.text, target, draft.enabled, draft.focused, draft.editor);
        return core::ComposerControlOutcome{out.changed, out.send};
    });
    // After all panels: cancels a recording whose input was not drawn or whose
    // window lost the focus.
    registry.add_step({core::FramePhase::End, 10}, "dictation end", [](ui::Frame& frame) {
        frame.begin_widgets();
        if (!ImGui::GetCurrentContext()) return;  // a frame run without the toolkit (model tests)
        dictation::view::end_dictation_frame_for_window(frame);
    });
}

}  // namespace vantoril::app
