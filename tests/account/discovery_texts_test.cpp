// The discovery section's sentences, chosen by the handle's state.
#include <gtest/gtest.h>

#include "account/discovery_texts.h"

namespace vantoril::account {
namespace {

TEST(DiscoveryTexts, DirectoryAgeByItsBounds) {
    // The fixed update time; each case moves only "now" around it. Units round down, so 3599
    // seconds give 3599 / 60 = 59 minutes and 86399 seconds give 23 hours, and the larger unit
    // starts exactly at 60, 3600 and 86400. With now at t - 1 an unsigned difference would wrap to
    // a huge age, so that case expects the unavailable sentence, as does a missing clock.
    const std::uint64_t t = 1700000000;
    const struct {
        std::optional<std::uint64_t> now;
        const char* text;
    } cases[] = {
        {t + 59, "Directory updated less than a minute ago."},
        {t + 60, "Directory updated 1 minutes ago."},
        {t + 3599, "Directory updated 59 minutes ago."},
        {t + 3600, "Directory updated 1 hours ago."},
        {t + 86399, "Directory updated 23 hours ago."},
        {t + 86400, "Directory updated 1 days ago."},
        {t - 1, "Directory update time is unavailable."},
        {std::nullopt, "Directory update time is unavailable."},
    };
    for (const auto& c : cases) EXPECT_EQ(directory_age_text(c.now, t), c.text);
}

TEST(DiscoveryTexts, StatusHeadingsAndDetails) {
    // For Ready the second argument picks the sentence: true gives the one about available
    // workspaces, false the one saying that sharing is off.
    EXPECT_EQ(discovery_status_text(DiscoveryStatus::Ready, true).sentence,
              "Active local workspaces are available for the signed-in account.");
    EXPECT_EQ(discovery_status_text(DiscoveryStatus::Ready, false).sentence,
              "Workspace sharing is off. Local work continues on this computer.");
    EXPECT_TRUE(discovery_status_text(DiscoveryStatus::Starting, false).spinner);
    EXPECT_EQ(discovery_status_text(DiscoveryStatus::Synchronizing, false).sentence,
              "Looking for workspaces on your devices…");
    EXPECT_EQ(discovery_status_text(DiscoveryStatus::Revoked, false).heading, "This computer is no longer registered");
    const DiscoveryStatusText registering = discovery_status_text(static_cast<DiscoveryStatus>(3), false);
    EXPECT_TRUE(registering.spinner);
    EXPECT_EQ(registering.sentence, "Registering this computer…");
    // A value outside the tested statuses falls back to the not configured heading instead of an
    // empty one.
    EXPECT_EQ(discovery_status_text(static_cast<DiscoveryStatus>(42), false).heading,
              "Workspace discovery is not configured");
    EXPECT_EQ(discovery_detail_text(8),
              "Workspace discovery is temporarily unavailable. Last-known entries may be stale.");
    EXPECT_EQ(discovery_detail_text(11),
              "This computer's presence session expired or was replaced. Its device registration is retained.");
    // A successful run has no detail to show, so the text is empty.
    EXPECT_TRUE(discovery_detail_text(kRunSucceeded).empty());
}

}  // namespace
}  // namespace vantoril::account
