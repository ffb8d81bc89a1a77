#include "providers/tool_bridge_env.h"

#include <gtest/gtest.h>

namespace vantoril::providers {
namespace {

TEST(ToolBridgeEnvTest, FirstOfEachNameOrNothing) {
    struct Case {
        platform::VariableList env;
        std::optional<std::string> joined;
    };
    const Case cases[] = {
        {{{"BRINMARSH_QUARRYDEN_TOKEN", "t"}, {"BRINMARSH_QUARRYDEN_EXE", "e"}, {"BRINMARSH_QUARRYDEN_ENDPOINT", "p"}},
         "e|p|t"},
        {{{"BRINMARSH_QUARRYDEN_EXE", "e1"}, {"BRINMARSH_QUARRYDEN_EXE", "e2"}, {"BRINMARSH_QUARRYDEN_ENDPOINT", "p"},
          {"BRINMARSH_QUARRYDEN_TOKEN", ""}},
         "e1|p|"},
        {{{"BRINMARSH_QUARRYDEN_EXE", "e"}, {"BRINMARSH_QUARRYDEN_ENDPOINT", "p"}}, std::nullopt},
        {{{"brinmarsh_quarryden_exe", "e"}, {"BRINMARSH_QUARRYDEN_ENDPOINT", "p"}, {"BRINMARSH_QUARRYDEN_TOKEN", "t"}},
         std::nullopt},
    };
    for (const auto& c : cases) {
        auto found = find_tool_bridge_env(c.env);
        std::optional<std::string> joined;
        if (found) joined = found->executable + "|" + found->endpoint + "|" + found->token;
        EXPECT_EQ(joined, c.joined);
    }
}

}  // namespace
}  // namespace vantoril::providers
