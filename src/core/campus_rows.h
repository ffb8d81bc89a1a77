#pragma once
// A desk as the campus shows it: one row per terminal or agent with its state,
// and the rows of each room. The local campus and a remote workspace's view
// both make them.
#include <cstddef>
#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "json/value.h"
#include "base/color.h"
#include "core/desk_facts.h"
#include "core/desk_id.h"

namespace vantoril::campus {

enum class CampusAgentState : std::uint8_t {
    Ready,
    Connecting,
    Working,
    Complete,
    Approval,
    Error,
    Quota,
    Paused,
    Offline,
    Terminal,
};
// "Ready" ... "Terminal": the state's name on the wire; "Ready" for a code beyond them.
std::string_view write_campus_state_name(CampusAgentState state);
// "Ready", ..., "Turn finished", "Needs approval", ...; "Terminal running" for a terminal.
std::string_view campus_agent_state_label(CampusAgentState state);
Color32 campus_agent_state_color(CampusAgentState state);
Result<CampusAgentState> match_campus_agent_state(std::string_view name);
// The campus state of a running desk's status.
CampusAgentState campus_agent_state_of(window::DeskStatus status);

inline constexpr std::uint8_t kRoleWorker = 0, kRoleRoomManager = 1, kRoleWorkspaceManager = 2;

// What an agent's robot (its look and colour) is chosen by, wherever it is
// drawn: the agent's identity, which a rename keeps; its name while it has
// none (a terminal, a row of another computer's team).
std::string robot_identity(std::uint64_t agent_id, std::string_view name);

// What a desk on the campus is: a desk of this window by its desk id, or an
// agent or a host's terminal that has no desk here by its own identity. A
// kind and an id rather than one number split into ranges (terminal desks,
// consoles, saved agents): desks are kept by identity, which no range bounds.
enum class CampusRowKind : std::uint8_t {
    TerminalDesk,  // a terminal desk of this window
    AgentDesk,     // an agent desk of this window
    Agent,         // an agent by its identity: kept and not running, known to the manager, or a host's
    Terminal,      // a remote host's terminal by the host's terminal id
};

struct CampusRowKey {
    CampusRowKind kind = CampusRowKind::TerminalDesk;
    std::uint64_t id = 0;

    static constexpr CampusRowKey terminal_desk(window::DeskId desk) { return {CampusRowKind::TerminalDesk, desk.value()}; }
    static constexpr CampusRowKey agent_desk(window::DeskId desk) { return {CampusRowKind::AgentDesk, desk.value()}; }
    static constexpr CampusRowKey agent(std::uint64_t agent_id) { return {CampusRowKind::Agent, agent_id}; }
    static constexpr CampusRowKey terminal(std::uint64_t terminal_id) { return {CampusRowKind::Terminal, terminal_id}; }
    // The desk of a row of that kind.
    constexpr std::optional<window::DeskId> desk(CampusRowKind of) const {
        return kind == of && (of == CampusRowKind::TerminalDesk || of == CampusRowKind::AgentDesk)
                   ? std::optional(window::DeskId{id})
                   : std::nullopt;
    }
    friend constexpr auto operator<=>(const CampusRowKey&, const CampusRowKey&) = default;
};
// A short text unique to the key, for widget ids: "t3", "a3", "g7", "h9".
std::string campus_row_key_text(const CampusRowKey& key);

struct CampusAgentRow {
    CampusRowKey key;
    std::string name;
    std::string status_text;
    std::string detail_text;
    Color32 color = Color32::rgb(0xA0A0AA);
    bool needs_account_switch = false;
    std::uint8_t role = kRoleWorker;
    CampusAgentState state = CampusAgentState::Ready;
    // The hover card's runtime grid.
    std::string model;
    std::string provider;
    std::string effort;
    std::optional<bool> allow_edits;
    // The hover card's summary.
    std::uint64_t agent_id = 0;  // keys the specialties; 0 without an identity
    std::string room_name;
    std::vector<std::string> tasks;
    std::size_t more_tasks = 0;
    std::optional<std::uint64_t> context_used, context_window;
    std::optional<double> context_percent;
    std::optional<double> latest_credits;
    json::Value rate_limits;
    bool provider_limited = false;
};

using Rosters = std::vector<std::vector<CampusAgentRow>>;

}  // namespace vantoril::campus
