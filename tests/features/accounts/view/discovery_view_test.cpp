// The discovery rows and buttons drawn headless: "Open view" opens only an
// online workspace of a ready handle with a host link, and Refresh and Retry
// take no click while the handle is busy.
#include <gtest/gtest.h>
#include <imgui.h>

#include "features/accounts/view/discovery_view.h"
#include "ui/painters_headless.h"

namespace vantoril::account::view {
namespace {

class Network final : public RemoteViewerNetwork {
public:
    bool link = true;
    std::vector<std::string> opened;
    bool has_gateway() const override { return true; }
    bool has_host_link() const override { return link; }
    // No test here sets it, so draw_remote_workspace_row sees an empty active key, and no
    // workspace counts as already viewed.
    std::string active;
    std::string active_viewer_key() const override { return active; }
    void open_remote_workspace_viewer(const std::string& row_key, const std::string&) override {
        opened.push_back(row_key);
    }
};

class DiscoveryViewTest : public ui::testing::HeadlessPainters {
protected:
    // Draws once to find the last item's rectangle, then clicks its centre.
    template <class Draw>
    void click_last_item(Draw draw) {
        ImVec2 centre;
        // ImGui reports the rectangle of the last item submitted, so it has to be read inside this
        // frame, right after draw() and before anything else is drawn.
        run_frame([&](ImDrawList&) {
            draw();
            const ImVec2 a = ImGui::GetItemRectMin(), b = ImGui::GetItemRectMax();
            centre = ImVec2((a.x + b.x) / 2, (a.y + b.y) / 2);
        });
        // A button acts on release over the item that took the press, so the pointer first rests
        // there, then presses, then lets go. The item is drawn again in all three frames, because
        // ImGui keeps no widget that is not submitted.
        run_frame([&](ImDrawList&) { draw(); }, centre);
        run_frame([&](ImDrawList&) { draw(); }, centre, true);
        run_frame([&](ImDrawList&) { draw(); }, centre, false);
    }
};

// The first case meets every condition, and each later one breaks a single condition, so a failure
// names the rule that was lost.
TEST_F(DiscoveryViewTest, OpenViewNeedsAReadyHandleAHostLinkAndAnOnlineWorkspace) {
    const CachedDevice desk{"device-1", "Desk", false, DevicePresence::Online, {}};
    struct Case {
        const char* name;
        DiscoveryStatus status;
        bool link;
        DevicePresence presence;
        bool opens;
    };
    const Case cases[] = {
        {"ready, linked, online", DiscoveryStatus::Ready, true, DevicePresence::Online, true},
        {"offline workspace", DiscoveryStatus::Ready, true, DevicePresence::Offline, false},
        {"no host link", DiscoveryStatus::Ready, false, DevicePresence::Online, false},
        {"degraded", DiscoveryStatus::Degraded, true, DevicePresence::Online, false},
    };
    for (const Case& c : cases) {
        // Built anew for each case, so openings from an earlier case cannot be counted in this
        // one.
        Network network;
        network.link = c.link;
        DiscoveryView handle;
        handle.status = c.status;
        // The desk itself stays online in all cases; only the workspace's own presence changes, so
        // the offline case cannot pass because of the device.
        const CachedWorkspace harbour{"ws-1", "Harbour", c.presence};
        click_last_item([&] { draw_remote_workspace_row(desk, harbour, network, handle); });
        EXPECT_EQ(network.opened.size(), c.opens ? 1u : 0u) << c.name;
    }
}

TEST_F(DiscoveryViewTest, RefreshAndRetryTakeNoClickWhileBusy) {
    for (const bool busy : {false, true}) {
        DiscoveryView handle;
        handle.generation = 7;
        // With a retry offered, Retry is the last item drawn, which is where click_last_item aims.
        handle.retry_offered = true;
        handle.busy = busy;
        // Lives outside the drawing lambda, so an action reported in any of the four frames is
        // still there to check afterwards.
        std::optional<DiscoveryAction> action;
        click_last_item([&] { draw_discovery_buttons(handle, action); });
        if (busy) {
            EXPECT_FALSE(action);
        } else {
            // Stops the test before the two reads below dereference an empty optional.
            ASSERT_TRUE(action);
            EXPECT_EQ(action->kind, DiscoveryActionKind::Retry);
            EXPECT_EQ(action->generation, 7u);
        }
    }
}

TEST(RemoteWorkspaceEntries, EveryWorkspaceOfTheOtherDevicesInOrder) {
    DiscoveryView handle;
    // The ids are out of order on purpose: ws-3 comes before ws-2, so a result sorted by id would
    // fail. A revoked workspace is still listed, only not as online.
    handle.devices = {
        CachedDevice{"device-0", "This one", true, DevicePresence::Online,
                     {CachedWorkspace{"ws-self", "Own", DevicePresence::Online}}},
        CachedDevice{"device-1", "Desk", false, DevicePresence::Online,
                     {CachedWorkspace{"ws-1", "Harbour", DevicePresence::Online},
                      CachedWorkspace{"ws-3", "Yard", DevicePresence::Revoked}}},
        CachedDevice{"device-2", "Old laptop", false, DevicePresence::Offline,
                     {CachedWorkspace{"ws-2", "Test profile", DevicePresence::Offline}}},
    };
    // In each wanted entry the first flag is true only for an online workspace, and the second
    // only where its key equals the active one.
    const struct {
        const char* active;
        std::vector<RemoteWorkspaceEntry> want;
    } cases[] = {
        {"",
         {{"ws-1", "Harbour", "Harbour \u00b7 Desk", true, false},
          {"ws-3", "Yard", "Yard \u00b7 Desk", false, false},
          {"ws-2", "Test profile", "Test profile \u00b7 Old laptop", false, false}}},
        {"ws-2",
         {{"ws-1", "Harbour", "Harbour \u00b7 Desk", true, false},
          {"ws-3", "Yard", "Yard \u00b7 Desk", false, false},
          {"ws-2", "Test profile", "Test profile \u00b7 Old laptop", false, true}}},
        // This computer's own workspace is never one to view remotely.
        {"ws-self",
         {{"ws-1", "Harbour", "Harbour \u00b7 Desk", true, false},
          {"ws-3", "Yard", "Yard \u00b7 Desk", false, false},
          {"ws-2", "Test profile", "Test profile \u00b7 Old laptop", false, false}}},
    };
    for (const auto& c : cases) EXPECT_EQ(remote_workspace_entries(handle, c.active), c.want) << c.active;
    EXPECT_EQ(remote_workspace_hover(true), "Remote device registration \u00b7 Online");
    EXPECT_EQ(remote_workspace_hover(false), "Remote device registration \u00b7 Offline");
}

}  // namespace
}  // namespace vantoril::account::view
