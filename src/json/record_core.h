#pragma once
// What the record readers and writers share: the wording of their messages, the
// number checks and the defaults of missing fields. Internal to the JSON layer.
#include <cstddef>
#include <string>
#include <string_view>

#include "json/record.h"
#include "json/text_cursor.h"
#include "base/result.h"

namespace vantoril::json::record_core {

constexpr std::size_t kMaxFields = 256;
// Up-front reservation of a list is capped at this many bytes of elements;
// longer lists grow as they are read.
constexpr std::size_t kMaxReserveBytes = 1 << 20;
// How many elements of `element_size` bytes a list reserves for `hint` elements.
constexpr std::size_t reserve_count(std::size_t hint, std::size_t element_size) {
    const std::size_t fit = kMaxReserveBytes / (element_size == 0 ? 1 : element_size);
    return hint < fit ? hint : fit;
}

// "a string", "u8", "a sequence", ...: the expected type in messages.
std::string_view type_word(TypeKind kind);
// The same for any type: records, enums, fixed arrays and tuples included.
std::string expected_of(const TypeOps& t);
// Element i of a fixed array or a tuple.
const TypeOps& element_ops(const TypeOps& t, std::size_t i);
// Position of the flattened field, or -1.
int flatten_index(const RecordDesc& r);
// The fields that hold a position of the array form (all but the extra members).
std::size_t positional_fields(const RecordDesc& r);

std::string with_elements(std::string_view what, std::size_t n);
std::string in_sequence(std::size_t k);
std::string invalid_type(const std::string& found, std::string_view expected);
std::string invalid_length(std::size_t n, std::string_view expected);
std::string missing_field(std::string_view key);
std::string duplicate_field(std::string_view key);

// How a found value is described under the read's options (a null may be a "unit value").
std::string describe(const Value& value, const ReadOptions& options);
// The options of a read that goes on inside an enum that describes held nulls as "unit value".
ReadOptions held_options(const ReadOptions& options, const EnumDesc& e);

// Checks a number against an integer or float type; on success stores it.
Result<void> take_number(const TypeOps& t, const Number& n, void* out);
// The number held by a parsed value, if it is one.
bool number_of(const Value& v, Number& n);

// Whether an array form that ends before f may give f its default.
bool array_default(const RecordDesc& r, const FieldDesc& f, const ReadOptions& options);
// Gives a missing field its default (or an absent optional).
void settle_default(const FieldDesc& f, void* record);

}  // namespace vantoril::json::record_core
