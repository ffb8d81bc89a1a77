// The campus in the real program's window on a virtual X server: a seeded
// workspace's rooms on the canvas, a room dragged to a new place that the
// saved settings keep, and a Codex agent launched from a room's desk wheel
// (the real CLI against a scripted model server on loopback) at that room's
// first desk.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <optional>
#include <utility>

#include "agents/codex/codex_model_server.h"
#include "features/campus/campus.h"
#include "features/campus/view/campus_view.h"
#include "storage/settings_json.h"
#include "shell/sidebar_layout.h"
#include "support/files.h"
#include "support/peers.h"
#include "desks/view/agent_desk.h"
#include "desks/view/card_controls.h"
#include "desks/view/agent_inspector.h"
#include "ui/palette.h"
#include "shell/window_chrome.h"
#include "window_drive.h"

namespace vantoril {
namespace {

namespace fs = std::filesystem;
using test::click;
using test::kScreen;

using vantoril::test::codex_cli;
const std::vector<std::uint64_t> kSeats = {2, 2, 3};

class CampusEndToEnd : public test::WindowDriveTest {
protected:
    void SetUp() override {
        test::WindowDriveTest::SetUp();
        project_ = home_ / "projects" / "harbour";
        fs::create_directories(project_);
    }

    storage::Settings seeded() const {
        storage::Settings s;
        s.next_identity = 20;
        storage::Workspace w;
        w.id = storage::WorkspaceId{10};
        w.name = "Harbour works";
        w.directory = project_.string();
        w.groups = {"Docks", "Harbour", "Yard"};
        w.group_ids = {storage::GroupId{11}, storage::GroupId{12}, storage::GroupId{13}};
        w.seats = kSeats;
        s.workspaces = {w};
        return s;
    }

    storage::Settings saved() {
        auto read = storage::read_settings(test::read_file(settings_file()));
        EXPECT_TRUE(read) << (read ? "" : read.error());
        return read ? *read : storage::Settings{};
    }

    // The Codex CLI on the program's PATH, pointed at the scripted model
    // server; false when the peer is missing.
    bool use_codex(const test::ScriptedModelServer& model) {
        if (!test::require_peer(codex_cli.string())) return false;
        fs::create_directories(home_ / "bin");
        fs::create_symlink(codex_cli, home_ / "bin" / "codex");
        env_["PATH"] = (home_ / "bin").string() + ":/usr/bin:/bin";
        const fs::path codex_home = root_ / "profile" / "data" / "provider-defaults" / "codex-0";
        fs::create_directories(codex_home);
        std::ofstream(codex_home / "config.toml")
            << "model = \"mock-model\"\nmodel_provider = \"mock_provider\"\napproval_policy = \"never\"\n"
               "sandbox_mode = \"read-only\"\n\n[model_providers.mock_provider]\nname = \"Mock\"\n"
               "base_url = \"http://127.0.0.1:"
            << model.port() << "/v1\"\nwire_api = \"responses\"\nrequest_max_retries = 0\nstream_max_retries = 0\n";
        return true;
    }

    // A room's first desk on the screen, with this many agents in each room.
    ui::Rect first_desk(std::size_t room, const std::vector<std::size_t>& agents) const {
        const campus::view::CampusScreenPlaces at = places();
        const auto world = campus::campus_room_rects({3, kSeats, nullptr, agents, std::nullopt});
        const ui::Rect d = campus::place_campus_desk({world[room], campus::campus_desk_columns(world[room].width()), 0,
                                                      campus::kRoleWorker, false, std::nullopt});
        const ui::Rect r = at.rooms[room];
        return {r.left + (d.left - world[room].left) * at.scale, r.top + (d.top - world[room].top) * at.scale,
                r.left + (d.right - world[room].left) * at.scale, r.top + (d.bottom - world[room].top) * at.scale};
    }

    // Where the campus draws the seeded rooms in the central area.
    campus::view::CampusScreenPlaces places() const {
        const std::vector<std::size_t> agents(3, 0);
        return campus::view::campus_screen_places(window::frame_layout(kScreen, false).central,
                                                  {3, kSeats, nullptr, agents, std::nullopt});
    }

    fs::path project_;
};

// Pixels of the area in the colour's hue, at any brightness above a floor:
// thin anti-aliased lines blend with the dark canvas.
int count_colour(const ui::RgbaImage& shot, ui::Rect area, ui::Color32 c, int /*tolerance*/) {
    const float cn = std::sqrt(float(c.r * c.r + c.g * c.g + c.b * c.b));
    int n = 0;
    for (float y = area.top; y < area.bottom; ++y) {
        for (float x = area.left; x < area.right; ++x) {
            const test::Pixel p = test::pixel(shot, x, y);
            const float pn = std::sqrt(float(p.r * p.r + p.g * p.g + p.b * p.b));
            if (pn < 90.0f) continue;
            const float cosine = (p.r * c.r + p.g * c.g + p.b * c.b) / (pn * cn);
            n += cosine > 0.985f;
        }
    }
    return n;
}

TEST_F(CampusEndToEnd, ASeededWorkspaceShowsItsRoomsAndADraggedRoomKeepsItsPlace) {
    seed_settings(storage::write_settings_text(seeded()));
    const campus::view::CampusScreenPlaces at = places();
    const ui::Rect handle = at.move_handles[0];
    const ui::Vec2 grab{handle.left + 30, (handle.top + handle.bottom) / 2};
    // Up and to the left, into the canvas's free corner: clear of the other rooms.
    const ui::Vec2 drop{grab.x - 12, grab.y - 16};

    // The second room's "•••" opens its room window, where it gets a new name.
    test::Drive run = drive({test::drag(grab, drop, "moved"), click(at.edit_handles[1].center(), "room-window"),
                             test::press_key("ctrl+a", "name-selected"), test::type_text("Quay", "typed"),
                             test::press_key("Return", "renamed")},
                            "campus-rooms");
    EXPECT_EQ(run.program_code, 0) << run.err;

    // Each room's outline in its accent colour: cyan, violet, pink.
    const std::array<ui::Color32, 3> accents = {ui::Color32::rgb(0x00EDFF), ui::Color32::rgb(0xB653FF),
                                                ui::Color32::rgb(0xFF4AC4)};
    for (std::size_t i = 0; i < 3; ++i) {
        const ui::Rect r = at.rooms[i];
        const ui::Rect left_wall{r.left - 1, r.top + 40, r.left + 3, r.bottom - 40};
        EXPECT_GT(count_colour(run.shots["start"], left_wall, accents[i], 40), 20)
            << "room " << i << " outlined at its place";
    }

    // The room moved by the pointer's travel over the scale, and the saved
    // settings keep its frame (frame space: world y - 210).
    const storage::Settings after = saved();
    ASSERT_EQ(after.workspaces.size(), 1u);
    const auto& frames = after.workspaces[0].room_frames;
    ASSERT_EQ(frames.count(0), 1u) << "the dragged room's frame was saved";
    const storage::RoomFrame f = frames.at(0);
    const float dx = (drop.x - grab.x) / at.scale, dy = (drop.y - grab.y) / at.scale;
    EXPECT_NEAR(f[0], 25.0f + dx, 3.0f / at.scale);
    EXPECT_NEAR(f[1], 32.0f + dy, 3.0f / at.scale);
    EXPECT_NEAR(f[2], 440.0f, 0.01f);
    EXPECT_NEAR(f[3], 296.0f + 176.0f, 0.01f);
    EXPECT_EQ(frames.size(), 1u) << "the other rooms keep their default places";
    // Under load the select-all can arrive before the field is active: the
    // typed text may follow the old name.
    EXPECT_TRUE(after.workspaces[0].groups[1].ends_with("Quay")) << after.workspaces[0].groups[1];

    // The moved room's outline is drawn at its new place.
    const ui::Rect moved = at.rooms[0];
    const ui::Rect new_wall{moved.left + (drop.x - grab.x) - 1, moved.top + (drop.y - grab.y) + 40,
                            moved.left + (drop.x - grab.x) + 3, moved.bottom + (drop.y - grab.y) - 40};
    EXPECT_GT(count_colour(run.shots["moved"], new_wall, accents[0], 40), 20);
}

// A room dragged onto another, the press, moves and release taken in at once
// as a busy program does: it travelled with the pointer, and is saved clear
// of the room it was dropped on, beside it.
TEST_F(CampusEndToEnd, ARoomDroppedOnAnotherFollowsThePointerAndComesToRestBesideIt) {
    seed_settings(storage::write_settings_text(seeded()));
    const campus::view::CampusScreenPlaces at = places();
    const std::vector<std::size_t> agents(3, 0);
    const std::vector<ui::Rect> world = campus::campus_room_rects({3, kSeats, nullptr, agents, std::nullopt});
    const ui::Rect handle = at.move_handles[0];
    const ui::Vec2 grab{handle.left + 30, (handle.top + handle.bottom) / 2};
    // The first room's top-left corner onto the middle of the second room.
    const ui::Vec2 drop{grab.x + (at.rooms[1].center().x - at.rooms[0].left),
                        grab.y + (at.rooms[1].center().y - at.rooms[0].top)};
    test::Drive run = drive({test::drag_at_once(grab, drop, "dropped")}, "campus-room-drop");
    EXPECT_EQ(run.program_code, 0) << run.err;

    const storage::Settings after = saved();
    ASSERT_EQ(after.workspaces.size(), 1u);
    const auto& frames = after.workspaces[0].room_frames;
    ASSERT_EQ(frames.count(0), 1u) << "the dropped room's frame was saved";
    const storage::RoomFrame f = frames.at(0);
    const ui::Rect rest{static_cast<float>(f[0]), static_cast<float>(f[1]) + campus::kFrameOffsetY,
                        static_cast<float>(f[0] + f[2]), static_cast<float>(f[1] + f[3]) + campus::kFrameOffsetY};
    // Where the pointer took it, then to its nearest clear place.
    const ui::Rect carried = campus::campus_moved_room(world[0], {(drop.x - grab.x) / at.scale, (drop.y - grab.y) / at.scale});
    std::vector<ui::Rect> rooms = world;
    rooms[0] = carried;
    const std::optional<ui::Rect> expected = campus::campus_room_drop(rooms, 0, carried);
    ASSERT_TRUE(expected);
    EXPECT_NEAR(rest.left, expected->left, 3.0f / at.scale);
    EXPECT_NEAR(rest.top, expected->top, 3.0f / at.scale);
    for (std::size_t other : {1u, 2u}) {
        const ui::Rect o = world[other];
        const bool apart = rest.right + campus::kRoomDropGap <= o.left + 0.5f ||
                           o.right + campus::kRoomDropGap <= rest.left + 0.5f ||
                           rest.bottom + campus::kRoomDropGap <= o.top + 0.5f ||
                           o.bottom + campus::kRoomDropGap <= rest.top + 0.5f;
        EXPECT_TRUE(apart) << "room 0 rests clear of room " << other;
    }
}

TEST_F(CampusEndToEnd, KeptAgentsSitAtTheirRoomsDesksJoinedByTheirLinkRoute) {
    test::ScriptedModelServer model("unused");
    if (!use_codex(model)) return;
    storage::Settings settings = seeded();
    auto kept = [](std::uint64_t id, std::string name, std::uint64_t room) {
        storage::ConversationProfile c;
        c.agent_id = id;
        c.name = std::move(name);
        c.workspace_id = 10;
        c.group_id = 11 + room;
        c.group = room;
        c.runtime.restore = true;
        return c;
    };
    settings.conversations = {kept(7, "Codex 7", 0), kept(8, "Codex 8", 1)};
    // Steady pictures: the link's moving dots would keep the window from settling.
    settings.campus_reduced_motion = true;
    settings.workspaces[0].collaboration.links = {
        {storage::AgentId{7}, storage::AgentId{8}, "review the build", storage::LinkKind::Handoff, std::nullopt, std::nullopt}};
    seed_settings(storage::write_settings_text(settings));

    const ui::Rect docks = first_desk(0, {1, 1, 0}), harbour = first_desk(1, {1, 1, 0});
    const window::view::AgentDeskLayout desk_view =
        window::view::agent_desk_layout(test::agent_desk_area());
    // Both agents are stopped at their desks before the window closes.
    test::Drive run = drive({test::press_key("shift", "settled"), click(docks.center(), "docks-desk"),
                             click(desk_view.first_button.center(), "docks-stopped"),
                             click(desk_view.close_button.center(), "back"), click(harbour.center(), "harbour-desk"),
                             click(desk_view.first_button.center(), "harbour-stopped"),
                             click(desk_view.close_button.center(), "stopped")},
                            "campus-kept");
    EXPECT_EQ(run.program_code, 0) << run.err;

    const ui::RgbaImage& shot = run.shots["settled"];
    const ui::Color32 codex = ui::Color32::rgb(0x55EBC1);
    EXPECT_GT(count_colour(shot, docks, codex, 0), 20) << "Codex 7 at Docks' first desk";
    EXPECT_GT(count_colour(shot, harbour, codex, 0), 20) << "Codex 8 at Harbour's first desk";
    // The handoff's route leaves Codex 7's desk by its right edge towards Harbour, in cyan.
    const ui::Rect gap{docks.right + 2, docks.top, harbour.left - 2, docks.bottom};
    EXPECT_GT(count_colour(shot, gap, ui::Color32::rgb(0x00EDFF), 0), 5) << "the link's route between the desks";
}

// The green of Codex's logo, as the desk wheel shows it on the Codex entry.
constexpr ui::Color32 kCodexLogo = ui::Color32::rgb(0x10A37F);

// The Codex setup form of the open desk, as the screen shows it: the bottom
// of the "Account switching" header above it, once the form's coordination
// checkbox stands two rows below its model choice.
std::optional<float> codex_setup_form(const ui::RgbaImage& shot, float font) {
    const ui::Rect region = window::view::inspector_region(test::agent_desk_area());
    // The header's fill over the desk, or its hovered fill.
    const ui::Color32 header = ui::Color32::rgb(0x502770);
    const float frame = font + 8.0f;
    float bottom = -1.0f, run = 0.0f;
    for (float y = region.top; y < region.top + 200.0f && bottom < 0; ++y) {
        const test::Pixel p = test::pixel(shot, region.right - 40.0f, y);  // right of its title
        if (test::near(p, header, 10) || test::near(p, ui::SURFACE_HOVER, 1)) {
            ++run;
        } else {
            if (run >= frame - 3.0f) bottom = y;
            run = 0.0f;
        }
    }
    if (bottom < 0) return std::nullopt;
    const float row = bottom + 12.0f + 2 * (frame + 6.0f);
    const ui::Rect label{region.left + frame + 4.0f, row, region.left + 300.0f, row + frame};
    if (test::count_near(shot, label, ui::TEXT, 60) < 30) return std::nullopt;
    return bottom;
}

// A button of the inspector's flow as the frame drew it: a fill in the button
// colour at the flow's left edge, a whole row tall (not cut off by the flow's
// edge) and `width` wide (its label and padding). Its rectangle, or none.
std::optional<ui::Rect> drawn_flow_button(const ui::RgbaImage& shot, ui::Rect flow, float width, float frame) {
    const float x = flow.left + 3.0f;  // inside the fill, left of the label, clear of the rounding
    float run = 0.0f;
    for (float y = flow.top; y <= flow.bottom; ++y) {
        if (y < flow.bottom && test::near(test::pixel(shot, x, y), ui::SURFACE_2, 2)) {
            ++run;
            continue;
        }
        const float top = y - run, mid = y - run / 2;
        const bool whole = run >= frame - 2.0f && run <= frame + 2.0f && top > flow.top && y < flow.bottom;
        run = 0.0f;
        if (!whole) continue;
        if (test::near(test::pixel(shot, flow.left + width - 3.0f, mid), ui::SURFACE_2, 2) &&
            !test::near(test::pixel(shot, flow.left + width + 3.0f, mid), ui::SURFACE_2, 2))
            return ui::Rect{flow.left, top, flow.left + width, y};
    }
    return std::nullopt;
}

// Turns the wheel over the inspector's flow a few notches at a time, as a
// person scrolls to a control below the fold, until the button shows whole;
// the screen that shows it and the button's rectangle there, or none within
// two minutes.
std::optional<std::pair<ui::RgbaImage, ui::Rect>> scroll_to_flow_button(const test::LiveWindow& window, ui::Rect flow,
                                                                         float width, float frame) {
    // Over the flow's right side: the pointer never rests on the button.
    const ui::Vec2 wheel{flow.right - 20.0f, flow.center().y};
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (std::chrono::steady_clock::now() < until) {
        std::optional<ui::Rect> button;
        const auto shown = test::wait_for_screen(window, [&](const ui::RgbaImage& image) {
            button = drawn_flow_button(image, flow, width, frame);
            return button.has_value();
        }, std::chrono::seconds(3));
        if (shown && button) return std::pair{*shown, *button};
        window.scroll(wheel, 2);
    }
    return std::nullopt;
}

TEST_F(CampusEndToEnd, AnAgentLaunchedFromTheDeskWheelAppearsAtThatRoomsDesk) {
    test::ScriptedModelServer model("unused");
    if (!use_codex(model)) return;
    seed_settings(storage::write_settings_text(seeded()));

    const campus::view::CampusScreenPlaces at = places();
    // Harbour's wheel: five providers and eight programs not implemented yet;
    // Codex is the first entry, clockwise from straight up.
    const ui::Vec2 centre = at.rooms[1].center();
    const std::size_t n = 13;
    const float radius = campus::desk_wheel_radius(n);
    const float mid = std::numbers::pi_v<float> / static_cast<float>(n);
    const float r = (radius - campus::kWheelHubRadius) * 0.6f + campus::kWheelHubRadius;
    const ui::Vec2 codex{centre.x + std::sin(mid) * r, centre.y - std::cos(mid) * r};
    const window::view::AgentDeskLayout desk_view =
        window::view::agent_desk_layout(test::agent_desk_area());

    const ui::Rect desk = first_desk(1, {0, 1, 0});

    test::TextMeasure text;
    ASSERT_TRUE(text.ok()) << "DejaVu fonts (fonts-dejavu-core) are needed";
    const float font = text.font_size();
    // The person's new Codex agent waits at its setup form.
    test::Drive run = drive({click(at.add_agent_buttons[1].center(), "wheel"), click(codex, "launched"),
                             test::watch_screen([&](const ui::RgbaImage& shot) {
                                 return codex_setup_form(shot, font).has_value();
                             }, "settled"),
                             click(desk_view.close_button.center(), "campus"),
                             click(desk.center(), "opened"), click(desk_view.first_button.center(), "stopped")},
                            "campus-wheel");
    EXPECT_EQ(run.program_code, 0) << run.err;

    const ui::Color32 codex_colour = ui::Color32::rgb(0x55EBC1);
    EXPECT_EQ(count_colour(run.shots["start"], desk, codex_colour, 30), 0) << "no agent at the desk before";
    EXPECT_GT(count_colour(run.shots["wheel"], {centre.x - 200, centre.y - 200, centre.x + 200, centre.y + 200},
                           ui::Color32::rgb(0xF4F4F5), 60),
              0)
        << "the wheel's badges are drawn";
    EXPECT_GT(count_colour(run.shots["campus"], desk, codex_colour, 30), 20)
        << "the Codex agent's desk, in the provider's colour, in Harbour";
}

// A new Codex agent waiting at its setup form takes the first message typed
// into its composer: Enter creates the conversation with the form's choices
// and the message reaches the model; the desk is ready, at both window sizes.
TEST_F(CampusEndToEnd, TheFirstMessageOfANewCodexAgentCreatesItsConversationAndIsSent) {
    test::ScriptedModelServer model("Hello from the scripted model");
    if (!use_codex(model)) return;
    seed_settings(storage::write_settings_text(seeded()));

    const campus::view::CampusScreenPlaces at = places();
    const ui::Vec2 centre = at.rooms[1].center();
    const std::size_t n = 13;
    const float radius = campus::desk_wheel_radius(n);
    const float mid = std::numbers::pi_v<float> / static_cast<float>(n);
    const float r = (radius - campus::kWheelHubRadius) * 0.6f + campus::kWheelHubRadius;
    const ui::Vec2 codex{centre.x + std::sin(mid) * r, centre.y - std::cos(mid) * r};
    const ui::Vec2 field = test::agent_desk_spots().composer;
    const ui::Vec2 stop = window::view::agent_desk_layout(test::agent_desk_area()).first_button.center();

    test::TextMeasure text;
    ASSERT_TRUE(text.ok()) << "DejaVu fonts (fonts-dejavu-core) are needed";
    const float font = text.font_size();
    test::Drive run = drive({click(at.add_agent_buttons[1].center(), "wheel"), click(codex, "launched"),
                             test::watch_screen([&](const ui::RgbaImage& shot) {
                                 return codex_setup_form(shot, font).has_value();
                             }, "setup"),
                             click(field, "field"), test::type_text("Say hello first", "typed"),
                             test::press_key("Return", "sent"),
                             test::desk_idle("replied", [&] { return model.responses_served() >= 1; }),
                             test::resize_window(960, 600, "small"),
                             test::resize_window(static_cast<int>(kScreen.width()), static_cast<int>(kScreen.height()),
                                                 "back"),
                             click(stop, "stopped")},
                            "first-message-setup");
    EXPECT_EQ(run.program_code, 0) << run.err;
    ASSERT_GE(model.responses_served(), 1) << "the first message reached the model";
    const std::vector<std::string> bodies = model.bodies();
    EXPECT_TRUE(std::any_of(bodies.begin(), bodies.end(),
                            [](const std::string& b) { return b.find("Say hello first") != std::string::npos; }))
        << "the typed text is the turn's message";
}

// The desk wheel, opened from a room's "Add agent", closes on Escape and on
// a click on the empty campus, launching nothing.
TEST_F(CampusEndToEnd, TheDeskWheelClosesOnEscapeAndOnAClickOnTheEmptyCampus) {
    // An installed provider's entry is drawn in the text colour.
    test::ScriptedModelServer model("unused");
    if (!use_codex(model)) return;
    seed_settings(storage::write_settings_text(seeded()));
    const campus::view::CampusScreenPlaces at = places();
    const ui::Vec2 centre = at.rooms[1].center();
    // The wheel's badges are light text over the room's grid, above the
    // button (the button's hover text lies under the pointer).
    const ui::Rect around{centre.x - 200, centre.y - 200, centre.x + 200, at.add_agent_buttons[1].top - 4.0f};
    auto open = [&](const ui::RgbaImage& image) { return test::count_near(image, around, ui::TEXT, 60) > 0; };
    auto window = open_window("campus-wheel-close");
    ASSERT_TRUE(window->ok()) << window->failure();
    const ui::Vec2 empty{at.rooms[0].left - 30.0f, at.rooms[0].center().y};
    for (const char* how : {"Escape", "a click on the empty campus"}) {
        SCOPED_TRACE(how);
        auto wheel = test::click_until(*window, at.add_agent_buttons[1].center(), open);
        ASSERT_TRUE(wheel) << "the desk wheel did not open";
        if (std::string_view(how) == "Escape") window->key("Escape");
        else window->click(empty);
        auto closed = test::wait_for_screen(*window, [&](const ui::RgbaImage& image) { return !open(image); });
        if (!closed) window->keep(window->screen(), std::string("still-open-") + (how[0] == 'E' ? "escape" : "click"));
        EXPECT_TRUE(closed) << "the wheel stayed open";
    }
    EXPECT_EQ(window->close(), 0) << window->errors();
    EXPECT_TRUE(saved().conversations.empty()) << "no agent launched";
}

// A Codex agent launched from the wheel creates no conversation by itself:
// its setup form waits, "Enable workspace coordination tools" is ticked there
// and "Create conversation" starts the thread with the coordination tools on,
// which the desk then offers to disable and the kept agent's profile saves.
TEST_F(CampusEndToEnd, CoordinationIsSwitchedOnAtTheSetupFormOfANewCodexAgent) {
    test::ScriptedModelServer model("unused");
    if (!use_codex(model)) return;
    seed_settings(storage::write_settings_text(seeded()));
    test::TextMeasure text;
    ASSERT_TRUE(text.ok()) << "DejaVu fonts (fonts-dejavu-core) are needed";
    const float font = text.font_size(), frame = font + 8.0f;

    const campus::view::CampusScreenPlaces at = places();
    const ui::Vec2 centre = at.rooms[1].center();
    const std::size_t n = 13;
    const float mid = std::numbers::pi_v<float> / static_cast<float>(n);
    const float r = (campus::desk_wheel_radius(n) - campus::kWheelHubRadius) * 0.6f + campus::kWheelHubRadius;
    const ui::Vec2 codex{centre.x + std::sin(mid) * r, centre.y - std::cos(mid) * r};
    const ui::Rect region = window::view::inspector_region(test::agent_desk_area());

    auto window = open_window("codex-setup");
    ASSERT_TRUE(window->ok()) << window->failure();
    // The wheel is open once its Codex entry shows the provider's logo where
    // it is clicked. Light text near the room proves nothing: the hovered
    // "Add agent" and its hover text are light too, with no wheel open.
    const ui::Rect codex_entry{codex.x - 20.0f, codex.y - 20.0f, codex.x + 20.0f, codex.y + 20.0f};
    auto wheel = test::click_until(*window, at.add_agent_buttons[1].center(), [&](const ui::RgbaImage& image) {
        return test::count_near(image, codex_entry, kCodexLogo, 30) > 100;
    });
    if (!wheel) window->keep(window->screen(), "no-wheel");
    ASSERT_TRUE(wheel) << "the desk wheel did not open";
    std::optional<float> anchor;
    auto form = test::click_until(*window, codex, [&](const ui::RgbaImage& image) {
        anchor = codex_setup_form(image, font);
        return anchor.has_value();
    });
    if (!form) window->keep(window->screen(), "no-form");
    ASSERT_TRUE(form && anchor) << "the new agent's setup form did not show; " << window->errors();
    window->keep(*form, "form");
    // No conversation yet: nothing offers to disable coordination.
    const ui::Rect disable{region.left, *anchor + 6.0f, region.left + 150.0f, *anchor + 6.0f + frame};
    EXPECT_LT(test::count_near(*form, disable, ui::SURFACE_2, 2), 200);

    // Model, edits, coordination, then the two notes and the button.
    const float rows = *anchor + 12.0f;
    const ui::Rect checkbox{region.left, rows + 2 * (frame + 6.0f), region.left + frame, rows + 2 * (frame + 6.0f) + frame};
    // Both boxes, unchecked, show their frames: a person sees two checkboxes.
    const ui::Rect edits_box{region.left, rows + (frame + 6.0f), region.left + frame, rows + (frame + 6.0f) + frame};
    for (const ui::Rect& box : {edits_box, checkbox}) {
        const ui::Rect around{box.left - 3.0f, box.top - 3.0f, box.right + 3.0f, box.bottom + 3.0f};
        EXPECT_GT(test::count_near(*form, around, window::view::kFramedCheckboxBorder, 16), 2 * (frame - 4.0f))
            << "an unchecked box's frame at " << box.top;
    }
    // The form moves while the session starts (its status lines come and go),
    // so the box is found on the screen again before each click, and clicked
    // only while that screen shows it unticked: a second click on a ticked box
    // would clear it.
    const auto box_on = [&](const ui::RgbaImage& image) -> std::optional<ui::Rect> {
        const std::optional<float> top = codex_setup_form(image, font);
        if (!top) return std::nullopt;
        const float at_rows = *top + 12.0f + 2 * (frame + 6.0f);
        return ui::Rect{region.left, at_rows, region.left + frame, at_rows + frame};
    };
    const auto ticked_on = [&](const ui::RgbaImage& image) {
        const std::optional<ui::Rect> box = box_on(image);
        return box && test::count_near(image, *box, ui::ACCENT_CYAN, 40) > 10;
    };
    std::optional<ui::RgbaImage> ticked;
    for (int attempt = 0; attempt < 4 && !ticked; ++attempt) {
        const ui::RgbaImage now = window->screen();
        if (ticked_on(now)) {
            ticked = now;
            break;
        }
        const std::optional<ui::Rect> box = attempt == 0 ? std::optional<ui::Rect>(checkbox) : box_on(now);
        if (box) window->click(box->center());
        ticked = test::wait_for_screen(*window, ticked_on, std::chrono::seconds(20));
    }
    ASSERT_TRUE(ticked) << "the coordination checkbox did not tick";
    window->keep(*ticked, "ticked");
    // "Create conversation", under the two notes, lies below the fold of the
    // inspector's flow (the agent's collaboration section stands above the
    // form): the wheel brings it into view, where the frame shows it.
    const ui::Rect flow{region.left, region.top, region.right, test::agent_desk_spots().transcript.bottom};
    const auto shown = scroll_to_flow_button(*window, flow, text.toolkit_width("Create conversation") + 18.0f, frame);
    ASSERT_TRUE(shown) << "\"Create conversation\" did not come into view; " << window->errors();
    window->keep(shown->first, "create-in-view");
    // Clicked once: the thread may take a while on a busy machine, and a
    // second click there would land on what the desk shows after it.
    window->click(shown->second.center());
    auto created = test::wait_for_screen(*window, [&](const ui::RgbaImage& image) {
        return test::count_near(image, disable, ui::SURFACE_2, 2) > 400;
    }, std::chrono::seconds(110));
    ASSERT_TRUE(created) << "no conversation with coordination on; " << window->errors();
    window->keep(*created, "created");
    // "Stop agent" ends it; the button then reads "Restart agent", so it is clicked once.
    const ui::Rect stop = window::view::agent_desk_layout(test::agent_desk_area()).first_button;
    window->click(stop.center());
    auto stopped = test::wait_for_screen(*window, [&](const ui::RgbaImage& image) {
        int changed = 0;
        for (float y = stop.top; y < stop.bottom; ++y)
            for (float x = stop.left; x < stop.right; ++x) {
                const test::Pixel a = test::pixel(image, x, y), b = test::pixel(*created, x, y);
                changed += std::abs(a.r - b.r) + std::abs(a.g - b.g) + std::abs(a.b - b.b) > 60;
            }
        return changed > 40;
    }, std::chrono::seconds(90));
    ASSERT_TRUE(stopped) << "the agent did not stop";
    window->keep(*stopped, "stopped");
    EXPECT_EQ(window->close(), 0) << window->errors();

    const storage::Settings after = saved();
    ASSERT_EQ(after.conversations.size(), 1u) << "the new agent is kept";
    EXPECT_TRUE(after.conversations[0].coordination) << "the kept agent keeps its coordination choice";
    EXPECT_FALSE(after.conversations[0].allow_edits) << "edits stay as the form left them";
}

// A room of 32 terminals, saved in a scrambled order and started together,
// in the real window at the default and the least size: the screenshot shows
// an eight-column grid across the room with each desk's robot, in its name's
// tint, at the seat of its name, and "Add agent" in the room's accent under
// the last row, clear of every desk.
class BigRoomEndToEnd : public CampusEndToEnd, public ::testing::WithParamInterface<ui::Vec2> {};

TEST_P(BigRoomEndToEnd, ThirtyTwoDesksFillAWideGridInNameOrder) {
    open_size_ = shot_size_ = GetParam();
    const ui::Rect screen{0, 0, GetParam().x, GetParam().y};
    storage::Settings s;
    s.next_identity = 20;
    storage::Workspace w;
    w.id = storage::WorkspaceId{10};
    w.name = "Harbour";
    w.directory = project_.string();
    w.groups = {"Build"};
    w.group_ids = {storage::GroupId{11}};
    w.seats = {32};
    s.workspaces = {w};
    std::vector<int> order = {3, 4, 22, 0, 1, 2};
    for (int k = 31; k >= 0; --k)
        if (std::find(order.begin(), order.end(), k) == order.end()) order.push_back(k);
    for (int k : order) {
        storage::LaunchProfile p;
        p.name = fmt::format("desk{:02}", k);
        p.executable = "/bin/sh";
        p.args = {"-c", "sleep 600"};
        p.startup = true;
        s.profiles.push_back(p);
    }
    seed_settings(storage::write_settings_text(s));

    const std::vector<std::size_t> agents = {32};
    const std::vector<std::uint64_t> seats = {32};
    const campus::CampusLayoutInput layout{1, seats, nullptr, agents, std::nullopt};
    const campus::view::CampusScreenPlaces at =
        campus::view::campus_screen_places(window::frame_layout(screen, false).central, layout);
    const ui::Rect room = campus::campus_room_rects(layout)[0];
    const std::size_t columns = campus::campus_desk_columns(room.width());
    ASSERT_EQ(columns, 8u);
    // The upper half of each desk's robot box, in screen points.
    std::vector<ui::Rect> heads;
    float lowest = 0;
    for (std::size_t k = 0; k < 32; ++k) {
        const ui::Rect d = campus::place_campus_desk({room, columns, k, campus::kRoleWorker, false, std::nullopt});
        const float s = at.scale;
        const ui::Vec2 c{at.rooms[0].left + ((d.left + d.right) / 2 - room.left) * s,
                         at.rooms[0].top + ((d.top + d.bottom) / 2 - room.top) * s};
        heads.push_back({c.x - 25 * s, c.y - 35 * s, c.x + 25 * s, c.y + 5 * s});
        lowest = std::max(lowest, at.rooms[0].top + (d.bottom - room.top) * s);
    }
    const float least = GetParam().x < 1000 ? 3.0f : 12.0f;
    auto robots_everywhere = [&](const ui::RgbaImage& shot) {
        for (const ui::Rect& h : heads) {
            int lit = 0;
            for (float y = h.top; y < h.bottom; ++y)
                for (float x = h.left; x < h.right; ++x) {
                    const test::Pixel p = test::pixel(shot, x, y);
                    lit += p.r + p.g + p.b > 300;
                }
            if (lit < least) return false;
        }
        return true;
    };
    auto window = open_window(fmt::format("campus-big-room-{}", static_cast<int>(GetParam().x)));
    ASSERT_TRUE(window->ok()) << window->failure();
    // The workspace's row shows its campus, with no desk open beside it.
    const ui::Vec2 workspace_row = test::sidebar_row(s, 0, window::SidebarTarget::Workspace, 0);
    auto shot = test::click_until(*window, workspace_row, robots_everywhere);
    ASSERT_TRUE(shot) << "the 32 desks did not show at their places; " << window->errors();
    window->keep(*shot, "grid");
    for (std::size_t k = 0; k < 32; ++k) {
        const ui::Color32 tint = campus::choose_robot_look(fmt::format("desk{:02}", k), campus::kRoleWorker).tint;
        EXPECT_GT(count_colour(*shot, heads[k], tint, 0), least) << "desk" << k << "'s robot at seat " << k;
    }
    const ui::Rect button = at.add_agent_buttons[0];
    EXPECT_GE(button.top, lowest) << "under the last row";
    EXPECT_GT(count_colour(*shot, button, ui::Color32::rgb(0x00EDFF), 0), least) << "Add agent in the room's accent";
    // The terminals still run, so closing would ask first: the program is
    // killed when the window is dropped, still running now.
    EXPECT_EQ(::kill(window->program(), 0), 0) << window->errors();
}

INSTANTIATE_TEST_SUITE_P(AtBothSizes, BigRoomEndToEnd,
                         ::testing::Values(ui::Vec2{1380, 850}, ui::Vec2{960, 600}),
                         [](const auto& info) { return info.param.x < 1000 ? std::string("Least") : std::string("Default"); });

// A room's desk count from its "\u2212" and "+" on the campus, in the real
// window at the default and the least size: lowered and saved, then refused
// below one desk with the reason on the status line, and the file unchanged.
class DeskCountEndToEnd : public CampusEndToEnd, public ::testing::WithParamInterface<ui::Vec2> {};

TEST_P(DeskCountEndToEnd, TheRoomsButtonsSetItsDeskCountOrSayWhyNot) {
    open_size_ = shot_size_ = GetParam();
    const ui::Rect screen{0, 0, GetParam().x, GetParam().y};
    seed_settings(storage::write_settings_text(seeded()));
    const std::vector<std::size_t> agents(3, 0);
    const campus::view::CampusScreenPlaces at = campus::view::campus_screen_places(
        window::frame_layout(screen, false).central, {3, kSeats, nullptr, agents, std::nullopt});
    ASSERT_EQ(at.desk_count_buttons.size(), 3u);
    // Two desks and one desk keep one row of desks: the room keeps its place.
    const ui::Vec2 less = at.desk_count_buttons[0].first.center();
    test::Drive run = drive({click(less, "one-desk"), test::handled(click(less, "refused"))}, "campus-desk-count-" +
                                                                                   std::to_string(int(screen.width())));
    EXPECT_EQ(run.program_code, 0) << run.err;
    const storage::Settings after = saved();
    ASSERT_EQ(after.workspaces.size(), 1u);
    EXPECT_EQ(after.workspaces[0].seats, (std::vector<std::uint64_t>{1, 2, 3}));
}

INSTANTIATE_TEST_SUITE_P(AtBothSizes, DeskCountEndToEnd,
                         ::testing::Values(ui::Vec2{1380, 850}, ui::Vec2{960, 600}),
                         [](const auto& info) { return info.param.x < 1000 ? std::string("Least") : std::string("Default"); });

}  // namespace
}  // namespace vantoril
