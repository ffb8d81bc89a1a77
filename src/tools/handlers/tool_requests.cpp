/*
 * Turns the JSON arguments of a tool call into typed requests. A static table per request type
 * pairs JSON keys with struct members, and the read functions at the end hand the arguments to the
 * shared JSON reader with the type to fill. No check of a value's meaning happens here, such as
 * whether a room exists.
 */
#include "tools/handlers/tool_requests.h"

namespace vantoril::tools::handlers {

using json::defaulted;
using json::field;
using json::FieldDesc;
using json::Presence;
using json::RecordDesc;

namespace {
std::string default_provider() { return std::string(default_provider_name); }
std::string default_name() { return std::string(default_launch_agent_name); }
// A launch without `count` reads as 1, matching the initializer in Launch; change both together,
// or a parsed and a directly built Launch differ.
std::uint64_t one() { return 1; }
}  // namespace

// The pointer is never read; its type alone picks the overload.
const RecordDesc& json_record(Launch*) {
    using R = Launch;
    // Static, because the returned descriptor is built on this table and is used after the call
    // ends.
    static const FieldDesc fields[] = {
        defaulted<&R::provider, &default_provider>("provider"),
        defaulted<&R::name, &default_name>("name"),
        field<&R::group>("group", Presence::Required, "room"),
        defaulted<&R::model>("model"),
        json::usize_defaulted<&R::count, &one>("count"),
        field<&R::task>("task", Presence::Required, "prompt"),
        defaulted<&R::room_manager>("room_manager"),
        defaulted<&R::expected_manager_revision>("expected_manager_revision"),
        defaulted<&R::reasoning_effort>("reasoning_effort"),
    };
    static const RecordDesc desc{"struct Launch", fields};
    return desc;
}

const RecordDesc& json_record(Message*) {
    using R = Message;
    static const FieldDesc fields[] = {
        field<&R::agent>("agent"),
        field<&R::text>("text"),
        defaulted<&R::correlation_id>("correlation_id", true),
        defaulted<&R::reply_to_delivery_id>("reply_to_delivery_id", true),
    };
    static const RecordDesc desc{"struct Message", fields};
    return desc;
}

const RecordDesc& json_record(MoveAgent*) {
    using R = MoveAgent;
    // The array form goes by position and all four are strings, so swapping `from_room` and `room`
    // here would silently reverse such moves.
    static const FieldDesc fields[] = {field<&R::agent>("agent"), field<&R::from_room>("from_room"),
                                       field<&R::room>("room"), field<&R::reason>("reason")};
    static const RecordDesc desc{"struct MoveAgent", fields};
    return desc;
}

Result<Launch> read_launch_request_from_value(json::Value arguments) {
    return json::read_from_value<Launch>(std::move(arguments));
}
Result<Message> read_message_request_from_value(json::Value arguments) {
    return json::read_from_value<Message>(std::move(arguments));
}
Result<MoveAgent> read_move_agent_request_from_value(json::Value arguments) {
    return json::read_from_value<MoveAgent>(std::move(arguments));
}

}  // namespace vantoril::tools::handlers
