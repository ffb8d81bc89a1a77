/*
 * Checks how campus agent states are read, written and labelled, and how row keys are formed.
 * State names go through a round trip from text to state and back, with the label shown to people
 * kept apart from the name. Row keys join a kind with a number, so that desks and agents with
 * equal numbers stay distinct.
 */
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
    // The label may differ from the name, as with "Complete" and "Turn finished", so a label
    // cannot be read back as a state.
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
        EXPECT_EQ(write_campus_state_name(c.state), c.name);
        EXPECT_EQ(campus_agent_state_label(c.state), c.label);
    }
    // A code beyond the ten states is written as the first.
    EXPECT_EQ(write_campus_state_name(static_cast<CampusAgentState>(10)), "Ready");
    EXPECT_EQ(write_campus_state_name(static_cast<CampusAgentState>(255)), "Ready");
    auto lower = match_campus_agent_state("working");
    ASSERT_FALSE(lower.ok());
    // The error repeats the rejected text and lists the ten accepted names in order.
    EXPECT_NE(lower.error().find("working"), std::string::npos);
    EXPECT_NE(lower.error().find("`Ready`, `Connecting`, `Working`, `Complete`, `Approval`, `Error`, `Quota`, "
                                 "`Paused`, `Offline`, `Terminal`"),
              std::string::npos)
        << lower.error();
}

TEST(CampusRows, ARowKeyIsItsKindAndIdentity) {
    const window::DeskId three{3};
    // The same number 3 is used for all four kinds, so the kind alone tells these keys apart, in
    // comparison as in the text form.
    const CampusRowKey keys[] = {CampusRowKey::terminal_desk(three), CampusRowKey::agent_desk(three),
                                 CampusRowKey::agent(3), CampusRowKey::terminal(3)};
    const char* texts[] = {"t3", "a3", "g3", "h3"};
    for (std::size_t i = 0; i < std::size(keys); ++i) {
        EXPECT_EQ(campus_row_key_text(keys[i]), texts[i]);
        // Compares each key with each of the four; equality may hold only for a key with itself.
        for (std::size_t j = 0; j < std::size(keys); ++j) EXPECT_EQ(keys[i] == keys[j], i == j) << i << "," << j;
    }
    // The desk is given out only when the asked kind matches the key's own.
    EXPECT_EQ(keys[0].desk(CampusRowKind::TerminalDesk), three);
    EXPECT_EQ(keys[0].desk(CampusRowKind::AgentDesk), std::nullopt) << "a terminal desk is no agent desk";
    EXPECT_EQ(keys[1].desk(CampusRowKind::AgentDesk), three);
    EXPECT_EQ(keys[2].desk(CampusRowKind::Agent), std::nullopt) << "an agent without a desk here";
}

}  // namespace
}  // namespace vantoril::campus
