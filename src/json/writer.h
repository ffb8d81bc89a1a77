#pragma once
// JSON text writers: compact (no whitespace) and pretty (two-blank indentation,
// one member or element per line, "key": value). Strings escape only the double
// quote, the backslash and characters below U+0020 (\b \t \n \f \r, others as
// \u00xx in lowercase hex); everything else, non-ASCII included, is written raw.
// Finite floats use float_text; non-finite ones are written as null.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "json/value.h"

namespace vantoril::json {

std::string write_compact(const Value& value);
std::string write_pretty(const Value& value);

// Building blocks for record text writers.
void append_json_string(std::string& out, std::string_view s);
void append_float(std::string& out, double value);   // binary64 shortest, or null
void append_float32(std::string& out, float value);  // binary32 shortest, or null
void append_u64(std::string& out, std::uint64_t value);
void append_i64(std::string& out, std::int64_t value);

enum class TextForm : std::uint8_t { Compact, Pretty };

class TextOut;  // writing position in a TextWriter's text

// Streaming writer state: nesting, indentation level and the first/rest position of
// each open object or array. Values after key() fill that member; values written
// directly inside an array become its elements.
class TextWriter {
public:
    explicit TextWriter(TextForm form) : form_(form) {}

    void begin_object();
    void end_object();
    void begin_array();
    void end_array();
    // Separator, key, colon (and a blank in pretty form).
    void key(std::string_view name);

    void null();
    void boolean(bool b);
    void u64(std::uint64_t v);
    void i64(std::int64_t v);
    void f64(double v);
    void f32(float v);
    void string(std::string_view s);
    void value(const Value& v);

    const std::string& text() const {
        out_.resize(size_);
        return out_;
    }
    std::size_t size() const { return size_; }
    TextForm form() const { return form_; }
    // Open containers.
    std::size_t depth() const { return has_value_.size(); }
    // Starts an empty text that goes on inside `depth` open arrays, each with an
    // element already: what follows is written as later elements are there.
    void continue_at(std::size_t depth) {
        clear();
        has_value_.assign(depth, true);
    }
    // Elements written by a writer of this form that continued at this depth
    // (each after its separator), appended inside the open array.
    void append_elements(std::string_view text);
    // Empties the text and the nesting; the room written into stays.
    void clear() {
        size_ = 0;
        has_value_.clear();
        after_key_ = false;
    }
    std::string take() {
        out_.resize(size_);
        std::string text = std::move(out_);
        out_.clear();
        size_ = 0;
        return text;
    }

private:
    void open(TextOut& out, char bracket);
    void close(TextOut& out, char bracket);
    void key(TextOut& out, std::string_view name);
    void value(TextOut& out, const Value& v);
    void before_value(TextOut& out);
    void new_line(TextOut& out);

    TextForm form_;
    // The text is out_'s first size_ bytes; the rest is room to write into.
    mutable std::string out_;
    std::size_t size_ = 0;
    std::vector<bool> has_value_;  // per open container
    bool after_key_ = false;
};

}  // namespace vantoril::json
