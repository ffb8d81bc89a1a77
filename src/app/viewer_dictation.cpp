/*
 * Connects a document channel to the dictation protocol through three callbacks that share one
 * peer state. Packets and the opening handshake are answered directly, while later results are
 * fetched by the tick. Replies leave as compact JSON text.
 */
#include "app/viewer_dictation.h"

#include "features/dictation/peer.h"
#include "json/writer.h"

namespace vantoril::app {

namespace {

// Replies a tick may carry: a pending transcription's state, then its text.
constexpr int kRepliesPerTick = 8;

}  // namespace

// The callbacks hold the peer by shared pointer, so it lives as long as the last of them, even
// after this function returns.
std::shared_ptr<document_sync::ChannelCompanion> viewer_dictation_companion(std::uint64_t workspace,
                                                                            dictation::ServiceRef service) {
    // The session's recording state ends with the server, and with it any recording left.
    auto peer = dictation::new_peer_dictation(std::to_string(workspace), std::move(service));
    auto companion = std::make_shared<document_sync::ChannelCompanion>();
    companion->on_message = [peer](std::string_view bytes) -> std::optional<std::string> {
        std::optional<json::Value> reply = dictation::handle_dictation_packet(*peer, bytes);
        if (!reply) return std::nullopt;
        return json::write_compact(*reply);
    };
    // Another protocol's id gets no answer, which leaves the opening to others.
    companion->on_opening = [peer](std::string_view id) -> std::optional<std::string> {
        if (id != dictation::kDictationProtocol) return std::nullopt;
        return json::write_compact(dictation::dictation_capabilities(*peer));
    };
    companion->on_tick = [peer] {
        std::vector<std::string> said;
        // Stops at the first empty poll; with ten replies waiting, eight go out now and two are
        // left for a later tick.
        for (int i = 0; i < kRepliesPerTick; ++i) {
            std::optional<json::Value> reply = dictation::poll_peer_dictation(*peer);
            if (!reply) break;
            said.push_back(json::write_compact(*reply));
        }
        return said;
    };
    return companion;
}

std::shared_ptr<document_sync::ChannelCompanion> viewer_dictation_companion(std::uint64_t workspace) {
    return viewer_dictation_companion(workspace, dictation::dictation_service());
}

}  // namespace vantoril::app
