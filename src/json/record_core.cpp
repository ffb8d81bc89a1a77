/*
 * Supplies the steps that the generic record reader calls between taking a token from its source
 * and writing a field: look up a key or variant name, convert a number, settle absent fields, and
 * word the failure. Lookups return an index or -1, and the caller decides whether a miss is an
 * error, a skipped key or content for a flattened field. Message builders only return text; the
 * reader passes that text to its source, which makes the failure. Nothing is kept between calls
 * except two constant type descriptions built on first use.
 */
#include "json/record_core.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <vector>

#include "base/utf8.h"
#include "json/float_text.h"

namespace vantoril::json {
namespace record_core {
namespace {

// U64 and Usize both take the default branch, so Usize is bounded as a 64-bit value, matching the
// 64-bit store in store_unsigned.
std::uint64_t unsigned_max(TypeKind kind) {
    switch (kind) {
        case TypeKind::U8: return 0xFF;
        case TypeKind::U16: return 0xFFFF;
        case TypeKind::U32: return 0xFFFFFFFF;
        default: return std::numeric_limits<std::uint64_t>::max();
    }
}

// The casts narrow without checking, so v must already have been compared with unsigned_max for
// the same kind. out must point to an integer of exactly that width, or the write touches
// neighbouring bytes.
void store_unsigned(TypeKind kind, void* out, std::uint64_t v) {
    switch (kind) {
        case TypeKind::U8: *static_cast<std::uint8_t*>(out) = static_cast<std::uint8_t>(v); break;
        case TypeKind::U16: *static_cast<std::uint16_t*>(out) = static_cast<std::uint16_t>(v); break;
        case TypeKind::U32: *static_cast<std::uint32_t*>(out) = static_cast<std::uint32_t>(v); break;
        default: *static_cast<std::uint64_t*>(out) = v; break;
    }
}

bool is_unsigned_kind(TypeKind k) {
    return k == TypeKind::U8 || k == TypeKind::U16 || k == TypeKind::U32 || k == TypeKind::U64 || k == TypeKind::Usize;
}

// A plain Optional field does not count here; array_default admits it separately, under a stricter
// condition.
bool has_default(const RecordDesc& r, const FieldDesc& f) {
    return r.all_default || f.presence == Presence::Defaulted || f.presence == Presence::OptionalDefaulted;
}

}  // namespace

std::string_view type_word(TypeKind kind) {
    switch (kind) {
        case TypeKind::String:
        case TypeKind::Path: return "a string";
        case TypeKind::Bool: return "a boolean";
        case TypeKind::U8: return "u8";
        case TypeKind::U16: return "u16";
        case TypeKind::U32: return "u32";
        case TypeKind::U64: return "u64";
        case TypeKind::Usize: return "usize";
        case TypeKind::I64: return "i64";
        case TypeKind::F32: return "f32";
        case TypeKind::F64: return "f64";
        case TypeKind::List: return "a sequence";
        case TypeKind::TextMap:
        case TypeKind::U64Map:
        case TypeKind::DecimalKeyMap: return "a map";
        default: return "a value";
    }
}

std::string expected_of(const TypeOps& t) {
    switch (t.kind) {
        case TypeKind::Record: return std::string(t.record->expecting);
        case TypeKind::Enum:
            return t.enumeration->tag.empty() ? "string or map"
                                               : "internally tagged enum " + std::string(t.enumeration->name);
        case TypeKind::FixedArray: return "an array of length " + std::to_string(t.length);
        case TypeKind::Tuple: return "a tuple of size " + std::to_string(t.length);
        // An optional is worded as its inner type, so an optional U8 expects "u8" and the message
        // does not mention that the value may be absent.
        case TypeKind::Optional: return expected_of(*t.inner);
        default: return std::string(type_word(t.kind));
    }
}

// i must be below t.length. Tuples have one description per position, while all elements of a
// fixed array share t.inner.
const TypeOps& element_ops(const TypeOps& t, std::size_t i) {
    return t.kind == TypeKind::Tuple ? *t.elements[i] : *t.inner;
}

int flatten_index(const RecordDesc& r) {
    for (std::size_t i = 0; i < r.fields.size(); ++i)
        if (r.fields[i].flatten) return static_cast<int>(i);
    return -1;
}

std::size_t positional_fields(const RecordDesc& r) {
    std::size_t n = 0;
    // A flattened field still counts, because read_array_form reads it from one array element like
    // any other field. Extra fields take no element there and are settled to their defaults.
    for (const FieldDesc& f : r.fields) n += f.extra ? 0 : 1;
    return n;
}

std::string with_elements(std::string_view what, std::size_t n) {
    return std::string(what) + " with " + std::to_string(n) + (n == 1 ? " element" : " elements");
}

std::string in_sequence(std::size_t k) {
    return std::to_string(k) + (k == 1 ? " element in sequence" : " elements in sequence");
}

std::string invalid_type(const std::string& found, std::string_view expected) {
    return "invalid type: " + found + ", expected " + std::string(expected);
}

std::string invalid_length(std::size_t n, std::string_view expected) {
    return "invalid length " + std::to_string(n) + ", expected " + std::string(expected);
}

std::string missing_field(std::string_view key) { return "missing field `" + std::string(key) + "`"; }

std::string duplicate_field(std::string_view key) { return "duplicate field `" + std::string(key) + "`"; }

std::string describe(const Value& value, const ReadOptions& options) {
    // Only the wording of a null changes; every other value is described the same way under any
    // options.
    if (value.is_null() && options.null_as_unit_value) return "unit value";
    return json::describe(value);
}

// Works on a copy, so the caller's options stay as they were once the enum's content has been
// read. The flag is only ever switched on: an enum without it inherits a setting made further out.
ReadOptions held_options(const ReadOptions& options, const EnumDesc& e) {
    ReadOptions o = options;
    if (e.held_null_as_unit_value) o.null_as_unit_value = true;
    return o;
}

// On failure out is left unwritten. The kind of number decides the wording: a float offered to an
// integer type is an "invalid type" even when it is whole, such as 3.0, while an integer outside
// the range is an "invalid value". Any kind that is neither unsigned nor I64 nor F32 ends in the
// store through a double pointer, so callers must pass numeric kinds only.
Result<void> take_number(const TypeOps& t, const Number& n, void* out) {
    // Rebuilds a Value so that the number is worded as json::describe words any other value; it
    // runs only on the failure paths.
    auto found = [&] {
        if (n.kind == Kind::Unsigned) return json::describe(Value(n.u));
        if (n.kind == Kind::Signed) return json::describe(Value(n.i));
        return json::describe(Value(n.f));
    };
    std::string_view word = type_word(t.kind);
    if (is_unsigned_kind(t.kind)) {
        if (n.kind == Kind::Float) return fail(invalid_type(found(), word));
        // A Signed number is refused without looking at its value, so a non-negative integer has
        // to arrive as Unsigned to be accepted. For U8, 255 passes and 300 gives "invalid value:
        // integer `300`, expected u8".
        if (n.kind == Kind::Signed || n.u > unsigned_max(t.kind))
            return fail("invalid value: " + found() + ", expected " + std::string(word));
        store_unsigned(t.kind, out, n.u);
        return {};
    }
    if (t.kind == TypeKind::I64) {
        if (n.kind == Kind::Float) return fail(invalid_type(found(), word));
        if (n.kind == Kind::Unsigned) {
            // Checked before the cast, which would otherwise turn 9223372036854775808 into a
            // negative number.
            if (n.u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
                return fail("invalid value: " + found() + ", expected i64");
            *static_cast<std::int64_t*>(out) = static_cast<std::int64_t>(n.u);
        } else {
            *static_cast<std::int64_t*>(out) = n.i;
        }
        return {};
    }
    if (t.kind == TypeKind::F32) {
        // Integers round straight to the nearest f32: going through a double
        // first would round twice above 2^53.
        *static_cast<float*>(out) = n.kind == Kind::Unsigned ? static_cast<float>(n.u)
                                    : n.kind == Kind::Signed ? static_cast<float>(n.i)
                                                             : static_cast<float>(n.f);
        return {};
    }
    *static_cast<double*>(out) = n.kind == Kind::Unsigned ? static_cast<double>(n.u)
                                 : n.kind == Kind::Signed ? static_cast<double>(n.i)
                                                          : n.f;
    return {};
}

// Sets n.kind and the one member that goes with it, so read n by its kind. When the value is not a
// number, n is left untouched.
bool number_of(const Value& v, Number& n) {
    switch (v.kind()) {
        case Kind::Unsigned: n.kind = Kind::Unsigned, n.u = v.as_u64(); return true;
        case Kind::Signed: n.kind = Kind::Signed, n.i = v.as_i64(); return true;
        case Kind::Float: n.kind = Kind::Float, n.f = v.as_f64(); return true;
        default: return false;
    }
}

bool array_default(const RecordDesc& r, const FieldDesc& f, const ReadOptions& options) {
    // This option overrides everything below: with it off, a short array is an error even for a
    // field that has a default.
    if (!options.short_arrays_take_defaults) return false;
    if (has_default(r, f)) return true;
    const auto& listed = options.short_arrays_omit_optionals;
    // The record is looked up by address, so the list must hold a pointer to this very
    // description; an equal copy would not match.
    return f.presence == Presence::Optional && std::find(listed.begin(), listed.end(), &r) != listed.end();
}

void settle_default(const FieldDesc& f, void* record) {
    void* p = f.get(record);
    // make_default wins over the reset, so an optional field that has its own default receives
    // that value rather than becoming absent. A field with neither keeps whatever the record
    // already held.
    if (f.make_default) f.make_default(p);
    else if (f.type->kind == TypeKind::Optional) f.type->reset(p);
}

}  // namespace record_core

// ---- helpers declared in record.h

std::string name_list(std::span<const std::string_view> names) {
    std::string out;
    // One name gives "`a`", two give "`a` or `b`", three give "one of `a`, `b`, `c`"; no names
    // give an empty string.
    if (names.size() >= 3) out = "one of ";
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (i > 0) out += names.size() == 2 ? " or " : ", ";
        out += '`';
        out += names[i];
        out += '`';
    }
    return out;
}

std::string field_list(const RecordDesc& record) {
    if (record.fields.empty()) return "there are no fields";
    std::vector<std::string_view> names;
    for (const FieldDesc& f : record.fields) {
        // Neither kind is offered as a key: a flattened field's own name is not matched by
        // match_field, and extra fields are left out of the message although they do match.
        if (f.flatten || f.extra) continue;
        if (f.alt_key.empty()) {
            names.push_back(f.key);
        } else {
            // The two spellings are listed in byte order, whichever of them is the main key.
            names.push_back(std::min(f.key, f.alt_key));
            names.push_back(std::max(f.key, f.alt_key));
        }
    }
    return "expected " + name_list(names);
}

std::string unknown_field(const RecordDesc& record, std::string_view key) {
    // The key comes from the input and may hold malformed UTF-8, so it is repaired before going
    // into the message.
    return "unknown field `" + lossy_utf8(key) + "`, " + field_list(record);
}

std::string unknown_variant(const EnumDesc& e, std::string_view name) {
    std::string out = "unknown variant `" + lossy_utf8(name) + "`, ";
    if (e.variants.empty()) return out + "there are no variants";
    std::vector<std::string_view> names;
    for (const VariantDesc& v : e.variants) names.push_back(v.name);
    return out + "expected " + name_list(names);
}

// Both spellings of a field give the same index, which is how read_members notices a key and its
// alternative standing in one object. Comparison is by exact bytes, and the first match in
// declared order wins.
int match_field(const RecordDesc& record, std::string_view key) {
    for (std::size_t i = 0; i < record.fields.size(); ++i) {
        const FieldDesc& f = record.fields[i];
        // Skipping it lets a key equal to the flattened field's own name come back as -1, so
        // read_members holds it as content for that field.
        if (f.flatten) continue;
        if (f.key.size() == key.size() && std::memcmp(f.key.data(), key.data(), key.size()) == 0) return static_cast<int>(i);
        if (!f.alt_key.empty() && f.alt_key.size() == key.size() &&
            std::memcmp(f.alt_key.data(), key.data(), key.size()) == 0)
            return static_cast<int>(i);
    }
    return -1;
}

int match_variant(const EnumDesc& e, std::string_view name) {
    for (std::size_t i = 0; i < e.variants.size(); ++i) {
        std::string_view v = e.variants[i].name;
        if (v.size() == name.size() && std::memcmp(v.data(), name.data(), name.size()) == 0) return static_cast<int>(i);
    }
    return -1;
}

std::string describe(const Value& value) {
    switch (value.kind()) {
        case Kind::Null: return "null";
        case Kind::Bool: return value.as_bool() ? "boolean `true`" : "boolean `false`";
        case Kind::Unsigned: return "integer `" + std::to_string(value.as_u64()) + "`";
        case Kind::Signed: return "integer `" + std::to_string(value.as_i64()) + "`";
        case Kind::Float: return "floating point `" + float_text(value.as_f64()) + "`";
        case Kind::Array: return "sequence";
        case Kind::Object: return "map";
        case Kind::String: break;
    }
    return "string " + debug_quoted(value.as_string());
}

std::string debug_quoted(std::string_view text) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out = "\"";
    for (char ch : text) {
        // Where char is signed, bytes from 0x80 up are negative and would pass the control
        // character test below; unsigned, they are copied through, keeping multi-byte UTF-8
        // intact.
        auto u = static_cast<unsigned char>(ch);
        switch (ch) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            case '\0': out += "\\0"; break;
            default:
                if (u < 0x20 || u == 0x7F) {
                    out += "\\u{";
                    if (u >= 0x10) out += kHex[u >> 4];
                    out += kHex[u & 0xF];
                    out += '}';
                } else {
                    out += ch;
                }
        }
    }
    out += '"';
    return out;
}

std::string lossy_utf8(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    for (std::size_t i = 0; i < bytes.size();) {
        auto d = base::decode_utf8(bytes, i);
        if (d.valid) out.append(bytes.substr(i, d.length));
        else base::append_utf8(out, base::kReplacementCharacter);
        // This is the loop's only advance, so the decoder must report a length of at least one for
        // malformed bytes too. Each such stretch yields one replacement character.
        i += d.length;
    }
    return out;
}

std::string_view display_name(const EnumDesc& e, std::size_t i) {
    // The display list may be shorter than the variants; those past its end show their plain name.
    // i must be a valid variant index.
    return i < e.display.size() ? e.display[i] : e.variants[i].name;
}

Result<std::uint64_t> parse_decimal_key(std::string_view key) {
    if (key.empty()) return fail("cannot parse integer from empty string");
    // The plus sign is set aside only for the digit and overflow checks. "+5" passes both and is
    // then refused by the comparison with the canonical text, while "-5" fails at its first
    // character.
    std::string_view digits = key[0] == '+' ? key.substr(1) : key;
    if (digits.empty()) return fail("invalid digit found in string");
    std::uint64_t v = 0;
    for (char ch : digits) {
        if (ch < '0' || ch > '9') return fail("invalid digit found in string");
        auto d = static_cast<std::uint64_t>(ch - '0');
        // Tests before multiplying, since unsigned arithmetic would wrap silently. With v at
        // 1844674407370955161, a final digit of 5 reaches exactly the 64-bit maximum and passes,
        // while 6 lowers the limit to 1844674407370955160 and fails.
        if (v > (std::numeric_limits<std::uint64_t>::max() - d) / 10) return fail("number too large to fit in target type");
        v = v * 10 + d;
    }
    // "007" parses to 7 but is refused because "7" differs from it. Each id thus has a single
    // spelling, and read_decimal_key_map relies on that: it tells keys apart by text, so two
    // spellings of one id would get two slots.
    if (std::to_string(v) != key) return fail("Noncanonical agent map key");
    return v;
}

const TypeOps& path_ops() {
    static const TypeOps ops{TypeKind::Path};
    return ops;
}

const TypeOps& zero_for_none_ops() {
    static const TypeOps ops = [] {
        TypeOps o = detail::make_ops<std::optional<std::uint64_t>>();
        // With this flag the reader hands a null to the inner type instead of taking it as absent,
        // and clears the optional after reading 0. So 7 is held as 7 and 0 becomes absent. The
        // flag is set on a local copy, leaving the ordinary optional description unchanged.
        o.zero_for_none = true;
        return o;
    }();
    return ops;
}

}  // namespace vantoril::json
