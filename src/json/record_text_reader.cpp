// Records from JSON text: the text source of the generic reader. Failures are
// kept by the cursor with their position; the steps return the message.
#include <utility>

#include "json/record_read.h"

namespace vantoril::json {
namespace record_core {
namespace {

bool is_digit(int b) { return b >= '0' && b <= '9'; }

class TextSource {
public:
    struct Seq {
        bool first = true;
    };
    struct Map {
        bool first = true;
    };

    // A struct variant's own reader takes parsed values only; text is read by the body's fields.
    static constexpr bool kParsedValues = false;

    TextSource(TextCursor& c, const ReadOptions& options) : c_(c), options_(options) {}

    Token peek() {
        const int b = c_.peek_ws();
        switch (b) {
            case 'n': return Token::Null;
            case 't':
            case 'f': return Token::Bool;
            case '"': return Token::String;
            case '[': return Token::Array;
            case '{': return Token::Object;
            default: return b == '-' || is_digit(b) ? Token::Number : Token::Other;
        }
    }
    // The cursor's failure, after one of its steps failed.
    Failure failed() const { return fail(c_.message()); }
    Failure fail_here(std::string message) {
        c_.fail_here(std::move(message));
        return failed();
    }
    Failure fail_peek(std::string message) {
        c_.fail_peek(std::move(message));
        return failed();
    }
    // Refuses the value at the cursor with an invalid-type text, after reading it.
    Failure type_error(std::string_view expected) { return type_error(expected, options_); }
    Failure type_error(std::string_view expected, const ReadOptions& options) {
        const int b = c_.peek_ws();
        if (b == '[') return fail_peek(invalid_type("sequence", expected));
        if (b == '{') return fail_peek(invalid_type("map", expected));
        Value v;
        if (!c_.read_value(v)) return failed();
        return fail_peek(invalid_type(describe(v, options), expected));
    }

    Result<void> take_null() { return step(c_.read_literal("null")); }
    Result<void> take_bool(bool& out) {
        out = c_.peek() == 't';
        return step(c_.read_literal(out ? "true" : "false"));
    }
    Result<void> take_number(Number& out) { return step(c_.read_number(out)); }
    Result<void> take_string(std::string& out) {
        std::string_view s;
        if (!c_.read_string(s)) return failed();
        out.assign(s);
        return {};
    }
    Result<void> take_text(std::string_view& out) { return step(c_.read_string(out)); }
    Result<void> take_value(Value& out) { return step(c_.read_value(out)); }
    // Held for the flattened field: its records visit members in text order and
    // refuse a repeated key, so the objects in it keep both.
    Result<void> take_held_value(Value& out) {
        const bool kept = c_.keeps_text_order();
        c_.keep_text_order(true);
        const bool ok = c_.read_value(out);
        c_.keep_text_order(kept);
        return step(ok);
    }
    Result<void> take_unsorted_value(Value& out) { return take_held_value(out); }
    // An ignored value: checked and skipped without a depth limit.
    Result<void> skip() { return step(c_.skip_value()); }
    // The value skipped, then read from its own text: a value that does not
    // read leaves ok false and the cursor past it.
    Result<void> try_read(const TypeOps& t, void* out, bool& ok) {
        c_.peek_ws();
        const std::size_t start = c_.pos();
        if (!c_.skip_value()) return failed();
        TextCursor own(c_.text().substr(start, c_.pos() - start), c_.validates_utf8());
        TextSource s(own, options_);
        ok = read(t, s, out) && own.finish();
        return {};
    }

    Result<void> begin_array(Seq&) { return open(); }
    static std::size_t size_hint(const Seq&) { return 0; }
    Result<void> next_element(Seq& seq, Step& out) {
        bool more = false;
        if (!c_.next_item(']', seq.first, more)) return failed();
        seq.first = false;
        out = more ? Step::Item : Step::End;
        return {};
    }
    void end_array(Seq&) { c_.leave(); }
    // Only the closing bracket may follow the last element a fixed group takes.
    Result<void> end_fixed(Seq&, std::size_t, bool) {
        if (!c_.end_container(']')) return failed();
        c_.leave();
        return {};
    }

    Result<void> begin_object(Map&) { return open(); }
    Result<void> next_member(Map& map, Step& out) {
        bool more = false;
        if (!c_.next_member(map.first, more)) return failed();
        map.first = false;
        out = more ? Step::Item : Step::End;
        return {};
    }
    Result<void> key(Map&, std::string_view& out) { return step(c_.read_string(out)); }
    // A u64 key: the decimal number alone inside the quotes.
    // Stored text names its integer keys u64 whatever the map's own word.
    Result<void> u64_key(Map&, std::uint64_t& out, bool) {
        c_.bump();
        if (const int d = c_.peek(); !(d == '-' || is_digit(d)))
            return fail_here("invalid value: expected key to be a number in quotes");
        Number n;
        if (!c_.read_number(n)) return failed();
        static const TypeOps u64_ops{TypeKind::U64};
        auto taken = json::record_core::take_number(u64_ops, n, &out);
        if (!taken) return fail_here(taken.error());
        if (c_.peek() != '"') return fail_peek("expected `\"`");
        c_.bump();
        return {};
    }
    Result<void> colon() { return step(c_.colon()); }
    void end_object(Map&) { c_.leave(); }

    // A plain enum's object: one member, then the closing brace.
    Result<void> begin_single(Map&) {
        VANTORIL_TRY(open());
        const int b = c_.peek_ws();
        if (b == -1) return fail_peek("EOF while parsing an object");
        if (b == '}') return fail_peek("expected value");
        if (b != '"') return fail_peek("key must be a string");
        return {};
    }
    Result<void> end_single(Map&) {
        const int b = c_.peek_ws();
        if (b == -1) return fail_here("EOF while parsing an object");
        if (b != '}') return fail_here("expected value");
        c_.bump();
        c_.leave();
        return {};
    }
    // A struct variant's body takes the record's own forms.
    static bool takes_struct_body(Token) { return true; }
    static bool empty_object() { return false; }
    Failure not_a_plain_enum() {
        return fail_peek(c_.peek_ws() == -1 ? "EOF while parsing a value" : "expected value");
    }

    Result<void> read_tagged(const EnumDesc& e, void* out);
    // The flattened field reads the held keys as buffered content.
    Result<void> read_flattened(const FieldDesc& f, std::vector<Object::Entry>& held, void* out) {
        return read_flattened_value(f, held, out, ValueContext{true, false, options_, true});
    }

    static bool buffered() { return false; }
    const ReadOptions& options() const { return options_; }

private:
    Result<void> step(bool ok) {
        if (!ok) return failed();
        return {};
    }
    // Past an opening bracket, one level deeper.
    Result<void> open() {
        c_.bump();
        return step(c_.enter());
    }

    TextCursor& c_;
    const ReadOptions& options_;
};

// Internally tagged enum from text: the members are held, then read as buffered
// content. The tag is checked where it stands.
Result<void> TextSource::read_tagged(const EnumDesc& e, void* out) {
    const ValueContext held_context{true, false, held_options(options_, e), true};
    const ReadOptions& held = held_context.options;
    // The held values keep their members' text order and repeated keys: their
    // records then fail at the first failing member in the text, and refuse a repeat.
    struct KeepTextOrder {
        TextCursor& c;
        explicit KeepTextOrder(TextCursor& cursor) : c(cursor) { c.keep_text_order(true); }
        ~KeepTextOrder() { c.keep_text_order(false); }
    };
    const Token token = peek();
    if (token == Token::Object) {
        VANTORIL_TRY(open());
        std::vector<Object::Entry> members;
        bool tagged = false;
        std::size_t tag_at = 0;
        KeepTextOrder keep(c_);
        for (bool first = true;; first = false) {
            bool more = false;
            if (!c_.next_member(first, more)) return failed();
            if (!more) break;
            std::string_view key;
            VANTORIL_TRY(take_text(key));
            const bool is_tag = key == e.tag;
            if (is_tag && tagged) return fail_here(duplicate_field(e.tag));
            members.emplace_back(std::string(key), Value());
            VANTORIL_TRY(colon());
            VANTORIL_TRY(take_value(members.back().second));
            if (is_tag) {
                tagged = true;
                tag_at = members.size() - 1;
                const Value& tag = members.back().second;
                if (!tag.is_string()) return fail_here(invalid_type(describe(tag, held), "variant identifier"));
                if (match_variant(e, tag.as_string()) < 0) return fail_here(unknown_variant(e, tag.as_string()));
            }
        }
        c_.leave();
        if (!tagged) return fail_here(missing_field(e.tag));
        const auto idx = static_cast<std::size_t>(match_variant(e, members[tag_at].second.as_string()));
        members.erase(members.begin() + static_cast<std::ptrdiff_t>(tag_at));
        const VariantDesc& var = e.variants[idx];
        e.select(out, idx);
        Result<void> body;
        if (var.shape == Shape::Struct) {
            body = read_struct_held(var, members, var.access(out), held_context);
        } else if (var.shape == Shape::Newtype) {
            Value rest(Object::from_entries(std::move(members)));
            body = read_value_into(*var.content, rest, var.access(out), held_context);
        }
        if (!body) return fail_here(body.error());
        return {};
    }
    if (token == Token::Array) {
        VANTORIL_TRY(open());
        bool more = false;
        if (!c_.next_item(']', true, more)) return failed();
        if (!more) return fail_here(missing_field(e.tag));
        if (c_.peek_ws() != '"') return type_error("variant identifier", held);
        std::string_view name;
        VANTORIL_TRY(take_text(name));
        const int idx = match_variant(e, name);
        if (idx < 0) return fail_here(unknown_variant(e, name));
        Array rest;
        KeepTextOrder keep(c_);
        for (;;) {
            if (!c_.next_item(']', false, more)) return failed();
            if (!more) break;
            rest.emplace_back();
            VANTORIL_TRY(take_value(rest.back()));
        }
        c_.leave();
        auto body = read_tagged_body_array(e, static_cast<std::size_t>(idx), rest, out, held_context);
        if (!body) return fail_here(body.error());
        return {};
    }
    return type_error("internally tagged enum " + std::string(e.name), held);
}

}  // namespace
}  // namespace record_core

namespace core {

Result<void> read_text(const TypeOps& ops, std::string_view text, bool validate_utf8, void* out,
                       const ReadOptions& options) {
    TextCursor c(text, validate_utf8);
    record_core::TextSource s(c, options);
    if (!record_core::read(ops, s, out) || !c.finish()) return c.failure();
    return {};
}

}  // namespace core
}  // namespace vantoril::json
