// The room window of a remote host's campus: opened for a room of the host's
// list, driven headless by keys, and what each of its presses asks of the
// campus.
#include "features/campus/view/remote_team_section.h"

#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <string>
#include <vector>

#include "ui/input_events.h"
#include "ui/keyboard_headless.h"
#include "ui/shared_fonts.h"

namespace vantoril::campus::view {
namespace {

// Rooms Docks (11) and Mill (12); Mill holds agent 9 and the host's terminal 3.
RemoteCampusRooms two_rooms() {
    // The vectors run in parallel: position 1 in each of them is Mill, id 12. The entries map is
    // keyed by roster row instead, so each row of Mill's roster has its own entry.
    RemoteCampusRooms rooms;
    rooms.group_ids = {11, 12};
    rooms.room_names = {"Docks", "Mill"};
    rooms.seats = {2, 2};
    rooms.rosters.resize(2);
    CampusAgentRow agent;
    agent.key = CampusRowKey::agent(9);
    CampusAgentRow terminal;
    terminal.key = CampusRowKey::terminal(3);
    rooms.rosters[1] = {agent, terminal};
    rooms.entries[agent.key] = RemoteCampusEntry{100000, 9, std::nullopt};
    rooms.entries[terminal.key] = RemoteCampusEntry{0, std::nullopt, 3};
    return rooms;
}

TEST(RemoteRoomWindow, OpensForAListedRoomWithItsCurrentName) {
    const RemoteCampusRooms rooms = two_rooms();
    // The second argument is a zero-based position in the list, while the window keeps the room's
    // id: position 1 gives id 12. Position 2 is one past the end and opens nothing.
    EXPECT_EQ(open_remote_room_window(rooms, 1), (RemoteRoomWindow{12, "Mill"}));
    EXPECT_EQ(open_remote_room_window(rooms, 2), std::nullopt);
}

TEST(RemoteRoomWindow, EachPressAsksItsRequestOfTheRoom) {
    using window::RoomPopupRequest;
    struct Case {
        RoomPopupRequest pressed;
        std::optional<CampusRequest> request;
    };
    // From this table the loop takes whether there is a request and which alternative it is. The
    // name and room inside are compared with literals further down, so a changed payload here
    // needs the same change there.
    const Case cases[] = {
        {RoomPopupRequest::Rename, CampusRequest{RenameRoom{" Quay ", 1}}},
        {RoomPopupRequest::OpenManager, CampusRequest{AssignRoomManager{1}}},
        {RoomPopupRequest::ResetArrangement, CampusRequest{ResetArrangement{}}},
        {RoomPopupRequest::DeleteRoom, CampusRequest{DeleteRoom{1}}},
        {RoomPopupRequest::None, std::nullopt},
    };
    for (const Case& c : cases) {
        const std::optional<CampusRequest> got = room_window_request(c.pressed, 1, " Quay ");
        ASSERT_EQ(got.has_value(), c.request.has_value()) << static_cast<int>(c.pressed);
        // For None both sides are empty, and `got` must not be dereferenced.
        if (!got) continue;
        ASSERT_EQ(got->index(), c.request->index()) << static_cast<int>(c.pressed);
        if (const auto* rename = std::get_if<RenameRoom>(&*got)) {
            EXPECT_EQ(rename->name, " Quay ");
            EXPECT_EQ(rename->room, 1u);
        }
        if (const auto* manager = std::get_if<AssignRoomManager>(&*got)) EXPECT_EQ(manager->room, 1u);
        if (const auto* deletion = std::get_if<DeleteRoom>(&*got)) EXPECT_EQ(deletion->room, 1u);
    }
}

// Each test starts with Mill's window open. The draw call gets `open_` and `rooms_` on every
// frame, so a test follows the window through `open_` and changes the host's list through
// `rooms_`.
class RemoteRoomWindowFrames : public ::testing::Test {
protected:
    void SetUp() override {
        // The context borrows the shared atlas, so destroying it in TearDown leaves the fonts for
        // the next test.
        context_ = ImGui::CreateContext(&ui::testing::shared_fonts().atlas);
        ImGuiIO& io = ImGui::GetIO();
        // Without a settings file no window layout is loaded from or saved to disk between runs.
        io.IniFilename = nullptr;
        io.DisplaySize = ImVec2(1200, 800);
        io.DeltaTime = 1.0f / 60.0f;
        ui::testing::enable_keyboard_navigation();
        ASSERT_TRUE(ui::testing::shared_fonts().built) << "DejaVu fonts (fonts-dejavu-core) are needed";
    }
    void TearDown() override { ImGui::DestroyContext(context_); }

    // One frame with these keys pressed and these characters typed in it.
    std::optional<CampusRequest> frame(std::vector<int> keys = {}, std::string typed = {}) {
        ImGuiIO& io = ImGui::GetIO();
        io.MousePos = ImVec2(-1, -1);
        // Keys are down for this one frame and released after it, so the same key in a later call
        // counts as a new press.
        for (int k : keys) io.KeysDown[k] = true;
        for (char ch : typed) io.AddInputCharacter(static_cast<unsigned>(ch));
        ImGui::NewFrame();
        std::optional<CampusRequest> out = draw_remote_room_window(open_, rooms_);
        ImGui::EndFrame();
        for (int k : keys) io.KeysDown[k] = false;
        return out;
    }
    // Until the window's name field has the keyboard.
    void until_focused() {
        for (int i = 0; i < 5 && !ImGui::GetIO().WantTextInput; ++i) EXPECT_FALSE(frame());
        ASSERT_TRUE(ImGui::GetIO().WantTextInput);
    }

    ImGuiContext* context_ = nullptr;
    // Must stay declared before `open_`, whose initializer reads it.
    RemoteCampusRooms rooms_ = two_rooms();
    std::optional<RemoteRoomWindow> open_ = open_remote_room_window(rooms_, 1);
};

TEST_F(RemoteRoomWindowFrames, EnterInTheNameFieldRenamesTheRoomAndCloses) {
    until_focused();
    // ImGui hashes a name from "###" on, so the window is found whatever room name its title
    // shows.
    const ImGuiWindow* shown = ImGui::FindWindowByName("###remote-room-rename");
    ASSERT_NE(shown, nullptr);
    EXPECT_STREQ(shown->Name, "Room \u00b7 Mill###remote-room-rename");
    // Focus selects the name, so typing replaces it.
    EXPECT_FALSE(frame({}, " Quay "));
    ASSERT_TRUE(open_);
    EXPECT_EQ(open_->name_edit, " Quay ");
    const std::optional<CampusRequest> asked = frame({ui::key::ENTER});
    ASSERT_TRUE(asked);
    const auto* rename = std::get_if<RenameRoom>(&*asked);
    ASSERT_NE(rename, nullptr);
    EXPECT_EQ(rename->name, " Quay ") << "the host trims and checks it";
    // The window holds id 12; the request carries that room's position in the list, 1.
    EXPECT_EQ(rename->room, 1u);
    EXPECT_FALSE(open_);
    EXPECT_FALSE(frame());
}

TEST_F(RemoteRoomWindowFrames, EscapeInTheNameFieldClosesWithNothingAsked) {
    until_focused();
    // The edited name makes sure that Escape drops a real change.
    EXPECT_FALSE(frame({}, "x"));
    EXPECT_FALSE(frame({ui::key::ESCAPE}));
    EXPECT_FALSE(open_);
}

TEST_F(RemoteRoomWindowFrames, ARoomTheHostNoLongerHasClosesItsWindow) {
    EXPECT_FALSE(frame());
    ASSERT_TRUE(open_);
    // Id 12 leaves the list while the window still holds it, so the next draw finds no room for
    // it.
    rooms_.group_ids = {11};
    rooms_.room_names = {"Docks"};
    rooms_.rosters.resize(1);
    EXPECT_FALSE(frame());
    EXPECT_FALSE(open_);
}

}  // namespace
}  // namespace vantoril::campus::view
