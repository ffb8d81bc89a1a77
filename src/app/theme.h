#pragma once
// The one dark theme of the window.

namespace vantoril::ui {
class Fonts;
}

namespace vantoril::app {

// Configures the current toolkit context's style and the text styles once.
void apply_theme(ui::Fonts& fonts);

}  // namespace vantoril::app
