// Reads arbitrary bytes as a JSON document. Accepted documents must read the same
// through the text entry, and their compact and pretty texts must read back equal.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "json/text_reader.h"
#include "json/value.h"
#include "json/writer.h"

namespace {

void check(bool condition, const char* what) {
    if (!condition) {
        std::fprintf(stderr, "fuzz check failed: %s\n", what);
        std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace vantoril::json;
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    auto value = parse_bytes(bytes);
    if (!value.ok()) {
        check(value.error().find(" at line ") != std::string::npos, "failure text has a position");
        return 0;
    }
    // Accepted text is valid UTF-8, so the text entry reads it alike.
    auto as_text = parse(bytes);
    check(as_text.ok() && *as_text == *value, "text entry agrees with byte entry");
    for (const std::string& text : {write_compact(*value), write_pretty(*value)}) {
        auto again = parse_bytes(text);
        check(again.ok() && *again == *value, "written text reads back equal");
    }
    // A changed copy owns its parts; the document it came from stays as read.
    const std::string before = write_compact(*value);
    Value document = std::move(*value);
    Value copy = document;
    check(copy == document, "a copy equals its document");
    if (copy.is_object()) {
        for (auto& [key, member] : copy.as_object()) member = Value(Array{member, Value("a text longer than sixteen")});
    } else if (copy.is_array()) {
        copy.as_array().push_back(copy);
    }
    copy.wipe_strings();
    check(write_compact(document) == before, "the document is unchanged by its copy");
    return 0;
}
