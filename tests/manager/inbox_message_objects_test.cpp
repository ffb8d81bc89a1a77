// The message objects of a peer inbox batch, as the agent receives them.
#include <gtest/gtest.h>

#include "json/text_reader.h"
#include "json/writer.h"
#include "manager/manager_inbox.h"
#include "state_test_support.h"

namespace vantoril::manager {
namespace {

using testing::base_state;
using testing::queued_delivery;

Delivery message(std::uint64_t id, std::string payload, std::optional<std::uint64_t> sender) {
    Delivery d = queued_delivery(id, 1, 10);
    d.kind = DeliveryKind::Message;
    d.payload = std::move(payload);
    d.sender_agent_id = sender;
    return d;
}

TEST(InboxMessageObjects, OneObjectPerDeliveryOfTheBatchInBatchOrder) {
    ManagerSnapshot s = base_state();
    s.agents[0].display_name = "Planner";
    s.deliveries = {message(7, "seven", 9), message(8, "eight", std::nullopt), message(7, "later seven", 10),
                    message(5, "from nobody known", 77)};
    s.deliveries.edit(0).correlation_id = "c-7";
    s.deliveries.edit(0).reply_to_delivery_id = 3;
    const struct {
        std::vector<std::uint64_t> batch;
        std::string written;
    } cases[] = {
        // An id without a delivery is skipped; the first delivery of an id is the one taken.
        {{7, 99, 8},
         R"([{"correlation_id":"c-7","delivery_id":7,"reply_to_delivery_id":3,"sender":"Planner","text":"seven"},)"
         R"({"correlation_id":null,"delivery_id":8,"reply_to_delivery_id":null,"sender":null,"text":"eight"}])"},
        {{8, 7},
         R"([{"correlation_id":null,"delivery_id":8,"reply_to_delivery_id":null,"sender":null,"text":"eight"},)"
         R"({"correlation_id":"c-7","delivery_id":7,"reply_to_delivery_id":3,"sender":"Planner","text":"seven"}])"},
        // A sender that names no agent is null.
        {{5},
         R"([{"correlation_id":null,"delivery_id":5,"reply_to_delivery_id":null,"sender":null,)"
         R"("text":"from nobody known"}])"},
        {{99}, "[]"},
        {{}, "[]"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(json::write_compact(json::Value(build_inbox_message_objects(c.batch, s))), c.written);
        // The response carries the same list beside its instruction.
        s.peer_inboxes = {PeerInboxBatch{10, "s", "call-1", 20, c.batch, false}};
        const std::optional<json::Value> response = build_inbox_response(s, 10, "s", "call-1");
        ASSERT_TRUE(response);
        const json::Value* messages = response->find("messages");
        ASSERT_NE(messages, nullptr);
        EXPECT_EQ(json::write_compact(*messages), c.written);
    }
}

}  // namespace
}  // namespace vantoril::manager
