#pragma once
// JSON text in tests.
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>

#include "json/value.h"

namespace vantoril::test {

// The parsed text; a failed parse fails the test and gives null.
json::Value parse_json(std::string_view text);

// The member at the end of a path of object keys; a missing key fails the
// test and gives null.
const json::Value& at(const json::Value& v, std::initializer_list<std::string_view> path);

// The value as compact JSON text.
std::string compact(const json::Value& v);

// An object of the members, in key order.
json::Value object_of(std::initializer_list<std::pair<std::string_view, json::Value>> members);

}  // namespace vantoril::test
