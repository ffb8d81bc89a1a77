// Connecting, disconnecting and forgetting a connection against the tests' own
// sidecar: an accepted connect, a refused one, one that gets no answer, bad
// request IDs, a second start, and forgetting.
#include <gtest/gtest.h>

#include <string>

#include "applications/sidecar/application_runtime.h"
#include "json/writer.h"
#include "support/json_text.h"
#include "support/peers.h"

namespace vantoril::applications::lifecycle_tests {
namespace {

using namespace std::chrono_literals;

const std::string kFixtures = VANTORIL_SOURCE_DIR "/tests/applications/fixtures";

std::string shown(const ApplicationFailure& f) {
    return std::string(json::write_to_value(f.outcome).as_string()) + " " + f.message;
}
template <class T> std::string shown(const AppResult<T>& r) { return r ? "ok" : shown(r.failure()); }

class Lifecycle : public ::testing::Test {
protected:
    // A runtime of workspace 3 with connection "c" whose runner key steers the sidecar.
    void SetUp() override {
        auto node = test::require_peer("node", test::PeerSource::System);
        ASSERT_TRUE(node);
        launch_ = SidecarLaunch{*node, kFixtures + "/sidecar.js", "runner/index.mjs", kFixtures, {}, {}};
        start_runtime(10s);  // a node start on a loaded machine can take seconds
    }
    // The sidecar's answer wait.
    void start_runtime(std::chrono::seconds answer_wait) {
        auto rt = ApplicationRuntime::create(3, answer_wait);
        ASSERT_TRUE(rt);
        runtime_ = std::move(*rt);
    }
    void add(std::string runner_key) {
        ConnectionRegistration r;
        r.workspace_id = 3;
        r.connection_id = "c";
        r.display_name = "Board";
        r.runner_key = std::move(runner_key);
        ASSERT_TRUE(runtime_->register_runtime_connection(r, launch_, {{"canvas"}, "Polvane Quarryden", "0.1.4"}));
    }
    ConnectionPhase phase() {
        return runtime_->with_model([](ApplicationRegistry& m) { return m.connections().at("c").state; });
    }
    std::optional<std::string> last_error() {
        return runtime_->with_model([](ApplicationRegistry& m) { return m.connections().at("c").last_error; });
    }
    SidecarLaunch launch_;
    std::unique_ptr<ApplicationRuntime> runtime_;
};

TEST_F(Lifecycle, AcceptedConnectDisconnectAndForget) {
    add("key");
    const CapabilityRequest wider{{"canvas", "layers"}, "Polvane Quarryden", "0.1.4"};
    auto answer = runtime_->connect_application_connection("c", "desktop-pair-1", {}, wider);
    ASSERT_TRUE(answer) << shown(answer.failure());
    EXPECT_TRUE(answer->ok);
    EXPECT_EQ(answer->request_id, "desktop-pair-1:connect");
    EXPECT_EQ(phase(), ConnectionPhase::Connected);
    EXPECT_EQ(last_error(), std::nullopt);
    EXPECT_EQ(runtime_->snapshot_connection_specification("c")->capabilities, wider);

    // A second connect finds the sidecar running and changes nothing.
    EXPECT_EQ(shown(runtime_->connect_keeping_capabilities("c", "desktop-pair-2", {})),
              "failed_no_effect Connection already owns a running sidecar");
    EXPECT_EQ(phase(), ConnectionPhase::Connected);

    EXPECT_EQ(shown(runtime_->forget_application_connection("c", "bad id")),
              "refused_no_effect Tool call ID must be 1-48 visible ASCII bytes");
    EXPECT_EQ(phase(), ConnectionPhase::Connected);

    auto forgot = runtime_->forget_application_connection("c", "desktop-forget-3");
    ASSERT_TRUE(forgot) << shown(forgot.failure());
    EXPECT_EQ(forgot->disconnect_outcome, OutcomeClass::Completed);
    EXPECT_EQ(forgot->outcome, OutcomeClass::Uncertain);  // the disconnect was not accepted
    EXPECT_EQ(shown(runtime_->snapshot_connection_specification("c")),
              "refused_no_effect Application connection not found");
    EXPECT_TRUE(runtime_->with_model([](ApplicationRegistry& m) { return m.connections().empty(); }));

    // Registered again: a new incarnation.
    add("key");
    ASSERT_TRUE(runtime_->connect_keeping_capabilities("c", "desktop-pair-4", {}));
    auto off = runtime_->disconnect_application_connection("c", "desktop-disconnect-5");
    ASSERT_TRUE(off);
    EXPECT_EQ(phase(), ConnectionPhase::Disconnected);
    // The sidecar is gone: a second disconnect's request fails, and it stays disconnected.
    EXPECT_FALSE(runtime_->disconnect_application_connection("c", "desktop-disconnect-6"));
    EXPECT_EQ(phase(), ConnectionPhase::Disconnected);
}

// Invocations still pending when the connection is closed come back uncertain,
// telling the agent not to replay them, by session key and then request ID.
TEST_F(Lifecycle, DisconnectSettlesPendingInvocationsInKeyOrder) {
    add("key");
    ASSERT_TRUE(runtime_->connect_keeping_capabilities("c", "desktop-pair-1", {}));
    const AdvertisedAction paint{"paint", 1, "Paints", "durable", "canvas", false, json::Value(nullptr),
                                 json::Value(nullptr)};
    ASSERT_TRUE(runtime_->with_model([&](ApplicationRegistry& m) -> bool {
        // Agent 12's session key sorts before agent 8's; "t10:a" before "t9:b".
        for (const auto& [agent, ids] : std::vector<std::pair<std::uint64_t, std::vector<std::string>>>{
                 {8, {"t5:x"}}, {12, {"t9:b", "t10:a"}}}) {
            auto ref = m.admit_application_session(3, agent, "c", {"canvas"});
            if (!ref || !m.apply_session_grant(3, agent, *ref, {"canvas"})) return false;
            if (!m.apply_action_catalogue(3, agent, *ref, 1, {paint})) return false;
            for (const std::string& id : ids)
                if (!m.begin_action_invocation(3, agent, *ref, id, "paint", 1, test::parse_json("{}"))) return false;
        }
        return true;
    }));
    ASSERT_TRUE(runtime_->disconnect_application_connection("c", "desktop-disconnect-2"));
    auto poll = runtime_->poll_runtime_failures(16);
    ASSERT_TRUE(poll);
    std::vector<std::string> ids;
    for (const auto& failure : poll->failures) {
        ids.push_back(failure.outcome.outcome.request_id);
        EXPECT_EQ(failure.connection_id, "c");
        EXPECT_EQ(failure.outcome.outcome.outcome_class, OutcomeClass::Uncertain);
        EXPECT_EQ(failure.outcome.outcome.error, kConnectionClosedOutcome);
        EXPECT_EQ(failure.outcome.outcome.result, std::nullopt);
    }
    EXPECT_EQ(ids, (std::vector<std::string>{"t10:a", "t9:b", "t5:x"}));
}

TEST_F(Lifecycle, RefusedConnectFailsTheConnection) {
    add("reject");
    auto answer = runtime_->connect_keeping_capabilities("c", "desktop-pair-1", {});
    ASSERT_TRUE(answer) << shown(answer.failure());
    EXPECT_FALSE(answer->ok);
    EXPECT_EQ(answer->outcome, OutcomeClass::RefusedNoEffect);
    EXPECT_EQ(phase(), ConnectionPhase::Failed);
    EXPECT_EQ(last_error(), "Application sidecar rejected connection");
    // Its sidecar was stopped, so a new connect starts one.
    EXPECT_TRUE(runtime_->connect_keeping_capabilities("c", "desktop-pair-2", {}));
}

// The time-out's synthetic answer is no accepted one: the connection fails as
// rejected, and the answer, which says how to reconcile, is returned.
TEST_F(Lifecycle, UnansweredConnectFailsAsRejectedAndReturnsTheUnknownOutcome) {
    start_runtime(1s);
    add("silent");
    auto answer = runtime_->connect_keeping_capabilities("c", "desktop-pair-1", {});
    ASSERT_TRUE(answer) << shown(answer.failure());
    EXPECT_FALSE(answer->ok);
    EXPECT_EQ(answer->outcome, OutcomeClass::Uncertain);
    ASSERT_TRUE(answer->error);
    EXPECT_EQ(answer->error->message, "Timed out after request write; reconcile with the same request ID before retrying");
    EXPECT_EQ(phase(), ConnectionPhase::Failed);
    EXPECT_EQ(last_error(), "Application sidecar rejected connection");
}

// A sidecar that ends before it answers fails the send: the connection fails
// as "connect failed", and the send's own failure is returned.
TEST_F(Lifecycle, ConnectWhoseSidecarEndsFailsTheConnection) {
    add("exit");
    auto answer = runtime_->connect_keeping_capabilities("c", "desktop-pair-1", {});
    ASSERT_FALSE(answer);
    // The connect may have reached the application: its class says so.
    EXPECT_EQ(answer.failure().outcome, OutcomeClass::Uncertain);
    EXPECT_EQ(answer.failure().message.substr(0, 8), "Sidecar ") << answer.failure().message;
    EXPECT_FALSE(answer.failure().unsent);
    EXPECT_EQ(phase(), ConnectionPhase::Failed);
    EXPECT_EQ(last_error(), "Application sidecar connect failed");
    EXPECT_TRUE(runtime_->sidecars().collect_stopped_sidecars().empty()) << "the ended sidecar was taken out";
}

// The sidecar's refusal of the disconnect reaches the forget's message cut
// to 2,048 bytes on a character; the forget still completes locally.
TEST_F(Lifecycle, ForgetCarriesTheDisconnectRefusalCut) {
    add("long-disconnect");
    ASSERT_TRUE(runtime_->connect_keeping_capabilities("c", "desktop-pair-1", {}));
    auto forgot = runtime_->forget_application_connection("c", "desktop-forget-2");
    ASSERT_TRUE(forgot) << shown(forgot.failure());
    EXPECT_EQ(forgot->disconnect_outcome, OutcomeClass::RefusedNoEffect);
    EXPECT_EQ(forgot->outcome, OutcomeClass::Uncertain);
    ASSERT_TRUE(forgot->message);
    std::string whole;
    for (int i = 0; i < 1024; ++i) whole += "\xC3\xA9";
    EXPECT_EQ(*forgot->message, whole);
    EXPECT_EQ(shown(runtime_->snapshot_connection_specification("c")),
              "refused_no_effect Application connection not found");
}

// A disconnect whose sidecar died meanwhile still leaves no sidecar in the
// table, marks the connection disconnected and returns the send failure; the
// pending work of the dropped session is reported once.
TEST_F(Lifecycle, DisconnectOfADeadSidecarStillCompletes) {
    add("key");
    ASSERT_TRUE(runtime_->connect_keeping_capabilities("c", "desktop-pair-1", {}));
    const AdvertisedAction paint{"paint", 1, "Paints", "durable", "canvas", false, json::Value(nullptr),
                                 json::Value(nullptr)};
    ASSERT_TRUE(runtime_->with_model([&](ApplicationRegistry& m) -> bool {
        auto ref = m.admit_application_session(3, 8, "c", {"canvas"});
        if (!ref || !m.apply_session_grant(3, 8, *ref, {"canvas"})) return false;
        if (!m.apply_action_catalogue(3, 8, *ref, 1, {paint})) return false;
        return bool(m.begin_action_invocation(3, 8, *ref, "t5:x", "paint", 1, test::parse_json("{}")));
    }));
    const std::uint64_t incarnation = runtime_->snapshot_connection_specification("c")->incarnation;
    // An invalid line ends the sidecar for this side.
    auto garbage = new_sidecar_request("t6:close", {sidecar_command::CloseSession{"a8-g1", 1, "garbage"}});
    ASSERT_TRUE(garbage);
    EXPECT_FALSE(runtime_->send_under_registration("c", incarnation, *garbage));
    auto off = runtime_->disconnect_application_connection("c", "desktop-disconnect-2");
    ASSERT_FALSE(off);
    EXPECT_NE(off.failure().outcome, OutcomeClass::Accepted);
    EXPECT_EQ(phase(), ConnectionPhase::Disconnected);
    EXPECT_EQ(last_error(), std::nullopt);
    EXPECT_TRUE(runtime_->sidecars().collect_stopped_sidecars().empty());
    auto poll = runtime_->poll_runtime_failures(16);
    ASSERT_TRUE(poll);
    ASSERT_EQ(poll->failures.size(), 1u);
    EXPECT_EQ(poll->failures[0].outcome.outcome.request_id, "t5:x");
    // A new connect finds no sidecar in the way.
    EXPECT_TRUE(runtime_->connect_keeping_capabilities("c", "desktop-pair-3", {}));
}

TEST_F(Lifecycle, RefusedBeforeAnything) {
    add("key");
    for (const std::string& id : {std::string(49, 'r'), std::string("a b"), std::string()})
        EXPECT_EQ(shown(runtime_->connect_keeping_capabilities("c", id, {})),
                  "refused_no_effect Tool call ID must be 1-48 visible ASCII bytes");
    EXPECT_EQ(shown(runtime_->connect_application_connection("c", "desktop-pair-1", {},
                                                             {{"a", "a"}, "Polvane Quarryden", "0.1.4"})),
              "refused_no_effect Requested capabilities contain a duplicate");
    for (const std::string& id : {std::string(49, 'r'), std::string("a b")}) {
        EXPECT_EQ(shown(runtime_->disconnect_application_connection("c", id)),
                  "refused_no_effect Tool call ID must be 1-48 visible ASCII bytes");
        EXPECT_EQ(shown(runtime_->forget_application_connection("c", id)),
                  "refused_no_effect Tool call ID must be 1-48 visible ASCII bytes");
    }
    EXPECT_EQ(shown(runtime_->connect_keeping_capabilities("d", "desktop-pair-1", {})),
              "refused_no_effect Application connection not found");
    EXPECT_EQ(phase(), ConnectionPhase::Disconnected);
    EXPECT_EQ(runtime_->snapshot_connection_specification("c")->capabilities.requested_capabilities,
              std::vector<std::string>{"canvas"});
}

}  // namespace
}  // namespace vantoril::applications::lifecycle_tests
