#pragma once
// Bounded waits for something another thread or process does.
#include <chrono>
#include <functional>

namespace vantoril::test {

// Checks `done` until it holds or `timeout` has passed, pausing `pause` between
// checks; whether it held. `done` may do the work that moves things on (a poll).
// The default limit is for a correct program on a loaded machine: a wait ends
// as soon as `done` holds, so only a failing test takes it.
bool wait_until(const std::function<bool()>& done, std::chrono::milliseconds timeout = std::chrono::seconds(60),
                std::chrono::milliseconds pause = std::chrono::milliseconds(5));

}  // namespace vantoril::test
