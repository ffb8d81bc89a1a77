#pragma once
// The messages of the remote command channel: what a viewer sends (a sync
// request, a command, a receipt query, a page read), what the host answers,
// and the fragments of an uploaded command.
#include <cstdint>
#include <string>
#include <variant>
#include <vector>

#include "base/result.h"
#include "document_sync/document_batch.h"
#include "document_sync/document_selector.h"
#include "json/record.h"
#include "manager/manager_records.h"
#include "workspace_net/remote_actions.h"

namespace vantoril::document_sync {

// The envelope of one command.
struct Command {
    std::uint16_t version = 0;
    std::string id;
    std::string workspace;
    std::string incarnation;
    workspace_net::Action action;
    bool operator==(const Command&) const = default;
};

// Tagged by "type". A raw viewer packet is not a variant here: it is a
// HostRequest kind of its own, so no control can hold one and none is ever
// written or read.
struct ClientControl {
    struct Sync {
        std::string id;
        SyncRequest request;
        bool operator==(const Sync&) const = default;
    };
    struct CommandMessage {
        document_sync::Command command;
        bool operator==(const CommandMessage&) const = default;
    };
    struct ReceiptQuery {
        std::string id;
        bool operator==(const ReceiptQuery&) const = default;
    };
    struct Read {
        std::string id;
        PageRequest request;
        bool operator==(const Read&) const = default;
    };
    std::variant<Sync, CommandMessage, ReceiptQuery, Read> value;
    bool operator==(const ClientControl&) const = default;
};

// A receipt's state on the wire is the command ledger's own.
using manager::ReceiptState;

// Tagged by "type". The host's owner sample is not a variant here: it is its
// own answer type beside Reply (SyncSample in HostAnswer), so no reply can
// hold one and none is ever written or read.
struct Reply {
    // No member initialisers in the first alternative (see Action); value-initialise it.
    struct SyncCapabilities {
        std::string id;
        std::uint16_t version;
        bool operator==(const SyncCapabilities&) const = default;
    };
    struct HostClock {
        std::uint64_t now_ms = 0;
        bool operator==(const HostClock&) const = default;
    };
    struct CommandReceipt {
        std::string id;
        ReceiptState outcome = ReceiptState::Accepted;
        std::string detail;
        bool operator==(const CommandReceipt&) const = default;
    };
    struct CommandRefused {
        std::string id;
        std::string detail;
        bool operator==(const CommandRefused&) const = default;
    };
    struct DocumentPage {
        std::string id;
        Page page;
        bool operator==(const DocumentPage&) const = default;
    };
    struct DocumentRefused {
        std::string id;
        std::string detail;
        bool operator==(const DocumentRefused&) const = default;
    };
    std::variant<SyncCapabilities, HostClock, CommandReceipt, CommandRefused, DocumentPage, DocumentRefused> value;
    bool operator==(const Reply&) const = default;
};

// One piece of an uploaded text.
struct Fragment {
    std::uint64_t offset = 0;
    std::uint64_t total = 0;
    std::string digest;
    std::vector<std::uint8_t> bytes;
    bool operator==(const Fragment&) const = default;
};
struct CommandFragment {
    Fragment command_fragment;
    bool operator==(const CommandFragment&) const = default;
};

// Compact writers (the form digests are taken over) and the pretty form the
// manager state file keeps.
std::string write_client_control(const ClientControl& message);
std::string write_reply(const Reply& reply);
std::string write_command(const Command& command, json::TextForm form);
std::string write_fragment_json(const Fragment& fragment);
std::string write_command_fragment_json(const CommandFragment& fragment);

// Readers of one complete JSON text; only whitespace may follow the value.
Result<ClientControl> read_client_control(std::string_view bytes);
Result<Reply> read_reply(std::string_view bytes);
Result<CommandFragment> read_command_fragment(std::string_view bytes);
Result<Command> read_command_from_json(std::string_view bytes);

const json::RecordDesc& json_record(Command*);
const json::RecordDesc& json_record(ClientControl::Sync*);
const json::RecordDesc& json_record(ClientControl::CommandMessage*);
const json::RecordDesc& json_record(ClientControl::ReceiptQuery*);
const json::RecordDesc& json_record(ClientControl::Read*);
const json::EnumDesc& json_enum(ClientControl*);
const json::RecordDesc& json_record(Reply::SyncCapabilities*);
const json::RecordDesc& json_record(Reply::HostClock*);
const json::RecordDesc& json_record(Reply::CommandReceipt*);
const json::RecordDesc& json_record(Reply::CommandRefused*);
const json::RecordDesc& json_record(Reply::DocumentPage*);
const json::RecordDesc& json_record(Reply::DocumentRefused*);
const json::EnumDesc& json_enum(Reply*);
const json::RecordDesc& json_record(Fragment*);
const json::RecordDesc& json_record(CommandFragment*);

}  // namespace vantoril::document_sync
