#pragma once
// What the record tests share: an input with the refusal it gives, and the
// outcome of reading a text as a record, "ok" or the refusal.
#include <string>
#include <utility>

#include "json/record.h"
#include "json/text_reader.h"

namespace vantoril::json::record_cases {

struct Case {
    const char* input;
    const char* error;
};

// Parsed first, then read from the value.
template <class T> std::string value_error(const std::string& text) {
    auto parsed = parse(text);
    if (!parsed) return "parse: " + parsed.error();
    auto r = read_from_value<T>(std::move(*parsed));
    return r ? "ok" : r.error();
}

// Read straight from the text.
template <class T> std::string text_error(const std::string& text) {
    auto r = read_record_from_text<T>(text);
    return r ? "ok" : r.error();
}

}  // namespace vantoril::json::record_cases
