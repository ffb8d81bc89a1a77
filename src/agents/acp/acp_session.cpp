// Session setup, prompts, cancellation and stop of an ACP conversation.
#include <algorithm>
#include <filesystem>
#include <limits>

#include "agents/acp/acp_conversation.h"
#include "agents/acp/acp_plugin_servers.h"
#include "agents/acp/kiro_session_store.h"
#include "agents/project_config.h"
#include "providers/opencode_project_code.h"
#include "agents/acp/acp_wire.h"
#include "platform/environment.h"
#include "providers/child_environment.h"

namespace vantoril::agents {

namespace {

// The first entry wins when a name occurs twice, and an entry with an empty value still counts as
// found.
std::optional<std::string> find_variable(const platform::VariableList& env, std::string_view name) {
    for (const auto& [n, v] : env)
        if (n == name) return v;
    return std::nullopt;
}

// The list is moved out and cleared before the first send, so the conversation no longer shows a
// request as open while its reply goes out. Send results are dropped on purpose: one reply that
// cannot be sent must not keep the others from being tried.
void answer_permissions_cancelled(AcpConversation& c) {
    auto waiting = std::move(c.display.pending_permissions);
    c.display.pending_permissions.clear();
    for (const auto& p : waiting) (void)send_acp_frame(c, wire::cancelled_permission_reply(p.request_id));
}

// The session id is dereferenced without a test, so a caller has to make sure a session exists;
// both callers here do. As a notification it gets no answer, which is why no pending request is
// recorded for it.
Result<void> send_cancel_notification(AcpConversation& c) {
    return send_acp_frame(c, wire::notification("session/cancel", wire::session_ref(*c.session_id)));
}

}  // namespace

std::optional<std::string> locate_saved_session_file(const AcpConversation& c, const std::string& session_id) {
    // Only Kiro keeps a file per session; the id names it, so it may not reach
    // outside the store.
    if (c.provider != AcpProvider::Kiro || session_id.empty() || !c.kiro_home) return std::nullopt;
    // With letters, digits and dashes alone, an id cannot hold a separator or a dot: "../x" is
    // refused, while "ab-12" becomes sessions/cli/ab-12.json under the Kiro home.
    if (!std::all_of(session_id.begin(), session_id.end(), [](char ch) {
            return (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9') || ch == '-';
        }))
        return std::nullopt;
    const std::filesystem::path file = std::filesystem::path(*c.kiro_home) / "sessions" / "cli" / (session_id + ".json");
    std::error_code error;
    // The error_code overload turns a failed file lookup into "not a regular file" instead of an
    // exception, so the caller just gets nullopt.
    if (!file.is_absolute() || !std::filesystem::is_regular_file(file, error)) return std::nullopt;
    return providers::path_text(file);
}

// Goes from the most specific source to the most general: the variables given to the child, then
// this process's own environment, then the user's profile. The child's value comes first so that
// files are looked up in the store the child itself uses.
std::optional<std::string> resolve_kiro_home(const platform::VariableList& launch_env) {
    if (auto home = find_variable(launch_env, "KIRO_HOME")) return home;
    if (auto home = platform::get_env("KIRO_HOME")) return home;
    if (auto profile = platform::get_env("USERPROFILE"))
        return providers::path_text(std::filesystem::path(*profile) / ".kiro");
    // Without USERPROFILE (Linux), the user's home holds ".kiro".
    if (auto home = providers::user_home_directory()) return providers::path_text(*home / ".kiro");
    return std::nullopt;
}

// The project check runs before the launch, so a refused OpenCode project never gets a child
// process. The extra switches go to OpenCode alone; other providers receive an empty list.
Result<AcpConversation> start_acp_conversation(const providers::Command& launch, const std::string& project_dir,
                                               AcpProvider provider, const platform::VariableList& launch_env) {
    // OpenCode imports the repository's plugin code whatever its switches say.
    if (provider == AcpProvider::OpenCode) VANTORIL_TRY(providers::check_opencode_project_code(project_dir));
    const platform::VariableList switches =
        provider == AcpProvider::OpenCode ? opencode_user_config_environment() : platform::VariableList{};
    auto process = VANTORIL_TRY(launch_acp_provider_process(launch, project_dir, launch_env, {"acp"}, switches));
    return start_acp_conversation_with(std::move(process), project_dir, provider, launch_env);
}

// Takes over a process that already runs and reads from launch_env what later session setup needs,
// because the list itself is not kept. On return the initialize request has merely been sent:
// create_acp_session, load_acp_saved_session and send_acp_prompt all refuse until c.initialized is
// set.
Result<AcpConversation> start_acp_conversation_with(providers::ProviderProcess process, const std::string& project_dir,
                                                    AcpProvider provider, const platform::VariableList& launch_env) {
    AcpConversation c;
    c.process = std::move(process);
    c.provider = provider;
    c.project_dir = project_dir;
    c.kiro_home = resolve_kiro_home(launch_env);
    c.tool_bridge = providers::find_tool_bridge_env(launch_env);
    c.plugin_servers = parse_mcp_plugins_env(launch_env);
    c.created_at = c.now();
    // A failed send drops `c`, which ends the child.
    VANTORIL_TRY(
        send_acp_request(c, "initialize", wire::initialize_params(), PendingRequest::of(PendingRequest::Kind::Initialize)));
    return c;
}

// New and loaded sessions get the same server list from here: the tool bridge first, if there is
// one, then the plugin servers in their parsed order.
json::Value build_mcp_servers_param(const AcpConversation& c) {
    std::vector<wire::McpServer> servers;
    // Positional initialisation: args, command, env, name must follow the member order of
    // wire::McpServer.
    auto add = [&](const AcpPluginServer& p) { servers.push_back({p.args, p.command, p.env, p.name}); };
    if (c.tool_bridge) add(quarryden_server_entry(*c.tool_bridge));
    for (const auto& p : c.plugin_servers) add(p);
    return wire::mcp_servers(servers);
}

// Needs an initialized, idle conversation without a session. The session id is not known yet when
// this returns, so c.busy is what holds off a second request in the meantime. It is set after the
// send, which leaves a failed attempt free to be repeated.
Result<void> create_acp_session(AcpConversation& c) {
    if (!c.display.fatal_error.empty()) return fail(c.display.fatal_error);
    if (!c.initialized || c.busy || c.session_id) return fail("Conversation is not ready for session creation");
    VANTORIL_TRY(send_acp_request(c, "session/new", wire::new_session_params(c.project_dir, build_mcp_servers_param(c)),
                                  PendingRequest::of(PendingRequest::Kind::NewSession)));
    c.busy = true;
    return {};
}

Result<void> load_acp_saved_session(AcpConversation& c, const std::string& session_id,
                                    const std::optional<std::string>& transcript_path) {
    c.fresh_session = false;
    if (!c.display.fatal_error.empty()) return fail(c.display.fatal_error);
    if (!c.supports_load_session) return fail("This provider does not support saved session loading");
    if (!c.initialized || c.busy || c.session_id || !has_non_whitespace(session_id))
        return fail("Conversation is not ready for session loading");
    json::Value params = wire::load_session_params(session_id, c.project_dir, build_mcp_servers_param(c));
    // A transcript path from the caller takes precedence over the lookup by id. With neither, the
    // load request goes out without "_meta"; a file that was named but is gone ends the load
    // before anything is sent.
    if (c.provider == AcpProvider::Kiro) {
        std::optional<std::string> file = transcript_path;
        if (!file) file = locate_saved_session_file(c, session_id);
        if (file) {
            // The session is copied into this conversation's own Kiro home first.
            std::filesystem::path json_file = std::filesystem::path(*file).replace_extension(".json");
            std::error_code error;
            if (!json_file.is_absolute() || !std::filesystem::is_regular_file(json_file, error))
                return fail("The original Kiro session file is unavailable. No new conversation was created.");
            if (!c.kiro_home) return fail("Cannot locate the selected Kiro account's session store");
            auto imported = VANTORIL_TRY(import_kiro_session(session_id, json_file, *c.kiro_home));
            json::Object meta;
            // The provider is pointed at the imported copy, not at the original file.
            meta.set(std::string(kiro_extension_prefix) + "session_file", providers::path_text(imported));
            params.as_object().set("_meta", std::move(meta));
        }
    }
    // The id is set ahead of the send and taken back if that fails. Left in place, it would make
    // every later create or load fail the c.session_id test.
    c.session_id = session_id;
    auto sent = send_acp_request(c, "session/load", std::move(params),
                                 PendingRequest::of(PendingRequest::Kind::LoadSession));
    if (!sent) {
        c.session_id.reset();
        return sent;
    }
    c.busy = true;
    return {};
}

// Allows one turn at a time. The checks change nothing, and the turn state and display are touched
// only after the request was sent, so a failed send keeps the previous reply text and errors. The
// sequence number is used up even then.
Result<std::uint64_t> send_acp_prompt(AcpConversation& c, std::string_view text, std::uint8_t origin,
                                      DeliveryRef delivery) {
    if (!c.initialized || c.busy) return fail("Wait for the active turn to finish");
    if (!c.display.fatal_error.empty()) return fail(c.display.fatal_error);
    if (text.size() > acp_prompt_limit || !has_non_whitespace(text)) return fail("Enter a prompt up to 64 KiB");
    if (!c.session_id) return fail("Create the conversation first");
    // Numbers start at 1, since 0 means none was given out yet: the first prompt gets 1 and stores
    // 2, the next gets 2 and stores 3. At the maximum the counter stays put instead of wrapping to
    // 0.
    std::uint64_t seq = c.turn_counter == 0 ? 1 : c.turn_counter;
    c.turn_counter = seq == std::numeric_limits<std::uint64_t>::max() ? seq : seq + 1;
    c.fresh_session = false;
    ActiveTurn turn{delivery, seq, origin};
    PendingRequest kind = PendingRequest::of(PendingRequest::Kind::Prompt);
    // The turn also travels with the pending request, because abandon_acp_turn reports lost turns
    // from there and not from c.active_turn.
    kind.turn = turn;
    VANTORIL_TRY(send_acp_request(c, "session/prompt", wire::prompt_params(*c.session_id, text), std::move(kind)));
    c.active_turn = turn;
    c.turn_announced = false;
    c.turn_reply_overflowed = false;
    c.turn_reply.clear();
    c.display.end_unnamed_message();
    c.display.append_acp_message_chunk("You", text, std::nullopt);
    c.display.end_unnamed_message();
    c.display.last_error.clear();
    c.setting_error.clear();
    c.busy = true;
    c.turn_tool_calls.clear();
    return seq;
}

Result<void> send_acp_prompt_text(AcpConversation& c, std::string_view text) {
    VANTORIL_TRY(send_acp_prompt(c, text, 0, DeliveryRef::undelivered()));
    return {};
}

// Permission requests are answered only once the cancel notification has gone out. c.busy and
// c.active_turn stay as they are, so a new prompt is still refused when this returns.
Result<void> cancel_acp_turn(AcpConversation& c) {
    if (!c.session_id) return fail("No active session");
    VANTORIL_TRY(send_cancel_notification(c));
    answer_permissions_cancelled(c);
    return {};
}

// After the provider is ended no late answer can arrive, so the error that blocked prompts and the
// abandoned entries waiting for such an answer are dropped.
void stop_acp_session(AcpConversation& c) {
    terminate_acp_provider(c);
    cancel_pending_settings_on_stop(c);
    c.display.fatal_error.clear();
    std::erase_if(c.pending_requests,
                  [](const auto& entry) { return entry.second.kind == PendingRequest::Kind::AbandonedPrompt; });
}

void abandon_acp_turn(AcpConversation& c, bool frame_lost) {
    answer_permissions_cancelled(c);
    // Ids are gathered first because the next loop erases from and inserts into the same map.
    std::vector<std::uint64_t> prompts;
    for (const auto& [id, request] : c.pending_requests)
        if (request.kind == PendingRequest::Kind::Prompt) prompts.push_back(id);
    for (std::uint64_t id : prompts) {
        // Copied, since the erase below destroys the entry it is read from.
        ActiveTurn turn = c.pending_requests[id].turn;
        c.pending_requests.erase(id);
        c.display.push_acp_transcript_entry(
            event::TurnEnded{turn.origin, TurnOutcome::Lost, std::nullopt, std::nullopt, turn.delivery}, turn.seq,
            c.session_id);
        // The same id comes back under another kind, so a late answer can be matched to a turn
        // that was given up. For request 7 the entry changes from Prompt to AbandonedPrompt.
        if (frame_lost) c.pending_requests.emplace(id, PendingRequest::of(PendingRequest::Kind::AbandonedPrompt));
    }
    // With no prompt given up there is no late answer to wait for; blocking
    // new prompts then would last until Stop.
    if (frame_lost && !prompts.empty()) {
        if (c.session_id) (void)send_cancel_notification(c);
        c.display.fatal_error =
            "A frame was lost while a turn was running. Quarryden cancelled that turn and is waiting for the provider "
            "to confirm; no new prompt can be sent until then, or press Stop.";
    }
    if (prompts.empty() && !c.active_turn) return;  // a pending setup request keeps `busy`
    c.active_turn.reset();
    c.turn_announced = false;
    c.turn_reply_overflowed = false;
    c.turn_reply.clear();
    c.busy = false;
    c.turn_tool_calls.clear();
}

// The error text doubles as the flag for a given-up turn, so a second call finds it empty and adds
// no second notice.
void clear_given_up_turn(AcpConversation& c) {
    if (c.display.fatal_error.empty()) return;
    c.display.fatal_error.clear();
    c.display.push_acp_transcript_entry(
        event::Notice{"The provider answered the turn Quarryden had given up on; this conversation is available again"},
        std::nullopt, c.session_id);
}

}  // namespace vantoril::agents
