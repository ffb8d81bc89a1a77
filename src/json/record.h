#pragma once
// Declaration-driven records and enums. A type is described once by data (tables of
// field or variant descriptors with small type-erased accessors). One generic reader
// (record_read.h) reads it from text (record_text_reader.cpp), from a parsed value or
// from buffered content (record_value_reader.cpp); one generic writer writes it to a
// value or to text (record_writer.cpp). Readers reach the storage through mutable
// accessors, writers through const ones.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <iterator>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "json/value.h"
#include "base/id.h"
#include "base/shared_list.h"
#include "base/result.h"

namespace vantoril::json {

class TextCursor;
class TextWriter;
enum class TextForm : std::uint8_t;
struct TypeOps;
namespace core {
// Elements `count` of one type from `first` (`stride` bytes apart), as a text
// writer of that form writes them inside an array at that depth, each after its
// separator.
Result<std::string> write_elements_text(const TypeOps& element, const void* first, std::size_t count,
                                        std::size_t stride, TextForm form, std::size_t depth);
}  // namespace core

enum class TypeKind : std::uint8_t {
    String, Bool, U8, U16, U32, U64, Usize, I64, F32, F64,
    Any, Optional, List, TextMap, U64Map, FixedArray, Record, Enum,
    Tuple,          // fixed group of values of their own types ("a tuple of size N")
    DecimalKeyMap,  // map from u64 whose keys must be canonical decimal texts
    Path,           // text that must be valid UTF-8 when written
};

struct RecordDesc;
struct EnumDesc;

// How one C++ type is read and written.
struct TypeOps {
    TypeKind kind;
    const TypeOps* inner = nullptr;     // element, value or wrapped type
    const RecordDesc* record = nullptr;
    const EnumDesc* enumeration = nullptr;
    std::size_t length = 0;             // fixed arrays
    // Optional: emplace a value and return it / reset / the held value or null.
    // List: append one element / size / element i to write (item) / reserve.
    // Maps: the slot of a key (inserted or replaced) / size / visit in key order.
    // Fixed arrays and tuples: element i, to fill (at) or to write (item).
    void* (*emplace)(void*) = nullptr;
    void (*reset)(void*) = nullptr;
    const void* (*held)(const void*) = nullptr;
    std::size_t (*size)(const void*) = nullptr;
    void* (*at)(void*, std::size_t) = nullptr;
    const void* (*item)(const void*, std::size_t) = nullptr;
    void (*reserve)(void*, std::size_t) = nullptr;
    std::size_t element_size = 0;  // lists: bytes of one element, for the reserve cap
    void* (*text_slot)(void*, std::string&&) = nullptr;
    void* (*u64_slot)(void*, std::uint64_t) = nullptr;
    void (*visit)(const void*, void* ctx, void (*fn)(void* ctx, const void* key, const void* value)) = nullptr;
    // Tuple: the element types in order (elements found via at / item).
    std::span<const TypeOps* const> elements{};
    // Decimal-key maps: replaces the key i of a map keyed 0..n-1 by keys[i].
    void (*rekey)(void*, const std::uint64_t* keys) = nullptr;
    // Sets of u64 (read as lists): adds one element read; a repeat is kept once.
    void (*insert_u64)(void*, std::uint64_t) = nullptr;
    // Maps keyed by u64: the keys' messages say "usize" instead of "u64".
    bool usize_keys = false;
    // Optional u64 stored as a plain u64: 0 stands for no value, null is refused.
    bool zero_for_none = false;
    // Read inside held content by a routine of its own, from the whole value
    // (its objects in their order, repeats kept).
    Result<void> (*read_held)(Value value, void* out) = nullptr;
    // A list, set or tagged enum given as an array in a parsed value (not
    // buffered, default options), read by a routine of its own from the elements.
    Result<void> (*read_elements)(Array elements, void* out) = nullptr;
    // A shared list: its chunks, and the text of chunk c's elements as a text
    // writer of that form writes them at that depth (kept with the chunk).
    std::size_t (*chunk_count)(const void*) = nullptr;
    Result<std::shared_ptr<const std::string>> (*chunk_text)(const void*, std::size_t, TextForm, std::size_t) = nullptr;
};

enum class Presence : std::uint8_t { Required, Optional, Defaulted, OptionalDefaulted };
inline constexpr Presence kOptional = Presence::Optional;

struct FieldDesc {
    std::string_view key;
    std::string_view alt_key;  // a second accepted key, or empty
    const TypeOps* type;
    void* (*get)(void* record);
    Presence presence = Presence::Required;
    void (*make_default)(void* field) = nullptr;  // Defaulted: sets the default
    bool omit_empty = false;  // writers leave the key out when absent or empty
    bool flatten = false;     // a record whose keys stand beside this record's own; it takes the unknown keys
    bool extra = false;       // object form only (see extra_member)
    bool array_required = false;  // an array form must reach it, default or not
    const void* (*view)(const void* record) = nullptr;  // the field, for writers
};

struct RecordDesc {
    std::string_view expecting;  // "struct GroupRecord", "struct variant E::V"
    std::span<const FieldDesc> fields;
    bool open = false;           // unknown keys are skipped
    bool array_form = true;
    bool all_default = false;    // a short array takes defaults for every missing field
};

enum class Shape : std::uint8_t { Unit, Newtype, Struct };

struct VariantDesc {
    constexpr VariantDesc(const char* n) : name(n) {}
    constexpr VariantDesc(std::string_view n) : name(n) {}
    constexpr VariantDesc(std::string_view n, Shape s, const TypeOps* c, void* (*acc)(void*),
                          const void* (*v)(const void*))
        : name(n), shape(s), content(c), access(acc), view(v) {}
    std::string_view name;
    Shape shape = Shape::Unit;
    const TypeOps* content = nullptr;   // newtype value or struct body (a Record)
    void* (*access)(void* e) = nullptr; // the content inside the enum value, once set
    // The same for writers.
    const void* (*view)(const void* e) = nullptr;
    // Writers refuse this variant: "the enum variant {Enum}::{code_name} cannot be serialized".
    std::string_view code_name{};
    bool write_refused = false;
    // A struct variant read by a routine of its own from the content held after
    // its tag (the other members in their order, repeats kept, or the further
    // elements); it fills the content at `out`.
    Result<void> (*read_content)(Value content, void* out) = nullptr;
    constexpr VariantDesc read_by(Result<void> (*reader)(Value, void*)) const {
        VariantDesc v = *this;
        v.read_content = reader;
        return v;
    }
    constexpr VariantDesc refused_in_writing(std::string_view code) const {
        VariantDesc v = *this;
        v.code_name = code;
        v.write_refused = true;
        return v;
    }
};

struct EnumDesc {
    std::string_view name;
    std::span<const VariantDesc> variants;
    std::string_view tag;  // key of an internally tagged enum; empty for the plain form
    std::size_t (*index)(const void*);
    void (*select)(void*, std::size_t);  // makes the value that variant (content default)
    // Names shown in messages and labels, by variant; empty when the enum has none.
    std::span<const std::string_view> display{};
    // The tag must name its variant even in buffered content (no variant index).
    bool tag_names_only = false;
    // Read from text, or from keys held as buffered content, a found null is
    // described as "unit value" (a parsed value still says "null").
    bool held_null_as_unit_value = false;
    // In buffered content a plain enum's value may also be its variant index.
    bool index_in_buffered = false;
};

// Lists of names for messages: "`a`", "`a` or `b`", "one of `a`, `b`, `c`".
std::string name_list(std::span<const std::string_view> names);
std::string field_list(const RecordDesc& record);
// How a found value is described in "invalid type" and "invalid value" texts
// (a null as "null"; a read may word it "unit value", see ReadOptions).
std::string describe(const Value& value);
// The text in double quotes, quote, backslash and control bytes escaped.
std::string debug_quoted(std::string_view text);
// Position of the field named by key (main or alternative), or -1. Allocates nothing.
int match_field(const RecordDesc& record, std::string_view key);
// Position of the variant, or -1. Allocates nothing.
int match_variant(const EnumDesc& e, std::string_view name);
std::string unknown_variant(const EnumDesc& e, std::string_view name);
std::string unknown_field(const RecordDesc& record, std::string_view key);
// Bytes as text, each invalid UTF-8 sequence replaced by U+FFFD.
std::string lossy_utf8(std::string_view bytes);
// The display name of variant i, or its JSON name when the enum has no display names.
std::string_view display_name(const EnumDesc& e, std::size_t i);
// Decimal-key map key: canonical decimal text of a u64, an optional "+" aside.
Result<std::uint64_t> parse_decimal_key(std::string_view key);
// The variant that a buffered value names: its name as a string, or its index
// below the variant count as an unsigned number.
Result<std::size_t> match_variant_from_buffered(const EnumDesc& e, const Value& value);

// ---- type tables ----

template <class T> const TypeOps& ops_of();

namespace detail {
template <class T> struct IsOptional : std::false_type {};
template <class T> struct IsOptional<std::optional<T>> : std::true_type {};
template <class T> struct IsVector : std::false_type {};
template <class T> struct IsVector<std::vector<T>> : std::true_type {};
template <class T> struct IsSharedList : std::false_type {};
template <class T> struct IsSharedList<base::SharedList<T>> : std::true_type {};
template <class T> struct IsArray : std::false_type {};
template <class T, std::size_t N> struct IsArray<std::array<T, N>> : std::true_type {};
template <class T> struct IsTuple : std::false_type {};
template <class... T> struct IsTuple<std::tuple<T...>> : std::true_type {};
template <class A, class B> struct IsTuple<std::pair<A, B>> : std::true_type {};
template <class T> struct IsSet : std::false_type {};
template <class T> struct IsSet<std::set<T>> : std::true_type {};
template <class T> struct IsId : std::false_type {};
template <class Tag> struct IsId<Id<Tag>> : std::true_type {};
template <class T> struct IsMap : std::false_type {};
template <class K, class V> struct IsMap<std::map<K, V>> : std::true_type {};

template <class M> struct MemberOf;
template <class C, class F> struct MemberOf<F C::*> {
    using Class = C;
    using Field = F;
};

template <class T> concept HasRecord = requires(T* p) { json_record(p); };
template <class T> concept HasEnum = requires(T* p) { json_enum(p); };

template <class Map>
void visit_map(const void* p, void* ctx, void (*fn)(void*, const void*, const void*)) {
    for (const auto& [k, v] : *static_cast<const Map*>(p)) fn(ctx, &k, &v);
}

template <class T, std::size_t... I>
std::span<const TypeOps* const> tuple_elements(std::index_sequence<I...>) {
    static const TypeOps* const elements[] = {&ops_of<std::tuple_element_t<I, T>>()...};
    return elements;
}
// Element i of a tuple, as void* (P = void) or const void* (P = const void).
template <class T, class P, std::size_t... I>
P* tuple_at(P* p, std::size_t i, std::index_sequence<I...>) {
    using Tp = std::conditional_t<std::is_const_v<P>, const T, T>;
    P* out = nullptr;
    ((i == I ? (out = &std::get<I>(*static_cast<Tp*>(p)), 0) : 0), ...);
    return out;
}

template <class T> TypeOps make_ops() {
    TypeOps o{TypeKind::Any};
    if constexpr (std::is_same_v<T, std::string>) o.kind = TypeKind::String;
    else if constexpr (std::is_same_v<T, bool>) o.kind = TypeKind::Bool;
    else if constexpr (std::is_same_v<T, std::uint8_t>) o.kind = TypeKind::U8;
    else if constexpr (std::is_same_v<T, std::uint16_t>) o.kind = TypeKind::U16;
    else if constexpr (std::is_same_v<T, std::uint32_t>) o.kind = TypeKind::U32;
    else if constexpr (std::is_same_v<T, std::uint64_t>) o.kind = TypeKind::U64;
    else if constexpr (std::is_same_v<T, std::int64_t>) o.kind = TypeKind::I64;
    else if constexpr (std::is_same_v<T, float>) o.kind = TypeKind::F32;
    else if constexpr (std::is_same_v<T, double>) o.kind = TypeKind::F64;
    else if constexpr (std::is_same_v<T, Value>) o.kind = TypeKind::Any;
    else if constexpr (IsId<T>::value) {
        // An id is its number: read and written as the u64 it holds, which sits at its address.
        static_assert(std::is_standard_layout_v<T> && sizeof(T) == sizeof(std::uint64_t));
        o.kind = TypeKind::U64;
    }
    else if constexpr (IsOptional<T>::value) {
        using I = typename T::value_type;
        o.kind = TypeKind::Optional;
        o.inner = &ops_of<I>();
        o.emplace = [](void* p) -> void* { return &static_cast<T*>(p)->emplace(); };
        o.reset = [](void* p) { static_cast<T*>(p)->reset(); };
        o.held = [](const void* p) -> const void* {
            auto& v = *static_cast<const T*>(p);
            return v ? &*v : nullptr;
        };
    } else if constexpr (IsVector<T>::value) {
        o.kind = TypeKind::List;
        o.inner = &ops_of<typename T::value_type>();
        o.emplace = [](void* p) -> void* { return &static_cast<T*>(p)->emplace_back(); };
        o.reset = [](void* p) { static_cast<T*>(p)->clear(); };
        o.size = [](const void* p) { return static_cast<const T*>(p)->size(); };
        o.at = [](void* p, std::size_t i) -> void* { return &(*static_cast<T*>(p))[i]; };
        o.item = [](const void* p, std::size_t i) -> const void* { return &(*static_cast<const T*>(p))[i]; };
        o.reserve = [](void* p, std::size_t n) { static_cast<T*>(p)->reserve(n); };
        o.element_size = sizeof(typename T::value_type);
    } else if constexpr (IsSharedList<T>::value) {
        using E = typename T::value_type;
        o.kind = TypeKind::List;
        o.inner = &ops_of<E>();
        o.emplace = [](void* p) -> void* { return &static_cast<T*>(p)->emplace_back(); };
        o.reset = [](void* p) { static_cast<T*>(p)->clear(); };
        o.size = [](const void* p) { return static_cast<const T*>(p)->size(); };
        o.at = [](void* p, std::size_t i) -> void* { return &static_cast<T*>(p)->edit(i); };
        o.item = [](const void* p, std::size_t i) -> const void* { return &(*static_cast<const T*>(p))[i]; };
        o.reserve = [](void* p, std::size_t n) { static_cast<T*>(p)->reserve(n); };
        o.element_size = sizeof(E);
        o.chunk_count = [](const void* p) { return static_cast<const T*>(p)->chunk_count(); };
        o.chunk_text = [](const void* p, std::size_t c, TextForm form,
                          std::size_t depth) -> Result<std::shared_ptr<const std::string>> {
            const int key = static_cast<int>(depth) * 2 + static_cast<int>(form);
            return static_cast<const T*>(p)->chunk_text(
                c, key, [&](const std::vector<E>& items) -> Result<std::shared_ptr<const std::string>> {
                    std::string text = VANTORIL_TRY(
                        core::write_elements_text(ops_of<E>(), items.data(), items.size(), sizeof(E), form, depth));
                    return std::make_shared<const std::string>(std::move(text));
                });
        };
    } else if constexpr (IsSet<T>::value) {
        // Written as an array in ascending order; read from an array, repeats kept once.
        static_assert(std::is_same_v<typename T::value_type, std::uint64_t>, "sets hold u64");
        o.kind = TypeKind::List;
        o.inner = &ops_of<std::uint64_t>();
        o.reset = [](void* p) { static_cast<T*>(p)->clear(); };
        o.size = [](const void* p) { return static_cast<const T*>(p)->size(); };
        o.item = [](const void* p, std::size_t i) -> const void* {
            return &*std::next(static_cast<const T*>(p)->begin(), static_cast<std::ptrdiff_t>(i));
        };
        o.insert_u64 = [](void* p, std::uint64_t v) { static_cast<T*>(p)->insert(v); };
        o.visit = [](const void* p, void* ctx, void (*fn)(void*, const void*, const void*)) {
            for (const auto& v : *static_cast<const T*>(p)) fn(ctx, &v, &v);
        };
    } else if constexpr (IsArray<T>::value) {
        o.kind = TypeKind::FixedArray;
        o.inner = &ops_of<typename T::value_type>();
        o.length = std::tuple_size_v<T>;
        o.at = [](void* p, std::size_t i) -> void* { return &(*static_cast<T*>(p))[i]; };
        o.item = [](const void* p, std::size_t i) -> const void* { return &(*static_cast<const T*>(p))[i]; };
    } else if constexpr (IsTuple<T>::value) {
        using Seq = std::make_index_sequence<std::tuple_size_v<T>>;
        o.kind = TypeKind::Tuple;
        o.length = std::tuple_size_v<T>;
        o.elements = tuple_elements<T>(Seq{});
        o.at = [](void* p, std::size_t i) { return tuple_at<T>(p, i, Seq{}); };
        o.item = [](const void* p, std::size_t i) { return tuple_at<T>(p, i, Seq{}); };
    } else if constexpr (IsMap<T>::value) {
        using K = typename T::key_type;
        o.inner = &ops_of<typename T::mapped_type>();
        o.reset = [](void* p) { static_cast<T*>(p)->clear(); };
        o.size = [](const void* p) { return static_cast<const T*>(p)->size(); };
        o.visit = &visit_map<T>;
        if constexpr (std::is_same_v<K, std::string>) {
            o.kind = TypeKind::TextMap;
            o.text_slot = [](void* p, std::string&& k) -> void* { return &(*static_cast<T*>(p))[std::move(k)]; };
        } else {
            // A typed id key is its number, as a typed id value is.
            static_assert(std::is_same_v<K, std::uint64_t> || IsId<K>::value, "map keys are text, u64 or ids");
            o.kind = TypeKind::U64Map;
            o.u64_slot = [](void* p, std::uint64_t k) -> void* { return &(*static_cast<T*>(p))[K(k)]; };
        }
    } else if constexpr (HasRecord<T>) {
        o.kind = TypeKind::Record;
        o.record = &json_record(static_cast<T*>(nullptr));
    } else if constexpr (HasEnum<T>) {
        o.kind = TypeKind::Enum;
        o.enumeration = &json_enum(static_cast<T*>(nullptr));
    } else {
        static_assert(sizeof(T) == 0, "type has no JSON declaration");
    }
    return o;
}
}  // namespace detail

template <class T> const TypeOps& ops_of() {
    static const TypeOps ops = detail::make_ops<T>();
    return ops;
}

// Field descriptors: field<&R::member>("key"), optional field, defaulted field.
template <auto M>
FieldDesc field(std::string_view key, Presence presence = Presence::Required, std::string_view alt_key = {}) {
    using Info = detail::MemberOf<decltype(M)>;
    using C = typename Info::Class;
    FieldDesc d{key, alt_key, &ops_of<typename Info::Field>(),
                [](void* r) -> void* { return &(static_cast<C*>(r)->*M); }, presence};
    d.view = [](const void* r) -> const void* { return &(static_cast<const C*>(r)->*M); };
    return d;
}

// A field whose missing key takes Make() (or the value-initialised default).
template <auto M, auto Make = nullptr>
FieldDesc defaulted(std::string_view key, bool optional = false) {
    using Info = detail::MemberOf<decltype(M)>;
    using F = typename Info::Field;
    FieldDesc d = field<M>(key, optional ? Presence::OptionalDefaulted : Presence::Defaulted);
    d.make_default = [](void* f) {
        if constexpr (std::is_same_v<decltype(Make), std::nullptr_t>) *static_cast<F*>(f) = F{};
        else *static_cast<F*>(f) = Make();
    };
    return d;
}

// Type tables of the same storage read and written differently: a u64 count whose
// messages say "usize" (u64, optional or list of u64), a decimal-key map (std::map
// from u64), a path held as text.
template <class T> const TypeOps& usize_ops() {
    static const TypeOps ops = [] {
        TypeOps o = detail::make_ops<T>();
        if constexpr (std::is_same_v<T, std::uint64_t>) o.kind = TypeKind::Usize;
        else o.inner = &usize_ops<typename T::value_type>();
        return o;
    }();
    return ops;
}
namespace detail {
template <class K> constexpr bool kU64Key = std::is_same_v<K, std::uint64_t> || IsId<K>::value;
template <class K> constexpr std::uint64_t key_number(const K& k) {
    if constexpr (IsId<K>::value) return k.value();
    else return k;
}
}  // namespace detail
template <class M> const TypeOps& usize_key_map_ops() {
    static_assert(detail::kU64Key<typename M::key_type>, "usize-keyed maps are keyed by u64 or ids");
    static const TypeOps ops = [] {
        TypeOps o = detail::make_ops<M>();
        o.usize_keys = true;
        return o;
    }();
    return ops;
}
template <class M> const TypeOps& decimal_key_map_ops() {
    using K = typename M::key_type;
    static_assert(detail::kU64Key<K>, "decimal-key maps are keyed by u64 or ids");
    static const TypeOps ops = [] {
        TypeOps o = detail::make_ops<M>();
        o.kind = TypeKind::DecimalKeyMap;
        o.rekey = [](void* p, const std::uint64_t* keys) {
            auto& m = *static_cast<M*>(p);
            M fresh;
            for (auto& [k, v] : m) fresh.insert_or_assign(K(keys[detail::key_number(k)]), std::move(v));
            m = std::move(fresh);
        };
        return o;
    }();
    return ops;
}
const TypeOps& path_ops();
// An optional u64 stored as a plain u64 with 0 for no value.
const TypeOps& zero_for_none_ops();

// The field declared by M read and written with the given table.
template <auto M>
FieldDesc retyped(FieldDesc d, const TypeOps& ops) {
    d.type = &ops;
    return d;
}
// The ops of T with its array form in parsed values read by Reader.
template <class T, Result<T> (*Reader)(Array)> const TypeOps& array_read_by() {
    static const TypeOps ops = [] {
        TypeOps o = ops_of<T>();
        o.read_elements = [](Array elements, void* out) -> Result<void> {
            auto read = Reader(std::move(elements));
            if (!read) return read.failure();
            *static_cast<T*>(out) = std::move(read).value();
            return {};
        };
        return o;
    }();
    return ops;
}
// The field declared by M, its array form read by Reader (array_read_by).
template <auto M, auto Reader>
FieldDesc array_read_by(FieldDesc d) {
    return retyped<M>(d, array_read_by<typename detail::MemberOf<decltype(M)>::Field, Reader>());
}
template <auto M>
FieldDesc usize_field(std::string_view key, Presence presence = Presence::Required) {
    return retyped<M>(field<M>(key, presence), usize_ops<typename detail::MemberOf<decltype(M)>::Field>());
}
template <auto M, auto Make = nullptr>
FieldDesc usize_defaulted(std::string_view key, bool optional = false) {
    return retyped<M>(defaulted<M, Make>(key, optional), usize_ops<typename detail::MemberOf<decltype(M)>::Field>());
}
template <auto M>
FieldDesc usize_key_map_defaulted(std::string_view key) {
    return retyped<M>(defaulted<M>(key), usize_key_map_ops<typename detail::MemberOf<decltype(M)>::Field>());
}
template <auto M>
FieldDesc decimal_key_map_field(std::string_view key, Presence presence = Presence::Required) {
    using F = typename detail::MemberOf<decltype(M)>::Field;
    FieldDesc d = retyped<M>(field<M>(key, presence), decimal_key_map_ops<F>());
    if (presence != Presence::Required) d.make_default = [](void* f) { static_cast<F*>(f)->clear(); };
    return d;
}
template <auto M>
FieldDesc path_field(std::string_view key, Presence presence = Presence::Required) {
    static_assert(std::is_same_v<typename detail::MemberOf<decltype(M)>::Field, std::string>, "paths are held as text");
    return retyped<M>(field<M>(key, presence), path_ops());
}
template <auto M>
FieldDesc zero_for_none_field(std::string_view key, Presence presence = Presence::Required) {
    static_assert(std::is_same_v<typename detail::MemberOf<decltype(M)>::Field, std::optional<std::uint64_t>>,
                  "a zero-for-none field holds an optional u64");
    return retyped<M>(field<M>(key, presence), zero_for_none_ops());
}
// Writers leave the field out when it is absent (optional) or empty (list, map).
inline FieldDesc omit_empty(FieldDesc d) {
    d.omit_empty = true;
    return d;
}
// A member kept beside a record's own fields: read and written in the object form
// only, it is no position of the array form and is not counted in "with N
// elements". In a lenient record a value that does not read (or a repeated key)
// is dropped as if absent, so the member never fails a record that reads without
// it. It must have a default.
inline FieldDesc extra_member(FieldDesc d) {
    d.extra = true;
    return d;
}
// A field with a default in the object form that an array form must still give
// (if only as null): a shorter array fails at its position.
inline FieldDesc required_in_array(FieldDesc d) {
    d.array_required = true;
    return d;
}
// A record (or an internally tagged enum) whose keys stand at this record's level:
// it is read from the keys this record does not know, which are held in their
// order instead of refused, and written beside this record's own keys. A flattened
// tagged enum reads its held keys as buffered content.
template <auto M>
FieldDesc flattened() {
    FieldDesc d = field<M>({});
    d.flatten = true;
    return d;
}

// The key its class's record declares for the member M, so a writer that adds to
// a written record finds what it adds to by the record's own name for it. Empty
// when no field of the record holds M.
template <auto M> std::string_view field_key() {
    using C = typename detail::MemberOf<decltype(M)>::Class;
    static const C probe{};
    for (const FieldDesc& f : json_record(static_cast<C*>(nullptr)).fields)
        if (!f.flatten && f.view(&probe) == &(probe.*M)) return f.key;
    return {};
}

// A newtype or struct variant whose content is the member M of the enum's type.
template <auto M>
VariantDesc member_variant(std::string_view name, Shape shape) {
    using Info = detail::MemberOf<decltype(M)>;
    using E = typename Info::Class;
    return VariantDesc(
        name, shape, &ops_of<typename Info::Field>(), [](void* e) -> void* { return &(static_cast<E*>(e)->*M); },
        [](const void* e) -> const void* { return &(static_cast<const E*>(e)->*M); });
}
// A variant whose content is alternative I of the std::variant member M.
template <auto M, std::size_t I>
VariantDesc alternative_variant(std::string_view name, Shape shape) {
    using Info = detail::MemberOf<decltype(M)>;
    using E = typename Info::Class;
    using Content = std::variant_alternative_t<I, typename Info::Field>;
    return VariantDesc(
        name, shape, &ops_of<Content>(), [](void* e) -> void* { return &std::get<I>(static_cast<E*>(e)->*M); },
        [](const void* e) -> const void* { return &std::get<I>(static_cast<const E*>(e)->*M); });
}

// Index access for enums held as a std::variant member `value`: the index, and
// making the value alternative i (kept when it already is).
template <class E> std::size_t variant_index(const void* e) { return static_cast<const E*>(e)->value.index(); }
namespace detail {
template <class E, std::size_t... I>
void emplace_at(E& e, std::size_t i, std::index_sequence<I...>) {
    ((i == I ? (e.value.template emplace<I>(), 0) : 0), ...);
}
}  // namespace detail
template <class E> void variant_select(void* p, std::size_t i) {
    auto& e = *static_cast<E*>(p);
    if (e.value.index() == i) return;
    detail::emplace_at(e, i, std::make_index_sequence<std::variant_size_v<decltype(e.value)>>{});
}

// Index access for enums held as a C++ enum with declaration-ordered values.
template <class E> std::size_t enum_index(const void* p) { return static_cast<std::size_t>(*static_cast<const E*>(p)); }
template <class E> void enum_select(void* p, std::size_t i) { *static_cast<E*>(p) = static_cast<E>(i); }

// Declares json_enum(E*) for a unit-only enum whose values follow the names' order.
#define VANTORIL_JSON_UNIT_ENUM(E, Name, ...)                                                     \
    const ::vantoril::json::EnumDesc& json_enum(E*) {                                            \
        static constexpr ::vantoril::json::VariantDesc variants[] = {__VA_ARGS__};                \
        static const ::vantoril::json::EnumDesc desc{Name, variants, {},                          \
                                                     &::vantoril::json::enum_index<E>,            \
                                                     &::vantoril::json::enum_select<E>};          \
        return desc;                                                                              \
    }

// The same with display names: Display is an array of std::string_view by variant.
#define VANTORIL_JSON_UNIT_ENUM_SHOWN(E, Name, Display, ...)                                      \
    const ::vantoril::json::EnumDesc& json_enum(E*) {                                            \
        static constexpr ::vantoril::json::VariantDesc variants[] = {__VA_ARGS__};                \
        static const ::vantoril::json::EnumDesc desc{Name, variants, {},                          \
                                                     &::vantoril::json::enum_index<E>,            \
                                                     &::vantoril::json::enum_select<E>, Display}; \
        return desc;                                                                              \
    }

// ---- entry points (type-erased core) ----

// Wording options of a read.
struct ReadOptions {
    // Some readers describe a found null as "unit value" rather than "null".
    bool null_as_unit_value = false;
    // When false, an array form that ends early names the first missing member
    // even where that member has a default.
    bool short_arrays_take_defaults = true;
    // The body of an internally tagged enum read from a parsed value is read as
    // buffered content (its tag is still read from the value).
    bool tagged_bodies_buffered = false;
    // Records whose array form may end before an optional field, which is then
    // absent (elsewhere such a field must be given, if only as null).
    std::span<const RecordDesc* const> short_arrays_omit_optionals{};
};

namespace core {
Result<void> read_variant_content(const RecordDesc& body, Value& content, void* out);
Result<void> read_held_value(const TypeOps& ops, Value& value, void* out);
Result<void> read_text(const TypeOps& ops, std::string_view text, bool validate_utf8, void* out,
                       const ReadOptions& options = {});
Result<void> read_value(const TypeOps& ops, Value& value, bool buffered, void* out, const ReadOptions& options = {});
Value write_value(const TypeOps& ops, const void* in);
std::string write_text(const TypeOps& ops, const void* in, TextForm form);
Result<Value> try_write_value(const TypeOps& ops, const void* in);
Result<std::string> try_write_text(const TypeOps& ops, const void* in, TextForm form);
Result<std::uint64_t> try_measure_text(const TypeOps& ops, const void* in, TextForm form);
}  // namespace core

// Reads a whole document (text already valid UTF-8); errors carry " at line L column C".
template <class T> Result<T> read_record_from_text(std::string_view text, const ReadOptions& options = {}) {
    T out{};
    VANTORIL_TRY(core::read_text(ops_of<T>(), text, false, &out, options));
    return out;
}
// Reads a whole document from bytes; strings must be valid UTF-8.
template <class T> Result<T> read_record_from_bytes(std::string_view bytes, const ReadOptions& options = {}) {
    T out{};
    VANTORIL_TRY(core::read_text(ops_of<T>(), bytes, true, &out, options));
    return out;
}
// Reads from a parsed value, taking it over.
template <class T> Result<T> read_from_value(Value value, const ReadOptions& options = {}) {
    T out{};
    VANTORIL_TRY(core::read_value(ops_of<T>(), value, false, &out, options));
    return out;
}
// Reads from buffered content (the held body of a tagged variant), taking it over.
template <class T> Result<T> read_from_buffered(Value value, const ReadOptions& options = {}) {
    T out{};
    VANTORIL_TRY(core::read_value(ops_of<T>(), value, true, &out, options));
    return out;
}
// Content held after a tag, read as the struct body T of a command channel
// variant: an object of the other members in their order (a repeat refused), or
// an array of the further elements. A held null is worded "unit value".
template <class T> Result<T> read_variant_content(Value content) {
    T out{};
    VANTORIL_TRY(core::read_variant_content(json_record(static_cast<T*>(nullptr)), content, &out));
    return out;
}
// A whole value held inside such content, read as T under the same rules.
template <class T> Result<T> read_held_value(Value value) {
    T out{};
    VANTORIL_TRY(core::read_held_value(ops_of<T>(), value, &out));
    return out;
}
// Adapters that let a named reader of T stand in a descriptor.
template <class T, Result<T> (*Reader)(Value)> Result<void> read_into(Value value, void* out) {
    auto read = Reader(std::move(value));
    if (!read) return read.failure();
    *static_cast<T*>(out) = std::move(read).value();
    return {};
}

// A list read from an array's elements in order, each by T's own reading; room
// is made up front for at most 1 MiB of records, and the first element that
// fails gives the error.
template <class T> Result<std::vector<T>> read_list_elements(Array elements) {
    constexpr std::size_t kMostReserved = std::max<std::size_t>(1, (std::size_t{1} << 20) / sizeof(T));
    std::vector<T> out;
    out.reserve(std::min(elements.size(), kMostReserved));
    for (Value& element : elements) {
        Result<T> read = read_from_value<T>(std::move(element));
        if (!read) return read.failure();
        out.push_back(std::move(read).value());
    }
    return out;
}

// Writers of types that cannot fail (a refused variant or a bad path gives null / empty text).
// A list, set, map, pair or fixed array of records is written by these same
// writers over the element's declaration, so no record has a list writer of its
// own: lists become arrays in list order (room made first), sets iterate in the
// declared order, maps give objects with sorted keys and an absent optional null.
template <class T> Value write_to_value(const T& in) { return core::write_value(ops_of<T>(), &in); }
template <class T> std::string write_to_text(const T& in, TextForm form) { return core::write_text(ops_of<T>(), &in, form); }
// Writers that report a failure ("the enum variant E::V cannot be serialized",
// "path contains invalid UTF-8 characters"); no partial result leaves them.
template <class T> Result<Value> try_write_to_value(const T& in) { return core::try_write_value(ops_of<T>(), &in); }
template <class T> Result<std::string> try_write_to_text(const T& in, TextForm form) {
    return core::try_write_text(ops_of<T>(), &in, form);
}
// The length of the text try_write_to_text gives, without keeping the text.
template <class T> Result<std::uint64_t> try_measure_text(const T& in, TextForm form) {
    return core::try_measure_text(ops_of<T>(), &in, form);
}
template <class E>
    requires detail::HasEnum<E>
std::string_view display_name(E value) {
    const EnumDesc& e = json_enum(static_cast<E*>(nullptr));
    return display_name(e, e.index(&value));
}

}  // namespace vantoril::json
