// "Add link" of the plan link dialog: nothing without a plan, a failure keeps
// the dialog and its choices for a retry, success closes it.
#include <gtest/gtest.h>

#include "plans/plan_link_form.h"

namespace vantoril::plans {
namespace {

TEST(PlanLinkForm, AddLinkClosesOnlyOnSuccess) {
    int calls = 0;
    Result<void> answer = fail("Plan metadata missing");
    PlanLinkService link = [&](std::uint64_t task, const std::string& plan, manager::PlanLinkRole role,
                               manager::PlanLinkRequirement requirement) {
        ++calls;
        EXPECT_EQ(task, 4u);
        EXPECT_EQ(plan, "spec");
        EXPECT_EQ(role, manager::PlanLinkRole::Evidence);
        EXPECT_EQ(requirement, manager::PlanLinkRequirement::Supporting);
        return answer;
    };
    PlanLinkForm form{true, "", manager::PlanLinkRole::Evidence, manager::PlanLinkRequirement::Supporting, "", false};
    add_plan_link_from_form(form, 4, link);
    EXPECT_EQ(calls, 0);
    form.plan = "spec";
    add_plan_link_from_form(form, 4, link);
    EXPECT_EQ(form.error, "Plan metadata missing");
    EXPECT_TRUE(form.open);
    EXPECT_EQ(form.plan, "spec");
    answer = {};
    add_plan_link_from_form(form, 4, link);
    EXPECT_EQ(calls, 2);
    EXPECT_FALSE(form.open);
    EXPECT_TRUE(form.plan.empty());
    EXPECT_TRUE(form.changed);
}

}  // namespace
}  // namespace vantoril::plans
