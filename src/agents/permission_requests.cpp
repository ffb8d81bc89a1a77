#include "agents/permission_requests.h"

#include "agents/provider_conversation.h"
#include "base/sha256.h"
#include "base/text.h"
#include "json/writer.h"

namespace vantoril::agents {

Result<void> validate_question_answers(const json::Value& params, const json::Value& answers) {
    const json::Value* questions = params.find("questions");
    if (!questions || !questions->is_array()) return fail("Invalid questions");
    constexpr const char* incomplete = "Answer every question before sending";
    for (const auto& question : questions->as_array()) {
        const json::Value* id = question.find("id");
        if (!id || !id->is_string()) return fail(incomplete);
        const json::Value* answer = answers.find(id->as_string());
        const json::Value* list = answer ? answer->find("answers") : nullptr;
        if (!list || !list->is_array() || list->as_array().empty()) return fail(incomplete);
        for (const auto& text : list->as_array())
            if (!text.is_string() || base::is_blank(text.as_string())) return fail(incomplete);
        const json::Value* multi = question.find("multiSelect");
        bool multi_select = multi && multi->is_bool() && multi->as_bool();
        if (!multi_select && list->as_array().size() != 1) return fail(incomplete);
    }
    return {};
}

bool is_allowing_option_kind(std::string_view kind) { return kind.size() > 4 && kind.starts_with("allow"); }

std::string fingerprint_permission_request(const ProviderConversation& c, const json::Value& request_id) {
    json::Array parts;
    parts.push_back(c.session_id ? json::Value(*c.session_id) : json::Value());
    if (c.active_turn) parts.push_back(json::Value(c.active_turn->seq));
    else parts.push_back(json::Value());
    parts.push_back(request_id);
    json::Value request;
    for (const auto& pending : c.display.pending_permissions) {
        if (!(pending.request_id == request_id)) continue;
        json::Array options;
        for (const auto& option : pending.options)
            options.push_back(json::Array{json::Value(option.option_id), json::Value(option.name),
                                          json::Value(option.kind)});
        request = json::Array{json::Value(pending.title), json::Value(std::move(options)),
                              pending.tool_input ? *pending.tool_input : json::Value()};
        break;
    }
    parts.push_back(std::move(request));
    return base::sha256_hex(json::write_compact(json::Value(std::move(parts))));
}

}  // namespace vantoril::agents
