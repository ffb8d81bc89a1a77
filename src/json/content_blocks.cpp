/*
 * Filters an array of content blocks down to their texts in a single pass, so duplicate and empty
 * texts stay in the result.
 */
#include "json/content_blocks.h"

namespace vantoril::json {

std::vector<Text> collect_text_blocks(const Value& blocks) {
    std::vector<Text> texts;
    if (!blocks.is_array()) return texts;
    for (const auto& block : blocks.as_array()) {
        const auto type = member_string(block, "type");
        const auto text = member_string(block, "text");
        if (type && *type == "text" && text) texts.push_back(*text);
    }
    return texts;
}

}  // namespace vantoril::json
