/*
 * Keeps one process-wide control that inputs draw through.
 */
#include "core/composer_control.h"

namespace vantoril::core {
namespace {

ComposerControl& slot() {
    // Constructed on first use, so a control can be set during static initialization.
    static ComposerControl control;
    return control;
}

}  // namespace

void set_composer_control(ComposerControl control) { slot() = std::move(control); }

const ComposerControl& composer_control() { return slot(); }

ComposerControlOutcome draw_composer_control(ui::Frame& frame, const ComposerDraft& draft) {
    // Calling an empty std::function would throw.
    if (const ComposerControl& control = slot()) return control(frame, draft);
    return {};
}

}  // namespace vantoril::core
