#include <gtest/gtest.h>

#include "core/text_fit.h"

namespace vantoril::window {
namespace {

// Ten points per character, whatever its bytes.
float ten_per_char(std::string_view text) { return 10.0f * static_cast<float>(count_chars(text)); }

TEST(TextFit, FitsWholeTextOrLongestPrefixWithEllipsis) {
    struct Row {
        std::string_view text;
        float width;
        std::string_view want;
    };
    const Row rows[] = {
        {"hello", 50.0f, "hello"},
        {"hello", 49.0f, "hel\u2026"},
        {"hello", 20.0f, "h\u2026"},
        {"hello", 10.0f, "\u2026"},
        {"hello", 9.0f, "\u2026"},  // not even the ellipsis fits
        {"hello", -1.0f, "\u2026"},
        {"a  b", 30.0f, "a b"},       // measured after collapsing
        {"\u00E4\u00F6\u00FC\u00DF", 30.0f, "\u00E4\u00F6\u2026"},  // counted in characters, not bytes
        {"", 0.0f, ""},
    };
    for (const Row& r : rows) EXPECT_EQ(fit_text(r.text, r.width, ten_per_char), r.want) << r.text << " " << r.width;
}

TEST(TextFit, MeasuresOncePerPrefixLength) {
    int calls = 0;
    auto counting = [&](std::string_view text) {
        ++calls;
        return ten_per_char(text);
    };
    EXPECT_EQ(fit_text("abcdefghij", 5.0f, counting), "\u2026");
    // The whole text, then the nine proper non-empty prefixes.
    EXPECT_EQ(calls, 10);
}

TEST(TextFit, FirstCharsCountsCodePoints) {
    struct Row {
        std::string_view text;
        std::size_t n;
        std::string_view want;
    };
    const Row rows[] = {
        {"h\u00E9llo", 2, "h\u00E9"}, {"abc", 5, "abc"}, {"abc", 0, ""}, {"\u2026\u2026", 1, "\u2026"},
    };
    for (const Row& r : rows) EXPECT_EQ(first_chars(r.text, r.n), r.want);
    EXPECT_EQ(count_chars("h\u00E9llo"), 5u);
    EXPECT_EQ(count_chars("\x80\x80"), 2u);  // stray continuation bytes count alone
}

}  // namespace
}  // namespace vantoril::window
