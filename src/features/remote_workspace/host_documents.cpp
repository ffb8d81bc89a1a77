/*
 * Answers remote viewers' requests for documents of a workspace: checks that one may be read,
 * builds its JSON from the settings, the desks, the manager's snapshot and the hooks, and encodes
 * it for reading in pages. build_host_document branches on the selector's type and hands over to
 * the builder for that kind. Desk lookups use the facts taken in the HostDocuments constructor, so
 * the indexes passed between its methods belong to that snapshot. The build does not call
 * check_access itself; read_host_document_page runs it first, in the same callback.
 */
#include "features/remote_workspace/host_documents.h"

#include <algorithm>
#include <set>

#include "desks/remote_provider_setting.h"
#include "storage/workspace_operations.h"
#include "git/changes.h"
#include "git/changes_cache.h"
#include "json/record.h"
#include "json/writer.h"
#include "manager/manager_export.h"
#include "manager/runtime/field_move_orphans.h"
#include "manager/runtime/manager_runtime.h"
#include "features/remote_workspace/host_agent_documents.h"
#include "features/remote_workspace/host_workspace_documents.h"
#include "features/remote_workspace/host_workspace_lists.h"
#include "features/remote_workspace/remote_workspace_document.h"
#include "commands/workspace_actions.h"
#include "core/manager_filters.h"
#include "desks/agent_client.h"

#include "base/text.h"
#include "storage/media_paths.h"
#include "terminal/screen_format.h"
#include "tools/handlers/host_documents.h"
#include "tools/handlers/image_read.h"
#include "workspace_net/remote_documents.h"

namespace vantoril::app {
namespace {

using document_sync::Document;

// Also the limit for folder paths, despite the name. It counts bytes and not characters, and a
// path of exactly 4096 bytes passes.
constexpr std::size_t kMaxImagePathBytes = 4096;

bool inside(const std::filesystem::path& file, const std::string& folder) {
    // An empty name stands for a folder that is not known and contains nothing. A folder that
    // cannot be resolved is treated the same way.
    if (folder.empty()) return false;
    std::error_code ec;
    const std::filesystem::path root = std::filesystem::canonical(folder, ec);
    if (ec) return false;
    const std::filesystem::path rel = file.lexically_relative(root);
    return !rel.empty() && *rel.begin() != "..";
}

}  // namespace

// The agent parameter is compared with terminal ids. A match counts only if the desk belongs to
// the workspace asked for and that workspace is still in the list; otherwise the search goes on
// with the next desk.
bool agent_has_desk_in_workspace(const std::vector<window::TerminalDeskFacts>& terminals, std::uint64_t agent,
                                 const std::vector<storage::Workspace>& workspaces, std::uint64_t workspace) {
    for (const window::TerminalDeskFacts& t : terminals) {
        if (t.terminal_id != agent) continue;
        for (const storage::Workspace& w : workspaces)
            if (w.id == t.workspace_id && w.id.value() == workspace) return true;
    }
    return false;
}

Result<std::filesystem::path> resolve_conversation_image_path(const storage::Settings& settings, const DeskFacts& desks,
                                                              std::uint64_t workspace, std::uint64_t agent,
                                                              std::string_view path, const std::string& desk_folder) {
    // The size is tested on the untrimmed path. A path made only of white space gets the same
    // answer as one that is too long.
    if (path.size() > kMaxImagePathBytes || base::trim_unicode_white_space(path).empty())
        return fail(std::string(kImagePathLimit));
    const std::optional<std::size_t> w = storage::workspace_position(settings, storage::WorkspaceId{workspace});
    // The workspace position is tested inside the loop, so the flag can become true only when the
    // workspace exists. That is what makes the dereference of the position below valid.
    bool has_desk = false;
    for (const window::AgentDeskFacts& a : desks.agents)
        if (w && a.agent_id == agent && a.workspace_id.value() == workspace && !a.closed) has_desk = true;
    if (!has_desk) return fail(std::string(kConversationInactive));
    // The desk's own folder, when it is known, is the base for resolving the path; the workspace's
    // folder is the fallback.
    const std::string& folder = settings.workspaces[*w].directory;
    const std::filesystem::path resolved =
        storage::resolve_media_path(path, desk_folder.empty() ? folder : desk_folder);
    // Only a regular file inside the desk's or the workspace's folder, after
    // every link on the way is resolved; every refusal reads the same.
    if (!storage::check_local_media_file(resolved).ok()) return fail(std::string(kImageUnavailable));
    // Containment is tested on the canonical path, so a link inside the folder that leads
    // elsewhere is judged by its target. A desk's folder may lie outside the workspace's, so
    // either one is enough. The canonical path is also what is returned, so the caller reads the
    // file that was tested and not the link.
    std::error_code ec;
    const std::filesystem::path real = std::filesystem::canonical(resolved, ec);
    if (ec || !std::filesystem::is_regular_file(real, ec) || !(inside(real, folder) || inside(real, desk_folder)))
        return fail(std::string(kImageUnavailable));
    return real;
}

Result<json::Value> build_folder_document(std::string_view path) {
    // The only failure made here. The other problems come back as a listing with its error text
    // set, which a viewer receives as an ordinary document.
    if (path.size() > kMaxImagePathBytes) return fail("Folder path exceeds the supported limit");
    tools::handlers::FolderListing listing;
    listing.path = std::string(path);
    std::error_code ec;
    const std::filesystem::path real = std::filesystem::canonical(std::filesystem::path(std::string(path)), ec);
    // The listing keeps the path as it was asked for and is not marked valid, so the error can be
    // shown beside the viewer's own input.
    if (ec || !std::filesystem::is_directory(real, ec)) {
        listing.error = "Not an existing folder";
        return tools::handlers::write_folder_listing_to_value(listing);
    }
    // From here on the listing names the canonical path: if both folders exist, /work/app/.. comes
    // back as /work.
    listing.path = real.string();
    listing.valid = true;
    // The parent of the root folder is the root itself, so the second test leaves it without a
    // parent and a walk upwards ends there.
    if (real.has_parent_path() && real.parent_path() != real) listing.parent = real.parent_path().string();
    // With this option a folder that may not be read gives the end iterator and no error, so it is
    // listed as empty. Other errors are reported below, with the listing already marked valid.
    std::filesystem::directory_iterator it(real, std::filesystem::directory_options::skip_permission_denied, ec);
    if (ec) {
        listing.error = ec.message();
        return tools::handlers::write_folder_listing_to_value(listing);
    }
    // Reading stops at the limit, so a huge folder costs no more than a full listing.
    for (; it != std::filesystem::directory_iterator() && listing.folders.size() < kMaxFolderEntries;
         it.increment(ec)) {
        // A failed step ends the loop, and the folders read so far are still returned.
        if (ec) break;
        // A separate error code, so that an entry whose type cannot be read is left out without
        // ending the loop. Links to folders are left out as well.
        std::error_code kind;
        if (it->is_directory(kind) && !it->is_symlink(kind)) listing.folders.push_back(it->path().string());
    }
    // The iterator gives no particular order, hence the sort. When the limit cut the reading
    // short, the result is a sorted selection and not necessarily the first names of the folder.
    std::sort(listing.folders.begin(), listing.folders.end());
    return tools::handlers::write_folder_listing_to_value(listing);
}

json::Value build_image_document(const Result<std::filesystem::path>& resolved, std::string_view path) {
    // A refused path becomes a document that carries the error and the path as the viewer sent it,
    // so the build itself succeeds.
    if (!resolved.ok()) {
        workspace_net::ImageDocument out;
        out.path = std::string(path);
        out.error = resolved.error();
        return json::write_to_value(out);
    }
    return tools::handlers::build_remote_image_preview(std::string(path), resolved.value());
}

// The manager and the hooks may be null, and each use tests for that. The settings, desks and
// effects are needed from the start, and the desks' facts are read once here.
HostDocuments::HostDocuments(const storage::Settings& settings, Desks& desks, window::CommandEffects& effects,
                             ManagerRuntime* manager, core::HostDocumentHooks* hooks)
    : settings_(settings), desks_(desks), effects_(effects), manager_(manager), hooks_(hooks), facts_(desks.facts()) {}

DocumentAccess document_access(const Document& document) {
    using A = DocumentAccess;
    // One entry per selector kind, in the selector's declaration order.
    static constexpr A kAccess[] = {
        A::Open,      A::Open,      A::Open,      A::Open,           A::Open, A::AgentDesk, A::AgentDesk, A::AgentDesk,
        A::AgentDesk, A::Open,      A::Open,      A::TerminalRecord, A::Open, A::Administration, A::Open, A::AgentDesk,
    };
    // A new selector kind stops the build until the table has as many entries as there are kinds.
    // Only the number is checked: an entry in the wrong place compiles, so the order must be kept
    // by hand.
    static_assert(std::size(kAccess) == std::variant_size_v<decltype(Document::value)>);
    return kAccess[document.value.index()];
}

Result<json::Value> build_plugin_document(const storage::Workspace& workspace, std::uint64_t plugin,
                                          const std::optional<json::Value>& open_panel) {
    // A plugin without a panel, or one that is switched off, is answered like one that does not
    // exist. The loop does not stop at a match, so the last one would stand if an id occurred
    // twice.
    const storage::WorkspacePlugin* found = nullptr;
    for (const storage::WorkspacePlugin& p : workspace.plugins)
        if (p.id == plugin && p.enabled && p.panel) found = &p;
    if (!found) return fail(std::string(kNoPluginTab));
    if (found->server.command.empty()) {
        // A web page tab: its document is made from its settings.
        const std::string name = found->server.name.empty() ? found->manifest : found->server.name;
        const workspace_net::PluginTabDocument tab{plugin, name, {name, {}, found->url}, "", false, 1};
        return json::write_to_value(tab);
    }
    // Opening a command plugin's panel is the caller's part: build_host_document does it through
    // the hooks and passes the result in. Without hooks the value is empty and this refusal is
    // given.
    if (!open_panel) return fail(std::string(kPluginPanelClosed));
    return *open_panel;
}

json::Value build_manager_document(const manager::ManagerSnapshot& state, std::uint64_t workspace) {
    // This helper filters records with a test, while the next one follows pointers that a
    // collector has already chosen. Both copy the records, so the document does not depend on the
    // snapshot afterwards.
    auto list = [](auto& out, const auto& records, auto belongs) {
        for (const auto& r : records)
            if (belongs(r)) out.push_back(r);
    };
    auto copy = [](auto& out, const auto& selected) {
        for (const auto* r : selected) out.push_back(*r);
    };
    workspace_net::ManagerDocument out;
    copy(out.agents, manager::collect_workspace_agents(state, workspace));
    copy(out.rooms, manager::collect_workspace_rooms(state, workspace));
    copy(out.roles, manager::collect_workspace_managers(state, workspace));
    copy(out.templates, manager::collect_workspace_templates(state, workspace));
    copy(out.tasks, manager::collect_workspace_tasks(state, workspace));
    copy(out.steps, manager::collect_workspace_task_step_journals(state, workspace));
    copy(out.deliveries, manager::collect_workspace_deliveries(state, workspace));
    copy(out.handoffs, manager::collect_workspace_handoffs(state, workspace));
    copy(out.events, manager::collect_agent_events(state, workspace));
    copy(out.outcomes, manager::collect_workspace_outcomes(state, workspace));
    copy(out.launches, manager::collect_workspace_launches(state, workspace));
    copy(out.tool_receipts, manager::collect_agent_tool_receipts(state, workspace));
    // The audit is the one list filtered here, with a test per record, instead of by a collector.
    list(out.audit, state.audit,
         [&](const auto& a) { return window::is_request_help_for_known_task(state, workspace, a); });
    copy(out.plans, manager::collect_workspace_plans(state.plans, workspace));
    return json::write_to_value(out);
}

// Zero stands both for a missing manager and for a manager that has no revision to give.
std::uint64_t HostDocuments::manager_revision() { return manager_ ? manager_->state_revision().value_or(0) : 0; }

Result<void> HostDocuments::project_manager(document_sync::DocumentState& state, std::uint64_t workspace) {
    // Without a manager the gauge is an empty object.
    json::Value gauge{json::Object{}};
    std::vector<manager::FieldMoveOrphan> orphans;
    if (manager_) {
        const ManagerRuntime::StorageFacts facts = manager_->storage_facts();
        gauge = json::write_to_value(manager::SnapshotGauge{facts.saved_bytes, facts.update_pending, facts.limit});
        // A manager can be there without a live runtime. The gauge is filled all the same, and the
        // orphans stay an empty list.
        if (manager::runtime::ManagerRuntime* live = manager_->live_runtime())
            orphans = manager::runtime::collect_workspace_field_move_orphans(live->field_move_orphans, workspace);
    }
    // Both fields are written even when they are empty, so values from an earlier call do not stay
    // behind. If the first write fails, the second is not tried.
    VANTORIL_TRY(document_sync::update_owner_projection_field(state, "gauge", std::move(gauge)));
    return document_sync::update_owner_projection_field(state, "field_move_orphans", json::write_to_value(orphans));
}

std::optional<std::size_t> HostDocuments::workspace_index(std::uint64_t workspace) const {
    return storage::workspace_position(settings_, storage::WorkspaceId{workspace});
}

// Takes the workspace's index in the settings and gives the desk's index in the facts. Both ids
// must match, so a terminal is found only through its own workspace.
std::optional<std::size_t> HostDocuments::terminal_desk(std::size_t workspace, std::uint64_t terminal) const {
    if (workspace >= settings_.workspaces.size()) return std::nullopt;
    const storage::WorkspaceId id = settings_.workspaces[workspace].id;
    for (std::size_t i = 0; i < facts_.terminals.size(); ++i)
        if (facts_.terminals[i].terminal_id == terminal && facts_.terminals[i].workspace_id == id) return i;
    return std::nullopt;
}

bool HostDocuments::workspace_exists(std::uint64_t workspace) { return workspace_index(workspace).has_value(); }

// An index past the list gives no desk. The search itself passes over closed desks, so a result is
// an open desk of that workspace.
std::optional<std::size_t> HostDocuments::agent_desk(std::size_t workspace, std::uint64_t agent) const {
    if (workspace >= settings_.workspaces.size()) return std::nullopt;
    return agent_desk_in_workspace(facts_, settings_.workspaces[workspace].id, agent);
}

// Runs in two stages: the common target check decides first, and a refusal of a terminal record
// may then be overruled by a wider search. The workspace must exist before either of them is
// tried.
Result<void> HostDocuments::check_access(std::uint64_t workspace, const Document& document) {
    if (!workspace_index(workspace)) return fail(FailureCode::not_found, std::string(document_sync::kWorkspaceGone));
    tools::handlers::HostDocumentTargets host;
    // Keeps the order of the settings, because the agents and terminals added below name their
    // workspace by its position in this list.
    for (const storage::Workspace& w : settings_.workspaces) host.workspaces.push_back(w.id.value());
    // A desk whose workspace is no longer in the settings gets SIZE_MAX, which no real position
    // can equal, so it matches no workspace.
    const auto position = [&](storage::WorkspaceId id) { return workspace_index(id.value()).value_or(SIZE_MAX); };
    // A closed or retired desk's agent is no longer one of the host's agents.
    for (const window::AgentDeskFacts& a : facts_.agents)
        if (!a.closed) host.agents.push_back({a.agent_id, position(a.workspace_id)});
    for (const window::TerminalDeskFacts& t : facts_.terminals)
        host.terminals.push_back({t.terminal_id, position(t.workspace_id)});
    auto target =
        tools::handlers::check_host_document_target(document, workspace, settings_.remote_administration, host);
    if (target) return {};
    // A terminal record of the workspace, or a plugin panel's terminal, which
    // runs on the host without a desk of its own.
    if (document_access(document) == DocumentAccess::TerminalRecord) {
        // std::get throws if the selector holds another type. This relies on the table in
        // document_access giving TerminalRecord to the Terminal selector alone.
        const std::uint64_t terminal = std::get<Document::Terminal>(document.value).agent;
        if (agent_has_desk_in_workspace(facts_.terminals, terminal, settings_.workspaces, workspace) ||
            (hooks_ && hooks_->runs_plugin_terminal(workspace, terminal)))
            return {};
    }
    // A refusal for administration keeps its own failure code. The other refusals become not_found
    // below and keep only their text.
    if (document_access(document) == DocumentAccess::Administration) return target;
    return fail(FailureCode::not_found, std::move(target).error());
}

Result<void> HostDocuments::make_room(document_sync::DocumentSources& registry, std::uint64_t extra_bytes,
                                     std::uint64_t now_ms) {
    return tools::handlers::admit_host_document_source(registry, extra_bytes, now_ms);
}

// The desk lookup makes sure that the agent has an open desk in this workspace, since the state is
// found by the agent's id alone. An empty result makes the image lookup fall back to the
// workspace's folder.
std::string HostDocuments::desk_folder(std::size_t workspace, std::uint64_t agent) {
    const std::optional<std::size_t> desk = agent_desk(workspace, agent);
    const window::AgentSessionState* state = desk ? desks_.agent_state(storage::AgentId{agent}) : nullptr;
    return state ? state->project_dir : std::string();
}

std::vector<std::size_t> HostDocuments::approval_counts() {
    // Runs parallel to the facts' agents, so a closed or exited desk keeps its place with a zero.
    // With three agents, the second closed and the others waiting on 2 and 1 requests, the result
    // is {2, 0, 1}.
    std::vector<std::size_t> counts(facts_.agents.size(), 0);
    for (std::size_t i = 0; i < facts_.agents.size(); ++i) {
        const window::AgentDeskFacts& a = facts_.agents[i];
        if (a.closed) continue;
        if (window::AgentSessionState* state = desks_.agent_state(storage::AgentId{a.agent_id});
            state && state->client && !a.exited)
            counts[i] = state->client->pending_request_ids().size();
    }
    return counts;
}

Result<json::Value> HostDocuments::workspace_document(std::size_t w) {
    // The slot of each provider is its enum value, so the order in which the loop visits them does
    // not matter.
    providers::LocatedClis located;
    for (providers::ProviderCli cli : providers::all_provider_clis)
        located[static_cast<std::size_t>(cli)] = effects_.located_provider_cli(providers::provider_info(cli).manager_kind);
    // Also parallel to the facts' agents: a closed desk or one without a session state leaves a
    // default value in its slot, and the later entries keep their index.
    std::vector<json::Value> provider_documents(facts_.agents.size());
    for (std::size_t i = 0; i < facts_.agents.size(); ++i)
        if (window::AgentSessionState* state =
                facts_.agents[i].closed ? nullptr : desks_.agent_state(storage::AgentId{facts_.agents[i].agent_id}))
            provider_documents[i] = listed_provider_document(*state, facts_.agents[i].generation);
    workspace_net::WorkspaceDocument document = window::build_remote_workspace_view(
        settings_, w, facts_.terminals, facts_.agents, provider_documents, located);
    // An empty snapshot stands in for a missing manager, so the lists are built by the same call
    // in both cases.
    static const manager::ManagerSnapshot kNoState;
    add_workspace_view_lists(document, settings_, w, facts_, manager_ ? manager_->snapshot() : kNoState);
    return json::write_to_value(document);
}

Result<json::Value> HostDocuments::agent_document(std::size_t w, const Document& document) {
    // Reads the id from whichever selector has an agent member, decided at compile time. The other
    // kinds would give 0, but build_host_document sends only the conversation, diagnostics,
    // approvals and provider selectors here.
    const std::uint64_t agent = std::visit(
        [](const auto& d) -> std::uint64_t {
            if constexpr (requires { d.agent; }) return d.agent;
            else return 0;
        },
        document.value);
    const std::optional<std::size_t> desk = agent_desk(w, agent);
    if (!desk) {
        // A conversation has its own text for a missing desk, the same one that is used below when
        // the desk exists but has no session state.
        if (document.is_conversation()) return fail(std::string(kConversationInactive));
        return fail(std::string(kAgentNotInWorkspace));
    }
    const window::AgentDeskFacts& facts = facts_.agents[*desk];
    const window::AgentSessionState* state = desks_.agent_state(storage::AgentId{agent});
    if (document.is_conversation()) {
        // Only the conversation needs a session state. The builders for the other three kinds
        // accept null and write what is left without it.
        if (!state) return fail(std::string(kConversationInactive));
        return build_conversation_document(state->console, window::queued_prompts_of(state->client.get()));
    }
    if (std::holds_alternative<Document::Diagnostics>(document.value)) return build_diagnostics_document(state);
    if (std::holds_alternative<Document::Approvals>(document.value)) return build_approvals_document(facts, state);
    // Only the provider document gets this far, as the other three kinds have returned above. The
    // role is looked up in the manager's snapshot and is false without a manager.
    const bool manager_role = manager_ && window::holds_workspace_manager_role(manager_->snapshot(), settings_.workspaces[w].id.value(), agent);
    return build_provider_document(settings_.workspaces[w], facts, state, manager_role,
                                   desks_.provider_controls(storage::AgentId{agent}));
}

// Gives the uid of the console that is behind the document now. The result is empty when the
// selector is not a conversation, or when its workspace, open desk or session state is missing.
std::optional<std::uint64_t> HostDocuments::console_instance(std::uint64_t workspace, const Document& document) {
    const auto* c = std::get_if<Document::Conversation>(&document.value);
    const std::optional<std::size_t> w = workspace_index(workspace);
    if (!c || !w) return std::nullopt;
    const std::optional<std::size_t> desk = agent_desk(*w, c->agent);
    if (!desk) return std::nullopt;
    const window::AgentSessionState* state = desks_.agent_state(storage::AgentId{c->agent});
    if (!state) return std::nullopt;
    return state->console.uid;
}

Result<void> HostDocuments::publish_console(document_sync::DocumentSource& source, std::uint64_t workspace,
                                            const Document& document) {
    // Each lookup passes a missing value on to the next, so all the cases meet in the single test
    // of the state below.
    const auto* c = std::get_if<Document::Conversation>(&document.value);
    const std::optional<std::size_t> w = workspace_index(workspace);
    const std::optional<std::size_t> desk = c && w ? agent_desk(*w, c->agent) : std::nullopt;
    const window::AgentSessionState* state = desk ? desks_.agent_state(storage::AgentId{c->agent}) : nullptr;
    if (!state) return fail(std::string(kConversationInactive));
    // The queue is read once, before anything is published, so both header writes of this call
    // carry the same entries.
    SourceConsoleStore store(source, project_queued_prompt_entries(window::queued_prompts_of(state->client.get())));
    VANTORIL_TRY(conversation::publish_console_documents(state->console, store));
    // The queue changes without the console: its header is published again (unchanged, it stores nothing).
    return store.publish_document_state(conversation::console_document_header(state->console));
}

Result<json::Value> HostDocuments::build(std::uint64_t workspace, const Document& document) {
    return build_host_document(workspace, document);
}

Result<json::Value> HostDocuments::build_host_document(std::uint64_t workspace, const Document& document) {
    const std::optional<std::size_t> w = workspace_index(workspace);
    if (!w) return fail(std::string(document_sync::kWorkspaceGone));
    const storage::Workspace& record = settings_.workspaces[*w];
    return std::visit(
        [&](const auto& d) -> Result<json::Value> {
            using T = std::decay_t<decltype(d)>;
            using D = Document;
            // A static object, so that the reference on the next line can stay bound to it for the
            // whole visit.
            static const manager::ManagerSnapshot kNoState;
            const manager::ManagerSnapshot& state = manager_ ? manager_->snapshot() : kNoState;
            if constexpr (std::is_same_v<T, D::Notifications>) {
                return build_notifications_document(facts_, approval_counts(), state, workspace);
            } else if constexpr (std::is_same_v<T, D::GitChanges> || std::is_same_v<T, D::GitDiff>) {
                // From the refreshing cache, so git never runs on the frame; git
                // errors travel inside the listing, a first request gets "loading".
                std::optional<std::string> selected;
                // Only the diff selector has a path. For the list of changes the value stays
                // empty, so no single file is asked for.
                if constexpr (std::is_same_v<T, D::GitDiff>) selected = d.path;
                return json::write_to_value(git::git_changes_snapshot(record.directory, selected));
            } else if constexpr (std::is_same_v<T, D::Manager>) {
                return build_manager_document(state, workspace);
            } else if constexpr (std::is_same_v<T, D::Workspace>) {
                return workspace_document(*w);
            } else if constexpr (std::is_same_v<T, D::Conversation> || std::is_same_v<T, D::Diagnostics> ||
                                 std::is_same_v<T, D::Provider> || std::is_same_v<T, D::Approvals>) {
                return agent_document(*w, document);
            } else if constexpr (std::is_same_v<T, D::Plans>) {
                return build_plans_document(record);
            } else if constexpr (std::is_same_v<T, D::Plan>) {
                // Without a live runtime this stays an empty function. Otherwise it holds a plain
                // pointer to the runtime, so it must not be kept beyond this call.
                PlanObservationRecorder observe;
                if (manager_)
                    if (manager::runtime::ManagerRuntime* live = manager_->live_runtime())
                        observe = [live](const manager::runtime::ObservedPlan& plan) {
                            return manager::runtime::record_observed_plan_revisions(*live, plan);
                        };
                return build_plan_document(record, d.name, observe);
            } else if constexpr (std::is_same_v<T, D::Terminal>) {
                const std::optional<std::size_t> desk = terminal_desk(*w, d.agent);
                // The hooks are asked only when no desk has the id, so a desk comes before a
                // plugin's terminal. If they have no such terminal either, the refusal below is
                // given.
                if (!desk && hooks_) {
                    // Else a terminal that a plugin's panel runs.
                    const std::size_t scroll = static_cast<std::size_t>(std::min<std::uint64_t>(d.scroll, kMaxTerminalScroll));
                    if (auto plugin = hooks_->plugin_terminal_document(record, d.agent, scroll)) return std::move(*plugin);
                }
                if (!desk) return fail(std::string(kTerminalGone));
                return terminal_document(*w, *desk, d.scroll);
            } else if constexpr (std::is_same_v<T, D::Connections>) {
                // Connections are served by the hooks alone; without them there is nothing to fall
                // back on.
                if (!hooks_) return fail(std::string(kDocumentNotServed));
                return hooks_->connections_document(workspace);
            } else if constexpr (std::is_same_v<T, D::Folders>) {
                // The setting is tested here too, so the listing depends on it whichever caller
                // starts the build.
                if (!settings_.remote_administration) return fail(std::string(kFoldersDisabled));
                return build_folder_document(d.path);
            } else if constexpr (std::is_same_v<T, D::Plugin>) {
                // A command plugin's panel is opened for the viewer as its tab is on the host.
                std::optional<json::Value> open;
                for (const storage::WorkspacePlugin& p : record.plugins) {
                    // The same test of switch and panel as in build_plugin_document. A web page
                    // tab has an empty command and is passed over, because its document is made
                    // from its settings and needs no opened panel.
                    if (!hooks_ || p.id != d.plugin || !p.enabled || !p.panel || p.server.command.empty()) continue;
                    auto opened = hooks_->open_plugin_panel(workspace, p, record.directory);
                    // A panel that does not open ends the build with the hook's own failure,
                    // instead of the text for a closed panel.
                    if (!opened.ok()) return opened.failure();
                    open = std::move(*opened);
                    break;
                }
                return build_plugin_document(record, d.plugin, open);
            } else {
                // The last branch names its type, so a new selector kind does not compile until it
                // gets a branch of its own.
                static_assert(std::is_same_v<T, D::Image>);
                return build_image_document(
                    resolve_conversation_image_path(settings_, facts_, workspace, d.agent, d.path, desk_folder(*w, d.agent)),
                    d.path);
            }
        },
        document.value);
}

// Gives a number that changes when the image's size or write time does, without reading its
// content. The path is resolved anew on each call, so a file that has gone or whose desk was
// closed gives 0. A file rewritten with the same size and write time keeps its number.
std::uint64_t HostDocuments::image_fingerprint(std::uint64_t workspace, const Document& document) {
    const auto* i = std::get_if<Document::Image>(&document.value);
    if (!i) return 0;
    const std::optional<std::size_t> w = workspace_index(workspace);
    if (!w) return 0;
    auto resolved = resolve_conversation_image_path(settings_, facts_, workspace, i->agent, i->path, desk_folder(*w, i->agent));
    if (!resolved.ok()) return 0;
    std::error_code ec;
    const std::uint64_t size = std::filesystem::file_size(resolved.value(), ec);
    // The path was resolved but the file's facts could not be read, which is kept apart from the 0
    // of a refused path.
    if (ec) return 1;
    const auto written = std::filesystem::last_write_time(resolved.value(), ec);
    if (ec) return 1;
    // FNV-1a over the size and the write time; 0 and 1 are kept for the two failures.
    std::uint64_t h = 1469598103934665603ull;
    // Feeds the eight bytes of the value, lowest first, so the result does not depend on the
    // machine's byte order. A size of 300, which is 0x12c, goes in as 0x2c, 0x01 and six zero
    // bytes. The unsigned multiplication is meant to wrap.
    auto mix = [&](std::uint64_t v) {
        for (int b = 0; b < 8; ++b) {
            h ^= (v >> (8 * b)) & 0xff;
            h *= 1099511628211ull;
        }
    };
    mix(size);
    // The count may be negative, depending on where the file clock starts. The cast turns it into
    // a fixed unsigned value, which is enough for a hash.
    mix(static_cast<std::uint64_t>(written.time_since_epoch().count()));
    // A hash of 0 or 1 is raised to 2, so it cannot be taken for one of the failures.
    return h <= 2 ? 2 : h;
}

Result<json::Value> HostDocuments::terminal_document(std::size_t workspace, std::size_t desk, std::uint64_t scroll) {
    // Both indexes must have been checked by the caller, as build_host_document does; neither is
    // tested here.
    const window::TerminalDeskFacts& t = facts_.terminals[desk];
    // The scroll is cut to its limit in 64 bits and only then narrowed. With a 32-bit size_t, a
    // cast made first would turn 4294967301 into 5.
    auto copy = desks_.terminal_screen_copy(
        desk, static_cast<std::size_t>(std::min<std::uint64_t>(scroll, kMaxTerminalScroll)));
    if (!copy.ok()) return fail("Terminal screen unavailable");
    const storage::Workspace& w = settings_.workspaces[workspace];
    // Stays empty when the desk's room is no longer one of the workspace's rooms.
    std::optional<std::uint64_t> room;
    if (storage::room_position(w, t.room_id)) room = t.room_id.value();
    return terminal_screen_document(t, room, copy.value());
}

json::Value terminal_screen_document(const window::TerminalDeskFacts& t, std::optional<std::uint64_t> room,
                                     const terminal::TerminalScreenCopy& copy) {
    const std::string screen = terminal::format_screen_state(copy);
    workspace_net::TerminalDocument out;
    out.id = t.terminal_id;
    out.name = t.name;
    out.room = room;
    out.executable = t.executable;
    out.arguments = t.arguments;
    out.activity = t.activity;
    // Set only for an ended process, with a general text when there is no report, so the presence
    // of the member alone tells that the terminal has exited.
    if (t.exited) out.exited = t.exit_report.value_or("Process exited");
    out.size = {copy.rows, copy.cols};
    // The offset that the copy reports, which need not be the one the viewer asked for.
    out.scroll = copy.scrollback;
    out.screen.assign(screen.begin(), screen.end());
    return json::write_to_value(out);
}

// A failed build passes its own failure on, while a value that cannot be written as text gets one
// fixed message.
Result<std::string> encode_workspace_document(HostDocuments& documents, std::uint64_t workspace,
                                              const document_sync::Document& document) {
    auto built = documents.build_host_document(workspace, document);
    if (!built.ok()) return built.failure();
    auto text = json::try_write_to_text(built.value(), json::TextForm::Compact);
    if (!text) return fail(std::string(kCannotEncodeDocument));
    return std::move(text).value();
}

document_sync::Reply read_host_document_page(HostDocuments& documents, document_sync::DocumentSnapshotCache& cache,
                                             const document_sync::HostRequest& request, std::uint64_t now_ms) {
    using document_sync::Reply;
    const std::uint64_t workspace = request.authority.workspace;
    // The access check and the build share one callback, so a document that the check refuses is
    // never built or encoded here.
    auto encode = [&]() -> Result<std::string> {
        VANTORIL_TRY(documents.check_access(workspace, request.read.document));
        return encode_workspace_document(documents, workspace, request.read.document);
    };
    // The cache key is made from the request's authority as well as its document. The pager
    // receives the callback and not a finished text, and calls it when it needs the document.
    auto page = document_sync::serve_remote_document_page(
        cache, document_sync::page_read_key(request.authority, request.read.document), request.read, now_ms, encode);
    // Both outcomes carry the request's id, so a viewer can match the reply to its request. A
    // refusal passes on the error text and no page.
    if (!page.ok()) return Reply{Reply::DocumentRefused{request.id, page.error()}};
    return Reply{Reply::DocumentPage{request.id, std::move(page).value()}};
}

}  // namespace vantoril::app
