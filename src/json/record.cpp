/*
 * Reads JSON into C++ objects known only through descriptors, whose callbacks work on void
 * pointers. There are two readers that recurse by type kind: read_t consumes text through a
 * TextCursor, and read_v consumes a Value that is already parsed. They share the number checks,
 * the name lookup and the error wording. The text reader hands over to the value reader where
 * members have to be held first, as for tagged enums and flattened fields. The entry points at the
 * end install the thread's options before reading starts. A failed read can leave the target
 * partly written.
 */
#include "json/record.h"

#include <algorithm>
#include <bitset>
#include <cmath>
#include <cstring>
#include <limits>
#include <map>

#include "json/float_text.h"
#include "json/text_cursor.h"
#include "base/utf8.h"

namespace vantoril::json {
namespace {

// Size of the bitsets that mark which fields were read. Their operator[] does not check the index,
// so a record may have at most this many fields.
constexpr std::size_t kMaxFields = 256;
// Up-front reservation of a list is capped; longer lists grow as they are read.
constexpr std::size_t kMaxReserveBytes = 1 << 20;

// The options of the read in progress on this thread.
thread_local ReadOptions active_options{};

// Sets the options for the length of one read.
struct ScopedOptions {
    // Initialized before the constructor body runs, so it holds the outer options; nested scopes
    // therefore restore them in reverse order.
    ReadOptions saved = active_options;
    explicit ScopedOptions(const ReadOptions& options) { active_options = options; }
    // Runs on each early return as well, so a failed read does not leave its options behind on the
    // thread.
    ~ScopedOptions() { active_options = saved; }
};

// The options of the read in progress, with a found null described as "unit value"
// while an enum that asks for it is read from text or from held keys.
ReadOptions held_options(const EnumDesc& e) {
    // Starts from the current options and only ever switches the flag on, so an enum nested inside
    // one that asked for it keeps the wording.
    ReadOptions o = active_options;
    if (e.held_null_as_unit_value) o.null_as_unit_value = true;
    return o;
}

// Covers the kinds with a fixed wording. Those whose text depends on a descriptor or a length are
// handled by expected_of, which falls back to this function.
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

// An Optional is worded as the type inside it, so an optional tuple of two reads "a tuple of size
// 2". An enum without a tag key accepts a name or a one-key object, hence "string or map".
std::string expected_of(const TypeOps& t) {
    switch (t.kind) {
        case TypeKind::Record: return std::string(t.record->expecting);
        case TypeKind::Enum:
            return t.enumeration->tag.empty() ? "string or map"
                                               : "internally tagged enum " + std::string(t.enumeration->name);
        case TypeKind::FixedArray: return "an array of length " + std::to_string(t.length);
        case TypeKind::Tuple: return "a tuple of size " + std::to_string(t.length);
        case TypeKind::Optional: return expected_of(*t.inner);
        default: return std::string(type_word(t.kind));
    }
}

// Element i of a fixed array or a tuple.
const TypeOps& element_ops(const TypeOps& t, std::size_t i) {
    // A tuple has its own type for each position; a fixed array uses one type for all.
    return t.kind == TypeKind::Tuple ? *t.elements[i] : *t.inner;
}

// Returns the first flattened field only, or -1 if there is none.
int flatten_index(const RecordDesc& r) {
    for (std::size_t i = 0; i < r.fields.size(); ++i)
        if (r.fields[i].flatten) return static_cast<int>(i);
    return -1;
}

// Gives "... with 1 element" but "... with 2 elements".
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

// U64 and Usize both end in the default branch and take the full 64-bit range.
std::uint64_t unsigned_max(TypeKind kind) {
    switch (kind) {
        case TypeKind::U8: return 0xFF;
        case TypeKind::U16: return 0xFFFF;
        case TypeKind::U32: return 0xFFFFFFFF;
        default: return std::numeric_limits<std::uint64_t>::max();
    }
}

// The casts lose nothing because take_number has compared v with unsigned_max for the same kind. A
// Usize target is written as 64 bits.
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

// Checks a number against an integer or float type; on success stores it.
// Returns the failure text or empty.
std::string take_number(const TypeOps& t, const Number& n, void* out) {
    // A lambda, so the description is built only when a check fails.
    auto found = [&] {
        if (n.kind == Kind::Unsigned) return describe(Value(n.u));
        if (n.kind == Kind::Signed) return describe(Value(n.i));
        return describe(Value(n.f));
    };
    std::string_view word = type_word(t.kind);
    if (is_unsigned_kind(t.kind)) {
        // The two failures differ: for a u8, 3.0 gives "invalid type: floating point `3.0`,
        // expected u8", while 300 gives "invalid value: integer `300`, expected u8". A whole
        // number written as a float is not converted.
        if (n.kind == Kind::Float) return invalid_type(found(), word);
        if (n.kind == Kind::Signed || n.u > unsigned_max(t.kind))
            return "invalid value: " + found() + ", expected " + std::string(word);
        store_unsigned(t.kind, out, n.u);
        return {};
    }
    if (t.kind == TypeKind::I64) {
        if (n.kind == Kind::Float) return invalid_type(found(), word);
        if (n.kind == Kind::Unsigned) {
            // Has to come before the cast, since values from 2^63 up would turn negative.
            if (n.u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
                return "invalid value: " + found() + ", expected i64";
            *static_cast<std::int64_t*>(out) = static_cast<std::int64_t>(n.u);
        } else {
            *static_cast<std::int64_t*>(out) = n.i;
        }
        return {};
    }
    // Float types take integers too. Above 2^53 not every integer has an exact double, so such a
    // value is rounded.
    double d = n.kind == Kind::Unsigned ? static_cast<double>(n.u)
               : n.kind == Kind::Signed ? static_cast<double>(n.i)
                                        : n.f;
    if (t.kind == TypeKind::F32) *static_cast<float*>(out) = static_cast<float>(d);
    else *static_cast<double*>(out) = d;
    return {};
}

// Returns false for anything but a number, and the caller then words the type error.
bool number_of(const Value& v, Number& n) {
    switch (v.kind()) {
        case Kind::Unsigned: n.kind = Kind::Unsigned, n.u = v.as_u64(); return true;
        case Kind::Signed: n.kind = Kind::Signed, n.i = v.as_i64(); return true;
        case Kind::Float: n.kind = Kind::Float, n.f = v.as_f64(); return true;
        default: return false;
    }
}

bool has_default(const RecordDesc& r, const FieldDesc& f) {
    // Presence::Optional does not count as a default. Such a field may be missing from an object,
    // but an array that ends before it is refused.
    return r.all_default || f.presence == Presence::Defaulted || f.presence == Presence::OptionalDefaulted;
}

// Whether an array form that ends before f may give f its default.
bool array_default(const RecordDesc& r, const FieldDesc& f) {
    return active_options.short_arrays_take_defaults && has_default(r, f);
}

void settle_default(const FieldDesc& f, void* out) {
    // A default maker comes first; failing that, an Optional is emptied. A field with neither
    // keeps what the target already held, so the target should start out freshly constructed.
    void* p = f.get(out);
    if (f.make_default) f.make_default(p);
    else if (f.type->kind == TypeKind::Optional) f.type->reset(p);
}

// ---------------------------------------------------------------- parsed values

struct VCtx {
    // True when the value was held back while a tagged enum or flattened field was being read.
    // Some forms are accepted only then: a variant index as tag, an empty map as unit content, and
    // an array as the content of a struct variant.
    bool buffered;
    // Holds the message only; the value reader knows no position in the text.
    std::string error;
    bool tags_named = false;  // a tag must be a name even though the content is buffered
};

// Returns false on every call, so a check can record its message and leave in one statement.
bool vfail(VCtx& c, std::string m) {
    c.error = std::move(m);
    return false;
}

// Consumes its input: strings and Any values are moved out of v, so the same value must not be
// read twice.
bool read_v(const TypeOps& t, Value& v, void* out, VCtx& c);

bool read_flattened(const FieldDesc& f, std::vector<Object::Entry>& held, void* out, VCtx& c);

// Reads the fields of r from entries in their order. lenient: unknown keys are
// skipped whatever the record says (a flattened record).
bool read_entries(const RecordDesc& r, Object::Entry* entries, std::size_t count, void* out, VCtx& c,
                  bool lenient = false) {
    // One bit per field, not per key. If both the key and the alternative key of a field are
    // present, the second one is reported as a duplicate.
    std::bitset<kMaxFields> filled;
    const int flat = flatten_index(r);
    std::vector<Object::Entry> held;  // unknown keys, for the flattened field
    for (std::size_t e = 0; e < count; ++e) {
        auto& [key, value] = entries[e];
        int idx = match_field(r, key);
        if (idx < 0) {
            // Moving the key is harmless for the error below, because with a flattened field the
            // loop continues and unknown_field is not reached.
            if (flat >= 0) held.emplace_back(std::move(key), std::move(value));
            if (r.open || lenient || flat >= 0) continue;
            return vfail(c, unknown_field(r, key));
        }
        const FieldDesc& f = r.fields[static_cast<std::size_t>(idx)];
        if (filled[static_cast<std::size_t>(idx)]) return vfail(c, "duplicate field `" + std::string(f.key) + "`");
        if (!read_v(*f.type, value, f.get(out), c)) return false;
        filled[static_cast<std::size_t>(idx)] = true;
    }
    // Absent fields are settled only after all entries were seen, in declared order, so with
    // several missing the first declared one is named.
    for (std::size_t i = 0; i < r.fields.size(); ++i) {
        if (filled[i]) continue;
        const FieldDesc& f = r.fields[i];
        // The flattened field has to wait until here, since any entry of the loop above could
        // still have belonged to it.
        if (f.flatten) {
            if (!read_flattened(f, held, f.get(out), c)) return false;
            continue;
        }
        // Only Required fields fail here. Optional ones go on to settle_default and are emptied.
        if (f.presence == Presence::Required && !r.all_default)
            return vfail(c, "missing field `" + std::string(f.key) + "`");
        settle_default(f, out);
    }
    return true;
}

// in_sequence: surplus worded as buffered content ("k elements in sequence").
bool read_array_form(const RecordDesc& r, Array& a, void* out, VCtx& c, bool in_seq) {
    const std::size_t n = r.fields.size();
    // Elements are matched by position. For a record of three fields, an array of two either takes
    // the default for the third or fails with "invalid length 2, expected ... with 3 elements".
    for (std::size_t i = 0; i < n; ++i) {
        const FieldDesc& f = r.fields[i];
        if (i < a.size()) {
            if (!read_v(*f.type, a[i], f.get(out), c)) return false;
        } else if (array_default(r, f)) {
            settle_default(f, out);
        } else {
            return vfail(c, invalid_length(i, with_elements(r.expecting, n)));
        }
    }
    // Checked after the fields, so a bad element is reported before a surplus one.
    if (a.size() > n)
        return vfail(c, invalid_length(a.size(), in_seq ? in_sequence(n) : "fewer elements in array"));
    return true;
}

bool read_record_v(const RecordDesc& r, Value& v, void* out, VCtx& c) {
    if (v.is_object()) {
        Object& o = v.as_object();
        // The entries are passed as a pointer and a count. An empty object gives null, because its
        // begin() must not be dereferenced.
        return read_entries(r, o.empty() ? nullptr : &*o.begin(), o.size(), out, c);
    }
    if (v.is_array() && r.array_form) return read_array_form(r, v.as_array(), out, c, c.buffered);
    return vfail(c, invalid_type(describe(v), r.expecting));
}

// Reads a tag value: a name, or in buffered content an index below the count.
int read_tag_v(const EnumDesc& e, const Value& tag, VCtx& c) {
    if (tag.is_string()) {
        // Gives the variant's index, or -1 with the message already stored in c.
        int idx = match_variant(e, tag.as_string());
        if (idx < 0) vfail(c, unknown_variant(e, tag.as_string()));
        return idx;
    }
    // A number is taken as an index only where content was held back and neither the enum nor the
    // context insists on names: 1 then picks the second variant. In the other cases it is refused
    // by its type.
    if (c.buffered && !e.tag_names_only && !c.tags_named && tag.kind() == Kind::Unsigned) {
        if (tag.as_u64() < e.variants.size()) return static_cast<int>(tag.as_u64());
        vfail(c, "invalid value: " + describe(tag) + ", expected variant index 0 <= i < " +
                     std::to_string(e.variants.size()));
        return -1;
    }
    vfail(c, invalid_type(describe(tag), "variant identifier"));
    return -1;
}

bool read_tagged_body_array(const EnumDesc& e, std::size_t idx, Array& rest, void* out, VCtx& c) {
    const VariantDesc& var = e.variants[idx];
    // select has to come before access, since access returns an address inside the alternative
    // that select makes active.
    e.select(out, idx);
    if (var.shape == Shape::Unit) {
        // Elements after the tag are refused for a unit variant, although the object form ignores
        // extra members.
        if (!rest.empty()) return vfail(c, invalid_length(rest.size(), in_sequence(0)));
        return true;
    }
    if (var.shape == Shape::Struct) return read_array_form(*var.content->record, rest, var.access(out), c, true);
    // A newtype variant receives all remaining elements together as one array, even if there is
    // only one.
    Value whole(std::move(rest));
    return read_v(*var.content, whole, var.access(out), c);
}

bool read_tagged_body_v(const EnumDesc& e, Value& v, void* out, VCtx& c);

bool read_tagged_v(const EnumDesc& e, Value& v, void* out, VCtx& c) {
    // Content inside a buffered value stays buffered and needs no context of its own, only the
    // enum's wording of null.
    if (c.buffered) {
        ScopedOptions scoped(held_options(e));
        return read_tagged_body_v(e, v, out, c);
    }
    if (!active_options.tagged_bodies_buffered) return read_tagged_body_v(e, v, out, c);
    // The tag is read as from the value; the rest as buffered content.
    VCtx bc{true, {}, true};
    // This context treats the body as buffered but has tags_named set, so a numeric tag is still
    // refused. Its error has to be copied out because the context is local.
    if (read_tagged_body_v(e, v, out, bc)) return true;
    return vfail(c, std::move(bc.error));
}

bool read_tagged_body_v(const EnumDesc& e, Value& v, void* out, VCtx& c) {
    const std::string tag_key(e.tag);
    if (v.is_object()) {
        Object& o = v.as_object();
        Value* tag = o.find(e.tag);
        if (!tag) return vfail(c, "missing field `" + tag_key + "`");
        // The tag is read while the pointer into the object is still valid; the erase below ends
        // that.
        int idx = read_tag_v(e, *tag, c);
        if (idx < 0) return false;
        // The body must not see the tag: a record that refuses unknown keys would otherwise fail
        // on it.
        o.erase(e.tag);
        const VariantDesc& var = e.variants[static_cast<std::size_t>(idx)];
        e.select(out, static_cast<std::size_t>(idx));
        // Remaining members are ignored for a unit variant.
        if (var.shape == Shape::Unit) return true;
        if (var.shape == Shape::Struct)
            return read_entries(*var.content->record, o.empty() ? nullptr : &*o.begin(), o.size(), var.access(out), c);
        return read_v(*var.content, v, var.access(out), c);
    }
    if (v.is_array()) {
        Array& a = v.as_array();
        // In the array form the first element is the tag, so an empty array is reported as a
        // missing tag field.
        if (a.empty()) return vfail(c, "missing field `" + tag_key + "`");
        int idx = read_tag_v(e, a[0], c);
        if (idx < 0) return false;
        // Moves the elements after the tag into an array of their own, so that the positions of
        // the body start at 0.
        Array rest(std::make_move_iterator(a.begin() + 1), std::make_move_iterator(a.end()));
        return read_tagged_body_array(e, static_cast<std::size_t>(idx), rest, out, c);
    }
    return vfail(c, invalid_type(describe(v), "internally tagged enum " + std::string(e.name)));
}

// An internally tagged enum from held entries in their source order (buffered
// content: a numeric tag is a variant index).
bool read_tagged_entries(const EnumDesc& e, std::vector<Object::Entry>& held, void* out, VCtx& c) {
    const std::string tag_key(e.tag);
    // held.size() stands for "not found yet", as no entry has that index.
    std::size_t tag_at = held.size();
    for (std::size_t i = 0; i < held.size(); ++i) {
        if (held[i].first != e.tag) continue;
        // Held entries are a plain list and can contain a key twice, so repetition has to be
        // checked here.
        if (tag_at != held.size()) return vfail(c, "duplicate field `" + tag_key + "`");
        tag_at = i;
    }
    if (tag_at == held.size()) return vfail(c, "missing field `" + tag_key + "`");
    int idx = read_tag_v(e, held[tag_at].second, c);
    if (idx < 0) return false;
    held.erase(held.begin() + static_cast<std::ptrdiff_t>(tag_at));
    const VariantDesc& var = e.variants[static_cast<std::size_t>(idx)];
    e.select(out, static_cast<std::size_t>(idx));
    if (var.shape == Shape::Unit) return true;
    if (var.shape == Shape::Struct) return read_entries(*var.content->record, held.data(), held.size(), var.access(out), c);
    Value rest(Object::from_entries(std::move(held)));
    return read_v(*var.content, rest, var.access(out), c);
}

// A flattened tagged enum reads its held keys as buffered content on every path.
bool read_flattened(const FieldDesc& f, std::vector<Object::Entry>& held, void* out, VCtx& c) {
    // A flattened type that is not an enum has to be a record. It is read leniently because the
    // held entries are all the keys the outer record did not know, and some may belong to neither.
    if (f.type->kind != TypeKind::Enum) return read_entries(*f.type->record, held.data(), held.size(), out, c, true);
    ScopedOptions scoped(held_options(*f.type->enumeration));
    // Buffered whatever the outer context says, so that both readers give the same result for a
    // flattened enum.
    VCtx bc{true, {}};
    if (read_tagged_entries(*f.type->enumeration, held, out, bc)) return true;
    return vfail(c, std::move(bc.error));
}

bool read_enum_v(const EnumDesc& e, Value& v, void* out, VCtx& c) {
    if (!e.tag.empty()) return read_tagged_v(e, v, out, c);
    if (v.is_string()) {
        int idx = match_variant(e, v.as_string());
        if (idx < 0) return vfail(c, unknown_variant(e, v.as_string()));
        const VariantDesc& var = e.variants[static_cast<std::size_t>(idx)];
        // A bare string can only select a variant without content; naming one that has content is
        // an error of its own kind, apart from an unknown name.
        if (var.shape == Shape::Newtype) return vfail(c, "invalid type: unit variant, expected newtype variant");
        if (var.shape == Shape::Struct) return vfail(c, "invalid type: unit variant, expected struct variant");
        e.select(out, static_cast<std::size_t>(idx));
        return true;
    }
    if (v.is_object()) {
        Object& o = v.as_object();
        // The single key is the variant name and its value the content, as in {"Dispatch": 7}.
        // Zero keys or several are refused before any name is looked at.
        if (o.size() != 1) return vfail(c, "invalid value: map, expected map with a single key");
        auto& [name, content] = *o.begin();
        int idx = match_variant(e, name);
        if (idx < 0) return vfail(c, unknown_variant(e, name));
        const VariantDesc& var = e.variants[static_cast<std::size_t>(idx)];
        e.select(out, static_cast<std::size_t>(idx));
        switch (var.shape) {
            case Shape::Unit:
                // null is the usual content of a unit variant; the empty map is accepted only from
                // buffered content.
                if (content.is_null() || (c.buffered && content.is_object() && content.as_object().empty())) return true;
                return vfail(c, invalid_type(describe(content), "unit"));
            case Shape::Newtype:
                return read_v(*var.content, content, var.access(out), c);
            case Shape::Struct:
                // Outside buffered content the struct body has to be an object, even if the record
                // itself has an array form.
                if (content.is_object() || (c.buffered && content.is_array()))
                    return read_record_v(*var.content->record, content, var.access(out), c);
                return vfail(c, invalid_type(describe(content), "struct variant"));
        }
    }
    return vfail(c, invalid_type(describe(v), "string or map"));
}

// Integer key of a keyed collection: the decimal number alone inside the quotes.
bool u64_key(std::string_view key, std::uint64_t& out, std::string& error) {
    static constexpr std::string_view kNotNumber = "invalid value: expected key to be a number in quotes";
    // A minus sign passes this check so that a negative key is refused as a number, with its value
    // in the message.
    if (key.empty() || !(key[0] == '-' || (key[0] >= '0' && key[0] <= '9'))) {
        error = kNotNumber;
        return false;
    }
    TextCursor cur(key, false);
    Number n;
    if (!cur.read_number(n)) {
        error = cur.message();
        return false;
    }
    // Anything left after the number, such as a space before the closing quote, makes the key
    // invalid.
    if (!cur.at_end()) {
        error = kNotNumber;
        return false;
    }
    static const TypeOps u64_ops{TypeKind::U64};
    // take_number writes to `out` only when the number fits; an empty text means success.
    error = take_number(u64_ops, n, &out);
    return error.empty();
}

bool read_v(const TypeOps& t, Value& v, void* out, VCtx& c) {
    switch (t.kind) {
        case TypeKind::String:
        case TypeKind::Path:
            if (!v.is_string()) return vfail(c, invalid_type(describe(v), "a string"));
            *static_cast<std::string*>(out) = std::move(v.as_string());
            return true;
        case TypeKind::Bool:
            if (!v.is_bool()) return vfail(c, invalid_type(describe(v), "a boolean"));
            *static_cast<bool*>(out) = v.as_bool();
            return true;
        case TypeKind::Any:
            *static_cast<Value*>(out) = std::move(v);
            return true;
        case TypeKind::Optional:
            // null empties the target. For other values emplace creates the inner object and
            // returns its address for the reader to fill.
            if (v.is_null()) {
                t.reset(out);
                return true;
            }
            return read_v(*t.inner, v, t.emplace(out), c);
        case TypeKind::List: {
            if (!v.is_array()) return vfail(c, invalid_type(describe(v), "a sequence"));
            Array& a = v.as_array();
            // Drops what the target held, so reading into a used object does not append to old
            // elements.
            t.reset(out);
            // The cap comes to 1048576 / 64 = 16384 elements, so a huge list does not claim all
            // its memory before its elements are read.
            t.reserve(out, std::min<std::size_t>(a.size(), kMaxReserveBytes / 64));
            for (Value& element : a)
                if (!read_v(*t.inner, element, t.emplace(out), c)) return false;
            return true;
        }
        case TypeKind::TextMap:
        case TypeKind::U64Map: {
            if (!v.is_object()) return vfail(c, invalid_type(describe(v), "a map"));
            t.reset(out);
            for (auto& [key, value] : v.as_object()) {
                // The slot is the address of the mapped value. It is filled at once, before
                // another key is added.
                void* slot;
                if (t.kind == TypeKind::TextMap) {
                    slot = t.text_slot(out, std::move(key));
                } else {
                    std::uint64_t k = 0;
                    std::string error;
                    if (!u64_key(key, k, error)) return vfail(c, std::move(error));
                    slot = t.u64_slot(out, k);
                }
                if (!read_v(*t.inner, value, slot, c)) return false;
            }
            return true;
        }
        case TypeKind::DecimalKeyMap: {
            if (!v.is_object()) return vfail(c, invalid_type(describe(v), "a map"));
            t.reset(out);
            // Values first, in key order, under provisional keys; then the keys.
            Object& o = v.as_object();
            // Provisional keys count 0, 1, 2 and so on. Entry i therefore sits under i, and ids[i]
            // later gives its real key.
            std::uint64_t i = 0;
            for (auto& entry : o)
                if (!read_v(*t.inner, entry.second, t.u64_slot(out, i++), c)) return false;
            std::vector<std::uint64_t> ids;
            ids.reserve(o.size());
            // Keys are parsed after all the values, so a bad value is reported before a bad key.
            for (const auto& entry : o) {
                auto id = parse_decimal_key(entry.first);
                if (!id) return vfail(c, id.error());
                ids.push_back(*id);
            }
            // ids has one element per entry, in the order of the provisional keys.
            t.rekey(out, ids.data());
            return true;
        }
        case TypeKind::FixedArray:
        case TypeKind::Tuple: {
            if (!v.is_array()) return vfail(c, invalid_type(describe(v), expected_of(t)));
            Array& a = v.as_array();
            for (std::size_t i = 0; i < t.length; ++i) {
                // Too few elements are refused with the count found, for example "invalid length
                // 1, expected a tuple of size 2". No defaults apply here.
                if (i >= a.size()) return vfail(c, invalid_length(i, expected_of(t)));
                if (!read_v(element_ops(t, i), a[i], t.at(out, i), c)) return false;
            }
            if (a.size() > t.length)
                return vfail(c, invalid_length(a.size(), c.buffered ? in_sequence(t.length) : "fewer elements in array"));
            return true;
        }
        case TypeKind::Record: return read_record_v(*t.record, v, out, c);
        case TypeKind::Enum: return read_enum_v(*t.enumeration, v, out, c);
        default: break;
    }
    // The kinds not handled above are the numeric ones; take_number checks the range of each.
    Number n;
    if (!number_of(v, n)) return vfail(c, invalid_type(describe(v), type_word(t.kind)));
    std::string error = take_number(t, n, out);
    if (!error.empty()) return vfail(c, std::move(error));
    return true;
}

// ---------------------------------------------------------------- text

bool read_t(const TypeOps& t, TextCursor& c, void* out);

// Refuses the value at the cursor with an invalid-type text.
bool type_error_t(TextCursor& c, std::string_view expected) {
    // A container is refused by its first byte without being read. A scalar is parsed first so
    // that the message can show it, which means a syntax error in it is reported instead.
    int b = c.peek_ws();
    if (b == '[') return c.fail_peek(invalid_type("sequence", expected));
    if (b == '{') return c.fail_peek(invalid_type("map", expected));
    Value v;
    if (!c.read_value(v)) return false;
    return c.fail_peek(invalid_type(describe(v), expected));
}

// Member separator inside an object: reads the key (into key).
bool next_member(TextCursor& c, bool first, bool& more, std::string_view& key) {
    // At the end of the object it succeeds with `more` false and leaves `key` untouched, so
    // callers have to test `more` first.
    if (!c.next_member(first, more)) return false;
    return !more || c.read_string(key);
}

bool colon(TextCursor& c) { return c.colon(); }

bool read_record_t(const RecordDesc& r, TextCursor& c, void* out) {
    int b = c.peek_ws();
    if (b == -1) return c.fail_peek("EOF while parsing a value");
    if (b == '{') {
        c.bump();
        // Each successful enter is matched by a leave once the container is closed. Failure paths
        // skip the leave, as the whole read ends there.
        if (!c.enter()) return false;
        std::bitset<kMaxFields> filled;
        const int flat = flatten_index(r);
        std::vector<Object::Entry> held;  // unknown keys, for the flattened field
        for (bool first = true;; first = false) {
            bool more = false;
            std::string_view key;
            if (!next_member(c, first, more, key)) return false;
            if (!more) break;
            int idx = match_field(r, key);
            if (idx < 0) {
                if (flat >= 0) {
                    // The key is copied into an owned string before the cursor moves on, and the
                    // value is then parsed directly into the stored entry.
                    held.emplace_back(std::string(key), Value());
                    if (!colon(c) || !c.read_value(held.back().second)) return false;
                    continue;
                }
                // Refused as soon as the key is known, before its value is looked at.
                if (!r.open) return c.fail_here(unknown_field(r, key));
                // The value of an ignored key is passed over without being built, but it still has
                // to be skipped to reach the next member.
                if (!colon(c) || !c.skip_value()) return false;
                continue;
            }
            const FieldDesc& f = r.fields[static_cast<std::size_t>(idx)];
            // Tested before the value is read, so a repeated key cannot overwrite the first value.
            if (filled[static_cast<std::size_t>(idx)]) return c.fail_here("duplicate field `" + std::string(f.key) + "`");
            if (!colon(c) || !read_t(*f.type, c, f.get(out))) return false;
            filled[static_cast<std::size_t>(idx)] = true;
        }
        c.leave();
        // Missing fields are looked for only after the closing brace, so an error in a later
        // member is reported before a missing one.
        for (std::size_t i = 0; i < r.fields.size(); ++i) {
            if (filled[i]) continue;
            const FieldDesc& f = r.fields[i];
            if (f.flatten) {
                // The held members are ordinary values by now, so the value reader takes over; its
                // message is given a position by fail_here.
                VCtx vc{true, {}};
                if (!read_flattened(f, held, f.get(out), vc)) return c.fail_here(vc.error);
                continue;
            }
            if (f.presence == Presence::Required && !r.all_default)
                return c.fail_here("missing field `" + std::string(f.key) + "`");
            settle_default(f, out);
        }
        return true;
    }
    if (b == '[' && r.array_form) {
        c.bump();
        if (!c.enter()) return false;
        const std::size_t n = r.fields.size();
        // Stays true once the closing bracket was read. The cursor is then past the array and must
        // not be asked for another item, while the remaining fields still need their defaults.
        bool ended = false;
        for (std::size_t i = 0; i < n; ++i) {
            const FieldDesc& f = r.fields[i];
            bool more = false;
            if (!ended) {
                if (!c.next_item(']', i == 0, more)) return false;
                ended = !more;
            }
            if (!ended) {
                if (!read_t(*f.type, c, f.get(out))) return false;
            } else if (array_default(r, f)) {
                settle_default(f, out);
            } else {
                return c.fail_here(invalid_length(i, with_elements(r.expecting, n)));
            }
        }
        // If all fields were filled the bracket has not been read yet, and it has to come next; a
        // surplus element fails here.
        if (!ended && !c.end_container(']')) return false;
        c.leave();
        return true;
    }
    return type_error_t(c, r.expecting);
}

// Internally tagged enum from text: the members are held, then read as buffered content.
bool read_tagged_t(const EnumDesc& e, TextCursor& c, void* out) {
    ScopedOptions scoped(held_options(e));
    int b = c.peek_ws();
    if (b == -1) return c.fail_peek("EOF while parsing a value");
    VCtx vc{true, {}};
    if (b == '{') {
        c.bump();
        if (!c.enter()) return false;
        // The tag may stand anywhere in the object, so the other members have to be kept until the
        // variant is known.
        std::vector<Object::Entry> held;
        const Value* tag = nullptr;
        std::size_t tag_at = 0;
        for (bool first = true;; first = false) {
            bool more = false;
            std::string_view key;
            if (!next_member(c, first, more, key)) return false;
            if (!more) break;
            bool is_tag = key == e.tag;
            if (is_tag && tag) return c.fail_here("duplicate field `" + std::string(e.tag) + "`");
            held.emplace_back(std::string(key), Value());
            if (!colon(c) || !c.read_value(held.back().second)) return false;
            if (is_tag) {
                // Later additions can move the entries of held. From here on the tag is reached
                // through its index, and the pointer only records that one was seen.
                tag_at = held.size() - 1;
                tag = &held.back().second;
                // The tag is checked as soon as it is read, so a wrong one is reported at its own
                // place and not at the end of the object. Unlike in a flattened enum, an index is
                // not accepted.
                if (!tag->is_string()) return c.fail_here(invalid_type(describe(*tag), "variant identifier"));
                if (match_variant(e, tag->as_string()) < 0) return c.fail_here(unknown_variant(e, tag->as_string()));
                tag = &held[tag_at].second;
            }
        }
        c.leave();
        if (!tag) return c.fail_here("missing field `" + std::string(e.tag) + "`");
        // Cannot be -1, because the loop refused names that match no variant.
        auto idx = static_cast<std::size_t>(match_variant(e, held[tag_at].second.as_string()));
        held.erase(held.begin() + static_cast<std::ptrdiff_t>(tag_at));
        const VariantDesc& var = e.variants[idx];
        e.select(out, idx);
        // Stays true for a unit variant, whose other members are dropped unread.
        bool ok = true;
        if (var.shape == Shape::Struct) {
            ok = read_entries(*var.content->record, held.data(), held.size(), var.access(out), vc);
        } else if (var.shape == Shape::Newtype) {
            Value rest(Object::from_entries(std::move(held)));
            ok = read_v(*var.content, rest, var.access(out), vc);
        }
        return ok || c.fail_here(vc.error);
    }
    if (b == '[') {
        c.bump();
        if (!c.enter()) return false;
        bool more = false;
        if (!c.next_item(']', true, more)) return false;
        if (!more) return c.fail_here("missing field `" + std::string(e.tag) + "`");
        // The tag has to be a string here as well; a number is refused by its type.
        if (c.peek_ws() != '"') return type_error_t(c, "variant identifier");
        std::string_view name;
        if (!c.read_string(name)) return false;
        int idx = match_variant(e, name);
        if (idx < 0) return c.fail_here(unknown_variant(e, name));
        Array rest;
        for (;;) {
            // The tag was the first item, so each of these has to be preceded by a comma.
            if (!c.next_item(']', false, more)) return false;
            if (!more) break;
            rest.emplace_back();
            if (!c.read_value(rest.back())) return false;
        }
        c.leave();
        // The elements were held as values, so they are read as buffered content like the members
        // of the object form.
        if (!read_tagged_body_array(e, static_cast<std::size_t>(idx), rest, out, vc)) return c.fail_here(vc.error);
        return true;
    }
    return type_error_t(c, "internally tagged enum " + std::string(e.name));
}

bool read_enum_t(const EnumDesc& e, TextCursor& c, void* out) {
    if (!e.tag.empty()) return read_tagged_t(e, c, out);
    int b = c.peek_ws();
    if (b == -1) return c.fail_peek("EOF while parsing a value");
    if (b == '"') {
        std::string_view name;
        if (!c.read_string(name)) return false;
        int idx = match_variant(e, name);
        if (idx < 0) return c.fail_here(unknown_variant(e, name));
        const VariantDesc& var = e.variants[static_cast<std::size_t>(idx)];
        // The name is known but needs content, so the bare string is refused before the target is
        // touched.
        if (var.shape == Shape::Newtype) return c.fail_here("invalid type: unit variant, expected newtype variant");
        if (var.shape == Shape::Struct) return c.fail_here("invalid type: unit variant, expected struct variant");
        e.select(out, static_cast<std::size_t>(idx));
        return true;
    }
    if (b != '{') return c.fail_peek("expected value");
    c.bump();
    if (!c.enter()) return false;
    b = c.peek_ws();
    if (b == -1) return c.fail_peek("EOF while parsing an object");
    // The key is checked by hand because exactly one is required; an empty object has no variant
    // to name.
    if (b == '}') return c.fail_peek("expected value");
    if (b != '"') return c.fail_peek("key must be a string");
    std::string_view name;
    if (!c.read_string(name)) return false;
    int idx = match_variant(e, name);
    if (idx < 0) return c.fail_here(unknown_variant(e, name));
    if (!colon(c)) return false;
    const VariantDesc& var = e.variants[static_cast<std::size_t>(idx)];
    // Makes the variant active first, so that access below returns the address of its content.
    e.select(out, static_cast<std::size_t>(idx));
    switch (var.shape) {
        case Shape::Unit:
            // In text only null stands for the content of a unit variant; an empty map is refused
            // here.
            if (c.peek_ws() != 'n') return type_error_t(c, "unit");
            if (!c.read_literal("null")) return false;
            break;
        case Shape::Newtype:
            if (!read_t(*var.content, c, var.access(out))) return false;
            break;
        case Shape::Struct:
            if (!read_record_t(*var.content->record, c, var.access(out))) return false;
            break;
    }
    // Only the closing brace may follow, so a comma and a second key end in "expected value".
    b = c.peek_ws();
    if (b == -1) return c.fail_here("EOF while parsing an object");
    if (b != '}') return c.fail_here("expected value");
    c.bump();
    c.leave();
    return true;
}

bool read_t(const TypeOps& t, TextCursor& c, void* out) {
    // Looks at the first byte without consuming it; the cases below decide by it whether the value
    // can be of their kind.
    int b = c.peek_ws();
    switch (t.kind) {
        case TypeKind::String:
        case TypeKind::Path: {
            if (b != '"') return b == -1 ? c.fail_peek("EOF while parsing a value") : type_error_t(c, "a string");
            std::string_view s;
            if (!c.read_string(s)) return false;
            static_cast<std::string*>(out)->assign(s);
            return true;
        }
        case TypeKind::Bool:
            if (b == 't' || b == 'f') {
                *static_cast<bool*>(out) = b == 't';
                // The result is stored from the first letter, and the rest of the word is checked
                // afterwards. A misspelt literal thus fails with the target already set.
                return c.read_literal(b == 't' ? "true" : "false");
            }
            return b == -1 ? c.fail_peek("EOF while parsing a value") : type_error_t(c, "a boolean");
        case TypeKind::Any:
            return c.read_value(*static_cast<Value*>(out));
        case TypeKind::Optional:
            // An "n" can only begin null, so the inner type is not tried and a misspelling is
            // reported by read_literal.
            if (b == 'n') {
                t.reset(out);
                return c.read_literal("null");
            }
            return read_t(*t.inner, c, t.emplace(out));
        case TypeKind::List: {
            if (b != '[') return b == -1 ? c.fail_peek("EOF while parsing a value") : type_error_t(c, "a sequence");
            c.bump();
            if (!c.enter()) return false;
            // Old elements go only once the opening bracket is accepted; a value of the wrong type
            // leaves the target as it was.
            t.reset(out);
            for (bool first = true;; first = false) {
                bool more = false;
                if (!c.next_item(']', first, more)) return false;
                if (!more) break;
                // The address from emplace is used up before the next element is added, so growth
                // of the list cannot invalidate it in between.
                if (!read_t(*t.inner, c, t.emplace(out))) return false;
            }
            c.leave();
            return true;
        }
        case TypeKind::TextMap:
        case TypeKind::U64Map: {
            if (b != '{') return b == -1 ? c.fail_peek("EOF while parsing a value") : type_error_t(c, "a map");
            c.bump();
            if (!c.enter()) return false;
            t.reset(out);
            for (bool first = true;; first = false) {
                bool more = false;
                if (!c.next_member(first, more)) return false;
                if (!more) break;
                void* slot;
                if (t.kind == TypeKind::TextMap) {
                    std::string_view key;
                    if (!c.read_string(key)) return false;
                    slot = t.text_slot(out, std::string(key));
                } else {
                    // An integer key is read straight from the text: this steps over the opening
                    // quote, and the number has to begin right behind it.
                    c.bump();
                    int d = c.peek();
                    if (!(d == '-' || (d >= '0' && d <= '9')))
                        return c.fail_here("invalid value: expected key to be a number in quotes");
                    Number n;
                    if (!c.read_number(n)) return false;
                    std::uint64_t key = 0;
                    static const TypeOps u64_ops{TypeKind::U64};
                    std::string error = take_number(u64_ops, n, &key);
                    if (!error.empty()) return c.fail_here(error);
                    // The closing quote has to follow the last digit directly, so "12 " is
                    // refused.
                    if (c.peek() != '"') return c.fail_peek("expected `\"`");
                    c.bump();
                    slot = t.u64_slot(out, key);
                }
                if (!colon(c) || !read_t(*t.inner, c, slot)) return false;
            }
            c.leave();
            return true;
        }
        case TypeKind::DecimalKeyMap: {
            if (b != '{') return b == -1 ? c.fail_peek("EOF while parsing a value") : type_error_t(c, "a map");
            c.bump();
            if (!c.enter()) return false;
            t.reset(out);
            // Values first, in text order, under provisional keys (a repeated key text
            // takes its earlier slot); then the keys in ascending byte order.
            std::map<std::string, std::size_t, std::less<>> slots;  // key text -> slot, byte order
            for (bool first = true;; first = false) {
                bool more = false;
                std::string_view key;
                if (!next_member(c, first, more, key)) return false;
                if (!more) break;
                // With the keys "9", "10", "9" the slots are 0, 1 and again 0, so the third value
                // is read into the place of the first and no extra entry arises.
                auto it = slots.find(key);
                if (it == slots.end()) it = slots.emplace(std::string(key), slots.size()).first;
                if (!colon(c) || !read_t(*t.inner, c, t.u64_slot(out, it->second))) return false;
            }
            c.leave();
            std::vector<std::uint64_t> ids(slots.size());
            // Iterates in byte order, "10" before "9", which decides which bad key is reported
            // first. ids is filled by slot, here 9 and 10, to match the provisional keys.
            for (const auto& [key, slot] : slots) {
                auto id = parse_decimal_key(key);
                if (!id) return c.fail_here(id.error());
                ids[slot] = *id;
            }
            t.rekey(out, ids.data());
            return true;
        }
        case TypeKind::FixedArray:
        case TypeKind::Tuple: {
            if (b != '[') return b == -1 ? c.fail_peek("EOF while parsing a value") : type_error_t(c, expected_of(t));
            c.bump();
            if (!c.enter()) return false;
            for (std::size_t i = 0; i < t.length; ++i) {
                bool more = false;
                if (!c.next_item(']', i == 0, more)) return false;
                if (!more) return c.fail_here(invalid_length(i, expected_of(t)));
                if (!read_t(element_ops(t, i), c, t.at(out, i))) return false;
            }
            // After the last element only the closing bracket is accepted, so surplus elements
            // fail.
            if (!c.end_container(']')) return false;
            c.leave();
            return true;
        }
        case TypeKind::Record: return read_record_t(*t.record, c, out);
        case TypeKind::Enum: return read_enum_t(*t.enumeration, c, out);
        default: break;
    }
    // Only numeric kinds are left. The first byte is enough to tell a number from another value,
    // and take_number then checks kind and range.
    if (b == '-' || (b >= '0' && b <= '9')) {
        Number n;
        if (!c.read_number(n)) return false;
        std::string error = take_number(t, n, out);
        if (!error.empty()) return c.fail_here(error);
        return true;
    }
    if (b == -1) return c.fail_peek("EOF while parsing a value");
    return type_error_t(c, type_word(t.kind));
}

}  // namespace

// One name gives `a`, two give `a` or `b`, and three or more give one of `a`, `b`, `c`.
std::string name_list(std::span<const std::string_view> names) {
    std::string out;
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
        // A flattened field has no key of its own in the JSON, so it is not listed as expected.
        if (f.flatten) continue;
        if (f.alt_key.empty()) {
            names.push_back(f.key);
        } else {
            // Both spellings are listed, in byte order and not with the main key first.
            names.push_back(std::min(f.key, f.alt_key));
            names.push_back(std::max(f.key, f.alt_key));
        }
    }
    return "expected " + name_list(names);
}

// The key comes from the input and may not be valid UTF-8, so it is repaired before it goes into
// the message.
std::string unknown_field(const RecordDesc& record, std::string_view key) {
    return "unknown field `" + lossy_utf8(key) + "`, " + field_list(record);
}

std::string unknown_variant(const EnumDesc& e, std::string_view name) {
    std::string out = "unknown variant `" + lossy_utf8(name) + "`, ";
    if (e.variants.empty()) return out + "there are no variants";
    std::vector<std::string_view> names;
    for (const VariantDesc& v : e.variants) names.push_back(v.name);
    return out + "expected " + name_list(names);
}

// A linear search by exact bytes; the lengths are compared first so that memcmp stays inside both
// texts. Either spelling of a field gives the same index, which is what lets the readers detect
// duplicates.
int match_field(const RecordDesc& record, std::string_view key) {
    for (std::size_t i = 0; i < record.fields.size(); ++i) {
        const FieldDesc& f = record.fields[i];
        if (f.flatten) continue;
        if (f.key.size() == key.size() && std::memcmp(f.key.data(), key.data(), key.size()) == 0) return static_cast<int>(i);
        if (!f.alt_key.empty() && f.alt_key.size() == key.size() &&
            std::memcmp(f.alt_key.data(), key.data(), key.size()) == 0)
            return static_cast<int>(i);
    }
    return -1;
}

// Case matters: "Queued" does not match a variant named "queued". The index returned is the one
// select and the variant table use.
int match_variant(const EnumDesc& e, std::string_view name) {
    for (std::size_t i = 0; i < e.variants.size(); ++i) {
        std::string_view v = e.variants[i].name;
        if (v.size() == name.size() && std::memcmp(v.data(), name.data(), name.size()) == 0) return static_cast<int>(i);
    }
    return -1;
}

std::string describe(const Value& value) {
    switch (value.kind()) {
        // The wording follows the options of the read in progress on this thread, so the same
        // value can be described differently inside a tagged enum.
        case Kind::Null: return active_options.null_as_unit_value ? "unit value" : "null";
        case Kind::Bool: return value.as_bool() ? "boolean `true`" : "boolean `false`";
        case Kind::Unsigned: return "integer `" + std::to_string(value.as_u64()) + "`";
        case Kind::Signed: return "integer `" + std::to_string(value.as_i64()) + "`";
        case Kind::Float: return "floating point `" + float_text(value.as_f64()) + "`";
        case Kind::Array: return "sequence";
        case Kind::Object: return "map";
        // Strings leave the switch and are quoted below, where control characters are made
        // visible.
        case Kind::String: break;
    }
    return "string " + debug_quoted(value.as_string());
}

std::string debug_quoted(std::string_view text) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out = "\"";
    for (char ch : text) {
        // char may be signed, and then bytes from 0x80 up would be negative and pass the test for
        // control characters below.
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

// Copies valid UTF-8 and puts U+FFFD in place of each invalid stretch, so the result is valid
// UTF-8 for any input.
std::string lossy_utf8(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    const std::size_t n = bytes.size();
    std::size_t i = 0;
    while (i < n) {
        unsigned char b = p[i];
        if (b < 0x80) {
            out += static_cast<char>(b);
            ++i;
            continue;
        }
        // Length and the allowed range of the second byte (maximal subparts).
        std::size_t len = 0;
        // Some first bytes narrow the second: 0xE0 and 0xF0 exclude overlong forms, 0xED the
        // surrogates, and 0xF4 code points above U+10FFFF.
        unsigned char lo = 0x80, hi = 0xBF;
        if (b >= 0xC2 && b <= 0xDF) len = 2;
        else if (b >= 0xE0 && b <= 0xEF) {
            len = 3;
            if (b == 0xE0) lo = 0xA0;
            if (b == 0xED) hi = 0x9F;
        } else if (b >= 0xF0 && b <= 0xF4) {
            len = 4;
            if (b == 0xF0) lo = 0x90;
            if (b == 0xF4) hi = 0x8F;
        }
        // Counts the bytes that fit so far. It stays 0 if the byte cannot start a sequence, as
        // with a stray continuation byte, 0xC0 or 0xFF.
        std::size_t good = len == 0 ? 0 : 1;
        while (good > 0 && good < len && i + good < n) {
            unsigned char c = p[i + good];
            bool ok = good == 1 ? (c >= lo && c <= hi) : (c >= 0x80 && c <= 0xBF);
            if (!ok) break;
            ++good;
        }
        if (len != 0 && good == len) {
            out.append(bytes.substr(i, len));
            i += len;
        } else {
            out += "\xEF\xBF\xBD";
            // Steps over the bytes that fitted, but at least one, so the loop moves on. E2 82 41
            // gives one replacement for the first two bytes, and 41 is then read as "A".
            i += good == 0 ? 1 : good;
        }
    }
    return out;
}

std::string_view display_name(const EnumDesc& e, std::size_t i) {
    // An enum without a display table, or with a shorter one, falls back to its JSON name. That
    // lookup is not checked, so i has to be below the number of variants.
    return i < e.display.size() ? e.display[i] : e.variants[i].name;
}

Result<std::uint64_t> parse_decimal_key(std::string_view key) {
    if (key.empty()) return fail("cannot parse integer from empty string");
    // A leading plus is set aside here so that the digits can be checked, but the comparison at
    // the end still refuses it.
    std::string_view digits = key[0] == '+' ? key.substr(1) : key;
    if (digits.empty()) return fail("invalid digit found in string");
    std::uint64_t v = 0;
    for (char ch : digits) {
        if (ch < '0' || ch > '9') return fail("invalid digit found in string");
        auto d = static_cast<std::uint64_t>(ch - '0');
        // Tests before multiplying, so v never wraps. With v at 1844674407370955161 a last digit 5
        // still fits and gives the 64-bit maximum, while 6 is refused.
        if (v > (std::numeric_limits<std::uint64_t>::max() - d) / 10) return fail("number too large to fit in target type");
        v = v * 10 + d;
    }
    // Only the plain decimal form is accepted: "007" and "+7" both give 7, whose text differs from
    // the key. Two different key texts can therefore never stand for the same number.
    if (std::to_string(v) != key) return fail("Noncanonical agent map key");
    return v;
}

// A path is read just like a string; only its kind differs. The one static descriptor is shared by
// all callers.
const TypeOps& path_ops() {
    static const TypeOps ops{TypeKind::Path};
    return ops;
}

namespace core {

Result<void> read_text(const TypeOps& ops, std::string_view text, bool validate_utf8, void* out,
                       const ReadOptions& options) {
    // Set up before the cursor and the read, since describe and the array defaults look the
    // options up on the thread and do not get them as arguments.
    ScopedOptions scoped(options);
    TextCursor c(text, validate_utf8);
    // The value alone is not enough: finish also has to accept what follows it. Either failure is
    // kept in the cursor and returned from there.
    if (!read_t(ops, c, out) || !c.finish()) return c.failure();
    return {};
}

// `buffered` tells whether the value is to be read with the wider forms of held content from the
// start.
Result<void> read_value(const TypeOps& ops, Value& value, bool buffered, void* out, const ReadOptions& options) {
    ScopedOptions scoped(options);
    VCtx c{buffered, {}};
    // Takes the value over before reading, so the caller's Value is used up even when the read
    // fails.
    Value taken = std::move(value);
    if (!read_v(ops, taken, out, c)) return fail(std::move(c.error));
    return {};
}

}  // namespace core
}  // namespace vantoril::json
