#include "core/composer_control.h"

namespace vantoril::core {
namespace {

ComposerControl& slot() {
    static ComposerControl control;
    return control;
}

}  // namespace

void set_composer_control(ComposerControl control) { slot() = std::move(control); }

const ComposerControl& composer_control() { return slot(); }

}  // namespace vantoril::core
