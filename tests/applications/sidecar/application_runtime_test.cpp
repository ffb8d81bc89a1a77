// The runtime of one workspace's connections against the tests' own sidecar:
// its construction bounds, derived request IDs, capability requests, agent
// generations, registrations, requests under a replaced registration, a
// sidecar that stops on its own, and the failure queue.
#include <gtest/gtest.h>

#include <future>
#include <string>
#include <vector>

#include "applications/sidecar/application_runtime.h"
#include "json/writer.h"
#include "support/json_text.h"
#include "support/peers.h"
#include "support/wait.h"

namespace vantoril::applications::runtime_tests {
namespace {

namespace cmd = sidecar_command;
using namespace std::chrono_literals;

const std::string kFixtures = VANTORIL_SOURCE_DIR "/tests/applications/fixtures";

// Empty when require_peer yields no path, so callers assert on it before they dereference it.
std::optional<SidecarLaunch> fixture_launch() {
    auto node = test::require_peer("node", test::PeerSource::System);
    if (!node) return std::nullopt;
    return SidecarLaunch{*node, kFixtures + "/sidecar.js", "runner/index.mjs", kFixtures, {}, {}};
}

// The outcome class in its JSON spelling, a space, then the message, so that one comparison checks
// both: a zero workspace gives "refused_no_effect Workspace ID must be nonzero".
std::string shown(const ApplicationFailure& f) {
    return std::string(json::write_to_value(f.outcome).as_string()) + " " + f.message;
}
// Success gives "ok" and drops the value, so a test that cares about the value has to look at the
// result itself.
template <class T> std::string shown(const AppResult<T>& r) { return r ? "ok" : shown(r.failure()); }

// The agent lists keep their defaults, and the runner key is the same on each call, so a test that
// must tell two registrations apart changes it.
ConnectionRegistration registration(std::uint64_t workspace, std::string id) {
    ConnectionRegistration r;
    r.workspace_id = workspace;
    r.connection_id = std::move(id);
    r.display_name = "Board";
    r.runner_key = "runner-key";
    return r;
}
CapabilityRequest capabilities(std::vector<std::string> list = {"canvas"}) {
    return {std::move(list), "Polvane Quarryden", "0.1.4"};
}

// Both ends belong to the range: 1 nanosecond and 30 seconds are accepted, zero and one nanosecond
// over 30 seconds are refused.
TEST(ApplicationRuntimeBasics, CreationBounds) {
    EXPECT_TRUE(ApplicationRuntime::create(1, 30s));
    EXPECT_TRUE(ApplicationRuntime::create(1, 1ns));
    const std::string timeout = "refused_no_effect Application request timeout must be between 1 nanosecond and 30 seconds";
    EXPECT_EQ(shown(ApplicationRuntime::create(1, 0ns)), timeout);
    EXPECT_EQ(shown(ApplicationRuntime::create(1, 30s + 1ns)), timeout);
    EXPECT_EQ(shown(ApplicationRuntime::create(0, 30s)), "refused_no_effect Workspace ID must be nonzero");
}

// An ID is the tool call ID and the step joined by a colon; a session scope adds the agent and the
// generation, so {7, 2} becomes ":a7:g2". One call can thus send several requests under different
// IDs.
TEST(ApplicationRuntimeBasics, DerivedRequestIds) {
    const std::string id48(48, 'r');
    EXPECT_EQ(*derive_sidecar_request_id("call-1", "connect"), "call-1:connect");
    EXPECT_EQ(*derive_sidecar_request_id("call-1", "open", SessionScope{7, 2}), "call-1:open:a7:g2");
    // Both numbers are the largest 64-bit value, 20 digits each. With the 48-byte call ID,
    // "invoke" gives 48 + 1 + 6 + 2 + 20 + 2 + 20 = 99 bytes, and "observe", one letter longer,
    // gives 100.
    const SessionScope widest{18446744073709551615ull, 18446744073709551615ull};
    EXPECT_EQ(derive_sidecar_request_id(id48, "invoke", widest)->size(), 99u);
    EXPECT_EQ(derive_sidecar_request_id(id48, "observe", widest)->size(), 100u);
    const std::string bad = "refused_no_effect Tool call ID must be 1-48 visible ASCII bytes";
    EXPECT_EQ(shown(derive_sidecar_request_id(std::string(49, 'r'), "connect")), bad);
    EXPECT_EQ(shown(derive_sidecar_request_id("a b", "connect")), bad);
    EXPECT_EQ(shown(derive_sidecar_request_id("", "connect")), bad);
    // The call ID is at its longest permitted length, so it passes its own check; the 80-byte step
    // then makes 48 + 1 + 80 = 129 bytes, which is over the bound on the whole.
    EXPECT_EQ(shown(derive_sidecar_request_id(id48, std::string(80, 's'))),
              "refused_no_effect Derived sidecar request ID exceeds its bound");
}

TEST(ApplicationRuntimeBasics, RegistrationAndClientIdentityAreCopiedFromTheConfiguration) {
    ConnectionConfig config;
    config.workspace_id = 4;
    config.connection_id = "board";
    config.display_name = "Board";
    config.runner_key = "key";
    config.allow_all_workspace_agents = false;
    config.allowed_agents = {7, 9};
    config.denied_agents = {8};
    // Given out of alphabetical order, so that sorting them on the way would make the comparison
    // below fail.
    config.requested_capabilities = {"zeta", "alpha"};
    config.client_name = "Client";
    config.client_version = "2.1";
    // Set here, yet it shows up in neither expected value: the discovery path goes into neither
    // the registration nor the client identity.
    config.discovery_path = "/d";
    EXPECT_EQ(make_connection_registration(config),
              (ConnectionRegistration{4, "board", "Board", "key", false, {7, 9}, {8}}));
    EXPECT_EQ(make_connection_client_identity(config), (CapabilityRequest{{"zeta", "alpha"}, "Client", "2.1"}))
        << "capabilities keep their order";
}

TEST(ApplicationRuntimeBasics, CapabilityRequests) {
    std::vector<std::string> many;
    // 65 different names, one over the limit: the full list is refused for its count and not for a
    // repeat, and its first 64 are accepted.
    for (int i = 0; i < 65; ++i) many.push_back("c" + std::to_string(i));
    const std::string visible = "refused_no_effect requested capability must be 1-128 visible ASCII bytes";
    struct Case {
        CapabilityRequest request;
        std::string shown;
    };
    // 128 bytes is the last accepted length of a capability and 129 the first refused. The final
    // two requests name no capabilities, so what is refused there is the blank client name or the
    // 65-byte version.
    for (const auto& c : std::vector<Case>{
             {capabilities(std::vector<std::string>(many.begin(), many.begin() + 64)), "ok"},
             {capabilities(many), "refused_no_effect Capability limit is 64"},
             {capabilities({std::string(128, 'c')}), "ok"},
             {capabilities({std::string(129, 'c')}), visible},
             {capabilities({"a b"}), visible},
             {capabilities({""}), visible},
             {capabilities({"a", "b", "a"}), "refused_no_effect Requested capabilities contain a duplicate"},
             {{{}, "  ", "1"}, "refused_no_effect Invalid bounded application client name"},
             {{{}, "n", std::string(65, 'v')}, "refused_no_effect Invalid bounded application client version"},
         })
        EXPECT_EQ(shown(validate_capability_request(c.request)), c.shown);
}

TEST(ApplicationRuntimeBasics, GenerationsAndCallers) {
    EXPECT_EQ(shown(GenerationAuthority::create(1, 0, 1)),
              "refused_no_effect Admitted workspace, agent, and generation IDs must be nonzero");
    auto authority = GenerationAuthority::create(1, 7, 3);
    ASSERT_TRUE(authority);
    // The caller is made before the revocation and shares the authority's admission. Revoking
    // therefore reaches callers that already exist: the same check passes first and fails after
    // revoke().
    auto caller = make_trusted_caller("Agent seven", *authority);
    ASSERT_TRUE(caller);
    EXPECT_EQ(shown(make_trusted_caller(std::string(121, 'n'), *authority)),
              "refused_no_effect Invalid bounded agent display name");
    EXPECT_TRUE(check_generation_admitted(caller->admission, 3, OutcomeClass::Uncertain));
    // No admission means nothing to revoke, so the check passes. The last argument is the class a
    // refusal is reported with, which is why the failure further down begins with "uncertain".
    EXPECT_TRUE(check_generation_admitted(nullptr, 3, OutcomeClass::Uncertain));
    authority->revoke();
    EXPECT_EQ(shown(check_generation_admitted(caller->admission, 3, OutcomeClass::Uncertain)),
              "uncertain Agent generation 3 is no longer admitted for application work");
    EXPECT_EQ(build_session_identity(*caller),
              (AgentIdentity{"local_ephemeral_agent", "quarryden-agent-7", "Agent seven", true}));
    // 2047 bytes plus the two of "é" make 2049, one over the limit of 2048. Cutting at 2048 would
    // leave half a character, so the whole "é" goes and 2047 bytes remain.
    EXPECT_EQ(application_failure(std::string(2047, 'x') + "é", OutcomeClass::Uncertain).message.size(), 2047u);

    // The owner's own caller carries no admission; its IDs and name are checked all the same.
    auto owner = new_trusted_caller(4, 9, "Quarryden owner", std::nullopt);
    ASSERT_TRUE(owner);
    EXPECT_EQ(owner->agent_generation, 0u);
    EXPECT_EQ(owner->admission, nullptr);
    struct Case {
        std::uint64_t workspace, agent;
        std::string name;
        const char* shown;
    };
    // IDs are checked before the name: agent 0 with a blank name gets the ID message. The name
    // with a NUL is built with an explicit length, since the literal alone would end at the NUL.
    // 120 bytes is the longest accepted name.
    for (const Case& c : std::vector<Case>{
             {0, 9, "Quarryden owner", "refused_no_effect Trusted workspace and agent IDs must be nonzero"},
             {4, 0, "Quarryden owner", "refused_no_effect Trusted workspace and agent IDs must be nonzero"},
             {4, 9, "  ", "refused_no_effect Invalid bounded agent display name"},
             {4, 9, std::string("a\0b", 3), "refused_no_effect Invalid bounded agent display name"},
             {4, 0, "  ", "refused_no_effect Trusted workspace and agent IDs must be nonzero"},
             {4, 9, std::string(121, 'n'), "refused_no_effect Invalid bounded agent display name"},
             {4, 9, std::string(120, 'n'), "ok"},
         })
        EXPECT_EQ(shown(new_trusted_caller(c.workspace, c.agent, c.name, std::nullopt)), c.shown) << c.name;
    EXPECT_EQ(caller->agent_generation, 3u) << "an agent's caller keeps its authority's generation";
}

TEST(ApplicationRuntimeBasics, Registrations) {
    auto runtime = ApplicationRuntime::create(3, 5s);
    ASSERT_TRUE(runtime);
    auto& rt = **runtime;
    EXPECT_EQ(shown(rt.register_runtime_connection(registration(4, "c"), {}, capabilities())),
              "refused_no_effect Connection registration belongs to another workspace");
    // A refused registration leaves nothing behind: the same ID registers without complaint right
    // after this.
    EXPECT_EQ(shown(rt.register_runtime_connection(registration(3, "c"), {}, capabilities({"a", "a"}))),
              "refused_no_effect Requested capabilities contain a duplicate");
    ASSERT_TRUE(rt.register_runtime_connection(registration(3, "c"), {}, capabilities()));
    const auto first = rt.snapshot_connection_specification("c");
    ASSERT_TRUE(first);
    EXPECT_EQ(first->runner_key, "runner-key");
    auto again = registration(3, "c");
    again.runner_key = "other";
    EXPECT_EQ(shown(rt.register_runtime_connection(again, {}, capabilities())),
              "refused_no_effect Connection ID already exists in this runtime");
    // The refused second registration has not touched the first: neither its key nor its
    // incarnation changed.
    EXPECT_EQ(rt.snapshot_connection_specification("c")->runner_key, "runner-key");
    EXPECT_EQ(rt.snapshot_connection_specification("c")->incarnation, first->incarnation);
    EXPECT_EQ(shown(rt.snapshot_connection_specification("d")), "refused_no_effect Application connection not found");

    // Forgotten and registered again: a request prepared under the old
    // registration is not sent.
    ASSERT_TRUE(rt.forget_application_connection("c", "desktop-forget-1"));
    ASSERT_TRUE(rt.register_runtime_connection(registration(3, "c"), {}, capabilities()));
    // The ID is the same but the incarnation is new. That difference is how a request meant for
    // the old registration is told from one meant for the new.
    EXPECT_NE(rt.snapshot_connection_specification("c")->incarnation, first->incarnation);
    const auto req = *new_sidecar_request("t1:close", {cmd::CloseSession{"a1-g1", 1, "plain"}});
    const auto old = rt.send_under_registration("c", first->incarnation, req);
    EXPECT_EQ(shown(old), "uncertain Application request targeted a replaced registration and was not sent");
    EXPECT_TRUE(old.failure().unsent);
}

TEST(ApplicationRuntimeSidecar, RequestsGoOnlyUnderTheirRegistration) {
    auto launch = fixture_launch();
    ASSERT_TRUE(launch);
    auto runtime = ApplicationRuntime::create(3, 5s);
    ASSERT_TRUE(runtime);
    auto& rt = **runtime;
    ASSERT_TRUE(rt.register_runtime_connection(registration(3, "c"), *launch, capabilities()));
    const std::uint64_t incarnation = rt.snapshot_connection_specification("c")->incarnation;
    ASSERT_TRUE(rt.sidecars().start_sidecar("c", *launch));

    // The last field steers the fixture sidecar: "plain" is answered with ok, while "die" in the
    // test below makes it stop.
    const auto req = *new_sidecar_request("t1:close", {cmd::CloseSession{"a1-g1", 1, "plain"}});
    auto answered = rt.send_under_registration("c", incarnation, req);
    ASSERT_TRUE(answered) << shown(answered.failure());
    EXPECT_TRUE(answered->ok);
    // The incarnation has to match exactly, so a number above the current one is refused as well.
    // An unknown connection ID gets the same answer as a replaced registration.
    EXPECT_EQ(shown(rt.send_under_registration("c", incarnation + 1, req)),
              "uncertain Application request targeted a replaced registration and was not sent");
    EXPECT_EQ(shown(rt.send_under_registration("gone", incarnation, req)),
              "uncertain Application request targeted a replaced registration and was not sent");
    EXPECT_TRUE(rt.send_under_registration("c", incarnation + 1, req).failure().unsent)
        << "its callers know it never went out without reading the sentence";

    // A failed connect of an older registration changes nothing.
    ASSERT_TRUE(rt.fail_connection("c", incarnation + 1, "rejected"));
    // The call above reports success although it did nothing, so a late failure is no error to its
    // caller; the connection still answers.
    EXPECT_TRUE(rt.send_under_registration("c", incarnation, req));
    ASSERT_TRUE(rt.fail_connection("c", incarnation, "rejected"));
    EXPECT_EQ(rt.with_model([](ApplicationRegistry& m) { return m.connections().at("c").state; }),
              ConnectionPhase::Failed);
    EXPECT_EQ(rt.with_model([](ApplicationRegistry& m) { return m.connections().at("c").last_error; }), "rejected");
    const auto stopped = rt.send_under_registration("c", incarnation, req);  // its sidecar is stopped
    ASSERT_FALSE(stopped);
    // The incarnation matched this time, so the failure is not the replaced-registration one and
    // the flag stays false.
    EXPECT_FALSE(stopped.failure().unsent);
}

AdvertisedAction paint() {
    return {"paint", 1, "Paints", "durable", "canvas", false, json::Value(nullptr), json::Value(nullptr)};
}

TEST(ApplicationRuntimeSidecar, StoppedSidecarIsReapedAndItsWorkReported) {
    auto launch = fixture_launch();
    ASSERT_TRUE(launch);
    // The exchange with the dying sidecar lasts until this time-out, so the value sets how long
    // the test waits for its answer.
    auto runtime = ApplicationRuntime::create(3, 1s);
    ASSERT_TRUE(runtime);
    auto& rt = **runtime;
    ASSERT_TRUE(rt.register_runtime_connection(registration(3, "c"), *launch, capabilities()));
    const std::uint64_t incarnation = rt.snapshot_connection_specification("c")->incarnation;
    ASSERT_TRUE(rt.sidecars().start_sidecar("c", *launch));
    // Builds up one unfinished invocation. The calls after the admission need the reference it
    // returns, and a refused step ends the function with false. The invocation is left pending so
    // that the sidecar's stop has work to settle.
    ASSERT_TRUE(rt.with_model([](ApplicationRegistry& m) -> bool {
        if (!m.mark_connection_connecting(3, "c") || !m.mark_connection_connected(3, "c")) return false;
        auto ref = m.admit_application_session(3, 7, "c", {"canvas"});
        if (!ref || !m.apply_session_grant(3, 7, *ref, {"canvas"})) return false;
        if (!m.apply_action_catalogue(3, 7, *ref, 1, {paint()})) return false;
        return bool(m.begin_action_invocation(3, 7, *ref, "t9:invoke", "paint", 1, test::parse_json("{}")));
    }));

    // Nothing has failed yet, so whatever the later polls return comes from the sidecar's stop.
    EXPECT_EQ(rt.poll_runtime_failures(16)->failures.size(), 0u);
    const auto die = *new_sidecar_request("t2:close", {cmd::CloseSession{"a1-g1", 1, "die"}});
    // Its grandchild keeps standard output open: the reaping finds the exit.
    auto dying = std::async(std::launch::async, [&] { return rt.send_under_registration("c", incarnation, die); });
    // A poll takes what it returns off the queue, so the first one that is not empty has to be
    // kept here; a later poll would not repeat it. The polling runs on this thread while the
    // request blocks on the other.
    FailurePoll poll;
    ASSERT_TRUE(test::wait_until([&] {
        auto p = rt.poll_runtime_failures(16);
        if (p && !p->failures.empty()) poll = std::move(*p);
        return !poll.failures.empty();
    }));
    // The exchange holds the sidecar table until its time-out: its answer is uncertain.
    const auto died = dying.get();
    // The result holds an answer, not a failure: the uncertainty is in the answer's own fields, ok
    // and outcome.
    ASSERT_TRUE(died);
    EXPECT_FALSE(died->ok);
    EXPECT_EQ(died->outcome, OutcomeClass::Uncertain);
    EXPECT_EQ(rt.with_model([](ApplicationRegistry& m) { return m.connections().at("c").last_error; }),
              "Application sidecar process stopped");
    ASSERT_TRUE(rt.stop_notice("c"));
    EXPECT_NE(rt.stop_notice("c")->find("grandchild"), std::string::npos);

    // The one reported failure is the invocation begun in the model, not the close request:
    // "t2:close" has already been answered through its own future.
    ASSERT_EQ(poll.failures.size(), 1u);
    EXPECT_EQ(poll.failures[0].connection_id, "c");
    EXPECT_EQ(poll.failures[0].outcome.outcome.request_id, "t9:invoke");
    EXPECT_EQ(poll.failures[0].outcome.outcome.outcome_class, OutcomeClass::Uncertain);
    EXPECT_EQ(poll.failures[0].outcome.outcome.error, kSidecarClosedOutcome);
    EXPECT_EQ(poll.still_queued, 0u);
    EXPECT_FALSE(poll.dropped);
}

// Texts the runtime passes on, the sidecar's included, are cut to 2,048
// bytes without splitting a character.
TEST(ApplicationRuntimeBasics, FailureMessagesAreCutOnACharacter) {
    std::string long_text;
    for (int i = 0; i < 3000; ++i) long_text += "\xC3\xA9";
    SidecarResponse refused_answer{1, "t1:invoke", false, OutcomeClass::RefusedNoEffect, std::nullopt,
                                   SidecarErrorBody{"x", long_text, false}};
    struct Case {
        ApplicationFailure failure;
        std::size_t bytes;
        std::string_view starts;
    };
    // The text is 6000 bytes of two-byte characters. Alone, 1024 of them fill 2048 bytes. One byte
    // in front gives 1 + 2 * 1023 = 2047, and "x: ", the error code with its separator, gives 3 +
    // 2 * 1022 = 2047; the byte left over is not filled with half a character.
    for (const auto& c : {Case{application_failure(long_text, OutcomeClass::FailedNoEffect), 2048, "\xC3\xA9"},
                          Case{uncertain_failure("a" + long_text), 2047, "a\xC3\xA9"},
                          Case{sidecar_response_failure(refused_answer), 2047, "x: \xC3\xA9"}}) {
        EXPECT_EQ(c.failure.message.size(), c.bytes);
        EXPECT_EQ(c.failure.message.substr(0, c.starts.size()), c.starts);
        EXPECT_EQ(c.failure.message.substr(c.failure.message.size() - 2), "\xC3\xA9");
    }
    EXPECT_EQ(sidecar_response_failure(refused_answer).outcome, OutcomeClass::RefusedNoEffect);
}

TEST(ApplicationRuntimeBasics, FailureQueueBounds) {
    auto runtime = ApplicationRuntime::create(3, 5s);
    ASSERT_TRUE(runtime);
    auto& rt = **runtime;
    EXPECT_EQ(shown(rt.poll_runtime_failures(0)), "refused_no_effect Failure poll limit must be 1-64");
    EXPECT_EQ(shown(rt.poll_runtime_failures(65)), "refused_no_effect Failure poll limit must be 1-64");
    auto empty = rt.poll_runtime_failures(64);
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->failures.empty());
    EXPECT_EQ(empty->still_queued, 0u);
    EXPECT_FALSE(empty->dropped);

    // Fills the queue to exactly its limit, so the single failure added next is the first without
    // room.
    std::vector<PendingInvocation> ended(kFailureQueueLimit, PendingInvocation{"r", "a1-g1", "paint", 1, 1});
    rt.enqueue_connection_failures("c", ended, SettlementOccasion::ConnectionClosed);
    rt.enqueue_connection_failures("c", {PendingInvocation{"late", "a1-g1", "paint", 1, 1}}, SettlementOccasion::ConnectionClosed);
    auto first = rt.poll_runtime_failures(64);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->failures.size(), 64u);
    // The count left and the 64 taken add up to the limit itself: the late failure did not make
    // the queue grow, and the loss shows in the flag.
    EXPECT_EQ(first->still_queued, kFailureQueueLimit - 64);
    EXPECT_TRUE(first->dropped);
    auto second = rt.poll_runtime_failures(1);
    // The flag is given once: the poll before this one reported and cleared it, although failures
    // are still queued.
    EXPECT_FALSE(second->dropped);
}


// An invoke answer becomes the outcome of the session that sent it: a completed
// answer only with an invoke result of that session and generation, any other
// answer with its error body and class.
TEST(CompleteInvocation, AnswersBecomeOutcomes) {
    SessionHandle handle;
    handle.connection_id = "c";
    handle.session_id = "a7-g2";
    handle.generation = 2;
    const std::string stale = "Completed response targeted a stale or malformed session";
    // The answer is the tail of a JSON object; the loop puts the version and request ID in front
    // and the closing brace behind. In the rows expected as stale, the session ID differs, then
    // the generation, then the result is an array, then it is absent.
    const struct {
        const char* answer;
        OutcomeClass outcome;
        std::optional<std::string> error;
        std::optional<std::string> result;
    } cases[] = {
        {R"("ok":true,"outcome":"completed","result":{"sessionId":"a7-g2","generation":2,"actionResult":{"x":1}})",
         OutcomeClass::Completed, std::nullopt, R"({"x":1})"},
        {R"("ok":true,"outcome":"completed","result":{"sessionId":"a7-g1","generation":2,"actionResult":1})",
         OutcomeClass::Uncertain, stale, std::nullopt},
        {R"("ok":true,"outcome":"completed","result":{"sessionId":"a7-g2","generation":3,"actionResult":1})",
         OutcomeClass::Uncertain, stale, std::nullopt},
        {R"("ok":true,"outcome":"completed","result":[1])", OutcomeClass::Uncertain, stale, std::nullopt},
        {R"("ok":true,"outcome":"completed")", OutcomeClass::Uncertain, stale, std::nullopt},
        {R"("ok":false,"outcome":"refused_no_effect",)"
         R"("error":{"code":"action/stale","message":"Revision moved","retryable":false})",
         OutcomeClass::RefusedNoEffect, "action/stale: Revision moved", std::nullopt},
        {R"("ok":false,"outcome":"failed_no_effect")", OutcomeClass::FailedNoEffect, std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        auto answer =
            read_sidecar_response(std::string(R"({"version":1,"requestId":"call-1:invoke:a7:g2",)") + c.answer + "}");
        // Reading succeeds for each row, the completed ones without a usable result included:
        // judging the result is left to complete_invocation.
        ASSERT_TRUE(answer) << c.answer << ": " << answer.error();
        const InvocationOutcome outcome = complete_invocation(*answer, handle, "call-1:action:a7:g2");
        // The outcome bears the ID handed in, not the one in the answer, which reads "invoke"
        // where this one reads "action".
        EXPECT_EQ(outcome.request_id, "call-1:action:a7:g2") << c.answer;
        EXPECT_EQ(outcome.outcome_class, c.outcome) << c.answer;
        EXPECT_EQ(outcome.error, c.error) << c.answer;
        // Results are compared as compact text, so spacing does not matter. An error body has
        // become "code: message", and a failed answer without one leaves the error unset.
        EXPECT_EQ(outcome.result ? std::optional(test::compact(*outcome.result)) : std::nullopt, c.result) << c.answer;
    }
}

}  // namespace
}  // namespace vantoril::applications::runtime_tests
