#include "manager/tool_request_records.h"

namespace vantoril::manager {
namespace {

using json::field;
using json::FieldDesc;
using json::Presence;
using json::RecordDesc;

std::string default_provider_name() { return "codex"; }
std::uint64_t default_count() { return 1; }

Result<std::size_t> match_key(const RecordDesc& record, std::string_view key) {
    const int position = json::match_field(record, key);
    if (position < 0) return fail(json::unknown_field(record, key));
    return static_cast<std::size_t>(position);
}

}  // namespace

const RecordDesc& json_record(MessageRequest*) {
    using R = MessageRequest;
    static const FieldDesc fields[] = {
        field<&R::agent>("agent"),
        field<&R::text>("text"),
        // A short array leaves these absent, as a missing key does.
        json::defaulted<&R::correlation_id>("correlation_id", true),
        json::defaulted<&R::reply_to_delivery_id>("reply_to_delivery_id", true),
    };
    static const RecordDesc desc{"struct Message", fields};
    return desc;
}

const RecordDesc& json_record(LaunchRequest*) {
    using R = LaunchRequest;
    static const FieldDesc fields[] = {
        json::defaulted<&R::provider, &default_provider_name>("provider"),
        json::defaulted<&R::name, &default_worker_name>("name"),
        field<&R::room>("group", Presence::Required, "room"),
        json::defaulted<&R::model>("model"),
        json::usize_defaulted<&R::count, &default_count>("count"),
        field<&R::prompt>("task", Presence::Required, "prompt"),
        json::defaulted<&R::room_manager>("room_manager"),
        json::defaulted<&R::expected_manager_revision>("expected_manager_revision"),
        json::defaulted<&R::reasoning_effort>("reasoning_effort"),
    };
    static const RecordDesc desc{"struct Launch", fields};
    return desc;
}

const RecordDesc& json_record(MoveAgentRequest*) {
    using R = MoveAgentRequest;
    static const FieldDesc fields[] = {
        field<&R::agent>("agent"),
        field<&R::from_room>("from_room"),
        field<&R::room>("room"),
        field<&R::reason>("reason"),
    };
    static const RecordDesc desc{"struct MoveAgent", fields};
    return desc;
}

Result<MessageRequest> read_message_request_from_value(json::Value arguments) {
    if (arguments.is_array()) return read_message_request_from_array(std::move(arguments.as_array()));
    return json::read_from_value<MessageRequest>(std::move(arguments));
}
Result<MessageRequest> read_message_request_from_array(json::Array elements) {
    return json::read_from_value<MessageRequest>(json::Value(std::move(elements)));
}
Result<LaunchRequest> read_launch_request_from_value(json::Value arguments) {
    if (arguments.is_array()) return read_launch_request_from_array(std::move(arguments.as_array()));
    return json::read_from_value<LaunchRequest>(std::move(arguments));
}
Result<LaunchRequest> read_launch_request_from_array(json::Array elements) {
    return json::read_from_value<LaunchRequest>(json::Value(std::move(elements)));
}
Result<MoveAgentRequest> read_move_agent_request_from_value(json::Value arguments) {
    if (arguments.is_object()) return read_move_agent_request_from_object(std::move(arguments.as_object()));
    return json::read_from_value<MoveAgentRequest>(std::move(arguments));
}
Result<MoveAgentRequest> read_move_agent_request_from_object(json::Object members) {
    return json::read_from_value<MoveAgentRequest>(json::Value(std::move(members)));
}

Result<std::size_t> match_launch_request_field(std::string_view key) {
    return match_key(json_record(static_cast<LaunchRequest*>(nullptr)), key);
}
Result<std::size_t> match_message_request_field(std::string_view key) {
    return match_key(json_record(static_cast<MessageRequest*>(nullptr)), key);
}
Result<std::size_t> match_move_agent_field(std::string_view key) {
    return match_key(json_record(static_cast<MoveAgentRequest*>(nullptr)), key);
}

}  // namespace vantoril::manager
