/*
 * Answers the dictation packets of one viewer connection and reports the progress of its
 * recording. A packet is recognised by its prefix, read into one of the request variants and
 * passed to a handler, and the result goes back inside a "dictation_reply" object. The handlers
 * share one PeerDictation: Begin fills its upload, Chunk extends it, and Finish takes it out,
 * leaving a transcription that poll_peer_dictation reports until it ends. A live Begin sets upload
 * and transcription together, because recognition runs while audio still arrives. Audio buffers
 * are wiped before they are released, on failures too.
 */
#include "features/dictation/peer.h"

#include <algorithm>
#include <array>
#include <limits>

#include "base/sha256.h"
#include "base/text.h"
#include "features/dictation/audio.h"
#include "features/dictation/dictation_names.h"
#include "features/dictation/engine.h"
#include "features/dictation/preferences.h"

namespace vantoril::dictation {

namespace {

using json::FieldDesc;
using json::Presence;
using json::RecordDesc;

// R is not used inside, but it gives each request type its own statics. Chunk and Finish both have
// three fields, so with N alone they would share whichever descriptor was built first. The statics
// are filled on the first call, and desc refers to held, which therefore has to be static too.
template <class R, std::size_t N>
const RecordDesc& body(std::string_view expecting, const FieldDesc (&fields)[N]) {
    static const std::array<FieldDesc, N> held = std::to_array(fields);
    static const RecordDesc desc{expecting, held};  // unknown keys refused
    return desc;
}

// Accepts exactly 32 hex digits of either case. Identities are compared as plain text elsewhere,
// so the same digits in another case count as another identity.
bool is_identity(std::string_view id) {
    return id.size() == 32 && std::all_of(id.begin(), id.end(), [](char c) {
               return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
           });
}

json::Value reply(json::Object members) {
    json::Object outer;
    outer.set("dictation_reply", json::Value(std::move(members)));
    return json::Value(std::move(outer));
}

json::Value phase_reply(const std::string& id, const std::string& phase) {
    json::Object o;
    o.set("id", id);
    o.set("phase", phase);
    return reply(std::move(o));
}

// Makes room for `needed` bytes by copying into a larger buffer and wiping the old
// one: a vector's own growth would release the old allocation with the audio in it.
void reserve_wiping(std::vector<std::uint8_t>& audio, std::size_t needed) {
    // Nothing moves while the buffer is large enough. Otherwise the capacity doubles up to the
    // recording limit, or goes straight to needed if that is more: with a capacity of 10,000 and
    // 12,000 needed, 20,000 are reserved if the limit allows. Doubling keeps the number of full
    // copies low.
    if (audio.capacity() >= needed) return;
    std::vector<std::uint8_t> grown;
    grown.reserve(std::max(needed, std::min<std::size_t>(audio.capacity() * 2, kMaxRecordingBytes)));
    grown.assign(audio.begin(), audio.end());
    wipe(audio);
    // After the swap, grown holds the old, already wiped allocation and releases it on return.
    audio.swap(grown);
}

// Leaves one copy of the audio, the returned samples. The caller has to wipe them or hand them on.
std::vector<float> to_floats_wiping(std::vector<std::uint8_t>& bytes) {
    std::vector<float> samples = pcm16_to_samples(bytes);
    wipe(bytes);
    return samples;
}

// Opens a recording, or answers a repeated Begin for the one already open. The upload is stored in
// peer as the last step, so a Begin that fails on the way leaves no half-built upload behind.
Result<json::Value> handle_begin(PeerDictation& peer, BeginRequest& begin) {
    if (!is_valid_dictation_target(begin.target) || begin.target.workspace != peer.workspace)
        return fail("Dictation target does not belong to this admitted workspace");
    if (!is_valid_language_code(begin.language)) return fail("Invalid preferred language");
    if (peer.upload) {
        const PeerUpload& u = *peer.upload;
        // A Begin that was sent twice is recognised by the same id, target, language and live
        // flag, and changes nothing. Any other Begin during an upload is refused.
        if (u.id == begin.id && u.target == begin.target && u.language == begin.language &&
            (u.live != nullptr) == begin.live) {
            // The repeat tells how much audio already arrived, so that the viewer resumes there.
            json::Object o;
            o.set("id", u.id);
            o.set("phase", "recording");
            o.set("target", encode_dictation_target(u.target));
            o.set("offset", u.offset);
            return reply(std::move(o));
        }
        return fail("A dictation is already in progress on this connection");
    }
    // Reached when the upload is finished but its transcription has not yet been reported as
    // ended; the connection stays busy until then.
    if (peer.transcription) return fail("A dictation is already in progress on this connection");
    if (peer.used_ids.size() >= kMaxIdentities || peer.used_ids.contains(begin.id))
        return fail("Dictation identity already used; start a new recording (reconnect after 256 recordings)");
    // The id is spent before a session is reserved, so a Begin that fails below has to be tried
    // again under a new id. Ids stay in the set after a recording ends, which is why the limit
    // counts recordings per connection.
    peer.used_ids.insert(begin.id);
    // Live audio of any other stream version is also fed to the recognizer as it arrives, but is
    // kept whole as well, so that Finish can check its digest.
    const bool streamed = begin.live && begin.stream_version == 2;
    Reservation reservation = VANTORIL_TRY(begin_dictation_session(peer.service, "recording", streamed ? kNoLimit : 360));
    PeerUpload upload;
    upload.id = begin.id;
    upload.target = begin.target;
    upload.language = begin.language;
    // Taken before the reservation is moved away below, because the upload still needs the session
    // for deadline checks and cancelling.
    upload.session = reservation.session;
    upload.streamed = streamed;
    upload.last_activity = peer.now();
    if (begin.live) {
        upload.live = std::make_shared<LiveAudio>();
        // The running transcription takes over the reservation, so a live upload has none of its
        // own. Only after a successful start is the transcription recorded in peer.
        VANTORIL_TRY(start_live_peer_transcription(std::move(reservation), upload.live, begin.language));
        peer.transcription = PeerTranscription{begin.id, begin.target, upload.session};
        // With the last phase cleared, the first poll sends a status even if it equals the final
        // one of the previous dictation.
        peer.last_phase.clear();
    } else {
        upload.reservation = std::move(reservation);
    }
    peer.upload = std::move(upload);
    json::Object o;
    o.set("id", begin.id);
    o.set("phase", "recording");
    o.set("target", encode_dictation_target(begin.target));
    o.set("offset", std::uint64_t{0});
    return reply(std::move(o));
}

// Adds one piece of audio and answers with the total received so far, which is the offset the next
// piece must carry.
Result<json::Value> handle_chunk(PeerDictation& peer, ChunkRequest& chunk) {
    if (!peer.upload) return fail("No audio upload for this recording");
    PeerUpload& u = *peer.upload;
    if (u.id != chunk.id) return fail("Audio upload identity changed");
    VANTORIL_TRY(check_session_deadline(*u.session));
    // The text length is checked before decoding, so an oversized piece never gets a buffer
    // allocated for it.
    if (chunk.pcm.size() > kMaxPcmText) return fail("Audio chunk too large");
    auto decoded = decode_base64(chunk.pcm);
    if (!decoded) return fail("Invalid audio encoding");
    std::vector<std::uint8_t>& bytes = *decoded;
    // The checks run in a lambda so that each of their returns comes back here, where the decoded
    // bytes are wiped before a failure is passed on.
    auto result = [&]() -> Result<void> {
        if (u.streamed) {
            // A piece's own length is checked before its place, and the count
            // before the recognizer is fed, so a refused piece has no effect.
            if (bytes.empty() || bytes.size() % 2 != 0) return fail("Invalid PCM chunk");
            if (chunk.offset == u.offset) {
                // Written as a subtraction because u.offset + bytes.size() could itself wrap
                // around and pass the test.
                if (bytes.size() > std::numeric_limits<std::uint64_t>::max() - u.offset)
                    return fail("Audio offset overflow");
                // No length bound: the recognizer drains the live buffer, which holds at most 60 seconds.
                std::vector<float> samples = pcm16_to_samples(bytes);
                // The result is held rather than returned at once, so that the samples are wiped
                // even when the push fails. The offset moves on only after a successful push.
                auto pushed = push_live_samples(*u.live, samples);
                wipe(samples);
                VANTORIL_TRY(pushed);
                u.offset += bytes.size();
                // The previous piece is wiped first, since the assignment may release its buffer
                // or leave old bytes beyond a shorter new piece. The copy is needed because bytes
                // is wiped below.
                wipe(u.last_chunk);
                u.last_chunk = bytes;
                return {};
            }
            // A resent last piece is accepted without feeding it again. With u.offset at 12,288
            // and a last piece of 4,096 bytes, the same bytes at offset 8,192 match, and the reply
            // again says 12,288. Older pieces are no longer held, so they conflict.
            if (!u.last_chunk.empty() && chunk.offset == u.offset - u.last_chunk.size() && bytes == u.last_chunk)
                return {};
            return fail("Audio offset conflict");
        }
        const std::size_t before = u.audio.size();
        // Room is made only for a piece that continues the recording, and before the append, so
        // that the append does not have to reallocate and leave an unwiped buffer behind.
        if (chunk.offset == before) reserve_wiping(u.audio, std::min<std::size_t>(before + bytes.size(), kMaxRecordingBytes));
        VANTORIL_TRY(append_audio_chunk(u.audio, chunk.offset, bytes));
        // Only what the append really added goes to the recognizer. A piece that was accepted
        // without growing the audio is not heard twice.
        if (u.live && u.audio.size() > before) {
            std::vector<float> samples =
                pcm16_to_samples(std::span<const std::uint8_t>(u.audio).subspan(before, u.audio.size() - before));
            auto pushed = push_live_samples(*u.live, samples);
            wipe(samples);
            VANTORIL_TRY(pushed);
        }
        u.offset = u.audio.size();
        return {};
    }();
    wipe(bytes);
    VANTORIL_TRY(result);
    // Reached by accepted pieces only; a piece refused for carrying another id does not keep an
    // idle upload alive.
    u.last_activity = peer.now();
    json::Object o;
    o.set("id", u.id);
    o.set("phase", "uploading");
    o.set("offset", u.offset);
    return reply(std::move(o));
}

// Ends the upload and leaves its transcription running. Live audio is already with the recognizer
// and just needs its end marked, while other recordings are verified and submitted here.
Result<json::Value> handle_finish(PeerDictation& peer, FinishRequest& finish) {
    // A resent Finish is answered as the first was: refusing it would cancel the
    // transcription that the first copy started.
    if (!peer.upload && peer.transcription && peer.transcription->id == finish.id)
        return phase_reply(finish.id, "transcribing");
    if (!peer.upload) return fail("No recording to transcribe");
    if (peer.upload->id != finish.id) return fail("Recording identity changed");
    // The upload leaves peer before any check, so a Finish with the right id uses it up whether or
    // not the checks pass.
    PeerUpload u = std::move(*peer.upload);
    peer.upload.reset();
    // On every way out the taken upload's audio is wiped before it is released.
    struct WipeOnExit {
        // u is declared before this guard and so outlives it; the reference is still valid when
        // the destructor runs.
        PeerUpload& upload;
        ~WipeOnExit() {
            wipe(upload.audio);
            wipe(upload.last_chunk);
        }
    } wipe_on_exit{u};
    if (auto due = check_session_deadline(*u.session); !due) return due.failure();
    if (u.streamed) {
        // Streamed audio is not kept, so there is no digest to compare. The byte count shows
        // whether the end of the recording arrived, and on a mismatch the session that is already
        // running is cancelled.
        if (finish.bytes != u.offset) {
            cancel_dictation_session(*u.session);
            return fail("Audio offset conflict");
        }
        // An empty reason marks the normal end of the audio; cancel_peer_dictation passes a text
        // here instead.
        finish_live_audio(*u.live, std::nullopt);
        wipe(u.last_chunk);
        return phase_reply(u.id, "transcribing");
    }
    // The lower bound of 8,000 bytes is 4,000 16-bit samples, a quarter of a second at the 16,000
    // samples per second named in the capabilities.
    const bool sized = finish.bytes >= 8'000 && finish.bytes <= kMaxRecordingBytes && finish.bytes == u.audio.size();
    const std::string digest =
        base::sha256_hex(std::string_view(reinterpret_cast<const char*>(u.audio.data()), u.audio.size()));
    if (!sized || finish.sha256.size() != 64 || finish.sha256 != digest) {
        wipe(u.audio);
        // Only a live session is already transcribing and has to be stopped. Otherwise the
        // reservation is still unused and goes away with u.
        if (u.live) cancel_dictation_session(*u.session);
        return fail("Audio verification failed or the recording was too short");
    }
    if (u.live) {
        // The recognizer received these samples piece by piece; the whole recording was kept just
        // for the digest check above.
        wipe(u.audio);
        finish_live_audio(*u.live, std::nullopt);
        return phase_reply(u.id, "transcribing");
    }
    std::vector<float> samples = to_floats_wiping(u.audio);
    if (!u.reservation) {
        wipe(samples);
        return fail("Missing recording reservation");
    }
    VANTORIL_TRY(submit_peer_recording(std::move(*u.reservation), std::move(samples), u.language));
    // Recorded only once the submission has succeeded, so a poll never reports on a recording that
    // was not accepted.
    peer.transcription = PeerTranscription{u.id, u.target, u.session};
    peer.last_phase.clear();
    return phase_reply(u.id, "transcribing");
}

// The "target" of a Begin, read whole by read_dictation_target.
const json::TypeOps& begin_target_ops() {
    // Starts from the ordinary operations for Target and replaces just the reading, so the other
    // operations stay as they are for the type.
    static const json::TypeOps ops = [] {
        json::TypeOps o = json::ops_of<Target>();
        o.read_held = &json::read_into<Target, &read_dictation_target>;
        return o;
    }();
    return ops;
}

}  // namespace

Result<Target> read_dictation_target(json::Value value) {
    return json::read_held_value<Target>(std::move(value));
}

// Works because each variant has an id member. The reference points into this request, so it must
// be copied before the request is moved or destroyed.
const std::string& Request::id() const {
    return std::visit([](const auto& v) -> const std::string& { return v.id; }, value);
}

// The pointer argument only selects the overload and is never read. In object form live and
// stream_version may be left out; the other three keys are required.
const json::RecordDesc& json_record(BeginRequest*) {
    using R = BeginRequest;
    return body<R>("struct variant Request::Begin",
                   {json::field<&R::id>("id"), json::retyped<&R::target>(json::field<&R::target>("target"), begin_target_ops()),
                    json::field<&R::language>("language"), json::defaulted<&R::live>("live"),
                    json::defaulted<&R::stream_version>("stream_version")});
}
const json::RecordDesc& json_record(ChunkRequest*) {
    using R = ChunkRequest;
    return body<R>("struct variant Request::Chunk",
                   {json::field<&R::id>("id"), json::field<&R::offset>("offset"), json::field<&R::pcm>("pcm")});
}
const json::RecordDesc& json_record(FinishRequest*) {
    using R = FinishRequest;
    return body<R>("struct variant Request::Finish",
                   {json::field<&R::id>("id"), json::field<&R::bytes>("bytes"), json::field<&R::sha256>("sha256")});
}
const json::RecordDesc& json_record(CancelRequest*) {
    using R = CancelRequest;
    return body<R>("struct variant Request::Cancel", {json::field<&R::id>("id")});
}
// The position in kRequestNames has to match the index in Request::value, because each name is
// tied to an alternative by number. Reordering one without the other would read a body as the
// wrong request.
const json::EnumDesc& json_enum(Request*) {
    const auto& names = kRequestNames.variants;
    static const json::VariantDesc variants[] = {
        json::alternative_variant<&Request::value, 0>(names[0], json::Shape::Struct),
        json::alternative_variant<&Request::value, 1>(names[1], json::Shape::Struct),
        json::alternative_variant<&Request::value, 2>(names[2], json::Shape::Struct),
        json::alternative_variant<&Request::value, 3>(names[3], json::Shape::Struct),
    };
    static const json::EnumDesc desc{kRequestNames.name, variants, kRequestNames.tag, &json::variant_index<Request>,
                                     &json::variant_select<Request>};
    return desc;
}
const json::RecordDesc& json_record(Envelope*) {
    static const json::FieldDesc fields[] = {json::field<&Envelope::dictation>("dictation")};
    static const json::RecordDesc desc{"struct Envelope", fields};
    return desc;
}

// The request is read by the one record reader from its declaration: it holds
// the object, finds "op" and reads the other keys as that variant's body.
Result<Envelope> read_dictation_envelope(std::string_view text) {
    // A request in array form gives every value, the optional ones included.
    return json::read_record_from_bytes<Envelope>(text, json::ReadOptions{.short_arrays_take_defaults = false});
}

// Strict decoder: a length that is not a multiple of four, a foreign character or misplaced
// padding gives none. Empty text gives an empty vector, so callers that need audio must check for
// that.
std::optional<std::vector<std::uint8_t>> decode_base64(std::string_view text) {
    if (text.size() % 4 != 0) return std::nullopt;
    std::vector<std::uint8_t> out;
    // This is the largest size the text can decode to, so the vector never grows midway and leaves
    // a released buffer with audio in it.
    out.reserve(text.size() / 4 * 3);
    for (std::size_t i = 0; i < text.size(); i += 4) {
        const bool last = i + 4 == text.size();
        int pad = 0;
        // Padding is recognised only in the last group, and two signs only when both final
        // characters are '='.
        if (last && text[i + 3] == '=') pad = text[i + 2] == '=' ? 2 : 1;
        std::uint32_t group = 0;
        for (int k = 0; k < 4; ++k) {
            const char c = text[i + static_cast<std::size_t>(k)];
            int v = 0;
            if (k >= 4 - pad) {
                if (c != '=') return std::nullopt;
            } else {
                v = base::base64_digit(c);
                if (v < 0) return std::nullopt;
            }
            group = (group << 6) | static_cast<std::uint32_t>(v);
        }
        // Bits below the last byte must be zero (one canonical form per input).
        if ((pad == 1 && (group & 0xFF) != 0) || (pad == 2 && (group & 0xFFFF) != 0)) return std::nullopt;
        // For example "TWE=" gives the group 0x4D6100 and the bytes 4D 61, while "TWF=" gives
        // 0x4D6140, whose low byte is not zero, and is refused.
        out.push_back(static_cast<std::uint8_t>(group >> 16));
        if (pad < 2) out.push_back(static_cast<std::uint8_t>(group >> 8));
        if (pad < 1) out.push_back(static_cast<std::uint8_t>(group));
    }
    return out;
}

// Missing bytes of the last group count as zero and their characters become '='. The single byte
// 0x4D gives "TQ==", and empty input gives an empty string.
std::string encode_base64(std::span<const std::uint8_t> bytes) {
    static const char* kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    for (std::size_t i = 0; i < bytes.size(); i += 3) {
        const std::uint32_t b0 = bytes[i], b1 = i + 1 < bytes.size() ? bytes[i + 1] : 0,
                            b2 = i + 2 < bytes.size() ? bytes[i + 2] : 0;
        const std::uint32_t g = (b0 << 16) | (b1 << 8) | b2;
        out.push_back(kAlphabet[(g >> 18) & 63]);
        out.push_back(kAlphabet[(g >> 12) & 63]);
        out.push_back(i + 1 < bytes.size() ? kAlphabet[(g >> 6) & 63] : '=');
        out.push_back(i + 2 < bytes.size() ? kAlphabet[g & 63] : '=');
    }
    return out;
}

PeerDictation::PeerDictation(std::string ws, ServiceRef s) : workspace(std::move(ws)), service(std::move(s)) {}
// Dropping the connection's state stops its work too, so a session does not run on with no one to
// receive the text.
PeerDictation::~PeerDictation() { cancel_peer_dictation(*this); }

std::shared_ptr<PeerDictation> new_peer_dictation(std::string workspace, ServiceRef service) {
    return std::make_shared<PeerDictation>(std::move(workspace), std::move(service));
}

// The id may be empty, when the packet was refused before an identity could be read from it.
json::Value dictation_error_reply(const std::string& id, const std::string& sentence) {
    json::Object o;
    o.set("id", id);
    o.set("phase", "error");
    o.set("detail", sentence);
    return reply(std::move(o));
}

// Describes what this host offers without touching any recording. The reply is also given when
// dictation is not available, with a detail that tells the user what to enable.
json::Value dictation_capabilities(PeerDictation& peer) {
    const bool available = dictation_allowed(*peer.service, true);
    const Preferences p = current_voice_preferences(*peer.service);
    const bool streaming = p.engine == "streaming-en";
    std::string backend = "cpu";
    // The recognizer's backend state is asked for only when the other engine is chosen; the
    // streaming engine is reported as "cpu".
    if (!streaming) {
        const RecognizerBackend b = recognizer_backend_state();
        backend = std::holds_alternative<BackendPending>(b) ? "pending" : std::holds_alternative<BackendCpu>(b) ? "cpu" : "gpu";
    }
    json::Object o;
    // There is no recording here, so the protocol's name stands in the place of an identity.
    o.set("id", kDictationProtocol);
    o.set("phase", "capabilities");
    o.set("version", 1);
    o.set("live", true);
    o.set("stream_version", 2);
    o.set("available", available);
    o.set("max_seconds", nullptr);
    o.set("silence_seconds", p.silence_seconds);
    o.set("sample_rate", 16'000);
    o.set("chunk_bytes", 8'192);
    // The recogniser's name travels as "mode", not "model": the reply's key names are those of
    // the dictation peer records, which viewers already read; the protocol only says what it holds.
    o.set("mode", streaming ? std::string("zipformer-en") : p.model);
    o.set("engine", p.engine);
    o.set("backend", backend);
    o.set("detail", available ? "Transcription runs privately on this host"
                              : "On the desktop host, enable Voice, install a speech model, and enable requests from "
                                "authenticated viewers");
    return reply(std::move(o));
}

Result<json::Value> handle_dictation_request(PeerDictation& peer, Request request) {
    // Until the host's voice settings are read, whether viewers may dictate is not known yet.
    if (!peer.service->loaded.load(std::memory_order_acquire) && std::holds_alternative<BeginRequest>(request.value))
        return fail("Voice settings are still loading; retry");
    // Checked on each request, not just on Begin, so turning dictation off also stops a recording
    // that is under way.
    if (!dictation_allowed(*peer.service, true)) return fail("Host dictation disabled or viewer dictation not allowed");
    if (auto* begin = std::get_if<BeginRequest>(&request.value)) return handle_begin(peer, *begin);
    if (auto* chunk = std::get_if<ChunkRequest>(&request.value)) return handle_chunk(peer, *chunk);
    if (auto* finish = std::get_if<FinishRequest>(&request.value)) return handle_finish(peer, *finish);
    const std::string& id = request.id();
    // What remains is Cancel. One for an unknown or already ended id stops nothing but gets the
    // same answer, so it can be resent.
    if ((peer.upload && peer.upload->id == id) || (peer.transcription && peer.transcription->id == id))
        cancel_peer_dictation(peer);
    return phase_reply(id, "cancelled");
}

// None means that the message is not a dictation packet and the caller may treat it as something
// else. The prefix must match byte for byte, so a space before the key is enough to miss it.
std::optional<json::Value> handle_dictation_packet(PeerDictation& peer, std::string_view message) {
    constexpr std::string_view kPrefix = "{\"dictation\":";
    if (message.size() < kPrefix.size() || !message.starts_with(kPrefix)) return std::nullopt;
    // Tested before parsing, so the reader is not given an oversized message. With nothing read
    // yet, the reply carries no id.
    if (message.size() > kMaxDictationPacket) return dictation_error_reply("", "Audio packet too large");
    auto envelope = read_dictation_envelope(message);
    if (!envelope) return dictation_error_reply("", "Malformed dictation packet");
    // A copy, because the request is moved into the handler and the id is still needed for the
    // error reply.
    const std::string id = envelope->dictation.id();
    if (!is_identity(id)) return dictation_error_reply(id, "Invalid dictation identity");
    auto handled = handle_dictation_request(peer, std::move(envelope->dictation));
    if (handled) return std::move(*handled);
    // A failed request ends the recording it names. A Begin with a new id during a recording is
    // refused too, but the running one goes on because the ids differ.
    if ((peer.upload && peer.upload->id == id) || (peer.transcription && peer.transcription->id == id))
        cancel_peer_dictation(peer);
    return dictation_error_reply(id, handled.error());
}

// Stops whatever is active and does nothing when idle, so it may be called repeatedly. No reply is
// made here and a later poll finds nothing to report, so telling the viewer is up to the caller.
// For a live recording both parts hold the same session, and both are dropped.
void cancel_peer_dictation(PeerDictation& peer) {
    if (peer.upload) {
        cancel_dictation_session(*peer.upload->session);
        wipe(peer.upload->audio);
        wipe(peer.upload->last_chunk);
        if (peer.upload->live) finish_live_audio(*peer.upload->live, std::string("Cancelled"));
        peer.upload.reset();  // an unused reservation frees the slot here
    }
    if (peer.transcription) {
        cancel_dictation_session(*peer.transcription->session);
        peer.transcription.reset();
    }
}

// Meant to be called repeatedly; each call gives at most one reply, and none when nothing has
// changed. Expired uploads are handled first, then the transcription's progress, then the case
// that dictation was turned off.
std::optional<json::Value> poll_peer_dictation(PeerDictation& peer) {
    if (peer.upload) {
        const bool idle = peer.now() - peer.upload->last_activity > kUploadExpiry;
        const bool due = !check_session_deadline(*peer.upload->session);
        if (idle || due) {
            // Copied first, because cancelling destroys the upload that holds it.
            const std::string id = peer.upload->id;
            cancel_peer_dictation(peer);
            return dictation_error_reply(id, "Recording/upload expired; current draft kept");
        }
    }
    if (dictation_allowed(*peer.service, true)) {
        if (!peer.transcription) return std::nullopt;
        PeerTranscription& t = *peer.transcription;
        DictationStatus status = session_status_snapshot(*t.session);
        // Only a session that is still working can time out. One that reached its end before the
        // deadline passed keeps its real result.
        if (!check_session_deadline(*t.session) && is_dictation_activity_state(status.state)) {
            cancel_dictation_session(*t.session);
            status = make_dictation_status("error", "Transcription timed out");
        }
        std::optional<std::string> text = take_session_text(*t.session);
        // New text is sent even if the phase is the same as last time, since live recognition can
        // give several texts within one phase.
        if (status.state == peer.last_phase && !text) return std::nullopt;
        peer.last_phase = status.state;
        json::Object o;
        o.set("id", t.id);
        o.set("target", encode_dictation_target(t.target));
        o.set("phase", status.state);
        o.set("detail", status.message);
        o.set("text", text ? json::Value(*text) : json::Value(nullptr));
        json::Value out = reply(std::move(o));
        // A final phase is reported once and then frees the connection for the next Begin. If a
        // live session ends before its Finish, the upload is still open and is cancelled as well.
        // The reply is built beforehand because t refers to the transcription being reset.
        if (status.state == "cancelled" || status.state == "error" || status.state == "done") {
            peer.transcription.reset();
            if (peer.upload) cancel_peer_dictation(peer);
        }
        return out;
    }
    if (!peer.upload && !peer.transcription) return std::nullopt;
    // A live recording has the same id in both places, so one error reply covers both.
    const std::string id = peer.upload ? peer.upload->id : peer.transcription->id;
    cancel_peer_dictation(peer);
    return dictation_error_reply(id, "Host dictation disabled");
}

}  // namespace vantoril::dictation
