/*
 * Keeps the window's three desk lists and answers for them: counts, positions by desk id, and
 * copies of the facts. Each entry pairs plain facts with a heap-allocated state; apart from moving
 * and destroying entries, the code here works on the facts, and only the agent refresh hands whole
 * sessions on. Room and workspace deletions reach the lists through ids, never through positions.
 */
#include "desks/desk_board.h"

#include <algorithm>

#include "desks/agent_sessions.h"
#include "desks/terminal_desks.h"

namespace vantoril::window {

// Defaulted here and not in the header, which only forward-declares the state types: destroying a
// unique_ptr needs the complete type. The two types below follow the same rule.
TerminalDesk::TerminalDesk() = default;
TerminalDesk::TerminalDesk(TerminalDesk&&) noexcept = default;
TerminalDesk& TerminalDesk::operator=(TerminalDesk&&) noexcept = default;
TerminalDesk::~TerminalDesk() = default;

PendingTerminalStart::PendingTerminalStart() = default;
PendingTerminalStart::PendingTerminalStart(PendingTerminalStart&&) noexcept = default;
PendingTerminalStart& PendingTerminalStart::operator=(PendingTerminalStart&&) noexcept = default;
PendingTerminalStart::~PendingTerminalStart() = default;

AgentSession::AgentSession() = default;
AgentSession::AgentSession(AgentSession&&) noexcept = default;
AgentSession& AgentSession::operator=(AgentSession&&) noexcept = default;
AgentSession::~AgentSession() = default;

// Pending starts count as active before they have a desk. With 2 pending, 3 terminals of which 1
// has exited, and 1 running agent, the result is 2 + 2 + 1 = 5.
std::size_t DeskBoard::active_processes() const {
    std::size_t n = pending.size();
    for (const auto& t : terminals) n += t.facts.exited ? 0 : 1;
    for (const auto& a : agents) n += a.facts.exited ? 0 : 1;
    return n;
}

std::size_t DeskBoard::retained_terminals() const { return terminals.size() + pending.size(); }

// A position holds only until the list changes, so look it up again after an erase.
std::optional<std::size_t> DeskBoard::terminal_position(DeskId desk) const {
    for (std::size_t i = 0; i < terminals.size(); ++i)
        if (terminals[i].facts.desk == desk) return i;
    return std::nullopt;
}

std::optional<std::size_t> DeskBoard::agent_position(DeskId desk) const {
    for (std::size_t i = 0; i < agents.size(); ++i)
        if (agents[i].facts.desk == desk) return i;
    return std::nullopt;
}

std::vector<TerminalDeskFacts> DeskBoard::terminal_facts() const {
    std::vector<TerminalDeskFacts> out;
    out.reserve(terminals.size());
    for (const auto& t : terminals) out.push_back(t.facts);
    return out;
}

std::vector<AgentDeskFacts> DeskBoard::agent_facts() const {
    std::vector<AgentDeskFacts> out;
    out.reserve(agents.size());
    for (const auto& a : agents) out.push_back(a.facts);
    return out;
}

std::vector<PendingStartFacts> DeskBoard::pending_facts() const {
    std::vector<PendingStartFacts> out;
    out.reserve(pending.size());
    for (const auto& p : pending) out.push_back(p.facts);
    return out;
}

namespace {

template <class Facts>
void move_out_of_room(Facts& f, storage::WorkspaceId workspace, storage::GroupId room, storage::GroupId first_room) {
    // Both ids must match, so an equal room id in another workspace leaves that desk where it is.
    if (f.workspace_id == workspace && f.room_id == room) f.room_id = first_room;
}

}  // namespace

void DeskBoard::room_deleted(storage::WorkspaceId workspace, storage::GroupId room, storage::GroupId first_room) {
    for (auto& t : terminals) move_out_of_room(t.facts, workspace, room, first_room);
    for (auto& p : pending) move_out_of_room(p.facts, workspace, room, first_room);
    for (auto& a : agents) move_out_of_room(a.facts, workspace, room, first_room);
}

void remove_workspace_terminal_desks(std::vector<TerminalDesk>& desks, storage::WorkspaceId workspace) {
    // Erasing an entry also destroys the state it owns, and shifts the positions of the desks
    // after it.
    std::erase_if(desks, [&](const TerminalDesk& t) { return t.facts.workspace_id == workspace; });
}

void remove_workspace_agent_sessions(std::vector<AgentSession>& sessions, storage::WorkspaceId workspace) {
    std::erase_if(sessions, [&](const AgentSession& a) { return a.facts.workspace_id == workspace; });
}

void DeskBoard::workspace_deleted(storage::WorkspaceId workspace) {
    remove_workspace_terminal_desks(terminals, workspace);
    remove_workspace_agent_sessions(agents, workspace);
}

void DeskBoard::refresh_agent_records(storage::Settings& settings) {
    // The result is dropped, so this pass writes nothing itself; DeskToolHost::stop_desk_session
    // uses the same result to decide on a write.
    for (AgentSession& a : agents) (void)refresh_console_rollout_path(a, settings);
}

}  // namespace vantoril::window
