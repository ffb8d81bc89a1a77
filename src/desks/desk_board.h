#pragma once
// The desks of the window: terminal desks, terminal starts handed to their
// worker, and structured agents. The lists are ordered; the window keeps
// desks by their DeskId, which the board hands out once.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "storage/provider_account.h"
#include "core/desk_facts.h"

namespace vantoril::window {

// Terminal desks (running or exited) and pending starts kept at once; see
// kMaxActiveProcesses for what counts as active.
inline constexpr std::size_t kMaxRetainedTerminals = 64;

struct TerminalDeskState;    // terminal_desks.h: the desk's process and launch record
struct PendingStartState;    // terminal_desks.h: the start worker's channel and launch
struct AgentSessionState;    // agent_sessions.h: the session's protocol client and records

struct TerminalDesk {
    TerminalDeskFacts facts;  // what the lists read; kept up to date by the desk's upkeep
    std::unique_ptr<TerminalDeskState> state;
    TerminalDesk();
    TerminalDesk(TerminalDesk&&) noexcept;
    TerminalDesk& operator=(TerminalDesk&&) noexcept;
    ~TerminalDesk();
};

struct PendingTerminalStart {
    PendingStartFacts facts;
    std::unique_ptr<PendingStartState> state;
    PendingTerminalStart();
    PendingTerminalStart(PendingTerminalStart&&) noexcept;
    PendingTerminalStart& operator=(PendingTerminalStart&&) noexcept;
    ~PendingTerminalStart();
};

struct AgentSession {
    AgentDeskFacts facts;
    std::unique_ptr<AgentSessionState> state;
    AgentSession();
    AgentSession(AgentSession&&) noexcept;
    AgentSession& operator=(AgentSession&&) noexcept;
    ~AgentSession();
    // The agent's process ended or the person closed the desk.
    bool stopped() const { return facts.exited || facts.closed; }
};

// Drop the workspace's desks, the rest keeping their order. Desks name their
// workspace by id, so a deletion elsewhere in the list cannot mismatch them.
void remove_workspace_terminal_desks(std::vector<TerminalDesk>& desks, storage::WorkspaceId workspace);
void remove_workspace_agent_sessions(std::vector<AgentSession>& sessions, storage::WorkspaceId workspace);

class DeskBoard final : public DeskUpkeep {
public:
    std::vector<TerminalDesk> terminals;
    std::vector<PendingTerminalStart> pending;
    std::vector<AgentSession> agents;

    std::size_t active_processes() const;
    std::size_t retained_terminals() const;

    // A desk id that no desk of this board had before.
    DeskId take_desk_id() { return DeskId{++last_desk_id_}; }
    // The desk's position in its list; none once it is gone.
    std::optional<std::size_t> terminal_position(DeskId desk) const;
    std::optional<std::size_t> agent_position(DeskId desk) const;

    std::vector<TerminalDeskFacts> terminal_facts() const;
    std::vector<AgentDeskFacts> agent_facts() const;
    std::vector<PendingStartFacts> pending_facts() const;

    void room_deleted(storage::WorkspaceId workspace, storage::GroupId room, storage::GroupId first_room) override;
    void workspace_deleted(storage::WorkspaceId workspace) override;
    void refresh_agent_records(storage::Settings& settings) override;

private:
    std::uint64_t last_desk_id_ = 0;
};

}  // namespace vantoril::window
