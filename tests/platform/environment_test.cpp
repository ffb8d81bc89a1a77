/*
 * Runs byte strings through base::is_valid_utf8.
 */
#include <gtest/gtest.h>

#include "platform/environment.h"

namespace vantoril::platform {
namespace {

TEST(Utf8, Validity) {
    struct Case {
        std::string bytes;
        bool valid;
    };
    // The refused rows are a byte UTF-8 never uses, an overlong zero, a surrogate, a truncated
    // sequence and a value above U+10FFFF.
    const Case cases[] = {
        {"", true},          {"abc", true},          {"\xE2\x80\x94", true},     {"\xF0\x9F\x98\x80", true},
        {"\xff", false},     {"\xC0\x80", false},    {"\xED\xA0\x80", false},    {"\xE2\x80", false},
        {"\xF4\x90\x80\x80", false},
    };
    for (const auto& c : cases) EXPECT_EQ(base::is_valid_utf8(c.bytes), c.valid) << c.bytes;
}

}  // namespace
}  // namespace vantoril::platform
