/*
 * Turns what the form collected into the answers object for a request, and overwrites the
 * collected text when it is no longer needed. The form and build_question_answers share one map
 * and meet through question_key and option_key, so both sides have to build their keys with these
 * functions. QuestionForm ties the map to one request at a time.
 */
#include "desks/agent_questions.h"

#include <algorithm>
#include <cstring>

#include "base/text.h"

namespace vantoril::window {
namespace {

// Missing or malformed questions give null, which the callers treat as no questions at all.
const json::Value* questions_of(const json::Value& params) {
    const json::Value* questions = params.find("questions");
    return questions && questions->is_array() ? questions : nullptr;
}

bool flag(const json::Value& object, std::string_view key) {
    const json::Value* member = object.find(key);
    return member && member->is_bool() && member->as_bool();
}

}  // namespace

std::string question_key(std::string_view request_key, std::string_view question_id) {
    return std::string(request_key) + ":" + std::string(question_id);
}

std::string option_key(std::string_view question_key, std::string_view label) {
    return std::string(question_key) + ":" + std::string(label);
}

// Example: for request "7", a multi-select question "color" with Red checked under "7:color:Red"
// and " teal " typed under "7:color" gives {"color": {"answers": ["Red", "teal"]}}.
json::Value build_question_answers(std::string_view request_key, const json::Value& params,
                                   const QuestionAnswerState& state) {
    json::Object out;
    const json::Value* questions = questions_of(params);
    if (!questions) return out;
    for (const auto& question : questions->as_array()) {
        const json::Value* id = question.find("id");
        if (!id || !id->is_string()) continue;
        const std::string key = question_key(request_key, id->as_string());
        json::Array answers;
        if (flag(question, "multiSelect"))
            if (const json::Value* options = question.find("options"); options && options->is_array())
                for (const auto& option : options->as_array()) {
                    const json::Value* label = option.find("label");
                    // The presence of the key is what marks an option as checked; the value stored
                    // under it is not read.
                    if (label && label->is_string() && state.contains(option_key(key, label->as_string())))
                        answers.push_back(*label);
                }
        if (auto typed = state.find(key); typed != state.end()) {
            std::string_view trimmed = base::trim_unicode_white_space(typed->second);
            if (!trimmed.empty()) answers.push_back(std::string(trimmed));
        }
        if (answers.empty()) answers.push_back("");
        json::Object entry;
        entry.set("answers", std::move(answers));
        out.set(id->as_string(), std::move(entry));
    }
    return out;
}

bool has_secret_question(const json::Value& params) {
    const json::Value* questions = questions_of(params);
    if (!questions) return false;
    return std::any_of(questions->as_array().begin(), questions->as_array().end(),
                       [](const json::Value& q) { return flag(q, "isSecret"); });
}

void wipe_text(std::string& text) {
    // Through a volatile pointer so that the stores are not dropped as dead.
    volatile char* bytes = text.data();
    for (std::size_t i = 0; i < text.size(); ++i) bytes[i] = 0;
    text.clear();
}

void wipe_answer_state(QuestionAnswerState& state) {
    for (auto& [key, value] : state) wipe_text(value);
    state.clear();
}

// The strings are overwritten before the assignment, which releases their memory.
void wipe_json_strings(json::Value& value) {
    value.wipe_strings();
    value = json::Value();
}

QuestionForm::QuestionForm(QuestionForm&& other) noexcept
    : error(std::move(other.error)),
      details_open(std::move(other.details_open)),
      request_(std::move(other.request_)),
      state_(std::move(other.state_)) {}

// The old answers are wiped before the members are replaced, since a plain assignment would free
// them unwiped. The self check comes first because the wipe would otherwise destroy the source.
QuestionForm& QuestionForm::operator=(QuestionForm&& other) noexcept {
    if (this == &other) return *this;
    wipe();
    error = std::move(other.error);
    details_open = std::move(other.details_open);
    request_ = std::move(other.request_);
    state_ = std::move(other.state_);
    return *this;
}

QuestionForm::~QuestionForm() { wipe(); }

QuestionAnswerState& QuestionForm::state_for(std::string_view request) {
    if (request_ != request) {
        // The wipe also clears request_, so the new name has to be stored after it.
        wipe();
        request_ = std::string(request);
    }
    return state_;
}

// details_open is left alone, so opened request details stay open when the form moves on to
// another request.
void QuestionForm::wipe() {
    wipe_answer_state(state_);
    request_.clear();
    error.clear();
}

}  // namespace vantoril::window
