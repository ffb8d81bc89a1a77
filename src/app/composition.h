#pragma once
// The composition root: the one place that picks each subsystem's implementation.
#include "app/services.h"

namespace vantoril::app {

// The services as this build has them: the real ones where they exist,
// stand-ins otherwise.
Services compose_services();

}  // namespace vantoril::app
