// The chrome's requests carried out on the GLFW window.
#include <GLFW/glfw3.h>
#include <imgui.h>

// GLFW's X11 handles (declared in glfw3native.h, whose X11 headers would
// spread their macros through the batched sources): the Display* and the Window.
extern "C" {
void* glfwGetX11Display(void);
unsigned long glfwGetX11Window(GLFWwindow* window);
}

#include <algorithm>
#include <cmath>

#include "platform/window_move.h"
#include "ui/chrome.h"

namespace vantoril::ui {
namespace {

// The pointer in screen coordinates.
Vec2 screen_pointer(GLFWwindow* window) {
    double x = 0, y = 0;
    int wx = 0, wy = 0;
    glfwGetCursorPos(window, &x, &y);
    glfwGetWindowPos(window, &wx, &wy);
    return {static_cast<float>(x) + static_cast<float>(wx), static_cast<float>(y) + static_cast<float>(wy)};
}

// Where the primary button went down, on the screen. The toolkit keeps the
// press's own place; the window library's pointer is where the last event
// taken in left it, which for a busy window may be the end of the whole drag.
Vec2 press_point(GLFWwindow* window) {
    int wx = 0, wy = 0;
    glfwGetWindowPos(window, &wx, &wy);
    const ImVec2 at = ImGui::GetIO().MouseClickedPos[ImGuiMouseButton_Left];
    return {at.x + static_cast<float>(wx), at.y + static_cast<float>(wy)};
}

Rect window_rect(GLFWwindow* window) {
    int x = 0, y = 0, w = 0, h = 0;
    glfwGetWindowPos(window, &x, &y);
    glfwGetWindowSize(window, &w, &h);
    return {static_cast<float>(x), static_cast<float>(y), static_cast<float>(x + w), static_cast<float>(y + h)};
}

class GlfwWindowControl final : public WindowControl {
public:
    void begin_resize(ResizeDirection direction) override {
        GLFWwindow* window = glfwGetCurrentContext();
        if (!window || glfwGetWindowAttrib(window, GLFW_MAXIMIZED)) return;
        resizing_ = window;
        direction_ = direction;
        start_rect_ = window_rect(window);
        start_pointer_ = press_point(window);
    }

    void begin_move() override {
        GLFWwindow* window = glfwGetCurrentContext();
        if (!window || glfwGetWindowAttrib(window, GLFW_MAXIMIZED)) return;
        // A window manager moves the window itself; it keeps the button's
        // release, so the toolkit is told of it here.
        const Vec2 pointer = screen_pointer(window);
        if (platform::request_x11_window_move(glfwGetX11Display(), glfwGetX11Window(window),
                                              static_cast<int>(pointer.x), static_cast<int>(pointer.y))) {
            ImGui::GetIO().MouseDown[ImGuiMouseButton_Left] = false;
            return;
        }
        moving_ = window;
        start_rect_ = window_rect(window);
        start_pointer_ = press_point(window);
    }

    void follow_resize() override {
        if (moving_) follow_move();
        if (!resizing_) return;
        if (resizing_ != glfwGetCurrentContext()) {
            resizing_ = nullptr;
            return;
        }
        // A release taken in with the drag still ends it where the pointer went.
        const bool released = glfwGetMouseButton(resizing_, GLFW_MOUSE_BUTTON_LEFT) != GLFW_PRESS;
        follow_resize_pointer();
        if (released) resizing_ = nullptr;
    }

    void follow_resize_pointer() {
        Vec2 pointer = screen_pointer(resizing_);
        Vec2 delta{std::round(pointer.x - start_pointer_.x), std::round(pointer.y - start_pointer_.y)};
        Rect target = resized_window_rect(start_rect_, direction_, delta, minimum_);
        Rect now = window_rect(resizing_);
        if (target.left != now.left || target.top != now.top)
            glfwSetWindowPos(resizing_, static_cast<int>(target.left), static_cast<int>(target.top));
        if (target.width() != now.width() || target.height() != now.height())
            glfwSetWindowSize(resizing_, static_cast<int>(target.width()), static_cast<int>(target.height()));
    }

    void minimize() override {
        if (GLFWwindow* window = glfwGetCurrentContext()) glfwIconifyWindow(window);
    }
    void maximize() override {
        if (GLFWwindow* window = glfwGetCurrentContext()) glfwMaximizeWindow(window);
    }
    void restore() override {
        if (GLFWwindow* window = glfwGetCurrentContext()) glfwRestoreWindow(window);
    }
    bool maximized() const override {
        GLFWwindow* window = glfwGetCurrentContext();
        return window && glfwGetWindowAttrib(window, GLFW_MAXIMIZED);
    }

    void set_minimum(Vec2 size) { minimum_ = {std::max(size.x, 1.0f), std::max(size.y, 1.0f)}; }

private:
    void follow_move() {
        if (moving_ != glfwGetCurrentContext()) {
            moving_ = nullptr;
            return;
        }
        // A release taken in with the drag still ends it where the pointer went.
        const bool released = glfwGetMouseButton(moving_, GLFW_MOUSE_BUTTON_LEFT) != GLFW_PRESS;
        move_to_pointer();
        if (released) moving_ = nullptr;
    }

    void move_to_pointer() {
        // The pointer's position inside the window stays where the move began.
        double x = 0, y = 0;
        glfwGetCursorPos(moving_, &x, &y);
        const Rect now = window_rect(moving_);
        const float dx = std::round(static_cast<float>(x) + now.left - start_pointer_.x);
        const float dy = std::round(static_cast<float>(y) + now.top - start_pointer_.y);
        if (dx != 0.0f || dy != 0.0f)
            glfwSetWindowPos(moving_, static_cast<int>(start_rect_.left + dx), static_cast<int>(start_rect_.top + dy));
    }

    GLFWwindow* moving_ = nullptr;
    GLFWwindow* resizing_ = nullptr;
    ResizeDirection direction_ = ResizeDirection::SouthEast;
    Rect start_rect_;
    Vec2 start_pointer_;
    Vec2 minimum_{1.0f, 1.0f};
};

GlfwWindowControl& control() {
    static GlfwWindowControl instance;
    return instance;
}

}  // namespace

WindowControl& native_window_control() { return control(); }

unsigned long native_x11_window() {
    GLFWwindow* window = glfwGetCurrentContext();
    return window && glfwGetX11Display() ? glfwGetX11Window(window) : 0;
}

}  // namespace vantoril::ui
