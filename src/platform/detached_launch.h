#pragma once
// A program that runs on its own: in its own session, outside every job,
// with no death signal, and not waited for.
#include <string>
#include <vector>

#include "base/result.h"

namespace vantoril::platform {

// Runs the executable open on `exec_fd` (the file checked through that very
// descriptor) with argv[0] `name` and `args`, and this program's environment
// and standard streams. Failure: the os error text of the start.
Result<void> launch_detached_fd(int exec_fd, const std::string& name, const std::vector<std::string>& args);

}  // namespace vantoril::platform
