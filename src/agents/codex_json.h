#pragma once
// Small readers of the Codex app server's JSON values.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "json/value.h"

namespace vantoril::agents {

// The member when `value` is an object holding a string under `key`.
std::optional<std::string> string_member(const json::Value& value, std::string_view key);
// A JSON pointer such as "/thread/id" (members only; "/0" indexes arrays).
const json::Value* json_at(const json::Value& value, std::string_view pointer);
std::optional<std::string> string_at(const json::Value& value, std::string_view pointer);
// A non-negative integer at the pointer.
std::optional<std::uint64_t> unsigned_at(const json::Value& value, std::string_view pointer);
// Surrounding white space removed.
std::string trim_text(std::string_view text);

}  // namespace vantoril::agents
