#pragma once
// Small readers of the Codex app server's JSON values.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "json/value.h"

namespace vantoril::agents {

// The member when `value` is an object holding a string under `key`.
std::optional<std::string> string_member(const json::Value& value, std::string_view key);
// A JSON pointer such as "/thread/id" (members only; "/0" indexes arrays).
const json::Value* json_at(const json::Value& value, std::string_view pointer);
std::optional<std::string> string_at(const json::Value& value, std::string_view pointer);
// A non-negative integer at the pointer.
std::optional<std::uint64_t> unsigned_at(const json::Value& value, std::string_view pointer);
// An object value of the entries.
json::Value object_of(std::vector<json::Object::Entry> entries);
// True when the string at the pointer is "UsageLimitExceeded", ASCII case ignored.
bool usage_limit_text(const json::Value& value, std::string_view pointer);

}  // namespace vantoril::agents
