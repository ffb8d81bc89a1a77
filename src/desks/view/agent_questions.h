#pragma once
// The question form of an agent's request and its pieces: each question's
// header and text, its options, a typed answer (masked for a secret
// question), "Send answers", and the error line with "Dismiss".
#include <optional>
#include <string_view>

#include "json/value.h"
#include "desks/agent_questions.h"

namespace vantoril::ui {
class Frame;
}

namespace vantoril::window::view {

inline constexpr std::string_view kSendAnswers = "Send answers";
inline constexpr std::string_view kPickAny = "Pick any that apply";
inline constexpr std::string_view kAnythingElse = "Anything else";
inline constexpr std::string_view kOwnAnswer = "Or type your own answer";

// Draws the form at the cursor; the answers object in the frame "Send
// answers" was clicked. Without `send_button` the caller draws "Send
// answers" itself (a card keeps it in its fixed row of buttons).
std::optional<json::Value> conversation_questions_view(ui::Frame& frame, std::string_view request_key,
                                                       const json::Value& params, QuestionAnswerState& answer_state,
                                                       bool send_button = true);

// The header (10.5 pt, muted) when not blank, then the question or "Question".
void draw_question_header(ui::Frame& frame, const json::Value& question);
// Check boxes (multi-select) or selectable entries, one a row, each with its
// description under it: edits the answers in place.
void draw_question_options(ui::Frame& frame, std::string_view question_id, const json::Value& options,
                           bool multi_select, QuestionAnswerState& answers);
// The error in red and "Dismiss"; true when it was clicked.
bool draw_error_with_dismiss(ui::Frame& frame, std::string_view error_text);

// The height the form takes, as the card reserves it; without "Send
// answers" when `send_button` is false.
float questions_form_height(const json::Value& params, bool send_button = true);

}  // namespace vantoril::window::view
