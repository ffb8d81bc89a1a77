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
        {"FieldMoveOrphan", desc<FieldMoveOrphan>(),
         {"workspace_id", "name", "task_id", "task_revision", "field", "plan_revision", "total_bytes", "excerpt",
          "content_bytes", "content_digest"},
         true},
        {"Graph", desc<Graph>(), {"specialties", "links", "rules", "positions"}, false},
        {"LaunchProfile", desc<LaunchProfile>(),
         {"id", "own_history", "account_id", "name", "workspace", "group", "executable", "args", "startup",
          "last_session"},
         true},
        {"Link", desc<Link>(), {"from", "to", "label", "kind", "from_role", "to_role"}, false},
        {"LinkRule", desc<LinkRule>(), {"link", "text", "trigger", "max_attempts"}, false},
        {"Placement", desc<Placement>(), {"group", "x", "y"}, false},
        {"ProviderControls", desc<ProviderMaintenance>(),
         {"status", "output", "updating", "can_cancel", "can_update", "update_label", "restart_required",
          "can_restart"},
         true},
        {"SettingsView", desc<SettingsView>(),
         {"busy", "config_options", "models", "modes", "current_model", "current_mode", "pending_settings",
          "setting_error"},
         true},
        {"SnapshotGauge", desc<SnapshotGauge>(), {"bytes", "pending", "limit"}, true},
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
        SCOPED_TRACE(t.record);
        std::vector<std::string_view> keys;
        std::vector<std::string_view> beside;
        for (const json::FieldDesc& f : t.desc.fields) {
            EXPECT_TRUE(f.alt_key.empty()) << f.key;
            if (f.flatten) continue;
            (f.extra ? beside : keys).push_back(f.key);
        }
        EXPECT_EQ(keys, t.keys);
        EXPECT_EQ(beside, t.beside);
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
    auto placement = json::read_from_value<storage::Placement>(test::parse_json(R"({"group":1,"x":1,"y":2,"z":0})"));
    ASSERT_FALSE(placement);
    EXPECT_EQ(placement.error(), "unknown field `z`, expected one of `group`, `x`, `y`");

    auto gauge = json::read_from_value<SnapshotGauge>(test::parse_json(R"({"bytes":1,"pending":false,"limit":9,"z":[]})"));
    ASSERT_TRUE(gauge) << gauge.error();
    EXPECT_EQ(gauge->limit, 9u);

    auto plugin = json::read_from_value<storage::WorkspacePlugin>(
        test::parse_json(R"({"id":3,"name":"s","command":"node","args":["s.js"],"env":{"A":"1"}})"));
    ASSERT_TRUE(plugin) << plugin.error();
    EXPECT_EQ(plugin->server.command, "node");
    EXPECT_EQ(plugin->server.args, std::vector<std::string>{"s.js"});
    EXPECT_EQ(plugin->server.env.at("A"), "1");
}

}  // namespace
}  // namespace vantoril::workspace_net
