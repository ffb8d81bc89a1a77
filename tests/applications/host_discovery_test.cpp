// The local host: the announcement's checks, discovery against a listener on
// 127.0.0.1 and against a port nobody listens on, the record offered for a
// workspace, the capability refresh and the automatic connect's timing.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "applications/host_discovery.h"
#include "base/sha256.h"
#include "json/text_reader.h"
#include "platform/loopback.h"
#include "support/files.h"
#include "support/run_program.h"

namespace vantoril::applications {
namespace {
namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Checks how a host's announcement is read, how discovery probes the port it names, and how a
// found host becomes a connection record that may connect by itself. The announcement builder puts
// its capabilities, version, appId and pairing arguments into the text as raw JSON, so a case can
// change a value or its type, while the endpoint is quoted for it. HostFile directs discovery to a
// temporary data folder through its own environment lookup, and its test writes host.json there
// before probing a real listener. The record, reference and timing tests work on values in memory,
// with paths that are just names.
std::string announcement(std::string endpoint, std::string extra = {},
                         std::string capabilities = R"(["board.read","board.write"])",
                         std::string version = "1", std::string app = R"("brinmarsh")", std::string pairing = "true") {
    return R"({"version":)" + version + R"(,"appId":)" + app + R"(,"discoveryPairing":)" + pairing +
           R"(,"endpoint":")" + endpoint + R"(","capabilities":)" + capabilities + extra + "}";
}

TEST(HostDiscovery, AnnouncementChecks) {
    const std::string ok_endpoint = "ws://127.0.0.1:4455/agent";
    // Builds 129 copies of "c"; the comma is left out at i = 0, so the text is a valid array and
    // its count is what the case is about.
    std::string many = "[";
    for (int i = 0; i < 129; ++i) many += std::string(i ? "," : "") + "\"c\"";
    many += "]";
    struct Case {
        std::string name;
        std::string bytes;
        bool accepted;
    };
    // The reader returns no reason for a refusal, so a refused row departs from an accepted text
    // in one respect, and its name says which. The version must be the integer 1: 1.0 is refused
    // although it has the same value. Port 65535 passes, while 0 and 65536 do not.
    for (const auto& c : std::vector<Case>{
             {"plain", announcement(ok_endpoint), true},
             {"other keys ignored", announcement(ok_endpoint, R"(,"pid":12,"x":{"y":[]})"), true},
             {"port 65535", announcement("ws://127.0.0.1:65535/a/b"), true},
             {"version 1.0", announcement(ok_endpoint, {}, R"(["c"])", "1.0"), false},
             {"version 2", announcement(ok_endpoint, {}, R"(["c"])", "2"), false},
             {"appId case", announcement(ok_endpoint, {}, R"(["c"])", "1", R"("Brinmarsh")"), false},
             {"pairing false", announcement(ok_endpoint, {}, R"(["c"])", "1", R"("brinmarsh")", "false"), false},
             {"port 0", announcement("ws://127.0.0.1:0/agent"), false},
             {"port 65536", announcement("ws://127.0.0.1:65536/agent"), false},
             {"no slash", announcement("ws://127.0.0.1:4455"), false},
             {"empty path", announcement("ws://127.0.0.1:4455/"), false},
             {"query", announcement("ws://127.0.0.1:4455/a?b"), false},
             {"fragment", announcement("ws://127.0.0.1:4455/a#b"), false},
             {"user", announcement("ws://127.0.0.1:4455/a@b"), false},
             {"host name", announcement("ws://localhost:4455/agent"), false},
             {"other loopback", announcement("ws://127.0.0.2:4455/agent"), false},
             {"signed port", announcement("ws://127.0.0.1:+445/agent"), false},
             {"no capabilities", announcement(ok_endpoint, {}, "[]"), false},
             {"129 capabilities", announcement(ok_endpoint, {}, many), false},
             {"number capability", announcement(ok_endpoint, {}, R"(["a",1])"), false},
             {"empty capability", announcement(ok_endpoint, {}, R"(["a",""])"), false},
             {"long capability", announcement(ok_endpoint, {}, "[\"" + std::string(129, 'c') + "\"]"), false},
             {"not an object", "[1]", false},
             {"trailing text", announcement(ok_endpoint) + "x", false},
         }) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(read_host_announcement(c.bytes).has_value(), c.accepted);
    }
    const auto read = read_host_announcement(announcement(ok_endpoint));
    ASSERT_TRUE(read);
    EXPECT_EQ(read->port, 4455);
    EXPECT_EQ(read->capabilities, (std::vector<std::string>{"board.read", "board.write"}));

    // 16,384 bytes are read; one more is refused.
    std::string exact = announcement(ok_endpoint);
    // The spaces go in before the closing brace, where JSON allows them, so the padded text is
    // still a valid announcement of exactly kHostFileLimit bytes.
    exact.insert(exact.size() - 1, std::string(kHostFileLimit - exact.size(), ' '));
    ASSERT_EQ(exact.size(), kHostFileLimit);
    EXPECT_TRUE(read_host_announcement(exact));
    // Whitespace after the object is legal JSON, so the extra byte matters here for the size
    // alone.
    EXPECT_FALSE(read_host_announcement(exact + " "));
}

// The list alone: an empty array is a valid empty list (the announcement
// refuses it for its count); one bad element spoils the whole list.
TEST(HostDiscovery, CapabilityList) {
    // 128 characters is the longest capability accepted; adding one "c" gives 129 and spoils the
    // list.
    const std::string edge(128, 'c');
    struct Case {
        std::string json;
        std::optional<std::vector<std::string>> want;
    };
    // Order and repeats are kept, so "b","a","b" comes back unchanged. An empty list and no list
    // are different results: comparing the optionals would fail if [] gave nullopt.
    for (const auto& c : std::vector<Case>{
             {"[]", std::vector<std::string>{}},
             {"[\"b\",\"a\",\"b\"]", std::vector<std::string>{"b", "a", "b"}},
             {"[\"" + edge + "\"]", std::vector<std::string>{edge}},
             {"[\"a\",\"" + edge + "c\"]", std::nullopt},
             {R"(["a",""])", std::nullopt},
             {R"([1,"a"])", std::nullopt},
             {R"(["a",null])", std::nullopt},
             {R"({"a":"b"})", std::nullopt},
             {R"("a")", std::nullopt},
         }) {
        auto value = json::parse(c.json);
        // Each text is valid JSON, so a nullopt below comes from the list reader and not from the
        // parser.
        ASSERT_TRUE(value.ok()) << c.json;
        EXPECT_EQ(read_capability_list(*value), c.want) << c.json;
    }
}

// Gives a test its own data folder and the matching paths, so discovery does not depend on the
// machine's real folders.
class HostFile : public ::testing::Test {
protected:
    platform::EnvLookup env() const {
        // Answers for XDG_DATA_HOME alone and reports other names as unset, HOME included. The
        // lookup captures this fixture by pointer and must not outlive it.
        return [this](const char* name) -> std::optional<std::string> {
            if (std::string_view(name) == "XDG_DATA_HOME") return dir_.path();
            return std::nullopt;
        };
    }
    // Spelled out by hand rather than taken from host_announcement_path, so that the first
    // expectation of the test can compare the two.
    fs::path file() const { return fs::path(dir_.path()) / "Brinmarsh" / "Agent" / "host.json"; }
    void write(const std::string& bytes) const {
        // The folders do not exist until the first write; creating them again later is harmless.
        fs::create_directories(file().parent_path());
        test::write_file(file(), bytes);
    }
    test::TempDir dir_;
};

TEST_F(HostFile, FindsAListenerAndNotAnAbsentOne) {
    EXPECT_EQ(host_announcement_path(env()), file());
    EXPECT_FALSE(discover_local_host(env()));  // no file

    auto listener = platform::LoopbackListener::bind_any_port();
    ASSERT_TRUE(listener) << listener.error();
    const std::string address = *listener->local_address();
    const std::string port = address.substr(address.rfind(':') + 1);
    write(announcement("ws://127.0.0.1:" + port + "/agent"));
    // The test has a single thread and accepts later. That works because the system completes a
    // TCP connection to a listening socket while it waits in the queue.
    const auto host = discover_local_host(env());
    ASSERT_TRUE(host);
    EXPECT_EQ(host->host_file, file());
    EXPECT_EQ(host->capabilities, (std::vector<std::string>{"board.read", "board.write"}));
    // The probe only connects.
    auto accepted = listener->accept();
    // Two things are checked: that accept did not fail, and that it returned a connection, which
    // is the one left by the probe.
    ASSERT_TRUE(accepted && *accepted);

    // The same file beyond the limit is no host, though the listener answers.
    std::string big = announcement("ws://127.0.0.1:" + port + "/agent");
    // Pads before the closing brace to kHostFileLimit + 1 bytes, so the file stays valid JSON and
    // is one byte too long.
    big.insert(big.size() - 1, std::string(kHostFileLimit + 1 - big.size(), ' '));
    write(big);
    EXPECT_FALSE(discover_local_host(env()));

    // Nobody listens on the port any more.
    write(announcement("ws://127.0.0.1:" + port + "/agent"));
    // The right side binds a new listener first, and the assignment then replaces the old one,
    // whose port the file names. The block below moves the new listener into a local that ends at
    // once, so neither is left.
    listener = platform::LoopbackListener::bind_any_port();
    ASSERT_TRUE(listener);
    { auto gone = std::move(*listener); }
    // The file itself is valid and short enough again, so the missing listener decides the result.
    EXPECT_FALSE(discover_local_host(env()));

    // Without a data folder there is nothing to read.
    EXPECT_FALSE(host_announcement_path([](const char*) { return std::optional<std::string>(); }));
    // A relative data folder is not used, and with HOME unset there is nothing to fall back on.
    EXPECT_FALSE(host_announcement_path([](const char* n) {
        return std::string_view(n) == "XDG_DATA_HOME" ? std::optional<std::string>("rel") : std::nullopt;
    }));
    // With XDG_DATA_HOME unset, the path is built from HOME and .local/share.
    EXPECT_EQ(*host_announcement_path([](const char* n) {
        return std::string_view(n) == "HOME" ? std::optional<std::string>("/home/u") : std::nullopt;
    }),
              fs::path("/home/u/.local/share/Brinmarsh/Agent/host.json"));
}

TEST(HostDiscovery, DiscoveredRecordAndRefresh) {
    const DiscoveredHost host{"/data/Brinmarsh/Agent/host.json", {"a", "b"}};
    const fs::path registry = "/cfg/application-connections-v1.json";
    // Without a discovered host there is no record to offer, whatever the other arguments are.
    EXPECT_FALSE(build_discovered_connection_config(std::nullopt, registry, {}, 4));
    const auto record = build_discovered_connection_config(host, registry, {}, 4);
    ASSERT_TRUE(record);
    ConnectionConfig expected;
    expected.workspace_id = 4;
    expected.connection_id = "brinmarsh";
    expected.display_name = "Brinmarsh";
    // The key hashes the registry path, a colon and the workspace number. The prefix has 10
    // characters and the digest 64, so cutting at 60 keeps 50 hex digits.
    expected.runner_key =
        ("quarryden-" + base::sha256_hex("/cfg/application-connections-v1.json:4")).substr(0, 60);
    expected.requested_capabilities = {"a", "b"};
    expected.discovery_path = "/data/Brinmarsh/Agent/host.json";
    expected.auto_discovered = expected.auto_connect = true;
    EXPECT_EQ(*record, expected);
    EXPECT_EQ(record->runner_key.size(), 60u);
    // Another workspace changes the hashed text, so the same host gets a different runner key
    // there.
    EXPECT_NE(build_discovered_connection_config(host, registry, {}, 5)->runner_key, record->runner_key);
    // A record that workspace 4 already has stops a second offer for it, but does not stop the
    // offer for workspace 5.
    EXPECT_FALSE(build_discovered_connection_config(host, registry, {expected}, 4));
    EXPECT_TRUE(build_discovered_connection_config(host, registry, {expected}, 5));

    auto same = expected;
    // The doubled slash makes the strings differ while the paths are equal, so the refresh has to
    // compare paths and not text.
    same.discovery_path = "/data//Brinmarsh/Agent/host.json";
    same.requested_capabilities = {"old"};
    refresh_discovered_capabilities(same, DiscoveredHost{host.host_file, {"new"}});
    EXPECT_EQ(same.requested_capabilities, std::vector<std::string>{"new"});
    // A record of another announcement file keeps its capabilities, even though the file lies in
    // the same folder.
    auto other = expected;
    other.discovery_path = "/data/Brinmarsh/Agent/other.json";
    refresh_discovered_capabilities(other, DiscoveredHost{host.host_file, {"new"}});
    EXPECT_EQ(other.requested_capabilities, (std::vector<std::string>{"a", "b"}));
    // The path matches here, but a record that was not discovered automatically is left as it was.
    auto manual = expected;
    manual.auto_discovered = false;
    refresh_discovered_capabilities(manual, DiscoveredHost{host.host_file, {"new"}});
    EXPECT_EQ(manual.requested_capabilities, (std::vector<std::string>{"a", "b"}));
}

TEST(HostDiscovery, DiscoveryReferencesAreBounded) {
    const std::string limit(4096, 'p');
    // The length is passed because the text holds a NUL; without it the string would end there and
    // be just "a".
    const std::string nul("a\0b", 3);
    struct Case {
        std::optional<std::string> discovery, credential;
        std::string error;  // empty: passes
    };
    // Absent and empty references pass, and so do 4096 bytes; one byte more or an embedded NUL is
    // refused. In the last row both are bad and the discovery path is reported, as it is checked
    // first.
    for (const Case& c : std::vector<Case>{
             {std::nullopt, std::nullopt, ""},
             {"", "", ""},
             {limit, limit, ""},
             {limit + "p", std::nullopt, "Invalid bounded discovery path"},
             {nul, std::nullopt, "Invalid bounded discovery path"},
             {std::nullopt, limit + "p", "Invalid bounded credential reference"},
             {"/ok", nul, "Invalid bounded credential reference"},
             {nul, nul, "Invalid bounded discovery path"},
         }) {
        ConnectionConfig config;
        config.discovery_path = c.discovery;
        config.credential_path = c.credential;
        const Result<void> checked = validate_host_discovery_references(config);
        SCOPED_TRACE(c.error);
        // A passing check is turned into an empty string, which matches the empty error of the
        // accepted rows.
        EXPECT_EQ(checked ? std::string() : checked.error(), c.error);
    }
}

TEST(HostDiscovery, AutoConnectTiming) {
    ConnectionConfig c;
    c.workspace_id = 1;
    c.connection_id = "brinmarsh";
    c.auto_discovered = c.auto_connect = true;
    const ConnectionKey key{1, "brinmarsh"};
    // The time is an argument of the function, so the waiting period is tested with computed times
    // and no sleeping.
    const auto now = std::chrono::steady_clock::now();
    EXPECT_EQ(select_auto_connect_candidate({}, {}, now, key, c), key);
    // A last attempt 29.9 seconds ago is too recent, and one exactly 30 seconds ago is enough, so
    // the bound is inclusive.
    EXPECT_FALSE(select_auto_connect_candidate({}, {{key, now - 29900ms}}, now, key, c));
    EXPECT_EQ(select_auto_connect_candidate({}, {{key, now - 30s}}, now, key, c), key);
    // A connection that is connecting or connected is not tried again. A failed one may be, and
    // with no recorded attempt it need not wait.
    EXPECT_FALSE(select_auto_connect_candidate({{key, ConnectionPhase::Connecting}}, {}, now, key, c));
    EXPECT_FALSE(select_auto_connect_candidate({{key, ConnectionPhase::Connected}}, {}, now, key, c));
    EXPECT_EQ(select_auto_connect_candidate({{key, ConnectionPhase::Failed}}, {}, now, key, c), key);
    // Both flags are required: turning off auto_connect here, or auto_discovered below, is enough
    // to rule the connection out.
    auto off = c;
    off.auto_connect = false;
    EXPECT_FALSE(select_auto_connect_candidate({}, {}, now, key, off));
    auto manual = c;
    manual.auto_discovered = false;
    EXPECT_FALSE(select_auto_connect_candidate({}, {}, now, key, manual));
}

}  // namespace
}  // namespace vantoril::applications
