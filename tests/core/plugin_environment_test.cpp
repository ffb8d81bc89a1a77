// The plugin variables of a launch environment: earlier entries of both names
// go, the installed hook's entries of the launch's workspace come last.
#include "core/plugin_environment.h"

#include <gtest/gtest.h>

namespace vantoril::core {
namespace {

// The hook is state of the whole process, not of a test. TearDown clears it even after a failed
// expectation, so that no later test builds an environment with this one's entries.
class PluginEnvironmentHook : public ::testing::Test {
protected:
    void TearDown() override { set_plugin_environment_entries({}); }
};

TEST_F(PluginEnvironmentHook, StaleEntriesGoAndTheWorkspacesEntriesComeLast) {
    storage::Settings settings;
    settings.workspaces.resize(2);
    settings.workspaces[0].name = "Harbour";
    settings.workspaces[1].name = "Quarry";
    // Both names occur in stale entries, one of them twice, so dropping only the first match would
    // fail. The lower-case entry has to stay, because names are compared with their case.
    const platform::VariableList given = {{"BRINMARSH_QUARRYDEN_MCP_PLUGINS", "stale-1"},
                                          {"PATH", "/bin"},
                                          {"BRINMARSH_QUARRYDEN_PLUGIN_TOOLS", "stale-2"},
                                          {"brinmarsh_quarryden_mcp_plugins", "other case"},
                                          {"BRINMARSH_QUARRYDEN_MCP_PLUGINS", "stale-3"},
                                          {"HOME", "/h"}};
    const platform::VariableList kept = {{"PATH", "/bin"}, {"brinmarsh_quarryden_mcp_plugins", "other case"}, {"HOME", "/h"}};

    struct Case {
        const char* name;
        bool hook;
        std::size_t workspace;
        platform::VariableList expected;
    };
    // Fresh entries are appended after HOME; they do not take the places of the stale ones.
    platform::VariableList quarry = kept;
    quarry.emplace_back("BRINMARSH_QUARRYDEN_MCP_PLUGINS", "fresh Quarry");
    quarry.emplace_back("BRINMARSH_QUARRYDEN_PLUGIN_TOOLS", "tools Quarry");
    // With two workspaces, position 2 is one past the end: the hook's entries are left out, yet
    // the stale ones still go.
    const std::vector<Case> cases = {
        {"no hook installed", false, 1, kept},
        {"the launch's workspace", true, 1, quarry},
        {"a position past the workspaces", true, 2, kept},
    };
    for (const auto& c : cases) {
        set_plugin_environment_entries({});
        if (c.hook)
            set_plugin_environment_entries([](const storage::Workspace& w) {
                return platform::VariableList{{"BRINMARSH_QUARRYDEN_MCP_PLUGINS", "fresh " + w.name},
                                              {"BRINMARSH_QUARRYDEN_PLUGIN_TOOLS", "tools " + w.name}};
            });
        // The call edits the list in place, so each case starts from its own copy.
        platform::VariableList env = given;
        build_agent_plugin_environment(settings, c.workspace, env);
        EXPECT_EQ(env, c.expected) << c.name;
    }
}

}  // namespace
}  // namespace vantoril::core
