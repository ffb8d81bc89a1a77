#pragma once
// What a viewer's link to its host is doing; its label is the sentence shown.
#include <cstdint>

namespace vantoril::workspace_net {

enum class LinkState : std::uint8_t {
    Idle,           // nothing tried yet
    Connecting,
    Synchronizing,  // the host's documents are not complete yet
    Connected,
    Reconnecting,   // an attempt ended; the last synchronized view is kept
    Failed,         // the last attempt failed; the label says why
};

}  // namespace vantoril::workspace_net
