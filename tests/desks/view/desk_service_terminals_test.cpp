// The desks' terminal commands name a desk by its DeskId.
#include <gtest/gtest.h>

#include "desks/view/desk_service.h"

namespace vantoril::app {
namespace {

window::TerminalDesk terminal_desk_with_id(std::string name, std::uint64_t id) {
    window::TerminalDesk desk;
    desk.facts.name = std::move(name);
    desk.facts.desk = window::DeskId{id};
    return desk;
}

TEST(DeskServiceTerminals, ACommandActsOnItsDeskWhileDesksBeforeItGo) {
    DeskService service;
    auto& terminals = service.board().terminals;
    terminals.push_back(terminal_desk_with_id("Drill", 5));
    terminals.push_back(terminal_desk_with_id("Crane", 6));
    ASSERT_TRUE(service.set_terminal_activity(window::DeskId{6}, "hauling"));
    EXPECT_EQ(terminals[0].facts.activity, "");
    EXPECT_EQ(terminals[1].facts.activity, "hauling");

    terminals.erase(terminals.begin());
    ASSERT_TRUE(service.move_terminal(window::DeskId{6}, 72));
    ASSERT_TRUE(service.set_terminal_activity(window::DeskId{6}, "resting"));
    EXPECT_EQ(terminals[0].facts.room_id, 72u);
    EXPECT_EQ(terminals[0].facts.activity, "resting");

    // The gone desk is refused as the desk actions refuse it.
    struct Row {
        const char* why;
        Result<void> result;
        std::string_view error;
    };
    const std::uint8_t bytes[] = {'l', 's'};
    const Row rows[] = {
        {"activity", service.set_terminal_activity(window::DeskId{5}, "x"), "Terminal no longer exists"},
        {"move", service.move_terminal(window::DeskId{5}, 0), "Terminal no longer exists"},
        {"input", service.write_terminal_input(window::DeskId{5}, bytes), "Process has exited"},
        {"resize", service.resize_terminal(window::DeskId{5}, 24, 80), "Process has exited"},
    };
    for (const Row& r : rows) {
        ASSERT_FALSE(r.result) << r.why;
        EXPECT_EQ(r.result.error(), r.error) << r.why;
    }
    EXPECT_TRUE(service.stop_terminal(window::DeskId{5}));  // nothing left to stop
    EXPECT_EQ(terminals[0].facts.room_id, 72u);
    EXPECT_EQ(terminals[0].facts.activity, "resting");
}

}  // namespace
}  // namespace vantoril::app
