#pragma once
// The one record reader, generic over where the values come from: the text
// source (record_text_reader.cpp) or the parsed-value source, plain or buffered
// content (record_value_reader.cpp). A source offers the same small steps, each
// returning Result<void> unless said:
//
//   Token peek()                              the kind of the next value
//   Failure type_error(expected)              "invalid type: <found>, expected ..."
//   Failure fail_here(message)                a failure after the last step
//   take_null() / take_bool(b) / take_number(n) / take_string(s) / take_text(view)
//   take_value(v) / skip()                    a whole value, kept or ignored
//   take_held_value(v)                        a value kept for the flattened field;
//                                             its objects keep text order and repeats
//   try_read(type, out, ok)                   a whole value read on its own; ok false
//                                             when it did not read (syntax still fails)
//   begin_array(seq), next_element(seq, step), void end_array(seq), size_hint(seq)
//   end_fixed(seq, n, in_sequence)            after the last of n elements
//   begin_object(map), next_member(map, step), key(map, view), u64_key(map, k, usize)
//   colon(), void end_object(map)
//   begin_single(map), end_single(map)        the one-member object of a plain enum
//   takes_struct_body(token), empty_object(), not_a_plain_enum()
//   read_tagged(enum, out)                    internally tagged enums
//   read_flattened(field, held, out)          the flattened field from the held keys
//   buffered(), options()
//
// Where the records' readers are defined to differ (tagged enums, the surplus of
// an array, the forms of a struct variant's body), the source decides.
#include <bitset>
#include <cstring>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "json/record_core.h"

namespace vantoril::json::record_core {

enum class Token : std::uint8_t { Null, Bool, Number, String, Array, Object, Other };
// After a separator: another element or member follows, or the container ended.
enum class Step : bool { End, Item };

// Context of a read from parsed values.
struct ValueContext {
    bool buffered = false;    // buffered content: the forms of held variant bodies
    bool tags_named = false;  // a tag must be a name even though the content is buffered
    ReadOptions options;
    // Held text content: objects keep their members in text order, unsorted, and
    // may hold a key more than once.
    bool text_order = false;
};

// Readers of buffered content that the text reader also uses (record_value_reader.cpp).
Result<void> read_value_into(const TypeOps& t, Value& v, void* out, const ValueContext& c);
// The fields of r from held entries in their order (a struct body, a flattened record).
Result<void> read_held_fields(const RecordDesc& r, std::vector<Object::Entry>& held, void* out,
                              const ValueContext& c, bool lenient);
// A flattened field from the keys its record did not know.
Result<void> read_flattened_value(const FieldDesc& f, std::vector<Object::Entry>& held, void* out,
                                  const ValueContext& c);
// The struct body of a variant from its held entries, by the variant's own
// routine where it has one.
Result<void> read_struct_held(const VariantDesc& var, std::vector<Object::Entry>& held, void* out,
                              const ValueContext& c);
// The body of a tagged variant given in array form, after its tag.
Result<void> read_tagged_body_array(const EnumDesc& e, std::size_t idx, Array& rest, void* out,
                                    const ValueContext& c);

template <class Src> Result<void> read(const TypeOps& t, Src& s, void* out);

// The members of an object already opened, into the fields of r; then the missing
// fields. lenient: unknown keys are skipped whatever the record says.
template <class Src>
Result<void> read_members(const RecordDesc& r, Src& s, typename Src::Map& map, void* out, bool lenient = false) {
    std::bitset<kMaxFields> filled;
    const int flat = flatten_index(r);
    std::vector<Object::Entry> held;  // unknown keys, for the flattened field
    // Records are mostly written in their fields' order: the field after the
    // last one read is tried first.
    std::size_t next = 0;
    for (;;) {
        Step step{};
        VANTORIL_TRY(s.next_member(map, step));
        if (step == Step::End) break;
        std::string_view key;
        VANTORIL_TRY(s.key(map, key));
        int idx = -1;
        if (next < r.fields.size() && !r.fields[next].flatten && r.fields[next].key.size() == key.size() &&
            std::memcmp(r.fields[next].key.data(), key.data(), key.size()) == 0)
            idx = static_cast<int>(next);
        else
            idx = match_field(r, key);
        next = static_cast<std::size_t>(idx + 1);
        if (idx < 0) {
            if (flat >= 0) {
                held.emplace_back(std::string(key), Value());
                VANTORIL_TRY(s.colon());
                VANTORIL_TRY(s.take_held_value(held.back().second));
                continue;
            }
            if (!r.open && !lenient) return s.fail_here(unknown_field(r, key));
            VANTORIL_TRY(s.colon());
            VANTORIL_TRY(s.skip());
            continue;
        }
        const auto i = static_cast<std::size_t>(idx);
        const FieldDesc& f = r.fields[i];
        if (f.extra && (r.open || lenient)) {
            // Dropped when it does not read, or when its key stands twice.
            VANTORIL_TRY(s.colon());
            bool ok = false;
            if (filled[i]) VANTORIL_TRY(s.skip());
            else VANTORIL_TRY(s.try_read(*f.type, f.get(out), ok));
            if (!ok) settle_default(f, out);
            filled[i] = true;
            continue;
        }
        if (filled[i]) return s.fail_here(duplicate_field(f.key));
        VANTORIL_TRY(s.colon());
        VANTORIL_TRY(read(*f.type, s, f.get(out)));
        filled[i] = true;
    }
    s.end_object(map);
    for (std::size_t i = 0; i < r.fields.size(); ++i) {
        if (filled[i]) continue;
        const FieldDesc& f = r.fields[i];
        if (f.flatten) {
            auto flattened = s.read_flattened(f, held, f.get(out));
            if (!flattened) return s.fail_here(flattened.error());
            continue;
        }
        if (f.presence == Presence::Required && !r.all_default) return s.fail_here(missing_field(f.key));
        settle_default(f, out);
    }
    return {};
}

// The fields of r in declared order from an array already opened. in_sequence:
// surplus elements are worded as buffered content ("k elements in sequence").
template <class Src>
Result<void> read_array_form(const RecordDesc& r, Src& s, typename Src::Seq& seq, void* out, bool in_sequence) {
    const std::size_t n = positional_fields(r);
    bool ended = false;
    std::size_t i = 0;  // position in the array
    for (const FieldDesc& f : r.fields) {
        if (f.extra) {
            settle_default(f, out);
            continue;
        }
        if (!ended) {
            Step step{};
            VANTORIL_TRY(s.next_element(seq, step));
            ended = step == Step::End;
        }
        if (!ended) {
            VANTORIL_TRY(read(*f.type, s, f.get(out)));
        } else if (!f.array_required && array_default(r, f, s.options())) {
            settle_default(f, out);
        } else {
            // i counts the defaulted fields filled past the end too, as the reader's wording always has.
            return s.fail_here(invalid_length(i, with_elements(r.expecting, n)));
        }
        ++i;
    }
    if (ended) {
        s.end_array(seq);
        return {};
    }
    return s.end_fixed(seq, n, in_sequence);
}

template <class Src> Result<void> read_record(const RecordDesc& r, Src& s, void* out) {
    const Token token = s.peek();
    if (token == Token::Object) {
        typename Src::Map map{};
        VANTORIL_TRY(s.begin_object(map));
        return read_members(r, s, map, out);
    }
    if (token == Token::Array && r.array_form) {
        typename Src::Seq seq{};
        VANTORIL_TRY(s.begin_array(seq));
        return read_array_form(r, s, seq, out, s.buffered());
    }
    return s.type_error(r.expecting);
}

// A unit variant by its index; any other number is an invalid value.
template <class Src> Result<void> read_plain_enum_index(const EnumDesc& e, Src& s, void* out) {
    Number n{};
    VANTORIL_TRY(s.take_number(n));
    if (n.kind == Kind::Unsigned && n.u < e.variants.size() && e.variants[n.u].shape == Shape::Unit) {
        e.select(out, static_cast<std::size_t>(n.u));
        return {};
    }
    const Value found = n.kind == Kind::Unsigned ? Value(n.u) : n.kind == Kind::Signed ? Value(n.i) : Value(n.f);
    return s.fail_here("invalid value: " + describe(found) + ", expected variant index 0 <= i < " +
                       std::to_string(e.variants.size()));
}

// A plain enum: a unit variant's name, or an object of one member naming the
// variant with its content.
template <class Src> Result<void> read_plain_enum(const EnumDesc& e, Src& s, void* out) {
    const Token token = s.peek();
    if (token == Token::String) {
        std::string_view name;
        VANTORIL_TRY(s.take_text(name));
        const int idx = match_variant(e, name);
        if (idx < 0) return s.fail_here(unknown_variant(e, name));
        const VariantDesc& var = e.variants[static_cast<std::size_t>(idx)];
        if (var.shape == Shape::Newtype) return s.fail_here("invalid type: unit variant, expected newtype variant");
        if (var.shape == Shape::Struct) return s.fail_here("invalid type: unit variant, expected struct variant");
        e.select(out, static_cast<std::size_t>(idx));
        return {};
    }
    if (token == Token::Number && e.index_in_buffered && s.buffered()) return read_plain_enum_index(e, s, out);
    if (token != Token::Object) return s.not_a_plain_enum();
    typename Src::Map map{};
    VANTORIL_TRY(s.begin_single(map));
    std::string_view name;
    VANTORIL_TRY(s.key(map, name));
    const int idx = match_variant(e, name);
    if (idx < 0) return s.fail_here(unknown_variant(e, name));
    VANTORIL_TRY(s.colon());
    const VariantDesc& var = e.variants[static_cast<std::size_t>(idx)];
    e.select(out, static_cast<std::size_t>(idx));
    switch (var.shape) {
        case Shape::Unit: {
            const Token content = s.peek();
            if (content == Token::Null) VANTORIL_TRY(s.take_null());
            else if (!(s.buffered() && s.empty_object())) return s.type_error("unit");
            break;
        }
        case Shape::Newtype: VANTORIL_TRY(read(*var.content, s, var.access(out))); break;
        case Shape::Struct:
            if (!s.takes_struct_body(s.peek())) return s.type_error("struct variant");
            if constexpr (Src::kParsedValues) {
                if (var.read_content) {
                    Value body;
                    VANTORIL_TRY(s.take_unsorted_value(body));
                    VANTORIL_TRY(var.read_content(std::move(body), var.access(out)));
                    break;
                }
            }
            VANTORIL_TRY(read_record(*var.content->record, s, var.access(out)));
            break;
    }
    return s.end_single(map);
}

// A map whose keys are canonical decimal texts of u64 values. The values are read
// first, in the source's order, under provisional keys (a repeated key text takes
// its earlier slot); then the keys are converted in ascending byte order.
// The agent-keyed maps of a collaboration graph read through this reader, as
// every id-keyed map does, so it carries no record's name.
template <class Src> Result<void> read_decimal_key_map(const TypeOps& t, Src& s, void* out) {
    if (s.peek() != Token::Object) return s.type_error("a map");
    typename Src::Map map{};
    VANTORIL_TRY(s.begin_object(map));
    t.reset(out);
    std::map<std::string, std::size_t, std::less<>> slots;  // key text -> slot, byte order
    for (;;) {
        Step step{};
        VANTORIL_TRY(s.next_member(map, step));
        if (step == Step::End) break;
        std::string_view key;
        VANTORIL_TRY(s.key(map, key));
        auto it = slots.find(key);
        if (it == slots.end()) it = slots.emplace(std::string(key), slots.size()).first;
        VANTORIL_TRY(s.colon());
        VANTORIL_TRY(read(*t.inner, s, t.u64_slot(out, it->second)));
    }
    s.end_object(map);
    std::vector<std::uint64_t> ids(slots.size());
    for (const auto& [key, slot] : slots) {
        auto id = parse_decimal_key(key);
        if (!id) return s.fail_here(id.error());
        ids[slot] = *id;
    }
    t.rekey(out, ids.data());
    return {};
}

inline bool default_options(const ReadOptions& o) {
    return !o.null_as_unit_value && o.short_arrays_take_defaults && !o.tagged_bodies_buffered &&
           o.short_arrays_omit_optionals.empty();
}

template <class Src> Result<void> read(const TypeOps& t, Src& s, void* out) {
    if constexpr (Src::kParsedValues) {
        if (t.read_elements && !s.buffered() && s.peek() == Token::Array && default_options(s.options())) {
            Value whole;
            VANTORIL_TRY(s.take_value(whole));
            auto read = t.read_elements(std::move(whole.as_array()), out);
            if (!read) return s.fail_here(read.error());
            return {};
        }
    }
    if (t.read_held && s.buffered()) {
        Value whole;
        VANTORIL_TRY(s.take_unsorted_value(whole));
        auto read = t.read_held(std::move(whole), out);
        if (!read) return s.fail_here(read.error());
        return {};
    }
    const Token token = s.peek();
    switch (t.kind) {
        case TypeKind::String:
        case TypeKind::Path:
            if (token != Token::String) return s.type_error("a string");
            return s.take_string(*static_cast<std::string*>(out));
        case TypeKind::Bool:
            if (token != Token::Bool) return s.type_error("a boolean");
            return s.take_bool(*static_cast<bool*>(out));
        case TypeKind::U8:
        case TypeKind::U16:
        case TypeKind::U32:
        case TypeKind::U64:
        case TypeKind::Usize:
        case TypeKind::I64:
        case TypeKind::F32:
        case TypeKind::F64: {
            if (token != Token::Number) return s.type_error(type_word(t.kind));
            Number n;
            VANTORIL_TRY(s.take_number(n));
            auto taken = take_number(t, n, out);
            if (!taken) return s.fail_here(taken.error());
            return {};
        }
        case TypeKind::Any: return s.take_value(*static_cast<Value*>(out));
        case TypeKind::Optional:
            if (token == Token::Null && !t.zero_for_none) {
                t.reset(out);
                return s.take_null();
            }
            VANTORIL_TRY(read(*t.inner, s, t.emplace(out)));
            if (t.zero_for_none && *static_cast<const std::uint64_t*>(t.held(out)) == 0) t.reset(out);
            return {};
        case TypeKind::List: {
            if (token != Token::Array) return s.type_error("a sequence");
            typename Src::Seq seq{};
            VANTORIL_TRY(s.begin_array(seq));
            t.reset(out);
            if (const std::size_t hint = s.size_hint(seq); hint && t.reserve)
                t.reserve(out, reserve_count(hint, t.element_size));
            for (;;) {
                Step step{};
                VANTORIL_TRY(s.next_element(seq, step));
                if (step == Step::End) break;
                if (t.insert_u64) {
                    std::uint64_t element = 0;
                    VANTORIL_TRY(read(*t.inner, s, &element));
                    t.insert_u64(out, element);
                    continue;
                }
                VANTORIL_TRY(read(*t.inner, s, t.emplace(out)));
            }
            s.end_array(seq);
            return {};
        }
        case TypeKind::TextMap:
        case TypeKind::U64Map: {
            if (token != Token::Object) return s.type_error("a map");
            typename Src::Map map{};
            VANTORIL_TRY(s.begin_object(map));
            t.reset(out);
            for (;;) {
                Step step{};
                VANTORIL_TRY(s.next_member(map, step));
                if (step == Step::End) break;
                void* slot = nullptr;
                if (t.kind == TypeKind::TextMap) {
                    std::string_view key;
                    VANTORIL_TRY(s.key(map, key));
                    slot = t.text_slot(out, std::string(key));
                } else {
                    std::uint64_t key = 0;
                    VANTORIL_TRY(s.u64_key(map, key, t.usize_keys));
                    slot = t.u64_slot(out, key);
                }
                VANTORIL_TRY(s.colon());
                VANTORIL_TRY(read(*t.inner, s, slot));
            }
            s.end_object(map);
            return {};
        }
        case TypeKind::DecimalKeyMap: return read_decimal_key_map(t, s, out);
        case TypeKind::FixedArray:
        case TypeKind::Tuple: {
            if (token != Token::Array) return s.type_error(expected_of(t));
            typename Src::Seq seq{};
            VANTORIL_TRY(s.begin_array(seq));
            for (std::size_t i = 0; i < t.length; ++i) {
                Step step{};
                VANTORIL_TRY(s.next_element(seq, step));
                if (step == Step::End) return s.fail_here(invalid_length(i, expected_of(t)));
                VANTORIL_TRY(read(element_ops(t, i), s, t.at(out, i)));
            }
            return s.end_fixed(seq, t.length, s.buffered());
        }
        case TypeKind::Record: return read_record(*t.record, s, out);
        case TypeKind::Enum:
            if (!t.enumeration->tag.empty()) return s.read_tagged(*t.enumeration, out);
            return read_plain_enum(*t.enumeration, s, out);
    }
    return s.type_error(type_word(t.kind));
}

}  // namespace vantoril::json::record_core
