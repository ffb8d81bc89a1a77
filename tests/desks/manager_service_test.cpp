#include "desks/manager_service.h"

#include <gtest/gtest.h>

#include "conversation/console_state.h"
#include "conversation/structured_console_sync.h"

namespace vantoril::app {
namespace {

// The window's manager exists from the start; until its state is loaded it
// says so, rather than that it is missing.
TEST(ManagerService, ReplacingTheStateBeforeItLoadedIsRefused) {
    auto manager = make_manager_service(nullptr);
    auto replaced = manager->replace_state({}, "notice");
    ASSERT_FALSE(replaced);
    EXPECT_EQ(replaced.error(), "The manager state is not loaded yet");
    EXPECT_TRUE(manager->snapshot().agents.empty());
}

// A delivery's turn shows the agent's reply in its console, unless it is a
// manager's own control turn.
TEST(ManagerService, ADeliverysReplyShowsUnlessTheTurnIsTheManagers) {
    using manager::DeliveryKind;
    for (const DeliveryKind kind : {DeliveryKind::UserInstruction, DeliveryKind::Assignment, DeliveryKind::Message,
                                    DeliveryKind::Review, DeliveryKind::Control}) {
        conversation::StructuredConsole console = conversation::new_conversation_state();
        agents::ConversationEntry started;
        started.turn = 1;
        started.event = agents::event::TurnStarted{delivery_turn_origin(kind), std::string("u1"), {}};
        agents::ConversationEntry reply;
        reply.turn = 1;
        reply.event = agents::event::AgentMessage{"msg_1", "Hello from the desk's model"};
        conversation::sync_console_with_entries(console, {started, reply});
        bool shown = false;
        for (const conversation::ConsoleEntry& row : console.rows)
            shown = shown || row.output == "Hello from the desk's model";
        EXPECT_EQ(shown, kind != DeliveryKind::Control) << static_cast<int>(kind);
    }
}

}  // namespace
}  // namespace vantoril::app
