#include "desks/desk_board.h"

#include <algorithm>

#include "desks/agent_sessions.h"
#include "desks/terminal_desks.h"

namespace vantoril::window {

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

std::size_t DeskBoard::active_processes() const {
    std::size_t n = pending.size();
    for (const auto& t : terminals) n += t.facts.exited ? 0 : 1;
    for (const auto& a : agents) n += a.facts.exited ? 0 : 1;
    return n;
}

std::size_t DeskBoard::retained_terminals() const { return terminals.size() + pending.size(); }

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

// The deleted room's desks move to the first room; those above it move down.
template <class Facts>
void renumber_room(Facts& f, std::size_t workspace, std::size_t room) {
    if (f.workspace_index != workspace) return;
    if (f.room_index == room) f.room_index = 0;
    else if (f.room_index > room) --f.room_index;
}

template <class Facts>
void lower_workspace(Facts& f, std::size_t workspace) {
    if (f.workspace_index > workspace) --f.workspace_index;
}

}  // namespace

void DeskBoard::room_deleted(std::size_t workspace, std::size_t room) {
    for (auto& t : terminals) renumber_room(t.facts, workspace, room);
    for (auto& p : pending) renumber_room(p.facts, workspace, room);
    for (auto& a : agents) renumber_room(a.facts, workspace, room);
}

void DeskBoard::workspace_deleted(std::size_t workspace) {
    std::erase_if(terminals, [&](const TerminalDesk& t) { return t.facts.workspace_index == workspace; });
    std::erase_if(agents, [&](const AgentSession& a) { return a.facts.workspace_index == workspace; });
    for (auto& t : terminals) lower_workspace(t.facts, workspace);
    for (auto& p : pending) lower_workspace(p.facts, workspace);
    for (auto& a : agents) lower_workspace(a.facts, workspace);
}

}  // namespace vantoril::window
