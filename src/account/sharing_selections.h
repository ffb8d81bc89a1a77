#pragma once
// Selections over the records of workspace sharing: the settled directory
// registrations of an account, and the identifiers of a host's shared entries.
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace vantoril::account {

// (local workspace id, remote workspace id) of each intent that is meant to be
// listed, whose current local revision the directory confirmed, and that has a
// remote id; in ascending local id. `Intent` has `desired_state` (compared with
// `present`), `local_revision`, `confirmed_local_revision` and `remote_workspace_id`.
template <class Intent, class DesiredState>
std::vector<std::pair<std::uint64_t, std::string>> confirmed_remote_workspaces(
    const std::map<std::uint64_t, Intent>* journal, const DesiredState& present) {
    std::vector<std::pair<std::uint64_t, std::string>> out;
    if (journal == nullptr) return out;
    for (const auto& [local_id, intent] : *journal) {
        if (!(intent.desired_state == present)) continue;
        if (!intent.confirmed_local_revision || *intent.confirmed_local_revision != intent.local_revision) continue;
        if (!intent.remote_workspace_id) continue;
        out.emplace_back(local_id, *intent.remote_workspace_id);
    }
    return out;
}

// A snapshot of the entries' identifier texts (`name`) in ascending key order;
// each entry is locked (`lock`) only for its own copy.
template <class Map>
std::vector<std::string> shared_entry_names(const Map& entries) {
    std::vector<std::string> out;
    out.reserve(entries.size());
    for (const auto& [key, entry] : entries) {
        std::lock_guard guard(entry->lock);
        out.push_back(entry->name);
    }
    return out;
}

}  // namespace vantoril::account
