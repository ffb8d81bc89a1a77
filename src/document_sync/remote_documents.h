#pragma once
// What the window reads of a viewer link for one frame: the link's state, the
// host's documents by their selector's JSON (shared, read-only handles: a
// document is unchanged while its handle is), the hosts' refusals of
// documents, and the commands this window sent with their receipts.
#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "document_sync/document_selector.h"
#include "document_sync/remote_messages.h"
#include "document_sync/stream_records.h"
#include "json/value.h"
#include "workspace_net/link_state.h"

namespace vantoril::document_sync {

struct RemoteCommandEntry {
    enum class Kind : std::uint8_t { InFlight, Receipt, Refusal };
    Kind kind = Kind::InFlight;
    ReceiptState outcome = ReceiptState::Accepted;
    std::string detail;
    bool operator==(const RemoteCommandEntry&) const = default;
};

struct RemoteDocumentsSnapshot {
    std::string state_text;
    workspace_net::LinkState link_state = workspace_net::LinkState::Idle;
    std::string workspace_key;
    std::string host_incarnation;
    std::map<std::string, std::shared_ptr<const json::Value>> documents;
    std::map<std::string, std::string> refusals;
    std::map<std::string, RemoteCommandEntry> commands;  // by command id
    std::shared_ptr<const DocumentRows> records;

    bool connected() const { return link_state == workspace_net::LinkState::Connected; }
    // The document, or null when none arrived.
    const json::Value* find(const Document& selector) const {
        auto it = documents.find(encode_document_selector_json(selector));
        return it == documents.end() || !it->second ? nullptr : it->second.get();
    }
    const std::string* refusal(const Document& selector) const {
        auto it = refusals.find(encode_document_selector_json(selector));
        return it == refusals.end() ? nullptr : &it->second;
    }
};

}  // namespace vantoril::document_sync
