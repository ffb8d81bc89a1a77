#pragma once
// A viewer's side of dictation into a host's text input: the requests of one
// uploaded recording, and the host's replies read back.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "base/result.h"
#include "features/dictation/insertion.h"
#include "json/value.h"

namespace vantoril::dictation {

inline constexpr std::size_t kViewerChunkBytes = 8'192;

// 32 lower-case hexadecimal digits from the system random generator.
Result<std::string> new_recording_identity();

std::string begin_packet(const std::string& id, const Target& target, const std::string& language);
std::string chunk_packet(const std::string& id, std::uint64_t offset, std::span<const std::uint8_t> pcm);
std::string finish_packet(const std::string& id, std::span<const std::uint8_t> pcm);
std::string cancel_packet(const std::string& id);
// Begin, the recording in chunks of 8192 bytes, and the finish with its digest.
std::vector<std::string> recording_packets(const std::string& id, const Target& target, const std::string& language,
                                           std::span<const std::uint8_t> pcm);

// Mono 16 kHz samples as the signed 16-bit little-endian bytes of the wire.
std::vector<std::uint8_t> floats_to_pcm16(std::span<const float> samples);

struct HostDictationReply {
    std::string phase;
    std::string id;
    std::string detail;
    std::optional<std::string> text;  // a transcription's text, when it carries one
    std::optional<Target> target;
    bool available = false;           // capabilities: the host takes dictation now
};
// None when the message is no reply object.
std::optional<HostDictationReply> read_host_dictation_reply(const json::Value& message);

}  // namespace vantoril::dictation
