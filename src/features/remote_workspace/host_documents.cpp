#include "features/remote_workspace/host_documents.h"

#include <algorithm>
#include <set>

#include "desks/remote_provider_setting.h"
#include "git/changes.h"
#include "json/record.h"
#include "manager/runtime/manager_runtime.h"
#include "features/remote_workspace/remote_workspace_document.h"
#include "base/text.h"
#include "storage/media_paths.h"
#include "terminal/screen_format.h"
#include "tools/handlers/host_documents.h"
#include "ui/image.h"

namespace vantoril::app {
namespace {

using document_sync::Document;

constexpr std::size_t kMaxImagePathBytes = 4096;

std::string base64(const std::vector<std::uint8_t>& bytes) {
    static constexpr char kDigits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    out.reserve((bytes.size() + 2) / 3 * 4);
    for (std::size_t i = 0; i < bytes.size(); i += 3) {
        const std::uint32_t n = (static_cast<std::uint32_t>(bytes[i]) << 16) |
                                (i + 1 < bytes.size() ? static_cast<std::uint32_t>(bytes[i + 1]) << 8 : 0) |
                                (i + 2 < bytes.size() ? bytes[i + 2] : 0);
        out += kDigits[(n >> 18) & 63];
        out += kDigits[(n >> 12) & 63];
        out += i + 1 < bytes.size() ? kDigits[(n >> 6) & 63] : '=';
        out += i + 2 < bytes.size() ? kDigits[n & 63] : '=';
    }
    return out;
}

bool inside(const std::filesystem::path& file, const std::string& folder) {
    if (folder.empty()) return false;
    std::error_code ec;
    const std::filesystem::path root = std::filesystem::canonical(folder, ec);
    if (ec) return false;
    const std::filesystem::path rel = file.lexically_relative(root);
    return !rel.empty() && *rel.begin() != "..";
}

}  // namespace

Result<std::filesystem::path> resolve_conversation_image_path(const storage::Settings& settings, const DeskFacts& desks,
                                                              std::uint64_t workspace, std::uint64_t agent,
                                                              std::string_view path) {
    if (path.size() > kMaxImagePathBytes || base::trim_unicode_white_space(path).empty())
        return fail(std::string(kImagePathLimit));
    std::optional<std::size_t> w;
    for (std::size_t i = 0; i < settings.workspaces.size(); ++i)
        if (settings.workspaces[i].id == workspace) w = i;
    bool has_desk = false;
    for (const window::AgentDeskFacts& a : desks.agents)
        if (w && a.agent_id == agent && a.workspace_index == *w && !a.closed) has_desk = true;
    if (!has_desk) return fail(std::string(kConversationInactive));
    const std::string& folder = settings.workspaces[*w].directory;
    const std::filesystem::path resolved = storage::resolve_media_path(path, folder);
    // Only a regular file (no link) inside the workspace's folder, after every link on the way is resolved.
    if (!storage::check_local_media_file(resolved).ok()) return fail(std::string(kImageUnavailable));
    std::error_code ec;
    const std::filesystem::path real = std::filesystem::canonical(resolved, ec);
    if (ec || !inside(real, folder)) return fail(std::string(kImageUnavailable));
    return real;
}

Result<json::Value> build_folder_document(std::string_view path) {
    if (path.size() > kMaxImagePathBytes) return fail("Folder path exceeds the supported limit");
    tools::handlers::FolderListing listing;
    listing.path = std::string(path);
    std::error_code ec;
    const std::filesystem::path real = std::filesystem::canonical(std::filesystem::path(std::string(path)), ec);
    if (ec || !std::filesystem::is_directory(real, ec)) {
        listing.error = "Not an existing folder";
        return tools::handlers::write_folder_listing_to_value(listing);
    }
    listing.path = real.string();
    listing.valid = true;
    if (real.has_parent_path() && real.parent_path() != real) listing.parent = real.parent_path().string();
    std::filesystem::directory_iterator it(real, std::filesystem::directory_options::skip_permission_denied, ec);
    if (ec) {
        listing.error = ec.message();
        return tools::handlers::write_folder_listing_to_value(listing);
    }
    for (; it != std::filesystem::directory_iterator(); it.increment(ec)) {
        if (ec) break;
        std::error_code kind;
        if (it->is_directory(kind) && !it->is_symlink(kind)) listing.folders.push_back(it->path().string());
    }
    std::sort(listing.folders.begin(), listing.folders.end());
    if (listing.folders.size() > kMaxFolderEntries) listing.folders.resize(kMaxFolderEntries);
    return tools::handlers::write_folder_listing_to_value(listing);
}

json::Value build_image_document(const Result<std::filesystem::path>& resolved, std::string_view path) {
    json::Object o;
    o.set("path", json::Value(path));
    if (!resolved.ok()) {
        o.set("error", json::Value(resolved.error()));
        return json::Value(std::move(o));
    }
    const std::filesystem::path& file = resolved.value();
    o.set("resolved", json::Value(file.string()));
    o.set("name", json::Value(file.filename().empty() ? std::string(path) : file.filename().string()));
    auto bytes = storage::read_local_media_file(file);
    if (!bytes.ok()) {
        o.set("error", json::Value(std::string(kImageUnavailable)));
        return json::Value(std::move(o));
    }
    const std::string& data = bytes.value();
    auto decoded = ui::decode_image(std::span(reinterpret_cast<const std::uint8_t*>(data.data()), data.size()));
    if (!decoded.ok()) {
        o.set("error", json::Value(std::string(kImageUnavailable)));
        return json::Value(std::move(o));
    }
    const ui::RgbaImage fitted = ui::scale_to_fit(decoded.value(), kImageLargestSide);
    std::optional<std::vector<std::uint8_t>> jpeg;
    for (int quality : {85, 70, 50, 30}) {
        auto encoded = ui::encode_jpeg(fitted, quality);
        if (encoded.ok() && encoded.value().size() <= kImageEncodedLimit) {
            jpeg = std::move(encoded).value();
            break;
        }
    }
    if (!jpeg) {
        o.set("error", json::Value(std::string(kImageUnavailable)));
        return json::Value(std::move(o));
    }
    o.set("mime", json::Value("image/jpeg"));
    o.set("bytes", json::Value(static_cast<std::uint64_t>(jpeg->size())));
    o.set("data", json::Value(base64(*jpeg)));
    o.set("width", json::Value(static_cast<std::uint64_t>(fitted.width)));
    o.set("height", json::Value(static_cast<std::uint64_t>(fitted.height)));
    o.set("original_width", json::Value(static_cast<std::uint64_t>(decoded.value().width)));
    o.set("original_height", json::Value(static_cast<std::uint64_t>(decoded.value().height)));
    return json::Value(std::move(o));
}

HostDocuments::HostDocuments(const storage::Settings& settings, Desks& desks, window::CommandEffects& effects,
                             ManagerRuntime* manager)
    : settings_(settings), desks_(desks), effects_(effects), manager_(manager), facts_(desks.facts()) {}

json::Value build_manager_document(const manager::ManagerSnapshot& state, std::uint64_t workspace) {
    std::set<std::uint64_t> agents, tasks;
    for (const auto& a : state.agents)
        if (a.workspace_id == workspace) agents.insert(a.id);
    for (const auto& t : state.tasks)
        if (t.workspace_id == workspace) tasks.insert(t.id);
    auto list = [](const auto& records, auto belongs) {
        json::Array out;
        for (const auto& r : records)
            if (belongs(r)) out.push_back(json::write_to_value(r));
        return json::Value(std::move(out));
    };
    auto in_workspace = [&](const auto& r) { return r.workspace_id == workspace; };
    auto role_in_workspace = [&](const manager::ManagerRecord& m) {
        if (const auto* g = std::get_if<manager::GroupScope>(&m.scope.value)) return g->workspace_id == workspace;
        return std::get<manager::WorkspaceScope>(m.scope.value).workspace_id == workspace;
    };
    auto names_a_task = [&](std::string_view detail) {
        if (detail.rfind("Task ", 0) != 0) return false;
        std::size_t end = 5;
        while (end < detail.size() && detail[end] >= '0' && detail[end] <= '9') ++end;
        if (end == 5) return false;
        return tasks.contains(std::stoull(std::string(detail.substr(5, end - 5))));
    };
    json::Object o;
    o.set("agents", list(state.agents, in_workspace));
    o.set("rooms", list(state.groups, in_workspace));
    o.set("roles", list(state.managers, role_in_workspace));
    o.set("templates", list(state.templates, in_workspace));
    o.set("tasks", list(state.tasks, in_workspace));
    o.set("steps", list(state.task_step_journals, [&](const auto& j) { return tasks.contains(j.task_id); }));
    o.set("deliveries", list(state.deliveries, in_workspace));
    o.set("handoffs", list(state.handoffs.receipts, [&](const auto& h) { return tasks.contains(h.task_id); }));
    o.set("events", list(state.pending_events, [&](const auto& e) { return agents.contains(e.manager_id); }));
    o.set("outcomes", list(state.outcomes, [&](const auto& c) { return agents.contains(c.manager_id); }));
    o.set("launches", list(state.launches, [&](const auto& l) { return l.agent_id && agents.contains(*l.agent_id); }));
    o.set("tool_receipts", list(state.receipts, [&](const auto& r) { return agents.contains(r.actor_id); }));
    o.set("audit",
          list(state.audit, [&](const auto& a) { return a.action == "request_help" && names_a_task(a.detail); }));
    o.set("plans", list(state.plans.plans, in_workspace));
    o.set("field_move_orphans", json::Value(json::Array{}));
    o.set("gauge", json::Value(nullptr));
    return json::Value(std::move(o));
}

std::uint64_t HostDocuments::manager_revision() { return manager_ ? manager_->state_revision().value_or(0) : 0; }

Result<void> HostDocuments::project_manager(document_sync::DocumentState& state, std::uint64_t workspace) {
    json::Object gauge;
    json::Array orphans;
    if (manager_) {
        const ManagerRuntime::StorageFacts facts = manager_->storage_facts();
        gauge.set("bytes", facts.saved_bytes ? json::Value(*facts.saved_bytes) : json::Value(nullptr));
        gauge.set("pending", json::Value(facts.update_pending));
        gauge.set("limit", json::Value(facts.limit));
        if (manager::runtime::ManagerRuntime* live = manager_->live_runtime())
            for (const auto& f : live->field_move_orphans) {
                if (f.workspace_id != workspace) continue;
                json::Object e;
                e.set("workspace_id", json::Value(f.workspace_id));
                e.set("name", json::Value(f.name));
                e.set("task_id", json::Value(f.task_id));
                e.set("task_revision", json::Value(f.task_revision));
                e.set("plan_revision", json::Value(f.plan_revision));
                e.set("total_bytes", json::Value(f.total_bytes));
                e.set("excerpt", json::Value(f.excerpt));
                orphans.push_back(json::Value(std::move(e)));
            }
    }
    VANTORIL_TRY(document_sync::update_owner_projection_field(state, "gauge", json::Value(std::move(gauge))));
    return document_sync::update_owner_projection_field(state, "field_move_orphans", json::Value(std::move(orphans)));
}

std::optional<std::size_t> HostDocuments::workspace_index(std::uint64_t workspace) const {
    for (std::size_t i = 0; i < settings_.workspaces.size(); ++i)
        if (settings_.workspaces[i].id == workspace) return i;
    return std::nullopt;
}

std::optional<std::size_t> HostDocuments::terminal_desk(std::size_t workspace, std::uint64_t terminal) const {
    for (std::size_t i = 0; i < facts_.terminals.size(); ++i)
        if (facts_.terminals[i].terminal_id == terminal && facts_.terminals[i].workspace_index == workspace) return i;
    return std::nullopt;
}

bool HostDocuments::workspace_exists(std::uint64_t workspace) { return workspace_index(workspace).has_value(); }

std::optional<std::string> HostDocuments::check_access(std::uint64_t workspace, const Document& document) {
    const std::optional<std::size_t> w = workspace_index(workspace);
    if (!w) return std::string(document_sync::kWorkspaceGone);
    if (const auto* t = std::get_if<Document::Terminal>(&document.value)) {
        if (!terminal_desk(*w, t->agent)) return std::string(kTerminalGone);
        return std::nullopt;
    }
    if (std::holds_alternative<Document::Workspace>(document.value)) return std::nullopt;
    if (std::holds_alternative<Document::Manager>(document.value)) return std::nullopt;
    if (std::holds_alternative<Document::GitChanges>(document.value) ||
        std::holds_alternative<Document::GitDiff>(document.value))
        return std::nullopt;
    if (std::holds_alternative<Document::Folders>(document.value)) {
        if (!settings_.remote_administration) return std::string(kFoldersDisabled);
        return std::nullopt;
    }
    if (const auto* i = std::get_if<Document::Image>(&document.value)) {
        for (const window::AgentDeskFacts& a : facts_.agents)
            if (a.agent_id == i->agent && a.workspace_index == *w && !a.closed) return std::nullopt;
        return std::string(kAgentGone);
    }
    return std::string(kDocumentNotServed);
}

Result<json::Value> HostDocuments::build(std::uint64_t workspace, const Document& document) {
    const std::optional<std::size_t> w = workspace_index(workspace);
    if (!w) return fail(std::string(document_sync::kWorkspaceGone));
    if (const auto* t = std::get_if<Document::Terminal>(&document.value)) {
        const std::optional<std::size_t> desk = terminal_desk(*w, t->agent);
        if (!desk) return fail(std::string(kTerminalGone));
        return terminal_document(*w, *desk, t->scroll);
    }
    if (std::holds_alternative<Document::Workspace>(document.value)) {
        std::array<std::optional<providers::Command>, 5> located;
        for (providers::ProviderCli cli : providers::all_provider_clis)
            located[static_cast<std::size_t>(cli)] =
                effects_.located_provider_cli(providers::provider_info(cli).manager_kind);
        std::vector<json::Value> provider_documents(facts_.agents.size());
        for (std::size_t i = 0; i < facts_.agents.size(); ++i)
            if (window::AgentSessionState* state = effects_.agent_state(i))
                provider_documents[i] = window::agent_provider_document(*state);
        return window::build_remote_workspace_view(settings_, *w, facts_.terminals, facts_.agents, provider_documents,
                                                   located);
    }
    if (std::holds_alternative<Document::GitChanges>(document.value) ||
        std::holds_alternative<Document::GitDiff>(document.value)) {
        // Git errors travel inside the listing.
        std::optional<std::string> selected;
        if (const auto* d = std::get_if<Document::GitDiff>(&document.value)) selected = d->path;
        auto listing = git::inspect_git_changes(settings_.workspaces[*w].directory, selected);
        return json::write_to_value(listing.ok() ? listing.value() : git::error_listing(listing.error()));
    }
    if (std::holds_alternative<Document::Manager>(document.value))
        return build_manager_document(manager_ ? manager_->snapshot() : manager::ManagerSnapshot{}, workspace);
    if (const auto* f = std::get_if<Document::Folders>(&document.value)) {
        if (!settings_.remote_administration) return fail(std::string(kFoldersDisabled));
        return build_folder_document(f->path);
    }
    if (const auto* i = std::get_if<Document::Image>(&document.value))
        return build_image_document(resolve_conversation_image_path(settings_, facts_, workspace, i->agent, i->path),
                                    i->path);
    return fail(std::string(kDocumentNotServed));
}

std::uint64_t HostDocuments::image_fingerprint(std::uint64_t workspace, const Document& document) {
    const auto* i = std::get_if<Document::Image>(&document.value);
    if (!i) return 0;
    auto resolved = resolve_conversation_image_path(settings_, facts_, workspace, i->agent, i->path);
    if (!resolved.ok()) return 0;
    std::error_code ec;
    const std::uint64_t size = std::filesystem::file_size(resolved.value(), ec);
    if (ec) return 1;
    const auto written = std::filesystem::last_write_time(resolved.value(), ec);
    if (ec) return 1;
    // FNV-1a over the size and the write time; 0 and 1 are kept for the two failures.
    std::uint64_t h = 1469598103934665603ull;
    auto mix = [&](std::uint64_t v) {
        for (int b = 0; b < 8; ++b) {
            h ^= (v >> (8 * b)) & 0xff;
            h *= 1099511628211ull;
        }
    };
    mix(size);
    mix(static_cast<std::uint64_t>(written.time_since_epoch().count()));
    return h <= 2 ? 2 : h;
}

Result<json::Value> HostDocuments::terminal_document(std::size_t workspace, std::size_t desk, std::uint64_t scroll) {
    const window::TerminalDeskFacts& t = facts_.terminals[desk];
    auto copy = desks_.terminal_screen_copy(
        desk, static_cast<std::size_t>(std::min<std::uint64_t>(scroll, kMaxTerminalScroll)));
    if (!copy.ok()) return fail("Terminal screen unavailable");
    const storage::Workspace& w = settings_.workspaces[workspace];
    std::optional<std::uint64_t> room;
    if (t.room_index < w.group_ids.size()) room = w.group_ids[t.room_index];
    return terminal_screen_document(t, room, copy.value());
}

json::Value terminal_screen_document(const window::TerminalDeskFacts& t, std::optional<std::uint64_t> room,
                                     const terminal::TerminalScreenCopy& copy) {
    const std::string screen = terminal::format_screen_state(copy);
    json::Array bytes;
    for (unsigned char c : screen) bytes.emplace_back(static_cast<std::uint64_t>(c));
    json::Object o;
    o.set("id", json::Value(t.terminal_id));
    o.set("name", json::Value(t.name));
    o.set("room", room ? json::Value(*room) : json::Value(nullptr));
    o.set("executable", json::Value(""));
    o.set("arguments", json::Value(json::Array{}));
    o.set("activity", json::Value(t.activity));
    o.set("exited", t.exited ? json::Value("Process exited") : json::Value(nullptr));
    json::Array size;
    size.emplace_back(static_cast<std::uint64_t>(copy.rows));
    size.emplace_back(static_cast<std::uint64_t>(copy.cols));
    o.set("size", json::Value(std::move(size)));
    o.set("scroll", json::Value(static_cast<std::uint64_t>(copy.scrollback)));
    o.set("screen", json::Value(std::move(bytes)));
    return json::Value(std::move(o));
}

}  // namespace vantoril::app
