#pragma once
// One-line titles of Claude tool calls and the text shown for their results.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "json/value.h"

namespace vantoril::agents {

inline constexpr std::size_t claude_tool_detail_chars = 96;
inline constexpr std::size_t claude_tool_title_chars = 160;
inline constexpr std::size_t claude_tool_result_bytes = 32768;
inline constexpr std::size_t claude_tool_result_elements = 32;

std::string claude_tool_title(std::string_view tool_name, const json::Value& input);
std::optional<std::string> claude_tool_result_text(const json::Value& block);
// At most `budget` bytes cut at a character boundary, then "…" when anything was cut.
std::string truncate_with_ellipsis(std::string_view text, std::size_t budget);

inline constexpr std::size_t claude_question_limit = 4;
inline constexpr std::size_t claude_question_option_limit = 8;

// The question list an "AskUserQuestion" input becomes: {"questions": [...]}
// with 1 to 4 questions of at most 8 options; none when the input is not one.
std::optional<json::Value> convert_claude_questions(const json::Value& input);
// "Question · {first question}", then " (+{n} more)" for further questions.
std::string claude_question_title(const json::Value& questions);

}  // namespace vantoril::agents
