#pragma once
// The network settings the peer tests run over.
#include "workspace_net/ice_configuration.h"

namespace vantoril::workspace_net::peer_test {

// Candidates on the loopback interface only.
inline IceConfiguration loopback_only() {
    IceConfiguration config;
    config.bind_addresses = {"127.0.0.1:0"};
    return config;
}

}  // namespace vantoril::workspace_net::peer_test
