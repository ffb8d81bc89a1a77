// Session admission against the tests' own sidecar: a session opened once and
// reused, two first calls of one agent at once, answers for another session,
// a runner that went away, a generation retired mid-open, and a grant beyond
// the request. The sidecar's log of requests shows what was sent.
#include <gtest/gtest.h>

#include <algorithm>
#include <future>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "applications/sidecar/application_runtime.h"
#include "json/writer.h"
#include "support/json_text.h"
#include "support/peers.h"
#include "support/wait.h"

namespace vantoril::applications::admission_tests {
namespace {

using namespace std::chrono_literals;

// Runs an ApplicationRuntime against a sidecar script under Node and checks session admission,
// closing, access denial and tool dispatch. The fixture registers and connects connection "c" in
// workspace 3, and callers of agent 7 then go through the runtime. Expectations draw on three
// places: the returned result, the registry seen through with_model, and the requests the script
// logged. Tests that retire an agent revoke authority_, which belongs to the caller made last, so
// the caller has to be created first.
const std::string kFixtures = VANTORIL_SOURCE_DIR "/tests/applications/fixtures";

std::string shown(const ApplicationFailure& f) {
    // Writes the outcome through the JSON writer and adds the message, so one string such as
    // "refused_no_effect Unknown stable application tool" checks both.
    return std::string(json::write_to_value(f.outcome).as_string()) + " " + f.message;
}
// Success becomes "ok", which lets a table use one string column for successes and failures.
template <class T> std::string shown(const AppResult<T>& r) { return r ? "ok" : shown(r.failure()); }

// Holds one runtime with one connected connection. Tests change its model directly where no call
// of the runtime sets up the state they need.
class Admission : public ::testing::Test {
protected:
    // Builds everything anew, including the runtime, so a test can call it again to start from an
    // unused registry. A fatal failure during the framework's own call keeps the test body from
    // running.
    void SetUp() override {
        auto node = test::require_peer("node", test::PeerSource::System);
        ASSERT_TRUE(node);
        launch_ = SidecarLaunch{*node, kFixtures + "/sidecar.js", "runner/index.mjs", kFixtures, {}, {}};
        const SidecarLaunch& launch = *launch_;
        auto rt = ApplicationRuntime::create(3, 5s);
        ASSERT_TRUE(rt);
        runtime_ = std::move(*rt);
        ConnectionRegistration r;
        r.workspace_id = 3;
        r.connection_id = "c";
        r.display_name = "Board";
        r.runner_key = "key";
        ASSERT_TRUE(runtime_->register_runtime_connection(r, launch, {{"canvas"}, "Polvane Quarryden", "0.1.4"}));
        // The requests sent by log() must name the registration they belong to, so its incarnation
        // is stored here. Connecting afterwards does not change it.
        incarnation_ = runtime_->snapshot_connection_specification("c")->incarnation;
        // This ID comes back as the first logged line, "connect desktop-pair-1:connect", which is
        // why a log of size 1 means that nothing was sent after the setup.
        ASSERT_TRUE(runtime_->connect_keeping_capabilities("c", "desktop-pair-1", {}));
    }
    // A caller of agent 7 whose display name steers the sidecar's open_session.
    TrustedCaller caller(std::string name) {
        // The arguments are workspace 3, agent 7 and agent generation 2, the 2 that appears in
        // "Agent generation 2 is no longer admitted". Each call replaces authority_, so a later
        // revoke applies to the newest caller.
        authority_ = *GenerationAuthority::create(3, 7, 2);
        return *make_trusted_caller(std::move(name), *authority_);
    }
    // The requests the sidecar has seen, as "<command> <requestId> <reason>".
    std::vector<std::string> log(const std::string& connection = "c") {
        // The question travels as an ordinary close_session request for a session the tests do not
        // open, and the script answers it with its list. The counter gives every question its own
        // request ID.
        const auto request =
            *new_sidecar_request("log-" + std::to_string(++logs_), {sidecar_command::CloseSession{"a0-g0", 1, "log"}});
        // Connections other than "c" are registered inside a test, so their incarnation is looked
        // up when it is needed.
        const auto incarnation =
            connection == "c" ? incarnation_ : runtime_->snapshot_connection_specification(connection)->incarnation;
        // Sends below the level of admission, so the log can be read with no session open and
        // without opening one.
        auto answer = runtime_->send_under_registration(connection, incarnation, request);
        EXPECT_TRUE(answer);
        std::vector<std::string> out;
        // The questions are logged by the script as well. Dropping the lines that begin with
        // "close_session log-" keeps sizes and last lines the same however often the log is read.
        for (const auto& line : answer->result->as_array())
            if (!std::string_view(line.as_string()).starts_with("close_session log-"))
                out.emplace_back(line.as_string());
        return out;
    }
    std::size_t sessions() {
        // Counts the sessions the registry holds for "c"; this is the runtime's view, which can
        // differ from what the sidecar has open.
        return runtime_->with_model([](ApplicationRegistry& m) { return m.connections().at("c").sessions.size(); });
    }
    // Kept after the setup so that further connections can be registered with the same launch.
    std::optional<SidecarLaunch> launch_;
    std::unique_ptr<ApplicationRuntime> runtime_;
    std::uint64_t incarnation_ = 0;
    // Empty until caller() has run, so it may be dereferenced just after that.
    std::optional<GenerationAuthority> authority_;
    int logs_ = 0;
};

TEST_F(Admission, OpensOnceAndReuses) {
    const auto agent = caller("Agent seven");
    auto first = runtime_->admit_application_session(agent, "c", "call-1");
    ASSERT_TRUE(first) << shown(first.failure());
    EXPECT_TRUE(first->fresh);
    // The 1 is the session's generation on this connection, not the agent's generation 2. In the
    // stream ID, "w3" is the workspace and "cc" is the letter c followed by the connection ID "c".
    EXPECT_EQ(first->handle.session_id, "a7-g1");
    EXPECT_EQ(first->handle.stream_id, "polvane:w3:cc:a7:g1");
    auto second = runtime_->admit_application_session(agent, "c", "call-2");
    ASSERT_TRUE(second);
    EXPECT_FALSE(second->fresh);
    EXPECT_EQ(second->handle, first->handle);
    // One admission sends two requests, the open and a first list of actions. The second admission
    // adds no line, and both IDs are built from "call-1" with the agent and session generation
    // appended.
    EXPECT_EQ(log(), (std::vector<std::string>{"connect desktop-pair-1:connect", "open_session call-1:open:a7:g1",
                                               "list_actions call-1:bootstrap-actions:a7:g1"}));
    // Reads the actions from the registry, where the bootstrap list of the first admission stored
    // them.
    auto actions = runtime_->with_model(
        [&](ApplicationRegistry& m) { return m.list_session_actions(3, 7, first->handle); });
    ASSERT_TRUE(actions);
    ASSERT_EQ(actions->size(), 2u);
    EXPECT_EQ((*actions)[0].action_name, "paint");
}

TEST_F(Admission, TwoFirstCallsOfOneAgentOpenOneSession) {
    const auto agent = caller("slow");
    // The name "slow" makes the script hold the open, which gives the two calls time to overlap.
    auto a = std::async(std::launch::async, [&] { return runtime_->admit_application_session(agent, "c", "call-a"); });
    auto b = std::async(std::launch::async, [&] { return runtime_->admit_application_session(agent, "c", "call-b"); });
    auto ra = a.get();
    auto rb = b.get();
    ASSERT_TRUE(ra) << shown(ra.failure());
    ASSERT_TRUE(rb) << shown(rb.failure());
    EXPECT_EQ(ra->handle, rb->handle);
    // Either thread may be the one that opens, so the test requires that exactly one result is
    // fresh, not which.
    EXPECT_NE(ra->fresh, rb->fresh);
    std::size_t opens = 0;
    // The comparison yields a bool, which adds 0 or 1 to the count.
    for (const auto& line : log()) opens += line.starts_with("open_session ");
    EXPECT_EQ(opens, 1u);
    EXPECT_EQ(sessions(), 1u);
}

TEST_F(Admission, FailedSetupsLeaveNoSession) {
    struct Case {
        std::string name;
        std::string failure;
        std::string last_request;
    };
    // The name picks the script's misbehaviour. The failures carry three different outcomes, yet
    // each row ends with the same cleanup request, because the sidecar may hold a session that the
    // runtime has given up.
    for (const auto& c : std::vector<Case>{
             {"wrong-stream", "uncertain Open-session response targeted a stale or different session",
              "close_session call-1:cleanup:a7:g1 Runtime rejected incomplete session setup"},
             {"greedy", "refused_no_effect Host granted a capability the caller did not request",
              "close_session call-1:cleanup:a7:g1 Runtime rejected incomplete session setup"},
             // A success of the wrong kind says what the sidecar answered.
             {"completed",
              "uncertain Sidecar answered open_session with the outcome \"completed\" where \"accepted\" was "
              "expected",
              "close_session call-1:cleanup:a7:g1 Runtime rejected incomplete session setup"},
             // The bootstrap list fails after the open: the opened session is given up.
             {"reserved-actions",
              "refused_no_effect Application action collides with a reserved Quarryden tool namespace",
              "close_session call-1:cleanup:a7:g1 Runtime rejected incomplete session setup"},
             {"stale-actions", "failed_no_effect Sidecar response targeted a stale or different application session",
              "close_session call-1:cleanup:a7:g1 Runtime rejected incomplete session setup"},
         }) {
        SCOPED_TRACE(c.name);
        // A new runtime for each row makes the generations start at 1 again; the expected ":a7:g1"
        // depends on that.
        SetUp();
        // The caller's name reaches the script with the open, so it takes effect for this attempt
        // and not for the one below.
        EXPECT_EQ(shown(runtime_->admit_application_session(caller(c.name), "c", "call-1")), c.failure);
        EXPECT_EQ(sessions(), 0u);
        EXPECT_EQ(log().back(), c.last_request);
        // The next attempt opens a later generation.
        auto next = runtime_->admit_application_session(caller("Agent seven"), "c", "call-2");
        ASSERT_TRUE(next) << shown(next.failure());
        // The failed attempt has used up generation 1. The retry gets a higher number, so its
        // session ID cannot be confused with the one given up.
        EXPECT_GT(next->handle.generation, 1u);
    }
}

// Connection IDs up to 128 bytes register and connect; a stream ID that
// outgrows 128 bytes is refused at admission, before anything is sent.
TEST_F(Admission, LongConnectionIds) {
    struct Case {
        std::size_t id_bytes;
        std::string failure;
    };
    // The stream ID is "polvane:w3:c", the connection ID and ":a7:g1", which is 12 + 6 = 18 bytes
    // around the ID. With 110 bytes it is exactly 128 long and passes; with 120 it is 138 and is
    // refused.
    for (const auto& c : std::vector<Case>{
             {110, "ok"},
             {120, "refused_no_effect stream ID must be 1-128 visible ASCII bytes without whitespace"},
             {128, "refused_no_effect stream ID must be 1-128 visible ASCII bytes without whitespace"},
         }) {
        SCOPED_TRACE(c.id_bytes);
        const std::string id(c.id_bytes, 'x');
        ConnectionRegistration r{3, id, "Long board", "key", true, {}, {}};
        ASSERT_TRUE(runtime_->register_runtime_connection(r, *launch_, {{"canvas"}, "Polvane Quarryden", "0.1.4"}));
        ASSERT_TRUE(runtime_->connect_keeping_capabilities(id, "desktop-pair-1", {}));
        EXPECT_EQ(shown(runtime_->admit_application_session(caller("Agent seven"), id, "call-1")), c.failure);
        // Copies both numbers out in one visit to the model, so they describe the same moment.
        const auto [sessions, generation] = runtime_->with_model([&](ApplicationRegistry& m) {
            const ConnectionEntry& entry = m.connections().at(id);
            return std::pair{entry.sessions.size(), entry.generations.at(7)};
        });
        EXPECT_EQ(sessions, c.failure == "ok" ? 1u : 0u);
        // The generation is 1 even in the refused rows: the number is taken before the stream ID
        // is checked, and it is not given back.
        EXPECT_EQ(generation, 1u);
        const auto seen = log(id);
        // In the refused rows the log has no open at all, which shows that the refusal came from
        // the runtime and not from the sidecar.
        EXPECT_EQ(std::count_if(seen.begin(), seen.end(),
                                [](const std::string& line) { return line.starts_with("open_session "); }),
                  c.failure == "ok" ? 1 : 0);
    }
}

TEST_F(Admission, RunnerGoneFailsTheConnection) {
    EXPECT_EQ(shown(runtime_->admit_application_session(caller("runner-gone"), "c", "call-1")),
              "failed_no_effect sidecar/runner_disconnected: runner went away");
    // The failure is not limited to the call: the connection records an error of its own here and
    // changes to the failed phase below.
    EXPECT_EQ(runtime_->with_model([](ApplicationRegistry& m) { return m.connections().at("c").last_error; }),
              "Application connection dropped; reconnecting");
    EXPECT_EQ(runtime_->with_model([](ApplicationRegistry& m) { return m.connections().at("c").state; }),
              ConnectionPhase::Failed);
}

TEST_F(Admission, RetiredGenerations) {
    // Retired before anything is sent: refused, nothing sent.
    auto before = caller("Agent seven");
    // The caller was made while its generation was still valid. Admission must therefore ask the
    // authority at the time of the call and not trust the earlier check.
    authority_->revoke();
    EXPECT_EQ(shown(runtime_->admit_application_session(before, "c", "call-1")),
              "refused_no_effect Agent generation 2 is no longer admitted for application work");
    // The one line is the connect from the setup.
    EXPECT_EQ(log().size(), 1u);

    // Retired while the open is in flight: uncertain, and the sidecar is told to close.
    auto during = caller("slow");
    // The refused attempt above took no session generation, so this open is still g1, as the
    // awaited log line expects.
    auto admitted = std::async(std::launch::async,
                               [&] { return runtime_->admit_application_session(during, "c", "call-2"); });
    // The sidecar holds this open for 1.5 s; it is retired once the sidecar has it.
    ASSERT_TRUE(test::wait_until([&] {
        // This works while the open is pending because the script answers the log request in the
        // meantime.
        const auto seen = log();
        return std::find(seen.begin(), seen.end(), "open_session call-2:open:a7:g1") != seen.end();
    })) << "the open did not reach the sidecar";
    authority_->revoke();
    // The message is the one from the first half, but the outcome is uncertain instead of refused:
    // the sidecar already had the request, so an effect cannot be ruled out.
    EXPECT_EQ(shown(admitted.get()), "uncertain Agent generation 2 is no longer admitted for application work");
    EXPECT_EQ(sessions(), 0u);
    // The ID says "close" and not "cleanup", and the reason is a different one, so this path can
    // be told apart from a failed setup in the log.
    EXPECT_EQ(log().back(),
              "close_session call-2:close:a7:g1 Agent generation retired while application session creation was in "
              "flight");
}


TEST_F(Admission, DenyRestoreAndClose) {
    // The inner lambda returns the set by value, so the comparison uses a copy and not a reference
    // into the model.
    const auto denied = [&] {
        return runtime_->with_model(
            [](ApplicationRegistry& m) { return m.connections().at("c").registration.denied_agents; });
    };
    const auto allowed = [&] {
        return runtime_->with_model(
            [](ApplicationRegistry& m) { return m.connections().at("c").registration.allowed_agents; });
    };
    // A blank reason and an ID with a space are refused before the denial is recorded, so the list
    // of denied agents must still be empty afterwards.
    EXPECT_EQ(shown(runtime_->deny_agent_access("c", 7, "desktop-deny-1", " ")),
              "refused_no_effect Invalid bounded access denial reason");
    EXPECT_EQ(shown(runtime_->deny_agent_access("c", 7, "bad id", "why")),
              "refused_no_effect Tool call ID must be 1-48 visible ASCII bytes");
    EXPECT_TRUE(denied().empty());

    // Without a session nothing is sent.
    auto quiet = runtime_->deny_agent_access("c", 5, "desktop-deny-2", "Desktop owner denied application access");
    ASSERT_TRUE(quiet);
    // The call succeeds with an empty inner value, meaning that there was no session to close. The
    // denial of agent 5 is recorded all the same.
    EXPECT_FALSE(*quiet);
    EXPECT_EQ(denied(), std::set<std::uint64_t>{5});
    EXPECT_EQ(log().size(), 1u);

    const auto agent = caller("Agent seven");
    ASSERT_TRUE(runtime_->admit_application_session(agent, "c", "call-1"));
    // Agent 7 has a session, so this denial also closes it. The reason is passed on to the sidecar
    // word for word, and the inner value is now set.
    auto closed = runtime_->deny_agent_access("c", 7, "desktop-deny-3", "Desktop owner denied application access");
    ASSERT_TRUE(closed);
    ASSERT_TRUE(*closed);
    EXPECT_EQ(log().back(), "close_session desktop-deny-3:close:a7:g1 Desktop owner denied application access");
    EXPECT_EQ(sessions(), 0u);
    // The caller's generation is still valid; the denial alone makes it ineligible.
    EXPECT_EQ(shown(runtime_->admit_application_session(agent, "c", "call-2")),
              "refused_no_effect Caller is not eligible for this application connection");

    // Restoring on a connection open to all agents leaves the allowed list alone.
    EXPECT_EQ(*runtime_->restore_agent_access("c", 7), true);
    // The result tells whether something changed. The first call lifted the denial, so the second
    // has nothing to do.
    EXPECT_EQ(*runtime_->restore_agent_access("c", 7), false);
    EXPECT_TRUE(allowed().empty());
    runtime_->with_model(
        [](ApplicationRegistry& m) { m.find_owned_connection(3, "c").value()->registration.allow_all_workspace_agents = false; });
    // With the connection no longer open to all agents, lifting the denial is not enough, so agent
    // 5 is also added to the allowed list.
    EXPECT_EQ(*runtime_->restore_agent_access("c", 5), true);
    EXPECT_EQ(allowed(), std::set<std::uint64_t>{5});
    // An unknown connection is refused rather than reported as unchanged.
    EXPECT_EQ(shown(runtime_->restore_agent_access("d", 5)), "refused_no_effect Application connection not found");

    // Closing a session keeps the access: the next call opens a new one.
    runtime_->with_model(
        [](ApplicationRegistry& m) { m.find_owned_connection(3, "c").value()->registration.allow_all_workspace_agents = true; });
    // The allowed list holds agent 5 alone, so agent 7 can be admitted here because the flag for
    // all agents was switched back on.
    auto reopened = runtime_->admit_application_session(agent, "c", "call-3");
    ASSERT_TRUE(reopened) << shown(reopened.failure());
    // The reason is 513 characters long and is refused. The session stays, since the next call
    // closes it.
    EXPECT_EQ(shown(runtime_->close_agent_session("c", 7, "desktop-close-4", std::string(513, 'r'))),
              "refused_no_effect Invalid bounded session close reason");
    ASSERT_TRUE(runtime_->close_agent_session("c", 7, "desktop-close-4", "Desktop owner closed the session"));
    // The generation comes from the reopened handle, as earlier sessions of this agent have
    // already used lower numbers.
    EXPECT_EQ(log().back(), "close_session desktop-close-4:close:a7:g" + std::to_string(reopened->handle.generation) +
                                " Desktop owner closed the session");
    auto again = runtime_->admit_application_session(agent, "c", "call-5");
    ASSERT_TRUE(again);
    // A fresh session with a higher generation shows that the closed one was not taken up again.
    EXPECT_TRUE(again->fresh);
    EXPECT_GT(again->handle.generation, reopened->handle.generation);
    // Revoking returns the handle of the session it withdrew, and an empty value once there is
    // none left.
    EXPECT_EQ(*runtime_->revoke_agent_session("c", 7), again->handle);
    EXPECT_EQ(*runtime_->revoke_agent_session("c", 7), std::nullopt);
}

// A close with a reason checks the request ID and the reason before anything
// is sent; without a session it sends nothing.
TEST_F(Admission, CloseWithReasonChecksFirst) {
    const auto agent = caller("Agent seven");
    auto opened = runtime_->admit_application_session(agent, "c", "call-1");
    ASSERT_TRUE(opened);
    // The length before the refused calls is the baseline; the log must not grow during them.
    const std::size_t sent = log().size();
    // The handle is valid in every row, so the request ID or the reason must cause the refusal.
    // The IDs are empty, contain a space or have 49 characters, and the reasons are blank or 513
    // long.
    const struct {
        std::string request_id;
        std::string reason;
        std::string failure;
    } refusals[] = {
        {"", "why", "refused_no_effect Tool call ID must be 1-48 visible ASCII bytes"},
        {"bad id", "why", "refused_no_effect Tool call ID must be 1-48 visible ASCII bytes"},
        {std::string(49, 'r'), "why", "refused_no_effect Tool call ID must be 1-48 visible ASCII bytes"},
        {"close-1", " ", "refused_no_effect Invalid bounded session close reason"},
        {"close-1", std::string(513, 'r'), "refused_no_effect Invalid bounded session close reason"},
    };
    for (const auto& r : refusals)
        EXPECT_EQ(shown(runtime_->close_session_with_reason(opened->handle, 7, r.request_id, r.reason)), r.failure)
            << r.request_id;
    EXPECT_EQ(log().size(), sent);

    // The ID and reason are valid here. An absent handle is no error: the result is a success with
    // an empty inner value.
    auto none = runtime_->close_session_with_reason(std::nullopt, 7, "close-2", "No session to close");
    ASSERT_TRUE(none);
    EXPECT_FALSE(*none);
    EXPECT_EQ(log().size(), sent);

    // An ID of 48 characters is the longest allowed. The suffix ":close:a7:g1" is added after the
    // check, so the ID that is sent has 60 characters and is not refused.
    auto closed = runtime_->close_session_with_reason(opened->handle, 7, std::string(48, 'q'),
                                                      "Desktop owner closed the superseded agent generation");
    ASSERT_TRUE(closed) << shown(closed.failure());
    ASSERT_TRUE(*closed);
    EXPECT_EQ(log().back(), "close_session " + std::string(48, 'q') + ":close:a7:g" +
                                std::to_string(opened->handle.generation) +
                                " Desktop owner closed the superseded agent generation");
}

// A close that fails after the denial leaves the agent denied and its session
// withdrawn; the caller sees the close's failure.
TEST_F(Admission, FailedCloseAfterDenialKeepsTheDenial) {
    const auto agent = caller("Agent seven");
    ASSERT_TRUE(runtime_->admit_application_session(agent, "c", "call-1"));
    ASSERT_EQ(sessions(), 1u);
    // The reason "garbage" makes the script answer with something that is not JSON.
    auto closed = runtime_->deny_agent_access("c", 7, "desktop-deny-1", "garbage");
    // Tells three cases apart: a failed close, no session to close, and an answer with its
    // outcome. A mismatch then shows in the output which of them happened.
    const std::string seen = !closed ? shown(closed.failure())
                             : !*closed ? "nothing sent"
                                        : std::string(json::write_to_value((*closed)->outcome).as_string()) +
                                              ((*closed)->ok ? " ok" : " failed");
    EXPECT_EQ(seen, "uncertain Sidecar emitted invalid JSON");
    // The session is withdrawn even though no usable answer came, and it is not put back when the
    // close fails.
    EXPECT_EQ(sessions(), 0u);
    EXPECT_EQ(runtime_->with_model(
                  [](ApplicationRegistry& m) { return m.connections().at("c").registration.denied_agents; }),
              std::set<std::uint64_t>{7});
}

// The encoded text lets the tests compare a whole answer at once. The expected strings have their
// keys in alphabetical order.
std::string compact(const ApplicationDispatchOutput& output) { return encode_application_tool_answer(output); }

TEST_F(Admission, DispatchChecksInOrder) {
    // Workspace 8 is not the runtime's 3. The first call also has an unknown tool and a bad ID,
    // the second still has these two, and the third just the tool. The errors therefore show the
    // order: workspace, then request ID, then tool name.
    auto other = *GenerationAuthority::create(8, 7, 2);
    EXPECT_EQ(shown(runtime_->dispatch_application_tool(*make_trusted_caller("A", other), "nope", "bad id",
                                                        test::parse_json("{}"))),
              "refused_no_effect Trusted caller belongs to another workspace");
    auto agent = caller("Agent seven");
    EXPECT_EQ(shown(runtime_->dispatch_application_tool(agent, "nope", "bad id", test::parse_json("{}"))),
              "refused_no_effect Tool call ID must be 1-48 visible ASCII bytes");
    EXPECT_EQ(shown(runtime_->dispatch_application_tool(agent, "nope", "call-1", test::parse_json("{}"))),
              "refused_no_effect Unknown stable application tool");
    // An empty array counts as no arguments, the same as an empty object; the string that follows
    // does not.
    for (const char* args : {"{}", "[]"})
        EXPECT_TRUE(runtime_->dispatch_application_tool(agent, "application_connections", "call-1",
                                                        test::parse_json(args)));
    EXPECT_EQ(shown(runtime_->dispatch_application_tool(agent, "application_connections", "call-1",
                                                        test::parse_json(R"("x")"))),
              "refused_no_effect Malformed application tool arguments");
    // The action exists and the rest of the request is well formed, so the array given as its
    // arguments is the point refused.
    EXPECT_EQ(shown(runtime_->dispatch_application_tool(agent, "application_invoke", "call-1",
                                                        test::parse_json(R"({"connection_id":"c","action_name":"paint",
                                                            "definition_revision":1,"arguments":[1]})"))),
              "refused_no_effect Application action arguments must be an object");
    // These are the values just outside the range at either end; 64 itself is accepted in the
    // tests below.
    for (const char* limit : {"0", "65"})
        EXPECT_EQ(shown(runtime_->dispatch_application_tool(
                      agent, "application_observe", "call-1",
                      test::parse_json(std::string(R"({"connection_id":"c","limit":)") + limit + "}"))),
                  "refused_no_effect Observation limit must be 1-64");
    EXPECT_EQ(sessions(), 0u);  // nothing above opened a session
    authority_->revoke();
    // Listing connections needs no session, but it is refused too once the agent's generation is
    // retired.
    EXPECT_EQ(shown(runtime_->dispatch_application_tool(agent, "application_connections", "call-1",
                                                        test::parse_json("{}"))),
              "refused_no_effect Agent generation 2 is no longer admitted for application work");
}

TEST_F(Admission, ToolsThroughTheSidecar) {
    auto agent = caller("Agent seven");
    auto listed = runtime_->dispatch_application_tool(agent, "application_connections", "call-1", test::parse_json("{}"));
    ASSERT_TRUE(listed);
    // No session is open yet, so activeSessions is 0 while the connection is already connected and
    // the agent eligible.
    EXPECT_EQ(compact(*listed),
              R"({"result":[{"activeSessions":0,"connectionId":"c","displayName":"Board","eligible":true,)"
              R"("lastError":null,"phase":"connected"}],"tool":"application_connections"})");

    const auto actions = test::parse_json(R"({"connection_id":"c"})");
    // This first use opens the session, and the list fetched while opening it serves as the
    // answer. The next call finds the session and asks the sidecar again.
    ASSERT_TRUE(runtime_->dispatch_application_tool(agent, "application_actions", "call-2", actions));
    auto again = runtime_->dispatch_application_tool(agent, "application_actions", "call-3", actions);
    ASSERT_TRUE(again) << shown(again.failure());
    auto seen = log();
    // The connect line comes first in the log, so the last three lines are what the two calls
    // sent: an open and a bootstrap list for call-2, and one plain list for call-3.
    EXPECT_EQ(std::vector<std::string>(seen.end() - 3, seen.end()),
              (std::vector<std::string>{"open_session call-2:open:a7:g1", "list_actions call-2:bootstrap-actions:a7:g1",
                                        "list_actions call-3:actions:a7:g1"}));

    auto observed = runtime_->dispatch_application_tool(agent, "application_observe", "call-4",
                                                        test::parse_json(R"({"connection_id":"c","limit":64})"));
    ASSERT_TRUE(observed) << shown(observed.failure());
    // std::get throws if the answer holds another kind of value, so this line also checks the type
    // of the result.
    const auto& page = std::get<ObservationPage>(observed->value);
    ASSERT_EQ(page.observations.size(), 2u);
    EXPECT_EQ(page.observations[1].revision, 2u);
    EXPECT_EQ(page.current_revision, 2u);
    EXPECT_FALSE(page.resync_required);
    // The same observations again are not stored twice.
    auto twice = runtime_->dispatch_application_tool(agent, "application_observe", "call-5",
                                                     test::parse_json(R"({"connection_id":"c","after_revision":1})"));
    ASSERT_TRUE(twice);
    // Asking for what follows revision 1 leaves revision 2. If the repeated answer had been stored
    // again, there would be more than one.
    EXPECT_EQ(std::get<ObservationPage>(twice->value).observations.size(), 1u);

    auto invoked = runtime_->dispatch_application_tool(
        agent, "application_invoke", "call-6",
        test::parse_json(R"({"connection_id":"c","action_name":"paint","definition_revision":1,"arguments":{"x":1}})"));
    ASSERT_TRUE(invoked) << shown(invoked.failure());
    // The request ID joins the call, the word "action", the agent and the session generation. The
    // echoed object shows that the arguments arrived unchanged.
    EXPECT_EQ(compact(*invoked), R"({"result":{"class":"completed","error":null,"requestId":"call-6:action:a7:g1",)"
                                 R"("result":{"echoed":{"x":1}}},"tool":"application_invoke"})");
}

// What the sidecar reports is stored once each; a resync element without its
// revision takes its current revision, and a history gap adds one resync
// observation. A bad element ends the observe.
TEST_F(Admission, ObservationsAreStoredOnceAndBadOnesRefused) {
    // Withdraws the session first, so that the next call has to open one. A reused session would
    // bring the earlier observations along, and the script would not see the new name. On the
    // first call there is no session, and the result is ignored.
    const auto observe = [&](const std::string& name, const std::string& call) {
        (void)runtime_->revoke_agent_session("c", 7);
        return runtime_->dispatch_application_tool(caller(name), "application_observe", call,
                                                   test::parse_json(R"({"connection_id":"c","limit":64})"));
    };
    // A resync observation starts the session's buffer anew.
    const struct {
        const char* name;
        const char* shown;
        std::uint64_t current;
    } stored[] = {
        {"resync-observer", "resync_required 9 gap", 9},
        {"gap-observer", "resync_required 12 Sidecar observation history requires resynchronization", 12},
    };
    int call = 1;
    for (const auto& c : stored) {
        auto observed = observe(c.name, "call-" + std::to_string(call++));
        ASSERT_TRUE(observed) << shown(observed.failure());
        const auto& page = std::get<ObservationPage>(observed->value);
        ASSERT_EQ(page.observations.size(), 1u) << c.name;
        const auto& o = page.observations[0];
        EXPECT_EQ(o.kind + " " + std::to_string(o.revision) + " " + o.reason.value_or("-"), c.shown);
        EXPECT_EQ(page.current_revision, c.current);
        // The page itself must also say that a resync is needed, apart from the observation that
        // it contains.
        EXPECT_TRUE(page.resync_required);
    }
    // The same answer again stores nothing: the page is the buffer's.
    auto again = runtime_->dispatch_application_tool(caller("gap-observer"), "application_observe", "call-3",
                                                     test::parse_json(R"({"connection_id":"c","limit":64})"));
    // This call does not go through observe, so the session from the second row is still there and
    // its buffer already holds revision 12.
    ASSERT_TRUE(again) << shown(again.failure());
    EXPECT_EQ(std::get<ObservationPage>(again->value).observations.size(), 1u);
    EXPECT_EQ(std::get<ObservationPage>(again->value).current_revision, 12u);

    // The three messages separate an element that is no object, a resync without a revision and an
    // object of the wrong shape. Each ends the call with failed_no_effect instead of being
    // skipped.
    const struct {
        const char* name;
        const char* failure;
    } refusals[] = {
        {"bare-observer", "failed_no_effect Sidecar observation was not an object"},
        {"unrevised-observer", "failed_no_effect Resync observation omitted its revision"},
        {"shapeless-observer", "failed_no_effect Sidecar observation did not match the runtime contract"},
    };
    // The literal "call-3" above did not advance the counter, so it is set by hand to keep the IDs
    // distinct.
    call = 4;
    for (const auto& r : refusals)
        EXPECT_EQ(shown(observe(r.name, "call-" + std::to_string(call++))), r.failure) << r.name;
}

TEST_F(Admission, GenerationRevokedMidInvoke) {
    auto agent = caller("Agent seven");
    // Opens the session beforehand under an ordinary name, so the invocation is the one slow step
    // left when the generation is revoked.
    ASSERT_TRUE(runtime_->admit_application_session(agent, "c", "call-1"));
    auto invoked = std::async(std::launch::async, [&] {
        return runtime_->dispatch_application_tool(
            agent, "application_invoke", "call-2",
            test::parse_json(R"({"connection_id":"c","action_name":"slow","definition_revision":1,"arguments":{}})"));
    });
    // Revoked once the invocation waits on the sidecar, which holds it for 1.5 s.
    ASSERT_TRUE(test::wait_until([&] {
        // Waits for a pending request in the model. Revoking earlier could stop the call before it
        // was sent, which is a different case.
        return runtime_->with_model([](ApplicationRegistry& m) {
            for (const auto& [id, session] : m.connections().at("c").sessions)
                if (!session.pending.empty()) return true;
            return false;
        });
    }));
    authority_->revoke();
    auto outcome = invoked.get();
    // Unlike a retired admission, this call itself succeeds and carries the uncertain outcome
    // inside its value. The caller therefore has to look at outcome_class too.
    ASSERT_TRUE(outcome) << shown(outcome.failure());
    const auto& result = std::get<ApplicationRequestOutcome>(outcome->value);
    EXPECT_EQ(result.outcome_class, OutcomeClass::Uncertain);
    EXPECT_EQ(result.error, "Agent generation retired while the application invocation was in flight");
    // The request must no longer be listed as pending in any session once its outcome has been
    // returned.
    EXPECT_TRUE(runtime_->with_model([](ApplicationRegistry& m) {
        for (const auto& [id, session] : m.connections().at("c").sessions)
            if (!session.pending.empty()) return false;
        return true;
    }));
}

}  // namespace
}  // namespace vantoril::applications::admission_tests
