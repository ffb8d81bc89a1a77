/*
 * Converts campus states and row keys to display or wire text and colours, and reads wire names
 * back. Both tables are indexed by the numeric value of CampusAgentState, so writing and matching
 * a name are inverse only while tables and enum keep the same order. A desk's status first passes
 * through campus_agent_state_of, whose result the other functions accept.
 */
#include "core/campus_rows.h"

#include <fmt/format.h>

#include <array>

namespace vantoril::campus {
namespace {

// Entry i belongs to enumerator value i. Fewer than ten entries would still compile and leave
// empty names at the end.
constexpr std::array<std::string_view, 10> kStateNames = {"Ready",    "Connecting", "Working", "Complete",
                                                           "Approval", "Error",      "Quota",   "Paused",
                                                           "Offline",  "Terminal"};
constexpr std::array<std::string_view, 10> kStateLabels = {
    "Ready",         "Connecting", "Working", "Turn finished", "Needs approval", "Needs attention",
    "Account limit", "Paused",     "Offline", "Terminal running"};

}  // namespace

std::string campus_row_key_text(const CampusRowKey& key) {
    // The letter keeps equal ids of different kinds apart: terminal desk 3 gives "t3", agent desk
    // 3 gives "a3".
    char kind = 't';
    switch (key.kind) {
    case CampusRowKind::TerminalDesk: kind = 't'; break;
    case CampusRowKind::AgentDesk: kind = 'a'; break;
    case CampusRowKind::Agent: kind = 'g'; break;
    case CampusRowKind::Terminal: kind = 'h'; break;
    }
    return fmt::format("{}{}", kind, key.id);
}

std::string_view write_campus_state_name(CampusAgentState state) {
    const auto code = static_cast<std::size_t>(state);
    return code < kStateNames.size() ? kStateNames[code] : kStateNames[0];
}
std::string_view campus_agent_state_label(CampusAgentState state) {
    // Unlike the name lookup there is no fallback, so the state must be one of the ten
    // enumerators.
    return kStateLabels[static_cast<std::size_t>(state)];
}

Color32 campus_agent_state_color(CampusAgentState state) {
    switch (state) {
    case CampusAgentState::Ready:
    case CampusAgentState::Complete: return Color32::rgb(0x00F5A0);
    case CampusAgentState::Connecting:
    case CampusAgentState::Working: return Color32::rgb(0x00EDFF);
    case CampusAgentState::Approval:
    case CampusAgentState::Quota: return Color32::rgb(0xFFB20A);
    case CampusAgentState::Error: return Color32::rgb(0xFF6A8A);
    // Paused, Offline and Terminal end here, with the same grey a new CampusAgentRow starts with.
    default: return Color32::rgb(0xA0A0AA);
    }
}

Result<CampusAgentState> match_campus_agent_state(std::string_view name) {
    // The match is exact and case-sensitive, and the index found is the state's value: "Quota" is
    // found at 6.
    for (std::size_t i = 0; i < kStateNames.size(); ++i)
        if (kStateNames[i] == name) return static_cast<CampusAgentState>(i);
    return fail(fmt::format("unknown variant `{}`, expected one of `Ready`, `Connecting`, `Working`, `Complete`, "
                            "`Approval`, `Error`, `Quota`, `Paused`, `Offline`, `Terminal`",
                            name));
}

// Never yields Terminal, which no DeskStatus corresponds to.
CampusAgentState campus_agent_state_of(window::DeskStatus status) {
    using S = CampusAgentState;
    switch (status) {
    case window::DeskStatus::Ready: return S::Ready;
    case window::DeskStatus::Connecting: return S::Connecting;
    case window::DeskStatus::Working: return S::Working;
    case window::DeskStatus::TurnFinished: return S::Complete;
    case window::DeskStatus::NeedsApproval: return S::Approval;
    case window::DeskStatus::NeedsAttention: return S::Error;
    case window::DeskStatus::AccountLimit: return S::Quota;
    case window::DeskStatus::Paused: return S::Paused;
    case window::DeskStatus::Offline: return S::Offline;
    }
    return S::Offline;
}

// Id 0 means no identity, so rows without one share an identity when their names are equal.
std::string robot_identity(std::uint64_t agent_id, std::string_view name) {
    return agent_id != 0 ? "agent " + std::to_string(agent_id) : std::string(name);
}

}  // namespace vantoril::campus
