#include "json/value.h"

#include <algorithm>

namespace vantoril::json {
namespace {

// Byte-wise order: compare as unsigned bytes, shorter prefix first.
bool key_less(const Object::Entry& entry, std::string_view key) {
    return std::string_view(entry.first) < key;
}

}  // namespace

const Value* Object::find(std::string_view key) const {
    auto it = std::lower_bound(entries_.begin(), entries_.end(), key, key_less);
    return it != entries_.end() && it->first == key ? &it->second : nullptr;
}

Value* Object::find(std::string_view key) {
    auto it = std::lower_bound(entries_.begin(), entries_.end(), key, key_less);
    return it != entries_.end() && it->first == key ? &it->second : nullptr;
}

Value& Object::set(std::string key, Value value) {
    auto it = std::lower_bound(entries_.begin(), entries_.end(), std::string_view(key), key_less);
    if (it != entries_.end() && it->first == key) {
        it->second = std::move(value);
        return it->second;
    }
    return entries_.emplace(it, std::move(key), std::move(value))->second;
}

bool Object::erase(std::string_view key) {
    auto it = std::lower_bound(entries_.begin(), entries_.end(), key, key_less);
    if (it == entries_.end() || it->first != key) return false;
    entries_.erase(it);
    return true;
}

Object Object::from_entries(std::vector<Entry> entries) {
    auto less = [](const Entry& a, const Entry& b) { return std::string_view(a.first) < std::string_view(b.first); };
    if (!std::is_sorted(entries.begin(), entries.end(), less)) std::stable_sort(entries.begin(), entries.end(), less);
    std::size_t kept = 0;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        if (kept > 0 && entries[kept - 1].first == entries[i].first) {
            entries[kept - 1].second = std::move(entries[i].second);
        } else {
            if (kept != i) entries[kept] = std::move(entries[i]);
            ++kept;
        }
    }
    entries.resize(kept);
    Object object;
    object.entries_ = std::move(entries);
    return object;
}

Object Object::from_sorted(std::vector<Entry> entries) {
    Object object;
    object.entries_ = std::move(entries);
    return object;
}

bool Object::operator==(const Object& other) const { return entries_ == other.entries_; }

}  // namespace vantoril::json
