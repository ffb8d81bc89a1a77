#include "support/json_text.h"

#include <gtest/gtest.h>

#include "json/text_reader.h"

namespace vantoril::test {

json::Value parse_json(std::string_view text) {
    auto parsed = json::parse(text);
    EXPECT_TRUE(parsed.ok()) << (parsed.ok() ? std::string() : parsed.error()) << ": " << text;
    return parsed.ok() ? *parsed : json::Value();
}

}  // namespace vantoril::test
