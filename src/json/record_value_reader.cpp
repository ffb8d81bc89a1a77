// Records from parsed values and from buffered content (the held body of a
// tagged variant): the value source of the generic reader, and the tagged-enum
// forms that only values have.
#include <algorithm>
#include <utility>

#include "json/record_read.h"

namespace vantoril::json {
namespace record_core {
namespace {

// Integer key of a keyed collection: the decimal number alone inside the quotes.
Result<std::uint64_t> u64_key_of(std::string_view key, bool usize) {
    static constexpr std::string_view kNotNumber = "invalid value: expected key to be a number in quotes";
    if (key.empty() || !(key[0] == '-' || (key[0] >= '0' && key[0] <= '9'))) return fail(std::string(kNotNumber));
    TextCursor cur(key, false);
    Number n;
    if (!cur.read_number(n)) return fail(cur.message());
    if (!cur.at_end()) return fail(std::string(kNotNumber));
    static const TypeOps u64_ops{TypeKind::U64};
    static const TypeOps usize_ops{TypeKind::Usize};
    std::uint64_t out = 0;
    VANTORIL_TRY(take_number(usize ? usize_ops : u64_ops, n, &out));
    return out;
}

Result<void> read_tagged_value(const EnumDesc& e, Value& v, void* out, const ValueContext& c);
Result<void> read_tagged_entries(const EnumDesc& e, std::vector<Object::Entry>& held, void* out,
                                 const ValueContext& c, bool rest_in_text_order);

// A value taken whole from held text content is made a parsed value: each
// object sorted, keeping the last of each repeated key.
void sort_held(Value& v) {
    if (v.is_array()) {
        for (Value& element : v.as_array()) sort_held(element);
        return;
    }
    if (!v.is_object()) return;
    Object& o = v.as_object();
    bool sorted = true;
    for (auto it = o.begin(); it != o.end(); ++it) {
        sort_held(it->second);
        if (it != o.begin() && !(std::string_view((it - 1)->first) < std::string_view(it->first))) sorted = false;
    }
    if (sorted) return;
    std::vector<Object::Entry> entries;
    entries.reserve(o.size());
    for (Object::Entry& entry : o) entries.emplace_back(std::string_view(entry.first), std::move(entry.second));
    v = Value(Object::from_entries(std::move(entries)));
}

class ValueSource {
public:
    struct Seq {
        Array* array = nullptr;
        std::size_t next = 0;
    };
    struct Map {
        Object::Entry* next = nullptr;
        Object::Entry* end = nullptr;
        Object::Entry* at = nullptr;
    };

    static constexpr bool kParsedValues = true;

    ValueSource(Value* v, const ValueContext& c) : cur_(v), c_(c) {}

    // The members of held entries, as if an object had been opened on them.
    static Map over(Object::Entry* entries, std::size_t count) { return Map{entries, entries + count}; }

    Token peek() const {
        switch (cur_->kind()) {
            case Kind::Null: return Token::Null;
            case Kind::Bool: return Token::Bool;
            case Kind::Unsigned:
            case Kind::Signed:
            case Kind::Float: return Token::Number;
            case Kind::String: return Token::String;
            case Kind::Array: return Token::Array;
            case Kind::Object: return Token::Object;
        }
        return Token::Other;
    }
    Failure type_error(std::string_view expected) const {
        return fail(invalid_type(describe(*cur_, c_.options), expected));
    }
    static Failure fail_here(std::string message) { return fail(std::move(message)); }

    static Result<void> take_null() { return {}; }
    Result<void> take_bool(bool& out) const {
        out = cur_->as_bool();
        return {};
    }
    Result<void> take_number(Number& out) const {
        number_of(*cur_, out);
        return {};
    }
    Result<void> take_string(std::string& out) const {
        out = std::move(cur_->as_string());
        return {};
    }
    Result<void> take_text(std::string_view& out) const {
        out = cur_->as_string();
        return {};
    }
    Result<void> take_value(Value& out) const {
        out = std::move(*cur_);
        if (c_.text_order) sort_held(out);
        return {};
    }
    Result<void> take_held_value(Value& out) const { return take_value(out); }
    // The value as held, its objects' order and repeats kept.
    Result<void> take_unsorted_value(Value& out) const {
        out = std::move(*cur_);
        return {};
    }
    static Result<void> skip() { return {}; }
    // The value read on its own: ok false when it does not read.
    Result<void> try_read(const TypeOps& t, void* out, bool& ok) const {
        ValueSource s(cur_, c_);
        ok = static_cast<bool>(read(t, s, out));
        return {};
    }

    Result<void> begin_array(Seq& seq) const {
        seq = Seq{&cur_->as_array()};
        return {};
    }
    static std::size_t size_hint(const Seq& seq) { return seq.array->size(); }
    Result<void> next_element(Seq& seq, Step& step) {
        if (seq.next >= seq.array->size()) {
            step = Step::End;
            return {};
        }
        cur_ = &(*seq.array)[seq.next++];
        step = Step::Item;
        return {};
    }
    static void end_array(Seq&) {}
    // More elements than a fixed group takes.
    static Result<void> end_fixed(Seq& seq, std::size_t n, bool in_sequence_wording) {
        const std::size_t size = seq.array->size();
        if (size <= n) return {};
        return fail(invalid_length(size, in_sequence_wording ? in_sequence(n) : "fewer elements in array"));
    }

    Result<void> begin_object(Map& map) const {
        Object& o = cur_->as_object();
        map = o.empty() ? Map{} : over(&*o.begin(), o.size());
        return {};
    }
    Result<void> next_member(Map& map, Step& step) {
        if (map.next == map.end) {
            step = Step::End;
            return {};
        }
        map.at = map.next++;
        cur_ = &map.at->second;
        step = Step::Item;
        return {};
    }
    // Buffered content too is a parsed value: its keys are always text, so no
    // key fails as a "field identifier" and no field is named by its number.
    static Result<void> key(const Map& map, std::string_view& out) {
        out = map.at->first;
        return {};
    }
    static Result<void> u64_key(const Map& map, std::uint64_t& out, bool usize) {
        auto key = u64_key_of(map.at->first, usize);
        if (!key) return key.failure();
        out = *key;
        return {};
    }
    static Result<void> colon() { return {}; }
    static void end_object(Map&) {}

    // A plain enum's object: exactly one member.
    Result<void> begin_single(Map& map) {
        if (cur_->as_object().size() != 1) return fail("invalid value: map, expected map with a single key");
        VANTORIL_TRY(begin_object(map));
        Step step{};
        return next_member(map, step);
    }
    static Result<void> end_single(Map&) { return {}; }
    // A struct variant's body is an object; in buffered content also an array.
    bool takes_struct_body(Token token) const {
        return token == Token::Object || (c_.buffered && token == Token::Array);
    }
    bool empty_object() const { return cur_->is_object() && cur_->as_object().empty(); }
    Failure not_a_plain_enum() const { return type_error("string or map"); }

    Result<void> read_tagged(const EnumDesc& e, void* out) const { return read_tagged_value(e, *cur_, out, c_); }
    Result<void> read_flattened(const FieldDesc& f, std::vector<Object::Entry>& held, void* out) const {
        return read_flattened_value(f, held, out, c_);
    }

    bool buffered() const { return c_.buffered; }
    const ReadOptions& options() const { return c_.options; }

private:
    Value* cur_;
    const ValueContext& c_;
};

// A tag value: a name, or in buffered content an index below the count. It serves
// every enum tagged by a key, over the enum's variant table.
Result<std::size_t> read_tag(const EnumDesc& e, const Value& tag, const ValueContext& c) {
    if (tag.is_string()) {
        const int idx = match_variant(e, tag.as_string());
        if (idx < 0) return fail(unknown_variant(e, tag.as_string()));
        return static_cast<std::size_t>(idx);
    }
    if (c.buffered && !e.tag_names_only && !c.tags_named && tag.kind() == Kind::Unsigned) {
        if (tag.as_u64() < e.variants.size()) return static_cast<std::size_t>(tag.as_u64());
        return fail("invalid value: " + describe(tag, c.options) + ", expected variant index 0 <= i < " +
                    std::to_string(e.variants.size()));
    }
    return fail(invalid_type(describe(tag, c.options), "variant identifier"));
}

// A tagged enum from an object of held text content, which is unsorted: its
// members taken in their order.
Result<void> read_tagged_in_text_order(const EnumDesc& e, Object& o, void* out, const ValueContext& c) {
    std::vector<Object::Entry> held;
    held.reserve(o.size());
    for (Object::Entry& m : o) held.emplace_back(std::string_view(m.first), std::move(m.second));
    return read_tagged_entries(e, held, out, c, true);
}

// The body of a tagged enum read from a value, its tag among the object's keys or
// first in an array.
Result<void> read_tagged_body(const EnumDesc& e, Value& v, void* out, const ValueContext& c) {
    if (v.is_object()) {
        Object& o = v.as_object();
        if (c.text_order) return read_tagged_in_text_order(e, o, out, c);
        const Value* tag = o.find(e.tag);
        if (!tag) return fail(missing_field(e.tag));
        auto idx = read_tag(e, *tag, c);
        if (!idx) return idx.failure();
        o.erase(e.tag);
        const VariantDesc& var = e.variants[*idx];
        e.select(out, *idx);
        if (var.shape == Shape::Unit) return {};
        if (var.shape == Shape::Struct && var.read_content) return var.read_content(std::move(v), var.access(out));
        if (var.shape == Shape::Struct) {
            ValueSource s(&v, c);
            ValueSource::Map map{};
            VANTORIL_TRY(s.begin_object(map));
            return read_members(*var.content->record, s, map, var.access(out));
        }
        return read_value_into(*var.content, v, var.access(out), c);
    }
    if (v.is_array()) {
        Array& a = v.as_array();
        if (a.empty()) return fail(missing_field(e.tag));
        auto idx = read_tag(e, a[0], c);
        if (!idx) return idx.failure();
        Array rest(std::make_move_iterator(a.begin() + 1), std::make_move_iterator(a.end()));
        return read_tagged_body_array(e, *idx, rest, out, c);
    }
    return fail(invalid_type(describe(v, c.options), "internally tagged enum " + std::string(e.name)));
}

Result<void> read_tagged_value(const EnumDesc& e, Value& v, void* out, const ValueContext& c) {
    if (c.buffered) {
        ValueContext held = c;
        held.options = held_options(c.options, e);
        return read_tagged_body(e, v, out, held);
    }
    if (!c.options.tagged_bodies_buffered) return read_tagged_body(e, v, out, c);
    // The tag is read as from the value; the rest as buffered content.
    ValueContext body = c;
    body.buffered = true;
    body.tags_named = true;
    return read_tagged_body(e, v, out, body);
}

// An internally tagged enum from held entries in their source order (buffered
// content: a numeric tag is a variant index). A rest that is neither a unit nor
// a struct is read as an object, which keeps the entries' order when
// `rest_in_text_order`.
Result<void> read_tagged_entries(const EnumDesc& e, std::vector<Object::Entry>& held, void* out,
                                 const ValueContext& c, bool rest_in_text_order) {
    std::size_t tag_at = held.size();
    for (std::size_t i = 0; i < held.size(); ++i) {
        if (held[i].first != e.tag) continue;
        if (tag_at != held.size()) return fail(duplicate_field(e.tag));
        tag_at = i;
    }
    if (tag_at == held.size()) return fail(missing_field(e.tag));
    auto idx = read_tag(e, held[tag_at].second, c);
    if (!idx) return idx.failure();
    held.erase(held.begin() + static_cast<std::ptrdiff_t>(tag_at));
    const VariantDesc& var = e.variants[*idx];
    e.select(out, *idx);
    if (var.shape == Shape::Unit) return {};
    if (var.shape == Shape::Struct) return read_struct_held(var, held, var.access(out), c);
    Value rest(rest_in_text_order ? Object::from_sorted(std::move(held)) : Object::from_entries(std::move(held)));
    return read_value_into(*var.content, rest, var.access(out), c);
}

}  // namespace

Result<void> read_value_into(const TypeOps& t, Value& v, void* out, const ValueContext& c) {
    ValueSource s(&v, c);
    return read(t, s, out);
}

Result<void> read_held_fields(const RecordDesc& r, std::vector<Object::Entry>& held, void* out,
                              const ValueContext& c, bool lenient) {
    ValueSource s(nullptr, c);
    ValueSource::Map map = ValueSource::over(held.data(), held.size());
    return read_members(r, s, map, out, lenient);
}

Result<void> read_struct_held(const VariantDesc& var, std::vector<Object::Entry>& held, void* out,
                              const ValueContext& c) {
    if (!var.read_content) return read_held_fields(*var.content->record, held, out, c, false);
    return var.read_content(Value(Object::from_sorted(std::move(held))), out);
}

// A flattened tagged enum reads its held keys as buffered content on every path.
Result<void> read_flattened_value(const FieldDesc& f, std::vector<Object::Entry>& held, void* out,
                                  const ValueContext& c) {
    if (f.type->kind != TypeKind::Enum) return read_held_fields(*f.type->record, held, out, c, true);
    const EnumDesc& e = *f.type->enumeration;
    return read_tagged_entries(e, held, out, ValueContext{true, false, held_options(c.options, e), c.text_order},
                               false);
}

Result<void> read_tagged_body_array(const EnumDesc& e, std::size_t idx, Array& rest, void* out,
                                    const ValueContext& c) {
    const VariantDesc& var = e.variants[idx];
    e.select(out, idx);
    if (var.shape == Shape::Unit) {
        if (!rest.empty()) return fail(invalid_length(rest.size(), in_sequence(0)));
        return {};
    }
    Value whole(std::move(rest));
    if (var.shape == Shape::Newtype) return read_value_into(*var.content, whole, var.access(out), c);
    if (var.read_content) return var.read_content(std::move(whole), var.access(out));
    ValueSource s(&whole, c);
    ValueSource::Seq seq{};
    VANTORIL_TRY(s.begin_array(seq));
    return read_array_form(*var.content->record, s, seq, var.access(out), true);
}

}  // namespace record_core

Result<std::size_t> match_variant_from_buffered(const EnumDesc& e, const Value& value) {
    return record_core::read_tag(e, value, record_core::ValueContext{true, false, {}});
}

namespace core {

namespace {
// Held content of the command channel: buffered, in text order, nulls worded "unit value".
record_core::ValueContext held_content_context() {
    ReadOptions options;
    options.null_as_unit_value = true;
    return record_core::ValueContext{true, false, options, true};
}
}  // namespace

Result<void> read_variant_content(const RecordDesc& body, Value& content, void* out) {
    const record_core::ValueContext c = held_content_context();
    if (content.is_object()) {
        std::vector<Object::Entry> held;
        held.reserve(content.as_object().size());
        for (Object::Entry& m : content.as_object()) held.emplace_back(std::string_view(m.first), std::move(m.second));
        return record_core::read_held_fields(body, held, out, c, false);
    }
    if (content.is_array()) {
        record_core::ValueSource s(&content, c);
        record_core::ValueSource::Seq seq{};
        VANTORIL_TRY(s.begin_array(seq));
        return record_core::read_array_form(body, s, seq, out, true);
    }
    return fail(record_core::invalid_type(record_core::describe(content, c.options), body.expecting));
}

Result<void> read_held_value(const TypeOps& ops, Value& value, void* out) {
    return record_core::read_value_into(ops, value, out, held_content_context());
}

Result<void> read_value(const TypeOps& ops, Value& value, bool buffered, void* out, const ReadOptions& options) {
    Value taken = std::move(value);
    return record_core::read_value_into(ops, taken, out, record_core::ValueContext{buffered, false, options});
}

}  // namespace core
}  // namespace vantoril::json
