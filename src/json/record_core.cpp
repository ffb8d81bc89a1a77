#include "json/record_core.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <vector>

#include "json/float_text.h"

namespace vantoril::json {
namespace record_core {
namespace {

std::uint64_t unsigned_max(TypeKind kind) {
    switch (kind) {
        case TypeKind::U8: return 0xFF;
        case TypeKind::U16: return 0xFFFF;
        case TypeKind::U32: return 0xFFFFFFFF;
        default: return std::numeric_limits<std::uint64_t>::max();
    }
}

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
        case TypeKind::Optional: return expected_of(*t.inner);
        default: return std::string(type_word(t.kind));
    }
}

const TypeOps& element_ops(const TypeOps& t, std::size_t i) {
    return t.kind == TypeKind::Tuple ? *t.elements[i] : *t.inner;
}

int flatten_index(const RecordDesc& r) {
    for (std::size_t i = 0; i < r.fields.size(); ++i)
        if (r.fields[i].flatten) return static_cast<int>(i);
    return -1;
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
    if (value.is_null() && options.null_as_unit_value) return "unit value";
    return json::describe(value);
}

ReadOptions held_options(const ReadOptions& options, const EnumDesc& e) {
    ReadOptions o = options;
    if (e.held_null_as_unit_value) o.null_as_unit_value = true;
    return o;
}

Result<void> take_number(const TypeOps& t, const Number& n, void* out) {
    auto found = [&] {
        if (n.kind == Kind::Unsigned) return json::describe(Value(n.u));
        if (n.kind == Kind::Signed) return json::describe(Value(n.i));
        return json::describe(Value(n.f));
    };
    std::string_view word = type_word(t.kind);
    if (is_unsigned_kind(t.kind)) {
        if (n.kind == Kind::Float) return fail(invalid_type(found(), word));
        if (n.kind == Kind::Signed || n.u > unsigned_max(t.kind))
            return fail("invalid value: " + found() + ", expected " + std::string(word));
        store_unsigned(t.kind, out, n.u);
        return {};
    }
    if (t.kind == TypeKind::I64) {
        if (n.kind == Kind::Float) return fail(invalid_type(found(), word));
        if (n.kind == Kind::Unsigned) {
            if (n.u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
                return fail("invalid value: " + found() + ", expected i64");
            *static_cast<std::int64_t*>(out) = static_cast<std::int64_t>(n.u);
        } else {
            *static_cast<std::int64_t*>(out) = n.i;
        }
        return {};
    }
    double d = n.kind == Kind::Unsigned ? static_cast<double>(n.u)
               : n.kind == Kind::Signed ? static_cast<double>(n.i)
                                        : n.f;
    if (t.kind == TypeKind::F32) *static_cast<float*>(out) = static_cast<float>(d);
    else *static_cast<double*>(out) = d;
    return {};
}

bool number_of(const Value& v, Number& n) {
    switch (v.kind()) {
        case Kind::Unsigned: n.kind = Kind::Unsigned, n.u = v.as_u64(); return true;
        case Kind::Signed: n.kind = Kind::Signed, n.i = v.as_i64(); return true;
        case Kind::Float: n.kind = Kind::Float, n.f = v.as_f64(); return true;
        default: return false;
    }
}

bool array_default(const RecordDesc& r, const FieldDesc& f, const ReadOptions& options) {
    return options.short_arrays_take_defaults && has_default(r, f);
}

void settle_default(const FieldDesc& f, void* record) {
    void* p = f.get(record);
    if (f.make_default) f.make_default(p);
    else if (f.type->kind == TypeKind::Optional) f.type->reset(p);
}

}  // namespace record_core
}  // namespace vantoril::json
