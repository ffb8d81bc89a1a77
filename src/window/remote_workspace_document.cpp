/*
 * Builds the JSON document that describes one workspace, wraps it and the command and receipt
 * messages in an object tagged by kind, and reads them back. A view travels from
 * build_remote_workspace_view through write_remote_view_message to read_remote_message, whose
 * document the two row readers then take apart. Reading a message fails with a text on the first
 * thing wrong, while the row readers skip bad rows and keep the rest. Member names are spelled out
 * on both the writing and the reading side, so a change to one needs the same change in the other.
 */
#include "window/remote_workspace_document.h"

#include "json/text_reader.h"
#include "json/writer.h"
#include "providers/catalogue.h"
#include "window/record_revisions.h"
#include "window/workspace_document_rows.h"

namespace vantoril::window {
namespace {

constexpr std::string_view kView = "workspace_view";
constexpr std::string_view kCommand = "command";
constexpr std::string_view kReceipt = "receipt";

// Every class besides Applied and Uncertain is sent as refused, so the reader gets Refused back
// and cannot tell them apart. The three words must match those compared in read_remote_message.
std::string_view outcome_name(OutcomeClass kind) {
    switch (kind) {
    case OutcomeClass::Applied: return "applied";
    case OutcomeClass::Uncertain: return "uncertain";
    default: return "refused";
    }
}

// Accepts a member only when the parser classed it as Unsigned. A missing member, null or a string
// gives nullopt, which lets callers choose between failing, skipping the row and using a default.
std::optional<std::uint64_t> unsigned_member(const json::Value& v, std::string_view key) {
    const json::Value* m = v.find(key);
    if (!m || m->kind() != json::Kind::Unsigned) return std::nullopt;
    return m->as_u64();
}

}  // namespace

json::Value build_remote_workspace_view(const storage::Settings& settings, std::size_t workspace,
                                        std::span<const TerminalDeskFacts> terminals,
                                        std::span<const AgentDeskFacts> agents,
                                        std::span<const json::Value> provider_documents,
                                        const std::array<std::optional<providers::Command>, 5>& located) {
    json::Object out;
    // This check must precede the indexing below. An index past the end yields an empty object,
    // from which both row readers return empty lists.
    if (workspace >= settings.workspaces.size()) return json::Value(std::move(out));
    const storage::Workspace& ws = settings.workspaces[workspace];
    out.set("administration", json::Value(settings.remote_administration));
    // The digest is computed from the stored workspace alone, so the terminal and agent facts
    // passed in do not enter into it.
    out.set("revision", json::Value(workspace_json_digest_hex(ws)));

    json::Object w;
    w.set("name", json::Value(ws.name));
    json::Array ids, names;
    for (std::uint64_t id : ws.group_ids) ids.push_back(json::Value(id));
    for (const std::string& name : ws.groups) names.push_back(json::Value(name));
    w.set("group_ids", json::Value(std::move(ids)));
    w.set("groups", json::Value(std::move(names)));
    out.set("workspace", json::Value(std::move(w)));

    json::Array providers_list;
    for (providers::ProviderCli cli : providers::all_provider_clis) {
        const auto& info = providers::provider_info(cli);
        // The enum value doubles as the index into located, so the callers' array must follow the
        // enum's order. A provider that was not located is still listed, just without its manager
        // kind.
        const bool found = located[static_cast<std::size_t>(cli)].has_value();
        providers_list.push_back(write_provider_entry(
            info.display_name, found ? std::optional<std::string>(std::string(info.manager_kind)) : std::nullopt, {}));
    }
    out.set("providers", json::Value(std::move(providers_list)));

    json::Array rows;
    for (const TerminalDeskFacts& t : terminals) {
        if (t.workspace_index != workspace) continue;
        json::Object row;
        row.set("terminal", json::Value(t.terminal_id));
        row.set("name", json::Value(t.name));
        // The room is sent as the id of its group, not as a position. With group_ids 7 and 9,
        // room_index 1 sends 9, while room_index 2 is past the end and sends null, which
        // remote_terminal_rows turns into 0.
        row.set("group", t.room_index < ws.group_ids.size() ? json::Value(ws.group_ids[t.room_index])
                                                            : json::Value(nullptr));
        row.set("exited", json::Value(t.exited));
        rows.push_back(json::Value(std::move(row)));
    }
    out.set("terminals", json::Value(std::move(rows)));

    json::Array agent_rows;
    for (std::size_t i = 0; i < agents.size(); ++i) {
        const AgentDeskFacts& a = agents[i];
        // Agents that are closed or have the id 0 are left out, whereas terminals are filtered by
        // workspace alone.
        if (a.workspace_index != workspace || a.agent_id == 0 || a.closed) continue;
        json::Object row;
        row.set("agent", json::Value(a.agent_id));
        row.set("generation", json::Value(a.generation));
        row.set("name", json::Value(a.name));
        row.set("provider", json::Value(provider_short_name(a.provider)));
        // provider_documents runs parallel to the whole agents list, so it is indexed by i and not
        // by the number of rows written. If it is shorter, the row gets a default value;
        // remote_agent_rows passes on a null pointer for anything that is not an object.
        row.set("provider_document", i < provider_documents.size() ? provider_documents[i] : json::Value());
        agent_rows.push_back(json::Value(std::move(row)));
    }
    out.set("agents", json::Value(std::move(agent_rows)));
    return json::Value(std::move(out));
}

std::string write_remote_view_message(const json::Value& document) {
    json::Object o;
    o.set("kind", json::Value(kView));
    o.set("document", document);
    return json::write_compact(json::Value(std::move(o)));
}

std::string write_remote_command_message(std::uint64_t id, const workspace_net::Action& action) {
    json::Object o;
    o.set("kind", json::Value(kCommand));
    o.set("id", json::Value(id));
    o.set("action", workspace_net::write_action_value(action));
    return json::write_compact(json::Value(std::move(o)));
}

std::string write_remote_receipt_message(std::uint64_t id, const WorkspaceCommandOutcome& outcome) {
    json::Object o;
    o.set("kind", json::Value(kReceipt));
    o.set("id", json::Value(id));
    o.set("outcome", json::Value(outcome_name(outcome.kind)));
    o.set("text", json::Value(outcome.text));
    return json::write_compact(json::Value(std::move(o)));
}

// Dispatches on kind. A view is handled before the id is looked up because views carry none;
// commands and receipts need one. As a result an unknown kind without an id is reported as a
// missing id, and as an unknown kind only when an id is present.
Result<RemoteMessage> read_remote_message(std::string_view text) {
    auto parsed = json::parse(text);
    if (!parsed) return fail("Remote message is not JSON: " + parsed.error());
    const json::Value& v = *parsed;
    const json::Value* kind = v.find("kind");
    if (!kind || !kind->is_string()) return fail(std::string("Remote message has no kind"));
    const std::string& k = kind->as_string();
    if (k == kView) {
        const json::Value* document = v.find("document");
        // Only the outer shape is checked here. The members inside the document are checked later
        // by the row readers, each for its own list.
        if (!document || !document->is_object()) return fail(std::string("Workspace view has no document"));
        return RemoteMessage{RemoteViewMessage{*document}};
    }
    auto id = unsigned_member(v, "id");
    if (!id) return fail(std::string("Remote message has no id"));
    if (k == kCommand) {
        const json::Value* action = v.find("action");
        if (!action) return fail(std::string("Remote command has no action"));
        auto read = workspace_net::read_action_from_value(*action);
        if (!read) return fail("Remote command is not an action: " + read.error());
        return RemoteMessage{RemoteCommandMessage{*id, std::move(*read)}};
    }
    if (k == kReceipt) {
        const json::Value* outcome = v.find("outcome");
        const json::Value* said = v.find("text");
        if (!outcome || !outcome->is_string() || !said || !said->is_string())
            return fail(std::string("Remote receipt is incomplete"));
        OutcomeClass cls = OutcomeClass::Refused;
        // An unrecognised outcome word fails the whole message instead of falling back to the
        // initial Refused, so a receipt is never taken for a refusal that was not sent.
        if (outcome->as_string() == "applied") cls = OutcomeClass::Applied;
        else if (outcome->as_string() == "uncertain") cls = OutcomeClass::Uncertain;
        else if (outcome->as_string() != "refused") return fail(std::string("Remote receipt has an unknown outcome"));
        return RemoteMessage{RemoteReceiptMessage{*id, {cls, said->as_string()}}};
    }
    return fail("Unknown remote message kind: " + k);
}

std::vector<RemoteTerminalRow> remote_terminal_rows(const json::Value& document) {
    std::vector<RemoteTerminalRow> out;
    const json::Value* list = document.find("terminals");
    if (!list || !list->is_array()) return out;
    for (const json::Value& row : list->as_array()) {
        auto terminal = unsigned_member(row, "terminal");
        const json::Value* name = row.find("name");
        // The id and the name are required, and a row without them is dropped. The group is
        // optional, so a null or missing one becomes 0.
        if (!terminal || !name || !name->is_string()) continue;
        out.push_back({*terminal, name->as_string(), unsigned_member(row, "group").value_or(0)});
    }
    return out;
}

std::vector<RemoteAgentRow> remote_agent_rows(const json::Value& document) {
    std::vector<RemoteAgentRow> out;
    const json::Value* list = document.find("agents");
    if (!list || !list->is_array()) return out;
    for (const json::Value& row : list->as_array()) {
        auto agent = unsigned_member(row, "agent");
        auto generation = unsigned_member(row, "generation");
        const json::Value* name = row.find("name");
        const json::Value* provider = row.find("provider");
        if (!agent || !generation || !name || !name->is_string()) continue;
        const json::Value* doc = row.find("provider_document");
        // A missing provider becomes an empty string and does not cost the row. The last value is
        // a pointer into document, not a copy, so document must stay alive and unchanged for as
        // long as that pointer is used.
        out.push_back({*agent, *generation, name->as_string(),
                       provider && provider->is_string() ? provider->as_string() : std::string(),
                       doc && doc->is_object() ? doc : nullptr});
    }
    return out;
}

}  // namespace vantoril::window
