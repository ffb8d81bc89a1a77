// The short lists the ACP client takes from session results and Kiro metadata.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "agents/acp/acp_conversation.h"
#include "support/json_text.h"

namespace vantoril::agents {
namespace {

// Feeds JSON text to the three list builders and checks which elements survive, in which order and
// up to what number. This helper writes one select option with a single choice, and array_of joins
// a run of them, so the ids tell which input elements were kept. Each test also passes JSON of the
// wrong shape and expects an empty list.
std::string select_option(int n, bool with_current = true) {
    std::string id = "o" + std::to_string(n);
    return R"({"type":"select","id":")" + id + R"(","name":")" + id + R"(",)" +
           (with_current ? R"("currentValue":"a",)" : "") + R"("options":[{"value":"a","name":"A"}]})";
}

// The range is half-open: array_of(0, 20) gives o0 to o19, and equal bounds give "[]".
std::string array_of(int from, int to) {
    std::string text = "[";
    for (int i = from; i < to; ++i) text += (i > from ? "," : "") + select_option(i);
    return text + "]";
}

TEST(AcpListBuilders, SelectConfigOptionsKeepsUpToSixteenReadSelectOptions) {
    EXPECT_TRUE(select_config_options(test::parse_json(R"({"type":"select"})")).empty());
    EXPECT_TRUE(select_config_options(test::parse_json("[]")).empty());

    auto twenty = select_config_options(test::parse_json(array_of(0, 20)));
    ASSERT_EQ(twenty.size(), acp_config_options);
    EXPECT_EQ(twenty.front().id, "o0");
    EXPECT_EQ(twenty.back().id, "o15");

    // A boolean option is never read; a select without currentValue is skipped
    // and the next select takes its place within the sixteen.
    std::string mixed =
        R"([{"type":"boolean","id":"b","name":"b","currentValue":"a","options":[]},)" + select_option(100, false);
    // Two rejected entries come first, then o0 to o16. If rejected entries used up places, the
    // list would end at o13 instead of o15.
    for (int i = 0; i < 17; ++i) mixed += "," + select_option(i);
    mixed += "]";
    auto kept = select_config_options(test::parse_json(mixed));
    ASSERT_EQ(kept.size(), 16u);
    EXPECT_EQ(kept.front().id, "o0");
    EXPECT_EQ(kept.back().id, "o15");
    EXPECT_EQ(kept.front().choices.size(), 1u);
}

TEST(AcpListBuilders, CollectOptionValuesTakesStringValuesInOrder) {
    auto values = collect_option_values(
        test::parse_json(R"({"options":[{"value":"low"},{"value":3},{"name":"x"},{"value":"high"}]})"));
    // The number 3 and the object without a value are dropped, neither converted to text nor
    // allowed to end the list.
    EXPECT_EQ(values, (std::vector<std::string>{"low", "high"}));
    EXPECT_TRUE(collect_option_values(test::parse_json(R"({"options":{"value":"low"}})")).empty());
    EXPECT_TRUE(collect_option_values(test::parse_json("[]")).empty());
}

TEST(AcpListBuilders, CollectCreditAmountsKeepsFiniteNonNegativeCredits) {
    // Only 2 and 0.5 pass: -1 is negative, "3" is a string, and the unit must match "credit"
    // exactly, so "credits" is left out.
    auto amounts = collect_credit_amounts(
        test::parse_json(R"([{"unit":"credit","value":2},{"unit":"credit","value":-1},{"unit":"credit","value":0.5},)"
                         R"({"unit":"credit","value":"3"},{"unit":"credits","value":4}])"));
    EXPECT_EQ(amounts, (std::vector<double>{2.0, 0.5}));

    auto zero = collect_credit_amounts(test::parse_json(R"([{"unit":"credit","value":-0.0}])"));
    ASSERT_EQ(zero.size(), 1u);
    // Negative zero counts as non-negative and keeps its sign; comparing with 0.0 would not show
    // this, since the two are equal.
    EXPECT_TRUE(std::signbit(zero[0]));
    EXPECT_TRUE(collect_credit_amounts(test::parse_json(R"({"unit":"credit","value":1})")).empty());
    // This is the largest unsigned 64-bit integer. A double cannot hold it exactly, so both sides
    // round to the same value, 2 to the power of 64.
    EXPECT_EQ(collect_credit_amounts(test::parse_json(R"([{"unit":"credit","value":18446744073709551615}])")),
              (std::vector<double>{18446744073709551615.0}));
}

}  // namespace
}  // namespace vantoril::agents
