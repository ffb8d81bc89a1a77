// The small conversions and selections beside the document: event digests,
// plugin hand-off formats, request settlement, least-recently-used selection,
// plan list entries, provider text steps and sharing selections.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <memory>
#include <mutex>

#include "json/writer.h"
#include "manager/control_center/event_digests.h"
#include "manager/control_center/handoff_formats.h"
#include "manager/control_center/lru_selection.h"
#include "manager/control_center/plan_list_entry.h"
#include "manager/control_center/provider_text.h"
#include "manager/control_center/request_settlement.h"
#include "manager/control_center/sharing_selections.h"
#include "support/files.h"
#include "support/json_text.h"

namespace vantoril::manager::control_center {
namespace {

namespace fs = std::filesystem;
using json::Array;
using json::Value;
using test::parse_json;

// ---- event digests

std::string digest_text(const PendingManagerEvent& event) {
    Array out;
    summarise_pending_manager_events({&event}, out);
    return json::write_compact(Value(std::move(out)));
}

TEST(EventDigests, RecordLengthDecides) {
    PendingManagerEvent event;
    event.id = 7;
    event.trigger_kind = ManagerTriggerKind::WorkerReport;
    const std::size_t base = write_pending_manager_event_text(event).size();
    struct Case {
        std::size_t record_bytes;
        bool truncated;
    } cases[] = {{base, false}, {2999, false}, {3000, false}, {3001, true}, {5000, true}};
    for (const Case& c : cases) {
        event.summary = std::string(c.record_bytes - base, 's');
        ASSERT_EQ(write_pending_manager_event_text(event).size(), c.record_bytes);
        const std::string summary = c.truncated ? std::string(160, 's') : event.summary;
        EXPECT_EQ(digest_text(event), R"([{"id":7,"summary":")" + summary + R"(","truncated":)" +
                                          (c.truncated ? "true" : "false") + "}]")
            << c.record_bytes;
    }
}

TEST(EventDigests, LongRecordShortSummaryAndCharacters) {
    PendingManagerEvent event;
    event.id = 1;
    event.summary = "short";
    event.wake_blocked_reason = std::string(3000, 'w');  // other fields make the record long
    EXPECT_EQ(digest_text(event), R"([{"id":1,"summary":"short","truncated":true}])");

    std::string cyrillic;
    for (int i = 0; i < 2000; ++i) cyrillic += "\xD0\x96";  // Ж, two bytes each
    event.wake_blocked_reason.reset();
    event.summary = cyrillic;
    Array out;
    summarise_pending_manager_events({&event}, out);
    const std::string& summary = out.at(0).find("summary")->as_string();
    EXPECT_EQ(summary.size(), 320u);  // 160 characters, not 160 bytes
    EXPECT_EQ(summary, cyrillic.substr(0, 320));

    // A 2000-character summary in a short record stays whole.
    event.summary = std::string(2000, 'a');
    EXPECT_EQ(digest_text(event), R"([{"id":1,"summary":")" + event.summary + R"(","truncated":false}])");

    Array none;
    summarise_pending_manager_events({}, none);
    EXPECT_TRUE(none.empty());
}

// ---- plugin hand-off formats

TEST(PluginHandoff, ToolEntry) {
    struct Case {
        const char* description;
        const char* schema;
        const char* expected;
    } cases[] = {
        {"  Reads a file \n", R"j({"type":"object","properties":{}})j",
         R"j({"description":"Reads a file (plugin: files)","inputSchema":{"properties":{},"type":"object"},"name":"read","type":"function"})j"},
        {" \t ", "null", R"j({"description":"A tool of the files plugin.","inputSchema":{"type":"object"},"name":"read","type":"function"})j"},
        {"", "[1]", R"j({"description":"A tool of the files plugin.","inputSchema":{"type":"object"},"name":"read","type":"function"})j"},
        {"x", R"("object")", R"j({"description":"x (plugin: files)","inputSchema":{"type":"object"},"name":"read","type":"function"})j"},
    };
    for (const Case& c : cases) {
        const PluginToolDescriptor tool{"read", "files", c.description, parse_json(c.schema)};
        EXPECT_EQ(json::write_compact(plugin_tool_entry(tool)), c.expected) << c.description;
    }
}

TEST(PluginHandoff, ArgumentsResolveAgainstThePluginFolder) {
    const fs::path folder = fs::temp_directory_path() / ("vantoril-handoff-" + std::to_string(::getpid()));
    fs::remove_all(folder);
    fs::create_directories(folder / "sub");
    test::write_file(folder / "server.js", "x");
    test::write_file(folder / "-v", "x");
    fs::create_symlink(folder / "server.js", folder / "link.js");
    fs::create_symlink(folder / "gone.js", folder / "broken.js");
    const std::vector<std::string> given = {"-v", "server.js", "sub", "", "missing.js", "link.js", "broken.js", "--port"};
    const std::vector<std::string> expected = {
        "-v", (folder / "server.js").string(), "sub", "", "missing.js", (folder / "link.js").string(), "broken.js", "--port"};
    EXPECT_EQ(resolve_plugin_arguments(folder, given), expected);
    fs::remove_all(folder);
}

TEST(PluginHandoff, QuotedEnvironmentEntries) {
    EXPECT_TRUE(quoted_env_entries({}).empty());
    const std::map<std::string, std::string> env = {
        {"TOKEN", "a\"b\\c\td\ne\rf\x01g\x7Fh\xC3\xA9"},
        {"A_KEY", "plain"},
    };
    EXPECT_EQ(quoted_env_entries(env),
              (std::vector<std::string>{R"("A_KEY"="plain")",
                                        "\"TOKEN\"=\"a\\\"b\\\\c\\td\\ne\\rf\\u0001g\\u007Fh\xC3\xA9\""}));
}

TEST(PluginHandoff, EnvironmentTableNeedsAValidatedName) {
    auto table = mcp_server_env_table("web-tools_2", {{"TOKEN", "secret"}});
    ASSERT_TRUE(table.ok());
    EXPECT_EQ(*table, "[mcp_servers.web-tools_2.env]\n\"TOKEN\"=\"secret\"\n");
    for (const char* name : {"", "a.b", "x]\n[other", "Upper", "-lead", "_lead", "a b",
                             "abcdefghijklmnopqrstuvwxyz0123456"})
        EXPECT_FALSE(mcp_server_env_table(name, {}).ok()) << name;
    EXPECT_TRUE(is_validated_plugin_name("abcdefghijklmnopqrstuvwxyz012345"));
}

// ---- settlement of pending application requests

TEST(RequestSettlement, OrderAndMessages) {
    EXPECT_TRUE(settle_pending_requests({}, SettlementOccasion::SidecarStopped).empty());
    EXPECT_TRUE(settle_pending_requests({{"s", {}}}, SettlementOccasion::ConnectionClosed).empty());
    const PendingRequests sessions = {{"b-session", {"r2", "r10"}}, {"a-session", {"z", "a"}}};
    const auto outcomes = settle_pending_requests(sessions, SettlementOccasion::ConnectionClosed);
    std::vector<std::string> ids;
    for (const auto& o : outcomes) {
        ids.push_back(o.request_id);
        EXPECT_EQ(o.outcome_class, applications::OutcomeClass::Uncertain);
        EXPECT_FALSE(o.result.has_value());
        EXPECT_EQ(o.message,
                  "Application connection closed before the outcome was reconciled; do not replay with a new request ID");
    }
    EXPECT_EQ(ids, (std::vector<std::string>{"a", "z", "r10", "r2"}));
    EXPECT_EQ(settle_pending_requests(sessions, SettlementOccasion::SidecarStopped).at(0).message,
              "Sidecar closed before the application outcome was reconciled; do not replay with a new request ID");
}

// ---- least-recently-used selection

struct Document {
    MonotonicInstant last_used;
    bool subscribed = true;
};
struct GitEntry {
    MonotonicInstant last_used;
    bool loading = false;
};

TEST(LeastRecentlyUsed, Selection) {
    using Documents = std::map<std::string, Document>;
    struct Case {
        const char* name;
        Documents documents;
        std::optional<std::string> subscribed_pick;
        std::string spared;
        std::optional<std::string> other_pick;
    } cases[] = {
        {"empty", {}, std::nullopt, "a", std::nullopt},
        {"none subscribed", {{"a", {{1, 0}, false}}, {"b", {{2, 0}, false}}}, std::nullopt, "x", std::nullopt},
        {"oldest by seconds", {{"a", {{5, 0}}}, {"b", {{3, 9}}}, {"c", {{4, 0}}}}, "b", "x", "b"},
        {"oldest by nanoseconds", {{"a", {{3, 2}}}, {"b", {{3, 1}}}}, "b", "x", "b"},
        {"tie keeps the smaller key", {{"b", {{3, 1}}}, {"a", {{3, 1}}}}, "a", "x", "a"},
        {"unsubscribed oldest skipped", {{"a", {{1, 0}, false}}, {"b", {{9, 0}}}}, "b", "x", "b"},
        {"spared key skipped", {{"a", {{1, 0}}}, {"b", {{9, 0}}}}, "a", "a", "b"},
        {"only the spared key", {{"a", {{1, 0}}}, {"b", {{0, 0}, false}}}, "a", "a", std::nullopt},
    };
    for (const Case& c : cases) {
        const auto* picked = least_recent_subscribed_document(c.documents);
        EXPECT_EQ(picked ? std::optional(picked->first) : std::nullopt, c.subscribed_pick) << c.name;
        const auto* other = least_recent_other_document(c.documents, c.spared);
        EXPECT_EQ(other ? std::optional(other->first) : std::nullopt, c.other_pick) << c.name;
    }
}

TEST(LeastRecentlyUsed, IdleGitEntries) {
    using Entries = std::map<std::uint64_t, GitEntry>;
    struct Case {
        const char* name;
        Entries entries;
        std::optional<std::uint64_t> pick;
    } cases[] = {
        {"all loading", {{1, {{1, 0}, true}}, {2, {{2, 0}, true}}}, std::nullopt},
        {"loading oldest kept", {{1, {{1, 0}, true}}, {2, {{5, 0}}}, {3, {{4, 0}}}}, 3},
        {"tie", {{7, {{4, 4}}}, {3, {{4, 4}}}}, 3},
    };
    for (const Case& c : cases) {
        const auto* picked = least_recent_idle_git_entry(c.entries);
        EXPECT_EQ(picked ? std::optional(picked->first) : std::nullopt, c.pick) << c.name;
    }
}

// ---- plan list entries

TEST(PlanListEntry, Forms) {
    EXPECT_EQ(json::write_compact(plan_list_entry({"plan.md", "", std::nullopt, 12, 1700000000000})),
              R"({"bytes":12,"name":"plan.md","revision":null,"title":"","updated":1700000000000})");
    EXPECT_EQ(json::write_compact(plan_list_entry({"a.md", "A", std::string("00ff"), 0, 0})),
              R"({"bytes":0,"name":"a.md","revision":"00ff","title":"A","updated":0})");
}

// ---- provider text

TEST(ProviderText, StoredPathDirectories) {
    EXPECT_EQ(stored_path_directories(std::string(R"(C:\Tools;tools;;"D:\My;Dir")"), std::nullopt),
              (std::vector<std::string>{R"(C:\Tools)", R"(D:\My;Dir)"}));
    EXPECT_TRUE(stored_path_directories(std::nullopt, std::nullopt).empty());
    EXPECT_EQ(stored_path_directories(std::string(R"(E:/bin)"), std::string(R"(\\server\share;\\?\C:\x;C:rel;/unix)")),
              (std::vector<std::string>{"E:/bin", R"(\\server\share)", R"(\\?\C:\x)"}));
}

TEST(ProviderText, StatusLines) {
    struct Case {
        const char* output;
        std::vector<std::string> lines;
    } cases[] = {
        {"  * Logged in as Ada\n", {"Logged in as Ada"}},
        {"  * Logged in as Ada\r\nEmail: ada@example.com\r\n", {"Logged in as Ada", "Email: ada@example.com"}},
        {"  * Logged in as Ada\nEmail: ada@example.com\n", {"Logged in as Ada", "Email: ada@example.com"}},
        {"!!! ---\n\nversion 1.2\nnot logged in", {"not logged in"}},
        {"\xE2\x9C\x93 Authenticated", {"Authenticated"}},
        {"\xC3\xA9 logged in", {}},  // é is a letter, so the line begins with it
        {"", {}},
    };
    for (const Case& c : cases) EXPECT_EQ(status_lines(c.output), c.lines) << c.output;
    EXPECT_EQ(status_summary("logged in 1\nlogged in 2\nlogged in 3\nlogged in 4\nlogged in 5\n"),
              "logged in 1\nlogged in 2\nlogged in 3\nlogged in 4");
    EXPECT_EQ(status_summary("Logged in " + std::string(300, 'x')).size(), 250u);
}

// ---- sharing selections

struct Intent {
    std::string desired_state;
    std::uint64_t local_revision = 0;
    std::optional<std::uint64_t> confirmed_local_revision;
    std::optional<std::string> remote_workspace_id;
};

TEST(SharingSelections, ConfirmedRemoteWorkspaces) {
    const std::map<std::uint64_t, Intent> journal = {
        {9, {"present", 3, 3, "w-9"}},
        {2, {"present", 5, 5, "w-2"}},
        {4, {"present", 5, 4, "w-4"}},            // confirmed an older revision
        {5, {"absent", 1, 1, "w-5"}},             // meant to be unlisted
        {6, {"present", 1, 1, std::nullopt}},     // no remote id
        {7, {"present", 1, std::nullopt, "w-7"}}, // never confirmed
    };
    using Pairs = std::vector<std::pair<std::uint64_t, std::string>>;
    EXPECT_EQ(confirmed_remote_workspaces(&journal, std::string("present")), (Pairs{{2, "w-2"}, {9, "w-9"}}));
    EXPECT_TRUE(confirmed_remote_workspaces<Intent>(nullptr, std::string("present")).empty());
}

TEST(SharingSelections, SharedEntryNames) {
    struct Entry {
        std::string name;
        std::mutex lock;
    };
    std::map<std::uint64_t, std::shared_ptr<Entry>> entries;
    for (auto [key, name] : {std::pair{5, "five"}, {1, "one"}, {3, "three"}}) {
        entries[key] = std::make_shared<Entry>();
        entries[key]->name = name;
    }
    EXPECT_EQ(shared_entry_names(entries), (std::vector<std::string>{"one", "three", "five"}));
}

}  // namespace
}  // namespace vantoril::manager::control_center
