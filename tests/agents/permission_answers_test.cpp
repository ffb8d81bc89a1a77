// The one answer path of ACP and Claude Code permission requests: the checks
// before any reply, what a sent and a failed reply leave, and the auto modes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "agents/acp/acp_conversation.h"
#include "agents/permission_requests.h"

namespace vantoril::agents {
namespace {

// A conversation with requests 7 and 8 pending, 8 the newest.
AcpConversation waiting() {
    AcpConversation c;
    c.session_id = "session-1";
    for (std::int64_t id : {7, 8})
        c.display.pending_permissions.push_back(
            {"Run a command", {{"yes", "Allow", "allow_once"}, {"no", "Reject", "reject_once"}}, json::Value(id),
             std::nullopt});
    return c;
}

std::vector<event::ApprovalResolved> resolved(AcpConversation& c) {
    std::vector<event::ApprovalResolved> out;
    for (auto& entry : c.display.entries.take())
        if (const auto* r = std::get_if<event::ApprovalResolved>(&entry.event)) out.push_back(*r);
    return out;
}

TEST(PermissionAnswers, OnePathChecksRepliesRecordsAndDrops) {
    struct Case {
        std::string_view what;
        std::int64_t request;
        std::string_view option;
        bool reply_fails;
        std::string_view error;  // empty: answered
        bool replied;
    };
    const Case cases[] = {
        {"allowed", 7, "yes", false, "", true},
        {"rejected", 7, "no", false, "", true},
        {"unknown request", 9, "yes", false, "Permission request is no longer pending", false},
        {"unknown option", 7, "maybe", false, "Permission option is not valid for this request", false},
        {"failed reply", 7, "yes", true, "wire closed", true},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(std::string(k.what));
        AcpConversation c = waiting();
        std::vector<std::string> replies;
        const Result<void> answered =
            answer_pending_permission(c, json::Value(k.request), k.option, [&](const PermissionOption& o) -> Result<void> {
                replies.push_back(o.option_id);
                if (k.reply_fails) return fail("wire closed");
                return {};
            });
        EXPECT_EQ(replies.size(), k.replied ? 1u : 0u);
        const std::vector<event::ApprovalResolved> seen = resolved(c);
        if (!k.error.empty()) {
            EXPECT_EQ(answered.error(), k.error);
            EXPECT_EQ(c.display.pending_permissions.size(), 2u) << "the request stays pending";
            EXPECT_TRUE(seen.empty());
            continue;
        }
        ASSERT_TRUE(answered.ok());
        EXPECT_EQ(replies.front(), k.option);
        ASSERT_EQ(c.display.pending_permissions.size(), 1u);
        EXPECT_EQ(c.display.pending_permissions.front().request_id, json::Value(std::int64_t{8}));
        ASSERT_EQ(seen.size(), 1u);
        EXPECT_EQ(seen[0].allowed, k.option == "yes");
        EXPECT_EQ(seen[0].request_id, "7");
    }
}

TEST(PermissionAnswers, AutoModesAnswerTheNewestRequestOnly) {
    struct Case {
        std::uint8_t mode;
        bool fails;
        std::string_view answered;  // the option sent for request 8; empty: none
    };
    for (const Case& k : {Case{0, false, ""}, Case{1, false, "yes"}, Case{2, false, "no"}, Case{3, false, ""},
                          Case{1, true, "yes"}}) {
        SCOPED_TRACE(static_cast<int>(k.mode));
        AcpConversation c = waiting();
        c.display.permission_auto_mode = k.mode;
        std::vector<std::pair<json::Value, std::string>> sent;
        auto_answer_newest_permission(c, [&](const json::Value& id, std::string_view option) -> Result<void> {
            sent.emplace_back(id, std::string(option));
            if (k.fails) return fail("wire closed");
            return {};
        });
        if (k.answered.empty()) {
            EXPECT_TRUE(sent.empty());
            continue;
        }
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(sent[0].first, json::Value(std::int64_t{8}));
        EXPECT_EQ(sent[0].second, k.answered);
        EXPECT_EQ(c.display.last_error, k.fails ? "wire closed" : "");
    }
    AcpConversation none;
    none.display.permission_auto_mode = 1;
    bool called = false;
    auto_answer_newest_permission(none, [&](const json::Value&, std::string_view) -> Result<void> {
        called = true;
        return {};
    });
    EXPECT_FALSE(called) << "nothing pending, nothing answered";
}

}  // namespace
}  // namespace vantoril::agents
