#pragma once
// Dictation for a remote viewer: the packets a viewer sends on the workspace
// channel, the host's replies, and the host's per-connection state.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <variant>
#include <vector>

#include "base/result.h"
#include "features/dictation/insertion.h"
#include "features/dictation/live.h"
#include "features/dictation/service.h"
#include "json/record.h"
#include "json/value.h"

namespace vantoril::dictation {

inline constexpr const char* kDictationProtocol = "polvane-dictation-v1";
inline constexpr std::size_t kMaxDictationPacket = 16'384;
inline constexpr std::size_t kMaxPcmText = 10'924;
inline constexpr std::size_t kMaxIdentities = 256;
inline constexpr std::chrono::seconds kUploadExpiry{90};

struct BeginRequest {
    std::string id;
    Target target;
    std::string language;
    bool live = false;
    std::uint8_t stream_version = 0;
};
struct ChunkRequest {
    std::string id;
    std::uint64_t offset = 0;
    std::string pcm;
};
struct FinishRequest {
    std::string id;
    std::uint64_t bytes = 0;
    std::string sha256;
};
struct CancelRequest {
    std::string id;
};
// What a viewer asks, tagged by "op": begin, chunk, finish, cancel.
struct Request {
    std::variant<BeginRequest, ChunkRequest, FinishRequest, CancelRequest> value;
    const std::string& id() const;
};
const json::EnumDesc& json_enum(Request*);
const json::RecordDesc& json_record(BeginRequest*);
const json::RecordDesc& json_record(ChunkRequest*);
const json::RecordDesc& json_record(FinishRequest*);
const json::RecordDesc& json_record(CancelRequest*);

// A Begin's target, from the content held after the request's tag.
Result<Target> read_dictation_target(json::Value value);

struct Envelope {
    Request dictation;
};
const json::RecordDesc& json_record(Envelope*);
// One message's text as the envelope; in the array form every value is given.
Result<Envelope> read_dictation_envelope(std::string_view text);

// Strict RFC 4648 base64 with padding; none for anything else.
std::optional<std::vector<std::uint8_t>> decode_base64(std::string_view text);
std::string encode_base64(std::span<const std::uint8_t> bytes);

struct PeerUpload {
    std::string id;
    Target target;
    std::string language;
    std::vector<std::uint8_t> audio;
    std::chrono::steady_clock::time_point last_activity;
    SessionRef session;
    std::optional<Reservation> reservation;  // verified uploads: consumed at finish
    LiveAudioRef live;
    std::uint64_t offset = 0;
    bool streamed = false;
    std::vector<std::uint8_t> last_chunk;  // streamed: to recognise a resent copy
};

struct PeerTranscription {
    std::string id;
    Target target;
    SessionRef session;
};

struct PeerDictation {
    // The service is passed in, not looked up, so that tests drive a service of their own.
    PeerDictation(std::string workspace, ServiceRef service);
    PeerDictation(const PeerDictation&) = delete;
    PeerDictation& operator=(const PeerDictation&) = delete;
    // The connection ended: an unfinished recording is cancelled and wiped.
    ~PeerDictation();

    std::string workspace;
    ServiceRef service;
    std::optional<PeerUpload> upload;
    std::optional<PeerTranscription> transcription;
    std::string last_phase;
    std::set<std::string> used_ids;
    std::function<std::chrono::steady_clock::time_point()> now = [] { return std::chrono::steady_clock::now(); };
};

// A connection's fresh state over the process's dictation service, or the one given.
std::shared_ptr<PeerDictation> new_peer_dictation(std::string workspace, ServiceRef service = dictation_service());

std::optional<json::Value> handle_dictation_packet(PeerDictation& peer, std::string_view message);
json::Value dictation_capabilities(PeerDictation& peer);
json::Value dictation_error_reply(const std::string& id, const std::string& sentence);
Result<json::Value> handle_dictation_request(PeerDictation& peer, Request request);
std::optional<json::Value> poll_peer_dictation(PeerDictation& peer);
void cancel_peer_dictation(PeerDictation& peer);

}  // namespace vantoril::dictation
