/*
 * Builds the JSON packets that carry a viewer's recording to the host and reads the host's
 * replies. A recording travels as one begin, chunks in ascending offset order and one finish, all
 * tied together by the same id; a cancel packet carries the id alone. Samples are first turned
 * into 16-bit PCM bytes, and offsets, sizes and the checksum all count those bytes, not samples.
 */
#include "features/dictation/viewer_packets.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "base/sha256.h"
#include "features/dictation/peer.h"
#include "json/record.h"
#include "json/writer.h"
#include "platform/private_files.h"

namespace vantoril::dictation {

namespace {

// Wraps a request as {"dictation":{...}}.
std::string packet(json::Object request) {
    json::Object envelope;
    envelope.set("dictation", json::Value(std::move(request)));
    return json::write_compact(json::Value(std::move(envelope)));
}

json::Object request(std::string_view op, const std::string& id) {
    json::Object o;
    o.set("op", op);
    o.set("id", id);
    return o;
}

// A missing member and one of another type give the same result, nullopt.
std::optional<std::string> string_member(const json::Value& object, std::string_view key) {
    const json::Value* v = object.find(key);
    if (!v || !v->is_string()) return std::nullopt;
    return std::string(v->as_string());
}

}  // namespace

Result<std::string> new_recording_identity() {
    std::array<std::byte, 16> bytes{};
    // When no random bytes can be had, the error is returned and no identity is made.
    VANTORIL_TRY(platform::random_bytes(bytes));
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string id;
    for (std::byte b : bytes) {
        // High half first: the byte 0xA7 becomes "a7", and 16 bytes give 32 digits.
        id.push_back(kDigits[static_cast<unsigned>(b) >> 4]);
        id.push_back(kDigits[static_cast<unsigned>(b) & 15]);
    }
    return id;
}

std::string begin_packet(const std::string& id, const Target& target, const std::string& language) {
    json::Object o = request("begin", id);
    o.set("target", encode_dictation_target(target));
    o.set("language", language);
    return packet(std::move(o));
}

std::string chunk_packet(const std::string& id, std::uint64_t offset, std::span<const std::uint8_t> pcm) {
    json::Object o = request("chunk", id);
    o.set("offset", offset);
    o.set("pcm", encode_base64(pcm));
    return packet(std::move(o));
}

// `pcm` must be the whole recording, not the last chunk, since the length and the hash cover
// everything sent before.
std::string finish_packet(const std::string& id, std::span<const std::uint8_t> pcm) {
    json::Object o = request("finish", id);
    o.set("bytes", static_cast<std::uint64_t>(pcm.size()));
    o.set("sha256", base::sha256_hex(std::string_view(reinterpret_cast<const char*>(pcm.data()), pcm.size())));
    return packet(std::move(o));
}

std::string cancel_packet(const std::string& id) { return packet(request("cancel", id)); }

std::vector<std::string> recording_packets(const std::string& id, const Target& target, const std::string& language,
                                           std::span<const std::uint8_t> pcm) {
    std::vector<std::string> out{begin_packet(id, target, language)};
    // Two and a half chunks' worth of audio gives three chunk packets, the last one half full.
    // Empty audio gives none, leaving just begin and finish.
    for (std::size_t at = 0; at < pcm.size(); at += kViewerChunkBytes)
        out.push_back(chunk_packet(id, at, pcm.subspan(at, std::min(kViewerChunkBytes, pcm.size() - at))));
    out.push_back(finish_packet(id, pcm));
    return out;
}

std::vector<std::uint8_t> floats_to_pcm16(std::span<const float> samples) {
    std::vector<std::uint8_t> out;
    out.reserve(samples.size() * 2);
    for (float f : samples) {
        // NaN and infinities become silence; std::clamp would let a NaN through to the rounding.
        const float clamped = std::isfinite(f) ? std::clamp(f, -1.0f, 1.0f) : 0.0f;
        // The second clamp is needed because 1.0 scales to 32768, one more than an int16 holds. So
        // 1.0 gives 32767, -1.0 gives -32768 and 0.5 gives 16384.
        const auto s = static_cast<std::int16_t>(std::lround(std::clamp(clamped * 32768.0f, -32768.0f, 32767.0f)));
        const auto u = static_cast<std::uint16_t>(s);
        // Low byte first: 16384, or 0x4000, is stored as 00 40.
        out.push_back(static_cast<std::uint8_t>(u & 0xFF));
        out.push_back(static_cast<std::uint8_t>(u >> 8));
    }
    return out;
}

// Only a "dictation_reply" object with a string "phase" counts as a reply. Every other member is
// optional, and one of the wrong type is passed over without rejecting the reply.
std::optional<HostDictationReply> read_host_dictation_reply(const json::Value& message) {
    const json::Value* inner = message.is_object() ? message.find("dictation_reply") : nullptr;
    if (!inner || !inner->is_object()) return std::nullopt;
    const std::optional<std::string> phase = string_member(*inner, "phase");
    if (!phase) return std::nullopt;
    HostDictationReply out;
    out.phase = *phase;
    if (auto id = string_member(*inner, "id")) out.id = std::move(*id);
    if (auto detail = string_member(*inner, "detail")) out.detail = std::move(*detail);
    // Kept as an optional, so a reply without text stays distinct from one whose text is empty.
    out.text = string_member(*inner, "text");
    if (const json::Value* target = inner->find("target"))
        if (auto read = json::read_from_value<Target>(*target); read.ok()) out.target = std::move(read).value();
    if (const json::Value* available = inner->find("available"); available && available->is_bool())
        out.available = available->as_bool();
    return out;
}

}  // namespace vantoril::dictation
