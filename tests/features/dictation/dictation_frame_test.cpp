// The frame's dictation steps: the window's controller is held from the
// first step to the last, and every agent's prompt gets its target.
#include <gtest/gtest.h>

#include <any>
#include <future>
#include <vector>

#include "core/registry.h"
#include "features/dictation/insertion.h"
#include "features/dictation/view/dictation_button.h"
#include "features/dictation/view/dictation_feature.h"
#include "ui/fonts.h"
#include "ui/frame.h"
#include "ui/repaint.h"
#include "ui/widget_memory.h"

namespace vantoril::app {
namespace {

// Answers no to every frame condition, so none of them can be the reason for a step to be held
// back.
class PlainFrame final : public core::FrameConditions {
public:
    bool smoke_running() const override { return false; }
    bool demo_recording() const override { return false; }
    bool keyboard_taken_by_window() const override { return false; }
    bool remote_workspace_open() const override { return false; }
};

// Whether another thread can take the window's controller now.
bool free_elsewhere() {
    // The attempt has to come from another thread. On the thread that holds the lock, try_lock is
    // undefined for a plain mutex and succeeds for a recursive one, so it would prove nothing.
    return std::async(std::launch::async, [] {
               dictation::DictationUi& controller = dictation::view::window_dictation_ui();
               if (!controller.lock.try_lock()) return false;
               controller.lock.unlock();
               return true;
           })
        .get();
}

// The target is handed to the visitor by pointer, so the dictation step writes its result straight
// into these entries.
struct Composer {
    std::size_t index, count;
    std::uint64_t workspace, agent, generation;
    std::any target;
};

TEST(DictationFrame, TheControllerIsHeldForTheFrameAndEveryAgentsPromptGetsItsTarget) {
    // Four outcomes: an empty target is filled, generation 0 is replaced by 1, index 2 of 2 is out
    // of range and stays untouched, and agent 0 has its old target cleared.
    std::vector<Composer> composers = {
        {0, 2, 10, 7, 3, {}},
        {1, 2, 40, 8, 1, dictation::Target{"40", "8", "agent-prompt", "0"}},  // a new incarnation
        {2, 2, 99, 9, 2, std::any(5)},                                        // its workspace is gone
        {0, 2, 10, 0, 1, dictation::Target{"10", "0", "agent-prompt", "1"}},   // no identity yet
    };
    core::Registry registry;
    register_dictation(registry, [&](const std::function<void(const core::AgentComposer&)>& visit) {
        for (Composer& c : composers) visit({c.index, c.count, c.workspace, c.agent, c.generation, &c.target});
    });
    bool held_in_frame = false;
    // This step runs between the first and the last dictation step, when the lock must be held.
    registry.add_step({core::FramePhase::Upkeep, 10}, "look at the controller",
                      [&](ui::Frame&) { held_in_frame = !free_elsewhere(); });

    ui::RepaintScheduler repaint;
    ui::Fonts fonts;
    ui::WidgetMemory memory;
    ui::Frame frame(repaint, fonts, memory);
    registry.run_frame(frame, PlainFrame());

    EXPECT_TRUE(held_in_frame);
    EXPECT_TRUE(free_elsewhere()) << "released by the frame's last step";
    // The pointer form of any_cast gives null on another type instead of throwing, so a wrong type
    // fails an assertion.
    const auto target = [&](std::size_t i) { return std::any_cast<dictation::Target>(&composers[i].target); };
    ASSERT_TRUE(target(0));
    EXPECT_EQ(*target(0), (dictation::Target{"10", "7", "agent-prompt", "3"}));
    ASSERT_TRUE(target(1));
    EXPECT_EQ(*target(1), (dictation::Target{"40", "8", "agent-prompt", "1"}));
    // The unrelated int survives, which shows that the entry was skipped and not overwritten.
    ASSERT_TRUE(std::any_cast<int>(&composers[2].target));
    EXPECT_FALSE(composers[3].target.has_value());
    const std::vector<std::string> ids = registry.step_ids();
    // The order is part of the contract: take the lock, write the targets, and release only after
    // all other steps.
    EXPECT_EQ(ids.front(), "dictation begin");
    EXPECT_EQ(ids[1], "composer dictation targets");
    EXPECT_EQ(ids.back(), "dictation end");
}

}  // namespace
}  // namespace vantoril::app
