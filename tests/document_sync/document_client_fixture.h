#pragma once
// A viewer's document client bound to one host incarnation, on a clock the
// test moves, with what its polls send collected.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "document_sync/document_client.h"
#include "document_sync/document_server.h"

namespace vantoril::document_sync::client_fixture {

inline const StreamBinding kClientBinding{"rw", "inc-1"};

struct Client {
    std::uint64_t clock = 10'000;
    std::shared_ptr<SharedDocumentView> view = std::make_shared<SharedDocumentView>();
    DocumentClient client{view, [this] { return clock; }};
    // `capability`: the host answered the sync probe.
    explicit Client(bool capability = true) {
        client.bind_document_client(kClientBinding);
        if (capability) {
            EXPECT_EQ(client.handle_sync_reply(Reply{Reply::SyncCapabilities{std::string(kSyncProbeId), 1}}),
                      ReplyUse::Consumed);
        }
    }
    std::vector<ClientControl> poll_all() {
        std::vector<ClientControl> out;
        for (;;) {
            auto polled = client.poll_document_client();
            EXPECT_TRUE(polled.ok());
            if (!polled.ok() || polled.value().empty()) return out;
            for (auto& c : polled.value()) out.push_back(std::move(c));
        }
    }
    std::string id_of(const Document& d) const {
        const auto& entry = client.entries().at(encode_document_selector_json(d));
        return entry.id ? *entry.id : std::string();
    }
};

}  // namespace vantoril::document_sync::client_fixture
