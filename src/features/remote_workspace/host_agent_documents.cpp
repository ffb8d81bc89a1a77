/*
 * Builds the JSON documents that remote viewers read about one agent desk, from the desk's facts
 * and the agent's session state, which may be null. The session's client is asked for optional
 * capabilities through as<...>(), and a null answer decides which members are left out or written
 * empty. A provider document starts from what agent_provider_document returns and gets further
 * members laid over it, so the order of the writes decides which value stands. The store at the
 * end passes a console's header and rows to a document source and joins the queued prompts to the
 * header.
 */
#include "features/remote_workspace/host_agent_documents.h"

#include <set>

#include "agents/claude/claude_tasks.h"
#include "agents/settings_view.h"
#include "desks/agent_approvals.h"
#include "storage/workspace_operations.h"
#include "desks/agent_client.h"
#include "desks/conversation_sessions.h"
#include "desks/remote_provider_setting.h"
#include "json/record.h"
#include "storage/settings_json.h"
#include "workspace_net/remote_documents.h"

namespace vantoril::app {
namespace {

// The prompts queued for the running turn; the provider state names their
// state "status", the conversation document "state".
json::Value queued_prompt_entries(const std::deque<agents::QueuedUserMessage>* queued, std::string_view state_key) {
    // A null queue gives the same empty array as a queue without prompts, so callers need no test
    // of their own.
    json::Array entries;
    if (queued)
        for (const agents::QueuedUserMessage& m : *queued) {
            json::Object entry;
            entry.set("uuid", m.uuid);
            entry.set("text", m.text);
            entry.set(state_key, m.state);
            entries.push_back(json::Value(std::move(entry)));
        }
    return json::Value(std::move(entries));
}

// The members of a written record beside (and over) the object's own.
void add_members(json::Object& into, const json::Value& record) {
    // The record must hold an object; the callers here pass the written form of a struct.
    for (const auto& [key, value] : record.as_object()) into.set(key, value);
}

// What an ACP or Claude Code session's state adds to its settings: the
// running turn's tool calls, recent activity, background tasks, queued
// prompts and whether a steering message is taken now.
void add_acp_session_members(json::Object& o, const window::AgentClient& client, const agents::SettingsView& settings,
                             bool turn_running) {
    // Null when the client does not offer this capability. The two lists made from it are then
    // empty arrays, so a reader finds the members either way.
    const window::TurnActivity* turn = client.as<window::TurnActivity>();
    // Each running call is written as a pair in an array, the id first and the title second, as in
    // ["call-1", "Read file"], and not as an object with named members.
    json::Array active;
    if (turn)
        for (const auto& [id, title] : turn->turn_tool_calls())
            active.push_back(json::Value(json::Array{json::Value(id), json::Value(title)}));
    o.set("active_items", json::Value(std::move(active)));
    json::Array recent;
    if (turn)
        for (const std::string& line : turn->activity_timeline()) recent.push_back(json::Value(line));
    o.set("recent_activity", json::Value(std::move(recent)));
    o.set("model", json::Value(settings.current_model));
    o.set("mode", json::Value(settings.current_mode));
    o.set("setting_error", json::Value(settings.setting_error));
    // An object keyed by the setting's id, so a reader can look up the value that is still pending
    // for one setting.
    json::Object pending;
    for (const auto& [id, value] : settings.pending_settings) pending.set(id, json::Value(value));
    o.set("pending_settings", json::Value(std::move(pending)));
    // Like the turn's activity, the tasks are an optional capability: without it the member is an
    // empty array and not absent.
    const window::BackgroundTasks* tasks = client.as<window::BackgroundTasks>();
    o.set("tasks", tasks ? agents::provider_tasks_to_json(tasks->provider_tasks()) : json::Value(json::Array{}));
    const window::PromptQueue* queue = client.as<window::PromptQueue>();
    o.set("queued", queued_prompt_entries(window::queued_prompts_of(&client), "status"));
    // Five things must hold together: a session id, a ready client, a running turn, a prompt
    // queue, and a queue that takes messages during a turn. The queue pointer is tested before the
    // call on it, so the order of the last two matters.
    o.set("can_steer", json::Value(client.session_id().has_value() && client.ready() && turn_running && queue &&
                                   queue->takes_turn_messages()));
}

// A Codex server request: its method and parameters as they came.
workspace_net::ApprovalEntry write_codex_pending_request(const window::ApprovalCard& card) {
    // Dereferences the method, so the card must have one; build_approvals_document chooses this
    // writer by that very test. The three empty members at the end are the title, options and
    // questions, which only the ACP writer fills.
    return {card.request_id, card.fingerprint, *card.method, card.params, std::nullopt, std::nullopt, std::nullopt};
}

workspace_net::ApprovalOption write_permission_option(const window::ApprovalButton& button) {
    return {button.answer, button.label, button.kind};
}

// An ACP permission request: its title and options, and its "questions"
// (whatever their kind) only when the request's input has them.
workspace_net::ApprovalEntry write_acp_pending_request(const window::ApprovalCard& card) {
    // Method and parameters stay empty here. The options start as an empty list and not as an
    // empty optional, which makes the push_back below valid and gives a request without buttons an
    // empty list.
    workspace_net::ApprovalEntry e{card.request_id, card.fingerprint, std::nullopt, std::nullopt, card.kind_line,
                                   std::vector<workspace_net::ApprovalOption>{}, std::nullopt};
    for (const window::ApprovalButton& b : card.buttons) e.options->push_back(write_permission_option(b));
    // Two conditions guard the copy: the card must carry a questions value, and that value must
    // have the member. Otherwise the entry has no questions at all.
    if (card.questions)
        if (const json::Value* q = card.questions->find("questions")) e.questions = *q;
    return e;
}

}  // namespace

// The result is an index into this snapshot's agents and means nothing for another snapshot.
// Closed desks are passed over but exited ones are not, so the documents of an agent whose process
// has ended can still be built.
std::optional<std::size_t> agent_desk_in_workspace(const DeskFacts& desks, storage::WorkspaceId workspace,
                                                   std::uint64_t agent) {
    for (std::size_t i = 0; i < desks.agents.size(); ++i) {
        const window::AgentDeskFacts& a = desks.agents[i];
        if (a.agent_id == agent && a.workspace_id == workspace && !a.closed) return i;
    }
    return std::nullopt;
}

json::Value project_queued_prompt_entries(const std::deque<agents::QueuedUserMessage>* queued) {
    return queued_prompt_entries(queued, "state");
}

Result<json::Value> build_conversation_document(const conversation::StructuredConsole& console,
                                                const std::deque<agents::QueuedUserMessage>* queued) {
    // The queue is not part of the console, so its entries are added after the projection. The
    // object test has to come before as_object() is used below; a failed write and a written value
    // of another type are refused with the same text.
    auto written = json::try_write_to_value(conversation::project_console_for_remote(console));
    if (!written.ok() || !written.value().is_object()) return fail(std::string(kCannotProjectConversation));
    json::Value document = std::move(written).value();
    document.as_object().set(kQueuedPromptsMember, project_queued_prompt_entries(queued));
    return document;
}

json::Value build_diagnostics_document(const window::AgentSessionState* state) {
    return json::write_to_value(
        workspace_net::DiagnosticsDocument{state && state->client ? state->client->read_stderr() : std::string()});
}

json::Value build_approvals_document(const window::AgentDeskFacts& desk, const window::AgentSessionState* state) {
    workspace_net::ApprovalsDocument out;
    // An exited desk lists nothing, whatever its client still holds. The test also guards the
    // client pointer used below.
    if (!state || !state->client || desk.exited) return json::write_to_value(out);
    // The cards are what the answer check compares a viewer's request and binding with.
    std::vector<window::ApprovalCard> cards;
    state->client->add_pending_cards(cards);
    // The presence of a method tells the two kinds of card apart: with one it is a server request,
    // without one a permission request.
    for (const window::ApprovalCard& card : cards)
        out.push_back(card.method ? write_codex_pending_request(card) : write_acp_pending_request(card));
    return json::write_to_value(out);
}

json::Value listed_provider_document(const window::AgentSessionState& state, std::uint64_t generation) {
    json::Value document = window::agent_provider_document(state, generation);
    const window::AgentClient* client = state.client.get();
    const window::ReportedSettings* reported = client ? client->as<window::ReportedSettings>() : nullptr;
    // Settings are added only for a client that reports settings and has a session setup but no
    // turn settings. The client cannot be null past the first test, because the reported settings
    // were obtained from it.
    if (!reported || !client->as<window::SessionSetup>() || client->as<window::TurnSettings>()) return document;
    const std::string_view state_key = json::field_key<&workspace_net::ProviderSessionDocument::state>();
    json::Value* session = document.as_object().find(state_key);
    // A document without a session object is returned as it came, and no such object is made for
    // it.
    if (session && session->is_object())
        session->as_object().set(json::field_key<&workspace_net::ProviderSessionFields::settings>(),
                                 json::write_to_value(reported->settings_view()));
    return document;
}

// Works in layers: the provider's own document or an empty object, then the desk's fields over it,
// then the session's fields over its state object. A null state is allowed, and the desk's facts
// alone then fill the document.
json::Value build_provider_document(const storage::Workspace& workspace, const window::AgentDeskFacts& desk,
                                    const window::AgentSessionState* state, bool workspace_manager,
                                    const std::optional<providers::ProviderControls>& maintenance) {
    // The provider document's own members, revision included, stay as they are.
    json::Value document = state ? window::agent_provider_document(*state, desk.generation) : json::Value(json::Object{});
    // Refers into the document, so the writes below change the value that is returned.
    json::Object& o = document.as_object();
    // The members named as the Provider document's records declare them.
    const std::string_view revision_key = json::field_key<&workspace_net::ProviderDeskFields::revision>();
    const std::string_view state_key = json::field_key<&workspace_net::ProviderSessionDocument::state>();
    // An error kept in the session state comes before the one that the client reports. The result
    // is used twice: as the desk's start-up error, and as the session's error when that has none
    // of its own.
    std::optional<std::string> startup;
    if (state && !state->setup_error.empty()) startup = state->setup_error;
    else if (state && state->client) startup = state->client->setup_error();
    workspace_net::ProviderDeskFields fields;
    fields.name = desk.name;
    fields.provider = desk.provider;
    fields.environment = "Host";
    fields.generation = desk.generation;
    fields.stopped = desk.exited;
    fields.retired = desk.closed;
    fields.allow_edits = state ? state->allow_edits : desk.edits_allowed;
    fields.coordination = state && state->coordination;
    fields.restore_idle = state && state->dispatch_paused;
    fields.account_id = state ? state->account : std::nullopt;
    // The group is set only for a room that the workspace still has; a desk with an unknown room
    // id is written without one.
    if (storage::room_position(workspace, desk.room_id)) fields.group = desk.room_id.value();
    fields.workspace_manager = workspace_manager;
    fields.model = desk.model_label;
    fields.effort = desk.effort_label;
    if (!desk.activity.empty()) fields.activity = desk.activity;
    fields.startup_error = startup;
    if (state) fields.account_switch = state->account_switch;
    // The members added next replace those with the same name, so a revision set without this test
    // would overwrite the provider's own. The empty text is used only where the base document has
    // none, as with the empty object made for a null state.
    if (!o.contains(revision_key)) fields.revision = "";
    add_members(o, json::write_to_value(fields));
    if (maintenance)
        o.set(json::field_key<&workspace_net::ProviderDeskFields::maintenance>(), json::write_to_value(*maintenance));
    // Only a structured session has a session state; its own error comes before the start-up one.
    json::Value* session = o.find(state_key);
    // Without a client the state member is removed, even if the provider document wrote one. The
    // session pointer was looked up after the desk's members had been added, and nothing is added
    // to the outer object while it is in use.
    if (!state || !state->client) {
        o.erase(state_key);
    } else if (session && session->is_object()) {
        const window::AgentClient& client = *state->client;
        const window::ReportedSettings* reported = client.as<window::ReportedSettings>();
        // Splits the clients in two groups. Those with turn settings get an effort summary from
        // the model catalogue; the others get the context percentage, the credits and the members
        // of add_acp_session_members.
        const bool turn_settings = client.as<window::TurnSettings>() != nullptr;
        workspace_net::ProviderSessionFields added;
        added.error = client.session_error();
        if (added.error.empty() && startup) added.error = *startup;
        // Whether a turn runs: a turn does not change the provider's settings, so not its revision.
        added.busy = !desk.exited && window::conversation_turn_running(*state);
        const window::AgentUsage usage = client.usage();
        added.context_used = usage.context_used;
        added.context_size = usage.context_window;
        if (turn_settings) {
            // The catalogue may be missing even for a client with turn settings; the summary is
            // then an empty string.
            const std::optional<window::ModelCatalogue> catalogue = window::model_catalogue_of(&client);
            added.effort_summary = catalogue ? catalogue->description : std::string();
        } else {
            added.context_percent = usage.context_percent;
            added.reported_credits = usage.latest_credits;
            // An ACP agent's session settings, as the viewer's settings view reads them; Claude Code
            // takes no setting from a viewer, so its view offers none.
            if (reported && client.as<window::SessionSetup>()) added.settings = reported->settings_view();
        }
        // The typed fields go in first and the session members after them, so the latter stand if
        // both write the same name. The busy flag is passed on, so that can_steer rests on the
        // same answer as the busy member.
        add_members(session->as_object(), json::write_to_value(added));
        if (!turn_settings)
            add_acp_session_members(session->as_object(), client,
                                    reported ? reported->settings_view() : agents::SettingsView{}, added.busy);
    }
    return document;
}

Result<void> SourceConsoleStore::publish_document_state(const json::Value& header) {
    // The queue is added to a copy, which leaves the caller's header as it was. The entries are
    // those given at construction: a later change of the queue needs a new store. A header that is
    // not an object is passed on without them.
    json::Value root = header;
    if (root.is_object()) root.as_object().set(kQueuedPromptsMember, queued_);
    return document_sync::publish_document_state(source_.state, std::move(root));
}

Result<void> SourceConsoleStore::remove_document_records_except(const std::vector<std::string>& ids) {
    // The set drops ids given twice, and its transparent comparator lets it be searched with a
    // string_view without making a string.
    const std::set<std::string, std::less<>> keep(ids.begin(), ids.end());
    return document_sync::retain_transcript_rows(source_.state, keep);
}

std::optional<std::uint64_t> SourceConsoleStore::document_record_revision(std::string_view id) const {
    return document_sync::transcript_row_revision(source_.state, id);
}

Result<void> SourceConsoleStore::put_document_record(json::Value row_object, std::uint64_t revision) {
    return document_sync::upsert_transcript_row(source_.state, std::move(row_object), revision);
}

}  // namespace vantoril::app
