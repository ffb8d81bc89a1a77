#pragma once
// What the tool handlers need of the window: its desks, the workspaces of the
// settings and the few effects that only the window can carry out. The
// window's tool dispatch implements it; tests use a plain fake.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/result.h"
#include "json/value.h"
#include "storage/workspace.h"

namespace vantoril::tools::handlers {

enum class DeskSession : std::uint8_t { None, Codex, Acp };

// One agent session at a desk, as the handlers read it.
struct DeskEntry {
    std::uint64_t agent_id = 0;
    std::uint64_t generation = 0;
    std::size_t workspace = 0;  // index into the workspaces
    bool stopped = false;
    std::string name;
    DeskSession session = DeskSession::None;  // Codex first when a desk has both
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

class ToolHost {
public:
    virtual ~ToolHost() = default;
    virtual std::vector<DeskEntry> desks() const = 0;
    // Null when out of range.
    virtual storage::Workspace* workspace(std::size_t index) = 0;
    virtual bool settings_writable() const = 0;
    virtual Result<void> save_workspace_settings() = 0;
    // `workspace_json_digest_hex` of the record.
    virtual std::string workspace_revision(const storage::Workspace& workspace) const = 0;
    virtual EffectOutcome execute_move_desk_command(std::uint64_t workspace_id, const MoveDeskCommand& command) = 0;
    // interrupt_codex_turn / cancel_acp_turn of the desk's session.
    virtual Result<void> interrupt_desk_turn(std::size_t desk) = 0;
    // stop_codex_session / stop_acp_session, then the desk is marked stopped.
    virtual void stop_desk_session(std::size_t desk) = 0;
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

// The caller: its desk, agent and the namespace its receipts go to.
struct HandlerCaller {
    std::size_t desk = 0;
    std::uint64_t agent_id = 0;
    std::size_t workspace = 0;  // index into the workspaces
    std::string receipt_namespace;
};

}  // namespace vantoril::tools::handlers
