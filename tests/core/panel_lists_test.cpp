#include <gtest/gtest.h>

#include "core/panel_lists.h"

namespace vantoril::window {
namespace {

TEST(PanelLists, RoomNamesIgnoreAsciiCaseOnly) {
    WorkspaceRoom room{"Build \u00C9quipe", 10, 7};
    struct Row {
        std::uint64_t workspace;
        std::string_view name;
        bool want;
    };
    const Row rows[] = {{7, "build \u00C9quipe", true}, {7, "BUILD \u00C9QUIPE", true}, {7, "build \u00E9quipe", false},
                        {8, "Build \u00C9quipe", false}, {7, "Build", false}};
    for (const Row& r : rows) EXPECT_EQ(room_name_matches(room, r.workspace, r.name), r.want) << r.name;
}

}  // namespace
}  // namespace vantoril::window
