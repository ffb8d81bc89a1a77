#include "desks/manager_service.h"

#include <gtest/gtest.h>

namespace vantoril::app {
namespace {

// The window's manager exists from the start; until its state is loaded it
// says so, rather than that it is missing.
TEST(ManagerService, ReplacingTheStateBeforeItLoadedIsRefused) {
    auto manager = make_manager_service(nullptr);
    auto replaced = manager->replace_state({}, "notice");
    ASSERT_FALSE(replaced);
    EXPECT_EQ(replaced.error(), "The manager state is not loaded yet");
    EXPECT_TRUE(manager->snapshot().agents.empty());
}

}  // namespace
}  // namespace vantoril::app
