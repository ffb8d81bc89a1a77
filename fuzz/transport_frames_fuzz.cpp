// The input is the data channel messages a peer sends, each as a two-byte
// big-endian length and its bytes. Each is decoded as a transport frame and its
// fragment assembled into the session's messages, as the receive loop does; a
// message that does not decode or assemble ends the session. The session is the
// first fragment's. Checks: a frame that decodes encodes back to the same bytes;
// assembly stays within its message, buffer and assembly limits, and never
// delivers one message id twice.
#include <numeric>
#include <set>

#include "fuzz_support.h"
#include "workspace_net/transport_frame.h"

using namespace vantoril;
using namespace vantoril::workspace_net;
using fuzz::check;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view rest = fuzz::as_text(data, size);
    fuzz::Choices choices(rest);
    std::optional<AdmittedSession> session;
    InboundAssembler assembler;
    std::set<std::uint64_t> delivered;
    std::uint64_t now = 1'000'000;
    while (rest.size() >= 2) {
        const std::size_t length = static_cast<unsigned char>(rest[0]) << 8 | static_cast<unsigned char>(rest[1]);
        const std::string_view message = rest.substr(2, length);
        rest.remove_prefix(std::min(rest.size(), 2 + length));

        auto fragment = decode_transport_frame(message);
        if (!fragment) return 0;
        auto encoded = encode_transport_frame(*fragment);
        check(encoded.ok() && *encoded == message, "a decoded frame encodes back to its bytes");
        if (!session) {
            session = AdmittedSession{};
            session->session_id = fragment->session_id;
            session->workspace_id = fragment->workspace_id;
            session->connection_epoch = fragment->connection_epoch;
            session->protocol_version = kTransportProtocolVersion;
            session->expires_at_ms = std::numeric_limits<std::uint64_t>::max();
            session->operations = 3;
            assembler = new_inbound_assembler(*session);
        }
        now += choices.below(4) == 0 ? kAssemblyLifetimeMs : 1;
        auto step = assemble_fragments(assembler, *session, *fragment, now);
        if (!step) return 0;
        check(assembler.assemblies.size() <= kMaxAssemblies, "open assemblies stay bounded");
        check(assembler.buffered_bytes <= kMaxBufferedBytes, "buffered bytes stay bounded");
        const std::size_t held = std::accumulate(assembler.assemblies.begin(), assembler.assemblies.end(), std::size_t{0},
                                                 [](std::size_t n, const auto& entry) { return n + entry.second.bytes; });
        check(held == assembler.buffered_bytes, "buffered bytes are counted");
        if (auto* done = std::get_if<AssembledMessage>(&step.value())) {
            check(done->bytes.size() <= kMaxPeerMessageBytes, "a message stays within its limit");
            check(delivered.insert(done->message_id).second, "a message id is delivered once");
        }
    }
    return 0;
}
