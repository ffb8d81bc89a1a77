#include "agents/codex/codex_session.h"

#include <algorithm>
#include <filesystem>

#include "agents/codex/codex_json.h"
#include "agents/codex/codex_mcp_servers.h"
#include "agents/project_config.h"
#include "json/record.h"
#include "json/text_reader.h"
#include "providers/child_environment.h"
#include "storage/profile.h"

namespace vantoril::agents {
namespace {

// The values of the first BRINMARSH_QUARRYDEN_PLUGIN_TOOLS entry: the
// session's dynamic tools; none unless it is a JSON array.
std::vector<json::Value> plugin_tools_from_env(const platform::VariableList& prepared) {
    auto text = find_launch_variable(prepared, "BRINMARSH_QUARRYDEN_PLUGIN_TOOLS");
    if (!text) return {};
    auto parsed = json::parse(*text);
    if (!parsed || !parsed->is_array()) return {};
    return std::vector<json::Value>(parsed->as_array().begin(), parsed->as_array().end());
}

}  // namespace

// --- Launch. ---

Result<providers::ProviderProcess> launch_codex_app_server(const providers::Command& provider,
                                                           const std::string& project_dir,
                                                           const platform::VariableList& prepared,
                                                           const std::vector<std::string>& server_args) {
    auto location = VANTORIL_TRY(parse_wsl_unc_path(project_dir));
    // This build runs on Linux: there is no wsl.exe to start Codex inside a distribution.
    if (location) return fail(std::string(wsl_launch_unavailable_sentence));
    // No shell snapshot: Codex would copy the session's environment, its tool
    // token included, into a file of CODEX_HOME that outlives a stopped session.
    std::vector<std::string> args{"app-server", "--stdio", "-c", "features.shell_snapshot=false"};
    // The workspace's own .codex folder stays unread, and Codex records no trust for it.
    for (std::string& arg : codex_untrusted_project_args(project_dir)) args.push_back(std::move(arg));
    args.insert(args.end(), server_args.begin(), server_args.end());
    return providers::launch_provider_process(provider, args, project_dir, prepared);
}

namespace {

// The plugin servers of the launch, checked against the environment the child
// would get without them.
CodexMcpServers codex_plugin_servers(const platform::VariableList& prepared) {
    return codex_mcp_plugin_args_from_env(
        prepared, providers::compose_child_environment(platform::current_environment(), {}, prepared,
                                                       storage::get_active_candidate_profile() != nullptr));
}

}  // namespace

Result<std::unique_ptr<CodexSession>> open_codex_session(providers::ProviderProcess process,
                                                         const std::string& project_dir,
                                                         const platform::VariableList& prepared,
                                                         std::vector<json::Value> catalogue_tools) {
    auto session = std::make_unique<CodexSession>();
    session->process = std::move(process);
    auto location = parse_wsl_unc_path(project_dir);
    if (!location) {
        terminate_codex_process(*session);
        return location.failure();
    }
    if (*location) {
        session->project_dir = (*location)->linux_path;
        session->location_label = codex_location_label(project_dir);
        session->wsl_location = **location;
        if (auto home = find_launch_variable(prepared, "CODEX_HOME")) {
            session->codex_home = std::filesystem::path(*home);
        } else if (const char* own = std::getenv("CODEX_HOME")) {
            session->codex_home = std::filesystem::path(own);
        } else if (auto user = providers::user_home_directory()) {
            session->codex_home = *user / ".codex";
        }
    } else {
        session->project_dir = project_dir;
        session->location_label = codex_location_label(project_dir);
    }
    session->secrets = collect_secret_values(prepared);
    if (find_launch_variable(prepared, providers::isolated_account_marker))
        session->isolated_api_key = find_launch_variable(prepared, "OPENAI_API_KEY");
    session->account_env = select_isolation_variables(prepared);
    session->catalogue_tools = std::move(catalogue_tools);
    session->plugin_tools = plugin_tools_from_env(prepared);
    session->started_at = session->now();

    auto sent = send_codex_request(
        *session, "initialize",
        object_of({{"clientInfo", object_of({{"name", "brinmarsh_quarryden"},
                                             {"title", "Brinmarsh Quarryden"},
                                             {"version", "0.1.0"}})},
                   {"capabilities", object_of({{"experimentalApi", true}})}}));
    if (!sent) {
        terminate_codex_process(*session);
        return sent.failure();
    }
    return session;
}

Result<std::unique_ptr<CodexSession>> start_codex_session(const providers::Command& provider,
                                                          const std::string& project_dir,
                                                          const platform::VariableList& overrides,
                                                          std::vector<json::Value> catalogue_tools) {
    auto prepared = VANTORIL_TRY(providers::prepare_candidate_environment(overrides));
    CodexMcpServers plugins = codex_plugin_servers(prepared);
    for (auto& variable : plugins.environment) prepared.push_back(std::move(variable));
    auto process = VANTORIL_TRY(launch_codex_app_server(provider, project_dir, prepared, plugins.args));
    auto session = VANTORIL_TRY(open_codex_session(std::move(process), project_dir, prepared, std::move(catalogue_tools)));
    for (auto& notice : plugins.notices)
        push_codex_event_entry(*session, event::Notice{std::move(notice), NoticeTone::Warning}, false, 0);
    return session;
}

Result<std::unique_ptr<CodexSession>> start_codex_session_for_check(const providers::Command& provider,
                                                                    const std::string& project_dir) {
    return start_codex_session(provider, project_dir, {}, {});
}

// --- Sending. ---

Result<void> send_codex_frame(CodexSession& session, json::Value value) {
    return session.process.send(std::move(value), session.now());
}

Result<void> send_codex_request(CodexSession& session, std::string method, json::Value params) {
    if (session.pending_requests.size() >= codex_pending_request_limit)
        return fail("Too many pending provider requests; wait or reconnect");
    std::uint64_t id = session.next_request_id;
    VANTORIL_TRY(send_codex_frame(session, object_of({{"id", id}, {"method", method}, {"params", std::move(params)}})));
    session.next_request_id += 1;
    session.pending_requests[id] = std::move(method);
    return {};
}

// --- Entries. ---

void push_codex_transcript_entry(CodexSession& session, ConversationEvent event, bool turn_present,
                                 std::uint64_t turn_seq, std::optional<std::string> text,
                                 std::optional<std::uint64_t> number, CommandDetails details) {
    ConversationEntry entry;
    if (turn_present) entry.turn = turn_seq;
    entry.timestamp_ms = number;
    entry.exit_code = details.exit_code;
    entry.duration_ms = details.duration_ms;
    entry.command = std::move(details.command);
    entry.cwd = std::move(details.cwd);
    entry.session_id = session.thread_id;
    entry.provider_turn_id = std::move(text);
    entry.event = std::move(event);
    session.entries.push(std::move(entry));
}

void push_codex_event_entry(CodexSession& session, ConversationEvent event, bool turn_present,
                            std::uint64_t turn_seq) {
    push_codex_transcript_entry(session, std::move(event), turn_present, turn_seq);
}

std::vector<ConversationEntry> take_codex_transcript_entries(CodexSession& session) { return session.entries.take(); }

CommandDetails read_command_execution_details(const json::Value& item) {
    CommandDetails details;
    if (string_member(item, "type") != "commandExecution") return details;
    details.command = string_member(item, "command");
    details.cwd = string_member(item, "cwd");
    if (const json::Value* code = item.find("exitCode")) {
        if (code->kind() == json::Kind::Signed) details.exit_code = code->as_i64();
        else if (code->kind() == json::Kind::Unsigned && code->as_u64() <= INT64_MAX)
            details.exit_code = static_cast<std::int64_t>(code->as_u64());
    }
    if (const json::Value* duration = item.find("durationMs"); duration && duration->kind() == json::Kind::Unsigned)
        details.duration_ms = duration->as_u64();
    return details;
}

bool tool_name_differs(const json::Value& a, const json::Value& b) {
    static const json::Value null_value;
    const json::Value* first = a.find("name");
    const json::Value* second = b.find("name");
    return !((first ? *first : null_value) == (second ? *second : null_value));
}

void prepare_codex_dynamic_tools(CodexSession& session) {
    std::vector<json::Value> tools = session.catalogue_tools;
    tools.insert(tools.end(), session.plugin_tools.begin(), session.plugin_tools.end());
    for (auto& tool : tools) {
        std::erase_if(session.dynamic_tools, [&](const json::Value& held) { return !tool_name_differs(held, tool); });
        session.dynamic_tools.push_back(std::move(tool));
    }
}

std::string resumed_thread_tools_notice(const std::vector<std::string>& missing, bool plugin_tool_held) {
    constexpr std::size_t named = 10;
    std::string text = "This resumed conversation keeps the tools it started with; these plugin tools are not among them: ";
    for (std::size_t i = 0; i < missing.size() && i < named; ++i) text += (i ? ", " : "") + missing[i];
    if (missing.size() > named) text += ", and " + std::to_string(missing.size() - named) + " more";
    text += ".";
    if (plugin_tool_held) text += " The agent can still run them through quarryden_plugin.";
    return text;
}

std::vector<std::string> collect_item_texts(const json::Value& content) {
    std::vector<std::string> texts;
    if (!content.is_array()) return texts;
    for (const auto& element : content.as_array())
        if (auto text = json::member_string(element, "text")) texts.push_back(*text);
    return texts;
}

platform::VariableList select_isolation_variables(const platform::VariableList& env) {
    platform::VariableList kept;
    for (const auto& entry : env)
        if (entry.first == providers::isolated_account_marker || entry.first == "CODEX_HOME") kept.push_back(entry);
    return kept;
}

std::vector<std::string> collect_secret_values(const platform::VariableList& env) {
    std::vector<std::string> values;
    for (const auto& [name, value] : env)
        if (!value.empty() && (name.find("KEY") != std::string::npos || name.find("TOKEN") != std::string::npos))
            values.push_back(value);
    return values;
}

std::vector<std::uint64_t> collect_turn_request_ids(const std::map<std::uint64_t, std::string>& pending) {
    std::vector<std::uint64_t> ids;
    for (const auto& [id, method] : pending)
        if (method == "turn/start" || method == "turn/steer" || method == "turn/interrupt") ids.push_back(id);
    return ids;
}

const CodexDisplayLine* find_last_speaker_entry(const std::deque<CodexDisplayLine>& lines) {
    for (auto it = lines.rbegin(); it != lines.rend(); ++it)
        if (it->speaker == "You" || it->speaker == "Codex") return &*it;
    return nullptr;
}

// --- Redaction and standard error. ---

std::string redact_secret_text(std::string_view text, std::string_view secret) {
    if (secret.empty()) return std::string(text);
    std::string out;
    std::size_t at = 0;
    while (true) {
        auto found = text.find(secret, at);
        if (found == std::string_view::npos) break;
        out.append(text.substr(at, found - at));
        out.append(codex_redaction_marker);
        at = found + secret.size();
    }
    out.append(text.substr(at));
    return out;
}

std::string redact_secrets(std::string text, const std::vector<std::string>& secrets) {
    for (const auto& secret : secrets)
        if (!secret.empty()) text = redact_secret_text(text, secret);
    return text;
}

void redact_json_strings(json::Value& value, const std::vector<std::string>& secrets) {
    switch (value.kind()) {
    case json::Kind::String: {
        std::string text = value.as_string();
        bool changed = false;
        for (const auto& secret : secrets) {
            if (!secret.empty() && text.find(secret) != std::string::npos) {
                text = redact_secret_text(text, secret);
                changed = true;
            }
        }
        if (changed) value.set_string(text);
        break;
    }
    case json::Kind::Array:
        for (auto& element : value.as_array()) redact_json_strings(element, secrets);
        break;
    case json::Kind::Object:
        for (auto& member : value.as_object()) redact_json_strings(member.second, secrets);
        break;
    default:
        break;
    }
}

std::string read_codex_provider_stderr(const CodexSession& session) {
    std::string bytes = session.process.stderr_tail ? session.process.stderr_tail->text() : std::string();
    return redact_secrets(json::lossy_utf8(bytes), session.secrets);
}

// --- Stopping. ---

void terminate_codex_process(CodexSession& session) { session.process.terminate(); }

void stop_codex_session(CodexSession& session) {
    terminate_codex_process(session);
    session.state = false;
    session.busy = false;
    session.pending_server_requests.clear();
    session.tool_call_queue.clear();
    session.lost_frame_notice.clear();
    session.uncertain_turn_id.reset();
}

std::string codex_location_label(std::string_view project_dir) {
    auto location = parse_wsl_unc_path(project_dir);
    if (location && *location) return "WSL \u00b7 " + (*location)->distribution + " \u00b7 Linux Codex and login";
    return "Local \u00b7 " + std::string(project_dir);
}

std::string codex_path_for_display(const CodexSession& session, std::string_view path) {
    if (session.wsl_location) return wsl_path_to_unc(session.wsl_location->distribution, path);
    return std::string(path);
}

json::Value unavailable_account_value() { return object_of({{"unavailable", true}}); }

}  // namespace vantoril::agents
