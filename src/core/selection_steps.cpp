#include "core/selection_steps.h"

#include <algorithm>

namespace vantoril::window {

}  // namespace vantoril::window
