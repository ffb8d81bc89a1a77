#pragma once
// The answers a person gives to an agent's questions: the form's state, kept
// between frames while the request waits, the answers object built from it,
// and the wiping of what was typed once the request is answered or gone.
#include <map>
#include <set>
#include <string>
#include <string_view>

#include "json/value.h"

namespace vantoril::window {

// Key text → value: a question's chosen or typed answer under "{request}:{id}",
// a checked option of a multi-select question under "{request}:{id}:{label}".
using QuestionAnswerState = std::map<std::string, std::string, std::less<>>;

std::string question_key(std::string_view request_key, std::string_view question_id);
std::string option_key(std::string_view question_key, std::string_view label);

// {id: {"answers": [text…]}} for every question with a text id: the checked
// labels in option order, then the trimmed typed text; [""] when nothing.
json::Value build_question_answers(std::string_view request_key, const json::Value& params,
                                   const QuestionAnswerState& state);

// True when some question of the request's params is secret.
bool has_secret_question(const json::Value& params);

// Overwrite the bytes before the memory is given back.
void wipe_text(std::string& text);
void wipe_answer_state(QuestionAnswerState& state);
void wipe_json_strings(json::Value& value);

// The form of the one request a conversation shows. Its answers belong to
// that request only: they are wiped when it changes, when it is answered and
// when the form itself goes.
class QuestionForm {
public:
    QuestionForm() = default;
    QuestionForm(const QuestionForm&) = delete;
    QuestionForm& operator=(const QuestionForm&) = delete;
    QuestionForm(QuestionForm&& other) noexcept;
    QuestionForm& operator=(QuestionForm&& other) noexcept;
    ~QuestionForm();

    // The state for the request named `request`; another request's is wiped first.
    QuestionAnswerState& state_for(std::string_view request);
    const std::string& request() const { return request_; }
    bool empty() const { return request_.empty() && state_.empty() && error.empty(); }
    void wipe();

    std::string error;  // the last refused answer
    // The approvals, by request id text, whose "Full request details" are open.
    std::set<std::string> details_open;

private:
    std::string request_;
    QuestionAnswerState state_;
};

}  // namespace vantoril::window
