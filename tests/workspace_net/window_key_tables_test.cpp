// The key tables of the settings, campus and view records a viewer reads from
// parsed objects: keys in field order, and whether a key outside the table is
// refused or skipped. Members kept beside a record's own keys are listed apart.
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "agents/settings_view.h"
#include "json/record.h"
#include "storage/settings_json.h"
#include "support/json_text.h"
#include "support/key_table.h"
#include "workspace_net/agent_summary.h"
#include "workspace_net/remote_documents.h"

namespace vantoril::workspace_net {
namespace {

using test::desc;
using test::KeyTable;

TEST(WindowKeyTables, SettingsCampusAndViewRecords) {
    using namespace storage;
    using agents::ConfigChoice;
    using agents::ConfigOption;
    using agents::SettingsView;
    // Each row gives a record's name, its descriptor, the expected keys in order, whether unknown
    // keys are skipped, and the keys kept beside its own. Rows without that last list expect none,
    // as for "Graph"; "LaunchProfile" expects "campus_place" there.
    const std::vector<KeyTable> tables = {
        {"AccountSwitch", desc<AccountSwitch>(),
         {"rollout_path", "automatic", "allow_paid", "eligible", "attempted", "previous_session", "handoff",
          "new_session_pending"},
         true},
        {"AgentSummary", desc<AgentSummary>(),
         {"model", "provider", "effort", "room", "tasks", "additional_tasks", "allow_edits", "context_used",
          "context_size", "context_percent", "limits", "credits"},
         true, {"coordination"}},
        {"ConfigChoice", desc<ConfigChoice>(), {"value", "name", "description"}, true},
        {"ConfigOption", desc<ConfigOption>(), {"id", "name", "category", "current", "choices"}, true},
        {"FieldMoveOrphan", desc<manager::FieldMoveOrphan>(),
         {"workspace_id", "name", "task_id", "task_revision", "field", "plan_revision", "total_bytes", "excerpt",
          "content_bytes", "content_digest"},
         true},
        {"Graph", desc<Graph>(), {"specialties", "links", "rules", "positions"}, false},
        {"LaunchProfile", desc<LaunchProfile>(),
         {"id", "own_history", "account_id", "name", "workspace", "group", "executable", "args", "startup",
          "last_session"},
         true, {"campus_place"}},
        {"Link", desc<Link>(), {"from", "to", "label", "kind", "from_role", "to_role"}, false},
        {"LinkRule", desc<LinkRule>(), {"link", "text", "trigger", "max_attempts"}, false},
        {"Placement", desc<Placement>(), {"group", "x", "y"}, false},
        {"ProviderControls", desc<providers::ProviderControls>(),
         {"status", "output", "updating", "can_cancel", "can_update", "update_label", "restart_required",
          "can_restart"},
         true},
        {"SettingsView", desc<SettingsView>(),
         {"busy", "config_options", "models", "modes", "current_model", "current_mode", "pending_settings",
          "setting_error"},
         true},
        {"SnapshotGauge", desc<manager::SnapshotGauge>(), {"bytes", "pending", "limit"}, true},
        {"TabManifest", desc<TabManifest>(), {"name", "description", "command", "args", "env", "panel", "url", "private"},
         false},
        {"PluginServer", desc<PluginServer>(), {"name", "command", "args", "env"}, true},
        {"Tool", desc<Tool>(), {"name", "description", "input_schema"}, true},
        {"Workspace", desc<Workspace>(),
         {"collaboration", "id", "room_frames", "name", "directory", "groups", "group_ids", "seats", "plugins"},
         true, {"label_authors"}},
        // The approved launch sits among the plugin's own keys so that it is never
        // taken for a variable of the plugin's server.
        {"WorkspacePlugin", desc<WorkspacePlugin>(),
         {"id", "enabled", "panel", "url", "manifest", "private", "tools", "approved_launch"}, true},
    };
    for (const KeyTable& t : tables) {
        // Adds the record's name to each failure in this pass, since the checks below are the same
        // lines for every row.
        SCOPED_TRACE(t.record);
        std::vector<std::string_view> keys;
        std::vector<std::string_view> beside;
        for (const json::FieldDesc& f : t.desc.fields) {
            // None of these records may accept a second spelling for a key.
            EXPECT_TRUE(f.alt_key.empty()) << f.key;
            // A flattened member has no key of its own to compare; its inner keys are read from
            // the same object. This is why the "WorkspacePlugin" row does not mention the server
            // member that the next test fills.
            if (f.flatten) continue;
            (f.extra ? beside : keys).push_back(f.key);
        }
        // Comparing vectors makes order count: swapping two fields in a record fails here even if
        // the set of keys is unchanged. The same order shows in the refusal texts checked below.
        EXPECT_EQ(keys, t.keys);
        EXPECT_EQ(beside, t.beside);
        // An open descriptor is one that tolerates unknown keys, so true in a row means skipped
        // and false means refused.
        EXPECT_EQ(t.desc.open, t.skipped);
    }
}

// A key outside a strict table is refused with the table's keys in order; the
// same key in a lenient record is skipped; a plugin keeps it for its server.
TEST(WindowKeyTables, KeysOutsideTheTable) {
    auto link = json::read_from_value<storage::Link>(
        test::parse_json(R"({"from":1,"to":2,"label":"l","weight":3})"));
    ASSERT_FALSE(link);
    EXPECT_EQ(link.error(),
              "unknown field `weight`, expected one of `from`, `to`, `label`, `kind`, `from_role`, `to_role`");
    // All three of the record's own keys are present, which leaves "z" as the only ground for
    // refusal.
    auto placement = json::read_from_value<storage::Placement>(test::parse_json(R"({"group":1,"x":1,"y":2,"z":0})"));
    ASSERT_FALSE(placement);
    EXPECT_EQ(placement.error(), "unknown field `z`, expected one of `group`, `x`, `y`");

    // The unknown key holds an array, so skipping must cover a whole nested value and not just a
    // scalar.
    auto gauge = json::read_from_value<manager::SnapshotGauge>(test::parse_json(R"({"bytes":1,"pending":false,"limit":9,"z":[]})"));
    ASSERT_TRUE(gauge) << gauge.error();
    EXPECT_EQ(gauge->limit, 9u);

    // "command", "args" and "env" are not in the plugin's own table. They reach the flattened
    // server member instead of being dropped, although the record is open.
    auto plugin = json::read_from_value<storage::WorkspacePlugin>(
        test::parse_json(R"({"id":3,"name":"s","command":"node","args":["s.js"],"env":{"A":"1"}})"));
    ASSERT_TRUE(plugin) << plugin.error();
    EXPECT_EQ(plugin->server.command, "node");
    EXPECT_EQ(plugin->server.args, std::vector<std::string>{"s.js"});
    EXPECT_EQ(plugin->server.env.at("A"), "1");
}

// The typed null pointer serves only to pick the json_enum overload for E. The returned views
// refer to the descriptor's own text, so they are valid only as long as that text is.
template <class E>
std::vector<std::string_view> variant_names() {
    std::vector<std::string_view> names;
    for (const json::VariantDesc& v : json_enum(static_cast<E*>(nullptr)).variants) names.push_back(v.name);
    return names;
}

TEST(WindowKeyTables, GraphAndPermissionWordsInPositionOrder) {
    using namespace storage;
    // The position in this list is the number match_variant returns, so "handoff" is 1 below.
    // Reordering the variants would change that number.
    EXPECT_EQ(variant_names<LinkKind>(), (std::vector<std::string_view>{"collaborate", "handoff"}));
    EXPECT_EQ(variant_names<Specialty>(),
              (std::vector<std::string_view>{"orchestrator", "planner", "builder", "writer", "reviewer", "explorer",
                                             "watcher", "advisor"}));
    EXPECT_EQ(variant_names<RuleTrigger>(),
              (std::vector<std::string_view>{"custom", "work_ready", "approved", "changes_requested", "blocked"}));
    EXPECT_EQ(variant_names<Permissions>(),
              (std::vector<std::string_view>{"read_only", "workspace", "auto", "full_access"}));
    const json::EnumDesc& kinds = json_enum(static_cast<LinkKind*>(nullptr));
    // A match gives the variant's position and anything else gives -1. Case counts, and a longer
    // word that merely begins with a variant's name does not match, nor does an empty one.
    EXPECT_EQ(json::match_variant(kinds, "handoff"), 1);
    EXPECT_EQ(json::match_variant(kinds, "Handoff"), -1);
    EXPECT_EQ(json::match_variant(kinds, "handoffs"), -1);
    EXPECT_EQ(json::match_variant(kinds, ""), -1);
    // Two choices are joined with "or"; the longer lists below are introduced by "one of" and
    // separated by commas.
    EXPECT_EQ(json::unknown_variant(kinds, "handoffs"), "unknown variant `handoffs`, expected `collaborate` or `handoff`");
    // A refused name of invalid UTF-8 shows U+FFFD for each invalid sequence.
    EXPECT_EQ(json::unknown_variant(json_enum(static_cast<Specialty*>(nullptr)), "build\xC3" "er\xFF"),
              "unknown variant `build\xEF\xBF\xBD" "er\xEF\xBF\xBD`, expected one of `orchestrator`, `planner`, "
              "`builder`, `writer`, `reviewer`, `explorer`, `watcher`, `advisor`");
    // Field names get the same replacement as variant names. No split is needed here, since "x" is
    // not a hex digit and ends the escape.
    EXPECT_EQ(json::unknown_field(desc<Placement>(), "\xFEx"), "unknown field `\xEF\xBF\xBDx`, expected one of `group`, `x`, `y`");
}

// Each record names itself when given a value of the wrong kind.
TEST(WindowKeyTables, ExpectationTexts) {
    using namespace storage;
    // Feeds a boolean to the given reader and returns its error text. A reader that accepts it
    // yields "read", so the failure shows as a text mismatch and error() is not called on a
    // success. The parameter is generic because each record's reader returns a different result
    // type.
    const auto refused = [](auto read) {
        auto r = read(json::Value(true));
        return r ? std::string("read") : r.error();
    };
    const std::string prefix = "invalid type: boolean `true`, expected ";
    // read_from_value needs its record type spelled out, so each call is wrapped in a lambda that
    // fixes it. Only the struct name after the shared prefix differs between these checks.
    EXPECT_EQ(refused([](json::Value v) { return json::read_from_value<TabManifest>(std::move(v)); }),
              prefix + "struct TabManifest");
    EXPECT_EQ(refused([](json::Value v) { return json::read_from_value<PluginServer>(std::move(v)); }),
              prefix + "struct PluginServer");
    EXPECT_EQ(refused([](json::Value v) { return json::read_from_value<Link>(std::move(v)); }), prefix + "struct Link");
    EXPECT_EQ(refused([](json::Value v) { return json::read_from_value<Graph>(std::move(v)); }), prefix + "struct Graph");
    EXPECT_EQ(refused([](json::Value v) { return json::read_from_value<LinkRule>(std::move(v)); }),
              prefix + "struct LinkRule");
    EXPECT_EQ(refused([](json::Value v) { return json::read_from_value<Placement>(std::move(v)); }),
              prefix + "struct Placement");
    // A tab manifest refuses a key outside its table; a plugin server skips it.
    auto manifest = read_tab_manifest(R"({"name":"t","tools":[]})");
    ASSERT_FALSE(manifest);
    // This reader takes text, and its message goes on to give a position. The comparison stops
    // before " at line", so it does not depend on where in the input the key stood; without that
    // suffix, substr would keep the whole message.
    EXPECT_EQ(manifest.error().substr(0, manifest.error().find(" at line")),
              "unknown field `tools`, expected one of `name`, `description`, `command`, `args`, `env`, `panel`, `url`, "
              "`private`");
    // The skipped "cwd" holds an object with an array inside, and "command" must still be read
    // correctly beside it.
    auto server = read_plugin_server(test::parse_json(R"({"name":"s","command":"node","cwd":{"x":[1]}})"));
    ASSERT_TRUE(server) << server.error();
    EXPECT_EQ(server->command, "node");
}

}  // namespace
}  // namespace vantoril::workspace_net
