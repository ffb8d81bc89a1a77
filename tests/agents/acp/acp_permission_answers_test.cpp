// Permission requests of the scripted agent on the ACP SDK answered with each
// option kind it offers: the agent receives the chosen option, the answer is
// queued as resolved, and the same request cannot be answered twice.
#include <gtest/gtest.h>

#include "acp_scripted_agent.h"
#include "agents/acp/acp_conversation.h"
#include "agents/permission_requests.h"
#include "json/writer.h"

namespace vantoril::agents::scripted {
namespace {

TEST(AcpPermissionAnswers, EachOfferedOptionReachesTheAgent) {
    struct Case {
        std::string option;
        bool allowed;
    };
    // Each option gets an agent of its own, because a request can be answered once and the second
    // option needs one that is still pending.
    for (const Case& with : {Case{"yes", true}, Case{"no", false}}) {
        SCOPED_TRACE(with.option);
        Agent agent;
        // The helpers have already recorded the skip or failure. The return leaves the whole test,
        // so the remaining option is not tried either.
        if (!agent.start("agent") || !agent.open_session()) return;
        AcpConversation& c = *agent.conversation;
        ASSERT_TRUE(send_acp_prompt_text(c, "permission").ok());
        ASSERT_TRUE(poll_until(c, [&] { return !c.display.pending_permissions.empty() || c.process.exited; }))
            << diagnostics(c);
        // A copy, because the accepted answer below removes the front entry while the id is still
        // needed for the later calls.
        const json::Value id = c.display.pending_permissions.front().request_id;
        const std::string before = fingerprint_acp_permission_request(c, id);
        EXPECT_EQ(before.size(), 64u);

        // A refused option must leave the request pending, or the valid answer on the next line
        // would fail.
        EXPECT_EQ(answer_acp_permission_request(c, id, "maybe").error(),
                  "Permission option is not valid for this request");
        ASSERT_TRUE(answer_acp_permission_request(c, id, with.option).ok());
        EXPECT_TRUE(c.display.pending_permissions.empty());
        // The fingerprint covers more than the id: the same id gives another value once its
        // request is no longer pending.
        EXPECT_NE(fingerprint_acp_permission_request(c, id), before);
        EXPECT_EQ(answer_acp_permission_request(c, id, with.option).error(),
                  "Permission request is no longer pending");
        ASSERT_TRUE(poll_until(c, [&] { return !c.active_turn || c.process.exited; })) << diagnostics(c);

        const auto events = events_of(c);
        const auto resolved = only<event::ApprovalResolved>(events);
        ASSERT_EQ(resolved.size(), 1u);
        EXPECT_EQ(resolved[0].allowed, with.allowed);
        EXPECT_EQ(resolved[0].request_id, json::write_compact(id));
        // The resolved event comes from the client's own queue, so it does not prove delivery. The
        // agent's message naming the outcome does, and it is there once the turn has ended.
        bool selected = false;
        for (const auto& message : c.display.messages)
            if (message.text.find("outcome selected") != std::string::npos) selected = true;
        EXPECT_TRUE(selected) << diagnostics(c);
    }
}

TEST(AcpPermissionAnswers, AnIdMatchesOnlyAsTheSameJsonValue) {
    Agent agent;
    if (!agent.start("agent") || !agent.open_session()) return;
    AcpConversation& c = *agent.conversation;
    ASSERT_TRUE(send_acp_prompt_text(c, "permission").ok());
    ASSERT_TRUE(poll_until(c, [&] { return !c.display.pending_permissions.empty() || c.process.exited; }));
    const json::Value id = c.display.pending_permissions.front().request_id;
    ASSERT_FALSE(id.is_string());
    // An id that is the number 5 would become the string "5" here. The check above matters because
    // a string id would gain quotes and differ by its content, not by its type alone.
    json::Value as_text(json::write_compact(id));
    EXPECT_EQ(answer_acp_permission_request(c, as_text, "yes").error(),
              "Permission request is no longer pending");
    // The mismatch must not use up the request, which the real id answers next.
    EXPECT_EQ(c.display.pending_permissions.size(), 1u);
    ASSERT_TRUE(answer_acp_permission_request(c, id, "yes").ok());
}

}  // namespace
}  // namespace vantoril::agents::scripted
