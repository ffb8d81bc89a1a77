// Agents of the smoke and demo runs: a structured agent on the scripted provider.
#include "desks/view/desk_service.h"

#include "desks/agent_sessions.h"

namespace vantoril::app {

// Starts an agent whose provider runs the given program, without changing which CLIs count as
// installed. The provider's enum value is the index into the table, so it must lie within the
// table's range.
Result<std::uint64_t> DeskService::start_fixture_agent(window::WorkspaceEditor& editor, providers::ProviderCli provider,
                                                       std::size_t workspace, std::size_t room,
                                                       const providers::Command& program,
                                                       std::optional<std::string> folder) {
    // A local copy: replacing one entry below affects this start alone.
    providers::LocatedClis clis = installed_clis();
    clis[static_cast<std::size_t>(provider)] = program;
    window::AgentStartContext context{clis, installer_running(), tool_call_wake_};
    // Set before the start below, which is handed the context; without a folder the field holds no
    // value.
    context.project_dir = std::move(folder);
    return window::start_structured_agent(board_, agent_records_, editor, context, provider, workspace, room,
                                          std::nullopt);
}

}  // namespace vantoril::app
