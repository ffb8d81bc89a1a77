#pragma once
// Shapes shared by the control-center sections: the readings of state-view
// fields, bounded lists, read hints, clipped texts and the attention-item order.
#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "json/value.h"

namespace vantoril::manager::control_center {

// ---- readings of state-view records

// The member `key` of an object record; null when absent or not an object.
// Records are small, so a scan that compares lengths first beats a search.
const json::Value* member(const json::Value& record, std::string_view key);

// Several members in one walk over the record: `keys` in ascending byte order,
// `out[i]` the member named keys[i] or null.
void members(const json::Value& record, std::initializer_list<std::string_view> keys, const json::Value** out);

// An identifier or count: a JSON integer from 0 up, without fraction or exponent.
std::optional<std::uint64_t> read_id(const json::Value* value);
// The member `key` under the identifier reading; 0 when absent.
std::uint64_t id_or_zero(const json::Value& record, std::string_view key);
std::optional<std::uint64_t> member_id(const json::Value& record, std::string_view key);
// True only for a JSON boolean true.
bool member_flag(const json::Value& record, std::string_view key);
// The member when it is a JSON string.
json::TextRef member_text(const json::Value& record, std::string_view key);
// The member copied whole; null when absent.
json::Value copied(const json::Value& record, std::string_view key);
// Present and not null.
bool member_set(const json::Value& record, std::string_view key);
// The member when it is an array; an empty array otherwise.
const json::Array& member_array(const json::Value& record, std::string_view key);
// The "state" text, or "unknown_legacy".
std::string_view state_text(const json::Value& record);
// The order of records that need attention, for a stable sort: "uncertain"
// first, "failed" next, the rest last; each group by ascending `id` (0 when it
// is not a plain non-negative integer).
bool control_center_record_precedes(const json::Value& a, const json::Value& b);

// ---- shapes

// A copy cut to at most `max_bytes`, ending on a UTF-8 character boundary.
std::string truncate_utf8_owned(std::string_view text, std::size_t max_bytes);
inline constexpr std::size_t kDisplayTextBytes = 120;
inline constexpr std::size_t kReasonTextBytes = 160;

// {items: the first `limit` of `items`, shown_count, total_count, truncated, follow_up}.
json::Value make_bounded_list(json::Array items, std::uint64_t total_count, std::uint64_t limit,
                              json::Value follow_up);
// {section, id (when given), offset 0}.
json::Value make_section_read_hint(std::string_view section, std::optional<std::uint64_t> id = std::nullopt);

// Builds an object from entries in any order.
json::Value make_object(std::vector<json::Object::Entry> entries);

// Builds an object from moved values (an initializer list would copy them).
class ObjectEntries {
public:
    ObjectEntries& operator()(std::string key, json::Value&& value) {
        entries_.emplace_back(std::move(key), std::move(value));
        return *this;
    }
    json::Value take() { return make_object(std::move(entries_)); }

private:
    std::vector<json::Object::Entry> entries_;
};

// A bounded list whose items are already cut to `shown_count` (or left out
// while the document is measured).
json::Value bounded_list_of(json::Array items, std::uint64_t shown_count, std::uint64_t total_count,
                            json::Value follow_up);

// ---- attention-item order

// Compared member by member: severity rank, kind byte by byte (a prefix
// first), subject ID, secondary ID.
struct AttentionSortKey {
    std::uint8_t severity_rank = 3;  // critical 0, high 1, medium 2, anything else 3
    std::string kind;
    std::uint64_t subject_id = 0;
    std::uint64_t secondary_id = 0;
    auto operator<=>(const AttentionSortKey&) const = default;
};
// Reads `severity`, `kind`, `subject_id` and `secondary_id` of an item and
// nothing else; a severity word matches exactly, a kind that is no string
// reads empty, an ID that is no non-negative integer reads 0. Never fails.
AttentionSortKey attention_item_sort_key(const json::Value& item);
// The members an item is ordered by, as its built form carries them.
json::Value attention_order_members(std::string_view severity, std::string_view kind, json::Value subject_id,
                                    std::optional<std::uint64_t> secondary_id = std::nullopt);

}  // namespace vantoril::manager::control_center
