/*
 * Fills one graph up to kMaxGraphAgents specialty entries and placements, then checks what a full
 * graph still accepts. A new agent is refused, while replacing the entry of a present agent works.
 * The steps share the graph, so their order matters.
 */
#include "campus/collaboration_graph.h"

#include <gtest/gtest.h>

namespace vantoril::campus {
namespace {

TEST(CollaborationGraph, SpecialtiesAndPlacementsKeepTheirLimits) {
    storage::Graph graph;
    for (storage::AgentId id = 1; id <= kMaxGraphAgents; ++id) {
        ASSERT_TRUE(set_agent_specialties(graph, id, {storage::Specialty::Builder}, true).ok());
        ASSERT_TRUE(set_agent_placement(graph, id, {1, 0, 0}, true).ok());
    }
    EXPECT_EQ(set_agent_specialties(graph, 600, {storage::Specialty::Builder}, true).error(),
              "Limit: 512 specialty entries per workspace");
    EXPECT_EQ(set_agent_placement(graph, 600, {1, 0, 0}, true).error(), "Limit: 512 agent placements per workspace");
    EXPECT_TRUE(set_agent_specialties(graph, 5, {storage::Specialty::Writer}, true).ok()) << "replacing is allowed";
    // This placement is the one compared at the end, after a refused call has tried to put {1, 0,
    // 0} in its place.
    EXPECT_TRUE(set_agent_placement(graph, 5, {2, 9, 9}, true).ok());
    EXPECT_TRUE(set_agent_specialties(graph, 600, {}, true).ok()) << "an empty set removes, never adds";
    EXPECT_EQ(graph.specialties.size(), kMaxGraphAgents);
    EXPECT_EQ(set_agent_specialties(graph, 5, {}, false).error(), "Selected agent is not in this workspace");
    EXPECT_EQ(set_agent_placement(graph, 5, {1, 0, 0}, false).error(), "Placement target is not in this workspace room");
    EXPECT_EQ(graph.positions.at(5), (storage::Placement{2, 9, 9})) << "a refusal changes nothing";
}

}  // namespace
}  // namespace vantoril::campus
