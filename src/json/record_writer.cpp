// Records to a parsed value or to text: one writer over two sinks with the same
// steps, the text writer and a value builder. Writers read through const accessors.
#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "json/record_core.h"
#include "json/writer.h"
#include "base/utf8.h"

namespace vantoril::json {
namespace {

// Builds a Value with the steps of TextWriter. Object members keep the value's
// order of keys; a repeated key keeps the later value.
class ValueBuilder {
public:
    void begin_object() { open(Value(Object())); }
    void end_object() { close(); }
    void begin_array() { open(Value(Array())); }
    // Room for the whole list before its first element is written.
    void reserve_elements(std::size_t n) { open_.back().as_array().reserve(n); }
    void end_array() { close(); }
    // The name waits in the innermost container's slot until the next put moves it out, so an
    // object must be open and each key needs its value before the next key overwrites it.
    void key(std::string_view name) { keys_.back().assign(name); }

    void null() { put(Value()); }
    void boolean(bool b) { put(Value(b)); }
    void u64(std::uint64_t v) { put(Value(v)); }
    void i64(std::int64_t v) { put(Value(v)); }
    // JSON has no NaN or infinity, so both become null here; f32 passes through this check as
    // well.
    void f64(double v) { put(std::isfinite(v) ? Value(v) : Value()); }
    void f32(float v) { f64(static_cast<double>(v)); }
    void string(std::string_view s) { put(Value(s)); }
    void value(const Value& v) { put(v); }

    // Moves the root out, so call it once, after the outermost container is closed.
    Value take() { return std::move(root_); }

private:
    // Pushes to both stacks, arrays included, so that open_ and keys_ stay the same length and
    // their backs belong to the same container.
    void open(Value container) {
        open_.push_back(std::move(container));
        keys_.emplace_back();
    }
    // Both stacks are popped before put, which then sees the parent and the parent's pending key.
    // For {"a":[1]}, the finished array leaves the stack first and is then stored under "a".
    void close() {
        Value done = std::move(open_.back());
        open_.pop_back();
        keys_.pop_back();
        put(std::move(done));
    }
    void put(Value v) {
        // With nothing open the value is the whole result: a lone scalar or the outermost
        // container just closed.
        if (open_.empty()) {
            root_ = std::move(v);
            return;
        }
        Value& top = open_.back();
        if (top.is_array()) top.as_array().push_back(std::move(v));
        else top.as_object().set(std::move(keys_.back()), std::move(v));
    }

    std::vector<Value> open_;        // containers being built, innermost last
    std::vector<std::string> keys_;  // the pending key of each
    Value root_;
};

const void* content_of(const VariantDesc& var, const void* e) { return var.view(e); }
const void* item_of(const TypeOps& t, const void* in, std::size_t i) { return t.item(in, i); }

// Absent optional or empty list or map: left out by an omit-empty field.
bool is_empty(const TypeOps& t, const void* in) {
    switch (t.kind) {
        // Looks one level deep: an optional that holds an empty list counts as present and is
        // written.
        case TypeKind::Optional: return t.held(in) == nullptr;
        case TypeKind::List:
        case TypeKind::TextMap:
        case TypeKind::U64Map:
        case TypeKind::DecimalKeyMap: return t.size(in) == 0;
        default: return false;
    }
}

Failure refused_variant(const EnumDesc& e, const VariantDesc& var) {
    return fail("the enum variant " + std::string(e.name) + "::" + std::string(var.code_name) + " cannot be serialized");
}

// Declared ahead because write, write_fields and write_tag_and_body call one another.
template <class Sink> Result<void> write(const TypeOps& t, const void* in, Sink& w);

template <class Sink> Result<void> write_fields(const RecordDesc& r, const void* in, Sink& w);

// The tag member and the body's members of an internally tagged enum.
template <class Sink> Result<void> write_tag_and_body(const EnumDesc& e, const void* in, Sink& w) {
    const VariantDesc& var = e.variants[e.index(in)];
    // Checked here as well as in write, because a flattened enum arrives straight from
    // write_fields.
    if (var.write_refused) return refused_variant(e, var);
    w.key(e.tag);
    w.string(var.name);
    // The fields go into the object the caller has already opened, so no begin_object is called
    // here.
    if (var.shape == Shape::Struct) return write_fields(*var.content->record, content_of(var, in), w);
    if (var.shape == Shape::Newtype) {
        // A newtype's content stands beside the tag when it is written as an object.
        ValueBuilder content;
        // Whether the content is an object is known once it has been written, so it is built aside
        // instead of going straight to the sink.
        VANTORIL_TRY(write(*var.content, content_of(var, in), content));
        Value body = content.take();
        if (!body.is_object()) return {};
        for (const auto& [k, member] : body.as_object()) {
            // The tag is already written. A body member of the same name would repeat the key in
            // text, and in a ValueBuilder it would replace the variant's name.
            if (k == e.tag) continue;
            w.key(k);
            w.value(member);
        }
    }
    return {};
}

template <class Sink> Result<void> write_fields(const RecordDesc& r, const void* in, Sink& w) {
    for (const FieldDesc& f : r.fields) {
        const void* p = f.view(in);
        // A flattened field adds its members to the parent's open object; its own key and
        // omit_empty are not consulted. Its type must be a tagged enum or have a record
        // descriptor, since the other branch dereferences `record` for every kind but Enum.
        if (f.flatten) {
            if (f.type->kind == TypeKind::Enum) VANTORIL_TRY(write_tag_and_body(*f.type->enumeration, p, w));
            else VANTORIL_TRY(write_fields(*f.type->record, p, w));
            continue;
        }
        // Decided before the key is written, since a key must be followed by a value.
        if (f.omit_empty && is_empty(*f.type, p)) continue;
        w.key(f.key);
        VANTORIL_TRY(write(*f.type, p, w));
    }
    return {};
}

// Walks a value by its descriptor; `in` must point to the C++ type that t.kind stands for, as the
// casts are unchecked. A failure returns at once and leaves begun containers open in the sink, so
// the caller must discard or clear it.
template <class Sink> Result<void> write(const TypeOps& t, const void* in, Sink& w) {
    switch (t.kind) {
        case TypeKind::Path:
            if (!base::is_valid_utf8(*static_cast<const std::string*>(in)))
                return fail("path contains invalid UTF-8 characters");
            [[fallthrough]];
        case TypeKind::String: w.string(*static_cast<const std::string*>(in)); return {};
        case TypeKind::Bool: w.boolean(*static_cast<const bool*>(in)); return {};
        case TypeKind::U8: w.u64(*static_cast<const std::uint8_t*>(in)); return {};
        case TypeKind::U16: w.u64(*static_cast<const std::uint16_t*>(in)); return {};
        case TypeKind::U32: w.u64(*static_cast<const std::uint32_t*>(in)); return {};
        case TypeKind::U64:
        // Usize is read as 64 bits, so the field behind it must be that wide.
        case TypeKind::Usize: w.u64(*static_cast<const std::uint64_t*>(in)); return {};
        case TypeKind::I64: w.i64(*static_cast<const std::int64_t*>(in)); return {};
        case TypeKind::F32: w.f32(*static_cast<const float*>(in)); return {};
        case TypeKind::F64: w.f64(*static_cast<const double*>(in)); return {};
        case TypeKind::Any: w.value(*static_cast<const Value*>(in)); return {};
        case TypeKind::Optional:
            if (const void* held = t.held(in)) return write(*t.inner, held, w);
            if (t.zero_for_none) w.u64(0);
            else w.null();
            return {};
        case TypeKind::List:
            if (t.insert_u64) {  // a set: its elements in order, without indexing
                w.begin_array();
                // The lambda captures nothing; the sink reaches it through the void pointer.
                t.visit(in, &w, [](void* p, const void*, const void* v) {
                    static_cast<Sink*>(p)->u64(*static_cast<const std::uint64_t*>(v));
                });
                w.end_array();
                return {};
            }
            [[fallthrough]];
        case TypeKind::FixedArray:
        case TypeKind::Tuple: {
            // Kept text can be appended to a text writer but not to a Value, so for ValueBuilder
            // this branch is not compiled and the elements are written one by one.
            if constexpr (std::is_same_v<Sink, TextWriter>) {
                if (t.chunk_text) {  // a shared list: each chunk's text is written once and kept
                    w.begin_array();
                    // Read after begin_array, so that the chunks are laid out at the depth of the
                    // list's elements.
                    const std::size_t depth = w.depth();
                    for (std::size_t c = 0, chunks = t.chunk_count(in); c < chunks; ++c) {
                        const auto text = VANTORIL_TRY(t.chunk_text(in, c, w.form(), depth));
                        w.append_elements(*text);
                    }
                    w.end_array();
                    return {};
                }
            }
            // A list's count comes from the value, that of a fixed array or tuple from its
            // descriptor.
            const std::size_t n = t.kind == TypeKind::List ? t.size(in) : t.length;
            w.begin_array();
            if constexpr (requires { w.reserve_elements(n); }) w.reserve_elements(n);
            // The descriptor is looked up per index, since a tuple's elements can differ in type.
            for (std::size_t i = 0; i < n; ++i) VANTORIL_TRY(write(record_core::element_ops(t, i), item_of(t, in, i), w));
            w.end_array();
            return {};
        }
        case TypeKind::TextMap:
        case TypeKind::U64Map:
        case TypeKind::DecimalKeyMap: {
            // The callback returns nothing, so the first failure is kept here and the remaining
            // entries are passed over without writing.
            struct Visit {
                const TypeOps& t;
                Sink& w;
                Result<void> result;
            } visit{t, w, {}};
            w.begin_object();
            t.visit(in, &visit, [](void* p, const void* key, const void* value) {
                auto& v = *static_cast<Visit*>(p);
                if (!v.result) return;
                // JSON keys are strings, so the integer keys of the other two map kinds become
                // decimal text: 7 is written as "7".
                if (v.t.kind == TypeKind::TextMap) v.w.key(*static_cast<const std::string*>(key));
                else v.w.key(std::to_string(*static_cast<const std::uint64_t*>(key)));
                v.result = write(*v.t.inner, value, v.w);
            });
            VANTORIL_TRY(visit.result);
            w.end_object();
            return {};
        }
        case TypeKind::Record:
            w.begin_object();
            VANTORIL_TRY(write_fields(*t.record, in, w));
            w.end_object();
            return {};
        case TypeKind::Enum: {
            const EnumDesc& e = *t.enumeration;
            const VariantDesc& var = e.variants[e.index(in)];
            // Refused before begin_object, so nothing of this enum has reached the sink.
            if (var.write_refused) return refused_variant(e, var);
            // With tag "kind", a struct variant "circle" gives {"kind":"circle","r":2}; with an
            // empty tag it gives {"circle":{"r":2}}, and a unit variant is just its name as a
            // string.
            if (!e.tag.empty()) {
                w.begin_object();
                VANTORIL_TRY(write_tag_and_body(e, in, w));
                w.end_object();
                return {};
            }
            if (var.shape == Shape::Unit) {
                w.string(var.name);
                return {};
            }
            w.begin_object();
            w.key(var.name);
            VANTORIL_TRY(write(*var.content, content_of(var, in), w));
            w.end_object();
            return {};
        }
    }
    return {};
}

}  // namespace

namespace core {

Result<Value> try_write_value(const TypeOps& ops, const void* in) {
    ValueBuilder w;
    VANTORIL_TRY(write(ops, in, w));
    return w.take();
}

Result<std::string> try_write_text(const TypeOps& ops, const void* in, TextForm form) {
    TextWriter w(form);
    VANTORIL_TRY(write(ops, in, w));
    return w.take();
}

// Writes a run of elements without the list's brackets, in a form fit for append_elements. Element
// i lies i * stride bytes past `first`: with a stride of 24, element 2 starts at byte 48. `depth`
// must be that of the elements in the surrounding list.
Result<std::string> write_elements_text(const TypeOps& element, const void* first, std::size_t count,
                                        std::size_t stride, TextForm form, std::size_t depth) {
    TextWriter w(form);
    w.continue_at(depth);
    for (std::size_t i = 0; i < count; ++i)
        VANTORIL_TRY(write(element, static_cast<const char*>(first) + i * stride, w));
    return w.take();
}

Result<std::uint64_t> try_measure_text(const TypeOps& ops, const void* in, TextForm form) {
    // One writer a thread and form, whose room stays: a measure allocates only
    // when the text outgrows the longest measured before.
    thread_local TextWriter compact(TextForm::Compact), pretty(TextForm::Pretty);
    TextWriter& w = form == TextForm::Pretty ? pretty : compact;
    w.clear();
    // The result is held rather than returned on failure, so that the clear below runs either way
    // and no partial text stays in the shared writer. A nested measure of the same form on this
    // thread would clear the text while it is being written.
    auto written = write(ops, in, w);
    // Must be read before the clear.
    const std::uint64_t length = w.size();
    w.clear();
    VANTORIL_TRY(written);
    return length;
}

// A failure becomes a null Value, which looks the same as a value written as null; try_write_value
// keeps the reason.
Value write_value(const TypeOps& ops, const void* in) {
    auto r = try_write_value(ops, in);
    return r ? std::move(*r) : Value();
}

// A failure yields an empty string and drops the message; callers that need it use try_write_text.
std::string write_text(const TypeOps& ops, const void* in, TextForm form) {
    auto r = try_write_text(ops, in, form);
    return r ? std::move(*r) : std::string();
}

}  // namespace core
}  // namespace vantoril::json
