#pragma once
// The reference numbers that name a host's campus entries in rows and pickers.
#include <cstdint>

namespace vantoril::window {

// Reference numbers of campus entries: terminal desks 0–63, running agents
// 64 + their session position, saved agents 100000 + their list position.
inline constexpr std::uint64_t kRunningEntryBase = 64;
inline constexpr std::uint64_t kSavedEntryBase = 100000;
// What a reference number names: an entry of one of the host's three lists.
enum class CampusEntryKind : std::uint8_t { Terminal, RunningAgent, SavedAgent };
struct CampusEntryReference {
    CampusEntryKind kind = CampusEntryKind::Terminal;
    std::uint64_t position = 0;  // in the host's terminal desks, agent sessions or saved agents
    bool operator==(const CampusEntryReference&) const = default;
};
// The reference number a host publishes for an entry; the only place the
// numbers are made from positions.
constexpr std::uint64_t campus_entry_reference_id(CampusEntryReference entry) {
    switch (entry.kind) {
    case CampusEntryKind::Terminal: return entry.position;
    case CampusEntryKind::RunningAgent: return kRunningEntryBase + entry.position;
    case CampusEntryKind::SavedAgent: return kSavedEntryBase + entry.position;
    }
    return entry.position;
}
constexpr CampusEntryReference read_campus_entry_reference(std::uint64_t id) {
    if (id >= kSavedEntryBase) return {CampusEntryKind::SavedAgent, id - kSavedEntryBase};
    if (id >= kRunningEntryBase) return {CampusEntryKind::RunningAgent, id - kRunningEntryBase};
    return {CampusEntryKind::Terminal, id};
}

}  // namespace vantoril::window
