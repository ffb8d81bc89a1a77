#pragma once
// The read-only engine of the inspection tool: an overview of the sections,
// exact chunked reads of a section or record, many records in one call, and
// the control-center view.
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "json/value.h"
#include "base/result.h"

namespace vantoril::manager {

inline constexpr std::size_t kInspectDefaultLimit = 8192;
inline constexpr std::size_t kInspectMinLimit = 4;
inline constexpr std::size_t kInspectMaxLimit = 32768;
inline constexpr std::size_t kInspectCursorLimit = 64;
inline constexpr std::size_t kInspectRecordsBudget = 196608;

// The control-center projection of the sections. The tool layer passes it in:
// the control-center library builds on this one, so it cannot be called from here.
using ControlCenterView = std::function<Result<json::Value>(const json::Value& sections,
                                                            const std::optional<std::string>& since_revision)>;

// A bounded copy: texts cut to 160 characters, arrays to 8 elements, at every depth.
json::Value truncate_json_for_summary(const json::Value& value);

// The element whose `id`, or `agent_id`, is the integer `id`.
const json::Value* find_record_by_id(const json::Value& array, std::uint64_t id);

// A message delivery (an object of kind "message") whose correlation_id is,
// byte for byte, `correlation_id`.
bool is_correlated_message(const json::Value& element, std::string_view correlation_id);

json::Value collect_nested_array_counts(const json::Value& sections);

Result<json::Value> inspect_record_cursors(const json::Value& sections, const json::Value& arguments);

Result<json::Value> inspect_manager_sections(json::Value sections, const json::Value& arguments,
                                             const ControlCenterView& control_center);

}  // namespace vantoril::manager
