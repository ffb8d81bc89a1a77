#pragma once
// The "New tab" window's body as the toolkit draws it.
#include <optional>
#include <span>

#include "shell/new_tab_dialog.h"

namespace vantoril::ui {
class Frame;
}

namespace vantoril::window::view {

std::optional<NewTabRequest> draw_new_tab_dialog_body(ui::Frame& frame, NewTabDialog& dialog,
                                                      std::span<const NewTabAgentEntry> agents,
                                                      std::span<const providers::ProviderCli> providers);

inline constexpr float kNewTabWindowWidth = 560.0f;

// The "New tab" window while `dialog.open`: 560 points wide at first, with a
// close control in its title bar; its body's request, if any.
std::optional<NewTabRequest> show_new_tab_window(ui::Frame& frame, NewTabDialog& dialog,
                                                 std::span<const NewTabAgentEntry> agents,
                                                 std::span<const providers::ProviderCli> providers);

}  // namespace vantoril::window::view
