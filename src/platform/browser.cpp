/*
 * Checks an address, finds xdg-open along PATH and starts it detached through the descriptor that
 * was opened, so a file put under that name afterwards is not what runs.
 */
#include "platform/browser.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/detached_launch.h"
#include "platform/regular_file.h"
#include "platform/unique_fd.h"

namespace vantoril::platform {
namespace {

// The first executable xdg-open on PATH, open for running.
UniqueFd find_xdg_open() {
    const char* path = std::getenv("PATH");
    std::string_view rest = path ? path : "/usr/local/bin:/usr/bin:/bin";
    while (!rest.empty()) {
        const std::size_t colon = rest.find(':');
        const std::string_view folder = rest.substr(0, colon);
        // Without a colon the last folder was just taken, so the rest becomes empty and ends the
        // loop.
        rest = colon == std::string_view::npos ? std::string_view{} : rest.substr(colon + 1);
        // Empty and relative entries would depend on the current directory, so they are skipped.
        if (folder.empty() || folder.front() != '/') continue;
        const std::string candidate = std::string(folder) + "/xdg-open";
        if (::access(candidate.c_str(), X_OK) != 0) continue;
        if (auto fd = open_regular_file(candidate)) return std::move(*fd);
    }
    return UniqueFd(-1);
}

}  // namespace

bool is_openable_web_address(std::string_view url) {
    const bool scheme = url.starts_with("https://") || url.starts_with("http://");
    if (!scheme || url.size() <= 8) return false;
    // Read as unsigned: bytes from 0x80 up would be negative as signed chars and fail the test
    // below.
    for (unsigned char c : url)
        if (c <= 0x20 || c == 0x7F) return false;
    return true;
}

Result<void> open_in_browser(std::string_view url) {
    if (!is_openable_web_address(url)) return fail("Only http and https links open in the browser.");
    UniqueFd program = find_xdg_open();
    if (program.get() < 0) return fail("No browser opener (xdg-open) was found on this computer.");
    return launch_detached_fd(program.get(), "xdg-open", {std::string(url)});
}

}  // namespace vantoril::platform
