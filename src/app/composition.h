#pragma once
// The composition root: the one place that picks each subsystem's implementation.
#include "app/subsystems.h"

namespace vantoril::app {

// The subsystems as this build has them: the real ones where they exist,
// stand-ins otherwise.
Subsystems compose_subsystems();

}  // namespace vantoril::app
