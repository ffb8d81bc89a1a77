/*
 * Brings a saved Claude session back into view, or replaces it when the CLI cannot resume it.
 * Restoring reads the history file line by line, rebuilds the displayed messages and takes the
 * current model from the last one named. The fallback stops the old process, starts a new one
 * under the same session identity and sends it the initialize request. Both empty the message
 * list, its byte count and its open-message mark together, since the three describe the same text.
 */
#include "agents/claude/claude_restore.h"

#include <filesystem>
#include <fstream>
#include <system_error>

#include "agents/claude/claude_history.h"
#include "agents/claude/claude_launch.h"
#include "agents/claude/claude_models.h"
#include "agents/claude/claude_wire.h"
#include "base/text.h"
#include "json/text_reader.h"
#include "platform/regular_file.h"
#include "providers/child_environment.h"

namespace vantoril::agents {

namespace fs = std::filesystem;

namespace {

// A missing key or a value that is not a boolean counts as false.
bool flag(const json::Value& line, std::string_view key) {
    const auto* v = line.find(key);
    return v && v->is_bool() && v->as_bool();
}

// The error_code overload reports an unreadable path as false instead of throwing.
bool is_existing_file(const std::string& path) {
    std::error_code error;
    return fs::is_regular_file(fs::path(path), error);
}

}  // namespace

// The reason ends up in what the user sees: in last_error if the new process does not start,
// otherwise in the activity text.
void restart_claude_fresh(ClaudeConversation& c, std::string_view reason) {
    auto& w = c.wire;
    auto args = build_claude_cli_arguments(w.session_identity, false, c.tool_bridge, c.plugin_servers);
    terminate_acp_provider(c);
    // The secrets go into a copy, so w.launch_env stays without them and a later restart does not
    // add them twice.
    platform::VariableList child_env = w.launch_env;
    for (auto& variable : claude_plugin_secret_environment(c.plugin_servers)) child_env.push_back(std::move(variable));
    std::string config_dir;
    auto started = launch_claude_child(w.launch_command, args, c.project_dir, child_env, config_dir);
    // The old process is already terminated here, so clearing busy and resume_pending keeps the
    // conversation from waiting for a reply that cannot come.
    if (!started) {
        c.display.last_error = "Saved Claude session could not be resumed (" + std::string(reason) +
                               ") and a fresh session could not start: " + started.error();
        c.busy = false;
        w.resume_pending = false;
        return;
    }
    // Copied before the reset below, because the activity text still names it.
    const std::optional<std::string> target = w.resume_target;
    c.process = std::move(*started);
    c.created_at = c.now();
    // These requests were sent to the old process, and the new one will not answer them.
    w.pending_controls.clear();
    w.resume_pending = false;
    w.resume_target.reset();
    w.history_file.reset();
    c.session_id = w.session_identity;
    c.display.transcript_reloaded = true;
    c.display.messages.clear();
    c.display.message_bytes = 0;
    c.display.unnamed_open = false;

    // Trailing full stops are dropped so the reason fits the end of the activity line: "Not
    // found..." becomes "Not found".
    std::string shown(reason);
    while (!shown.empty() && shown.back() == '.') shown.pop_back();
    c.display.append_recent_activity_text("Started fresh with the same identity · saved session not resumed · " +
                                          shown);
    // Named only when it differs from the identity now in use.
    if (target && *target != w.session_identity)
        c.display.append_recent_activity_text("Resume target was · " + *target);

    // The new process has not been initialized, so the handshake is sent again; if that fails,
    // busy is cleared and the error shown.
    json::Object initialize;
    initialize.set("subtype", "initialize");
    if (auto sent = send_claude_control_request(c, std::move(initialize), {PendingControl::Kind::Initialize, {}}); !sent) {
        c.display.last_error = sent.error();
        c.busy = false;
    }
}

// Prefers the history file given for the resume, if it still exists, and otherwise looks up the
// transcript by project folder and session identity. Without a readable file it returns and leaves
// the display as it was.
void restore_claude_transcript(ClaudeConversation& c) {
    auto& w = c.wire;
    std::optional<fs::path> file;
    if (w.history_file && is_existing_file(*w.history_file)) file = fs::path(*w.history_file);
    else {
        // Without a configuration folder of its own the CLI keeps its files in the user's home.
        fs::path config = w.config_dir;
        if (!config.is_absolute())
            if (auto fallback = default_claude_config_dir()) config = *fallback;
        file = locate_claude_transcript(config, c.project_dir, w.session_identity);
    }
    if (!file) return;
    platform::RegularFileStream in(*file);
    if (!in) return;

    // Cleared only once the file is open, so a failed lookup does not empty the display.
    c.display.messages.clear();
    c.display.message_bytes = 0;
    c.display.unnamed_open = false;
    std::optional<std::string> last_model;
    std::string text;
    // The limit counts lines read, including those skipped below, and starts from the top of the
    // file, so a longer file is restored only up to that point.
    for (std::size_t read = 0; read < claude_restore_lines && std::getline(in, text); ++read) {
        auto parsed = json::parse_bytes(text);
        // A line that does not parse to an object is skipped, and the rest of the file is still
        // restored.
        if (!parsed || !parsed->is_object()) continue;
        const json::Value& line = *parsed;
        // Meta and sidechain lines are not part of the main exchange between the user and Claude.
        if (flag(line, "isMeta") || flag(line, "isSidechain")) continue;
        const auto* type = line.find("type");
        if (!type || !type->is_string()) continue;
        std::string speaker;
        if (type->as_string() == "assistant") speaker = "Claude";
        else if (type->as_string() == "user") speaker = "You";
        else continue;
        std::optional<std::string> id;
        if (const auto* uuid = line.find("uuid"); uuid && uuid->is_string()) id = uuid->as_string();
        const json::Value* message = line.find("message");
        // Later lines overwrite earlier ones, so the last real model name remains; blank names and
        // the synthetic marker are passed over.
        if (speaker == "Claude" && message)
            if (const auto* model = message->find("model"); model && model->is_string() &&
                !base::is_blank(model->as_string()) && model->as_string() != claude_synthetic_model)
                last_model = model->as_string();
        const json::Value* content = message ? message->find("content") : nullptr;
        if (!content) continue;
        // Content is either plain text or an array of parts, of which only the "text" ones are
        // shown. Parts of one line share its uuid as the message id.
        if (content->is_string()) {
            c.display.append_acp_message_chunk(speaker, content->as_string(), id);
        } else if (content->is_array()) {
            for (const auto& element : content->as_array()) {
                const auto* kind = element.find("type");
                const auto* part = element.find("text");
                if (kind && kind->is_string() && kind->as_string() == "text" && part && part->is_string())
                    c.display.append_acp_message_chunk(speaker, part->as_string(), id);
            }
        }
    }
    if (last_model) {
        // The reported name is turned into an offered choice where one matches. The effort option
        // is refreshed afterwards because its levels depend on the model.
        c.current_model = resolve_claude_model_choice(c.models, c.current_model, *last_model);
        refresh_claude_effort_option(c);
    }
    c.display.append_recent_activity_text(claude_transcript_restored_text);
}

}  // namespace vantoril::agents
