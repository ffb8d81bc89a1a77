#pragma once
// What the tool handlers need of the window: its desks, the workspaces of the
// settings and the few effects that only the window can carry out. The
// window's tool dispatch implements it; tests use a plain fake.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/id.h"
#include "base/result.h"
#include "json/value.h"
#include "storage/provider_account.h"
#include "storage/workspace.h"

namespace vantoril::tools::handlers {

// The ids the settings keep for a workspace and an agent. A call names
// desks and workspaces by them, never by their place in a list, which may
// change before the call is carried out.
using storage::WorkspaceId;
using storage::AgentId;

// One run of an agent at its desk; a restart starts another generation.
struct AgentRun {
    AgentId agent;
    std::uint64_t generation = 0;
    bool operator==(const AgentRun&) const = default;
};

// One agent session at a desk, as the handlers read it.
struct DeskEntry {
    AgentId agent_id;
    std::uint64_t generation = 0;
    WorkspaceId workspace;
    bool stopped = false;
    std::string name;
    // The desk's provider while it has a live provider conversation.
    std::optional<providers::ProviderCli> provider;
    AgentRun run() const { return {agent_id, generation}; }
    bool operator==(const DeskEntry&) const = default;
};

enum class EffectClass : std::uint8_t { Applied, Failed, Uncertain };
struct EffectOutcome {
    EffectClass effect = EffectClass::Applied;
    std::string text;  // the failure or uncertainty
};

// The workspace command that renames and moves one desk.
struct MoveDeskCommand {
    std::string expected_name;
    std::string new_name;
    std::uint64_t agent_id = 0;
    std::uint64_t generation = 0;
    std::uint64_t from_room = 0;
    std::uint64_t to_room = 0;
};

// What the settings keep of an agent that comes back with the program.
struct KeptAgent {
    std::uint64_t room = 0;
    bool startup_held = false;  // a manager stopped it: it does not start again
    bool operator==(const KeptAgent&) const = default;
};

class ToolHost {
public:
    virtual ~ToolHost() = default;
    virtual std::vector<DeskEntry> desks() const = 0;
    // Null when no workspace has the id.
    virtual storage::Workspace* workspace(WorkspaceId id) = 0;
    virtual bool settings_writable() const = 0;
    virtual Result<void> save_workspace_settings() = 0;
    // `workspace_json_digest_hex` of the record.
    virtual std::string workspace_revision(const storage::Workspace& workspace) const = 0;
    virtual EffectOutcome execute_move_desk_command(WorkspaceId workspace, const MoveDeskCommand& command) = 0;
    // The desk is looked up when the host acts; a run no desk holds any more
    // fails with FailureCode::not_found and nothing happens.
    // Interrupts (Codex, Claude Code) or cancels (ACP) the turn of the desk's session.
    virtual Result<void> interrupt_desk_turn(AgentRun desk) = 0;
    // stop_codex_session / stop_acp_session, then the desk is marked stopped
    // and, for a kept agent, its held start-up saved in the settings.
    virtual Result<void> stop_desk_session(AgentRun desk) = 0;
    // None for an agent the settings do not keep.
    virtual std::optional<KeptAgent> kept_agent(AgentId) const { return std::nullopt; }
};

// One tool call as the executor hands it to a handler: the call with the
// texts it derived from it (canonical request text and receipt ID).
struct HandlerCall {
    std::string call_id;
    std::string tool;
    json::Value arguments;
    std::string canonical_request;
    std::string receipt_id;
};

// The caller: its agent and run, its workspace and the namespace its
// receipts go to.
struct HandlerCaller {
    AgentId agent_id;
    std::uint64_t generation = 0;
    WorkspaceId workspace;
    std::string receipt_namespace;
    AgentRun run() const { return {agent_id, generation}; }
};

}  // namespace vantoril::tools::handlers
