#pragma once
// Opening a web address in the user's default browser.
#include <string_view>

#include "base/result.h"

namespace vantoril::platform {

// True for an http or https address without white space or control characters.
bool is_openable_web_address(std::string_view url);

// Hands the address to xdg-open, which runs on its own and is not waited for.
// Anything but an http or https address is refused.
Result<void> open_in_browser(std::string_view url);

}  // namespace vantoril::platform
