#include "features/dictation/view/dictation_feature.h"

#include <imgui.h>

#include <any>
#include <memory>
#include <mutex>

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

void register_dictation(core::Registry& registry, core::AgentComposers agent_composers) {
    // The window's controller, taken by the frame's first step and held until
    // its last: every control drawn in between (the central panel's composers
    // among them) works on the controller so taken.
    struct HeldController {
        dictation::DictationUi* taken = nullptr;
        std::unique_lock<std::recursive_mutex> hold;
    };
    auto held = std::make_shared<HeldController>();
    // Before any panel is drawn.
    registry.add_step({core::FramePhase::Begin, 10}, "dictation begin", [held](ui::Frame&) {
        dictation::DictationUi& controller = dictation::view::window_dictation_ui();
        std::unique_lock hold(controller.lock);
        dictation::view::begin_dictation_frame_for_window();
        held->hold = std::move(hold);
        held->taken = &controller;
    });
    // Every agent's prompt is named by its workspace, identity and incarnation.
    registry.add_step({core::FramePhase::Input, 50}, "composer dictation targets",
                      [agent_composers = std::move(agent_composers)](ui::Frame&) {
                          if (!agent_composers) return;
                          agent_composers([](const core::AgentComposer& agent) {
                              if (agent.workspace_index >= agent.workspace_count || !agent.target) return;
                              // Without an identity the console names its own input.
                              if (agent.agent == 0) {
                                  agent.target->reset();
                                  return;
                              }
                              *agent.target = dictation::make_dictation_target(agent.workspace, agent.agent,
                                                                               agent.generation, "agent-prompt");
                          });
                      });
    // The control in the corner of every agent composer's editor, terminal
    // line input and manager message composer.
    core::set_composer_control([held](ui::Frame& frame, const core::ComposerDraft& draft) {
        const dictation::Target* stored =
            draft.target ? std::any_cast<dictation::Target>(draft.target) : nullptr;
        const dictation::Target target =
            stored ? *stored
                   : dictation::make_dictation_target(draft.workspace, draft.console, draft.generation, draft.input);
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
        // Outside a frame's bracket (a panel drawn alone) the control takes the controller itself.
        dictation::DictationUi& controller = held->taken ? *held->taken : dictation::view::window_dictation_ui();
        const dictation::view::ButtonOutcome out = dictation::view::draw_dictation_button(
            frame, controller, draft.text, target, draft.enabled, draft.focused, draft.editor);
        return core::ComposerControlOutcome{out.changed, out.send};
    });
    // After all panels: cancels a recording whose input was not drawn or whose
    // window lost the focus, then lets the controller go, on every way out.
    registry.add_step({core::FramePhase::End, 10}, "dictation end", [held](ui::Frame& frame) {
        struct Release {
            HeldController& held;
            ~Release() {
                held.taken = nullptr;
                if (held.hold.owns_lock()) held.hold.unlock();
            }
        } release{*held};
        frame.begin_widgets();
        if (!ImGui::GetCurrentContext()) return;  // a frame run without the toolkit (model tests)
        dictation::view::end_dictation_frame_for_window(frame);
    });
}

}  // namespace vantoril::app
