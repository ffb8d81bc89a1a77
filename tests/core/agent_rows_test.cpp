// What the agent rows and card pieces show: the spaced headings, the manager
// snapshot gauge's text and warning, and remote agent documents.
#include "core/agent_rows.h"

#include <gtest/gtest.h>


namespace vantoril::window {
namespace {

TEST(AgentRowTexts, LetterSpacedHeadings) {
    // One space goes between neighbouring characters, and a space in the source counts as a
    // character, so words end up three spaces apart.
    EXPECT_EQ(letter_space_uppercase("Team rows"), "T E A M   R O W S");
    EXPECT_EQ(letter_space_uppercase(" a  b "), "  A     B  ");
    EXPECT_EQ(letter_space_uppercase("x"), "X");
    EXPECT_EQ(letter_space_uppercase(""), "");
    // Works on characters, not bytes: the accented letters are raised to capitals and kept whole.
    EXPECT_EQ(letter_space_uppercase("\u00e9t\u00e9"), "\u00c9 T \u00c9");
}

TEST(AgentRowTexts, SnapshotGauge) {
    constexpr std::uint64_t limit = 8'323'072;
    SnapshotGaugeText g = snapshot_gauge_text(6'291'457, limit, false);
    // The warning starts above three quarters of the limit, which is 6242304 here; that value
    // itself does not warn.
    EXPECT_TRUE(g.headroom_low);
    EXPECT_EQ(g.text, "Manager snapshot: 6291457 / 8323072 bytes");
    EXPECT_FLOAT_EQ(g.fraction, 6291457.0f / 8323072.0f);
    EXPECT_FALSE(snapshot_gauge_text(6'242'304, limit, false).headroom_low) << "exactly three quarters";

    // While an update is pending the saved size is out of date, so the bar is empty and nothing
    // warns, although 8000000 is past three quarters.
    g = snapshot_gauge_text(8'000'000, limit, true);
    EXPECT_EQ(g, (SnapshotGaugeText{"Manager snapshot: last saved 8000000 / 8323072 bytes; update pending", 0.0f, false}));
    EXPECT_EQ(snapshot_gauge_text(std::nullopt, limit, false),
              (SnapshotGaugeText{"Manager snapshot: size unavailable / 8323072 bytes", 0.0f, false}));
}

TEST(AgentRowTexts, SessionHistoryHover) {
    EXPECT_EQ(session_history_hover("th-1"),
              "Provider session th-1. Opens temporarily unless you explicitly keep its agent.");
}

}  // namespace
}  // namespace vantoril::window
