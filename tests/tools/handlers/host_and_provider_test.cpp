// Host document checks and source admission, provider settings in agent
// entries, the provider location sweep and the account e-mail lookup.
#include <gtest/gtest.h>

#include <tuple>

#include "json/writer.h"
#include "support/json_text.h"
#include "tools/handlers/host_documents.h"
#include "tools/handlers/provider_settings.h"
#include "tools/handlers/provider_workers.h"

namespace vantoril::tools::handlers {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

TEST(HostDocumentSources, AdmissionDropsAndEvicts) {
    // One instant serves for building the entries and for the check, so the idle times are exact.
    const HostClock::time_point now = HostClock::now();
    auto sources_idle = [&](std::initializer_list<HostClock::duration> idles) {
        std::map<std::string, DocumentSourceEntry> sources;
        int i = 0;
        // Numbering from 10 keeps the keys at two digits, so their order in the map is the order
        // of the arguments: s10, s11.
        for (auto idle : idles) sources["s" + std::to_string(10 + i++)] = DocumentSourceEntry{now - idle, 1024};
        return sources;
    };
    const std::string limit = "Host document source limit; close inactive views and retry";

    std::map<std::string, DocumentSourceEntry> busy;
    // One byte each, so the count of 32 is what refuses the next source, not the byte budget. An
    // idle time of 1 s is too short for eviction.
    for (int i = 0; i < 32; ++i) busy["b" + std::to_string(10 + i)] = DocumentSourceEntry{now - seconds(1), 1};
    auto refused = admit_host_document_source(busy, 1, now);
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error(), limit);
    // A refusal for lack of room leaves these recently used entries in place.
    EXPECT_EQ(busy.size(), 32u);

    std::map<std::string, DocumentSourceEntry> mixed = busy;
    // Two entries are now idle long enough to go, but one free slot is enough. The longer idle b11
    // is dropped and b10 survives.
    mixed["b10"].last_use = now - seconds(10);
    mixed["b11"].last_use = now - seconds(20);
    ASSERT_TRUE(admit_host_document_source(mixed, 1, now).ok());
    EXPECT_FALSE(mixed.contains("b11"));
    EXPECT_TRUE(mixed.contains("b10"));

    // Exactly 120 s is already too old, while 119.9 s is kept. With two small entries and a new
    // size of 0 there is no shortage of room, so age alone removes s10.
    auto aged = sources_idle({seconds(120), seconds(120) - milliseconds(100)});
    ASSERT_TRUE(admit_host_document_source(aged, 0, now).ok());
    EXPECT_EQ(aged.size(), 1u);
    EXPECT_TRUE(aged.contains("s11"));

    std::map<std::string, DocumentSourceEntry> none;
    // 70,000,000 bytes is more than 64 MiB (67,108,864), and an empty map offers nothing to evict.
    auto too_big = admit_host_document_source(none, 70'000'000, now);
    ASSERT_FALSE(too_big.ok());
    EXPECT_EQ(too_big.error(), limit);
    // The budget is inclusive: a source of exactly that size fits.
    EXPECT_TRUE(admit_host_document_source(none, kDocumentSourceBudget, now).ok());
}

TEST(HostDocumentSources, SizesSaturateInsteadOfWrapping) {
    const HostClock::time_point now = HostClock::now();
    std::map<std::string, DocumentSourceEntry> one{{"a", DocumentSourceEntry{now, 1}}};
    // In 64-bit arithmetic 1 + UINT64_MAX wraps to 0, which would pass a plain byte check. The one
    // entry was used at this very instant, so it cannot be evicted to make room.
    auto refused = admit_host_document_source(one, UINT64_MAX, now);
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error(), "Host document source limit; close inactive views and retry");
    EXPECT_EQ(one.size(), 1u);
}

// The host's own registry: sizes are its sources' byte counts, instants its
// monotonic milliseconds, and what the rule drops leaves the registry.
TEST(HostDocumentSources, AdmissionOverTheHostRegistry) {
    // Larger than the longest idle time in the cases, so the unsigned kNow - idle below cannot
    // wrap.
    constexpr std::uint64_t kNow = 10'000'000;
    constexpr std::uint64_t kMiB = 1048576;
    auto source = [](std::uint64_t last_use_ms, std::uint64_t bytes) {
        document_sync::DocumentSource s;
        s.last_use_ms = last_use_ms;
        s.state.root_size = bytes;
        return s;
    };
    const std::string limit = "Host document source limit; close inactive views and retry";
    struct Case {
        const char* name;
        std::vector<std::tuple<std::string, std::uint64_t, std::uint64_t>> sources;  // key, idle ms, bytes
        std::uint64_t size;
        std::vector<std::string> kept;  // the keys left, in key order
        bool admitted;
    };
    // In the first case 3 bytes are held and the new size puts the sum one byte over 64 MiB;
    // dropping b makes it fit exactly. In the second, 70 + 10 MiB is too much: b goes (6 s), 70
    // MiB would still be needed, then a goes (5 s) and 20 + 10 fits. In the third, a and b tie at
    // 9 s and the lower key is taken.
    const Case cases[] = {
        {"longest idle goes, not the first key",
         {{"a", 10'000, 1}, {"b", 20'000, 1}, {"c", 1'000, 1}}, 64 * kMiB - 2, {"a", "c"}, true},
        {"bytes: evicted until the new size fits",
         {{"a", 5'000, 40 * kMiB}, {"b", 6'000, 10 * kMiB}, {"c", 100, 20 * kMiB}}, 10 * kMiB, {"c"}, true},
        {"equal instants: the first key",
         {{"a", 9'000, 30 * kMiB}, {"b", 9'000, 30 * kMiB}, {"c", 100, 1}}, 10 * kMiB, {"b", "c"}, true},
        {"idle 120 s dropped even when refused",
         {{"a", 120'000, 1}, {"b", 119'900, 1}, {"c", 4'000, 60 * kMiB}}, 5 * kMiB, {"c"}, false},
        {"busy sources: refused with nothing evicted",
         {{"a", 4'000, 40 * kMiB}, {"b", 0, 20 * kMiB}}, 8 * kMiB, {"a", "b"}, false},
    };
    // In the fourth case a is dropped for its age and b is evicted, yet c's 60 MiB and the new 5
    // MiB still exceed 64. An idle time of exactly 4 s does not allow eviction, so c stays, the
    // source is refused and a and b remain gone. In the fifth, neither source has been idle for
    // more than 4 s, so both are kept.
    for (const Case& c : cases) {
        document_sync::DocumentSources registry;
        for (const auto& [key, idle, bytes] : c.sources) registry.sources.emplace(key, source(kNow - idle, bytes));
        auto admitted = admit_host_document_source(registry, c.size, kNow);
        EXPECT_EQ(admitted.ok(), c.admitted) << c.name;
        if (!admitted.ok()) {
            EXPECT_EQ(admitted.error(), limit) << c.name;
        }
        // What is left in the registry itself is compared, for refused cases too, so entries
        // dropped before a refusal show up here.
        std::vector<std::string> kept;
        for (const auto& [key, s] : registry.sources) kept.push_back(key);
        EXPECT_EQ(kept, c.kept) << c.name;
    }

    // 32 open sources: the 33rd waits until one is idle more than 4 s.
    document_sync::DocumentSources full;
    // Idle times fall from 4,000 ms for s10 to 3,969 ms for s41, so at kNow no source is past the
    // 4 s mark.
    for (int i = 0; i < 32; ++i) full.sources.emplace("s" + std::to_string(10 + i), source(kNow - 4'000 + i, 1));
    EXPECT_EQ(admit_host_document_source(full, 0, kNow).error(), limit);
    EXPECT_EQ(full.sources.size(), 32u);
    // Two milliseconds later s10 and s11 are both past the mark, at 4,002 and 4,001 ms. One slot
    // is needed, so 31 sources remain.
    ASSERT_TRUE(admit_host_document_source(full, 0, kNow + 2).ok());
    EXPECT_EQ(full.sources.size(), 31u);
    EXPECT_FALSE(full.sources.contains("s10")) << "idle 4.002 s, the longest";
}

TEST(HostDocumentSources, FolderListingWritesNulls) {
    // A missing error or parent is written as null rather than left out, so the same five keys
    // appear in both listings.
    EXPECT_EQ(json::write_compact(write_folder_listing_to_value({"/srv", std::nullopt, {"a", "b"}, std::nullopt, true})),
              R"({"error":null,"folders":["a","b"],"parent":null,"path":"/srv","valid":true})");
    EXPECT_EQ(json::write_compact(write_folder_listing_to_value({"/x", "/", {}, "denied", false})),
              R"({"error":"denied","folders":[],"parent":"/","path":"/x","valid":false})");
}

TEST(HostDocumentTargets, AgentTerminalAndFolderChecks) {
    using D = document_sync::Document;
    // Workspaces 7 and 8; agent 1 sits in 7, agent 2 moved to 8, agent 3's
    // first entry names a workspace position that no longer exists.
    const HostDocumentTargets host{{{1, 0}, {2, 1}, {3, 5}, {3, 0}}, {7, 8}, {{40, 0}, {41, 1}}};
    struct Case {
        const char* name;
        D document;
        bool administration;
        // Empty means the check passes; otherwise the exact refusal text is expected.
        std::optional<std::string_view> refused;
    };
    // The second number of an agent or terminal is a position in the workspace list, so {2, 1}
    // places agent 2 in workspace 8. An agent that moved and one that is unknown get the same
    // text, and terminals follow the same pattern. Folders depend on the administration flag
    // alone, while plans and git changes pass although they name no target.
    const Case cases[] = {
        {"conversation here", {D::Conversation{1}}, false, std::nullopt},
        {"conversation moved away", {D::Conversation{2}}, false, kDocumentAgentGone},
        {"conversation deleted", {D::Conversation{9}}, false, kDocumentAgentGone},
        {"first entry decides", {D::Diagnostics{3}}, false, kDocumentAgentGone},
        {"provider", {D::Provider{2}}, false, kDocumentAgentGone},
        {"approvals", {D::Approvals{1}}, false, std::nullopt},
        {"image", {D::Image{2, "a.png"}}, false, kDocumentAgentGone},
        {"terminal here", {D::Terminal{40, 0}}, false, std::nullopt},
        {"terminal elsewhere", {D::Terminal{41, 0}}, false, kDocumentTerminalGone},
        {"terminal gone", {D::Terminal{1, 0}}, false, kDocumentTerminalGone},
        {"folders off", {D::Folders{"/"}}, false, kDocumentFoldersDisabled},
        {"folders on", {D::Folders{"/"}}, true, std::nullopt},
        {"plans", {D::Plans{}}, false, std::nullopt},
        {"git changes", {D::GitChanges{}}, false, std::nullopt},
    };
    for (const Case& c : cases) {
        const Result<void> checked = check_host_document_target(c.document, 7, c.administration, host);
        if (c.refused) {
            ASSERT_FALSE(checked.ok()) << c.name;
            EXPECT_EQ(checked.error(), *c.refused) << c.name;
        } else {
            EXPECT_TRUE(checked.ok()) << c.name;
        }
    }
    // The cases compare against the constants themselves and would not notice a changed wording,
    // so the sentences are spelled out here.
    EXPECT_EQ(kDocumentAgentGone, "Agent is no longer in this workspace");
    EXPECT_EQ(kDocumentTerminalGone, "Terminal no longer exists on this host");
    EXPECT_EQ(kDocumentFoldersDisabled, "Host folder administration is disabled");
}

TEST(ProviderSettings, OptionsWithTheirChoicesInInputOrder) {
    // No options gives an empty array, not null.
    EXPECT_EQ(json::write_compact(project_agent_config_options({})), "[]");
    // Both options share the id "model" and both are kept, with no merging. The labels "Model" and
    // "Again" and the description "the big one" do not appear in the output; the quote and the
    // backslash are escaped while é is written as it is.
    const std::vector<agents::ConfigOption> options = {
        {"model", "Model", "model", "big \"q\" \\ é", {{"big", "Big", "the big one"}, {"small", "Small", ""}}},
        {"model", "Again", "model", "x", {}},
    };
    EXPECT_EQ(json::write_compact(project_agent_config_options(options)),
              R"([{"category":"model","choices":[{"name":"Big","value":"big"},{"name":"Small","value":"small"}],)"
              R"("current":"big \"q\" \\ é","id":"model"},{"category":"model","choices":[],"current":"x","id":"model"}])");
}

TEST(ProviderLocations, OneEntryPerKindInOrder) {
    using providers::ProviderCli;
    std::vector<ProviderCli> asked;
    // Notes the order of the questions and finds a single kind, so the list holds both found and
    // missing providers.
    auto locate = [&](ProviderCli kind) -> std::optional<providers::Command> {
        asked.push_back(kind);
        if (kind == ProviderCli::Cursor) return providers::Command{"/usr/bin/cursor-agent", {}};
        return std::nullopt;
    };
    std::vector<std::vector<ProviderLocation>> sent;
    run_provider_discovery(locate, [&](std::vector<ProviderLocation> list) { sent.push_back(std::move(list)); });
    // The list is sent once and complete, not once for each provider.
    ASSERT_EQ(sent.size(), 1u);
    const auto order = std::vector<ProviderCli>{ProviderCli::Codex, ProviderCli::KiroCli, ProviderCli::Cursor,
                                                ProviderCli::OpenCode, ProviderCli::ClaudeCode};
    EXPECT_EQ(asked, order);
    ASSERT_EQ(sent[0].size(), 5u);
    for (std::size_t i = 0; i < 5; ++i) {
        EXPECT_EQ(sent[0][i].kind, order[i]);
        // A provider that was not found keeps its entry with an empty location, so the five
        // positions stay fixed.
        EXPECT_EQ(sent[0][i].location.has_value(), order[i] == ProviderCli::Cursor);
    }
    // The caller's list of kinds decides the size of the answer. This call also adds to asked, so
    // it has to come after the comparison of the order.
    EXPECT_EQ(collect_provider_locations({ProviderCli::OpenCode, ProviderCli::Codex}, locate).size(), 2u);
}

TEST(AccountEmail, FromTheStoredLoginStatus) {
    using providers::ProviderCli;
    struct Case {
        const char* name;
        ProviderCli cli;
        std::optional<StoredLoginStatus> status;
        std::optional<std::string> expected;
    };
    // For Codex the address comes from the JSON value; for the other providers the text is scanned
    // line by line for a key that equals "email" once spaces and capitals are ignored. A value
    // without an at sign is passed over and the scan goes on, which is how the Kiro case reaches
    // its second line. Addresses come out trimmed and in lower case. Codex still needs an output
    // text to be present, though an empty one will do.
    const Case cases[] = {
        {"no status", ProviderCli::ClaudeCode, std::nullopt, std::nullopt},
        {"claude status lines", ProviderCli::ClaudeCode,
         StoredLoginStatus{"Logged in · Signed in\nEmail: me@x.example", {}}, "me@x.example"},
        {"spaced key and capitals", ProviderCli::ClaudeCode,
         StoredLoginStatus{"Logged in\r\n  Email :  Me@Example.COM  \r\n", {}}, "me@example.com"},
        {"value without at sign skipped", ProviderCli::KiroCli,
         StoredLoginStatus{"email: not available\nEMAIL: k@x.example\n", {}}, "k@x.example"},
        {"account email is not email", ProviderCli::Cursor, StoredLoginStatus{"account email: a@x.example\n", {}},
         std::nullopt},
        {"line without colon", ProviderCli::OpenCode, StoredLoginStatus{"email a@x.example", {}}, std::nullopt},
        {"codex json", ProviderCli::Codex, StoredLoginStatus{"", test::parse_json(R"({"email":" C@X.Example "})")},
         "c@x.example"},
        {"codex plain", ProviderCli::Codex, StoredLoginStatus{"{}", test::parse_json(R"({"email":"c@x.example"})")},
         "c@x.example"},
        {"codex without email", ProviderCli::Codex, StoredLoginStatus{"{}", test::parse_json("{}")}, std::nullopt},
        {"codex number", ProviderCli::Codex, StoredLoginStatus{"{}", test::parse_json(R"({"email":5})")},
         std::nullopt},
        {"codex empty", ProviderCli::Codex, StoredLoginStatus{"{}", test::parse_json(R"({"email":""})")},
         std::nullopt},
        {"codex without output text", ProviderCli::Codex,
         StoredLoginStatus{std::nullopt, test::parse_json(R"({"email":"c@x.example"})")}, std::nullopt},
    };
    // Optionals are compared, so an empty string in place of no address would fail.
    for (const Case& c : cases) EXPECT_EQ(extract_account_email(c.cli, c.status), c.expected) << c.name;
}

}  // namespace
}  // namespace vantoril::tools::handlers
