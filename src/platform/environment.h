#pragma once
// Process environment and working directory.
#include <cerrno>
#include <functional>
#include <optional>
#include <string>

#include "base/result.h"
#include "base/utf8.h"

namespace vantoril::platform {

// Looks a variable up: the process environment, or the one a test hands in.
using EnvLookup = std::function<std::optional<std::string>(const char*)>;

// The raw bytes of an environment variable, or none when unset.
std::optional<std::string> get_env(const char* name);

// The current directory; failure carries the system's error text.
Result<std::string> current_directory();

// "message (os error N)" for an errno value.
std::string os_error_text(int error_number);
// A failure with that text; by default for errno as it stands at the call.
Failure os_failure(int error_number = errno);

}  // namespace vantoril::platform
