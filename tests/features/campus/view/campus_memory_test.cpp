// The campus's records in widget memory: what each read, store and forget
// leaves behind, that reads are independent copies, and the desk wheel's
// keys.
#include "features/campus/view/campus_memory.h"

#include <gtest/gtest.h>
#include <imgui.h>

#include "features/campus/view/campus_view.h"
#include "ui/fonts.h"
#include "ui/frame.h"
#include "ui/input_events.h"
#include "ui/repaint.h"
#include "ui/widget_memory.h"

namespace vantoril::campus::view {
namespace {

// The campus key mixed into the ids built from a text; the first test also tries this number plus
// one, to show that the same text under another campus gives another id.
constexpr std::uint64_t kWorkspace = 7;
const CampusRowKey kDesk = CampusRowKey::agent_desk(window::DeskId{64});

// Members are initialised in declaration order, and the gesture's id is built from the camera's id
// instead of the campus key, so camera has to stay declared above gesture. Every test makes its
// own Ids and gets the same values.
struct Ids {
    std::uint32_t camera = campus_widget_id("campus-camera", kWorkspace);
    std::uint32_t request = campus_widget_id("campus-view-request", kWorkspace);
    std::uint32_t room_drag = campus_widget_id("room-drag", kWorkspace);
    std::uint32_t agent_drag = campus_widget_id("agent-drag", kWorkspace);
    std::uint32_t wheel = campus_widget_id("campus-desk-wheel", kWorkspace);
    std::uint32_t routes = campus_widget_id("route-geometry", kWorkspace);
    std::uint32_t gesture = campus_widget_id("touch-gesture", camera);
};

TEST(CampusMemory, EveryRecordIsAbsentUntilStoredAndAnotherTypeUnderItsIdReadsAsAbsent) {
    ui::WidgetMemory memory;
    const Ids id;
    // Run twice, on empty memory and again once integers sit under the same ids, so both kinds of
    // absence meet the same checks. Ids has no entry for a texture, so that read borrows the
    // camera's id.
    auto expect_every_record_absent = [&] {
        EXPECT_FALSE(read_campus_camera(memory, id.camera));
        EXPECT_FALSE(read_room_drag(memory, id.room_drag));
        EXPECT_FALSE(read_agent_drag(memory, id.agent_drag));
        EXPECT_FALSE(read_desk_wheel_state(memory, id.wheel));
        EXPECT_FALSE(read_route_geometry(memory, id.routes));
        EXPECT_FALSE(read_touch_gesture(memory, id.gesture));
        EXPECT_FALSE(read_cached_texture(memory, id.camera));
    };
    expect_every_record_absent();
    // Kept out of the shared lambda because taking a request is not a plain read: it removes the
    // flag it finds.
    EXPECT_FALSE(take_campus_view_request(memory, id.request));

    // Each id text and campus key gives its own id.
    EXPECT_NE(id.camera, campus_widget_id("campus-camera", kWorkspace + 1));
    EXPECT_NE(id.camera, id.room_drag);

    // A value of another type under the record's id is not the record.
    for (std::uint32_t key : {id.camera, id.room_drag, id.agent_drag, id.wheel, id.routes, id.gesture})
        memory.set(key, 5);
    // An integer 5 would convert to true, so a false result below shows that the stored type has
    // to match exactly and nothing is converted.
    memory.set(id.request, 5);
    expect_every_record_absent();
    EXPECT_FALSE(take_campus_view_request(memory, id.request)) << "not a bool";
}

TEST(CampusMemory, CameraAndAgentDragAreStoredTogetherAndANoneDragRemovesIt) {
    ui::WidgetMemory memory;
    const Ids id;
    const CampusCamera camera{{12, -4}, {1400, 600}, 1.5f};
    // The third field packs two 16-bit halves: 32768 in the high half and 16384 in the low one,
    // 2147500032 in all. The u suffix matters, since 32768 << 16 does not fit a signed 32-bit int.
    const AgentDragState drag{{300, 120}, kDesk, (32768u << 16) | 16384u, 1};
    store_camera_and_agent_drag(memory, id.camera, camera, id.agent_drag, drag);
    // An assert and not an expect, because the next lines dereference the optional and must not
    // run on an empty one.
    ASSERT_TRUE(read_campus_camera(memory, id.camera));
    EXPECT_EQ(read_campus_camera(memory, id.camera)->zoom, 1.5f);
    EXPECT_EQ(read_campus_camera(memory, id.camera)->reference_size.x, 1400.0f);
    EXPECT_EQ(read_agent_drag(memory, id.agent_drag), drag);

    CampusCamera moved = camera;
    moved.pan = {40, 2};
    // One call does both jobs: the moved camera replaces the stored one, and the empty drag erases
    // the drag stored above.
    store_camera_and_agent_drag(memory, id.camera, moved, id.agent_drag, std::nullopt);
    EXPECT_EQ(read_campus_camera(memory, id.camera)->pan.x, 40.0f);
    EXPECT_FALSE(read_agent_drag(memory, id.agent_drag)) << "the drag ended";
}

TEST(CampusMemory, AViewRequestIsTakenOnce) {
    struct Case {
        const char* name;
        std::optional<bool> stored;
        bool taken;
    };
    // Absent and stored false both return false, so the return value cannot tell them apart; the
    // lookup after it shows that a stored false is removed as well.
    for (const Case c : {Case{"absent", std::nullopt, false}, Case{"true", true, true}, Case{"false", false, false}}) {
        ui::WidgetMemory memory;
        const Ids id;
        if (c.stored) memory.set(id.request, *c.stored);
        EXPECT_EQ(take_campus_view_request(memory, id.request), c.taken) << c.name;
        EXPECT_EQ(memory.find<bool>(id.request), nullptr) << c.name << ": removed";
        EXPECT_FALSE(take_campus_view_request(memory, id.request)) << c.name << ": once";
    }
}

TEST(CampusMemory, StoreAndForgetOfRoomDragAndDeskWheel) {
    ui::WidgetMemory memory;
    const Ids id;
    store_room_drag(memory, id.room_drag, {1, {10, 20, 310, 220}});
    // Same room, rectangle shifted 5 to the right: the read must give 15 to 315, so a second store
    // overwrites the first.
    store_room_drag(memory, id.room_drag, {1, {15, 20, 315, 220}});
    // The extra parentheses keep the commas inside the braces from being read as separate macro
    // arguments.
    EXPECT_EQ(read_room_drag(memory, id.room_drag), (RoomDragState{1, {15, 20, 315, 220}})) << "replaced";
    forget_room_drag(memory, id.room_drag);
    EXPECT_FALSE(read_room_drag(memory, id.room_drag));

    const DeskWheelState wheel{0, {400, 300}, 2, 1.0, true};
    store_desk_wheel_state(memory, false, id.wheel, wheel);
    EXPECT_EQ(read_desk_wheel_state(memory, id.wheel), wheel);
    // With the closing flag set, the state passed along is not kept and the record from the store
    // above goes away.
    store_desk_wheel_state(memory, true, id.wheel, wheel);
    EXPECT_FALSE(read_desk_wheel_state(memory, id.wheel)) << "closing removes it";
    // Stored again so that forgetting has a record to remove; without this line the last check
    // would pass on memory that was already empty.
    store_desk_wheel_state(memory, false, id.wheel, wheel);
    forget_desk_wheel_state(memory, id.wheel);
    EXPECT_FALSE(read_desk_wheel_state(memory, id.wheel));
}

TEST(CampusMemory, ForgettingTheGesturesKeepsTheCameraAndTheRoutes) {
    ui::WidgetMemory memory;
    const Ids id;
    store_room_drag(memory, id.room_drag, {0, {0, 0, 100, 100}});
    store_camera_and_agent_drag(memory, id.camera, CampusCamera{}, id.agent_drag, AgentDragState{{1, 1}, kDesk, 0, 0});
    store_desk_wheel_state(memory, false, id.wheel, DeskWheelState{});
    store_route_geometry(memory, id.routes, RouteGeometryCache{});
    // Only the three gesture ids are handed over. The camera and the routes are stored beforehand
    // so the last two checks can show that they survive.
    forget_campus_gestures(memory, id.room_drag, id.agent_drag, id.wheel);
    EXPECT_FALSE(read_room_drag(memory, id.room_drag));
    EXPECT_FALSE(read_agent_drag(memory, id.agent_drag));
    EXPECT_FALSE(read_desk_wheel_state(memory, id.wheel));
    EXPECT_TRUE(read_campus_camera(memory, id.camera));
    EXPECT_TRUE(read_route_geometry(memory, id.routes));
}

TEST(CampusMemory, ReadsAreIndependentCopies) {
    ui::WidgetMemory memory;
    const Ids id;
    RouteGeometryCache routes;
    routes.desks[kDesk] = {0, 0, 10, 10};
    routes.routes[0] = {ui::Vec2{0, 0}, ui::Vec2{1, 0}, ui::Vec2{1, 1}, ui::Vec2{2, 1}};
    routes.scale = 0.5f;
    store_route_geometry(memory, id.routes, routes);
    std::optional<RouteGeometryCache> copy = read_route_geometry(memory, id.routes);
    ASSERT_TRUE(copy);
    copy->desks.clear();
    copy->routes.clear();
    // Read again after the first copy was emptied: one desk and one route must still be there,
    // which fails if a read hands out shared containers.
    const std::optional<RouteGeometryCache> again = read_route_geometry(memory, id.routes);
    EXPECT_EQ(again->desks.size(), 1u);
    EXPECT_EQ(again->routes.size(), 1u);
    EXPECT_EQ(again->scale, 0.5f);

    TouchGesture gesture;
    gesture.active = true;
    gesture.touches.push_back({1, 2, {5, 5}, {6, 6}});
    store_touch_gesture(memory, id.gesture, gesture);
    std::optional<TouchGesture> touched = read_touch_gesture(memory, id.gesture);
    ASSERT_TRUE(touched);
    touched->touches.clear();
    EXPECT_EQ(read_touch_gesture(memory, id.gesture)->touches.size(), 1u);

    store_cached_texture(memory, 99, ui::Texture{42, 2048, 256});
    EXPECT_EQ(read_cached_texture(memory, 99)->id, 42u);
}

TEST(CampusMemory, TheWheelSelectionStepsAndWraps) {
    struct Case {
        std::size_t selected, segments;
        bool next, previous;
        std::size_t after;
    };
    // From 4 of 5, next wraps to 0; from 0 of 5, previous wraps to 4. Both keys together, or
    // neither, leave 2 at 2. With no segments there is nothing to step to, so the selection stays
    // 0.
    for (const Case c : {Case{0, 5, true, false, 1}, Case{4, 5, true, false, 0}, Case{0, 5, false, true, 4},
                         Case{3, 5, false, true, 2}, Case{2, 5, true, true, 2}, Case{2, 5, false, false, 2},
                         Case{0, 0, true, false, 0}}) {
        DeskWheelKeys keys;
        keys.next = c.next;
        keys.previous = c.previous;
        EXPECT_EQ(step_desk_wheel_selection(c.selected, c.segments, keys), c.after)
            << c.selected << " of " << c.segments << (c.next ? " next" : "") << (c.previous ? " previous" : "");
    }
}

TEST(CampusMemory, TouchInputIsACopyOfTheFramesTouches) {
    ui::RepaintScheduler repaint;
    ui::Fonts fonts;
    ui::WidgetMemory memory;
    ui::Frame frame(repaint, fonts, memory);
    EXPECT_FALSE(read_touch_input(frame).touching);
    EXPECT_TRUE(read_touch_input(frame).events.empty());
    frame.set_touching(true);
    frame.input().push(TouchEvent{1, 1, TouchPhase::Start, {300, 300}});
    // A wheel event between the two touches: the read must skip it and keep the order, so the
    // Move, third in the frame's input, comes second in the result.
    frame.input().push(ui::WheelEvent{{0, 1}});
    frame.input().push(TouchEvent{1, 2, TouchPhase::Move, {400, 300}});
    const TouchInput read = read_touch_input(frame);
    EXPECT_TRUE(read.touching);
    ASSERT_EQ(read.events.size(), 2u);
    EXPECT_EQ(read.events[1].phase, TouchPhase::Move);
    EXPECT_EQ(frame.input().events().size(), 3u) << "the touches stay for the frame's other readers";
}

class DeskWheelKeysTest : public ::testing::Test {
protected:
    // Key reading needs a live ImGui context, so each test gets its own, with no settings file and
    // a fixed time step.
    void SetUp() override {
        context_ = ImGui::CreateContext();
        ImGuiIO& io = ImGui::GetIO();
        io.IniFilename = nullptr;
        io.DisplaySize = ImVec2(800, 600);
        io.DeltaTime = 1.0f / 60.0f;
        unsigned char* pixels = nullptr;
        int w = 0, h = 0;
        // Asking for the pixels builds the font atlas, which NewFrame requires; the returned
        // pixels and sizes are not used.
        io.Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);
    }
    void TearDown() override { ImGui::DestroyContext(context_); }
    // The keys read in a frame where `down` are pressed.
    DeskWheelKeys pressed(std::initializer_list<int> down) {
        ImGuiIO& io = ImGui::GetIO();
        for (int k : down) io.KeysDown[k] = true;
        ImGui::NewFrame();
        const DeskWheelKeys keys = read_desk_wheel_keys();
        // A second read within the same frame has to agree with the first, since key presses are
        // looked at and not used up.
        const DeskWheelKeys again = read_desk_wheel_keys();
        EXPECT_EQ(keys.next, again.next) << "reading consumes nothing";
        EXPECT_EQ(keys.activate, again.activate);
        ImGui::EndFrame();
        // The keys are released and an empty frame is run, so ImGui sees them up. Otherwise the
        // same key in a later call would count as held and not as newly pressed.
        for (int k : down) io.KeysDown[k] = false;
        ImGui::NewFrame();
        ImGui::EndFrame();
        return keys;
    }
    ImGuiContext* context_ = nullptr;
};

TEST_F(DeskWheelKeysTest, ArrowsEnterAndEscapeMapToTheFourFlags) {
    struct Case {
        int key;
        bool next, previous, activate, close;
    };
    // All four flags are checked for each key, so a key that sets a second flag fails as surely as
    // one that sets none.
    for (const Case c : {Case{ui::key::RIGHT, true, false, false, false}, Case{ui::key::DOWN, true, false, false, false},
                         Case{ui::key::LEFT, false, true, false, false}, Case{ui::key::UP, false, true, false, false},
                         Case{ui::key::ENTER, false, false, true, false},
                         Case{ui::key::ESCAPE, false, false, false, true}}) {
        const DeskWheelKeys keys = pressed({c.key});
        EXPECT_EQ(keys.next, c.next) << c.key;
        EXPECT_EQ(keys.previous, c.previous) << c.key;
        EXPECT_EQ(keys.activate, c.activate) << c.key;
        EXPECT_EQ(keys.close, c.close) << c.key;
    }
    // Run after the Escape case, so it also shows that no key press lingers from an earlier call.
    const DeskWheelKeys none = pressed({});
    EXPECT_FALSE(none.next || none.previous || none.activate || none.close);
}

}  // namespace
}  // namespace vantoril::campus::view
