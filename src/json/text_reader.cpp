/*
 * Parses one whole JSON text with a cursor made for each call; the two entry points differ only in
 * UTF-8 checking.
 */
#include "json/text_reader.h"

#include "json/text_cursor.h"

namespace vantoril::json {
namespace {

Result<Value> parse_with(std::string_view text, bool validate_utf8) {
    TextCursor cursor(text, validate_utf8);
    cursor.set_arena_chunk(text.size() + 512);
    Value value;
    // The finish() call makes `1 2` fail although its first value reads well.
    if (!cursor.read_value(value) || !cursor.finish()) return cursor.failure();
    return value;
}

}  // namespace

Result<Value> parse(std::string_view text) { return parse_with(text, false); }

Result<Value> parse_bytes(std::string_view bytes) { return parse_with(bytes, true); }

}  // namespace vantoril::json
