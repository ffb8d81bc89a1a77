/*
 * Runs a plugin as a child process and talks JSON-RPC with it over pipes, one message per line.
 * Starting spawns the process, hands its output pipes to readers and completes the "initialize"
 * exchange before the client is returned. Requests write to standard input and then take items
 * from the reader channel until their own answer, a failure or the deadline comes; notifications
 * met on the way are kept for a later drain. Once an exit reason is recorded, later requests fail
 * with it. Stopping kills and reaps the process and drops the channel.
 */
#include "features/plugins/mcp_client.h"

#include <unistd.h>

#include <cerrno>
#include <optional>
#include <set>
#include <system_error>
#include <utility>

#include "features/plugins/mcp_client_environment.h"
#include "features/plugins/mcp_client_stdio.h"
#include "json/content_blocks.h"
#include "json/jsonrpc.h"
#include "json/writer.h"
#include "platform/directory_files.h"
#include "platform/environment.h"
#include "platform/job.h"
#include "platform/sigpipe.h"
#include "storage/plugin_checks.h"

namespace vantoril::plugins {

// What a client owns, held behind a pointer so that moving a client leaves this object where it
// is. A moved-from client has no state, so its accessors must not be called.
struct PluginClient::State {
    std::optional<platform::Job> job;
    platform::ChildProcess child;
    platform::UniqueFd stdin_pipe;
    std::shared_ptr<PluginReaderChannel> reader;
    std::shared_ptr<PluginStderrTail> stderr_tail;
    // Notifications that arrived while a request waited or was about to be sent, oldest first,
    // until `drain_plugin_notifications` takes them.
    std::vector<json::Value> pending_notifications;
    std::string server_name, server_version, protocol_version;
    // Set once the plugin has ended or been stopped. `plugin_request` checks it before touching
    // `reader`, which is null after a stop.
    std::optional<std::string> exit_reason;
    // Goes up by one per request and is not reused, so in the ordered set of unanswered ids the
    // smallest is the oldest.
    std::uint64_t next_request_id = 1;
    // Requests that timed out unanswered: the plugin may still answer them.
    std::set<std::uint64_t> unanswered;
};

PluginClient::PluginClient(std::unique_ptr<State> state) : state_(std::move(state)) {}
PluginClient::PluginClient(PluginClient&&) noexcept = default;
PluginClient& PluginClient::operator=(PluginClient&& other) noexcept {
    if (this != &other) {
        // The plugin this client held is stopped before its state is replaced, or nothing would be
        // left to kill and reap it.
        if (state_) stop_plugin_client(*this);
        state_ = std::move(other.state_);
    }
    return *this;
}
PluginClient::~PluginClient() {
    if (state_) stop_plugin_client(*this);
}

// These three come from the "initialize" answer and are empty where the plugin left a field out.
// They outlast a stop, which `check_plugin_server` relies on.
const std::string& PluginClient::server_name() const { return state_->server_name; }
const std::string& PluginClient::server_version() const { return state_->server_version; }
const std::string& PluginClient::protocol_version() const { return state_->protocol_version; }
pid_t PluginClient::process_id() const { return state_->child.pid(); }

namespace {

constexpr std::int64_t method_not_found = -32601;
// The unanswered requests remembered; the oldest is forgotten first.
constexpr std::size_t unanswered_limit = 64;
constexpr std::string_view refusal_text = "Quarryden does not serve this request";

std::optional<std::string> check_server(const storage::PluginServer& server) {
    auto checked = storage::validate_plugin_server(server);
    if (!checked.ok()) return checked.error();
    return std::nullopt;
}

std::string text_or_empty(const json::Value* value, std::string_view key) {
    if (!value) return {};
    const auto text = json::member_string(*value, key);
    return text ? std::string(*text) : std::string();
}

bool has_member(const json::Value& message, std::string_view key) { return message.find(key) != nullptr; }

// Writes one message and its closing newline, or fails with the system's error text. It does not
// look at `exit_reason`; after a stop the closed pipe is what makes it fail.
Result<void> write_message(PluginClient::State& c, const json::Value& message) {
    if (!c.stdin_pipe.valid()) return fail("Could not write to the plugin: " + platform::os_error_text(EBADF));
    std::string line = json::write_compact(message);
    line.push_back('\n');
    // Writing to a pipe whose reader is gone raises SIGPIPE, which by default ends the process;
    // with the guard in place the failure is reported through `errno` instead.
    platform::SigpipeGuard guard;
    std::string_view rest = line;
    while (!rest.empty()) {
        // A write may take part of the line: if 60 of 100 bytes go out, the next turn sends the
        // other 40. An interrupted call is repeated, and a write of zero bytes counts as an I/O
        // error so that the loop cannot spin.
        const ssize_t n = ::write(c.stdin_pipe.get(), rest.data(), rest.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return fail("Could not write to the plugin: " + platform::os_error_text(n < 0 ? errno : EIO));
        rest.remove_prefix(static_cast<std::size_t>(n));
    }
    return {};
}

// The answer to a request of the plugin: an empty result for "ping", else the refusal.
json::Value answer_plugin_request(const json::Value& request) {
    const json::Value& id = *request.find("id");
    const auto method = json::member_string(request, "method");
    if (method && *method == "ping") {
        json::Object response;
        response.set("id", id);
        response.set("jsonrpc", "2.0");
        response.set("result", json::Object());
        return response;
    }
    return json::jsonrpc_error(id, method_not_found, refusal_text);
}

// The text that ends every later request once the reader has said its last.
Failure record_exit(PluginClient::State& c, std::string text) {
    c.exit_reason = text;
    return fail(std::move(text));
}

// A late answer settles a request that had timed out, so it no longer counts as one an unreadable
// message might belong to. Ids sent from here are unsigned integers, so other kinds match nothing.
void forget_answered(PluginClient::State& c, const json::Value& message) {
    const json::Value* id = message.find("id");
    if (id && id->kind() == json::Kind::Unsigned) c.unanswered.erase(id->as_u64());
}

// One item taken while no request waits: a notification is kept, of the
// plugin's requests only a keep-alive "ping" is answered (a failed write shows
// as the plugin's end), and what answers nothing still waiting is dropped.
// False once the reader has said its last.
bool take_idle_item(PluginClient::State& c, PluginReaderItem& item, std::vector<json::Value>& notifications) {
    if (auto* end = std::get_if<PluginReaderEnd>(&item)) {
        c.exit_reason = std::move(end->text);
        return false;
    }
    auto* message = std::get_if<json::Value>(&item);
    if (!message) return true;  // unreadable: nothing waits for it
    // No method means this is an answer, and since no request waits it can be no more than a late
    // one.
    if (!has_member(*message, "method")) {
        forget_answered(c, *message);
        return true;
    }
    if (!has_member(*message, "id")) {
        notifications.push_back(std::move(*message));
        return true;
    }
    const auto method = json::member_string(*message, "method");
    if (method && *method == "ping") (void)write_message(c, answer_plugin_request(*message));
    return true;
}

// A message that cannot be read while a request waits fails it at once.
// When earlier requests may still be answered, it may be the answer to any of
// them: the stream is no longer to be trusted, and the plugin is stopped.
// Either way the plugin may have acted on the request.
Failure fail_unreadable(PluginClient& client, std::string text) {
    auto& c = client.state();
    if (!c.unanswered.empty()) {
        text += "; the plugin was stopped, as the message may answer any of " +
                std::to_string(c.unanswered.size() + 1) + " requests";
        // Recorded before the stop, which fills in its general text if no reason stands yet. With
        // two requests timed out and one waiting, the text speaks of 3 requests.
        c.exit_reason = text;
        stop_plugin_client(client);
    }
    return fail(FailureCode::uncertain, std::move(text));
}

}  // namespace

// Gives back a client whose handshake is complete, or a failure with no plugin left running. The
// settings and the folder are checked before anything is spawned.
Result<PluginClient> start_plugin_client(const storage::PluginServer& server,
                                         const std::filesystem::path& workspace_folder,
                                         const platform::VariableList& extra, PluginTimeout timeout) {
    if (auto bad = check_server(server)) return fail(*bad);
    VANTORIL_TRY(platform::check_start_folder(workspace_folder, "The workspace folder"));

    auto environment = plugin_process_environment(platform::current_environment(), server.env, extra);
    const std::string cannot_start = "Could not start " + server.name + ": ";
    auto program = find_plugin_program(server.command, environment);
    // A program that is not found gets the same wording as a failed spawn, with the system's "no
    // such file" text.
    if (!program) return fail(cannot_start + platform::os_error_text(ENOENT));

    platform::SpawnRequest request;
    request.executable = *program;
    request.args = server.args;  // each one argument, never through a shell
    request.environment = std::move(environment);
    request.working_directory = workspace_folder.string();
    request.stdin_mode = request.stdout_mode = request.stderr_mode = platform::StdioMode::Pipe;

    auto state = std::make_unique<PluginClient::State>();
    // The job comes before the child because the spawn takes it as an argument; stopping the
    // client later ends the job as well as the child.
    auto job = platform::Job::create();
    if (!job) return fail(cannot_start + job.error());
    state->job.emplace(std::move(*job));
    auto child = platform::spawn_process(request, *state->job);
    if (!child) {
        // The process layer words it "Cannot start <program>: <os error>".
        std::string text = child.error();
        const std::string prefix = "Cannot start " + request.executable + ": ";
        // Keeps the program from being named twice: "Cannot start /opt/demo: Permission denied"
        // becomes "Could not start demo: Permission denied" for a server named demo.
        if (text.starts_with(prefix)) text.erase(0, prefix.size());
        return fail(cannot_start + text);
    }
    state->child = std::move(*child);
    if (!state->child.stdin_pipe().valid()) return fail("Plugin stdin unavailable");
    if (!state->child.stdout_pipe().valid()) return fail("Plugin stdout unavailable");
    if (!state->child.stderr_pipe().valid()) return fail("Plugin stderr unavailable");
    // The client keeps the writing end, while the two output pipes go to the readers. From here
    // on, output is seen through the channel and not by reading the pipes.
    state->stdin_pipe = std::move(state->child.stdin_pipe());
    state->reader = std::make_shared<PluginReaderChannel>(plugin_reader_capacity);
    state->stderr_tail = std::make_shared<PluginStderrTail>();
    start_plugin_readers(std::move(state->child.stdout_pipe()), std::move(state->child.stderr_pipe()), state->reader,
                         state->stderr_tail);
    PluginClient client(std::move(state));  // from here a failure stops the plugin

    json::Object client_info;
    client_info.set("name", plugin_client_name);
    client_info.set("version", plugin_client_version);
    json::Object params;
    params.set("capabilities", json::Object());
    params.set("clientInfo", std::move(client_info));
    params.set("protocolVersion", plugin_protocol_version);
    // The handshake runs through the ordinary request path and so takes id 1. If it fails, the
    // return destroys `client`, which stops the plugin.
    auto result = VANTORIL_TRY(plugin_request(client, "initialize", std::move(params), timeout));

    auto& c = client.state();
    const json::Value* server_info = result.find("serverInfo");
    c.server_name = text_or_empty(server_info, "name");
    c.server_version = text_or_empty(server_info, "version");
    c.protocol_version = text_or_empty(&result, "protocolVersion");
    // Sent after the answer to "initialize" and before the client is handed out, so a caller's
    // first request cannot overtake it.
    VANTORIL_TRY(plugin_notify(client, "notifications/initialized", json::Object()));
    return client;
}

// Sends one request and blocks until its answer, a failure or the deadline. Items for other
// purposes are dealt with in passing: notifications are kept, late answers struck off, and the
// plugin's own requests answered.
Result<json::Value> plugin_request(PluginClient& client, std::string_view method, json::Value params,
                                   PluginTimeout timeout) {
    auto& c = client.state();
    if (c.exit_reason) return fail(*c.exit_reason);
    // What came while nothing waited answers none of this request.
    while (auto earlier = c.reader->try_take())
        if (!take_idle_item(c, *earlier, c.pending_notifications)) return fail(*c.exit_reason);
    const std::uint64_t id = c.next_request_id++;
    // A plugin already gone cannot read the request; its reader's last text
    // (with what it wrote to its standard error) says more than a broken pipe.
    // It may also end between that look and the write: then the write's
    // failure waits for the reader's last text, which says why.
    std::optional<Failure> unsent;
    if (!c.child.try_wait().has_value()) {
        auto written = write_message(c, json::jsonrpc_request(id, method, std::move(params)));
        if (!written) unsent = written.failure();
    }

    // One deadline covers the whole wait, so a plugin that keeps sending notifications does not
    // extend it.
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        if (std::chrono::steady_clock::now() >= deadline) {
            // A request whose write failed reports that failure and is not remembered as
            // unanswered.
            if (unsent) return *unsent;
            c.unanswered.insert(id);
            // With ids 1 to 64 remembered, a timeout of request 65 makes 65 entries, and id 1 is
            // dropped.
            if (c.unanswered.size() > unanswered_limit) c.unanswered.erase(c.unanswered.begin());
            return fail("The plugin did not answer " + std::string(method) + " within " +
                        std::to_string(std::chrono::duration_cast<std::chrono::seconds>(timeout).count()) + " s");
        }
        auto item = c.reader->take_until(deadline);
        if (!item) {
            // A closed channel may still hold items, so the plugin counts as gone only when it is
            // empty too. Otherwise the loop goes round and the check at its top decides about the
            // time.
            if (c.reader->closed() && c.reader->size() == 0) return record_exit(c, "The plugin exited");
            continue;
        }
        if (auto* end = std::get_if<PluginReaderEnd>(&*item)) {
            // After a failed write the plugin cannot have acted on the whole request, so the
            // outcome is not marked uncertain.
            const bool unreadable = end->unreadable && !unsent;
            Failure ended = record_exit(c, std::move(end->text));
            // The plugin may have acted on a request it answered unreadably.
            if (unreadable) ended.code = FailureCode::uncertain;
            return ended;
        }
        if (unsent) continue;  // nothing here answers a request it never read
        if (auto* unreadable = std::get_if<PluginUnreadable>(&*item))
            return fail_unreadable(client, std::move(unreadable->text));
        auto& message = std::get<json::Value>(*item);
        const json::Value* message_id = message.find("id");
        const bool has_method = has_member(message, "method");
        if (message_id && !has_method) {
            // Both kind and value must match: while 7 is awaited, the string "7" or the number 6
            // is passed over. A 6 is also struck off the unanswered list.
            if (message_id->kind() != json::Kind::Unsigned || message_id->as_u64() != id) {
                forget_answered(c, message);
                continue;
            }
            // An "error" of null beside a result, as some servers write, is no error.
            const json::Value* error = message.find("error");
            if (error && !error->is_null()) {
                const auto text = json::member_string(*error, "message");
                return fail(std::string(method) + ": " + (text ? std::string(*text) : std::string("error")));
            }
            // An answer with neither an error nor a result still counts as success and gives a
            // null value.
            const json::Value* result = message.find("result");
            return result ? *result : json::Value();
        }
        if (has_method && !message_id) {
            c.pending_notifications.push_back(std::move(message));
            continue;
        }
        // The plugin may hold back its answer until its own request is settled, so it gets one
        // here even if that is a refusal. A message with neither method nor id is ignored.
        if (has_method) VANTORIL_TRY(write_message(c, answer_plugin_request(message)));
    }
}

// Notifications carry no id and get no answer, so success means no more than that the line was
// written.
Result<void> plugin_notify(PluginClient& client, std::string_view method, json::Value params) {
    return write_message(client.state(), json::jsonrpc_notification(method, std::move(params)));
}

// Reads one listed tool. An entry that is no object or has no name string gives nothing; a missing
// description becomes empty text and a missing schema a null value.
std::optional<storage::Tool> read_plugin_tool_entry(const json::Value& entry) {
    if (!entry.is_object()) return std::nullopt;
    const auto name = json::member_string(entry, "name");
    if (!name) return std::nullopt;
    const json::Value* schema = entry.find("inputSchema");
    return storage::Tool{std::string(*name), text_or_empty(&entry, "description"), schema ? *schema : json::Value()};
}

Result<std::vector<storage::Tool>> list_plugin_tools(PluginClient& client, PluginTimeout timeout) {
    auto result = VANTORIL_TRY(plugin_request(client, "tools/list", json::Object(), timeout));
    std::vector<storage::Tool> tools;
    const json::Value* listed = result.find("tools");
    // An answer without a "tools" array counts as a plugin that has no tools, not as a failure.
    if (!listed || !listed->is_array()) return tools;
    for (const auto& entry : listed->as_array())
        if (auto tool = read_plugin_tool_entry(entry)) tools.push_back(std::move(*tool));
    return tools;
}

// Gives the text blocks of the tool's answer joined by newlines, so "a" and "b" become two lines.
// If the tool flags an error, the same text is returned as the failure.
Result<std::string> call_plugin_tool(PluginClient& client, std::string_view tool, json::Value arguments,
                                     PluginTimeout timeout) {
    json::Object params;
    params.set("arguments", std::move(arguments));
    params.set("name", tool);
    auto result = VANTORIL_TRY(plugin_request(client, "tools/call", std::move(params), timeout));
    std::string text;
    if (const json::Value* content = result.find("content")) {
        const auto parts = json::collect_text_blocks(*content);
        for (std::size_t i = 0; i < parts.size(); ++i) {
            if (i > 0) text += '\n';
            text += parts[i];
        }
    }
    const json::Value* is_error = result.find("isError");
    if (is_error && is_error->is_bool() && is_error->as_bool())
        return fail(text.empty() ? std::string("The tool reported an error") : std::move(text));
    return text;
}

// Hands over the kept notifications and then those still in the channel, in order of arrival.
// After a stop there is no channel, and just the kept ones are returned.
std::vector<json::Value> drain_plugin_notifications(PluginClient& client) {
    auto& c = client.state();
    std::vector<json::Value> notifications = std::move(c.pending_notifications);
    // A moved-from vector has no promised contents, so it is emptied explicitly.
    c.pending_notifications.clear();
    if (!c.reader) return notifications;
    // If the plugin's end is among the items, it is recorded here and the next request fails with
    // that text.
    while (auto item = c.reader->try_take())
        if (!take_idle_item(c, *item, notifications)) break;
    return notifications;
}

// Uses up all notifications, not just the refresh ones, so a caller that needs the others must
// drain them itself. Several refresh requests give a single true.
bool take_plugin_refresh_request(PluginClient& client) {
    bool asked = false;
    for (const auto& notification : drain_plugin_notifications(client)) {
        const auto method = json::member_string(notification, "method");
        if (method && *method == plugin_refresh_method) asked = true;
    }
    return asked;
}

// Does not look into the channel, so an end still queued there is not seen; the process itself is
// asked instead.
bool plugin_client_is_running(PluginClient& client) {
    auto& c = client.state();
    if (c.exit_reason) return false;
    return c.child.pid() > 0 && !c.child.try_wait().has_value();
}

// May be called again on a stopped client, as happens when `check_plugin_server` stops one and its
// destructor follows. The kill comes before the wait, which would otherwise last as long as the
// plugin chose to run.
void stop_plugin_client(PluginClient& client) {
    auto& c = client.state();
    c.child.kill();
    if (c.job) (void)c.job->stop_process_job();
    if (c.child.pid() > 0) (void)c.child.wait();
    c.job.reset();
    c.stdin_pipe.reset();
    if (c.reader) {
        c.reader->close();
        c.reader->drain();
        c.reader.reset();
    }
    // A reason recorded earlier says more and is kept.
    if (!c.exit_reason) c.exit_reason = "The plugin exited";
}

Result<PluginCheckResult> check_plugin_server(const storage::PluginServer& server,
                                              const std::filesystem::path& workspace_folder, PluginTimeout timeout) {
    auto client = VANTORIL_TRY(start_plugin_client(server, workspace_folder, {}, timeout));
    auto tools = list_plugin_tools(client, timeout);
    // Stopped before the tool list is looked at, so the plugin ends whether or not the listing
    // worked.
    stop_plugin_client(client);
    if (!tools) return tools.failure();
    return PluginCheckResult{client.server_name(), client.server_version(), client.protocol_version(),
                             std::move(*tools)};
}

// Lists the name and description of each tool and leaves the input schema out.
json::Value summarize_check_tools(const std::vector<storage::Tool>& tools) {
    json::Array summary;
    for (const auto& tool : tools) {
        json::Object entry;
        entry.set("description", tool.description);
        entry.set("name", tool.name);
        summary.push_back(std::move(entry));
    }
    return summary;
}

}  // namespace vantoril::plugins
