// Idle document views.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "core/selection_steps.h"

namespace vantoril::window {
namespace {

using namespace std::chrono_literals;

// The limit is strict and ages are compared in full precision: 4000 ms is refused and 4001 ms
// accepted.
TEST(IdleDocumentView, MoreThanFourSecondsAndTheEarliestWins) {
    // Starts well past the epoch, so now - 20s is still a positive instant (80 s).
    const Instant now = Instant{} + 100s;
    struct Case {
        const char* name;
        std::map<std::string, Instant> views;
        std::optional<std::string> picked;
    };
    // A std::map sorts its keys, so the tie row lists b first and must still give a.
    const Case cases[] = {
        {"exactly 4 s is not idle", {{"a", now - 4s}}, std::nullopt},
        {"4.001 s is", {{"a", now - 4001ms}}, "a"},
        {"earliest of the idle", {{"a", now - 10s}, {"b", now - 20s}, {"c", now - 1s}}, "b"},
        {"ties keep key order", {{"b", now - 9s}, {"a", now - 9s}}, "a"},
        {"a future use counts as now", {{"a", now + 30s}}, std::nullopt},
        {"none", {}, std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(pick_idle_document_view(c.views, now), c.picked) << c.name;
}

}  // namespace
}  // namespace vantoril::window
