#pragma once
// One Claude Code conversation: the provider child, session, running turn,
// settings and display it shares with ACP conversations, its stream-JSON wire
// record, and the provider tasks and queued user messages only Claude Code has.
#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "agents/provider_conversation.h"
#include "agents/claude/claude_records.h"
#include "json/value.h"
#include "platform/process.h"
#include "providers/locate.h"

namespace vantoril::agents {

// What an outstanding control request of the program was for.
struct PendingControl {
    enum class Kind : std::uint8_t {
        Initialize,
        GetSettings,
        Interrupt,
        SetPermissionMode,
        SetModel,
        ApplyFlagSettings,
        GetContextUsage,
        GetUsage,
        TaskAction,
    };
    Kind kind = Kind::Initialize;
    std::string data;  // mode, model, effort value or action label
    bool operator==(const PendingControl&) const = default;
};

// The stream-JSON wire's own bookkeeping.
struct ClaudeWire {
    providers::Command launch_command;
    platform::VariableList launch_env;
    std::string config_dir;
    std::string session_identity;
    std::optional<std::string> assistant_message_id;
    std::optional<std::string> resume_target;
    std::optional<std::string> history_file;
    std::map<std::string, PendingControl> pending_controls;
    std::uint64_t next_control_id = 1;
    std::map<std::string, std::string> streamed_texts;
    std::map<std::string, std::pair<json::Value, json::Value>> permission_inputs;
    std::map<std::string, std::vector<std::string>> model_effort_levels;
    bool interrupt_requested = false;
    // The API refused the turn for a usage limit (HTTP 429): the turn is
    // stopped rather than left to the CLI's retries.
    bool usage_limit_reached = false;
    bool resume_pending = false;
    // Wall-clock milliseconds at which the active turn's prompt was sent; the
    // CLI's first line of a turn can come many seconds later.
    std::optional<std::uint64_t> turn_sent_ms;
};

struct ClaudeConversation : ProviderConversation {
    ClaudeConversation() { provider = AcpProvider::Claude; }

    ClaudeWire wire;
    std::vector<ProviderTask> tasks;
    std::deque<QueuedUserMessage> queued_user_messages;
};

}  // namespace vantoril::agents
