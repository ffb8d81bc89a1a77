#pragma once
// Stand-ins for services that are not part of this build. Each reports its
// subsystem as not available; the composition root swaps one for the real
// implementation when that subsystem arrives.
#include <memory>

#include "app/services.h"

namespace vantoril::app {

std::unique_ptr<ManagerRuntime> unavailable_manager();
std::unique_ptr<Desks> unavailable_desks();
std::unique_ptr<ApplicationConnections> unavailable_application_connections();
std::unique_ptr<UpdateChecker> unavailable_update_checker();
std::unique_ptr<SmokeFixtures> unavailable_smoke_fixtures();

}  // namespace vantoril::app
