// The registry of application connections: registrations and phases, sessions
// and grants, action catalogues, invocations and observations.
#include <gtest/gtest.h>

#include <limits>
#include <string>

#include "applications/connection_registry.h"
#include "support/json_text.h"

namespace vantoril::applications {
namespace {

// Builds a registration that passes all checks, so a test changes just the member it is about. All
// agents are allowed and the two lists, allowed and denied, are empty.
ConnectionRegistration registration(std::string id, std::uint64_t workspace = 3) {
    return {workspace, std::move(id), "Paint", "runner", true, {}, {}};
}

// Turns success into an empty string, so a table can write "" for an accepted call. The overload
// for Result<void> and the template below behave alike, and a call on any result can be compared
// in one line.
std::string error_of(const Result<void>& r) { return r ? "" : r.error(); }
template <class T> std::string error_of(const Result<T>& r) { return r ? "" : r.error(); }

TEST(ConnectionRegistry, RegistrationChecks) {
    struct Case {
        ConnectionRegistration registration;
        std::string error;
    };
    // The shared end of the message. The connection ID and the runner key follow one token rule
    // and differ just in the name put before it.
    const std::string token_text = " must be 1-128 visible ASCII bytes without whitespace";
    // Starts each case from a valid registration and lets the given function spoil or stretch one
    // member, so an error can't come from anything else.
    auto with = [](auto change) {
        ConnectionRegistration r = registration("app-1");
        change(r);
        return r;
    };
    // The rows sit on both sides of each bound: 128 bytes pass and 129 fail for an ID, 120 pass
    // and 121 fail for a display name. Three spaces count as an empty name. The name with a zero
    // byte needs the explicit length 3, since a plain literal would end at the zero and be stored
    // as the valid name "a".
    for (const auto& c : {
             Case{registration("app-1"), ""},
             Case{registration(std::string(54, 'c')), ""},
             Case{registration(std::string(120, 'c')), ""},
             Case{registration(std::string(128, 'c')), ""},
             Case{registration(std::string(129, 'c')), "connection ID" + token_text},
             Case{registration("app 1"), "connection ID" + token_text},
             Case{registration("app\x80"), "connection ID" + token_text},
             Case{with([](auto& r) { r.runner_key = ""; }), "Runner key" + token_text},
             Case{with([](auto& r) { r.display_name = "   "; }), "display name must be 1-120 bytes"},
             Case{with([](auto& r) { r.display_name = std::string(121, 'n'); }), "display name must be 1-120 bytes"},
             Case{with([](auto& r) { r.display_name = std::string("a\0b", 3); }), "display name must be 1-120 bytes"},
             Case{with([](auto& r) { r.display_name = std::string(120, 'n'); }), ""},
             Case{with([](auto& r) { r.workspace_id = 0; }), "Workspace ID must be nonzero"},
             Case{with([](auto& r) {
                      // Both members are wrong here and the ID is the one reported, so the token
                      // checks come before the workspace check.
                      r.workspace_id = 0;
                      r.connection_id = "a b";
                  }),
                  "connection ID" + token_text},
         }) {
        // Each case gets its own registry. With a shared one the repeated "app-1" would fail as a
        // duplicate and hide the result being tested.
        ApplicationRegistry registry;
        EXPECT_EQ(error_of(registry.register_application_connection(c.registration)), c.error)
            << c.registration.connection_id;
    }

    ApplicationRegistry registry;
    // Registration returns a running number, 1 for c0 up to 32 for c31, which also fills the
    // registry to its limit.
    for (int i = 0; i < 32; ++i) EXPECT_EQ(*registry.register_application_connection(registration("c" + std::to_string(i))), i + 1u);
    EXPECT_EQ(error_of(registry.register_application_connection(registration("c32"))), "Connection limit is 32");
    // The registry is full, yet the existing ID is reported and not the limit, so the duplicate
    // check comes first.
    EXPECT_EQ(error_of(registry.register_application_connection(registration("c5"))), "Connection ID already exists");
    ASSERT_TRUE(registry.forget_application_connection(3, "c5"));
    // The freed place can be used again, but the number cannot: c5 held 6 before and now gets 33.
    // The two refused attempts in between took no number, otherwise this would be higher.
    EXPECT_EQ(*registry.register_application_connection(registration("c5")), 33u);
}

TEST(ConnectionRegistry, LookupsTransitionsAndListing) {
    ApplicationRegistry registry;
    ASSERT_TRUE(registry.register_application_connection(registration("app-1")));
    ConnectionRegistration other = registration("app-2", 4);
    // With the general permission off, just the agents in the list are eligible. This connection
    // lies in workspace 4 and must stay out of the listing for workspace 3.
    other.allow_all_workspace_agents = false;
    other.allowed_agents = {7};
    ASSERT_TRUE(registry.register_application_connection(other));
    ConnectionRegistration limited = registration("app-3");
    limited.allow_all_workspace_agents = false;
    limited.allowed_agents = {7, 8};
    // Agent 8 is in both lists, which sets up the question of which one decides.
    limited.denied_agents = {8};
    ASSERT_TRUE(registry.register_application_connection(limited));

    // The two lookups make the same workspace check but word the refusal for an owner or for a
    // caller. An ID that doesn't exist is reported as not found whatever the workspace is.
    EXPECT_EQ(error_of(registry.find_owned_connection(4, "app-1")), "Application connection is outside the owner workspace");
    EXPECT_EQ(error_of(registry.find_caller_connection(4, "app-1")), "Application connection is outside the caller workspace");
    EXPECT_EQ(error_of(registry.find_caller_connection(4, "nope")), "Application connection not found");
    EXPECT_EQ(error_of(registry.mark_connection_connected(4, "app-1")),
              "Application connection is outside the owner workspace");

    // The bytes C3 A9 are one character and occupy places 1024 and 1025 of the text. The stored
    // error has to end before them, at 1023 bytes, instead of keeping half a character that would
    // no longer be valid UTF-8.
    ASSERT_TRUE(registry.mark_connection_failed(3, "app-1", std::string(1023, 'x') + "\xC3\xA9" + std::string(4000, 'y')));
    const auto listed = registry.list_connections_for_caller(3, 8);
    // Two of the three connections are listed for workspace 3. One the agent may not use is not
    // hidden but shown with eligible set to false.
    ASSERT_EQ(listed.size(), 2u);
    EXPECT_EQ(listed[0].connection_id, "app-1");
    EXPECT_EQ(listed[0].phase, ConnectionPhase::Failed);
    EXPECT_EQ(*listed[0].last_error, std::string(1023, 'x'));
    EXPECT_TRUE(listed[0].eligible);
    EXPECT_EQ(listed[1].connection_id, "app-3");
    EXPECT_FALSE(listed[1].eligible) << "denied wins over allowed";
    EXPECT_TRUE(registry.list_connections_for_caller(3, 7)[1].eligible);

    // Goes through the two marks as member pointers, first from failed to connecting and then on
    // to connected. Each must clear the error left by the failure and must keep the entry from
    // being forgotten.
    for (auto mark : {&ApplicationRegistry::mark_connection_connecting, &ApplicationRegistry::mark_connection_connected}) {
        ASSERT_TRUE((registry.*mark)(3, "app-1"));
        EXPECT_FALSE(registry.connections().find("app-1")->second.last_error);
        EXPECT_EQ(error_of(registry.forget_application_connection(3, "app-1")),
                  "Disconnect the application connection before forgetting it");
    }
    // A failed connection can't be forgotten either. It has to be marked disconnected first,
    // although it is no longer running.
    ASSERT_TRUE(registry.mark_connection_failed(3, "app-1", "down"));
    EXPECT_EQ(error_of(registry.forget_application_connection(3, "app-1")),
              "Disconnect the application connection before forgetting it");
    ASSERT_TRUE(registry.mark_connection_disconnected(3, "app-1"));
    // The first star takes the pointer out of the result and the second reaches the registry's own
    // entry. The reference changes live state and must not be used once the connection has been
    // forgotten below.
    ConnectionEntry& entry = **registry.find_owned_connection(3, "app-1");
    // The session is put in by hand because admission requires a connected connection. This is the
    // way to get a disconnected entry that still holds one.
    entry.sessions.emplace("a7-g1", ApplicationSession{});
    EXPECT_EQ(error_of(registry.forget_application_connection(3, "app-1")),
              "Disconnect the application connection before forgetting it")
        << "a disconnected connection that still holds a session stays";
    EXPECT_EQ(registry.connections().count("app-1"), 1u);
    // With the session gone nothing else holds the entry, which shows that the session alone
    // caused the refusal.
    entry.sessions.clear();
    EXPECT_TRUE(registry.forget_application_connection(3, "app-1"));
    EXPECT_EQ(error_of(registry.registration_incarnation_of(3, "app-1")), "Application connection not found");
}

// A registry with app-1 of workspace 3 connected.
struct Connected : ::testing::Test {
    // A fatal failure here keeps the test body from running, so the tests can rely on the
    // connection being there and connected. Connected may be set directly, without passing through
    // connecting.
    void SetUp() override {
        ASSERT_TRUE(registry.register_application_connection(registration("app-1")));
        ASSERT_TRUE(registry.mark_connection_connected(3, "app-1"));
    }
    // An active session of the agent, granted `granted`.
    SessionRef active(std::uint64_t agent, std::vector<std::string> granted = {"canvas"}) {
        auto ref = registry.admit_application_session(3, agent, "app-1", granted);
        // A nonfatal check, because the ASSERT macros return without a value and can't be used in
        // a function that returns a session.
        EXPECT_TRUE(ref) << ref.error();
        // Admission leaves the session inactive. Applying a grant is what makes it active, and
        // without this step catalogues and invocations would be refused.
        EXPECT_TRUE(registry.apply_session_grant(3, agent, *ref, granted));
        return *ref;
    }
    ApplicationRegistry registry;
};

TEST_F(Connected, AdmissionAndResolution) {
    auto first = registry.admit_application_session(3, 7, "app-1", {"b", "a"});
    ASSERT_TRUE(first) << first.error();
    // The names are built from the parts: agent 7 and generation 1 give a7-g1, and the stream ID
    // adds workspace 3 and the connection ID after a "c", hence "capp-1".
    EXPECT_EQ(*first, (SessionRef{"app-1", "a7-g1", "polvane:w3:capp-1:a7:g1", 1, 1}));
    // The same capabilities in another order find the existing session and return an equal
    // reference. A different set is refused instead of widening the session, so the request can't
    // grow after admission.
    EXPECT_EQ(*registry.admit_application_session(3, 7, "app-1", {"a", "b"}), *first);
    EXPECT_EQ(error_of(registry.admit_application_session(3, 7, "app-1", {"a", "b", "c"})),
              "Existing session was admitted with different requested capabilities");
    EXPECT_EQ(error_of(registry.resolve_session_for_caller(3, 8, *first)), "Application session belongs to another caller");
    // Just the generation is changed, while the session ID still names a live session. The number
    // is compared on its own, so a matching ID is not enough.
    SessionRef stale = *first;
    stale.generation = 2;
    EXPECT_EQ(error_of(registry.resolve_session_for_caller(3, 7, stale)), "Stale application session generation");

    ASSERT_TRUE(registry.close_application_session(3, 7, *first));
    EXPECT_EQ(error_of(registry.resolve_session_for_caller(3, 7, *first)), "Application session not found or revoked");
    // The result is g3 and not g2: admission took 1, closing moved the counter to 2, and the next
    // admission takes 3. No later session can then share a generation with the closed one.
    EXPECT_EQ(registry.admit_application_session(3, 7, "app-1", {})->session_id, "a7-g3");

    struct Case {
        std::vector<std::string> capabilities;
        std::string connection;
        std::string error;
    };
    // The order of checks matters to what is reported. The 65 capabilities are also duplicates and
    // the connection doesn't exist, yet the count is named first. Tokens and duplicates follow,
    // and the connection is looked up after them.
    for (const auto& c : {
             Case{std::vector<std::string>(65, "c"), "nope", "Capability limit is 64"},
             Case{{"a b"}, "app-1", "capability must be 1-128 visible ASCII bytes without whitespace"},
             Case{{"a", "a"}, "app-1", "Duplicate requested capability"},
             Case{{}, "nope", "Application connection not found"},
         })
        EXPECT_EQ(error_of(registry.admit_application_session(3, 9, c.connection, c.capabilities)), c.error);
    EXPECT_EQ(error_of(registry.admit_application_session(4, 9, "app-1", {})),
              "Application connection is outside the caller workspace");
}

// A long connection ID registers; its stream IDs may then outgrow 128 bytes,
// which admission refuses after taking the generation.
TEST(ConnectionRegistry, LongConnectionIdsFailAtAdmission) {
    // The stream ID is the fixed text around workspace, connection ID, agent and generation. For
    // 53 bytes and the two largest 20-digit numbers it has 9+20+2+53+2+20+2+1 = 109 bytes at
    // generation 1. Even a 20-digit generation would bring it to just 128, so an ID of up to 53
    // bytes fits in every case.
    struct Case {
        std::size_t id_bytes;
        std::uint64_t workspace;
        std::uint64_t agent;
        std::string error;
    };
    const std::string stream_error = "stream ID must be 1-128 visible ASCII bytes without whitespace";
    for (const auto& c : {
             Case{53, 18446744073709551615u, 18446744073709551615u, ""},
             Case{110, 3, 7, ""},  // "polvane:w3:c", 110 bytes, ":a7:g1": 128 bytes
             Case{111, 3, 7, stream_error},
             Case{120, 3, 7, stream_error},
             Case{128, 3, 7, stream_error},
         }) {
        SCOPED_TRACE(c.id_bytes);
        ApplicationRegistry registry;
        const std::string id(c.id_bytes, 'c');
        // Registration has to succeed for all rows, 128 bytes included, since it checks the ID
        // alone. The agent and the generation are not known before admission.
        ASSERT_TRUE(registry.register_application_connection(registration(id, c.workspace)));
        ASSERT_TRUE(registry.mark_connection_connected(c.workspace, id));
        EXPECT_EQ(error_of(registry.admit_application_session(c.workspace, c.agent, id, {})), c.error);
        const ConnectionEntry& entry = registry.connections().at(id);
        // A refused admission leaves no session behind, although the counter below has moved.
        EXPECT_EQ(entry.sessions.size(), c.error.empty() ? 1u : 0u);
        EXPECT_EQ(entry.generations.at(c.agent), 1u) << "the generation is taken either way";
        // For an accepted row a second call would resume the session and take no new generation,
        // so the retry is of interest for the refused rows alone.
        if (c.error.empty()) continue;
        EXPECT_EQ(error_of(registry.admit_application_session(c.workspace, c.agent, id, {})), c.error);
        // The retry fails the same way and takes another number, so the counter stands at 2 with
        // no session ever handed out.
        EXPECT_EQ(registry.connections().at(id).generations.at(c.agent), 2u);
    }
}

TEST_F(Connected, AdmissionGates) {
    ConnectionRegistration denied = registration("app-2");
    denied.denied_agents = {7};
    ASSERT_TRUE(registry.register_application_connection(denied));
    // Agent 7 is denied on this connection, but the missing connection is reported first.
    // Eligibility is judged only after the phase has been found to be connected.
    EXPECT_EQ(error_of(registry.admit_application_session(3, 7, "app-2", {})), "Application connection is not connected");
    ASSERT_TRUE(registry.mark_connection_connected(3, "app-2"));
    EXPECT_EQ(error_of(registry.admit_application_session(3, 7, "app-2", {})),
              "Caller is not eligible for this application connection");

    // Agents 100 to 163 take 64 sessions, which fills the connection exactly.
    for (std::uint64_t agent = 100; agent < 164; ++agent) ASSERT_TRUE(registry.admit_application_session(3, agent, "app-1", {}));
    auto resumed = registry.admit_application_session(3, 100, "app-1", {});
    EXPECT_TRUE(resumed) << "an agent with a session resumes it at the limit";
    // Agent 200 has no session yet and would be the 65th. The limit stops new sessions and leaves
    // the existing ones usable.
    EXPECT_EQ(error_of(registry.admit_application_session(3, 200, "app-1", {})), "Session limit is 64");

    // Every session ends with the connection; each agent's next generation is beyond it.
    auto ended = registry.mark_connection_disconnected(3, "app-1");
    ASSERT_TRUE(ended);
    // The old reference is dead as soon as the connection ends, before it is connected again.
    EXPECT_EQ(error_of(registry.resolve_session_for_caller(3, 100, *resumed)), "Application session not found or revoked");
    ASSERT_TRUE(registry.mark_connection_connected(3, "app-1"));
    // Generation 1 ended with the connection and moved the counter to 2, so the new session takes
    // 3. A reference from before the break can't match it.
    EXPECT_EQ(registry.admit_application_session(3, 100, "app-1", {})->generation, 3u);

    // Revoking an agent without a session is a success that carries nothing. The outer star opens
    // the result, and the optional inside it is empty.
    EXPECT_EQ(*registry.revoke_agent_session(3, "app-1", 555), std::nullopt);
    auto revoked = registry.revoke_agent_session(3, "app-1", 100);
    ASSERT_TRUE(revoked && *revoked);
    // The revoked session is handed back, so the caller learns which one ended. It had generation
    // 3, revoking moved the counter to 4, and the next admission takes 5.
    EXPECT_EQ((*revoked)->session_id, "a100-g3");
    EXPECT_EQ(registry.admit_application_session(3, 100, "app-1", {})->generation, 5u);

    // A forget and a new registration makes every older handle stale.
    const SessionRef before = *registry.admit_application_session(3, 100, "app-1", {});
    // The connection has to be disconnected first, which ends its sessions, or the forget would be
    // refused.
    ASSERT_TRUE(registry.mark_connection_disconnected(3, "app-1"));
    ASSERT_TRUE(registry.forget_application_connection(3, "app-1"));
    ASSERT_TRUE(registry.register_application_connection(registration("app-1")));
    ASSERT_TRUE(registry.mark_connection_connected(3, "app-1"));
    auto again = registry.admit_application_session(3, 100, "app-1", {});
    // Generations start over after a forget, so an old a100-g1 and a new one would look alike. The
    // registration incarnation in the reference is what tells them apart, and it is the check
    // reported for the old handle below.
    EXPECT_EQ(again->generation, 1u) << "the counters went with the forgotten entry";
    EXPECT_EQ(error_of(registry.resolve_session_for_caller(3, 100, before)), "Stale application registration incarnation");
}

// A counter at the largest generation: the session it hands out ends with the
// counter saturated, and the next admission is refused with nothing added.
TEST_F(Connected, GenerationsSaturateAndThenRunOut) {
    constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
    // The reference lets the test set the counter directly, as counting up to the largest value is
    // out of the question. It stays valid through the loop because the connection is disconnected
    // but not forgotten.
    ConnectionEntry& entry = **registry.find_owned_connection(3, "app-1");
    struct Case {
        const char* name;
        // A plain function pointer is enough since the lambdas capture nothing. They return void,
        // which the ASSERT macros inside them require.
        void (*end)(ApplicationRegistry&, const SessionRef&);
    };
    const Case cases[] = {
        {"closed", [](ApplicationRegistry& r, const SessionRef& ref) { ASSERT_TRUE(r.close_application_session(3, 7, ref)); }},
        {"revoked", [](ApplicationRegistry& r, const SessionRef&) { ASSERT_TRUE(*r.revoke_agent_session(3, "app-1", 7)); }},
        {"disconnected", [](ApplicationRegistry& r, const SessionRef&) {
             // After the disconnect the connection is brought back, as the next admission would
             // otherwise fail for not being connected and not reach the generation check.
             ASSERT_TRUE(r.mark_connection_disconnected(3, "app-1"));
             ASSERT_TRUE(r.mark_connection_connected(3, "app-1"));
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Set again for each way of ending, because the round before left the counter at the
        // maximum. From kMax - 1 there is room for exactly one more admission.
        entry.generations[7] = kMax - 1;
        auto ref = registry.admit_application_session(3, 7, "app-1", {});
        ASSERT_TRUE(ref) << ref.error();
        EXPECT_EQ(ref->generation, kMax);
        EXPECT_EQ(ref->session_id, "a7-g" + std::to_string(kMax));
        c.end(registry, *ref);
        // Ending a session normally moves the counter on by one. At the maximum that would wrap to
        // 0 and hand out old generations again, so the value has to stay where it is.
        EXPECT_EQ(entry.generations.at(7), kMax);
        EXPECT_EQ(error_of(registry.admit_application_session(3, 7, "app-1", {})), "Session generation exhausted");
        EXPECT_EQ(entry.generations.at(7), kMax);
        // The refusal comes before anything is stored, so a worn-out agent leaves neither a
        // session nor a changed counter.
        EXPECT_TRUE(entry.sessions.empty());
    }
    EXPECT_EQ(*registry.revoke_agent_session(3, "app-1", 7), std::nullopt);
    EXPECT_EQ(entry.generations.at(7), kMax) << "revoking no session leaves the counter";
}

TEST_F(Connected, Grants) {
    auto ref = registry.admit_application_session(3, 7, "app-1", {"read", "write"});
    ASSERT_TRUE(ref);
    EXPECT_EQ(error_of(registry.apply_session_grant(3, 7, *ref, {"admin"})),
              "Host granted a capability the caller did not request");
    // A refused grant changes nothing: the session is still there and still waits to become
    // active.
    EXPECT_FALSE(registry.resolve_session_for_caller(3, 7, *ref).value()->active);
    EXPECT_EQ(error_of(registry.apply_session_grant(3, 7, *ref, {"read", "read"})), "Duplicate requested capability");
    // An empty grant counts as an answer and activates the session without any capability. Active
    // and having rights are therefore two separate things.
    ASSERT_TRUE(registry.apply_session_grant(3, 7, *ref, {}));
    EXPECT_TRUE(registry.resolve_session_for_caller(3, 7, *ref).value()->active);
    // A later grant replaces the earlier set and is not merged into it, so rights can be changed
    // while the session is active.
    ASSERT_TRUE(registry.apply_session_grant(3, 7, *ref, {"write"}));
    EXPECT_EQ(registry.resolve_session_for_caller(3, 7, *ref).value()->granted_capabilities, std::set<std::string>{"write"});
}

// Builds a valid durable action with both schemas null and no cancel flag. The capability "canvas"
// matches what active() grants by default.
AdvertisedAction action(std::string name, std::uint64_t revision = 1, std::string capability = "canvas") {
    return {std::move(name), revision, "Does it", "durable", std::move(capability), false, json::Value(nullptr),
            json::Value(nullptr)};
}

TEST_F(Connected, ActionCatalogue) {
    // Admitted with the right capability but without a grant, which shows that asking for a
    // capability is not enough to install actions.
    auto inactive = registry.admit_application_session(3, 8, "app-1", {"canvas"});
    EXPECT_EQ(error_of(registry.apply_action_catalogue(3, 8, *inactive, 1, {action("paint")})),
              "Application session is not active");
    SessionRef ref = active(7, {"canvas"});
    std::vector<AdvertisedAction> many;
    for (int i = 0; i < 257; ++i) many.push_back(action("a" + std::to_string(i)));
    SessionRef unknown = ref;
    unknown.session_id = "zz";
    // The session ID is unknown as well, but the limit is reported, so the size of the catalogue
    // is checked before the session is looked up.
    EXPECT_EQ(error_of(registry.apply_action_catalogue(3, 7, unknown, 5, many)), "Action limit is 256");
    // Revision 0 stands for no catalogue: it is accepted with an empty list and refused with an
    // action in it.
    EXPECT_EQ(error_of(registry.apply_action_catalogue(3, 7, ref, 0, {action("paint")})),
              "A zero action catalogue revision must be empty");
    EXPECT_TRUE(registry.apply_action_catalogue(3, 7, ref, 0, {}));
    // One less leaves 256 actions, the largest catalogue that is accepted. Revision 1 follows 0,
    // so it is not stale.
    many.pop_back();
    EXPECT_TRUE(registry.apply_action_catalogue(3, 7, ref, 1, many));

    struct Case {
        AdvertisedAction action;
        std::string error;
    };
    auto with = [](auto change) {
        AdvertisedAction a = action("paint");
        change(a);
        return a;
    };
    // The reserved names are matched by prefix, underscore included, and by exact case:
    // "quarrydenx" and "Application_x" pass. A description of blanks counts as empty, and 4096
    // bytes pass where 4097 fail. The last row is well formed in itself and fails because the
    // session was granted canvas and not admin.
    for (const auto& c : {
             Case{action("a b"), "action name must be 1-128 visible ASCII bytes without whitespace"},
             Case{action("paint", 1, ""), "required capability must be 1-128 visible ASCII bytes without whitespace"},
             Case{with([](auto& a) { a.description = std::string(4097, 'd'); }), "action description must be 1-4096 bytes"},
             Case{with([](auto& a) { a.description = " \n"; }), "action description must be 1-4096 bytes"},
             Case{with([](auto& a) { a.description = std::string(4096, 'd'); }), ""},
             Case{action("paint", 0), "Action definition revision must be positive"},
             Case{with([](auto& a) { a.semantics = "Durable"; }), "Action semantics must be realtime or durable"},
             Case{action("quarryden_task"), "Application action collides with a reserved Quarryden tool namespace"},
             Case{action("application_invoke"), "Application action collides with a reserved Quarryden tool namespace"},
             Case{action("Application_x"), ""},
             Case{action("quarrydenx"), ""},
             Case{action("paint", 1, "admin"), "Action paint requires an ungranted capability"},
         }) {
        // Each row is sent at revision 2. An accepted row stays installed, and the next one would
        // then fail for changed content at the same revision, which is why the session is replaced
        // below.
        EXPECT_EQ(error_of(registry.apply_action_catalogue(3, 7, ref, 2, {c.action})), c.error) << c.action.action_name;
        // A fresh session for the next case.
        ASSERT_TRUE(registry.mark_connection_disconnected(3, "app-1"));
        ASSERT_TRUE(registry.mark_connection_connected(3, "app-1"));
        // The disconnect ended the old session, so the reference has to be renewed too. With the
        // old one the next row would report a missing session.
        ref = active(7, {"canvas"});
    }
    // Two entries of one name fail only after both passed the other checks.
    EXPECT_EQ(error_of(registry.apply_action_catalogue(3, 7, ref, 4, {action("x"), action("x", 1, "admin")})),
              "Action x requires an ungranted capability");
    // Both entries are valid here, so the duplicate is what remains to be reported.
    EXPECT_EQ(error_of(registry.apply_action_catalogue(3, 7, ref, 4, {action("x"), action("x")})),
              "Duplicate advertised action name");
    // Sent as b, a. The same two in the order a, b are accepted below at the same revision, so the
    // order in the message is not part of the content.
    ASSERT_TRUE(registry.apply_action_catalogue(3, 7, ref, 4, {action("b"), action("a")}));
    // Revision 3 is behind the installed 4. An equal revision is allowed as a resend of the same
    // content, and a higher one replaces it.
    EXPECT_EQ(error_of(registry.apply_action_catalogue(3, 7, ref, 3, {action("a")})), "Stale action catalogue revision");
    auto changed = action("a");
    changed.description = "Other";
    EXPECT_EQ(error_of(registry.apply_action_catalogue(3, 7, ref, 4, {changed, action("b")})),
              "Action catalogue content changed without a revision change");
    EXPECT_TRUE(registry.apply_action_catalogue(3, 7, ref, 4, {action("a"), action("b")}));
    auto listed = registry.list_session_actions(3, 7, ref);
    ASSERT_TRUE(listed);
    ASSERT_EQ(listed->size(), 2u);
    EXPECT_EQ((*listed)[0].action_name, "a");
    // Revisions may jump, here from 4 to 9. The new catalogue replaces the old one as a whole, so
    // action b is gone and one action is left.
    EXPECT_TRUE(registry.apply_action_catalogue(3, 7, ref, 9, {changed}));
    EXPECT_EQ(registry.list_session_actions(3, 7, ref)->size(), 1u);
}

// A refused catalogue installs nothing of it; a resend at the installed
// revision is compared field by field, schemas and the cancel flag included.
TEST_F(Connected, ActionCatalogueIsInstalledWholeOrNotAtAll) {
    const SessionRef ref = active(7, {"canvas"});
    ASSERT_TRUE(registry.apply_action_catalogue(3, 7, ref, 4, {action("keep")}));
    // Reads the names through the public listing, so the checks see what a caller would see after
    // a refused catalogue. The result is kept in a local because the loop runs over its contents.
    auto installed = [&] {
        std::vector<std::string> names;
        const auto listed = registry.list_session_actions(3, 7, ref);
        for (const AdvertisedAction& a : listed.value()) names.push_back(a.action_name);
        return names;
    };

    std::vector<AdvertisedAction> ten;
    // Nine valid actions come before the bad one. An implementation that installed while checking
    // would leave ok0 to ok8 behind, and the later look at the names would find them.
    for (int i = 0; i < 9; ++i) ten.push_back(action("ok" + std::to_string(i)));
    ten.push_back(action("bad", 1, "admin"));
    EXPECT_EQ(error_of(registry.apply_action_catalogue(3, 7, ref, 5, ten)), "Action bad requires an ungranted capability");
    AdvertisedAction nul = action("nul");
    // The explicit length keeps the zero byte in the text. Without it the description would be "a"
    // and would pass.
    nul.description = std::string("a\0b", 3);
    EXPECT_EQ(error_of(registry.apply_action_catalogue(3, 7, ref, 5, {action("ok"), nul})),
              "action description must be 1-4096 bytes");
    // Revision 0 is accepted on a new session, but not as a way to clear an installed catalogue:
    // it is older than 4.
    EXPECT_EQ(error_of(registry.apply_action_catalogue(3, 7, ref, 0, {})), "Stale action catalogue revision");
    EXPECT_EQ(installed(), std::vector<std::string>{"keep"});

    struct Case {
        const char* what;
        void (*change)(AdvertisedAction&);
    };
    // Each row changes one member and keeps the name and the revision. A comparison by name alone
    // would take these for harmless resends, and the caller would go on using an outdated schema
    // or flag.
    for (const Case& c : {
             Case{"cancellable", [](AdvertisedAction& a) { a.cancellable = true; }},
             Case{"parameters schema", [](AdvertisedAction& a) { a.parameters_schema = test::parse_json(R"({"type":"object"})"); }},
             Case{"result schema", [](AdvertisedAction& a) { a.result_schema = test::parse_json("{}"); }},
             Case{"definition revision", [](AdvertisedAction& a) { a.definition_revision = 2; }},
             Case{"semantics", [](AdvertisedAction& a) { a.semantics = "realtime"; }},
         }) {
        AdvertisedAction changed = action("keep");
        c.change(changed);
        EXPECT_EQ(error_of(registry.apply_action_catalogue(3, 7, ref, 4, {changed})),
                  "Action catalogue content changed without a revision change")
            << c.what;
    }
    EXPECT_EQ(error_of(registry.apply_action_catalogue(3, 7, ref, 4, {action("keep"), action("more")})),
              "Action catalogue content changed without a revision change");
    // An empty list is a change of content like any other. Clearing the catalogue needs a higher
    // revision, as the step to 1000 below shows.
    EXPECT_EQ(error_of(registry.apply_action_catalogue(3, 7, ref, 4, {})),
              "Action catalogue content changed without a revision change");
    EXPECT_EQ(installed(), std::vector<std::string>{"keep"});
    ASSERT_TRUE(registry.apply_action_catalogue(3, 7, ref, 1000, {}));
    EXPECT_TRUE(installed().empty());
}

TEST_F(Connected, Invocations) {
    auto inactive = registry.admit_application_session(3, 8, "app-1", {"canvas"});
    ASSERT_TRUE(inactive);
    EXPECT_EQ(error_of(registry.begin_action_invocation(3, 8, *inactive, "r1", "paint", 3, json::Value(json::Object{}))),
              "Application session is not active");
    // Observations can be read while the session still waits for its grant. Invoking is refused in
    // the same state, so the two checks must not be joined.
    auto unread = registry.read_application_observations(3, 8, *inactive, 0, 1);
    ASSERT_TRUE(unread) << "reading needs no grant: " << unread.error();
    EXPECT_TRUE(unread->observations.empty());
    const SessionRef ref = active(7);
    ASSERT_TRUE(registry.apply_action_catalogue(3, 7, ref, 3, {action("paint", 3)}));
    const json::Value args = test::parse_json(R"({"x":1})");
    struct Case {
        std::string request;
        std::string action;
        std::uint64_t revision;
        json::Value arguments;
        std::string error;
    };
    // {"s":"..."}: 8 bytes around its text.
    auto sized = [](std::size_t bytes) {
        // An object with the one key "s" takes 8 bytes without its text, so 32768 bytes need 32760
        // letters. The letter a is written without an escape, which makes each one count as
        // exactly one byte.
        json::Object object;
        object.set("s", json::Value(std::string(bytes - 8, 'a')));
        return json::Value(std::move(object));
    };
    // The rows depend on each other. The second one is accepted at exactly the bound and leaves r1
    // pending, which the last row then runs into. The refused attempts with r2 leave nothing
    // behind, so that ID is still free further down.
    for (const auto& c : {
             Case{"r 1", "paint", 3, args, "request ID must be 1-128 visible ASCII bytes without whitespace"},
             Case{"r1", "paint", 3, sized(32768), ""},
             Case{"r2", "paint", 3, sized(32769),
                  "Action arguments exceed the 32768 byte bound"},
             Case{"r2", "erase", 3, args, "Action is not advertised for this session"},
             Case{"r2", "paint", 2, args, "Stale action definition revision: requested 2, current 3"},
             Case{"r1", "paint", 3, args, "Request ID is already pending"},
         })
        EXPECT_EQ(error_of(registry.begin_action_invocation(3, 7, ref, c.request, c.action, c.revision, c.arguments)),
                  c.error)
            << c.request;
    SessionRef gone = ref;
    gone.session_id = "a7-g9";
    EXPECT_EQ(error_of(registry.begin_action_invocation(3, 7, gone, "r2", "paint", 3, sized(32769))),
              "Action arguments exceed the 32768 byte bound")
        << "the bound is checked before the session is looked up";
    EXPECT_EQ(error_of(registry.begin_action_invocation(3, 7, gone, "r2", "paint", 3, args)),
              "Application session not found or revoked");
    const SessionRef brushing = active(6);
    ASSERT_TRUE(registry.apply_action_catalogue(3, 6, brushing, 1, {action("brush")}));
    EXPECT_EQ(error_of(registry.begin_action_invocation(3, 7, ref, "r2", "brush", 1, args)),
              "Action is not advertised for this session")
        << "another session's catalogue is not this one's";
    ASSERT_TRUE(registry.close_application_session(3, 6, brushing));
    // Adds r2 to r8 to the r1 already pending, which makes 8, the limit.
    for (int i = 2; i <= 8; ++i) ASSERT_TRUE(registry.begin_action_invocation(3, 7, ref, "r" + std::to_string(i), "paint", 3, args));
    EXPECT_EQ(error_of(registry.begin_action_invocation(3, 7, ref, "r9", "paint", 3, args)), "Pending action limit is 8");
    // With the limit reached, a repeated ID is still reported as pending and not as one too many,
    // so the caller learns that the request is already on its way.
    EXPECT_EQ(error_of(registry.begin_action_invocation(3, 7, ref, "r8", "paint", 3, args)), "Request ID is already pending");

    const PendingInvocation r1{"r1", "a7-g1", "paint", 1, 3};
    EXPECT_TRUE(registry.complete_action_invocation(3, 7, ref, r1));
    // Completing removes the entry, so a second answer to the same request is refused and can't be
    // reported twice.
    EXPECT_EQ(error_of(registry.complete_action_invocation(3, 7, ref, r1)),
              "Invocation is not pending for this caller session");

    // A failed invocation is finished wherever it still waits, and always answered.
    const PendingInvocation r2{"r2", "a7-g1", "paint", 1, 3};
    // Returns the outcome itself and not a Result, so the caller has an answer to pass on in every
    // case. The pending entry is removed as well, as the refused completion after it shows.
    const ApplicationRequestOutcome failed = registry.fail_action_invocation("app-1", r2, OutcomeClass::Uncertain, "lost");
    EXPECT_EQ(failed, (ApplicationRequestOutcome{"r2", OutcomeClass::Uncertain, std::nullopt, "lost"}));
    EXPECT_EQ(error_of(registry.complete_action_invocation(3, 7, ref, r2)),
              "Invocation is not pending for this caller session");
    // The connection is unknown, and the outcome still carries the request ID. Whoever waits for
    // r2 gets an answer even if the connection is gone.
    EXPECT_EQ(registry.fail_action_invocation("gone", r2, OutcomeClass::FailedNoEffect, "no").request_id, "r2");

    // The rest come back, in request-ID order, when the connection fails.
    const SessionRef other = active(5);
    ASSERT_TRUE(registry.apply_action_catalogue(3, 5, other, 1, {action("paint")}));
    // This request was begun last, but it comes first in the list below, which shows that the
    // order is not the order of arrival.
    ASSERT_TRUE(registry.begin_action_invocation(3, 5, other, "q1", "paint", 1, args));
    auto ended = registry.mark_connection_failed(3, "app-1", "Sidecar exited");
    ASSERT_TRUE(ended);
    std::vector<std::string> ids;
    // The session ID is put before the request ID because request IDs are sorted within their
    // session: a5-g1 comes before a7-g1. The finished r1 and r2 must not appear, or their callers
    // would be answered twice.
    for (const auto& p : *ended) ids.push_back(p.session_id + "/" + p.request_id);
    EXPECT_EQ(ids, (std::vector<std::string>{"a5-g1/q1", "a7-g1/r3", "a7-g1/r4", "a7-g1/r5", "a7-g1/r6", "a7-g1/r7",
                                             "a7-g1/r8"}));
    // Uses the list returned by the failure, since the registry no longer holds these invocations.
    // Whoever ends a connection has to settle that list, or the waiting callers get no answer.
    const auto outcomes = settle_pending_requests("app-1", *ended, SettlementOccasion::SidecarStopped);
    EXPECT_EQ(outcomes.front().outcome.outcome_class, OutcomeClass::Uncertain);
    // One uncertain outcome per ended invocation, in the same order, never with a result.
    ASSERT_EQ(outcomes.size(), ended->size());
    for (std::size_t i = 0; i < outcomes.size(); ++i) {
        EXPECT_EQ(outcomes[i], (ConnectionDispatchOutcome{"app-1", {(*ended)[i].request_id, OutcomeClass::Uncertain,
                                                                    std::nullopt, std::string(kSidecarClosedOutcome)}}));
    }
    // The occasion changes the explanation in the error text. The outcome stays uncertain, as it
    // can't be known whether the action took effect.
    EXPECT_EQ(settle_pending_requests("app-1", *ended, SettlementOccasion::ConnectionClosed).back().outcome.error,
              std::string(kConnectionClosedOutcome));
    EXPECT_TRUE(settle_pending_requests("app-1", {}, SettlementOccasion::ConnectionClosed).empty());
    auto again = registry.mark_connection_failed(3, "app-1", "Sidecar exited");
    ASSERT_TRUE(again);
    EXPECT_TRUE(again->empty()) << "a connection without sessions ends nothing";
    // Agent 7 had generation 1 and the first failure moved the counter to 2. The second failure
    // found no session and left it there.
    EXPECT_EQ(registry.connections().find("app-1")->second.generations.at(7), 2u);
}

// Leaves the server tick and the reason absent and uses a small payload, so just the kind, the
// revision and its base decide what happens.
ApplicationObservation observation(std::string kind, std::uint64_t revision, std::optional<std::uint64_t> base) {
    return {std::move(kind), revision, base, std::nullopt, json::Value(1), std::nullopt};
}

// Puts a page into one line: the current revision, "resync" if it is flagged, then kind@revision
// with the reason in brackets. "12:" thus means that nothing is waiting and no resync is needed.
std::string page(const Result<ObservationPage>& p) {
    if (!p) return p.error();
    std::string out = std::to_string(p->current_revision) + (p->resync_required ? " resync" : "") + ":";
    for (const auto& o : p->observations)
        out += " " + o.kind + "@" + std::to_string(o.revision) + (o.reason ? "(" + *o.reason + ")" : "");
    return out;
}

TEST_F(Connected, Observations) {
    const SessionRef ref = active(7);
    // Records for the one session of this test, with no workspace and no calling agent. The
    // sending side names the connection, the session and the generation, and each of the three is
    // checked below.
    auto record = [&](ApplicationObservation o) { return error_of(registry.record_application_observation("app-1", "a7-g1", 1, std::move(o))); };
    EXPECT_EQ(error_of(registry.record_application_observation("nope", "a7-g1", 1, observation("snapshot", 1, {}))),
              "Application connection not found");
    EXPECT_EQ(error_of(registry.record_application_observation("app-1", "a9-g1", 1, observation("snapshot", 1, {}))),
              "Application session not found");
    EXPECT_EQ(error_of(registry.record_application_observation("app-1", "a7-g1", 2, observation("snapshot", 1, {}))),
              "Stale application session generation");
    auto big = observation("change", 11, 10);
    // The payload alone has 32768 bytes, so the quotes and the other members push it over the
    // bound. It is refused without touching the session, which still accepts revision 10 next.
    big.payload = json::Value(std::string(32768, 'p'));
    EXPECT_EQ(record(big), "Observation exceeds the 32768 byte bound");

    EXPECT_EQ(record(observation("snapshot", 10, {})), "");
    EXPECT_EQ(record(observation("change", 10, 9)), "Observation revision is stale or duplicated");
    EXPECT_EQ(record(observation("change", 11, 10)), "");
    EXPECT_EQ(page(registry.read_application_observations(3, 7, ref, 0, 10)), "11: snapshot@10 change@11");
    // The change builds on 9 while the session stands at 11, so something was missed. It is
    // accepted without an error, but the buffer is replaced by a single resync marker at revision
    // 12.
    EXPECT_EQ(record(observation("change", 12, 9)), "");
    // A reader that is already at 12 is not told to resync, since the marker is not newer than its
    // revision.
    EXPECT_EQ(page(registry.read_application_observations(3, 7, ref, 12, 10)), "12:");
    EXPECT_EQ(page(registry.read_application_observations(3, 7, ref, 11, 10)),
              "12 resync: resync_required@12(Observation revision gap)");
    // A resync request is not held to the revision order: 5 is behind 12 and is still taken. It is
    // stored under the current revision, without a reason, and replaces the marker from the gap.
    EXPECT_EQ(record(observation("resync_required", 5, {})), "");
    // A limit of 0 still returns one observation, so a reader can't get stuck without making
    // progress.
    EXPECT_EQ(page(registry.read_application_observations(3, 7, ref, 0, 0)), "12 resync: resync_required@12");
    // A snapshot needs no base. It clears the marker and starts the buffer anew, and changes can
    // follow from 13 on.
    EXPECT_EQ(record(observation("snapshot", 13, {})), "");
    EXPECT_EQ(page(registry.read_application_observations(3, 7, ref, 0, 10)), "13: snapshot@13");

    // The bound counts the compact form with every key, absent ones as null.
    auto sized = [](std::size_t bytes, std::uint64_t revision) {
        // Writes the envelope with an empty payload, measures it and fills the rest with letters,
        // so the total is exact for any revision. The base is one below the revision, so a size
        // that passes is not mistaken for a gap.
        ApplicationObservation o = observation("change", revision, revision - 1);
        const std::string bare =
            R"({"kind":"change","revision":)" + std::to_string(revision) + R"(,"baseRevision":)" +
            std::to_string(revision - 1) + R"(,"serverTick":null,"payload":"","reason":null})";
        o.payload = json::Value(std::string(bytes - bare.size(), 'p'));
        return o;
    };
    EXPECT_EQ(record(sized(32769, 14)), "Observation exceeds the 32768 byte bound");
    // The refused attempt did not move the revision, so 14 is still the next one and is accepted
    // at exactly 32768 bytes.
    EXPECT_EQ(record(sized(32768, 14)), "");
    EXPECT_EQ(record(observation("snapshot", 14, {})), "Observation revision is stale or duplicated");

    // Adds the revisions 15 to 140, which is 126 changes. With snapshot 13 and change 14 the
    // buffer holds 128.
    for (std::uint64_t r = 15; r < 14 + 127; ++r) ASSERT_EQ(record(observation("change", r, r - 1)), "") << r;
    // A page stops at 64 observations, even when 1000 are asked for and 128 are waiting.
    EXPECT_EQ(registry.read_application_observations(3, 7, ref, 0, 1000)->observations.size(), 64u);
    // The 129th entry is one too many. It is accepted, but all buffered entries give way to a
    // resync marker at 141, since dropping just the oldest would leave a hole in the chain of
    // changes.
    EXPECT_EQ(record(observation("change", 141, 140)), "");
    EXPECT_EQ(page(registry.read_application_observations(3, 7, ref, 0, 10)),
              "141 resync: resync_required@141(Polvane observation buffer exceeded its bound)");
}

// One observation on a session whose current revision is 10 after a snapshot.
TEST_F(Connected, ObservationsAfterRevisionTen) {
    struct Case {
        ApplicationObservation observation;
        std::string error;
        std::string at_zero;    // read after revision 0
        std::string at_eleven;  // read after revision 11
    };
    const std::string gap = "resync_required@12(Observation revision gap)";
    // A change without a base is treated like one with the wrong base. The marker for the early
    // resync request sits at revision 10, so a reader at 0 sees it and one at 11 does not. A newer
    // snapshot drops the one before it.
    const Case cases[] = {
        {observation("change", 10, 9), "Observation revision is stale or duplicated", "10: snapshot@10", "10:"},
        {observation("snapshot", 10, {}), "Observation revision is stale or duplicated", "10: snapshot@10", "10:"},
        {observation("change", 11, 10), "", "11: snapshot@10 change@11", "11:"},
        {observation("change", 12, 9), "", "12 resync: " + gap, "12 resync: " + gap},
        {observation("change", 12, {}), "", "12 resync: " + gap, "12 resync: " + gap},
        {observation("resync_required", 5, {}), "", "10 resync: resync_required@10", "10:"},
        {observation("snapshot", 11, {}), "", "11: snapshot@11", "11:"},
    };
    std::uint64_t agent = 20;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.observation.kind + "@" + std::to_string(c.observation.revision));
        // Each row uses a new agent and with it a new session, so the buffer of one row can't
        // reach into the next. Their generations are all 1, which the calls below rely on.
        const SessionRef ref = active(++agent);
        ASSERT_TRUE(registry.record_application_observation("app-1", ref.session_id, 1, observation("snapshot", 10, {})));
        EXPECT_EQ(error_of(registry.record_application_observation("app-1", ref.session_id, 1, c.observation)), c.error);
        EXPECT_EQ(page(registry.read_application_observations(3, agent, ref, 0, 10)), c.at_zero);
        // Asking after a revision the session has not reached is no error. The page is empty and
        // names the current revision, from which the reader can tell that it is ahead.
        EXPECT_EQ(page(registry.read_application_observations(3, agent, ref, 11, 10)), c.at_eleven);
    }
}

}  // namespace
}  // namespace vantoril::applications
