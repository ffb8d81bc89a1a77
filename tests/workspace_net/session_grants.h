#pragma once
// A session grant for a peer's fingerprint: one revision, epoch 1, issued a
// second before `now` and good for fifty seconds after it.
#include <cstdint>
#include <string>

#include "workspace_net/session_exchange_records.h"
#include "workspace_net/transport_contract.h"

namespace vantoril::workspace_net {

inline SessionGrant granted_to(SessionGrantWire w, const std::string& fingerprint, const std::string& nonce,
                               std::uint64_t now) {
    w.grant_revision = 1;
    w.nonce = nonce;
    w.peer_fingerprint = fingerprint;
    w.connection_epoch = 1;
    w.issued_at_ms = now - 1'000;
    w.expires_at_ms = now + 50'000;
    return build_session_grant(w).value();
}

}  // namespace vantoril::workspace_net
