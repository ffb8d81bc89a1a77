#include "json/writer.h"

#include <charconv>
#include <cmath>
#include <cstring>

#include "json/float_text.h"

namespace vantoril::json {

namespace {

// True when one of the eight bytes is below 0x20, a double quote or a backslash.
inline bool block_needs_escape(std::uint64_t w) {
    constexpr std::uint64_t ones = 0x0101010101010101ull;
    constexpr std::uint64_t highs = 0x8080808080808080ull;
    const std::uint64_t control = (w - ones * 0x20) & ~w & highs;
    const std::uint64_t q = w ^ (ones * '"');
    const std::uint64_t b = w ^ (ones * '\\');
    return (control | ((q - ones) & ~q & highs) | ((b - ones) & ~b & highs)) != 0;
}

}  // namespace

void append_json_string(std::string& out, std::string_view s) {
    static constexpr char hex[] = "0123456789abcdef";
    out.reserve(out.size() + s.size() + 2);
    out.push_back('"');
    size_t run = 0;  // start of the pending unescaped run
    size_t i = 0;
    while (i < s.size()) {
        if (s.size() - i >= 8) {
            std::uint64_t w;
            std::memcpy(&w, s.data() + i, 8);
            if (!block_needs_escape(w)) {
                i += 8;
                continue;
            }
        }
        const unsigned char c = static_cast<unsigned char>(s[i++]);
        if (c >= 0x20 && c != '"' && c != '\\') continue;
        out.append(s.data() + run, i - 1 - run);
        run = i;
        switch (c) {
            case '"': out.append("\\\""); break;
            case '\\': out.append("\\\\"); break;
            case '\b': out.append("\\b"); break;
            case '\t': out.append("\\t"); break;
            case '\n': out.append("\\n"); break;
            case '\f': out.append("\\f"); break;
            case '\r': out.append("\\r"); break;
            default: {
                const char esc[6] = {'\\', 'u', '0', '0', hex[c >> 4], hex[c & 0xf]};
                out.append(esc, 6);
            }
        }
    }
    out.append(s.data() + run, s.size() - run);
    out.push_back('"');
}

void append_float(std::string& out, double value) {
    if (!std::isfinite(value)) {
        out.append("null");
        return;
    }
    append_float_text(out, value);
}

void append_float32(std::string& out, float value) {
    if (!std::isfinite(value)) {
        out.append("null");
        return;
    }
    append_float_text(out, value);
}

void append_u64(std::string& out, std::uint64_t value) {
    char buf[24];
    auto r = std::to_chars(buf, buf + sizeof buf, value);
    out.append(buf, r.ptr);
}

void append_i64(std::string& out, std::int64_t value) {
    char buf[24];
    auto r = std::to_chars(buf, buf + sizeof buf, value);
    out.append(buf, r.ptr);
}

namespace {

void append_scalar(std::string& out, const Value& v) {
    switch (v.kind()) {
        case Kind::Null: out.append("null"); break;
        case Kind::Bool: out.append(v.as_bool() ? "true" : "false"); break;
        case Kind::Unsigned: append_u64(out, v.as_u64()); break;
        case Kind::Signed: append_i64(out, v.as_i64()); break;
        case Kind::Float: append_float(out, v.as_f64()); break;
        case Kind::String: append_json_string(out, v.as_string()); break;
        case Kind::Array:
        case Kind::Object: break;
    }
}

void write_compact_into(std::string& out, const Value& v) {
    switch (v.kind()) {
        case Kind::Array: {
            out.push_back('[');
            bool first = true;
            for (const Value& e : v.as_array()) {
                if (!first) out.push_back(',');
                first = false;
                write_compact_into(out, e);
            }
            out.push_back(']');
            break;
        }
        case Kind::Object: {
            out.push_back('{');
            bool first = true;
            for (const auto& [k, e] : v.as_object()) {
                if (!first) out.push_back(',');
                first = false;
                append_json_string(out, k);
                out.push_back(':');
                write_compact_into(out, e);
            }
            out.push_back('}');
            break;
        }
        default: append_scalar(out, v);
    }
}

}  // namespace

std::string write_compact(const Value& value) {
    std::string out;
    write_compact_into(out, value);
    return out;
}

std::string write_pretty(const Value& value) {
    TextWriter w(TextForm::Pretty);
    w.value(value);
    return w.take();
}

void TextWriter::new_line() {
    out_.push_back('\n');
    out_.append(2 * has_value_.size(), ' ');
}

void TextWriter::before_value() {
    if (after_key_) {
        after_key_ = false;
        return;
    }
    if (has_value_.empty()) return;
    if (has_value_.back()) out_.push_back(',');
    has_value_.back() = true;
    if (form_ == TextForm::Pretty) new_line();
}

void TextWriter::key(std::string_view name) {
    if (!has_value_.empty()) {
        if (has_value_.back()) out_.push_back(',');
        has_value_.back() = true;
    }
    if (form_ == TextForm::Pretty) new_line();
    append_json_string(out_, name);
    out_.append(form_ == TextForm::Pretty ? ": " : ":");
    after_key_ = true;
}

void TextWriter::open(char bracket) {
    before_value();
    out_.push_back(bracket);
    has_value_.push_back(false);
}

void TextWriter::close(char bracket) {
    const bool had = has_value_.empty() ? false : has_value_.back();
    if (!has_value_.empty()) has_value_.pop_back();
    if (had && form_ == TextForm::Pretty) new_line();
    out_.push_back(bracket);
}

void TextWriter::null() {
    before_value();
    out_.append("null");
}

void TextWriter::boolean(bool b) {
    before_value();
    out_.append(b ? "true" : "false");
}

void TextWriter::u64(std::uint64_t v) {
    before_value();
    append_u64(out_, v);
}

void TextWriter::i64(std::int64_t v) {
    before_value();
    append_i64(out_, v);
}

void TextWriter::f64(double v) {
    before_value();
    append_float(out_, v);
}

void TextWriter::f32(float v) {
    before_value();
    append_float32(out_, v);
}

void TextWriter::string(std::string_view s) {
    before_value();
    append_json_string(out_, s);
}

void TextWriter::value(const Value& v) {
    switch (v.kind()) {
        case Kind::Array:
            begin_array();
            for (const Value& e : v.as_array()) value(e);
            end_array();
            break;
        case Kind::Object:
            begin_object();
            for (const auto& [k, e] : v.as_object()) {
                key(k);
                value(e);
            }
            end_object();
            break;
        default:
            before_value();
            append_scalar(out_, v);
    }
}

}  // namespace vantoril::json
