#pragma once
// Stand-ins for services, where the application runs without them (tests).
// Each reports its service as not available, never a fake success.
#include <memory>

#include "core/manager_runtime.h"
#include "desks/desks.h"
#include "devtools/smoke_fixtures.h"
#include "features/updates/update_checker.h"

namespace vantoril::app {

std::unique_ptr<Desks> unavailable_desks();

}  // namespace vantoril::app
