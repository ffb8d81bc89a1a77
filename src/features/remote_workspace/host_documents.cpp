#include "features/remote_workspace/host_documents.h"

#include "desks/remote_provider_setting.h"
#include "features/remote_workspace/remote_workspace_document.h"
#include "terminal/screen_format.h"

namespace vantoril::app {
namespace {

using document_sync::Document;

}  // namespace

HostDocuments::HostDocuments(const storage::Settings& settings, Desks& desks, window::CommandEffects& effects)
    : settings_(settings), desks_(desks), effects_(effects), facts_(desks.facts()) {}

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
    return fail(std::string(kDocumentNotServed));
}

Result<json::Value> HostDocuments::terminal_document(std::size_t workspace, std::size_t desk, std::uint64_t scroll) {
    const window::TerminalDeskFacts& t = facts_.terminals[desk];
    auto copy = desks_.terminal_screen_copy(
        desk, static_cast<std::size_t>(std::min<std::uint64_t>(scroll, kMaxTerminalScroll)));
    if (!copy.ok()) return fail("Terminal screen unavailable");
    const std::string screen = terminal::format_screen_state(copy.value());
    json::Array bytes;
    for (unsigned char c : screen) bytes.emplace_back(static_cast<std::uint64_t>(c));
    const storage::Workspace& w = settings_.workspaces[workspace];
    json::Object o;
    o.set("id", json::Value(t.terminal_id));
    o.set("name", json::Value(t.name));
    o.set("room", t.room_index < w.group_ids.size() ? json::Value(w.group_ids[t.room_index]) : json::Value(nullptr));
    o.set("executable", json::Value(""));
    o.set("arguments", json::Value(json::Array{}));
    o.set("activity", json::Value(t.activity));
    o.set("exited", t.exited ? json::Value("Process exited") : json::Value(nullptr));
    json::Array size;
    size.emplace_back(static_cast<std::uint64_t>(copy.value().rows));
    size.emplace_back(static_cast<std::uint64_t>(copy.value().cols));
    o.set("size", json::Value(std::move(size)));
    o.set("scroll", json::Value(static_cast<std::uint64_t>(copy.value().scrollback)));
    o.set("screen", json::Value(std::move(bytes)));
    return json::Value(std::move(o));
}

}  // namespace vantoril::app
