#include "features/remote_workspace/host_agent_documents.h"

#include <set>

#include "agents/acp/acp_conversation.h"
#include "agents/codex/codex_models.h"
#include "agents/codex/codex_session.h"
#include "agents/settings_view.h"
#include "desks/agent_approvals.h"
#include "desks/agent_client.h"
#include "desks/conversation_sessions.h"
#include "desks/remote_provider_setting.h"
#include "json/record.h"
#include "storage/settings_json.h"

namespace vantoril::app {
namespace {

json::Value text_or_null(const std::optional<std::string>& text) {
    return text ? json::Value(*text) : json::Value(nullptr);
}

std::optional<std::string> error_text(const Result<void>& r) {
    if (r.ok()) return std::nullopt;
    return r.error();
}

}  // namespace

std::optional<std::size_t> agent_desk_in_workspace(const DeskFacts& desks, std::size_t workspace,
                                                   std::uint64_t agent) {
    for (std::size_t i = 0; i < desks.agents.size(); ++i) {
        const window::AgentDeskFacts& a = desks.agents[i];
        if (a.agent_id == agent && a.workspace_index == workspace && !a.closed) return i;
    }
    return std::nullopt;
}

Result<json::Value> build_conversation_document(const conversation::StructuredConsole& console) {
    auto written = json::try_write_to_value(conversation::project_console_for_remote(console));
    if (!written.ok()) return fail(std::string(kCannotProjectConversation));
    return std::move(written).value();
}

json::Value build_diagnostics_document(const window::AgentSessionState* state) {
    json::Object o;
    o.set("diagnostics", json::Value(state && state->client ? state->client->read_stderr() : std::string()));
    return json::Value(std::move(o));
}

json::Value build_approvals_document(const window::AgentDeskFacts& desk, const window::AgentSessionState* state) {
    json::Array out;
    if (!state || !state->client || desk.exited) return json::Value(std::move(out));
    // The cards are what the answer check compares a viewer's request and binding with.
    std::vector<window::ApprovalCard> cards;
    state->client->add_pending_cards(cards);
    const agents::CodexSession* codex = window::codex_of(*state);
    for (std::size_t i = 0; i < cards.size(); ++i) {
        const window::ApprovalCard& card = cards[i];
        json::Object o;
        o.set("request", json::Value(card.request_id));
        o.set("binding", json::Value(card.fingerprint));
        if (codex && i < codex->pending_server_requests.size()) {
            const agents::CodexServerRequest& request = codex->pending_server_requests[i];
            o.set("method", json::Value(request.method));
            o.set("details", request.params);
        } else {
            o.set("title", json::Value(card.kind_line));
            json::Array options;
            for (const window::ApprovalButton& b : card.buttons) {
                json::Object option;
                option.set("id", json::Value(b.answer));
                option.set("name", json::Value(b.label));
                option.set("kind", json::Value(b.hover));
                options.push_back(json::Value(std::move(option)));
            }
            o.set("options", json::Value(std::move(options)));
            if (card.questions)
                if (const json::Value* q = card.questions->find("questions")) o.set("questions", *q);
        }
        out.push_back(json::Value(std::move(o)));
    }
    return json::Value(std::move(out));
}

json::Value build_provider_document(const storage::Workspace& workspace, const window::AgentDeskFacts& desk,
                                    const window::AgentSessionState* state, bool workspace_manager,
                                    const std::optional<providers::ProviderControls>& maintenance) {
    // The provider document's own members, revision included, stay as they are.
    json::Value document = state ? window::agent_provider_document(*state) : json::Value(json::Object{});
    json::Object& o = document.as_object();
    // An ACP agent's session settings, as the viewer's settings view reads them.
    if (const agents::AcpConversation* acp = state ? window::acp_of(*state) : nullptr)
        if (json::Value* session = o.find("state"); session && session->is_object())
            session->as_object().set("settings", agents::write_settings_view_to_value(agents::provider_settings_view(*acp)));
    o.set("name", json::Value(desk.name));
    o.set("provider", json::write_to_value(desk.provider));
    o.set("environment", json::Value("Host"));
    o.set("generation", json::Value(desk.generation));
    o.set("stopped", json::Value(desk.exited));
    o.set("retired", json::Value(desk.closed));
    o.set("allow_edits", json::Value(state ? state->allow_edits : desk.edits_allowed));
    o.set("coordination", json::Value(state && state->coordination));
    o.set("restore_idle", json::Value(false));
    o.set("account_id", state && state->account ? json::Value(*state->account) : json::Value(nullptr));
    o.set("group", desk.room_index < workspace.group_ids.size() ? json::Value(workspace.group_ids[desk.room_index])
                                                                 : json::Value(nullptr));
    o.set("workspace_manager", json::Value(workspace_manager));
    o.set("model", json::Value(desk.model_label));
    o.set("effort", json::Value(desk.effort_label));
    o.set("activity", desk.activity.empty() ? json::Value(nullptr) : json::Value(desk.activity));
    std::optional<std::string> startup;
    if (state && !state->setup_error.empty()) startup = state->setup_error;
    else if (state && state->client) startup = state->client->setup_error();
    o.set("startup_error", text_or_null(startup));
    // Only a structured session has a session state; its own error comes before the start-up one.
    json::Value* session = o.find("state");
    if (!state || !state->client) {
        o.erase("state");
    } else if (session && session->is_object()) {
        json::Object& s = session->as_object();
        const agents::CodexSession* codex = window::codex_of(*state);
        std::string error = codex ? codex->last_error : state->client->fatal_error();
        if (error.empty() && startup) error = *startup;
        s.set("error", json::Value(error));
        s.set("busy", json::Value(state->client->busy()));
        const window::AgentUsage usage = state->client->usage();
        auto number = [](const auto& v) { return v ? json::Value(*v) : json::Value(nullptr); };
        s.set("context_used", number(usage.context_used));
        s.set("context_size", number(usage.context_window));
        if (codex) {
            s.set("effort_summary", json::Value(agents::describe_codex_model(codex->settings)));
        } else {
            s.set("context_percent", number(usage.context_percent));
            s.set("reported_credits", number(usage.latest_credits));
        }
    }
    o.set("switch", state ? json::write_to_value(state->account_switch) : json::write_to_value(storage::AccountSwitch{}));
    if (maintenance) {
        json::Object m;
        m.set("status", json::Value(maintenance->status));
        m.set("output", json::Value(maintenance->output));
        m.set("updating", json::Value(maintenance->updating));
        m.set("can_cancel", json::Value(maintenance->can_cancel));
        m.set("can_update", json::Value(maintenance->can_update));
        m.set("update_label", json::Value(maintenance->update_label));
        m.set("restart_required", json::Value(maintenance->restart_required));
        m.set("can_restart", json::Value(maintenance->can_restart));
        o.set("maintenance", json::Value(std::move(m)));
    }
    if (!o.contains("revision")) o.set("revision", json::Value(""));
    // Whether a turn runs, beside the revision: a turn does not change the provider's settings.
    if (json::Value* provider_state = o.find("state"); provider_state && provider_state->is_object())
        provider_state->as_object().set(
            "busy", json::Value(state && !desk.exited && window::conversation_turn_running(*state)));
    return document;
}

std::optional<std::string> SourceConsoleStore::publish_document_state(const json::Value& header) {
    return error_text(document_sync::publish_document_state(source_.state, header));
}

std::optional<std::string> SourceConsoleStore::remove_document_records_except(const std::vector<std::string>& ids) {
    const std::set<std::string, std::less<>> keep(ids.begin(), ids.end());
    return error_text(document_sync::retain_transcript_rows(source_.state, keep));
}

std::optional<std::uint64_t> SourceConsoleStore::document_record_revision(std::string_view id) const {
    return document_sync::transcript_row_revision(source_.state, id);
}

std::optional<std::string> SourceConsoleStore::put_document_record(json::Value row_object, std::uint64_t revision) {
    return error_text(document_sync::upsert_transcript_row(source_.state, std::move(row_object), revision));
}

}  // namespace vantoril::app
