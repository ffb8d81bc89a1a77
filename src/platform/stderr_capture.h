#pragma once
// What a library writes to the process's standard error while one call of it
// runs: its own reason for a failure it only reports by a null result.
#include <functional>
#include <string>

namespace vantoril::platform {

// Runs `body` with standard error going to a private file, then puts standard
// error back and writes what was caught to it as well, so nothing is lost;
// returns what was caught (empty when it could not be caught: `body` runs
// all the same). Other threads' writes in that time are caught too.
std::string run_catching_stderr(const std::function<void()>& body);

}  // namespace vantoril::platform
