// What the usage gauges show: rate-limit rows from a provider's report,
// the context rows and compact gauges, and the compact gauge's geometry.
#include <gtest/gtest.h>
#include <imgui.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "json/text_reader.h"
#include "ui/painters_headless.h"
#include "ui/usage_gauges.h"
#include "ui/widgets.h"

namespace vantoril::window::view {
namespace {

// Fixed clock handed to rate_limit_rows, so the reset texts do not depend on the real time. Cases
// build resetsAt from it in seconds: kNow + 5400 is one hour plus 1800 seconds, hence "resets in
// 1h 30m".
constexpr std::uint64_t kNow = 1'800'000'000;

// A text that does not parse is recorded as a non-fatal failure and yields a default Value, so a
// failed result is not dereferenced and the calling test carries on.
json::Value parse(const std::string& text) {
    auto v = json::parse(text);
    EXPECT_TRUE(v.ok()) << text;
    return v.ok() ? *v : json::Value();
}

// The single row expected when a report holds no usable window: null, a bare number, an array, or
// a lone negative percentage. The empty fraction means there is no bar to fill.
const GaugeRow kNotReported{"Account limits", std::nullopt, "not reported by provider"};

TEST(RateLimitRows, ReportsToRows) {
    struct Case {
        std::string report;
        std::vector<GaugeRow> rows;
    };
    const std::string now = std::to_string(kNow);
    // A percentage of -5 drops its window while -0.0 counts as zero, and 150 stays 1.5 because
    // these rows do not clamp. Durations of 300 and 10080 minutes get their own names and 1440
    // keeps its number. The real number 300.0 and the negative -300 fall back to the window's key.
    // For 7.6 the text rounds to 8% but the fraction stays 0.076. At resetsAt equal to kNow the
    // reset is due; 59 seconds ahead still counts down, as 0h 0m.
    const std::vector<Case> cases = {
        {"null", {kNotReported}},
        {"7", {kNotReported}},
        {"[{\"usedPercent\": 3}]", {kNotReported}},
        {"{\"primary\": {\"usedPercent\": -5}}", {kNotReported}},
        {"{\"primary\": {\"usedPercent\": 150}}", {{"primary limit", 1.5f, "150% used"}}},
        {"{\"primary\": {\"usedPercent\": -0.0}}", {{"primary limit", 0.0f, "0% used"}}},
        {"{\"primary\": {\"usedPercent\": 42, \"windowDurationMins\": 300},"
         " \"secondary\": {\"usedPercent\": 7.6, \"windowDurationMins\": 10080}}",
         {{"5-hour limit", 0.42f, "42% used"}, {"Weekly limit", 0.076f, "8% used"}}},
        {"{\"primary\": {\"usedPercent\": 1, \"windowDurationMins\": 1440}}", {{"1440-minute limit", 0.01f, "1% used"}}},
        {"{\"primary\": {\"usedPercent\": 1, \"windowDurationMins\": 300.0}}", {{"primary limit", 0.01f, "1% used"}}},
        {"{\"primary\": {\"usedPercent\": 1, \"windowDurationMins\": -300}}", {{"primary limit", 0.01f, "1% used"}}},
        {"{\"primary\": {\"usedPercent\": 1, \"scope\": \"   \"}}", {{"primary limit", 0.01f, "1% used"}}},
        {"{\"primary\": {\"usedPercent\": 1, \"scope\": \"  model \"}}", {{"primary limit (model)", 0.01f, "1% used"}}},
        // Extra windows: only those with a text scope, in name order.
        {"{\"zeta\": {\"usedPercent\": 5, \"scope\": \"\", \"windowDurationMins\": 60},"
         " \"alpha\": {\"usedPercent\": 6, \"scope\": \"team\"}, \"other\": {\"usedPercent\": 9}}",
         {{"alpha limit (team)", 0.06f, "6% used"}, {"60-minute limit", 0.05f, "5% used"}}},
        {"{\"primary\": {\"usedPercent\": 10, \"resetsAt\": " + now + "}}",
         {{"primary limit", 0.1f, "10% used \u00B7 reset due; awaiting update"}}},
        {"{\"primary\": {\"usedPercent\": 10, \"resetsAt\": " + std::to_string(kNow + 5400) + "}}",
         {{"primary limit", 0.1f, "10% used \u00B7 resets in 1h 30m"}}},
        {"{\"primary\": {\"usedPercent\": 10, \"resetsAt\": " + std::to_string(kNow + 59) + "}}",
         {{"primary limit", 0.1f, "10% used \u00B7 resets in 0h 0m"}}},
    };
    // Rows are compared field by field, not with the whole-row equality used for the context rows,
    // so that fractions such as 0.076 get a float tolerance.
    for (const Case& c : cases) {
        const std::vector<GaugeRow> rows = rate_limit_rows(parse(c.report), kNow);
        // Fatal on purpose: the loop below indexes both lists with one counter, so their sizes
        // have to agree first.
        ASSERT_EQ(rows.size(), c.rows.size()) << c.report;
        for (std::size_t i = 0; i < rows.size(); ++i) {
            EXPECT_EQ(rows[i].label, c.rows[i].label) << c.report;
            EXPECT_EQ(rows[i].value_text, c.rows[i].value_text) << c.report;
            // Also fatal, because the next step dereferences the expected fraction after testing
            // only the actual one.
            ASSERT_EQ(rows[i].fraction.has_value(), c.rows[i].fraction.has_value()) << c.report;
            if (rows[i].fraction) {
                EXPECT_FLOAT_EQ(*rows[i].fraction, *c.rows[i].fraction) << c.report;
            }
        }
    }
}

TEST(RateLimitRows, ScopedWindowsBeyondTheListedNames) {
    struct Case {
        std::string report;
        std::vector<std::string> listed, keys;
    };
    // The result holds the keys of the windows, not their scope texts. A window counts when it is
    // an object with a string scope, so the number 5, an array, and a plain string value are all
    // passed over. Listing "b" removes "b" but leaves "B", and upper case sorts first in the
    // result.
    const std::vector<Case> cases = {
        // Only a has a string scope, and it is already listed.
        {R"({"a": {"scope": "x"}, "b": {}, "c": {"scope": 5}})", {"a"}, {}},
        {R"({"a": {"scope": "x"}, "b": {}, "c": {"scope": 5}})", {}, {"a"}},
        // Key order, whatever order the text had; a listed name is matched byte for byte.
        {R"({"z": {"scope": ""}, "B": {"scope": "m"}, "b": {"scope": "n"}, "k": "scope"})", {"b"}, {"B", "z"}},
        {R"({"a": [{"scope": "x"}], "b": null})", {}, {}},
        {R"([{"scope": "x"}])", {}, {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(collect_scope_strings(parse(c.report), c.listed), c.keys) << c.report;
}

TEST(ContextGauges, CountsAndPercentages) {
    // Without a count, or with a limit of zero, there is no ratio to form, so the row says so
    // instead of showing a percentage.
    EXPECT_EQ(context_token_row(10, 0), (GaugeRow{"Context", std::nullopt, "not reported yet"}));
    EXPECT_EQ(context_token_row(std::nullopt, 100), (GaugeRow{"Context", std::nullopt, "not reported yet"}));
    const GaugeRow row = context_token_row(250, 1000);
    EXPECT_EQ(row.value_text, "25% used \u00B7 250 / 1000 tokens");
    EXPECT_FLOAT_EQ(*row.fraction, 0.25f);

    CompactGauge g = context_usage_gauge(10, 0);
    EXPECT_FALSE(g.has_value);
    EXPECT_EQ(g.hover, "Context \u00B7 not reported yet");
    // 300 of 200 would be 150%, but the compact gauge stops at 100 while its hover text keeps the
    // raw counts.
    g = context_usage_gauge(300, 200);
    EXPECT_FLOAT_EQ(g.percent, 100.0f);
    EXPECT_EQ(g.hover, "Context \u00B7 300 / 200 tokens");

    // The clamp comes before the hover text is made, so 104.2 reads as 100.0%, not as the reported
    // figure.
    g = context_percent_gauge(104.2f);
    EXPECT_FLOAT_EQ(g.percent, 100.0f);
    EXPECT_EQ(g.hover, "Context \u00B7 100.0% used");
    // NaN counts as no value and shows a dash. A known percentage is shown without decimals, so
    // 42.4 becomes 42%.
    g = context_percent_gauge(std::numeric_limits<float>::quiet_NaN());
    EXPECT_FALSE(g.has_value);
    EXPECT_EQ(compact_gauge_value_text(g.has_value, g.percent), "\u2014");
    EXPECT_EQ(compact_gauge_value_text(true, 42.4f), "42%");
}

class CompactGaugeDrawing : public ui::testing::HeadlessPainters {};

TEST_F(CompactGaugeDrawing, NarrowGaugeTakesSeventyTwoPointsAndFillsToThePercent) {
    window_size_ = ImVec2(50, 200);  // 30 points of content
    float taken = 0;
    run_frame([&](ImDrawList& painter) {
        const float left = ImGui::GetCursorScreenPos().x;
        draw_compact_percent_gauge("CTX", true, 50.0f, "hover");
        // Read right after the draw call, since ImGui's item rectangle describes the last
        // submitted item.
        taken = ImGui::GetItemRectMax().x - left;
        // Shapes are told apart by their exact colour, so a palette change in the gauge has to be
        // repeated here.
        const ui::testing::Bounds fill = ui::testing::bounds_of(painter, ui::Color32{0, 237, 255, 255});
        const ui::testing::Bounds track = ui::testing::bounds_of(painter, ui::Color32{29, 29, 31, 140});
        ASSERT_GT(fill.count, 0);
        // The label takes 38 points on the left and the value 24 on the right, leaving a track of
        // 72 - 38 - 24 = 10 points. At 50% the fill covers 5 of them and ends at left + 43.
        EXPECT_NEAR(track.left, left + 38, 0.5f);
        EXPECT_NEAR(track.right, left + 72 - 24, 0.5f);
        EXPECT_NEAR(fill.right, left + 38 + (72 - 38 - 24) * 0.5f, 0.5f);
    });
    EXPECT_FLOAT_EQ(taken, 72.0f);
}

TEST_F(CompactGaugeDrawing, GaugeRowIsTheLabeledBarWithAFractionAndGreyTextWithout) {
    // A fraction above 1 still gets a bar, but NaN and infinity are treated like a missing
    // fraction and give plain text.
    struct Case {
        std::optional<float> fraction;
        bool bar;
    } cases[] = {{0.5f, true}, {1.5f, true}, {std::nullopt, false},
                 {std::numeric_limits<float>::quiet_NaN(), false}, {std::numeric_limits<float>::infinity(), false}};
    for (const Case& c : cases) {
        // -1 in the trace stands for the case without a fraction.
        SCOPED_TRACE(c.fraction ? *c.fraction : -1.0f);
        run_frame([&](ImDrawList& painter) {
            draw_optional_gauge_row("Context", c.fraction, "42% used");
            const ui::testing::Bounds track = ui::testing::bounds_of(painter, ui::kGaugeTrack);
            if (c.bar) {
                EXPECT_FLOAT_EQ(ImGui::GetItemRectSize().x, ui::testing::kContentWidth);
                EXPECT_FLOAT_EQ(ImGui::GetItemRectSize().y, 16.0f);
                EXPECT_GT(track.count, 0) << "the gauge bar's track";
            } else {
                EXPECT_EQ(track.count, 0);
                EXPECT_GT(ui::testing::bounds_of(painter, ui::Color32{160, 160, 170, 255}).count, 0)
                    << "the row text in label grey";
            }
        });
    }
}

}  // namespace
}  // namespace vantoril::window::view
