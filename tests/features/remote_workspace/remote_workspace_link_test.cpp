#include "features/remote_workspace/remote_workspace_link.h"

#include <gtest/gtest.h>

namespace vantoril::app {
namespace {

TEST(RemoteHostBridge, EndedSessionsLeaveTheLargestNumberOfTheirWorkspaceWhateverTheirOrder) {
    struct Case {
        std::vector<std::uint64_t> ended;
        std::uint64_t mark;
    } cases[] = {{{3}, 3}, {{3, 7}, 7}, {{7, 3}, 7}, {{0, 0}, 0}};
    for (const Case& c : cases) {
        RemoteHostBridge bridge;
        EXPECT_FALSE(bridge.session_end_mark("harbour"));
        for (std::uint64_t number : c.ended) bridge.raise_session_end_mark("harbour", number);
        EXPECT_EQ(bridge.session_end_mark("harbour"), c.mark);
        // Another workspace's sessions leave it alone.
        bridge.raise_session_end_mark("mill", 99);
        EXPECT_EQ(bridge.session_end_mark("harbour"), c.mark);
        EXPECT_EQ(bridge.session_end_mark("mill"), 99u);
    }
}

}  // namespace
}  // namespace vantoril::app
