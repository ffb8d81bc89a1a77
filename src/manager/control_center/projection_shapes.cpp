/*
 * Reads loosely typed JSON records and builds the common shapes that the sections return.
 * Single-member readers go through member() and turn an absent or wrongly typed value into a
 * neutral result, so callers need no type checks of their own. List building is split in two:
 * make_bounded_list cuts the items and bounded_list_of wraps them. attention_order_members writes
 * the members that attention_item_sort_key reads back, so both must keep the same names and
 * severity words.
 */
#include "manager/control_center/projection_shapes.h"

#include <algorithm>
#include <numeric>

namespace vantoril::manager::control_center {

using json::Array;
using json::Kind;
using json::Object;
using json::Value;

const Value* member(const Value& record, std::string_view key) {
    if (!record.is_object()) return nullptr;
    const Object& object = record.as_object();
    if (object.size() > 8) return object.find(key);
    for (const auto& [name, value] : object)
        if (name.size() == key.size() && std::string_view(name) == key) return &value;
    return nullptr;
}

void members(const Value& record, std::initializer_list<std::string_view> keys, const Value** out) {
    // Cleared before anything else, so that the early returns below leave null in the slots they
    // never reach.
    for (std::size_t i = 0; i < keys.size(); ++i) out[i] = nullptr;
    if (!record.is_object()) return;
    auto key = keys.begin();
    std::size_t slot = 0;
    // Byte order; most keys differ in their first byte, which settles it cheaply.
    auto before = [](std::string_view a, std::string_view b) {
        // The unsigned comparison puts bytes from 0x80 up after ASCII, which agrees with how
        // string_view orders them in the line below.
        if (!a.empty() && !b.empty() && a[0] != b[0]) return static_cast<unsigned char>(a[0]) < static_cast<unsigned char>(b[0]);
        return a < b;
    };
    // Merges two sorted sequences, so the record's entries must come in byte order too. With keys
    // id and kind and entries age and kind, age moves nothing; kind then passes over id, leaving
    // out[0] null, and fills out[1]. A key passed over is not tried again.
    for (const auto& [name, value] : record.as_object()) {
        const std::string_view entry(name);
        while (key != keys.end() && before(*key, entry)) ++key, ++slot;
        if (key == keys.end()) return;
        if (*key == entry) out[slot] = &value;
    }
}

std::optional<std::uint64_t> read_id(const Value* value) {
    if (value == nullptr || value->kind() != Kind::Unsigned) return std::nullopt;
    return value->as_u64();
}

std::optional<std::uint64_t> member_id(const Value& record, std::string_view key) {
    return read_id(member(record, key));
}

std::uint64_t id_or_zero(const Value& record, std::string_view key) { return member_id(record, key).value_or(0); }

bool member_flag(const Value& record, std::string_view key) {
    const Value* v = member(record, key);
    return v != nullptr && v->is_bool() && v->as_bool();
}

json::TextRef member_text(const Value& record, std::string_view key) {
    const Value* v = member(record, key);
    return v != nullptr && v->is_string() ? json::TextRef(v->as_string()) : json::TextRef();
}

Value copied(const Value& record, std::string_view key) {
    const Value* v = member(record, key);
    return v != nullptr ? *v : Value();
}

bool member_set(const Value& record, std::string_view key) {
    const Value* v = member(record, key);
    return v != nullptr && !v->is_null();
}

const Array& member_array(const Value& record, std::string_view key) {
    // Static, so that the returned reference stays valid when the record has no array to refer to.
    static const Array kEmpty;
    const Value* v = member(record, key);
    return v != nullptr && v->is_array() ? v->as_array() : kEmpty;
}

std::string_view state_text(const Value& record) {
    json::TextRef s = member_text(record, "state");
    return s != nullptr ? std::string_view(*s) : std::string_view("unknown_legacy");
}

namespace {
int attention_class(const Value& record) {
    const json::TextRef state = member_text(record, "state");
    if (state == nullptr) return 2;
    if (*state == "uncertain") return 0;
    if (*state == "failed") return 1;
    return 2;
}
}  // namespace

bool control_center_record_precedes(const Value& a, const Value& b) {
    const int ca = attention_class(a);
    const int cb = attention_class(b);
    // The class outweighs the id: a failed record with id 9 (class 1) precedes a record with id 1
    // in another state (class 2).
    if (ca != cb) return ca < cb;
    return id_or_zero(a, "id") < id_or_zero(b, "id");
}

std::string truncate_utf8_owned(std::string_view text, std::size_t max_bytes) {
    if (text.size() <= max_bytes) return std::string(text);
    // The text is longer than max_bytes here, so text[end] exists and is the first byte left out.
    // For the bytes 61 C3 A9 and a limit of 2, text[2] is a continuation byte, end steps back to
    // 1, and only the first letter is kept.
    std::size_t end = max_bytes;
    // Step back over continuation bytes to the start of the cut character.
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
    return std::string(text.substr(0, end));
}

Value make_bounded_list(Array items, std::uint64_t total_count, std::uint64_t limit, Value follow_up) {
    if (items.size() > limit) items.resize(static_cast<std::size_t>(limit));
    // Taken after the cut and before the move, so it is the number of items really shown.
    const std::uint64_t shown = items.size();
    return bounded_list_of(std::move(items), shown, total_count, std::move(follow_up));
}

Value bounded_list_of(Array items, std::uint64_t shown_count, std::uint64_t total_count, Value follow_up) {
    // Filled one entry at a time so that the items and the hint are moved; a braced list would
    // copy them.
    std::vector<Object::Entry> entries;
    entries.reserve(5);
    entries.emplace_back("follow_up", std::move(follow_up));
    entries.emplace_back("items", std::move(items));
    entries.emplace_back("shown_count", shown_count);
    entries.emplace_back("total_count", total_count);
    entries.emplace_back("truncated", shown_count < total_count);
    return make_object(std::move(entries));
}

Value make_section_read_hint(std::string_view section, std::optional<std::uint64_t> id) {
    Object hint;
    if (id) hint.set("id", *id);
    hint.set("offset", std::uint64_t{0});
    hint.set("section", section);
    return Value(std::move(hint));
}

Value make_object(std::vector<Object::Entry> entries) { return Value(Object::from_entries(std::move(entries))); }

AttentionSortKey attention_item_sort_key(const Value& item) {
    AttentionSortKey key;
    const Value* found[4];
    members(item, {"kind", "secondary_id", "severity", "subject_id"}, found);
    if (found[2] != nullptr && found[2]->is_string()) {
        const std::string_view severity = found[2]->as_string();
        if (severity == "critical") key.severity_rank = 0;
        else if (severity == "high") key.severity_rank = 1;
        else if (severity == "medium") key.severity_rank = 2;
    }
    if (found[0] != nullptr && found[0]->is_string()) key.kind = std::string(found[0]->as_string());
    key.subject_id = read_id(found[3]).value_or(0);
    key.secondary_id = read_id(found[1]).value_or(0);
    return key;
}

Value attention_order_members(std::string_view severity, std::string_view kind, Value subject_id,
                              std::optional<std::uint64_t> secondary_id) {
    // Keys in byte order already.
    std::vector<Object::Entry> entries;
    entries.reserve(4);
    entries.emplace_back("kind", Value(kind));
    // This place between kind and severity keeps the byte order that from_sorted is given, with or
    // without the optional member.
    if (secondary_id) entries.emplace_back("secondary_id", Value(*secondary_id));
    entries.emplace_back("severity", Value(severity));
    entries.emplace_back("subject_id", std::move(subject_id));
    return Value(Object::from_sorted(std::move(entries)));
}

}  // namespace vantoril::manager::control_center
