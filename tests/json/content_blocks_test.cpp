/*
 * Runs collect_text_blocks on small parsed JSON values and compares the texts it returns, in
 * order.
 */
#include "json/content_blocks.h"

#include <gtest/gtest.h>

#include "support/json_text.h"

namespace vantoril::json {
namespace {

TEST(CollectTextBlocks, KeepsTheTextsOfTextBlocksInOrder) {
    struct Case {
        const char* blocks;
        std::vector<std::string_view> texts;
    };
    // An empty text is kept. A missing or differently cased type, a type or text that is not a
    // string, and an element that is not an object are skipped without ending the walk, so "kept"
    // is still found.
    const std::vector<Case> cases = {
        {R"([{"type":"text","text":"a"},{"type":"image"},{"type":"text","text":"b"}])", {"a", "b"}},
        {R"([{"type":"text","text":""},{"text":"no type"},{"type":"Text","text":"case"}])", {""}},
        {R"([{"type":"text","text":7},{"type":["text"],"text":"x"},"text",null,{"type":"text","text":"kept"}])",
         {"kept"}},
        {R"({"type":"text","text":"not in an array"})", {}},
        {R"("text")", {}},
        {R"([])", {}},
    };
    for (const auto& c : cases) {
        const Value blocks = test::parse_json(c.blocks);
        const auto texts = collect_text_blocks(blocks);
        EXPECT_EQ(std::vector<std::string_view>(texts.begin(), texts.end()), c.texts) << c.blocks;
    }
}

}  // namespace
}  // namespace vantoril::json
