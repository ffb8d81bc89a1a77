// Where the remote view puts the inspected agent's panel in a kScreen window.
#include "features/remote_workspace/view/remote_workspace_page.h"
#include "remote_stages.h"
#include "shell/window_chrome.h"

namespace vantoril::test {

window::InspectorSplit remote_inspector_split() {
    const window::FrameLayout remote = window::frame_layout(kScreen, true);
    // The sections and the inspector stand above the status band.
    const ui::Rect body{remote.central.left, remote.central.top, remote.central.right,
                        remote.central.bottom - 104.0f + window::kRemoteWindowTitleHeight};
    return app::remote_inspector_split(body, window::kChatInspectorWidth);
}

ui::Vec2 remote_inspector_origin() {
    const ui::Rect panel = remote_inspector_split().inspector;
    return {panel.left + app::kRemoteInspectorMarginX, panel.top + app::kRemoteInspectorMarginY};
}

}  // namespace vantoril::test
