/*
 * Shortcuts for building, reading and printing JSON in tests. Failures are recorded as non-fatal
 * test failures and a null value is handed back, so the test body carries on.
 */
#include "support/json_text.h"

#include <gtest/gtest.h>

#include "json/text_reader.h"
#include "json/writer.h"

namespace vantoril::test {

json::Value parse_json(std::string_view text) {
    auto parsed = json::parse(text);
    EXPECT_TRUE(parsed.ok()) << (parsed.ok() ? std::string() : parsed.error()) << ": " << text;
    return parsed.ok() ? *parsed : json::Value();
}

// The result refers into `v`, so `v` must outlive it; an empty path gives `v` itself.
const json::Value& at(const json::Value& v, std::initializer_list<std::string_view> path) {
    const json::Value* cur = &v;
    for (std::string_view key : path) {
        cur = cur->find(key);
        if (cur == nullptr) {
            // The static null keeps the returned reference valid after the call.
            ADD_FAILURE() << "missing " << key;
            static const json::Value kNull;
            return kNull;
        }
    }
    return *cur;
}

json::Value object_of(std::initializer_list<std::pair<std::string_view, json::Value>> members) {
    json::Object o;
    for (const auto& [key, value] : members) o.set(key, value);
    return o;
}

std::string compact(const json::Value& v) { return json::write_compact(v); }

}  // namespace vantoril::test
