#pragma once
// quarryden_result: a stored receipt body read back in pages that end on
// UTF-8 character boundaries, each page tied to the body's revision.
#include <cstdint>
#include <string_view>

#include "base/result.h"
#include "json/value.h"
#include "manager/manager_records.h"

namespace vantoril::tools {

inline constexpr std::uint64_t kPageDefaultLimit = 8192;
inline constexpr std::uint64_t kPageMinLimit = 4;
inline constexpr std::uint64_t kPageMaxLimit = 32768;

// `namespace_name` is the namespace already chosen and checked for the caller.
Result<json::Value> read_tool_result(const manager::ManagerSnapshot& state, std::uint64_t actor,
                                     std::string_view namespace_name, const json::Value& arguments);

}  // namespace vantoril::tools
