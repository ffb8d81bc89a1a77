#pragma once
// The host's dictation for a viewer session: the dictation protocol on the
// document server's channel, one recording state per session.
#include <cstdint>
#include <memory>

#include "document_sync/document_server.h"
#include "features/dictation/service.h"

namespace vantoril::app {

// For a session admitted to the local workspace `workspace`, served by `service`.
std::shared_ptr<document_sync::ChannelCompanion> viewer_dictation_companion(std::uint64_t workspace,
                                                                            dictation::ServiceRef service);
// The same with the process's dictation service.
std::shared_ptr<document_sync::ChannelCompanion> viewer_dictation_companion(std::uint64_t workspace);

}  // namespace vantoril::app
