// The strip's cards for OpenCode code held for approval.
#include <gtest/gtest.h>

#include <vector>

#include "core/opencode_code_notices.h"

namespace vantoril::window {

namespace {

TEST(OpencodeCodeNotices, OneCardPerHeldCodeWithItsApproval) {
    // The second entry names no files and has no digest, so nothing is held there and it gets no
    // card.
    const std::vector<providers::HeldOpencodeCode> held = {
        {"/w/harbour", {{".opencode/plugin/a.js", "opencode.json: ./b.js"}, "d1"}},
        {"/w/harbour", {}},
    };
    const std::vector<Notice> cards = opencode_code_notices(held, 7);
    ASSERT_EQ(cards.size(), 1u);
    const Notice& card = cards[0];
    EXPECT_EQ(card.key, "opencode-code/d1");
    EXPECT_EQ(card.kind, NoticeKind::Question);
    EXPECT_TRUE(notice_awaits_answer(card.kind));
    EXPECT_EQ(card.title, "OpenCode waits for approval of this repository's code");
    // The held files are joined with a comma and a blank, in the order given.
    EXPECT_EQ(card.body, ".opencode/plugin/a.js, opencode.json: ./b.js");
    EXPECT_EQ(card.owner, 7u);
    const auto* source = std::get_if<RequestNoticeSource>(&card.source);
    ASSERT_NE(source, nullptr);
    EXPECT_EQ(source->options, (std::vector<PermissionOption>{{"approve", "Approve"}}));

    // The digest is read back from the card's key, so the key's form must stay in step with this
    // function. An empty digest or another prefix gives no value, which keeps other cards from
    // being taken for this kind.
    EXPECT_EQ(opencode_code_notice_digest(card.key), "d1");
    EXPECT_EQ(opencode_code_notice_digest("opencode-code/"), std::nullopt);
    EXPECT_EQ(opencode_code_notice_digest("plugin-approval/1/2/d1"), std::nullopt);
}

}  // namespace
}  // namespace vantoril::window
