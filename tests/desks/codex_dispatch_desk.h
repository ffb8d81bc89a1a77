/*
 * Builds by hand the state a tool dispatch works on, so a test can make calls without starting a
 * CLI. The host is registered first, then the editor and the dispatch context are tied to the
 * fixture's own settings and board, and the constructor adds the desk. A test picks the failing
 * cases through two flags and reaches the session behind the desk through session().
 */
#pragma once
// A tool dispatch over one Codex desk (agent 7, run 3, desk 41) in workspace
// 10, the Harbour, with the test's own plugin host installed.
#include <memory>
#include <string>

#include "agents/codex/codex_session.h"
#include "core/window_state.h"
#include "desks/agent_adapters.h"
#include "desks/agent_client.h"
#include "desks/agent_sessions.h"
#include "desks/desk_board.h"
#include "desks/plugin_tool_host.h"
#include "desks/tool_dispatch.h"
#include "manager/manager_persistence.h"
#include "storage/settings.h"
#include "support/files.h"
#include "ui/repaint.h"

namespace vantoril::window {

// The destructor registers null, not the host that was there before, so two of these must not
// overlap.
struct InstalledHost {
    explicit InstalledHost(PluginToolHost* host) { set_plugin_tool_host(host); }
    ~InstalledHost() { set_plugin_tool_host(nullptr); }
};

inline std::unique_ptr<AgentClient> codex_client() {
    auto session = std::make_unique<agents::CodexSession>();
    session->state = true;
    session->thread_id = "thread-7";
    return make_codex_client(std::move(session));
}

// Member order matters: host precedes installed, so it is unregistered before it is destroyed, and
// editor and context follow what they are built from.
template <class Host>
struct CodexDispatch {
    vantoril::test::TempDir dir;
    storage::Settings settings;
    DeskBoard board;
    WindowState window;
    std::string status;
    manager::ManagerSnapshot manager = manager::default_manager_state();
    ui::RepaintScheduler repaint;
    Host host;
    InstalledHost installed{&host};
    ToolDispatchState state;
    WorkspaceEditor editor{settings, window, status, manager, {}, true, false, {}, nullptr};
    ToolDispatchContext context{board, nullptr, settings, status, repaint};

    // With workspace_gone the settings list no workspace, yet the desk still names workspace 10.
    CodexDispatch(bool stopped, bool workspace_gone) {
        if (!workspace_gone) {
            settings.workspaces.resize(1);
            settings.workspaces[0].id = storage::WorkspaceId{10};
            settings.workspaces[0].name = "Harbour";
            settings.workspaces[0].directory = dir.path();
        }
        AgentSession desk;
        desk.facts.name = "Codex 7";
        desk.facts.agent_id = 7;
        desk.facts.generation = 3;
        desk.facts.desk = DeskId{41};
        desk.facts.workspace_id = storage::WorkspaceId{10};
        desk.facts.provider_session_id = "thread-7";
        desk.facts.exited = stopped;
        desk.state = std::make_unique<AgentSessionState>();
        desk.state->client = codex_client();
        board.agents.push_back(std::move(desk));
        // The context now points into this object, so a fixture must stay where it was built.
        context.editor = &editor;
    }

    agents::CodexSession& session() { return *codex_of(*board.agents[0].state->client); }
};

}  // namespace vantoril::window
