#pragma once
// Window state kept in ordered maps keyed by a record's identifier: pruning
// passes that remove, in key order, every entry one test holds for and hand the
// removed entries back, and the entries created on first use.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <map>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

namespace vantoril::window {

// Removes every entry the test holds for; the removed entries in key order.
template <class Key, class Value, class Compare, class Test>
std::vector<std::pair<Key, Value>> prune_entries(std::map<Key, Value, Compare>& map, Test test) {
    std::vector<std::pair<Key, Value>> removed;
    for (auto it = map.begin(); it != map.end();) {
        if (test(it->first, it->second)) {
            auto node = map.extract(it++);
            removed.emplace_back(std::move(node.key()), std::move(node.mapped()));
        } else {
            ++it;
        }
    }
    return removed;
}

// The entry for the key, made from `make()` only when the key is new; an
// existing entry is returned as it is, even when its record changed since.
template <class Key, class Value, class Compare, class Make>
Value& get_or_create(std::map<Key, Value, Compare>& map, const Key& key, Make make) {
    auto it = map.find(key);
    if (it == map.end()) it = map.emplace(key, make()).first;
    return it->second;
}

// ---- the passes

// The state of a console row that was just dropped.
template <class Value, class Compare>
std::vector<std::pair<std::string, Value>> remove_entries_with_key(std::map<std::string, Value, Compare>& map,
                                                                   std::string_view key) {
    return prune_entries(map, [&](const std::string& k, const Value&) { return k == key; });
}

// Row state whose row is gone from the console (all of it when it has no rows).
template <class Value, class Compare>
std::vector<std::pair<std::string, Value>> prune_row_state_of_missing_rows(std::map<std::string, Value, Compare>& map,
                                                                           std::span<const std::string> row_ids) {
    std::set<std::string_view> present(row_ids.begin(), row_ids.end());
    return prune_entries(map, [&](const std::string& k, const Value&) { return !present.contains(k); });
}

// A document snapshot expires once 60 s old; a future stamp counts as new.
bool document_snapshot_expired(std::uint64_t stamp_ms, std::uint64_t now_ms);
// A task-board item not laid out this frame is forgotten once collapsed to
// 0.001 or less (a size that is not a number counts as collapsed).
bool item_size_forgotten(bool laid_out, float size);

template <class Key, class Compare>
std::vector<std::pair<Key, std::uint64_t>> expire_document_snapshots(std::map<Key, std::uint64_t, Compare>& stamps,
                                                                     std::uint64_t now_ms) {
    return prune_entries(stamps, [&](const Key&, std::uint64_t stamp) { return document_snapshot_expired(stamp, now_ms); });
}

template <class Key, class Compare>
std::vector<std::pair<Key, float>> prune_collapsed_item_sizes(std::map<Key, float, Compare>& sizes,
                                                              const std::set<Key>& laid_out) {
    return prune_entries(sizes, [&](const Key& k, float size) { return item_size_forgotten(laid_out.contains(k), size); });
}

// Entries whose key (a pair or tuple) begins with the identifier.
template <class Key, class Value, class Compare, class Id>
std::vector<std::pair<Key, Value>> remove_entries_of_id(std::map<Key, Value, Compare>& map, const Id& id) {
    return prune_entries(map, [&](const Key& k, const Value&) { return std::get<0>(k) == id; });
}

}  // namespace vantoril::window
