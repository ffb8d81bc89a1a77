// The input is what a viewer's connection sends the host's dictation, one
// packet a line. Each goes to the connection's dictation handler, its state
// polled after it, with time moving on; then the connection ends. The host's
// service holds its preferences (remote dictation allowed) but no worker, so a
// job it accepts waits in its queue. Checks: a reply names its phase and an
// identity and reads back as written; an upload stays
// within 60 seconds of audio; identities stay bounded; once the connection has
// ended and the queue is closed, the service's one slot is free again.
#include "features/dictation/audio.h"
#include "features/dictation/peer.h"
#include "features/dictation/service.h"
#include "fuzz_support.h"

using namespace vantoril;
using namespace vantoril::dictation;
using fuzz::check;

namespace {

void check_reply(const json::Value& reply) {
    const json::Value* inner = reply.find("dictation_reply");
    check(inner && inner->is_object(), "a reply is a dictation reply");
    const json::Value* phase = inner->find("phase");
    const json::Value* id = inner->find("id");
    check(phase && phase->is_string() && !phase->as_string().empty(), "a reply names its phase");
    check(id && id->is_string(), "a reply names an identity");
    fuzz::check_compact_reads_back(reply);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view rest = fuzz::as_text(data, size);
    fuzz::Choices choices(rest);
    auto service = std::make_shared<DictationService>();
    service->preferences.allow_remote = true;
    service->loaded = true;
    auto clock = std::chrono::steady_clock::now();
    {
        PeerDictation peer("7", service);
        peer.now = [&] { return clock; };
        while (!rest.empty()) {
            const std::string_view packet = rest.substr(0, rest.find('\n'));
            rest.remove_prefix(std::min(rest.size(), packet.size() + 1));
            if (auto reply = handle_dictation_packet(peer, packet)) check_reply(*reply);
            if (peer.upload) check(peer.upload->audio.size() <= kMaxRecordingBytes, "an upload stays within 60 seconds");
            check(peer.used_ids.size() <= kMaxIdentities, "identities stay bounded");
            if (choices.below(8) == 0) clock += kUploadExpiry + std::chrono::seconds(1);
            if (auto update = poll_peer_dictation(peer)) check_reply(*update);
        }
    }
    service->queue->close();
    check(!service->busy.load(), "the slot is free once the connection and the queue are gone");
    return 0;
}
