// A viewer's view of the host's manager state, rebuilt per document object.
#include <gtest/gtest.h>

#include "../state_test_support.h"
#include "json/record.h"
#include "manager/runtime/manager_projection.h"

namespace vantoril::manager::runtime {
namespace {

// Holds only the tasks and agents sections, so other sections are absent from the document. Each
// call makes a new document object, which is what makes the cache build again.
std::shared_ptr<const json::Value> document_with(const ManagerSnapshot& s) {
    json::Object o;
    json::Array tasks, agents;
    for (const ManagedTask& t : s.tasks) tasks.push_back(json::write_to_value(t));
    for (const AgentRecord& a : s.agents) agents.push_back(json::write_to_value(a));
    o.set("tasks", std::move(tasks));
    o.set("agents", std::move(agents));
    return std::make_shared<const json::Value>(std::move(o));
}

TEST(ManagerProjection, SameDocumentBuildsOnceAndBadSectionsStayEmpty) {
    const ManagerSnapshot s = manager::testing::base_state();
    StreamedViewCache cache;
    auto document = document_with(s);
    auto first = refresh_manager_projection_cache(cache, document);
    // The same document pointer is handed in again: the cache has to give back the view it already
    // has, and `builds` stays at 1.
    auto second = refresh_manager_projection_cache(cache, document);
    EXPECT_EQ(first, second);
    EXPECT_EQ(cache.builds, 1u);
    EXPECT_EQ(first->stamp, 1u);
    EXPECT_EQ(first->state.tasks, s.tasks);
    // The position maps lead from an id to an index in the state's vectors: task 2 is the second
    // task, so its position is 1, and agent 10 is likewise the second agent.
    EXPECT_EQ(first->task_positions.at(2), 1u);
    EXPECT_EQ(first->agent_positions.at(10), 1u);
    // The document has no plans section at all, and an absent section reads as an empty one.
    EXPECT_TRUE(first->state.plans.plans.empty());

    struct Case {
        const char* name;
        std::function<void(json::Object&)> spoil;
    };
    // Two ways for a section to be bad: the wrong container, and one bad element after good ones.
    // In the second case the good tasks must go too, since a section is taken whole or not at all.
    const std::vector<Case> cases = {
        {"tasks as an object", [](json::Object& o) { o.set("tasks", json::Object{}); }},
        {"one malformed task",
         [](json::Object& o) { o.find("tasks")->as_array().push_back(json::Value("not a task")); }},
    };
    for (const Case& c : cases) {
        // The document is copied before it is spoiled, so each case starts from good content and
        // the shared const original is untouched.
        json::Value spoiled = *document_with(s);
        c.spoil(spoiled.as_object());
        auto view = refresh_manager_projection_cache(cache, std::make_shared<const json::Value>(std::move(spoiled)));
        // The damage stays inside its section: the agents are still read. The task positions have
        // to be emptied along with the tasks, or an id would lead to an index that does not exist.
        EXPECT_TRUE(view->state.tasks.empty()) << c.name;
        EXPECT_EQ(view->state.agents, s.agents) << c.name;
        EXPECT_TRUE(view->task_positions.empty()) << c.name;
    }
    // One build for the good document and one for each of the two spoiled ones.
    EXPECT_EQ(cache.builds, 3u);
    // `first` was built before the two rebuilds. Its tasks are still there, so a rebuild makes a
    // new view and does not edit the one that readers may hold.
    EXPECT_EQ(first->state.tasks, s.tasks) << "an old view stays valid for its holders";
}

}  // namespace
}  // namespace vantoril::manager::runtime
