#include "core/campus_rows.h"

#include <gtest/gtest.h>

#include <string>

namespace vantoril::campus {
namespace {

TEST(CampusAgentStates, NamesReadCaseSensitivelyAndLabelsFollowTheTable) {
    struct Case {
        std::string_view name;
        CampusAgentState state;
        std::string_view label;
    };
    const Case cases[] = {{"Ready", CampusAgentState::Ready, "Ready"},
                          {"Working", CampusAgentState::Working, "Working"},
                          {"Complete", CampusAgentState::Complete, "Turn finished"},
                          {"Approval", CampusAgentState::Approval, "Needs approval"},
                          {"Error", CampusAgentState::Error, "Needs attention"},
                          {"Quota", CampusAgentState::Quota, "Account limit"},
                          {"Terminal", CampusAgentState::Terminal, "Terminal running"}};
    for (const Case& c : cases) {
        auto read = match_campus_agent_state(c.name);
        ASSERT_TRUE(read.ok()) << c.name;
        EXPECT_EQ(*read, c.state);
        EXPECT_EQ(campus_agent_state_name(c.state), c.name);
        EXPECT_EQ(campus_agent_state_label(c.state), c.label);
    }
    auto lower = match_campus_agent_state("working");
    ASSERT_FALSE(lower.ok());
    EXPECT_NE(lower.error().find("working"), std::string::npos);
    EXPECT_NE(lower.error().find("`Ready`, `Connecting`, `Working`, `Complete`, `Approval`, `Error`, `Quota`, "
                                 "`Paused`, `Offline`, `Terminal`"),
              std::string::npos)
        << lower.error();
}

}  // namespace
}  // namespace vantoril::campus
