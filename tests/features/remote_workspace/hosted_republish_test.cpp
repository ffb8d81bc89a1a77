// The host link's hosted workspaces and their republish: each in workspace id
// order, the generation recorded only when every publish succeeded.
#include <gtest/gtest.h>

#include <mutex>
#include <set>

#include "features/remote_workspace/remote_host_step.h"
#include "features/remote_workspace/remote_workspace_link.h"
#include "manager/manager_records.h"
#include "tools/handlers/coordination_stream.h"

namespace vantoril::app {
namespace {

TEST(HostedWorkspaces, OnePerSharedEntryInWorkspaceIdOrderWithItsRecordStream) {
    RemoteHostBridge bridge;
    bridge.set_hosted_workspaces({{9, "r-9"}, {3, "r-3"}, {7, "r-7"}, {3, "r-3"}}, "inc-1");
    const auto hosted = bridge.hosted_workspaces();
    ASSERT_EQ(hosted.size(), 3u);
    const std::pair<std::uint64_t, const char*> expected[] = {{3, "r-3"}, {7, "r-7"}, {9, "r-9"}};
    for (std::size_t i = 0; i < hosted.size(); ++i) {
        EXPECT_EQ(hosted[i].workspace, expected[i].first);
        EXPECT_EQ(hosted[i].remote, expected[i].second);
        // The stream a viewer session of that workspace and incarnation is served from.
        EXPECT_EQ(hosted[i].records, bridge.record_source(expected[i].second, "inc-1"));
        EXPECT_EQ(hosted[i].records->stream.binding, (document_sync::StreamBinding{expected[i].second, "inc-1"}));
    }
    bridge.set_hosted_workspaces({}, {});
    EXPECT_TRUE(bridge.hosted_workspaces().empty());
}

// Each step: the generation of the frame, the workspaces whose publish is
// refused, and what the step is expected to publish and record.
TEST(HostedWorkspaces, ARepublishRecordsItsGenerationOnlyWhenEveryPublishSucceeded) {
    RemoteHostBridge bridge;
    bridge.set_hosted_workspaces({{9, "r-9"}, {3, "r-3"}, {7, "r-7"}}, "inc-1");
    std::vector<std::uint64_t> calls;
    std::set<std::uint64_t> refused;
    auto publish = [&](const HostedWorkspace& hosted) {
        calls.push_back(hosted.workspace);
        // Under the workspace's own mutex, as a publisher takes it; never held on entry.
        EXPECT_TRUE(hosted.records->mu.try_lock());
        hosted.records->mu.unlock();
        return !refused.count(hosted.workspace);
    };
    struct Step {
        const char* what;
        std::uint64_t generation;
        std::set<std::uint64_t> refused;
        std::vector<std::uint64_t> published;
        std::optional<std::uint64_t> recorded;
    };
    const std::vector<std::uint64_t> all = {3, 7, 9};
    const Step steps[] = {
        {"first publish", 0, {}, all, 0},
        {"unchanged generation: skipped", 0, {}, {}, 0},
        {"a refused publish: every workspace tried, nothing recorded", 5, {7}, all, 0},
        {"the next frame tries again", 5, {}, all, 5},
        {"then skips", 5, {}, {}, 5},
        {"every one refused", 6, {3, 7, 9}, all, 5},
        {"the first refused", 6, {3}, all, 5},
        {"all accepted", 6, {}, all, 6},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        calls.clear();
        refused = step.refused;
        republish_hosted_workspaces(bridge, step.generation, publish);
        EXPECT_EQ(calls, step.published);
        EXPECT_EQ(bridge.published_generation(), step.recorded);
    }

    // Other hosted workspaces (a restarted host link) are published again at the same generation.
    bridge.set_hosted_workspaces({{4, "r-4"}}, "inc-1");
    EXPECT_EQ(bridge.published_generation(), std::nullopt);
    calls.clear();
    republish_hosted_workspaces(bridge, 6, publish);
    EXPECT_EQ(calls, std::vector<std::uint64_t>{4});
    EXPECT_EQ(bridge.published_generation(), 6u);

    // A change while a republish runs leaves its generation unrecorded.
    calls.clear();
    republish_hosted_workspaces(bridge, 7, [&](const HostedWorkspace& hosted) {
        calls.push_back(hosted.workspace);
        bridge.set_hosted_workspaces({{4, "r-4"}, {5, "r-5"}}, "inc-1");
        return true;
    });
    EXPECT_EQ(bridge.published_generation(), std::nullopt);
    calls.clear();
    republish_hosted_workspaces(bridge, 7, publish);
    EXPECT_EQ(calls, (std::vector<std::uint64_t>{4, 5}));
    EXPECT_EQ(bridge.published_generation(), 7u);
}

// With the manager's own publisher: each hosted workspace's stream holds its
// rooms at the generation, and the others' rooms stay out of it.
TEST(HostedWorkspaces, TheManagersStatePublishedIntoEachHostedStream) {
    RemoteHostBridge bridge;
    bridge.set_hosted_workspaces({{7, "r-7"}, {3, "r-3"}}, "inc-1");
    manager::ManagerSnapshot state;
    state.groups = {{11, 3, "Harbour room"}, {12, 7, "Quay room"}, {13, 8, "Elsewhere"}};
    republish_hosted_workspaces(bridge, 42, [&](const HostedWorkspace& hosted) {
        return tools::handlers::publish_coordination_source(*hosted.records, state, hosted.workspace, 42) ==
               document_sync::StreamOutcome::StreamOk;
    });
    EXPECT_EQ(bridge.published_generation(), 42u);
    for (const HostedWorkspace& hosted : bridge.hosted_workspaces()) {
        SCOPED_TRACE(hosted.remote);
        std::lock_guard lock(hosted.records->mu);
        EXPECT_EQ(hosted.records->published_revision, 42u);
        EXPECT_EQ(hosted.records->stream.rows.size(), 1u);
        EXPECT_EQ(hosted.records->stream.rows, tools::handlers::build_coordination_rows(state, hosted.workspace));
    }
}

}  // namespace
}  // namespace vantoril::app
