#include "features/dictation/view/dictation_feature.h"

#include <imgui.h>

#include "core/composer_control.h"
#include "document_sync/viewer_link.h"
#include "features/dictation/view/dictation_button.h"
#include "ui/frame.h"

namespace vantoril::app {

namespace {

// The viewer link of a host's input as the viewer's dictation uses it in this frame.
dictation::ViewerDictationPort viewer_port(const core::RemoteComposer& remote) {
    dictation::ViewerDictationPort port;
    port.open = [&remote]() -> Result<void> {
        if (!remote.viewer || !remote.connected) return fail(std::string(document_sync::kNotConnected));
        return remote.viewer->open_dictation();
    };
    port.send = [&remote](std::string packet) -> Result<void> {
        if (!remote.viewer) return fail(std::string(document_sync::kNotConnected));
        return remote.viewer->send_dictation(std::move(packet));
    };
    port.replies = [&remote] {
        return remote.viewer ? remote.viewer->take_dictation_replies() : std::vector<json::Value>{};
    };
    return port;
}

}  // namespace

void register_dictation(core::Registry& registry) {
    // Before any panel is drawn.
    registry.add_step({core::FramePhase::Begin, 10}, "dictation begin",
                      [](ui::Frame&) { dictation::view::begin_dictation_frame_for_window(); });
    // The control in the corner of every agent composer's editor, terminal
    // line input and manager message composer.
    core::set_composer_control([](ui::Frame& frame, const core::ComposerDraft& draft) {
        const dictation::Target target =
            dictation::make_dictation_target(draft.workspace, draft.console, draft.generation, draft.input);
        if (draft.remote) {
            // A host's input: this computer records, the host transcribes.
            static const dictation::AudioRecorder microphone =
                dictation::microphone_recorder(dictation::dictation_service());
            dictation::ViewerDictationState& viewer = dictation::view::window_viewer_dictation();
            // A new connection is asked for the host's capabilities again.
            if (!draft.remote->connected) {
                viewer.opened = false;
                viewer.available.reset();
            }
            const dictation::view::ButtonOutcome out = dictation::view::draw_viewer_dictation_button(
                frame, viewer, viewer_port(*draft.remote), microphone, draft.text, target, draft.enabled,
                draft.focused, draft.editor);
            return core::ComposerControlOutcome{out.changed, out.send};
        }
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
