// The small conversions and selections beside the document: event digests,
// request settlement, least-recently-used selection, plan list entries and
// sharing selections.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <memory>
#include <mutex>

#include "json/writer.h"
#include "manager/control_center/lru_selection.h"
#include "manager/control_center/plan_list_entry.h"
#include "manager/control_center/sharing_selections.h"
#include "support/files.h"
#include "support/json_text.h"

namespace vantoril::manager::control_center {
namespace {

namespace fs = std::filesystem;
using json::Array;
using json::Value;
using test::parse_json;

// ---- settlement of pending application requests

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
