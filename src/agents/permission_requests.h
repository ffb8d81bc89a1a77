#pragma once
// What every client's permission and question answers share: the answer
// check of question requests, the allowing test of an option kind and the
// fingerprint that names one pending permission request exactly.
#include <string>
#include <string_view>

#include "base/result.h"
#include "json/value.h"

namespace vantoril::agents {

struct ProviderConversation;

// Checks the answers ({id: {"answers": [text…]}}) against the request's
// "questions"; members naming no question are allowed.
Result<void> validate_question_answers(const json::Value& params, const json::Value& answers);

// An option kind allows when it is longer than 4 bytes and begins with "allow".
bool is_allowing_option_kind(std::string_view kind);

// SHA-256 (64 lowercase hex digits) of [session, turn, id, [title, options,
// tool input] or null]: any change of session, turn or request changes it.
std::string fingerprint_permission_request(const ProviderConversation& c, const json::Value& request_id);

}  // namespace vantoril::agents
