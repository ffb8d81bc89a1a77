/*
 * Maps the messages of the remote command channel to and from JSON. Each record type gets a table
 * of its fields, which the shared JSON writer and reader look up through json_record, while the
 * two variant types get theirs from json_enum. The write and read functions are thin calls over
 * those tables; read_client_control also checks the values inside a command's action.
 */
#include "document_sync/remote_messages.h"

#include "json/writer.h"
#include "workspace_net/remote_protocol_names.h"
#include "workspace_net/tagged_enums.h"

namespace vantoril::document_sync {

using json::field;
using json::FieldDesc;
using json::RecordDesc;

// Defines the json_record overload for one type; the pointer argument serves just to select it.
// The tables are static because the function returns a reference that must outlive the call. R
// gives the field list a short name for the type, so the same field text works for nested types.
#define MESSAGE_BODY(Type, Expecting, ...)              \
    const RecordDesc& json_record(Type*) {              \
        using R = Type;                                 \
        static const FieldDesc fields[] = {__VA_ARGS__}; \
        static const RecordDesc desc{Expecting, fields}; \
        return desc;                                    \
    }

// The order of the fields matters: commands are digested over their compact JSON, whose members
// follow this order. Moving or renaming one changes the bytes, and so the digest, of the same
// command.
MESSAGE_BODY(Command, "struct Command", field<&R::version>("version"), field<&R::id>("id"),
             field<&R::workspace>("workspace"), field<&R::incarnation>("incarnation"), field<&R::action>("action"))
MESSAGE_BODY(ClientControl::Sync, "struct variant ClientControl::Sync", field<&R::id>("id"),
             field<&R::request>("request"))
MESSAGE_BODY(ClientControl::CommandMessage, "struct variant ClientControl::Command", field<&R::command>("command"))
MESSAGE_BODY(ClientControl::ReceiptQuery, "struct variant ClientControl::ReceiptQuery", field<&R::id>("id"))
MESSAGE_BODY(ClientControl::Read, "struct variant ClientControl::Read", field<&R::id>("id"),
             field<&R::request>("request"))
MESSAGE_BODY(Reply::SyncCapabilities, "struct variant Reply::SyncCapabilities", field<&R::id>("id"),
             field<&R::version>("version"))
MESSAGE_BODY(Reply::HostClock, "struct variant Reply::HostClock", field<&R::now_ms>("now_ms"))
MESSAGE_BODY(Reply::CommandReceipt, "struct variant Reply::CommandReceipt", field<&R::id>("id"),
             field<&R::outcome>("outcome"), field<&R::detail>("detail"))
MESSAGE_BODY(Reply::CommandRefused, "struct variant Reply::CommandRefused", field<&R::id>("id"),
             field<&R::detail>("detail"))
MESSAGE_BODY(Reply::DocumentPage, "struct variant Reply::DocumentPage", field<&R::id>("id"), field<&R::page>("page"))
MESSAGE_BODY(Reply::DocumentRefused, "struct variant Reply::DocumentRefused", field<&R::id>("id"),
             field<&R::detail>("detail"))
MESSAGE_BODY(Fragment, "struct Fragment", field<&R::offset>("offset"), field<&R::total>("total"),
             field<&R::digest>("digest"), field<&R::bytes>("bytes"))
MESSAGE_BODY(CommandFragment, "struct CommandFragment", field<&R::command_fragment>("command_fragment"))
#undef MESSAGE_BODY

const json::EnumDesc& json_enum(ClientControl*) {
    // The tag names come from a table in workspace_net, so a new alternative needs its name there
    // as well as its fields above.
    return workspace_net::tagged_enum<ClientControl>(workspace_net::kClientControlNames);
}
const json::EnumDesc& json_enum(Reply*) { return workspace_net::tagged_enum<Reply>(workspace_net::kReplyNames); }

std::string write_client_control(const ClientControl& message) {
    return json::write_to_text(message, json::TextForm::Compact);
}
std::string write_reply(const Reply& reply) { return json::write_to_text(reply, json::TextForm::Compact); }
// The one writer that lets the caller choose the form. Digests need Compact, as added whitespace
// would change the bytes.
std::string write_command(const Command& command, json::TextForm form) { return json::write_to_text(command, form); }
std::string write_fragment_json(const Fragment& fragment) {
    return json::write_to_text(fragment, json::TextForm::Compact);
}
std::string write_command_fragment_json(const CommandFragment& fragment) {
    // The wrapper has a single member, so it is written by hand, giving
    // {"command_fragment":{"offset":0, and so on. The key must stay equal to the field name
    // declared for CommandFragment, or read_command_fragment would not find it.
    return "{\"command_fragment\":" + write_fragment_json(fragment.command_fragment) + "}";
}

Result<ClientControl> read_client_control(std::string_view bytes) {
    auto message = json::read_record_from_bytes<ClientControl>(bytes);
    // Reading the record proves its shape, while the values in an action have rules of their own.
    // A command that breaks them makes the whole read fail; the other controls carry no action and
    // are returned as read.
    if (message.ok())
        if (const auto* c = std::get_if<ClientControl::CommandMessage>(&message.value().value))
            VANTORIL_TRY(workspace_net::check_action_values(c->command.action));
    return message;
}
Result<Reply> read_reply(std::string_view bytes) { return json::read_record_from_bytes<Reply>(bytes); }
// The fragment inside is read by the same record reader, from its own declaration.
Result<CommandFragment> read_command_fragment(std::string_view bytes) {
    return json::read_record_from_bytes<CommandFragment>(bytes);
}
// Reads a bare command, without the "type" tag that a ClientControl has. The check of action
// values belongs to read_client_control and is not made here.
Result<Command> read_command_from_json(std::string_view bytes) { return json::read_record_from_bytes<Command>(bytes); }

}  // namespace vantoril::document_sync
