/*
 * Turns the JSON documents a viewer holds into the rows of its sections, and keeps the view's
 * record of sent commands in step with their receipts. The shown section decides which documents
 * are requested, at most once a second. Submitted actions are noted in the view under their
 * command id, and process_remote_receipts later settles those notes, giving an untaken message
 * back to its composer. The readers accept absent or wrongly typed members: they skip the entry or
 * use a substitute text.
 */
#include "features/remote_workspace/remote_workspace_sections.h"

#include "core/shared_document_entries.h"
#include "json/writer.h"

namespace vantoril::window {
namespace {

using Doc = document_sync::Document;
using document_sync::RemoteCommandEntry;
using document_sync::ReceiptState;

// Accepts null and non-objects, so lookups can be chained without a check at each step.
const json::Value* member(const json::Value* object, std::string_view key) {
    return object && object->is_object() ? object->find(key) : nullptr;
}

// Takes just the Unsigned kind; a negative number, a fraction or a number written as text gives
// none.
std::optional<std::uint64_t> unsigned_of(const json::Value* v) {
    if (!v || v->kind() != json::Kind::Unsigned) return std::nullopt;
    return v->as_u64();
}

// The fallback stands in for a missing or non-text value only. An empty text is returned as it is,
// so callers that want a substitute for it test for empty themselves.
std::string text_of(const json::Value* v, std::string_view fallback = {}) {
    return v && v->is_string() ? std::string(v->as_string()) : std::string(fallback);
}

// A unit enum's word, or its compact JSON for anything else.
std::string word_of(const json::Value* v) {
    if (!v) return {};
    if (v->is_string()) return std::string(v->as_string());
    return json::write_compact(*v);
}

const json::Array* array_of(const json::Value* v) { return v && v->is_array() ? &v->as_array() : nullptr; }

}  // namespace

// A selector that names one of these four views overrides the section stored in the view; other
// kinds leave the choice to the view.
RemoteSection shown_section(const RemoteViewSelector& selector, const RemoteSessionView& view) {
    switch (selector.kind) {
    case RemoteViewKind::Tasks: return RemoteSection::Tasks;
    case RemoteViewKind::Managers: return RemoteSection::Managers;
    case RemoteViewKind::Plans: return RemoteSection::Plans;
    case RemoteViewKind::PluginPanel: return RemoteSection::Plugin;
    default: return view.section;
    }
}

// None means the document does not say, which callers can tell apart from a plain false.
std::optional<bool> remote_administration(const json::Value* workspace) {
    const json::Value* v = member(workspace, "administration");
    if (!v || !v->is_bool()) return std::nullopt;
    return v->as_bool();
}

// The Workspace and Manager documents are asked for in all sections, then the section's own, then
// those of the selected agent. In Conversation with agent 3 selected the list is Workspace,
// Manager, Conversation 3, Provider 3 and Approvals 3, plus Diagnostics 3 when diagnostics are on.
std::vector<Doc> remote_documents_to_request(RemoteSection section, const RemoteSessionView& view) {
    std::vector<Doc> out{Doc{Doc::Workspace{}}, Doc{Doc::Manager{}}};
    switch (section) {
    case RemoteSection::Tasks: out.push_back(Doc{Doc::Plans{}}); break;
    case RemoteSection::Managers:
        if (view.managers_agent) out.push_back(Doc{Doc::Provider{*view.managers_agent}});
        break;
    case RemoteSection::Plans:
        // A pending plan is requested in place of the plan list, not in addition to it.
        if (view.pending_plan) out.push_back(Doc{Doc::Plan{*view.pending_plan}});
        else out.push_back(Doc{Doc::Plans{}});
        break;
    case RemoteSection::Conversation:
        if (view.selected_agent) out.push_back(Doc{Doc::Conversation{*view.selected_agent}});
        break;
    case RemoteSection::Connections: out.push_back(Doc{Doc::Connections{}}); break;
    case RemoteSection::WorkspaceSettings:
        if (view.folder_browse) out.push_back(Doc{Doc::Folders{*view.folder_browse}});
        break;
    case RemoteSection::Terminals:
        if (view.terminal) out.push_back(Doc{*view.terminal});
        break;
    case RemoteSection::Plugin:
        if (view.selected_plugin) out.push_back(Doc{Doc::Plugin{*view.selected_plugin}});
        break;
    default: break;
    }
    if (view.selected_agent) {
        out.push_back(Doc{Doc::Provider{*view.selected_agent}});
        out.push_back(Doc{Doc::Approvals{*view.selected_agent}});
        if (view.diagnostics) out.push_back(Doc{Doc::Diagnostics{*view.selected_agent}});
    }
    return out;
}

// Sections not named here, such as Terminals, have no parts and give an empty list.
std::vector<RemotePart> remote_section_parts(RemoteSection section) {
    switch (section) {
    case RemoteSection::Team: return {RemotePart::Team};
    case RemoteSection::Tasks: return {RemotePart::Tasks};
    case RemoteSection::Managers: return {RemotePart::Managers};
    case RemoteSection::Plans: return {RemotePart::Plans};
    case RemoteSection::Conversation:
        return {RemotePart::ConversationHistory, RemotePart::AgentCard, RemotePart::Console};
    case RemoteSection::Connections: return {RemotePart::Connections};
    case RemoteSection::WorkspaceSettings: return {RemotePart::WorkspaceSettings};
    case RemoteSection::Plugin: return {RemotePart::Plugin};
    default: return {};
    }
}

// The time moves forward only when a refresh is due, so calls made too early do not postpone it:
// after one at 10.0 s, 10.9 s is refused and 11.0 s passes. While disconnected the time is left
// alone, and the first call after a reconnect is still held to the one-second gap.
bool remote_refresh_due(std::optional<RemoteClock::time_point>& last, RemoteClock::time_point now, bool connected) {
    if (!connected) return false;
    if (last && now - *last < std::chrono::seconds(1)) return false;
    last = now;
    return true;
}

bool refresh_remote_documents(std::optional<RemoteClock::time_point>& last, RemoteClock::time_point now,
                              bool connected, const std::vector<document_sync::Document>& documents,
                              const std::function<Result<void>(const document_sync::Document&)>& request,
                              std::set<std::string>* refused) {
    if (!remote_refresh_due(last, now, connected)) return false;
    // Cleared only when a new round really starts, so the refusals of the last round stay readable
    // in between. A request that fails does not stop the ones after it, and the result is true
    // even if all of them fail.
    if (refused) refused->clear();
    for (const document_sync::Document& d : documents)
        if (!request(d).ok() && refused) refused->insert(encode_document_selector_json(d));
    return true;
}


void submit_remote_actions(RemoteSessionView& view, std::vector<workspace_net::Action> actions,
                           const std::function<Result<std::string>(const workspace_net::Action&)>& submit) {
    // The composer empties when it hands over a message: one that is not sent
    // goes back into it, unless something new was typed there meanwhile.
    auto keep_draft = [&view](const workspace_net::Action::Message& message) {
        // Looking up the agent creates an empty composer if it has none, so the text has a place
        // to return to.
        std::string& composer = view.composers[message.agent];
        if (composer.empty()) composer = message.text;
    };
    for (workspace_net::Action& action : actions) {
        const auto* message = std::get_if<workspace_net::Action::Message>(&action.value);
        // Checked again for each action, since earlier ones in the same batch fill the map: with
        // one place left, the first of two messages is sent and the second goes back to its
        // composer. Actions other than messages are not held back by this limit.
        if (message && view.pending_messages.size() >= kMaxPendingMessages) {
            view.error_text = std::string(kDraftRetained);
            keep_draft(*message);
            continue;
        }
        Result<std::string> id = submit(action);
        // Called before the result is checked because it ignores a failed one.
        remember_command_section(view, id);
        if (!id.ok()) {
            view.error_text = id.error();
            if (message) keep_draft(*message);
            continue;
        }
        if (message) {
            // The text is kept under the command id until the receipt settles it, so that a
            // refusal arriving later can still restore the draft.
            view.pending_messages[id.value()] = {message->agent, message->text};
            view.composers.erase(message->agent);
        }
        // Ties the answered request to its command; the entry stays until that command settles.
        if (const auto* answer = std::get_if<workspace_net::Action::Approval>(&action.value))
            view.pending_approvals[id.value()] = remote_approval_key(answer->agent, answer->request);
    }
}

// May be called repeatedly with the same commands: once a message is settled its pending entry is
// gone, so a second pass cannot put the text back again.
void process_remote_receipts(RemoteSessionView& view, const std::map<std::string, RemoteCommandEntry>& commands) {
    for (const auto& [id, entry] : commands) {
        if (entry.kind == RemoteCommandEntry::Kind::InFlight) continue;
        // Accepted and Executing are not final, so the command's pending entries wait for a later
        // receipt.
        if (entry.kind == RemoteCommandEntry::Kind::Receipt &&
            (entry.outcome == ReceiptState::Accepted || entry.outcome == ReceiptState::Executing))
            continue;
        // Any settled outcome releases the approval, a refusal included.
        view.pending_approvals.erase(id);
        auto pending = view.pending_messages.find(id);
        if (pending == view.pending_messages.end()) continue;
        // Only these outcomes return the text. Queued, Completed and Uncertain drop the pending
        // copy, so a message that may have been taken is not offered for sending again.
        const bool not_taken = entry.kind == RemoteCommandEntry::Kind::Refusal ||
                               entry.outcome == ReceiptState::Refused || entry.outcome == ReceiptState::Failed;
        if (not_taken) {
            std::string& composer = view.composers[pending->second.agent];
            // Text typed since the message was sent wins, and the returned message is then
            // discarded.
            if (composer.empty()) composer = pending->second.text;
        }
        view.pending_messages.erase(pending);
    }
}

std::string_view receipt_outcome_name(ReceiptState outcome) {
    switch (outcome) {
    case ReceiptState::Accepted: return "Accepted";
    case ReceiptState::Executing: return "Executing";
    case ReceiptState::Queued: return "Queued";
    case ReceiptState::Completed: return "Completed";
    case ReceiptState::Refused: return "Refused";
    case ReceiptState::Failed: return "Failed";
    case ReceiptState::Uncertain: return "Uncertain";
    }
    // Reached only by a value outside the enumeration, which is reported as not known.
    return "Uncertain";
}

void remember_command_section(RemoteSessionView& view, const Result<std::string>& id) {
    if (!id.ok()) return;
    // Bounded as the link's own command entries are: the oldest tags go first.
    constexpr std::size_t kRememberedCommands = 1024;
    if (view.command_sections.size() >= kRememberedCommands) view.command_sections.erase(view.command_sections.begin());
    // The tag is the section being drawn at the time of sending; remote_status_lines uses it to
    // show the outcome there.
    view.command_sections[id.value()] = view.drawing_section;
}

// Lines come in a fixed order: command outcomes, refusals of the shown documents, then the view's
// error text. The flag is true for refusals and errors; a receipt carries false even when its
// outcome is Failed.
std::vector<RemoteStatusLine> remote_status_lines(const document_sync::RemoteDocumentsSnapshot& snapshot,
                                                  const RemoteSessionView& view, const std::vector<Doc>& shown) {
    std::vector<RemoteStatusLine> out;
    for (const auto& [id, entry] : snapshot.commands) {
        const auto sent_from = view.command_sections.find(id);
        // A command without a tag, for instance one whose tag was dropped at the limit, is shown
        // in all sections.
        if (sent_from != view.command_sections.end() && sent_from->second != view.drawing_section) continue;
        // A receipt reads as outcome and detail, such as "Failed: disk full". A command still in
        // flight adds no line.
        if (entry.kind == RemoteCommandEntry::Kind::Receipt)
            out.push_back({std::string(receipt_outcome_name(entry.outcome)) + ": " + entry.detail, false});
        else if (entry.kind == RemoteCommandEntry::Kind::Refusal)
            out.push_back({entry.detail, true});
    }
    for (const Doc& d : shown)
        if (const std::string* text = snapshot.refusal(d)) out.push_back({*text, true});
    if (!view.error_text.empty()) out.push_back({view.error_text, true});
    return out;
}

std::vector<RemoteListLine> remote_task_lines(const json::Value* manager) {
    std::vector<RemoteListLine> out;
    if (const json::Array* tasks = array_of(member(manager, "tasks")))
        for (const json::Value& t : *tasks) {
            const std::optional<std::uint64_t> id = unsigned_of(member(&t, "id"));
            // The id identifies the row, so a task without a readable one is left out.
            if (!id) continue;
            std::string detail = word_of(member(&t, "state"));
            // A task in state Running with assignee 4 reads "Running · agent 4"; without an
            // assignee the state stands alone.
            if (auto assignee = unsigned_of(member(&t, "assignee_id"))) detail += " \u00b7 agent " + std::to_string(*assignee);
            out.push_back({*id, text_of(member(&t, "title"), "Task"), std::move(detail)});
        }
    return out;
}

std::vector<RemoteListLine> remote_manager_lines(const json::Value* manager) {
    std::vector<RemoteListLine> out;
    // Roles carry just an agent id, so the names are collected first and joined to them below. An
    // agent holding two roles gets two lines.
    std::map<std::uint64_t, std::string> names;
    if (const json::Array* agents = array_of(member(manager, "agents")))
        for (const json::Value& a : *agents)
            if (auto id = unsigned_of(member(&a, "id"))) names[*id] = text_of(member(&a, "display_name"));
    if (const json::Array* roles = array_of(member(manager, "roles")))
        for (const json::Value& r : *roles) {
            const std::optional<std::uint64_t> agent = unsigned_of(member(&r, "agent_id"));
            if (!agent) continue;
            // An agent that is not listed, or whose name is empty, is titled by its id, as in
            // "Agent 7".
            std::string title = names.count(*agent) && !names[*agent].empty() ? names[*agent]
                                                                              : "Agent " + std::to_string(*agent);
            out.push_back({*agent, std::move(title), word_of(member(&r, "state"))});
        }
    return out;
}

std::vector<RemoteListLine> remote_agent_lines(const json::Value* manager) {
    std::vector<RemoteListLine> out;
    if (const json::Array* agents = array_of(member(manager, "agents")))
        for (const json::Value& a : *agents) {
            std::optional<RoomAgentEntry> entry = read_room_agent_entry(a);
            // Entries that do not read and agents that are not active are both left out.
            if (!entry || !entry->active) continue;
            std::string name = std::move(entry->display_name);
            if (name.empty()) name = "Agent " + std::to_string(entry->id);
            out.push_back({entry->id, std::move(name), word_of(member(&a, "provider"))});
        }
    return out;
}

// The Plans document wins as soon as it holds a "plans" array, even an empty one; the Manager
// document is used only when that array is absent.
std::vector<RemoteListLine> remote_plan_lines(const json::Value* plans, const json::Value* manager) {
    std::vector<RemoteListLine> out;
    std::uint64_t n = 0;
    if (const json::Array* list = array_of(member(plans, "plans"))) {
        for (const json::Value& p : *list) {
            std::optional<PlanEntry> entry = read_plan_entry_from_value(p);
            if (!entry || entry->name.empty()) continue;
            // The number counts the rows shown and is not an id of the plan: of three plans whose
            // second has no name, the others get 0 and 1.
            out.push_back({n++, std::move(entry->name), std::move(entry->title)});
        }
        return out;
    }
    // The Manager document's plan records carry no title of their own.
    if (const json::Array* list = array_of(member(manager, "plans")))
        for (const json::Value& p : *list) {
            std::string name = text_of(member(&p, "name"));
            if (name.empty()) continue;
            out.push_back({n++, std::move(name), text_of(member(&p, "title"))});
        }
    return out;
}

std::vector<RemoteListLine> remote_connection_lines(const json::Value* document) {
    std::vector<RemoteListLine> out;
    const json::Value* list = member(document, "connections");
    if (!list || !list->is_array()) return out;
    auto read = read_remote_connections_array(list->as_array());
    // The array is read as a whole, so a failed read gives an empty list, not a partial one.
    if (!read.ok()) return out;
    std::uint64_t n = 0;
    for (const applications::ConnectionView& view : read.value()) {
        std::string detail(applications::write_connection_phase_to_value(view.phase).as_string());
        // Zero sessions are not mentioned. A connection with two sessions and an error reads as
        // its phase, "2 sessions" and the error text, separated by dots.
        if (view.active_sessions) detail += " \u00b7 " + std::to_string(view.active_sessions) + " sessions";
        if (view.last_error) detail += " \u00b7 " + *view.last_error;
        // The connection id stands in for an empty display name.
        out.push_back({n++, view.config.display_name.empty() ? view.config.connection_id : view.config.display_name,
                       std::move(detail)});
    }
    return out;
}

RemotePluginPanel read_remote_plugin_panel(const json::Value* document, const std::string* refusal) {
    RemotePluginPanel out;
    // Without a document the panel shows the refusal if there is one and otherwise stays at its
    // defaults. Once a document is there, the refusal is ignored and the document's own error is
    // used.
    if (!document) {
        if (refusal) out.error = *refusal;
        return out;
    }
    out.title = text_of(member(document, "name"), "plugin");
    out.error = text_of(member(document, "error"));
    const json::Value* busy = member(document, "busy");
    // Only a JSON true counts as busy; a missing or differently typed value means not busy.
    out.busy = busy && busy->is_bool() && busy->as_bool();
    // A null view is treated like a missing one and leaves the panel's view unset.
    if (const json::Value* view = member(document, "view"); view && !view->is_null()) out.view = *view;
    return out;
}






std::vector<std::pair<std::string, std::string>> remote_transcript_rows(const json::Value* conversation) {
    std::vector<std::pair<std::string, std::string>> out;
    const json::Array* rows = array_of(member(conversation, "rows"));
    if (!rows) return out;
    for (const json::Value& row : *rows) {
        // Rows differ in shape, so the speaker is the first non-empty text among role, kind and
        // author, and stays empty if there is none.
        std::string who = text_of(member(&row, "role"));
        if (who.empty()) who = text_of(member(&row, "kind"));
        if (who.empty()) who = text_of(member(&row, "author"));
        // The same search runs over text, content and output: a row with kind "tool" and output
        // "ok" gives the pair tool, ok.
        std::string text = text_of(member(&row, "text"));
        if (text.empty()) text = text_of(member(&row, "content"));
        if (text.empty()) text = text_of(member(&row, "output"));
        // A row without any of these texts is shown as its own JSON, so no row vanishes from the
        // transcript.
        if (text.empty()) text = json::write_compact(row);
        out.emplace_back(std::move(who), std::move(text));
    }
    return out;
}

}  // namespace vantoril::window
