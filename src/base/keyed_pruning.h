#pragma once
// Pruning passes over window state kept in ordered maps keyed by a record's
// identifier: each removes, in key order, every entry one test holds for and
// hands the removed entries back for the caller to dispose of. The passes run
// to the end at once; callers take every removed entry anyway.
#include <cstdint>
#include <map>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

namespace vantoril::base {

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
// A document source expires once idle 120 whole seconds by the monotonic
// clock (the fraction of a second is ignored); a future stamp counts as in use.
bool document_source_idle_expired(std::uint64_t last_use_ms, std::uint64_t now_ms);
// A task-board item not laid out this frame is forgotten once collapsed to
// 0.001 or less (a size that is not a number counts as collapsed).
bool item_size_forgotten(bool laid_out, float size);

// The value itself, for maps that hold bare stamps.
struct StampIsValue {
    std::uint64_t operator()(std::uint64_t stamp) const { return stamp; }
};

// `stamp_of` gives an entry's creation time in milliseconds.
template <class Key, class Value, class Compare, class Stamp = StampIsValue>
std::vector<std::pair<Key, Value>> expire_document_snapshots(std::map<Key, Value, Compare>& snapshots,
                                                             std::uint64_t now_ms, Stamp stamp_of = {}) {
    return prune_entries(snapshots,
                         [&](const Key&, const Value& v) { return document_snapshot_expired(stamp_of(v), now_ms); });
}

// `last_use_of` gives an entry's last use in milliseconds of the monotonic clock.
template <class Key, class Value, class Compare, class LastUse>
std::vector<std::pair<Key, Value>> expire_idle_document_sources(std::map<Key, Value, Compare>& sources,
                                                                std::uint64_t now_ms, LastUse last_use_of) {
    return prune_entries(sources,
                         [&](const Key&, const Value& v) { return document_source_idle_expired(last_use_of(v), now_ms); });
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

}  // namespace vantoril::base
