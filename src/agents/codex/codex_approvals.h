#pragma once
// Answers to the Codex app server's approvals and questions.
#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "agents/codex/codex_session.h"
#include "base/result.h"
#include "json/value.h"

namespace vantoril::agents {

enum class CodexApprovalChoice : std::uint8_t { Accept, AcceptForSession, AcceptWithExecpolicyAmendment, Decline, Cancel };

struct CodexApprovalChoiceText {
    std::string_view label;
    std::string_view explanation;
};
CodexApprovalChoiceText codex_approval_choice_text(CodexApprovalChoice choice);
// Choices 0 to 2 approve.
bool codex_choice_approves(CodexApprovalChoice choice);

// The title a queued server request shows, or none for a method that is not
// queued for the user.
std::optional<std::string_view> codex_request_title(std::string_view method);

std::optional<json::Value> codex_approval_decision(const CodexServerRequest& request, CodexApprovalChoice choice);
std::vector<CodexApprovalChoice> list_codex_approval_choices(const CodexServerRequest& request);
// Of the allowed choices, the ones the notification strip offers: accept and
// decline, in order.
std::vector<CodexApprovalChoice> filter_kinds_zero_or_three(const std::vector<CodexApprovalChoice>& allowed);
std::optional<std::vector<std::string>> proposed_execpolicy_amendment(const CodexServerRequest& request);
Result<void> answer_codex_approval_request(CodexSession& session, const json::Value& request_id,
                                           CodexApprovalChoice choice);
Result<void> answer_codex_approval_yes_no(CodexSession& session, const json::Value& request_id, bool approve);
std::string fingerprint_codex_approval_request(const CodexSession& session, const json::Value& request_id);
Result<void> answer_codex_user_input_request(CodexSession& session, const json::Value& request_id,
                                             const json::Value& answers);

// Answers a dynamic tool call with a result value (sent as its JSON text,
// success) or an error text (failure); the receipt is kept even when the
// reply cannot be written.
Result<void> reply_codex_dynamic_tool_call(CodexSession& session, const CodexToolCall& call,
                                           const std::variant<json::Value, std::string>& outcome);
Result<void> reply_codex_dynamic_tool_text(CodexSession& session, const CodexToolCall& call, bool error,
                                           std::string_view text);
// A result of content items ("inputText", "inputImage"), as an image read answers.
Result<void> reply_codex_dynamic_tool_items(CodexSession& session, const CodexToolCall& call, bool success,
                                            json::Array items);

// Intake of one server request: the turn check, then queued for the user or
// refused with a JSON-RPC error.
void take_in_codex_server_request(CodexSession& session, const std::string& method, const json::Value& id,
                                  const json::Value& params);

}  // namespace vantoril::agents
