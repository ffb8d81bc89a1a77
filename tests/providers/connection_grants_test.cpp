// The test of a connection's agent grants against the workspace's agents.
#include "providers/connection_grants.h"

#include <gtest/gtest.h>

#include <string_view>
#include <vector>

namespace vantoril::providers {
namespace {

struct Agent {
    std::uint64_t id = 0;
    std::uint64_t workspace_id = 0;
    bool active = false;
};

TEST(ConnectionGrants, AGrantNamingAnAgentOutsideTheWorkspaceIsForeign) {
    const std::vector<Agent> agents = {{3, 10, false}, {9, 11, true}, {4, 10, true}};
    struct Case {
        std::string_view name;
        std::set<std::uint64_t> allowed, denied;
        bool foreign;
    };
    const Case cases[] = {
        {"both sets empty", {}, {}, false},
        {"an agent of this workspace, inactive", {3}, {}, false},
        {"denied an agent of another workspace", {}, {9}, true},
        {"allowed an id no agent has", {7}, {}, true},
        {"the same id in both sets", {4}, {4}, false},
        {"one foreign id among known ones", {3, 4}, {9}, true},
    };
    for (const auto& with : cases) {
        SCOPED_TRACE(with.name);
        EXPECT_EQ(grant_names_foreign_agent(with.allowed, with.denied, 10, std::span<const Agent>(agents)),
                  with.foreign);
    }
}

}  // namespace
}  // namespace vantoril::providers
