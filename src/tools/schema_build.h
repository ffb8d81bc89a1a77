#pragma once
// Small builders for the fixed JSON values of tool entries and schemas.
#include <initializer_list>
#include <string_view>
#include <utility>

#include "json/value.h"

namespace vantoril::tools::schema {

using Member = std::pair<std::string_view, json::Value>;

json::Value object(std::initializer_list<Member> members);
json::Value strings(std::initializer_list<std::string_view> texts);

// {"type": name} plus the extra keywords.
json::Value typed(std::string_view name, std::initializer_list<Member> extra = {});
// A closed object schema: type, properties, additionalProperties false, and a
// required array when `required` is not empty.
json::Value closed_object(std::initializer_list<Member> properties, std::initializer_list<std::string_view> required);

}  // namespace vantoril::tools::schema
