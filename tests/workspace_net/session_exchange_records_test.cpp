// Session-exchange replies, session grants and their value rules; ICE server
// lists and the default peer-network configuration.
#include <gtest/gtest.h>
#include <cstdlib>

#include "json/text_reader.h"
#include "workspace_net/ice_configuration.h"
#include "workspace_net/session_exchange_records.h"

namespace vantoril::workspace_net {
namespace {

// Runs the readers and checks for exchange replies, session grants and ICE settings against tables
// of texts, each row holding an input and its expected outcome. The grant below is the shared
// base: grant_with edits its text, parse turns the text into a value, and read_session_grant or
// read_exchange_response reads that value. Reading settles shape and number ranges, while
// check_session_grant then applies the rules on identifiers, version and lifetime. The base grant
// is valid and lasts 61000 - 1000 = 60000 ms, the longest lifetime accepted, so a single edit is
// enough to break one rule. The ICE tests pass values directly first and then go through the
// process environment, which they put back afterwards.
const std::string kGrant =
    R"({"protocol_version": 1, "session_id": "s-1", "principal": "p-1", "source_device": "d-1",
        "destination_device": "d-2", "workspace_id": "w-1", "host_incarnation": "inc-1", "grant_revision": 3,
        "nonce": "n-1", "peer_fingerprint": "fp", "connection_epoch": 1, "issued_at_ms": 1000,
        "expires_at_ms": 61000})";

// A text that does not parse marks the test as failed but still yields a default Value, so callers
// can use the result without a check. EXPECT is needed here because the ASSERT macros work only in
// functions that return void.
json::Value parse(const std::string& text) {
    auto v = json::parse(text);
    EXPECT_TRUE(v) << text;
    return v ? *v : json::Value();
}

// The grant with one key's value replaced (or removed, when `value` is empty).
std::string grant_with(const std::string& key, const std::string& value) {
    // Works on the text and not on a parsed value, so a row can also put in malformed numbers or
    // slip in a second key, as the nonce row does with "n", "extra": 1. The key must be one that
    // kGrant holds, written with exactly one space after its colon.
    std::string g = kGrant;
    // The value is taken to end at the next comma or closing brace. That holds because no value in
    // kGrant contains either character.
    const auto at = g.find("\"" + key + "\": ");
    const auto end = g.find_first_of(",}", at);
    // An empty `value` means removal. An empty JSON string is passed as its two quote characters,
    // so it counts as a replacement.
    if (value.empty()) {
        // A later key goes together with the comma before it, which leaves valid JSON even for the
        // last key. The first key has no comma before it, so the one after it is erased instead.
        const auto comma = g.rfind(',', at);
        if (comma == std::string::npos) g.erase(at, end + 1 - at);  // the first key and its comma
        else g.erase(comma, end - comma);
    } else {
        // The 4 covers the two quotes, the colon and the space around the key. For nonce the value
        // starts 5 + 4 = 9 characters after `at`.
        const auto from = at + key.size() + 4;
        g.replace(from, end - from, value);
    }
    return g;
}

// One reply text and the index of the variant it must read as. The table uses 0 target, 1 waiting,
// 2 offer, 3 answer, 4 renewed and 5 closed, so changing the order of the variant's alternatives
// breaks these rows.
struct ReplyCase {
    const char* name;
    std::string body;
    int variant = -1;  // -1: the read fails
};

TEST(ExchangeResponseRead, VariantsAndTheirKeys) {
    // The object and array forms differ in strictness. A closed object may carry other keys, but a
    // closed array may hold nothing after its tag. A waiting object may leave out its session,
    // while the array form must spell out null. Arrays take their values by position, so offer is
    // the tag, the grant and then the sdp.
    const std::vector<ReplyCase> cases = {
        {"closed ignores other keys", R"({"status": "closed", "anything": [1, 2]})", 5},
        {"capital Closed", R"({"status": "Closed"})", -1},
        {"no status", R"({"session_id": "s"})", -1},
        {"status not a string", R"({"status": 3})", -1},
        {"waiting without session", R"({"status": "waiting"})", 1},
        {"waiting with null session", R"({"status": "waiting", "session_id": null})", 1},
        {"target", R"({"status": "target", "workspace_id": "w", "host_device_id": "d", "host_incarnation": "i"})", 0},
        {"target with one more key",
         R"({"status": "target", "workspace_id": "w", "host_device_id": "d", "host_incarnation": "i", "x": 1})", -1},
        {"offer", R"({"status": "offer", "grant": )" + kGrant + R"(, "sdp": "v=0"})", 2},
        {"answer", R"({"status": "answer", "sdp": "v=0", "grant": )" + kGrant + "}", 3},
        {"renewed", R"({"status": "renewed", "grant": )" + kGrant + "}", 4},
        {"renewed with an sdp", R"({"status": "renewed", "sdp": "v=0", "grant": )" + kGrant + "}", -1},
        {"offer without sdp", R"({"status": "offer", "grant": )" + kGrant + "}", -1},
        {"array form of target", R"(["target", "w", "d", "i"])", 0},
        {"array form of offer", R"(["offer", )" + kGrant + R"(, "v=0"])", 2},
        {"array form too short", R"(["target", "w", "d"])", -1},
        {"not an object", R"("closed")", -1},
        {"a number", "3", -1},
        {"status after the keys",
         R"({"workspace_id": "w", "host_device_id": "d", "status": "target", "host_incarnation": "i"})", 0},
        {"waiting with a number as session", R"({"status": "waiting", "session_id": 5})", -1},
        {"array form of closed", R"(["closed"])", 5},
        {"array form of closed with more", R"(["closed", 1])", -1},
        {"array form of waiting", R"(["waiting", null])", 1},
        {"array form of waiting without its value", R"(["waiting"])", -1},
        {"array form of renewed", R"(["renewed", )" + kGrant + "]", 4},
        {"array form too long", R"(["target", "w", "d", "i", "x"])", -1},
        {"array form with a tag of another case", R"(["Target", "w", "d", "i"])", -1},
        {"grant protocol version out of range",
         R"({"status": "renewed", "grant": )" + grant_with("protocol_version", "70000") + "}", -1},
        {"grant with a fraction", R"({"status": "renewed", "grant": )" + grant_with("grant_revision", "1.5") + "}", -1},
        {"grant with a negative number",
         R"({"status": "renewed", "grant": )" + grant_with("connection_epoch", "-1") + "}", -1},
        {"grant with an unknown key",
         R"({"status": "renewed", "grant": )" + grant_with("nonce", R"("n", "extra": 1)") + "}", -1},
        {"grant as an array",
         R"({"status": "renewed", "grant": [1, "s", "p", "a", "b", "w", "i", 1, "n", "f", 1, 1, 2]})", 4},
    };
    for (const ReplyCase& c : cases) {
        auto read = read_exchange_response(parse(c.body));
        // Rows that must fail check only that the read fails. The exact messages are compared in
        // the separate table further down.
        if (c.variant < 0) {
            EXPECT_FALSE(read) << c.name;
        } else {
            // ASSERT stops the test at the first row that wrongly fails, because the next line
            // dereferences the result.
            ASSERT_TRUE(read) << c.name << ": " << read.error();
            EXPECT_EQ(static_cast<int>(read->value.index()), c.variant) << c.name;
        }
    }
    // The status is a name only: the variant index of buffered content is refused here.
    const struct {
        // These messages are compared whole, so a change in wording, quoting or the order of the
        // listed names fails the test.
        const char* body;
        const char* failure;
    } texts[] = {
        {R"({"status": 2})", "invalid type: integer `2`, expected variant identifier"},
        {R"({"status": null})", "invalid type: null, expected variant identifier"},
        {R"({"session_id": "s"})", "missing field `status`"},
        {R"("closed")", "refused, no effect: the exchange reply is not an object or array"},
        {"true", "refused, no effect: the exchange reply is not an object or array"},
        {R"({"status": "Closed"})",
         "unknown variant `Closed`, expected one of `target`, `waiting`, `offer`, `answer`, `renewed`, `closed`"},
    };
    for (const auto& t : texts) EXPECT_EQ(read_exchange_response(parse(t.body)).error(), t.failure) << t.body;

    auto offer = read_exchange_response(parse(R"({"status": "offer", "grant": )" + kGrant + R"(, "sdp": "v=0"})"));
    ASSERT_TRUE(offer);
    // `g` refers into `offer`, so `offer` has to outlive the checks on it.
    const SessionGrantWire& g = std::get<ExchangeOffer>(offer->value).grant;
    EXPECT_EQ(g.grant_revision, 3u);
    EXPECT_EQ(g.expires_at_ms, 61000u);
    EXPECT_EQ(std::get<ExchangeOffer>(offer->value).sdp, "v=0");
}

// A renewal carries its grant and nothing else: a second key names the one accepted key.
TEST(ExchangeResponseRead, ARenewalAcceptsOnlyItsGrant) {
    // Names match exactly: a capital letter or a trailing space makes a different, refused key.
    for (const char* extra : {R"("sdp": "v=0")", R"("Grant": 1)", R"("grant ": 1)"}) {
        auto read = read_exchange_response(parse(R"({"status": "renewed", "grant": )" + kGrant + ", " + extra + "}"));
        ASSERT_FALSE(read) << extra;
        // The searched piece starts with the backtick that closes the refused name, so one check
        // fits all three extras.
        EXPECT_NE(read.error().find("`, expected `grant`"), std::string::npos) << read.error();
    }
}

// Key order does not matter; one extra key refuses the whole grant.
TEST(ExchangeResponseRead, AGrantInAnyKeyOrderButWithNoExtraKey) {
    // The same thirteen keys and values as kGrant, listed backwards, so that equality with the
    // grant read from kGrant shows that order has no effect.
    const std::string reversed =
        R"({"expires_at_ms": 61000, "issued_at_ms": 1000, "connection_epoch": 1, "peer_fingerprint": "fp",
            "nonce": "n-1", "grant_revision": 3, "host_incarnation": "inc-1", "workspace_id": "w-1",
            "destination_device": "d-2", "source_device": "d-1", "principal": "p-1", "session_id": "s-1",
            "protocol_version": 1})";
    auto read = read_session_grant(parse(reversed));
    ASSERT_TRUE(read) << read.error();
    EXPECT_EQ(*read, *read_session_grant(parse(kGrant)));
    // substr(1) drops the opening brace so that the new text can supply its own, with `zone` as
    // the first key.
    auto extra = read_session_grant(parse(R"({"zone": 1, )" + reversed.substr(1)));
    ASSERT_FALSE(extra);
    // Only the start of the list of accepted names is compared, which ties the test to the first
    // two names and their order.
    EXPECT_TRUE(extra.error().starts_with("unknown field `zone`, expected one of `protocol_version`, `session_id`, "))
        << extra.error();
}

TEST(ExchangeResponseRead, AGrantMissingAnyKeyNamesIt) {
    for (const char* key : {"protocol_version", "session_id", "principal", "source_device", "destination_device",
                            "workspace_id", "host_incarnation", "grant_revision", "nonce", "peer_fingerprint",
                            "connection_epoch", "issued_at_ms", "expires_at_ms"}) {
        // Each pass removes one key from a fresh copy of kGrant, so exactly one key is absent and
        // the error has to name it.
        auto read = read_session_grant(parse(grant_with(key, "")));
        ASSERT_FALSE(read) << key;
        EXPECT_NE(read.error().find(key), std::string::npos) << read.error();
    }
}

// `key` and `value` go to grant_with, with `value` as raw JSON text, quotes included. No refusal
// means the grant must pass the check.
struct GrantCase {
    const char* name;
    std::string key, value;
    std::optional<GrantRefusal> refusal;
};

TEST(SessionGrantRules, TextsThenVersionThenNumbers) {
    using K = GrantRefusal::Kind;
    // The last number of a refusal is the version for UnsupportedProtocol and 0 in the other rows.
    // With issue at 1000, expiry at 61000 gives 60000 ms and passes, 61001 gives 60001 ms and is
    // refused, and 1000 gives an empty lifetime, also refused. Both device fields share the label
    // "device", so a refusal does not tell which of the two was wrong.
    const std::vector<GrantCase> cases = {
        {"as issued", "nonce", R"("n-1")", std::nullopt},
        {"lifetime of one minute", "expires_at_ms", "61000", std::nullopt},
        {"lifetime a millisecond too long", "expires_at_ms", "61001", GrantRefusal{K::InvalidLifetime, "", 0}},
        {"expires when issued", "expires_at_ms", "1000", GrantRefusal{K::InvalidLifetime, "", 0}},
        {"revision 0", "grant_revision", "0", GrantRefusal{K::InvalidLifetime, "", 0}},
        {"epoch 0", "connection_epoch", "0", GrantRefusal{K::InvalidLifetime, "", 0}},
        {"version 2", "protocol_version", "2", GrantRefusal{K::UnsupportedProtocol, "", 2}},
        {"principal of 96", "principal", "\"" + std::string(96, 'p') + "\"", std::nullopt},
        {"principal of 97", "principal", "\"" + std::string(97, 'p') + "\"", GrantRefusal{K::InvalidIdentifier, "principal", 0}},
        {"space in a session id", "session_id", R"("s 1")", GrantRefusal{K::InvalidIdentifier, "session", 0}},
        {"slash in a device", "destination_device", R"("d/2")", GrantRefusal{K::InvalidIdentifier, "device", 0}},
        {"hash in a fingerprint", "peer_fingerprint", R"("a#b")", GrantRefusal{K::InvalidIdentifier, "peer fingerprint", 0}},
        {"empty nonce", "nonce", R"("")", GrantRefusal{K::InvalidIdentifier, "admission nonce", 0}},
        {"long incarnation", "host_incarnation", "\"" + std::string(65, 'i') + "\"",
         GrantRefusal{K::InvalidIdentifier, "host incarnation", 0}},
        {"workspace with a colon", "workspace_id", R"("w:1")", std::nullopt},
    };
    for (const GrantCase& c : cases) {
        auto grant = read_session_grant(parse(grant_with(c.key, c.value)));
        // Each row must read successfully, even those the check refuses: a wrong value is no read
        // error as long as its type and range fit.
        ASSERT_TRUE(grant) << c.name << ": " << grant.error();
        EXPECT_EQ(check_session_grant(*grant), c.refusal) << c.name;
    }
    // Texts are checked before the version.
    auto both = read_session_grant(parse(grant_with("protocol_version", "2")));
    // The grant now breaks two rules at once, version 2 and an empty principal, and the principal
    // has to be the one reported.
    both->principal = "";
    EXPECT_EQ(check_session_grant(*both), (GrantRefusal{K::InvalidIdentifier, "principal", 0}));
}

// The two settings as the environment would give them. nullopt stands for a variable that is not
// set, which differs from one set to an empty text: an empty relay value is refused. `ok` defaults
// to true, so accepted rows leave it out.
struct IceCase {
    const char* name;
    std::optional<std::string> servers, relay;
    bool ok = true;
};

TEST(IceConfiguration, ListsRulesAndTheRelaySwitch) {
    // Builds one server object from the inside of a urls array. Passing an empty text gives an
    // empty array, which is accepted, so the server count rows depend on the count alone.
    const auto server = [](const std::string& urls) {
        return R"({"urls": [)" + urls + R"(], "username": "", "credential": ""})";
    };
    const std::string five_servers = "[" + server("") + "," + server("") + "," + server("") + "," + server("") + "," +
                                     server("") + "]";
    const std::string four_servers = "[" + server("") + "," + server("") + "," + server("") + "," + server("") + "]";
    // A short valid list, padded with spaces in the table to exactly 8192 and 8193 bytes. White
    // space after the list is valid JSON, so only the size limit can separate the two rows.
    const std::string padded = "[" + server(R"("stun:")") + "]";
    // The limits are inclusive: four servers, four urls each, 2048 bytes per url ("stun:" is 5
    // bytes, plus 2043) and 8192 bytes in total. A scheme needs its colon but nothing after it. An
    // unknown key is ignored, but a repeated known key is refused.
    const std::vector<IceCase> cases = {
        {"empty list", "[]", std::nullopt},
        {"trailing white space", "[] \n", std::nullopt},
        {"trailing text", "[] x", std::nullopt, false},
        {"urls as one string", R"([{"urls": "stun:a", "username": "", "credential": ""}])", std::nullopt, false},
        {"no username", R"([{"urls": [], "credential": ""}])", std::nullopt, false},
        {"credential null", R"([{"urls": [], "username": "", "credential": null}])", std::nullopt, false},
        {"extra key ignored", R"([{"urls": [], "username": "", "credential": "", "x": 1}])", std::nullopt},
        {"duplicate key", R"([{"urls": [], "username": "", "username": "", "credential": ""}])", std::nullopt, false},
        {"not an array", R"({"urls": [], "username": "", "credential": ""})", std::nullopt, false},
        {"array form", R"([[["turn:h:3478"], "u", "c"]])", std::nullopt},
        {"four servers", four_servers, std::nullopt},
        {"five servers", five_servers, std::nullopt, false},
        {"four urls", "[" + server(R"("stun:a","stun:b","stun:c","stun:d")") + "]", std::nullopt},
        {"five urls", "[" + server(R"("stun:a","stun:b","stun:c","stun:d","stun:e")") + "]", std::nullopt, false},
        {"stun: alone", "[" + server(R"("stun:")") + "]", std::nullopt},
        {"four bytes", "[" + server(R"("stun")") + "]", std::nullopt, false},
        {"turn: alone", "[" + server(R"("turn:")") + "]", std::nullopt},
        {"turns without colon", "[" + server(R"("turns")") + "]", std::nullopt, false},
        {"turns: and one character", "[" + server(R"("turns:h")") + "]", std::nullopt},
        {"secure stun scheme", "[" + server(R"("stuns:h:5349")") + "]", std::nullopt, false},
        {"2048-byte url", "[" + server("\"stun:" + std::string(2043, 'h') + "\"") + "]", std::nullopt},
        {"2049-byte url", "[" + server("\"stun:" + std::string(2044, 'h') + "\"") + "]", std::nullopt, false},
        {"upper-case scheme", "[" + server(R"("STUN:a")") + "]", std::nullopt, false},
        {"other scheme", "[" + server(R"("https://a")") + "]", std::nullopt, false},
        {"8192 bytes", padded + std::string(8192 - padded.size(), ' '), std::nullopt},
        {"8193 bytes", padded + std::string(8193 - padded.size(), ' '), std::nullopt, false},
        {"not Unicode", std::string("[\"\xff\"]"), std::nullopt, false},
        {"relay 1", "[]", "1"},
        {"relay 0", "[]", "0"},
        {"relay true", "[]", "true", false},
        {"relay yes", "[]", "yes", false},
        {"relay empty", "[]", "", false},
    };
    for (const IceCase& c : cases) {
        auto loaded = ice_configuration_from_values(c.servers, c.relay);
        // The cast is needed because the result converts to bool only explicitly or in a
        // condition, and EXPECT_EQ compares two plain bools here.
        EXPECT_EQ(static_cast<bool>(loaded), c.ok) << c.name;
        // Every failure is the one kind, without its cause.
        if (!loaded) EXPECT_EQ(loaded.error(), TransportError::of(TransportError::Kind::InvalidDescription)) << c.name;
    }

    auto builtin = ice_configuration_from_values(std::nullopt, std::nullopt);
    ASSERT_TRUE(builtin);
    // With no server variable set, loading supplies one STUN server with two urls. This differs
    // from default_ice_configuration, whose server list is empty.
    ASSERT_EQ(builtin->ice_servers.size(), 1u);
    ASSERT_EQ(builtin->ice_servers[0].urls.size(), 2u);
    for (const std::string& url : builtin->ice_servers[0].urls) {
        EXPECT_TRUE(url.starts_with("stun:"));
        EXPECT_TRUE(url.ends_with(":19302"));
    }
    EXPECT_TRUE(builtin->ice_servers[0].username.empty() && builtin->ice_servers[0].credential.empty());

    // Relay forced with STUN servers only cannot build a peer connection.
    auto stun_only = ice_configuration_from_values("[" + server(R"("stun:h:1")") + "]", "1");
    ASSERT_TRUE(stun_only);
    // Loading succeeds here although no server can relay. Whoever builds the connection has to ask
    // has_relay_server as a separate step.
    EXPECT_TRUE(stun_only->relay_only);
    EXPECT_FALSE(has_relay_server(*stun_only));
    auto turn = ice_configuration_from_values("[" + server(R"("turns:h:5349")") + "]", "1");
    EXPECT_TRUE(has_relay_server(*turn));
    // The default bind addresses survive other servers and the relay switch.
    EXPECT_EQ(turn->bind_addresses, (std::vector<std::string>{"0.0.0.0:0", "127.0.0.1:0"}));
}

// The environment is read afresh at each call.
TEST(IceConfiguration, ReadsTheEnvironmentAtEachCall) {
    // Puts both variables back when the test ends, also when an ASSERT returns early. The
    // environment belongs to the whole process, so leftover values would reach later tests in the
    // same run. The old values must be read before the first unsetenv.
    struct Restore {
        std::optional<std::string> servers, relay;
        // Copies the text, since the pointer from getenv may stop being valid once the variable is
        // changed.
        static std::optional<std::string> get(const char* n) {
            const char* v = std::getenv(n);
            return v ? std::optional<std::string>(v) : std::nullopt;
        }
        static void put(const char* n, const std::optional<std::string>& v) {
            // A variable that was not set is removed again and not set to an empty text, which the
            // loader would treat as a given value.
            if (v) ::setenv(n, v->c_str(), 1);
            else ::unsetenv(n);
        }
        ~Restore() {
            put("POLVANE_WORKSPACE_ICE_SERVERS_JSON", servers);
            put("POLVANE_WORKSPACE_FORCE_RELAY", relay);
        }
    } restore{Restore::get("POLVANE_WORKSPACE_ICE_SERVERS_JSON"), Restore::get("POLVANE_WORKSPACE_FORCE_RELAY")};
    ::unsetenv("POLVANE_WORKSPACE_ICE_SERVERS_JSON");
    ::unsetenv("POLVANE_WORKSPACE_FORCE_RELAY");
    auto builtin = load_ice_configuration();
    ASSERT_TRUE(builtin);
    EXPECT_EQ(builtin->ice_servers.size(), 1u);
    EXPECT_FALSE(builtin->relay_only);

    ::setenv("POLVANE_WORKSPACE_ICE_SERVERS_JSON", R"([{"urls":["turn:h:3478"],"username":"u","credential":"c"}])", 1);
    ::setenv("POLVANE_WORKSPACE_FORCE_RELAY", "1", 1);
    auto relayed = load_ice_configuration();
    ASSERT_TRUE(relayed);
    // The outer braces make the vector, the next pair one server, and the innermost its list of
    // urls.
    EXPECT_EQ(relayed->ice_servers, (std::vector<RTCIceServer>{{{"turn:h:3478"}, "u", "c"}}));
    EXPECT_TRUE(relayed->relay_only);

    ::setenv("POLVANE_WORKSPACE_FORCE_RELAY", "yes", 1);
    auto refused = load_ice_configuration();
    // The server list set above is still in place and valid, so the relay value "yes" is what
    // causes the refusal.
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().kind, TransportError::Kind::InvalidDescription);
}

TEST(PeerNetworkDefaults, TwoBindAddressesInOrderAndNoServer) {
    const IceConfiguration d = default_ice_configuration();
    EXPECT_TRUE(d.ice_servers.empty());
    // The comparison covers order as well, so swapping the two addresses fails the test.
    EXPECT_EQ(d.bind_addresses, (std::vector<std::string>{"0.0.0.0:0", "127.0.0.1:0"}));
    EXPECT_FALSE(d.relay_only);
}

}  // namespace
}  // namespace vantoril::workspace_net
