/*
 * Holds the JSON UTF-8 checks to the answers of base::is_valid_utf8, first on a table of good and
 * faulty sequences moved through a longer text, then on pseudo-random text. The readable_past
 * forms get a view into a larger buffer, so bytes beyond the view must not sway them. AVX2 forms
 * run only where avx2_available() says so. The table states its answers outright and so tests the
 * shared check too, while the random test takes that check as its reference.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "base/utf8.h"
#include "json/utf8_check.h"

namespace vantoril::json {
namespace {

struct Utf8Case {
    std::string bytes;
    bool valid;
};

// Each kind of fault, and the edges of what is allowed, placed at every offset
// of a run that crosses the vector blocks and their halves, with ASCII or
// other sequences around it; both paths agree with the shared check.
TEST(Utf8Check, EachFaultAtEveryOffsetAgreesWithTheSharedCheck) {
    const Utf8Case cases[] = {
        {"\xC2\x80", true},          {"\xDF\xBF", true},         {"\xE0\xA0\x80", true},
        {"\xEF\xBF\xBF", true},      {"\xED\x9F\xBF", true},     {"\xEE\x80\x80", true},
        {"\xF0\x90\x80\x80", true},  {"\xF4\x8F\xBF\xBF", true}, {"\xF3\xBF\xBF\xBF", true},
        {"\xC0\x80", false},         {"\xC1\xBF", false},        {"\xE0\x9F\xBF", false},
        {"\xED\xA0\x80", false},     {"\xED\xBF\xBF", false},    {"\xF0\x8F\xBF\xBF", false},
        {"\xF4\x90\x80\x80", false}, {"\xF5\x80\x80\x80", false}, {"\xF8\x88\x80\x80\x80", false},
        {"\xFF", false},             {"\xFE", false},            {"\x80", false},
        {"\xBF", false},             {"\xC3", false},            {"\xE2\x82", false},
        {"\xF0\x9F\x98", false},     {"\xC3\xA9\xA9", false},    {"\xE2\x82\xAC\x80", false},
        {"\xC3\x28", false},         {"\xE2\x28\xA1", false},    {"\xF0\x28\x8C\xBC", false},
        {"\xF0\x90\x28\xBC", false}, {"\xF0\x90\x8C\x28", false}, {"\xC3\xC3\xA9", false},
    };
    const bool vector = avx2_available();
    for (const Utf8Case& c : cases) {
        for (std::size_t before = 0; before <= 70; ++before) {
            for (const std::string& around : {std::string("a"), std::string("\xC3\xA9")}) {
                for (std::size_t after : {0, 1, 3, 31, 33}) {
                    // Whole copies of the filler are added, so the two-byte one rounds the offset
                    // up: before = 3 gives 4 bytes. A filler cut in half would make valid cases
                    // fail.
                    std::string text;
                    while (text.size() < before) text += around;
                    text += c.bytes;
                    for (std::size_t i = 0; i < after; ++i) text += 'z';
                    ASSERT_EQ(base::is_valid_utf8(text), c.valid) << before << " " << after;
                    EXPECT_EQ(valid_utf8(text), c.valid) << before << " " << after;
                    if (vector) EXPECT_EQ(valid_utf8_avx2(text), c.valid) << before << " " << after;
                    // In place, with bytes after it that would make it valid or not.
                    for (const char* past : {"\x80\x80\x80", "\xA9zzz", "\xFF"}) {
                        // At least 33 bytes follow the view, so a read beyond its end stays inside
                        // this string. E2 82 must still fail although the 80 after it would
                        // complete it, and a valid case must still pass with FF next.
                        std::string padded = text + past + std::string(32, static_cast<char>(0xBF));
                        const std::string_view view(padded.data(), text.size());
                        EXPECT_EQ(valid_utf8_readable_past(view), c.valid) << before << " " << after;
                        if (vector) EXPECT_EQ(valid_utf8_avx2_readable_past(view), c.valid) << before << " " << after;
                    }
                }
            }
        }
    }
    EXPECT_TRUE(valid_utf8(""));
    if (vector) EXPECT_TRUE(valid_utf8_avx2(""));
}

// Random mixtures of leads, continuations and ASCII.
TEST(Utf8Check, RandomBytesAgreeWithTheSharedCheck) {
    const unsigned char pool[] = {'a',  0x00, 0x7F, 0x80, 0x8F, 0x90, 0x9F, 0xA0, 0xBF, 0xC0, 0xC1,
                                  0xC2, 0xDF, 0xE0, 0xE1, 0xED, 0xEF, 0xF0, 0xF1, 0xF4, 0xF5, 0xFF};
    // A fixed seed gives the same texts on each run, so the printed round number is enough to find
    // a failure again. It must not be zero, since the shifts and xors below would keep it zero.
    std::uint64_t seed = 0x9E3779B97F4A7C15ull;
    auto next = [&seed] {
        seed ^= seed << 13;
        seed ^= seed >> 7;
        seed ^= seed << 17;
        return seed;
    };
    int valid = 0;
    for (int round = 0; round < 40000; ++round) {
        std::string text;
        const std::size_t n = next() % 80;
        for (std::size_t i = 0; i < n; ++i) text.push_back(static_cast<char>(pool[next() % sizeof pool]));
        // Mostly valid sequences too, so that both answers are seen.
        if (round % 2 == 0) {
            text.clear();
            for (std::size_t i = 0; i < n; ++i) {
                char out[4];
                const auto code = static_cast<std::uint32_t>(next() % 0x110000);
                if (code >= 0xD800 && code <= 0xDFFF) continue;
                // The call fills out and returns its length before append reads the buffer.
                text.append(out, base::encode_utf8(code, out));
            }
            // The replaced byte usually breaks the text but may leave it valid, so the shared
            // check decides. An empty text is passed over because the modulo would divide by zero.
            if (round % 4 == 0 && !text.empty()) text[next() % text.size()] = static_cast<char>(pool[next() % sizeof pool]);
        }
        const bool expect = base::is_valid_utf8(text);
        valid += expect;
        ASSERT_EQ(valid_utf8(text), expect) << round;
        if (avx2_available()) ASSERT_EQ(valid_utf8_avx2(text), expect) << round;
        const std::string padded = text + std::string(32, static_cast<char>(pool[next() % sizeof pool]));
        ASSERT_EQ(valid_utf8_readable_past(std::string_view(padded.data(), text.size())), expect) << round;
    }
    // Rounds with round % 4 == 2 keep their encodings untouched and give 10000 valid texts, so the
    // others must add at least one, as empty texts do. A reference that accepted or refused
    // everything would count 40000 or 0 and fail here.
    EXPECT_GT(valid, 10000);
    EXPECT_LT(valid, 30000);
}

}  // namespace
}  // namespace vantoril::json
