#pragma once
// The arguments of the launch, message and move tools as typed records.
#include <cstdint>
#include <optional>
#include <string>

#include "base/result.h"
#include "json/record.h"
#include "json/value.h"

namespace vantoril::tools::handlers {

inline constexpr std::string_view default_provider_name = "codex";
inline constexpr std::string_view default_launch_agent_name = "Worker";

struct Launch {
    std::string provider{default_provider_name};
    std::string name{default_launch_agent_name};
    std::string group;  // the room; key `group` or `room`
    std::string model;
    std::uint64_t count = 1;
    std::string task;  // key `task` or `prompt`
    bool room_manager = false;
    std::uint64_t expected_manager_revision = 0;
    std::string reasoning_effort;
    bool operator==(const Launch&) const = default;
};

struct Message {
    std::string agent;
    std::string text;
    std::optional<std::string> correlation_id;
    std::optional<std::uint64_t> reply_to_delivery_id;
    bool operator==(const Message&) const = default;
};

struct MoveAgent {
    std::string agent;
    std::string from_room;
    std::string room;
    std::string reason;
    bool operator==(const MoveAgent&) const = default;
};

// Object or array form; any other value fails with the reader's text.
Result<Launch> read_launch_request_from_value(json::Value arguments);
Result<Message> read_message_request_from_value(json::Value arguments);
Result<MoveAgent> read_move_agent_request_from_value(json::Value arguments);

const json::RecordDesc& json_record(Launch*);
const json::RecordDesc& json_record(Message*);
const json::RecordDesc& json_record(MoveAgent*);

}  // namespace vantoril::tools::handlers
