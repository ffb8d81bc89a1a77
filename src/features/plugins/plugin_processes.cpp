/*
 * Runs each plugin behind a detached worker thread and applies what the workers send to the
 * entries of the registry. A start builds the shared queues, launches the worker and may queue a
 * first panel request. Panel answers and the tool list reach an entry only through
 * poll_plugin_processes, so it has to be called repeatedly, while the answer to a tool call goes
 * straight to that call's own reply channel. Closing the request queue ends a worker; a closed
 * replies queue tells the window side that the worker is done.
 */
#include "features/plugins/plugin_processes.h"

#include <optional>
#include <system_error>
#include <thread>

#include "features/plugins/mcp_client.h"
#include "features/plugins/plugin_consent.h"
#include "features/plugins/panel_files.h"

namespace vantoril::plugins {
namespace {

using namespace std::chrono_literals;

// The longest a worker blocks on an empty request queue before it looks for the plugin's own
// refresh request and for its exit. An idle worker wakes about 1000 / 250 = 4 times a second; a
// longer wait makes both be noticed later.
constexpr auto kRequestWait = 250ms;

// A function-local static, so it exists at first use whatever the order of static initialisation.
// It is an empty std::function until set_plugin_endpoint_wake assigns it. There is no lock, so the
// assignment must not run while another thread starts a plugin.
std::function<void()>& endpoint_wake() {
    static std::function<void()> wake;
    return wake;
}

// What the worker thread holds: its ends of the three queues and the launch.
struct WorkerShare {
    // The queues are shared because the thread is detached: it may still offer answers or close a
    // queue after the window side has destroyed its PluginProcess.
    std::shared_ptr<base::Channel<PluginRequest>> requests;
    std::shared_ptr<base::Channel<PanelReply>> replies;
    std::shared_ptr<base::Channel<PluginCheckResult>> tool_lists;
    storage::PluginServer spec;
    std::filesystem::path folder;
    platform::VariableList extra;
};

// Runs on the worker thread, so neither the call nor the work on the folder's files holds up the
// window. File blocks are expanded first, so load_image_files sees the view with them already in
// place.
Result<View> call_plugin_panel_tool(PluginClient& client, const PanelRequest& request,
                                    const std::filesystem::path& folder) {
    auto text = VANTORIL_TRY(call_plugin_tool(client, kPanelToolName, panel_request_arguments(request),
                                              kPluginCallTimeout));
    auto view = VANTORIL_TRY(parse_plugin_view(text));
    expand_file_blocks(view, folder);
    load_image_files(view, folder);
    return view;
}

PanelReply panel_reply(Result<View> view, bool requested) {
    if (view.ok()) return PanelReply{std::move(*view), requested};
    return PanelReply{view.error(), requested};
}

// Refuses further requests and answers every tool call still queued, so that
// each call gets exactly one answer.
void finish_worker(WorkerShare& share) {
    // Closing comes before draining: a request offered later is refused and answered by its
    // sender, so none can slip in behind the drain. Panel requests found here get no reply;
    // poll_plugin_processes settles them once it sees replies closed.
    share.requests->close();
    for (auto& request : share.requests->drain())
        if (auto* call = std::get_if<PluginToolCall>(&request.value))
            call->reply->offer(PluginToolAnswer{std::string(kPluginCallGoneText), true, true});
    share.tool_lists->close();
    // Closed last, because plugin_worker_ended reads this queue: once it reports the end, new
    // requests are already refused and no further tool list can come.
    share.replies->close();
}

// Handles one request at a time, so a slow tool call holds up a panel request queued behind it.
// Each way out passes through finish_worker, without which queued calls would stay unanswered and
// the entry would still look alive.
void run_plugin_process_worker(WorkerShare share) {
    auto started = start_plugin_client(share.spec, share.folder, share.extra, kPluginStartTimeout);
    if (!started.ok()) {
        // Sent as not requested even if a first view is waiting. With outstanding at 1,
        // poll_plugin_processes stores this error and leaves the count at 1; on seeing the closed
        // queue it then resets the count to 0 and keeps the error, as it is not empty.
        share.replies->offer(PanelReply{started.error(), false});
        finish_worker(share);
        return;
    }
    // Held in an optional so that the client can be destroyed at a chosen point, before the queues
    // close, and not at the end of the function. The reference below dangles after reset(), so
    // nothing may use client from then on.
    std::optional<PluginClient> owned(std::move(*started));
    PluginClient& client = *owned;
    // A failed listing does not end the worker: panel requests and tool calls are still served,
    // and the entry's tools stay unset, so plugin_process_listing returns nullopt.
    if (auto tools = list_plugin_tools(client, kPluginListTimeout); tools.ok())
        share.tool_lists->offer(
            PluginCheckResult{client.server_name(), client.server_version(), client.protocol_version(), std::move(*tools)});

    // Answers one panel request; false when the worker is to end: nobody takes
    // the answer any more, or the call failed because the plugin is gone.
    const auto answer_panel = [&](const PanelRequest& request, bool requested) {
        auto view = call_plugin_panel_tool(client, request, share.folder);
        // Worked out before panel_reply moves the view away. A failed call on a plugin that still
        // runs only reports its error, and the loop goes on.
        const bool dead = !view.ok() && !plugin_client_is_running(client);
        if (share.replies->offer(panel_reply(std::move(view), requested)) != base::Offered::Sent) return false;
        return !dead;
    };
    for (;;) {
        // A dropped entry ends the worker; what it still had queued is refused.
        if (share.requests->closed()) break;
        auto request = share.requests->take_for(kRequestWait);
        if (!request) {
            if (share.requests->closed()) break;
            // The plugin's own refresh is answered as an empty request is.
            if (take_plugin_refresh_request(client)) {
                if (!answer_panel({}, false)) break;
                continue;
            }
            if (!plugin_client_is_running(client)) {
                share.replies->offer(PanelReply{std::string(kPluginExitedText), false});
                break;
            }
            continue;
        }
        if (auto* panel = std::get_if<PanelViewRequest>(&request->value)) {
            if (!answer_panel(panel->request, true)) break;
            continue;
        }
        // Relies on PluginRequest holding just two alternatives, the other being handled above. A
        // third kind needs its own branch, or std::get throws on this thread.
        auto& call = std::get<PluginToolCall>(request->value);
        auto answer = call_plugin_tool(client, call.tool, std::move(call.arguments), kPluginCallTimeout);
        if (answer.ok()) {
            call.reply->offer(PluginToolAnswer{std::move(*answer), false});
            continue;
        }
        if (plugin_client_is_running(client)) {
            // The tool failed but the plugin lives, so gone stays false and the caller gets the
            // plugin's own error text.
            call.reply->offer(PluginToolAnswer{answer.error(), true});
            continue;
        }
        // A plugin that ended while answering stopped before answering,
        // whatever its client made of the closed pipe, unless what ended it
        // was an answer it could not read: then the tool may have run, and
        // the call fails with why. It is reaped and the worker ends first, so
        // whoever reads the answer finds the plugin ended and starts it again.
        const bool answered = answer.failure().code == FailureCode::uncertain;
        owned.reset();
        share.replies->offer(PanelReply{std::string(kPluginExitedText), false});
        finish_worker(share);
        call.reply->offer(answered ? PluginToolAnswer{answer.error(), true}
                                   : PluginToolAnswer{std::string(kPluginCallGoneText), true, true});
        return;
    }
    // The plugin is stopped and waited for before the queues close, so an
    // ended worker means an ended plugin.
    owned.reset();
    finish_worker(share);
}

// Returns an entry even when the thread can't be created; the entry then carries the error and
// closed queues, so it reads as an ended worker. The caller never waits for the plugin to launch,
// since that happens in the worker.
std::unique_ptr<PluginProcess> start_plugin_process(const storage::PluginServer& spec,
                                                    const std::filesystem::path& folder, bool request_first_view,
                                                    PluginClock::time_point now) {
    auto process = std::make_unique<PluginProcess>();
    process->requests = std::make_shared<base::Channel<PluginRequest>>();
    process->replies = std::make_shared<base::Channel<PanelReply>>();
    process->tool_lists = std::make_shared<base::Channel<PluginCheckResult>>();
    process->spec = spec;
    process->folder = folder;
    process->shown_at = now;
    process->last_view_at = now;

    // The endpoint's token is the plugin's alone; what it may call is decided
    // where its calls are dispatched. Without an endpoint the plugin runs
    // without the variables.
    tools::EnvironmentList endpoint_variables;
    if (auto endpoint = tools::start_local_tool_endpoint(endpoint_variables, {}, endpoint_wake()); endpoint.ok())
        process->endpoint.emplace(std::move(*endpoint));
    else
        endpoint_variables.clear();
    // Built after the endpoint, whose variables the plugin's launch needs. Spec and folder are
    // copied, so the worker doesn't depend on the caller's references.
    WorkerShare share{process->requests, process->replies, process->tool_lists, spec, folder,
                      platform::VariableList(endpoint_variables.begin(), endpoint_variables.end())};
    try {
        // The share may already be moved from when std::thread throws, so the handler closes the
        // queues through process instead.
        std::thread(run_plugin_process_worker, std::move(share)).detach();
    } catch (const std::system_error& error) {
        process->requests->close();
        process->replies->close();
        process->tool_lists->close();
        process->error = std::string("The plugin could not be started: ") + error.what();
        return process;
    }
    // Can be queued at once: the request waits in the queue while the worker is still starting the
    // client.
    if (request_first_view) request_plugin_panel_view(*process, {});
    return process;
}

// Walks into cards and columns, so a form is found at any nesting depth. If two fields share form
// id and name, the later one overwrites the earlier.
void collect_form_fields(const std::vector<Block>& blocks, const std::map<std::string, std::string>& old_state,
                         bool keep_edits, std::map<std::string, std::string>& out) {
    for (const auto& block : blocks) {
        if (const auto* form = std::get_if<FormBlock>(&block.value)) {
            for (const auto& field : form->fields) {
                const std::string key = panel_form_key(form->id, field.name);
                const std::string seed_key = panel_form_seed_key(form->id, field.name);
                std::string value = field.value;
                if (keep_edits) {
                    auto seed = old_state.find(seed_key);
                    auto current = old_state.find(key);
                    // The seed is the value the plugin sent last time. If it sent 10 and the user
                    // typed 12, another 10 keeps the 12, while an 11 means the plugin changed the
                    // field and replaces it.
                    if (seed != old_state.end() && current != old_state.end() && seed->second == field.value)
                        value = current->second;
                }
                out[key] = std::move(value);
                // Stores the plugin's value and not the kept edit; otherwise the next comparison
                // would take the user's 12 for something the plugin had sent and lose the edit.
                out[seed_key] = field.value;
            }
        } else if (const auto* card = std::get_if<CardBlock>(&block.value)) {
            collect_form_fields(card->blocks, old_state, keep_edits, out);
        } else if (const auto* columns = std::get_if<ColumnsBlock>(&block.value)) {
            for (const auto& column : columns->columns) collect_form_fields(column, old_state, keep_edits, out);
        }
    }
}

// Changing a single env value is enough for a mismatch, and so for prune_stale_plugin_processes to
// remove the running process.
bool plugin_matches(const storage::PluginServer& spec, const storage::WorkspacePlugin& plugin) {
    return plugin_command_may_start(plugin) && plugin.server.name == spec.name &&
           plugin.server.command == spec.command && plugin.server.args == spec.args && plugin.server.env == spec.env;
}

bool shown_recently(const PluginProcess& process, PluginClock::time_point now) {
    return now - process.shown_at <= std::chrono::duration_cast<PluginClock::duration>(kPanelShownWindow);
}

}  // namespace

// The worker sees the closed request queue and ends; the answer queues stay
// open until then, so that their closing says the plugin has stopped.
void set_plugin_endpoint_wake(std::function<void()> wake) { endpoint_wake() = std::move(wake); }

// The queue is null in an entry that was never started. Only closing it, without a join, keeps the
// window from waiting: a worker in the middle of a call finishes that call first and then sees the
// closed queue.
PluginProcess::~PluginProcess() {
    if (requests) requests->close();
}

// The NUL keeps pairs apart that would join to the same text: form "ab" with field "c" and form
// "a" with field "bc" get different keys.
std::string panel_form_key(std::string_view form, std::string_view field) {
    std::string key(form);
    key.push_back('\0');
    key.append(field);
    return key;
}

std::string panel_form_seed_key(std::string_view form, std::string_view field) {
    std::string key = panel_form_key(form, field);
    key.push_back('\0');
    key.append("seed");
    return key;
}

// The result is built from nothing, so the state of fields missing from the new view is dropped,
// edits included.
std::map<std::string, std::string> reconcile_panel_form_state(const std::map<std::string, std::string>& old_state,
                                                              const View& view, bool keep_edits) {
    std::map<std::string, std::string> out;
    collect_form_fields(view.blocks, old_state, keep_edits, out);
    return out;
}

// The pointer belongs to the registry and stays valid until this entry is replaced or erased;
// changes to other entries don't move it.
PluginProcess* find_plugin_process(PluginProcessRegistry& registry, std::uint64_t workspace, std::uint64_t plugin) {
    auto found = registry.find(PluginKey{workspace, plugin});
    return found == registry.end() ? nullptr : found->second.get();
}

PluginProcess& ensure_plugin_process(PluginProcessRegistry& registry, std::uint64_t workspace,
                                     std::uint64_t plugin, const storage::PluginServer& spec,
                                     const std::filesystem::path& folder, bool request_first_view,
                                     PluginClock::time_point now) {
    // operator[] leaves a null slot for a new key, which is filled before returning. An entry with
    // the same spec is returned even if its worker has ended, so callers that need a live plugin
    // must check plugin_worker_ended themselves.
    auto& slot = registry[PluginKey{workspace, plugin}];
    if (slot && slot->spec == spec) return *slot;
    slot.reset();
    slot = start_plugin_process(spec, folder, request_first_view, now);
    return *slot;
}

void restart_plugin_process(PluginProcessRegistry& registry, std::uint64_t workspace, std::uint64_t plugin,
                            const std::filesystem::path& folder, PluginClock::time_point now) {
    auto found = registry.find(PluginKey{workspace, plugin});
    if (found == registry.end()) return;
    // The old entry has to live until the new one is built, because the spec is read from it. The
    // assignment below destroys it, which invalidates references to the old PluginProcess.
    auto fresh = start_plugin_process(found->second->spec, folder, true, now);
    found->second = std::move(fresh);
}

void stop_plugin_process(PluginProcessRegistry& registry, std::uint64_t workspace, std::uint64_t plugin) {
    registry.erase(PluginKey{workspace, plugin});
}

std::vector<std::pair<PluginKey, std::unique_ptr<PluginProcess>>> prune_stale_plugin_processes(
    PluginProcessRegistry& registry, const std::vector<storage::Workspace>& workspaces) {
    std::vector<std::pair<PluginKey, std::unique_ptr<PluginProcess>>> removed;
    for (auto it = registry.begin(); it != registry.end();) {
        bool keep = false;
        for (const auto& workspace : workspaces) {
            if (workspace.id.value() != it->first.workspace) continue;
            for (const auto& plugin : workspace.plugins)
                if (plugin.id == it->first.plugin && plugin_matches(it->second->spec, plugin)) keep = true;
            break;
        }
        if (keep) {
            ++it;
            continue;
        }
        // The process is moved out before the erase, so erasing the node doesn't destroy it and
        // the caller decides when it stops.
        removed.emplace_back(it->first, std::move(it->second));
        it = registry.erase(it);
    }
    return removed;
}

std::vector<PluginKey> stop_workspace_plugin_processes(PluginProcessRegistry& registry,
                                                       const std::vector<storage::Workspace>& workspaces) {
    // The pruned vector is a temporary of the loop below and lives until the loop ends, so the
    // processes are destroyed before this function returns.
    std::vector<PluginKey> stopped;
    // Dropping a process ends its server.
    for (auto& [key, process] : prune_stale_plugin_processes(registry, workspaces)) stopped.push_back(key);
    return stopped;
}

bool plugin_worker_ended(const PluginProcess& process) { return process.replies->closed(); }

// A live plugin's error is shown unchanged. For an ended one, most texts also stand alone; an
// empty one is replaced, and one beginning with the frame-size text gets the stopped text on a
// second line.
std::string panel_error_text(const std::string& error, bool ended) {
    if (!ended) return error;
    if (error.empty()) return std::string(kPluginStoppedText);
    if (error.starts_with(kPluginFrameTooLargeText)) return error + "\n" + std::string(kPluginStoppedText);
    return error;
}

// Counts the request only if the queue took it; a refused one would never be answered and would
// keep the panel busy. The refusal raises revision because the error text is new.
void request_plugin_panel_view(PluginProcess& process, const PanelRequest& request) {
    process.auto_refresh = false;
    if (process.requests->offer(PluginRequest{PanelViewRequest{request}}) == base::Offered::Sent) {
        ++process.outstanding;
        process.busy = true;
        return;
    }
    process.error = std::string(kPluginGoneText);
    ++process.revision;
}

PluginToolReply send_plugin_tool_call(PluginProcess& process, std::string tool, json::Value arguments) {
    auto reply = std::make_shared<base::Channel<PluginToolAnswer>>();
    // A refused call is answered here on the same channel, so the caller can poll the reply
    // without caring whether a worker ever saw the call.
    if (process.requests->offer(PluginRequest{PluginToolCall{std::move(tool), std::move(arguments), reply}}) !=
        base::Offered::Sent)
        reply->offer(PluginToolAnswer{std::string(kPluginCallGoneText), true, true});
    return reply;
}

bool poll_plugin_processes(PluginProcessRegistry& registry, PluginClock::time_point now) {
    bool changed = false;
    for (auto& [key, entry] : registry) {
        PluginProcess& process = *entry;
        for (auto& listed : process.tool_lists->drain()) {
            process.server_name = std::move(listed.server_name);
            process.server_version = std::move(listed.server_version);
            process.tools = std::move(listed.tools);
            process.tools_changed = true;
            changed = true;
        }
        // Whether the worker had ended is read before its last answers are taken.
        const bool ended = process.replies->closed();
        // The worker offers its last answers before it closes the queue, so if ended is true this
        // drain gets them all. Read afterwards, the flag could be true with an answer still in the
        // queue, and the block below would report a stop too early.
        for (auto& reply : process.replies->drain()) {
            changed = true;
            // The test against 0 keeps the unsigned count from wrapping. With two requests
            // outstanding, the first answer leaves 1 and the panel stays busy until the second.
            const bool answered = reply.requested && process.outstanding > 0;
            if (auto* text = std::get_if<std::string>(&reply.value)) {
                // The previous view is left in place, so a panel can hold an older view and an
                // error together; the next view clears the error.
                process.error = std::move(*text);
            } else {
                auto& view = std::get<View>(reply.value);
                // A view nobody asked for (the plugin's own refresh) keeps the user's edits.
                const bool keep_edits = !reply.requested || process.auto_refresh;
                // Has to come before the view is moved into the entry on the next line, as it
                // still reads the view's forms.
                process.form_state = reconcile_panel_form_state(process.form_state, view, keep_edits);
                process.view = std::move(view);
                process.error.clear();
                process.last_view_at = now;
            }
            if (answered) --process.outstanding;
            process.busy = process.outstanding > 0;
            ++process.revision;
        }
        // The worker ended with requests it never answered, such as those dropped by
        // finish_worker. Without this reset the panel would stay busy for good.
        if (ended && process.busy) {
            process.busy = false;
            process.outstanding = 0;
            if (process.error.empty()) process.error = std::string(kPluginStoppedText);
            ++process.revision;
            changed = true;
        }
        if (process.view && process.view->refresh_every > 0 && !process.busy && !ended &&
            shown_recently(process, now) &&
            std::chrono::duration_cast<std::chrono::seconds>(now - process.last_view_at).count() >=
                static_cast<std::int64_t>(process.view->refresh_every)) {
            // Counts the interval from the request, since an error answer doesn't touch
            // last_view_at. With refresh_every at 10, a request at second 10 that fails at 12 is
            // repeated at 20; a view arriving at 12 moves the next one to 22.
            process.last_view_at = now;
            request_plugin_panel_view(process, {});
            // Set after the call, which clears the flag. The answer counts as requested, so this
            // flag is what keeps the user's edits when it arrives.
            process.auto_refresh = true;
        }
    }
    return changed;
}

// revision grows with each panel answer, with a refused request and when a dead worker's requests
// are settled, but not when tools arrive. A restarted plugin begins at 1 again.
json::Value describe_plugin_process_json(const PluginProcess& process, std::uint64_t plugin) {
    json::Object out;
    out.set("busy", process.busy);
    out.set("error", process.error);
    out.set("name", process.spec.name);
    out.set("plugin", plugin);
    out.set("revision", process.revision);
    out.set("view", process.view ? write_panel_view_to_value(*process.view) : json::Value(nullptr));
    return out;
}

PluginProcess& open_plugin_panel_session(PluginProcessRegistry& registry, std::uint64_t workspace,
                                         std::uint64_t plugin, const storage::PluginServer& spec,
                                         const std::filesystem::path& folder, PluginClock::time_point now) {
    PluginProcess& process = ensure_plugin_process(registry, workspace, plugin, spec, folder, false, now);
    // An existing error blocks the request, so reopening the tab leaves it visible and doesn't
    // retry. An entry started for a tool call has no view yet, and gets its first request here.
    if (!process.view && !process.busy && process.error.empty()) request_plugin_panel_view(process, {});
    return process;
}

std::vector<std::pair<PluginKey, tools::AppToolCall>> collect_plugin_endpoint_calls(PluginProcessRegistry& registry) {
    std::vector<std::pair<PluginKey, tools::AppToolCall>> out;
    for (auto& [key, process] : registry) {
        if (!process->endpoint) continue;
        while (auto call = process->endpoint->calls.try_receive()) out.emplace_back(key, std::move(*call));
    }
    return out;
}

std::vector<std::pair<PluginKey, std::vector<storage::Tool>>> collect_changed_plugin_tools(
    PluginProcessRegistry& registry) {
    std::vector<std::pair<PluginKey, std::vector<storage::Tool>>> out;
    for (auto& [key, process] : registry) {
        if (!process->tools_changed) continue;
        // Cleared on collection, so each list is reported once. The list itself is copied, because
        // plugin_process_listing still reads it from the entry.
        process->tools_changed = false;
        if (process->tools) out.emplace_back(key, *process->tools);
    }
    return out;
}

std::optional<PluginCheckResult> plugin_process_listing(const PluginProcessRegistry& registry, std::uint64_t workspace,
                                                        std::uint64_t plugin) {
    auto found = registry.find(PluginKey{workspace, plugin});
    if (found == registry.end() || !found->second->tools) return std::nullopt;
    const PluginProcess& process = *found->second;
    // The protocol version is left empty because poll_plugin_processes doesn't keep it in the
    // entry.
    return PluginCheckResult{process.server_name, process.server_version, {}, *process.tools};
}

bool any_refreshing_panel_in_view(const PluginProcessRegistry& registry, PluginClock::time_point now) {
    for (const auto& [key, process] : registry)
        if (process->view && process->view->refresh_every != 0 && shown_recently(*process, now)) return true;
    return false;
}

}  // namespace vantoril::plugins
