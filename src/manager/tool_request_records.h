#pragma once
// The arguments of the agents' message, launch and move tools as typed
// records. The readers check kinds only; lengths and ranges are the tools' own.
#include <cstdint>
#include <optional>
#include <string>

#include "base/result.h"
#include "json/record.h"
#include "json/value.h"

namespace vantoril::manager {

// quarryden_message
struct MessageRequest {
    std::string agent;
    std::string text;
    std::optional<std::string> correlation_id;
    std::optional<std::uint64_t> reply_to_delivery_id;
    bool operator==(const MessageRequest&) const = default;
};

// The name a launch gives its worker when it names none.
inline std::string default_worker_name() { return "Worker"; }

// quarryden_launch; `room` is also read as `group`, `prompt` as `task`.
struct LaunchRequest {
    std::string provider = "codex";
    std::string name = default_worker_name();
    std::string room;
    std::string model;
    std::uint64_t count = 1;
    std::string prompt;
    bool room_manager = false;
    std::uint64_t expected_manager_revision = 0;
    std::string reasoning_effort;
    bool operator==(const LaunchRequest&) const = default;
};

// quarryden_move_agent
struct MoveAgentRequest {
    std::string agent;
    std::string from_room;
    std::string room;
    std::string reason;
    bool operator==(const MoveAgentRequest&) const = default;
};

const json::RecordDesc& json_record(MessageRequest*);
const json::RecordDesc& json_record(LaunchRequest*);
const json::RecordDesc& json_record(MoveAgentRequest*);

// An object or an array; any other value fails with the reader's text.
Result<MessageRequest> read_message_request_from_value(json::Value arguments);
Result<LaunchRequest> read_launch_request_from_value(json::Value arguments);
Result<MoveAgentRequest> read_move_agent_request_from_value(json::Value arguments);
Result<MoveAgentRequest> read_move_agent_request_from_object(json::Object members);
// By position; the value reader's array form.
Result<LaunchRequest> read_launch_request_from_array(json::Array elements);
Result<MessageRequest> read_message_request_from_array(json::Array elements);

// The field position a key of the arguments object fills, or the unknown-field text.
Result<std::size_t> match_launch_request_field(std::string_view key);
Result<std::size_t> match_message_request_field(std::string_view key);
Result<std::size_t> match_move_agent_field(std::string_view key);

}  // namespace vantoril::manager
