#pragma once
// The settings of a new installation: one workspace with three rooms.
#include "storage/settings.h"

namespace vantoril::storage {

// Reads only the active candidate profile and the current directory; writes nothing.
Settings first_run_settings();

}  // namespace vantoril::storage
