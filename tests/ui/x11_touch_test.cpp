// The touch reader on a private X server: it selects the window's touches on
// a connection of its own, and a refused selection leaves the program running.
#include "ui/x11_touch.h"

#include <GLFW/glfw3.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <variant>
#include <vector>

#include "private_xvfb.h"

namespace vantoril::ui {
namespace {

class TouchReaderOnXvfb : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(server_.start("800x600x24"));
        ASSERT_TRUE(glfwInit());
        glfwWindowHint(GLFW_CLIENT_API, GLFW_NO_API);
        window_ = glfwCreateWindow(400, 300, "touch", nullptr, nullptr);
        ASSERT_NE(window_, nullptr);
    }
    void TearDown() override {
        if (window_) glfwDestroyWindow(window_);
        glfwTerminate();
        server_.stop();
    }

    testing::PrivateXvfb server_;
    GLFWwindow* window_ = nullptr;
};

TEST_F(TouchReaderOnXvfb, SelectsTheWindowsTouchesOnceAndARefusalEndsNothing) {
    std::unique_ptr<X11TouchReader> reader = X11TouchReader::open(window_);
    ASSERT_NE(reader, nullptr) << "the server has XInput 2.2";
    EXPECT_FALSE(reader->touching());
    EventList events;
    reader->take(events);
    EXPECT_TRUE(events.events().empty());

    // Only one client may take a window's touches: a second reader is refused
    // by the server, and the refusal does not end the program.
    EXPECT_EQ(X11TouchReader::open(window_), nullptr);
    reader.reset();
    EXPECT_NE(X11TouchReader::open(window_), nullptr) << "a closed reader's connection gave the touches back";
}

}  // namespace
}  // namespace vantoril::ui

namespace vantoril::ui {
namespace {

TEST(TouchTracker, TheFirstFingerDownIsThePointerAndEveryFingerIsATouch) {
    TouchTracker tracker;
    std::vector<InputEvent> out;
    tracker.add({7, 1, TouchPhase::Start, {10, 20}}, out);
    tracker.add({7, 2, TouchPhase::Start, {50, 20}}, out);
    EXPECT_TRUE(tracker.touching());
    tracker.add({7, 2, TouchPhase::Move, {60, 20}}, out);
    tracker.add({7, 1, TouchPhase::Move, {15, 25}}, out);
    tracker.add({7, 1, TouchPhase::End, {15, 25}}, out);
    EXPECT_TRUE(tracker.touching()) << "the second finger is still down";
    tracker.add({7, 2, TouchPhase::Move, {70, 20}}, out);
    tracker.add({7, 2, TouchPhase::Cancel, {70, 20}}, out);
    EXPECT_FALSE(tracker.touching());

    // Each event's kind, and the pointer's position or the touch's finger.
    std::vector<std::string> seen;
    for (const InputEvent& e : out) {
        if (const auto* t = std::get_if<TouchEvent>(&e)) seen.push_back("touch " + std::to_string(t->id));
        else if (const auto* m = std::get_if<PointerMovedEvent>(&e))
            seen.push_back("move " + std::to_string(int(m->position.x)));
        else if (const auto* b = std::get_if<PointerButtonEvent>(&e))
            seen.push_back(std::string(b->pressed ? "press " : "release ") + std::to_string(int(b->position.x)));
    }
    EXPECT_EQ(seen, (std::vector<std::string>{"touch 1", "move 10", "press 10", "touch 2", "touch 2", "touch 1",
                                              "move 15", "touch 1", "move 15", "release 15", "touch 2", "touch 2"}))
        << "a finger down while another is the pointer never becomes the pointer";

    // With every finger up, the next first finger is the pointer again.
    out.clear();
    tracker.add({8, 3, TouchPhase::Start, {5, 5}}, out);
    EXPECT_EQ(out.size(), 3u);
}

}  // namespace
}  // namespace vantoril::ui
