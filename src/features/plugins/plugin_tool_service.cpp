#include "features/plugins/plugin_tool_service.h"

#include "core/view_tabs.h"
#include "core/window_state.h"
#include "features/plugins/plugin_environment.h"
#include "features/plugins/tab_rescan.h"
#include "storage/settings_store.h"

namespace vantoril::plugins {
namespace {

using window::PluginToolOutcome;

constexpr std::chrono::seconds kWorkerWindDown{3};

PluginToolOutcome outcome_of(PluginToolResult result) {
    switch (result.kind) {
        case PluginToolResult::Kind::Value: return PluginToolOutcome::answer(std::move(result.value));
        case PluginToolResult::Kind::Failure: return PluginToolOutcome::failure(std::move(result.text));
        case PluginToolResult::Kind::Pending: break;
    }
    return PluginToolOutcome::pending();
}

PluginToolOutcome outcome_of(PluginRequestAnswer answer) {
    if (answer.mcp_content) return PluginToolOutcome::content(std::move(answer.text), answer.failed);
    if (answer.failed) return PluginToolOutcome::failure(std::move(answer.text));
    return PluginToolOutcome::answer(std::move(answer.value));
}

std::optional<std::size_t> workspace_index_of(const storage::Settings& settings, storage::WorkspaceId id) {
    for (std::size_t i = 0; i < settings.workspaces.size(); ++i)
        if (settings.workspaces[i].id == id) return i;
    return std::nullopt;
}

}  // namespace

PluginToolService::PluginToolService(std::function<Result<storage::Settings>()> load) : load_(std::move(load)) {}

PluginToolService::~PluginToolService() {
    if (window::plugin_tool_host() == this) window::set_plugin_tool_host(nullptr);
    // The pages and their helper end first.
    pages_.set_engine(nullptr);
    std::vector<std::shared_ptr<base::Channel<PanelReply>>> workers;
    for (const auto& [key, process] : processes_) workers.push_back(process->replies);
    processes_.clear();
    // A worker ends within its 250 ms wait, or when a call in progress ends.
    const auto deadline = std::chrono::steady_clock::now() + kWorkerWindDown;
    for (const auto& replies : workers) (void)replies->wait_closed_until(deadline);
}

PluginToolContext PluginToolService::context_for(window::WorkspaceEditor& editor) {
    PluginToolContext context{editor.settings, processes_, pending_plugin_requests_, navigations_, &pages_};
    context.storage_writable = editor.storage_available;
    context.smoke_running = editor.demo_running;
    if (editor.write) context.save = [&editor] { return editor.write(editor.settings); };
    context.load = load_;
    context.show_plugin_tab = [&editor](storage::WorkspaceId workspace, std::uint64_t plugin) {
        if (!workspace_index_of(editor.settings, workspace)) return;
        (void)window::select_workspace(editor.window, workspace);
        window::choose_view(editor.window, window::plugin_tab_view(plugin));
    };
    context.plugins_changed = plugins_changed_;
    return context;
}

PluginToolOutcome PluginToolService::run_plugin_tool(window::WorkspaceEditor& editor, storage::WorkspaceId workspace,
                                                     const json::Value& arguments, std::uint64_t ticket) {
    const auto index = workspace_index_of(editor.settings, workspace);
    if (!index) return PluginToolOutcome::failure(std::string(kCallerWorkspaceGoneText));
    PluginToolContext context = context_for(editor);
    return outcome_of(handle_plugin_tool(context, *index, arguments, ticket));
}

std::optional<PluginToolOutcome> PluginToolService::call_plugin_tool(window::WorkspaceEditor& editor,
                                                                     storage::WorkspaceId workspace,
                                                                     std::string_view tool,
                                                                     const json::Value& arguments,
                                                                     std::uint64_t ticket,
                                                                     std::optional<std::uint64_t> only_plugin) {
    const auto index = workspace_index_of(editor.settings, workspace);
    if (!index) return std::nullopt;
    if (only_plugin) {
        // A plugin's own endpoint reaches its own tools only.
        bool own = false;
        for (const auto& route : collect_workspace_plugin_tools(editor.settings.workspaces, *index))
            if (route.name == tool) own = route.plugin_id == *only_plugin;
        if (!own) return std::nullopt;
    }
    std::vector<PluginRequestAnswer> now;
    if (!call_plugin_process_tool(processes_, pending_plugin_requests_, editor.settings.workspaces, *index, tool, arguments, ticket,
                                  now))
        return std::nullopt;
    if (now.empty()) return PluginToolOutcome::pending();
    return outcome_of(std::move(now.front()));
}

std::vector<json::Value> PluginToolService::plugin_tool_definitions(window::WorkspaceEditor& editor,
                                                                    storage::WorkspaceId workspace,
                                                                    std::optional<std::uint64_t> only_plugin) {
    const auto index = workspace_index_of(editor.settings, workspace);
    if (!index) return {};
    if (!only_plugin) sync_workspace_plugin_processes(processes_, editor.settings.workspaces[*index]);
    std::vector<PluginToolDescriptor> offered = collect_workspace_plugin_tools(editor.settings.workspaces, *index);
    if (only_plugin)
        std::erase_if(offered, [&](const PluginToolDescriptor& t) { return t.plugin_id != *only_plugin; });
    return plugin_tool_entries(offered);
}

std::vector<window::FinishedPluginCall> PluginToolService::take_finished_calls(window::WorkspaceEditor& editor) {
    std::vector<window::FinishedPluginCall> finished;
    if (pending_plugin_requests_.empty()) return finished;
    PluginRequestPoll poll = poll_pending_plugin_requests(pending_plugin_requests_, editor.settings.workspaces);
    // A check turned a tab on or brought new tools: saved as the window saves.
    if (poll.settings_changed && editor.storage_available && !editor.demo_running && editor.write)
        if (auto saved = editor.write(editor.settings); !saved.ok())
            editor.status = std::string(kSaveTabFailedPrefix) + saved.error();
    for (PluginRequestAnswer& answer : poll.answers) {
        const std::uint64_t ticket = answer.ticket;
        finished.push_back(window::FinishedPluginCall{ticket, outcome_of(std::move(answer))});
    }
    return finished;
}

std::vector<window::PluginEndpointCall> PluginToolService::take_endpoint_calls(window::WorkspaceEditor& editor,
                                                                               std::function<void()> wake) {
    if (!wake_installed_ && wake) {
        set_plugin_endpoint_wake(std::move(wake));
        wake_installed_ = true;
    }
    std::vector<window::PluginEndpointCall> calls;
    for (auto& [key, call] : collect_plugin_endpoint_calls(processes_)) {
        if (!workspace_index_of(editor.settings, storage::WorkspaceId{key.workspace})) {
            call.reply.send(tools::make_tool_outcome_record(fail("The plugin's workspace no longer exists")));
            continue;
        }
        calls.push_back(window::PluginEndpointCall{storage::WorkspaceId{key.workspace}, key.plugin, std::move(call)});
    }
    return calls;
}

Result<std::string> PluginToolService::rescan_tabs(window::WorkspaceEditor& editor, std::size_t workspace) {
    PluginToolContext context = context_for(editor);
    return rescan_workspace_plugin_tabs(context, workspace);
}

void PluginToolService::rescan_tabs_at_startup(window::WorkspaceEditor& editor) {
    PluginToolContext context = context_for(editor);
    if (std::string notice = rescan_all_workspace_plugin_tabs(context); !notice.empty()) editor.status = notice;
}

Result<storage::Settings> load_settings_file(const std::optional<std::filesystem::path>& file) {
    if (!file) return fail("There is no settings file");
    auto loaded = VANTORIL_TRY(storage::load_settings_file(*file));
    return std::move(loaded.settings);
}

std::unique_ptr<PluginToolService> register_plugin_tools(
    std::function<std::optional<std::filesystem::path>()> settings_file) {
    auto service = std::make_unique<PluginToolService>(
        [settings_file = std::move(settings_file)] { return load_settings_file(settings_file ? settings_file() : std::nullopt); });
    window::set_plugin_tool_host(service.get());
    return service;
}

}  // namespace vantoril::plugins
