#pragma once
// Whether a process of this machine still runs.
#include <cstdint>

namespace vantoril::platform {

// True while a process with this id exists and has not exited (a zombie
// counts as exited).
bool process_is_running(std::uint32_t pid);

}  // namespace vantoril::platform
