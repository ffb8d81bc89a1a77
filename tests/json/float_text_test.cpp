/*
 * Checks the decimal text of doubles and floats in three ways: fixed tables of expected forms,
 * reading random values back, and comparison with reference_text, a slow second implementation of
 * the layout rule. The tables pin the points where plain notation changes to exponent form, which
 * differ between the two types. The random tests use fixed seeds, so a failing value comes up
 * again on the next run.
 */
#include "json/float_text.h"

#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace vantoril::json {
namespace {

struct DoubleCase {
    double value;
    const char* text;
};

TEST(FloatText, DoubleForms) {
    const DoubleCase cases[] = {
        {0.0, "0.0"},
        {-0.0, "-0.0"},
        {2.0, "2.0"},
        {100.0, "100.0"},
        {-2.5, "-2.5"},
        {1.5, "1.5"},
        {0.1, "0.1"},
        {0.3, "0.3"},
        {0.1 + 0.2, "0.30000000000000004"},
        {123.456, "123.456"},
        {2.5, "2.5"},
        // Plain up to 16 integral digits, exponent form from 1e16.
        {1e15, "1000000000000000.0"},
        {9007199254740993.0, "9007199254740992.0"},
        {123456789.125, "123456789.125"},
        {1e16, "1e16"},
        {1.2345678901234568e17, "1.2345678901234568e17"},
        {1e21, "1e21"},
        {1e300, "1e300"},
        {-1e300, "-1e300"},
        {1.7976931348623157e308, "1.7976931348623157e308"},
        // Plain down to 1e-5, exponent form below.
        {0.001, "0.001"},
        {0.0001, "0.0001"},
        {1e-5, "0.00001"},
        {1.2345e-5, "0.000012345"},
        {1e-6, "1e-6"},
        {1.5e-7, "1.5e-7"},
        {-1.5e-7, "-1.5e-7"},
        {5e-324, "5e-324"},
        {2.2250738585072014e-308, "2.2250738585072014e-308"},
        // A float widened to double shows the double's digits.
        {static_cast<double>(0.1f), "0.10000000149011612"},
    };
    for (const auto& c : cases) EXPECT_EQ(float_text(c.value), c.text) << c.text;
}

struct FloatCase {
    float value;
    const char* text;
};

TEST(FloatText, FloatForms) {
    // A float gets the shortest digits that identify it among floats, so 0.1f is "0.1" here
    // although the same value widened to double needs 17 digits. The smallest subnormal, written
    // 1.4e-45f, needs just one digit: 1e-45.
    const FloatCase cases[] = {
        {0.0f, "0.0"},
        {-0.0f, "-0.0"},
        {2.0f, "2.0"},
        {100.0f, "100.0"},
        {0.1f, "0.1"},
        {0.3f, "0.3"},
        {100.5f, "100.5"},
        {-12.75f, "-12.75"},
        {16777216.0f, "16777216.0"},
        // Plain up to 13 integral digits, exponent form from 1e13.
        {1e12f, "1000000000000.0"},
        {1e13f, "1e13"},
        {3.4028235e38f, "3.4028235e38"},
        // Plain down to 1e-6, exponent form below.
        {1e-6f, "0.000001"},
        {1e-7f, "1e-7"},
        {1.4e-45f, "1e-45"},
    };
    for (const auto& c : cases) EXPECT_EQ(float_text(c.value), c.text) << c.text;
}

TEST(FloatText, NonFinite) {
    const double inf = std::numeric_limits<double>::infinity();
    EXPECT_EQ(float_text(std::nan("")), "NaN");
    EXPECT_EQ(float_text(inf), "inf");
    EXPECT_EQ(float_text(-inf), "-inf");
    EXPECT_EQ(float_text(std::numeric_limits<float>::infinity()), "inf");
}

// Appending adds no separator, so 2.0 and 0.5 run together as "2.00.5".
TEST(FloatText, AppendsToExistingText) {
    std::string out = "x=";
    append_float_text(out, 2.0);
    append_float_text(out, 0.5f);
    EXPECT_EQ(out, "x=2.00.5");
}

// Every text reads back to the same bits, has no '+' and no leading exponent zero,
// and contains a '.' or an 'e' so it never reads as an integer.
TEST(FloatText, RoundTripsRandomBitPatterns) {
    std::mt19937_64 rng(12345);
    for (int i = 0; i < 200000; ++i) {
        // One draw serves both types: all 64 bits make the double, and the low 32 bits make the
        // float further down.
        const std::uint64_t bits = rng();
        double d;
        std::memcpy(&d, &bits, sizeof d);
        // Patterns with all exponent bits set are infinities or NaN, which have no decimal form to
        // read back.
        if (!std::isfinite(d)) continue;
        const std::string text = float_text(d);
        ASSERT_EQ(std::strtod(text.c_str(), nullptr), d) << text;
        ASSERT_EQ(text.find('+'), std::string::npos) << text;
        ASSERT_EQ(text.find("e0"), std::string::npos) << text;
        ASSERT_EQ(text.find("e-0"), std::string::npos) << text;
        ASSERT_TRUE(text.find('.') != std::string::npos || text.find('e') != std::string::npos) << text;

        const std::uint32_t bits32 = static_cast<std::uint32_t>(bits);
        float f;
        std::memcpy(&f, &bits32, sizeof f);
        if (!std::isfinite(f)) continue;
        const std::string text32 = float_text(f);
        float back = std::strtof(text32.c_str(), nullptr);
        // Comparing the bytes also tells 0.0 from -0.0, which == would treat as equal.
        ASSERT_EQ(std::memcmp(&back, &f, sizeof f), 0) << text32;
    }
}


// The layout rule applied to the digits and exponent of to_chars' shortest
// scientific text, written out step by step.
template <class F>
std::string reference_text(F value, int plain_high, int plain_low) {
    char buf[64];
    const auto r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
    const std::string sci(buf, r.ptr);
    const bool negative = sci[0] == '-';
    const std::size_t e = sci.find('e');
    std::string digits;
    for (std::size_t i = negative ? 1 : 0; i < e; ++i)
        if (sci[i] != '.') digits.push_back(sci[i]);
    // The exponent text has a sign and at least two digits, such as "+02" or "-05", and std::stoi
    // accepts both.
    const int exponent = std::stoi(sci.substr(e + 1));
    const int n = static_cast<int>(digits.size());
    // kk is the position of the decimal point counted from the first digit. For 123.456 the
    // scientific text is 1.23456e+02, so digits is "123456", n is 6 and kk is 3.
    const int kk = exponent + 1;
    std::string out = negative ? "-" : "";
    if (digits == "0") return out + "0.0";
    // Whole numbers are padded with zeros up to the point: 100 has the digit "1" and kk 3, so two
    // zeros follow. 1e16 has kk 17, above the double limit of 16, and falls through to the
    // exponent form.
    if (kk - n >= 0 && kk <= plain_high) return out + digits + std::string(static_cast<std::size_t>(kk - n), '0') + ".0";
    if (kk > 0 && kk <= plain_high) return out + digits.substr(0, kk) + "." + digits.substr(kk);
    // For 1e-5 kk is -4, so four zeros stand between the point and the digit. 1e-6 has kk -5,
    // which is not above the double limit of -5.
    if (kk > plain_low && kk <= 0) return out + "0." + std::string(static_cast<std::size_t>(-kk), '0') + digits;
    out += digits.substr(0, 1);
    // A single digit gets no point, so the result is "1e16" and not "1.0e16".
    if (n > 1) out += "." + digits.substr(1);
    return out + "e" + std::to_string(kk - 1);
}

// Values on both sides of every power of ten, random bit patterns and whole
// numbers; the text written into a buffer is the same as the string form.
TEST(FloatText, EveryFormMatchesReferenceLayout) {
    std::vector<double> doubles = {0.0, -0.0, std::numeric_limits<double>::max(), std::numeric_limits<double>::min(),
                                   std::numeric_limits<double>::denorm_min()};
    for (int e = -324; e <= 308; ++e) {
        for (double m : {1.0, 1.5, 9.999999999999999, 2.5, 5.0}) {
            const double d = m * std::pow(10.0, e);
            if (!std::isfinite(d)) continue;
            // The neighbours on either side of d catch errors in the last digit. Where 2 * d
            // overflows to infinity it still gives the direction away from zero.
            doubles.insert(doubles.end(), {d, -d, std::nextafter(d, 0.0), std::nextafter(d, 2 * d)});
        }
    }
    std::mt19937_64 rng(77);
    for (int i = 0; i < 100000; ++i) {
        const std::uint64_t bits = rng();
        double d;
        std::memcpy(&d, &bits, sizeof d);
        if (std::isfinite(d)) doubles.push_back(d);
        // The random shift yields whole numbers of widely varying length, so short integers turn
        // up as well as long ones. With a shift of 0 the top bit may survive, and the value is
        // then negative.
        doubles.push_back(static_cast<double>(static_cast<std::int64_t>(rng() >> (rng() % 64))));
    }
    for (double d : doubles) {
        const std::string want = reference_text(d, 16, -5);
        ASSERT_EQ(float_text(d), want);
        char buf[float_text_room];
        ASSERT_EQ(std::string(buf, write_float_text(buf, d)), want);
        const float f = static_cast<float>(d);
        if (!std::isfinite(f)) continue;
        // For floats the limits are 13 and -6: 1e12f has kk 13 and stays plain, while 1e-7f has kk
        // -6 and takes the exponent form.
        const std::string want32 = reference_text(f, 13, -6);
        ASSERT_EQ(float_text(f), want32);
        ASSERT_EQ(std::string(buf, write_float_text(buf, f)), want32);
    }
}

}  // namespace
}  // namespace vantoril::json
