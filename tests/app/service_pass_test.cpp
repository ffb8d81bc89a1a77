// The window's service pass between frames: only the agents' tool calls.
#include <gtest/gtest.h>

#include <sstream>

#include "app/app_state.h"
#include "app_fakes.h"
#include "ui/fonts.h"
#include "ui/widget_memory.h"

namespace vantoril::app {
namespace {

// Counts the two entry points apart. The counters are references to the test's own variables,
// because the object itself is moved into the services and the test can't ask it afterwards.
class CountedToolCalls final : public AgentToolCalls {
public:
    CountedToolCalls(int& frames, int& passes) : frames_(frames), passes_(passes) {}
    void frame_step(window::WorkspaceEditor&, window::CommandEffects&, bool, RepaintRequests&) override {
        ++frames_;
    }
    void service_step(window::WorkspaceEditor&, window::CommandEffects&, bool, RepaintRequests&) override {
        ++passes_;
    }

private:
    int& frames_;
    int& passes_;
};

TEST(AppServicePass, RunsTheToolCallsAloneAndDrawsNothing) {
    fakes::FakeWorld world;
    // A running agent makes every frame ask for the next one.
    world.agent_running = true;
    Services services = fakes::fake_services(world);
    int frames = 0, passes = 0;
    services.tool_calls = std::make_unique<CountedToolCalls>(frames, passes);
    std::ostringstream out, err;
    AppState app({"vantoril"}, [](const char*) { return std::optional<std::string>(); }, std::move(services), nullptr,
                 nullptr, out, err);
    ui::Fonts fonts;
    ui::WidgetMemory memory;

    // The service pass and the frame get a scheduler each, so a deadline found in one can't come
    // from the other.
    ui::RepaintScheduler between;
    ui::Frame service(between, fonts, memory);
    app.service(service);
    EXPECT_EQ(passes, 1);
    EXPECT_EQ(frames, 0);
    EXPECT_FALSE(service.widgets_begun()) << "nothing is drawn in a service pass";
    // With an agent running, a full frame would have set a deadline here, so its absence shows
    // that the frame's other steps were left out.
    EXPECT_FALSE(between.deadline().has_value()) << "no other step ran";

    ui::RepaintScheduler repaint;
    ui::Frame frame(repaint, fonts, memory);
    app.update(frame);
    EXPECT_EQ(frames, 1) << "a frame runs the tool calls among its steps";
    // Still the one from service(): update() goes through frame_step and doesn't add a service
    // pass.
    EXPECT_EQ(passes, 1);
    EXPECT_TRUE(repaint.deadline().has_value());
}

}  // namespace
}  // namespace vantoril::app
