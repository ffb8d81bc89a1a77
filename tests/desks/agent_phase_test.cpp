// The phase an inspection lists for an agent, from its desk and the manager's deliveries.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "agents/acp/acp_conversation.h"
#include "agents/claude/claude_conversation.h"
#include "agents/codex/codex_session.h"
#include "desks/agent_adapters.h"
#include "desks/agent_client.h"
#include "desks/agent_sessions.h"
#include "desks/tool_dispatch.h"

namespace vantoril::window {
namespace {

// Only the target and the state differ between the cases below; every other field keeps its
// default value.
manager::Delivery delivery(std::uint64_t target, manager::DeliveryState state) {
    manager::Delivery d;
    d.target_agent_id = target;
    d.state = state;
    return d;
}

// The table pins an order of precedence: stopped, busy, paused, queued, ready. Rows set several
// conditions at once to prove it. "exited and busy" has all three flags and a queued delivery yet
// expects "stopped"; with the exit flag off the same inputs give "busy", and with busy off too
// they give "paused".
TEST(AgentPhase, TheFirstRuleThatHoldsNamesThePhase) {
    using S = manager::DeliveryState;
    struct Case {
        const char* name;
        bool exited, busy, paused;
        base::SharedList<manager::Delivery> deliveries;
        const char* phase;
        // Last in the struct and with a default, so most rows can leave it out; only the two rows
        // about an unconfirmed model spell out false.
        bool model_confirmed = true;
    } cases[] = {
        {"idle", false, false, false, {}, "ready"},
        {"exited and busy", true, true, true, {delivery(7, S::Queued)}, "stopped"},
        {"busy and paused", false, true, true, {delivery(7, S::Queued)}, "busy"},
        {"paused with a queued delivery", false, false, true, {delivery(7, S::Queued)}, "paused"},
        {"accepted", false, false, false, {delivery(7, S::Accepted)}, "queued"},
        {"cancelling", false, false, false, {delivery(7, S::Cancelling)}, "queued"},
        {"dispatching", false, false, false, {delivery(7, S::Dispatching)}, "queued"},
        {"sent", false, false, false, {delivery(7, S::Sent)}, "queued"},
        {"only uncertain", false, false, false, {delivery(7, S::Uncertain)}, "ready"},
        {"settled ones", false, false, false,
         {delivery(7, S::Finished), delivery(7, S::Failed), delivery(7, S::Cancelled)}, "ready"},
        {"another agent's", false, false, false, {delivery(8, S::Queued)}, "ready"},
        // A requested model the provider has not confirmed yet keeps the agent busy.
        {"model unconfirmed and paused", false, false, true, {delivery(7, S::Queued)}, "busy", false},
        {"model unconfirmed, exited", true, false, false, {}, "stopped", false},
    };
    for (const Case& c : cases) {
        // Puts the row's name into a failure message, since all rows share the one expectation
        // below.
        SCOPED_TRACE(c.name);
        // A new desk for each row, so no flag carries over from the row before.
        AgentSession desk;
        // The paused flag lives behind this pointer, so the state must exist before the flag is
        // written below.
        desk.state = std::make_unique<AgentSessionState>();
        // Deliveries count only when their target matches this id. The row with a queued delivery
        // for agent 8 therefore expects "ready", where the same delivery for agent 7 would make it
        // "queued".
        desk.facts.agent_id = 7;
        desk.facts.exited = c.exited;
        desk.facts.busy = c.busy;
        desk.facts.model_confirmed = c.model_confirmed;
        desk.state->dispatch_paused = c.paused;
        EXPECT_EQ(agent_phase_text(desk, c.deliveries), c.phase);
    }
}

// "providerSettings" is an array for every protocol session, also an empty
// one, and null for Codex and a desk without a session.
TEST(AgentPhase, ProviderSettingsAreListedForEveryProtocolSession) {
    agents::AcpConversation acp;
    // One option with a single choice, which is why the listed array is expected to hold exactly
    // one entry.
    acp.config_options = {{"sandbox", "Sandbox", "other", "on", {{"on", "On", ""}}}};
    const std::unique_ptr<AgentClient> kiro = make_acp_client(std::move(acp));
    const std::unique_ptr<AgentClient> claude = make_claude_client(agents::ClaudeConversation());
    const std::unique_ptr<AgentClient> codex = make_codex_client(std::make_unique<agents::CodexSession>());
    const json::Value listed = inspection_provider_settings(kiro.get());
    // An assertion that ends the test, because the next line reads the value as an array.
    ASSERT_TRUE(listed.is_array());
    EXPECT_EQ(listed.as_array().size(), 1u);
    // This conversation was built without any options, so it covers the empty array as distinct
    // from null.
    const json::Value empty = inspection_provider_settings(claude.get());
    ASSERT_TRUE(empty.is_array());
    EXPECT_TRUE(empty.as_array().empty());
    EXPECT_TRUE(inspection_provider_settings(codex.get()).is_null());
    EXPECT_TRUE(inspection_provider_settings(nullptr).is_null());
}

}  // namespace
}  // namespace vantoril::window
