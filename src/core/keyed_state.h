#pragma once
// Window state kept in ordered maps keyed by a record's identifier: pruning
// passes that remove, in key order, every entry one test holds for and hand the
// removed entries back, and the entries created on first use.
#include <map>

#include "base/keyed_pruning.h"

namespace vantoril::window {

// The entry for the key, made from `make()` only when the key is new; an
// existing entry is returned as it is, even when its record changed since.
template <class Key, class Value, class Compare, class Make>
Value& get_or_create(std::map<Key, Value, Compare>& map, const Key& key, Make make) {
    auto it = map.find(key);
    if (it == map.end()) it = map.emplace(key, make()).first;
    return it->second;
}

// ---- the passes (shared with the libraries below the window)

using base::document_snapshot_expired;
using base::expire_document_snapshots;
using base::item_size_forgotten;
using base::prune_collapsed_item_sizes;
using base::prune_row_state_of_missing_rows;
using base::remove_entries_of_id;
using base::remove_entries_with_key;

}  // namespace vantoril::window
