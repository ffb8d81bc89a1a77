/*
 * Wraps libc's environment, error text and working directory calls, with os_error_text wording the
 * failures.
 */
#include "platform/environment.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

#include <fmt/format.h>

namespace vantoril::platform {

std::optional<std::string> get_env(const char* name) {
    const char* value = std::getenv(name);
    if (!value) return std::nullopt;
    return std::string(value);
}

std::string os_error_text(int error_number) {
    char buffer[256];
    // GNU strerror_r may leave buffer untouched and return static text, so the returned pointer is
    // what gets used.
    const char* text = strerror_r(error_number, buffer, sizeof buffer);
    return fmt::format("{} (os error {})", text, error_number);
}

Failure os_failure(int error_number) { return fail(os_error_text(error_number)); }

Result<std::string> current_directory() {
    std::string buffer(4096, '\0');
    while (::getcwd(buffer.data(), buffer.size()) == nullptr) {
        // ERANGE means the path did not fit: retry with 8192 bytes, then 16384.
        if (errno != ERANGE) return fail(os_error_text(errno));
        buffer.resize(buffer.size() * 2);
    }
    buffer.resize(std::strlen(buffer.c_str()));
    return buffer;
}

}  // namespace vantoril::platform
