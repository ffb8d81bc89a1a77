/*
 * Drives the dictation service the way a viewer's connection does: JSON packets go into a
 * PeerDictation, and the replies and the state of the host's single job slot are checked. The
 * fixture starts a real service over a private folder with no model installed, so a transcription
 * that reaches the worker ends in an error. Packets are answered within the call, while the
 * outcome of a transcription comes from polling. Work done by the worker is awaited with
 * eventually(), and a plain slot_free() check means the slot must be free at once. One test
 * watches the worker thread through /proc, which ties it to Linux.
 */
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <filesystem>
#include <set>
#include <sstream>
#include <thread>

#include "base/sha256.h"
#include "features/dictation/audio.h"
#include "features/dictation/peer.h"
#include "features/dictation/service.h"
#include "json/writer.h"
#include "support/files.h"
#include "support/run_program.h"
#include "support/wait.h"

namespace vantoril::dictation {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr const char* kBusy = "The host already has a dictation or installation in progress; retry when it finishes";
// A valid identity: 32 hexadecimal digits. Using it again is fine in a new PeerDictation, because
// spent identities are remembered per connection.
const std::string kId = "0123456789abcdef0123456789abcdef";

// Polls up to 200 times, 25 ms apart, so about five seconds, and then tries once more. It returns
// as soon as the condition holds, so only a failing check costs the full wait.
bool eventually(const std::function<bool()>& done) {
    for (int i = 0; i < 200; ++i) {
        if (done()) return true;
        std::this_thread::sleep_for(25ms);
    }
    return done();
}

// A service with its own worker over a private data folder (no model installed).
class DictationSlotGuard : public ::testing::Test {
protected:
    void SetUp() override {
        root_ = fs::temp_directory_path() / ("dictation-service-" + std::to_string(::getpid()) + "-" +
                                             ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(root_);
        ::setenv("XDG_DATA_HOME", (root_ / "data").c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", (root_ / "config").c_str(), 1);
        // The environment has to be set before this call, since the service reads its preferences
        // from the folders named there.
        service_ = start_dictation_service();
        // Preferences read before loading is complete are not yet the ones from disk, and a Begin
        // would be told to retry.
        ASSERT_TRUE(eventually([&] { return service_->loaded.load(); }));
        // Viewers dictate only once the user allows it: these cases allow it.
        Preferences allowed = current_voice_preferences(*service_);
        EXPECT_FALSE(allowed.allow_remote);
        allowed.allow_remote = true;
        ASSERT_TRUE(apply_voice_preferences(*service_, allowed));
    }
    void TearDown() override {
        // The service goes first, because it saves its preferences under root_ and could otherwise
        // write into a folder that is being removed. A failed assertion in SetUp still leads here.
        stop_dictation_service(service_);
        fs::remove_all(root_);
    }
    // The slot is free again when a new session can open.
    bool slot_free() {
        // A successful probe gives the slot straight back, because the session it opened ends with
        // this function. It returns false while the calling test itself holds a session.
        auto r = begin_dictation_session(service_, "recording", 10);
        return r.ok();
    }
    // The envelope must start with exactly this text. A message with even a space before it is not
    // taken for a dictation packet.
    std::string packet(const std::string& body) { return R"({"dictation":)" + body + "}"; }
    // With live set, the request asks for a streamed upload; otherwise the audio is collected and
    // verified against the digest at Finish. The target names workspace 7, which has to be the
    // workspace of the peer that receives it.
    std::string begin(const std::string& id, bool live = false) {
        return packet(R"({"op":"begin","id":")" + id +
                      R"(","target":{"workspace":"7","entity":"1","input":"agent-prompt","generation":"1"},"language":"en")" +
                      (live ? R"(,"live":true,"stream_version":2)" : "") + "}");
    }
    std::string chunk(const std::string& id, std::uint64_t offset, const std::vector<std::uint8_t>& bytes) {
        return packet(R"({"op":"chunk","id":")" + id + R"(","offset":)" + std::to_string(offset) + R"(,"pcm":")" +
                      encode_base64(bytes) + R"("})");
    }
    // Takes the byte count and digest as given, so a test can send values that do not match the
    // audio.
    std::string finish(const std::string& id, std::uint64_t bytes, const std::string& digest) {
        return packet(R"({"op":"finish","id":")" + id + R"(","bytes":)" + std::to_string(bytes) + R"(,"sha256":")" +
                      digest + R"("})");
    }
    // Gives an empty string when there is no reply, no phase or a phase that is not text. A
    // missing reply then fails the comparison in the test instead of crashing it.
    static std::string phase(const std::optional<json::Value>& reply) {
        const json::Value* inner = reply ? reply->find("dictation_reply") : nullptr;
        const json::Value* p = inner ? inner->find("phase") : nullptr;
        return p && p->is_string() ? p->as_string() : "";
    }
    static std::string detail(const std::optional<json::Value>& reply) {
        const json::Value* inner = reply ? reply->find("dictation_reply") : nullptr;
        const json::Value* d = inner ? inner->find("detail") : nullptr;
        return d && d->is_string() ? d->as_string() : "";
    }
    fs::path root_;
    ServiceRef service_;
};

TEST_F(DictationSlotGuard, OneJobForTheWholeComputer) {
    // Kept in a variable on purpose: the reservation lasts as long as the session object, so it
    // covers both attempts below.
    auto first = begin_dictation_session(service_, "recording", 360);
    ASSERT_TRUE(first);
    auto local = start_local_dictation(service_);
    ASSERT_FALSE(local);
    EXPECT_EQ(local.error(), kBusy);
    auto install = start_model_installation(service_, "base");
    ASSERT_FALSE(install);
    EXPECT_EQ(install.error(), kBusy);
}

TEST_F(DictationSlotGuard, EveryWayAReservationEndsFreesTheSlot) {
    struct Case {
        const char* what;
        std::function<void(PeerDictation&)> end;
    };
    const std::vector<std::uint8_t> audio(8'192, 0);
    // Each entry ends an upload that holds one 8,192-byte chunk. The peer stays alive until after
    // the slot is checked, so the slot must be freed by the way the upload ended and not by the
    // destruction of the connection, which has a block of its own below.
    const Case cases[] = {
        {"the viewer cancels", [&](PeerDictation& p) {
             EXPECT_EQ(phase(handle_dictation_packet(p, packet(R"({"op":"cancel","id":")" + kId + R"("})"))),
                       "cancelled");
         }},
        {"the upload expires", [&](PeerDictation& p) {
             const auto later = std::chrono::steady_clock::now() + 91s;
             // Replaces the peer's clock with one fixed 91 seconds ahead, so the time-out is
             // reached without waiting.
             p.now = [later] { return later; };
             EXPECT_EQ(detail(poll_peer_dictation(p)), "Recording/upload expired; current draft kept");
         }},
        {"a request fails", [&](PeerDictation& p) {
             // The same offset and length as the chunk already stored but other bytes, which makes
             // it a conflict and not a resend.
             std::vector<std::uint8_t> other(8'192, 9);
             EXPECT_EQ(detail(handle_dictation_packet(p, chunk(kId, 0, other))), "Conflicting duplicate audio chunk");
         }},
        {"verification fails at finish", [&](PeerDictation& p) {
             // The byte count is the one that was sent, so it is the digest that fails.
             EXPECT_EQ(detail(handle_dictation_packet(p, finish(kId, 8'192, std::string(64, '0')))),
                       "Audio verification failed or the recording was too short");
         }},
        {"dictation is switched off", [&](PeerDictation& p) {
             Preferences off = current_voice_preferences(*service_);
             off.allow_remote = false;
             ASSERT_TRUE(apply_voice_preferences(*service_, off));
             // Applying preferences cancels the current session, so the upload ends.
             EXPECT_EQ(phase(poll_peer_dictation(p)), "error");
             // Viewers have to be allowed again, or the Begin in the block after the loop would be
             // refused.
             off.allow_remote = true;
             ASSERT_TRUE(apply_voice_preferences(*service_, off));
         }},
    };
    for (const Case& c : cases) {
        auto peer = std::make_unique<PeerDictation>("7", service_);
        ASSERT_EQ(phase(handle_dictation_packet(*peer, begin(kId))), "recording") << c.what;
        ASSERT_EQ(phase(handle_dictation_packet(*peer, chunk(kId, 0, audio))), "uploading") << c.what;
        // If this did succeed, the temporary result would release the slot at the end of the
        // statement, so a failure here does not spoil the checks after it.
        EXPECT_FALSE(begin_dictation_session(service_, "recording", 10)) << c.what << ": still reserved";
        c.end(*peer);
        EXPECT_TRUE(slot_free()) << c.what;
    }
    // The connection ends with an unfinished upload.
    {
        auto peer = std::make_unique<PeerDictation>("7", service_);
        ASSERT_EQ(phase(handle_dictation_packet(*peer, begin(kId))), "recording");
        EXPECT_FALSE(begin_dictation_session(service_, "recording", 10));
        // Destroying the peer is the whole event here: no cancel is sent and no poll follows.
        peer.reset();
        EXPECT_TRUE(slot_free()) << "connection ended";
    }
}

// Each entry of this folder is named after the id of one thread of the process, so comparing two
// snapshots shows which threads were started in between.
std::set<std::string> thread_ids() {
    std::set<std::string> ids;
    for (const auto& task : fs::directory_iterator("/proc/self/task")) ids.insert(task.path().filename().string());
    return ids;
}

// The thread's voluntary context switches: each wake-up from a wait is one.
long long voluntary_switches(const std::string& thread) {
    const std::string status = test::read_proc_file("/proc/self/task/" + thread + "/status");
    // The leading line break matters: without it the search could also match inside
    // "nonvoluntary_ctxt_switches:". The result is -1 when the line is missing, and std::stoll
    // skips the white space before the number.
    const std::string key = "\nvoluntary_ctxt_switches:";
    const std::size_t at = status.find(key);
    return at == std::string::npos ? -1 : std::stoll(status.substr(at + key.size()));
}

// The thread's scheduling state as /proc gives it ('R' running, 'S' asleep, ...).
char thread_state(const std::string& thread) {
    const std::string stat = test::read_proc_file("/proc/self/task/" + thread + "/stat");
    // The thread's name stands in parentheses and may itself hold spaces or a ')', so the search
    // runs from the end. In "41 (a) b) S 1" the last ')' is followed by a space and then the state
    // S.
    const std::size_t name_end = stat.rfind(')');
    return name_end == std::string::npos || name_end + 2 >= stat.size() ? '?' : stat[name_end + 2];
}

// Whether the thread sleeps in a futex wait without a time-out, as /proc shows
// it: only a wake-up ends that wait.
bool waits_without_time_out(const std::string& thread) {
    if (thread_state(thread) != 'S') return false;
    std::istringstream call(test::read_proc_file("/proc/self/task/" + thread + "/syscall"));
    // The line gives the system call's number and then its arguments in hexadecimal. The fourth
    // argument of a futex wait points to the time-out, so 0x0 means none. SYS_futex is used
    // because the number differs between architectures.
    std::string number, address, operation, value, time_out;
    call >> number >> address >> operation >> value >> time_out;
    return number == std::to_string(SYS_futex) && time_out == "0x0";
}

// An idle worker with no engine loaded sleeps: nothing wakes it until new
// preferences do, and those reach the disk at once.
TEST_F(DictationSlotGuard, AnIdleWorkerSleepsUntilNewPreferencesWakeIt) {
    const fs::path file = root_ / "data/Brinmarsh/AgentQuarryden/data/dictation/settings.json";
    // The worker writes the file some time after the fixture applied its preferences. Waiting for
    // it here means the second service starts from a saved file.
    ASSERT_TRUE(eventually([&] { return fs::exists(file); })) << "the fixture's preferences are saved";
    // The snapshot is taken with the fixture's own worker already running, so that one is not
    // counted as new.
    const std::set<std::string> before = thread_ids();
    ServiceRef service = start_dictation_service();
    std::vector<std::string> started;
    for (const std::string& id : thread_ids())
        if (!before.count(id)) started.push_back(id);
    ASSERT_EQ(started.size(), 1u) << "the worker is the one new thread";
    ASSERT_TRUE(eventually([&] { return service->loaded.load(); }));

    // Its flag is up before it goes to sleep, and going to sleep is a switch
    // of its own: count from when it sleeps and has stayed asleep a moment.
    long long switches = -1, asleep_at = -1;
    // Needs two samples in a row, 25 ms apart, that find the thread asleep with the same count. An
    // awake sample sets asleep_at to -1 and breaks the run. Samples of asleep with 7, asleep with
    // 8 and asleep with 8 end at the third, with switches = 8.
    ASSERT_TRUE(eventually([&] {
        const long long now = thread_state(started[0]) == 'S' ? voluntary_switches(started[0]) : -1;
        const bool stayed = now >= 0 && now == asleep_at;
        asleep_at = now;
        if (stayed) switches = now;
        return stayed;
    })) << "the worker went to sleep";
    ASSERT_GE(switches, 0);
    EXPECT_TRUE(eventually([&] { return waits_without_time_out(started[0]); })) << "the idle worker waits with a time-out";
    // An unchanged count shows that the thread did not wake between the settled sample and now,
    // which a look at its state alone could not tell.
    EXPECT_EQ(voluntary_switches(started[0]), switches) << "the idle worker woke up";

    const std::string saved = test::read_file(file);
    Preferences p = current_voice_preferences(*service);
    // Flipping a value makes the new file differ from the saved text, so the change on disk can be
    // seen by comparing contents.
    p.allow_remote = !p.allow_remote;
    ASSERT_TRUE(apply_voice_preferences(*service, p));
    EXPECT_TRUE(eventually([&] { return test::read_file(file) != saved; }));
    // This service belongs to the test; TearDown stops just the one in service_.
    stop_dictation_service(service);
}

TEST_F(DictationSlotGuard, AFinishedJobFreesTheSlotThroughTheWorker) {
    auto peer = std::make_unique<PeerDictation>("7", service_);
    std::vector<std::uint8_t> audio(8'192, 0);
    // Sets every second byte to 0, 2, 4 up to 62 and over again, so the audio is not plain
    // silence.
    for (std::size_t i = 0; i < audio.size(); i += 2) audio[i + 1] = static_cast<std::uint8_t>(i % 64);
    ASSERT_EQ(phase(handle_dictation_packet(*peer, begin(kId))), "recording");
    ASSERT_EQ(phase(handle_dictation_packet(*peer, chunk(kId, 0, audio))), "uploading");
    // The true digest of the sent bytes, needed because a recording that is not streamed is
    // verified before its job is handed over.
    const std::string digest = base::sha256_hex(std::string(audio.begin(), audio.end()));
    ASSERT_EQ(phase(handle_dictation_packet(*peer, finish(kId, audio.size(), digest))), "transcribing");
    // No model is installed: the job fails, and its end frees the slot.
    std::optional<json::Value> last;
    ASSERT_TRUE(eventually([&] {
        // A poll may have nothing to report, so last keeps the latest reply and is not overwritten
        // by an empty one.
        if (auto r = poll_peer_dictation(*peer)) last = r;
        return phase(last) == "error";
    }));
    EXPECT_EQ(detail(last), "Model not installed. Open Voice settings and install the selected model");
    // Waits, because the worker ends the job on its own thread and the slot need not be free at
    // the moment the error is reported.
    EXPECT_TRUE(eventually([&] { return slot_free(); }));
}

TEST_F(DictationSlotGuard, ARecordingOverSixtySecondsIsRefusedAndFreesTheSlotAtOnce) {
    auto r = begin_dictation_session(service_, "recording", 360);
    ASSERT_TRUE(r);
    // One sample over the limit. The session is moved into the call, so the refusal has to release
    // it; r still exists here but no longer holds the slot.
    auto refused = submit_peer_recording(std::move(*r), std::vector<float>(kMaxRecordingSamples + 1, 0.0f), "");
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "Audio exceeds the 60-second limit");
    // No waiting: the refusal comes back from the call itself, before any job reaches the worker.
    EXPECT_TRUE(slot_free());
}

TEST_F(DictationSlotGuard, AStreamedUploadRunsPastSixtySeconds) {
    auto peer = std::make_unique<PeerDictation>("7", service_);
    ASSERT_EQ(phase(handle_dictation_packet(*peer, begin(kId, true))), "recording");
    // Past the 60 seconds of an uploaded recording a streamed one goes on.
    peer->upload->offset = kMaxRecordingBytes - 4;
    auto reply = handle_dictation_packet(*peer, chunk(kId, kMaxRecordingBytes - 4, std::vector<std::uint8_t>(8, 1)));
    EXPECT_EQ(phase(reply), "uploading") << detail(reply);
    EXPECT_EQ(*reply->find("dictation_reply")->find("offset"), json::Value(std::uint64_t{kMaxRecordingBytes + 4}));
    // A resent copy of that piece changes nothing; Finish checks only the length.
    reply = handle_dictation_packet(*peer, chunk(kId, kMaxRecordingBytes - 4, std::vector<std::uint8_t>(8, 1)));
    EXPECT_EQ(*reply->find("dictation_reply")->find("offset"), json::Value(std::uint64_t{kMaxRecordingBytes + 4}));
    // The upload stands at kMaxRecordingBytes + 4, so a Finish that names kMaxRecordingBytes has
    // the wrong length. The refusal also drops the upload.
    EXPECT_EQ(detail(handle_dictation_packet(*peer, finish(kId, kMaxRecordingBytes, std::string(64, '0')))),
              "Audio offset conflict");
    EXPECT_FALSE(peer->upload);
}

TEST_F(DictationSlotGuard, AStreamedFinishChecksOnlyTheLengthAndARepeatIsAnsweredAgain) {
    auto peer = std::make_unique<PeerDictation>("7", service_);
    ASSERT_EQ(phase(handle_dictation_packet(*peer, begin(kId, true))), "recording");
    ASSERT_EQ(phase(handle_dictation_packet(*peer, chunk(kId, 0, std::vector<std::uint8_t>(8'192, 1)))), "uploading");
    // Any digest: a streamed upload is not verified.
    ASSERT_EQ(phase(handle_dictation_packet(*peer, finish(kId, 8'192, std::string(64, 'F')))), "transcribing");
    ASSERT_TRUE(peer->transcription);
    // The same Finish again keeps the transcription that the first one started.
    EXPECT_EQ(phase(handle_dictation_packet(*peer, finish(kId, 8'192, std::string(64, 'F')))), "transcribing");
    EXPECT_TRUE(peer->transcription);
    // A Finish for another recording finds none.
    EXPECT_EQ(detail(handle_dictation_packet(*peer, finish(std::string(32, 'a'), 8'192, std::string(64, 'F')))),
              "No recording to transcribe");
    EXPECT_TRUE(peer->transcription);
}

// Dictation switched off while a recording is transcribed: the next poll ends
// it for its identity, and later polls say nothing.
TEST_F(DictationSlotGuard, SwitchingDictationOffEndsATranscriptionAtTheNextPoll) {
    const std::shared_ptr<PeerDictation> peer = new_peer_dictation("7", service_);
    EXPECT_EQ(peer->workspace, "7");
    EXPECT_EQ(peer->service, service_);
    ASSERT_EQ(phase(handle_dictation_packet(*peer, begin(kId, true))), "recording");
    ASSERT_EQ(phase(handle_dictation_packet(*peer, chunk(kId, 0, std::vector<std::uint8_t>(8'192, 1)))), "uploading");
    ASSERT_EQ(phase(handle_dictation_packet(*peer, finish(kId, 8'192, std::string(64, '0')))), "transcribing");
    Preferences off = current_voice_preferences(*service_);
    // Turns dictation off altogether, where the earlier slot test just withdrew the permission for
    // viewers.
    off.enabled = false;
    ASSERT_TRUE(apply_voice_preferences(*service_, off));
    // A single poll without waiting: the end must be reported at once, not when the worker gets
    // round to the job.
    const auto reply = poll_peer_dictation(*peer);
    EXPECT_EQ(phase(reply), "error");
    EXPECT_EQ(detail(reply), "Host dictation disabled");
    ASSERT_TRUE(reply);
    EXPECT_EQ(*reply->find("dictation_reply")->find("id"), json::Value(kId));
    EXPECT_FALSE(peer->transcription);
    // The error was delivered and the transcription cleared, so there is nothing left to report.
    EXPECT_FALSE(poll_peer_dictation(*peer));
    // The worker may still have to let go of the cancelled job, so the slot is given time to come
    // free.
    EXPECT_TRUE(eventually([&] { return slot_free(); }));
}

TEST_F(DictationSlotGuard, AWorkerThatIsGoneRefusesWithoutHoldingTheSlot) {
    // TearDown stops the service a second time, so stopping has to be harmless when repeated.
    stop_dictation_service(service_);
    auto refused = start_model_installation(service_, "base");
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "Dictation worker unavailable");
    // Opening a session works without a worker, which is why the probe is still usable here. It
    // would fail if the refused installation had kept its reservation.
    EXPECT_TRUE(slot_free());
}

TEST_F(DictationSlotGuard, PacketsThatAreNoDictationOrAreMalformed) {
    PeerDictation peer("7", service_);
    struct Case {
        const char* what;
        std::string message;
        std::optional<std::string> detail;  // none: not a dictation packet
        std::string id;
    };
    // The id in the reply shows how far reading got: it is empty when the packet was too large or
    // malformed, and echoed once the request was read, even if the identity is invalid. The
    // too-large case has 13 + 16,372 + 1 = 16,386 bytes. One peer serves all cases, as none of
    // them starts an upload.
    const Case cases[] = {
        {"a space before the prefix", " " + begin(kId), std::nullopt, ""},
        {"a command fragment", R"({"type":"x"})", std::nullopt, ""},
        {"too large", R"({"dictation":)" + std::string(16'372, ' ') + "}", "Audio packet too large", ""},
        {"unknown op", packet(R"({"op":"pause","id":")" + kId + R"("})"), "Malformed dictation packet", ""},
        {"begin without language",
         packet(R"({"op":"begin","id":")" + kId +
                R"(","target":{"workspace":"7","entity":"1","input":"a","generation":"1"}})"),
         "Malformed dictation packet", ""},
        {"31 digits", packet(R"({"op":"cancel","id":")" + kId.substr(1) + R"("})"), "Invalid dictation identity",
         kId.substr(1)},
        {"a g", packet(R"({"op":"cancel","id":"g)" + kId.substr(1) + R"("})"), "Invalid dictation identity",
         "g" + kId.substr(1)},
        {"another workspace",
         packet(R"({"op":"begin","id":")" + kId +
                R"(","target":{"workspace":"8","entity":"1","input":"a","generation":"1"},"language":""})"),
         "Dictation target does not belong to this admitted workspace", kId},
    };
    for (const Case& c : cases) {
        auto reply = handle_dictation_packet(peer, c.message);
        // A message that is not a dictation packet gets no reply at all, so there is nothing to
        // look into below.
        if (!c.detail) {
            EXPECT_FALSE(reply) << c.what;
            continue;
        }
        EXPECT_EQ(detail(reply), *c.detail) << c.what;
        EXPECT_EQ(reply->find("dictation_reply")->find("id")->as_string(), c.id) << c.what;
    }
    EXPECT_EQ(json::write_compact(dictation_error_reply("x", "y")),
              R"({"dictation_reply":{"detail":"y","id":"x","phase":"error"}})");
    const json::Value capabilities = dictation_capabilities(peer);
    // The key must be present with a null value, which is different from leaving it out.
    EXPECT_TRUE(capabilities.find("dictation_reply")->find("max_seconds")->is_null());
    // The recognizer's name travels as "mode": the model's name for the whisper engine.
    ASSERT_TRUE(capabilities.find("dictation_reply")->find("mode"));
    EXPECT_EQ(*capabilities.find("dictation_reply")->find("mode"), json::Value("base"));
    std::vector<std::string> keys;
    for (const auto& member : capabilities.find("dictation_reply")->as_object()) keys.emplace_back(member.first);
    // The exact list in sorted order, so a key added to or removed from the capabilities has to be
    // changed here too.
    EXPECT_EQ(keys, (std::vector<std::string>{"available", "backend", "chunk_bytes", "detail", "engine", "id", "live",
                                              "max_seconds", "mode", "phase", "sample_rate", "silence_seconds",
                                              "stream_version", "version"}));
}

// The checks of each request, one case at a time on a fresh connection: after
// an optional Begin (uploaded or streamed), the request and its answer.
TEST_F(DictationSlotGuard, TheChecksOfEachRequest) {
    enum class Before { Nothing, Uploaded, Streamed };
    const std::string upper = "0123456789ABCDEF0123456789ABCDEF";
    const std::string target = R"({"workspace":"7","entity":"1","input":"agent-prompt","generation":"1"})";
    // The rest starts with its own comma and goes after the target. An empty t selects the usual
    // target of workspace 7.
    auto begin_with = [&](const std::string& rest, const std::string& t = "") {
        return packet(R"({"op":"begin","id":")" + kId + R"(","target":)" + (t.empty() ? target : t) + rest + "}");
    };
    auto pcm = [](std::size_t bytes) { return encode_base64(std::vector<std::uint8_t>(bytes, 1)); };
    auto chunk_text = [&](const std::string& text) {
        return packet(R"({"op":"chunk","id":")" + kId + R"(","offset":0,"pcm":")" + text + R"("})");
    };
    // A Cancel padded with white space to the given length.
    auto cancel_of_length = [&](std::size_t bytes) {
        const std::string request = R"({"op":"cancel","id":")" + kId + R"("}})";
        // The prefix takes 13 bytes and the request, with the brace that closes the envelope, 56.
        // For 16,384 bytes that leaves 16,315 spaces; a length below 69 would make the subtraction
        // wrap.
        return R"({"dictation":)" + std::string(bytes - 13 - request.size(), ' ') + request;
    };
    // The id defaults to kId, the usual echo. Cases refused before the request was read give an
    // empty one, and those that send another identity expect that one back.
    struct Case {
        const char* what;
        Before before;
        std::string message;
        std::string phase;
        std::string detail;  // of an error
        std::string id = kId;
    };
    // Several cases fix the order of checks. 10,924 characters is the base64 length of both 8,192
    // and 8,193 bytes, so the text passes and the decoded size is refused, while 10,925 is refused
    // as text. Three streamed bytes at a wrong offset are reported as a bad chunk, not as an
    // offset conflict. The array form needs all its values, though an object may leave out live
    // and stream_version.
    const Case cases[] = {
        {"16384 bytes", Before::Nothing, cancel_of_length(16'384), "cancelled", ""},
        {"16385 bytes", Before::Nothing, cancel_of_length(16'385), "error", "Audio packet too large", ""},
        {"one more key beside the request", Before::Nothing,
         R"({"dictation":{"op":"cancel","id":")" + kId + R"("},"x":1})", "error", "Malformed dictation packet", ""},
        {"begin without live or stream_version", Before::Nothing, begin_with(R"(,"language":"en")"), "recording", ""},
        {"stream_version 256", Before::Nothing, begin_with(R"(,"language":"en","live":true,"stream_version":256)"),
         "error", "Malformed dictation packet", ""},
        {"stream_version -1", Before::Nothing, begin_with(R"(,"language":"en","stream_version":-1)"), "error",
         "Malformed dictation packet", ""},
        {"live as a number", Before::Nothing, begin_with(R"(,"language":"en","live":1)"), "error",
         "Malformed dictation packet", ""},
        {"an empty language", Before::Nothing, begin_with(R"(,"language":"")"), "recording", ""},
        {"pt-br", Before::Nothing, begin_with(R"(,"language":"pt-br")"), "recording", ""},
        {"an upper-case language", Before::Nothing, begin_with(R"(,"language":"PT")"), "error",
         "Invalid preferred language"},
        {"a language of 17", Before::Nothing, begin_with(R"(,"language":")" + std::string(17, 'a') + "\""), "error",
         "Invalid preferred language"},
        {"a language of 16", Before::Nothing, begin_with(R"(,"language":")" + std::string(16, 'a') + "\""),
         "recording", ""},
        {"an input of 513 bytes", Before::Nothing,
         begin_with(R"(,"language":"")",
                    R"({"workspace":"7","entity":"1","input":")" + std::string(513, 'a') + R"(","generation":"1"})"),
         "error", "Dictation target does not belong to this admitted workspace"},
        {"an input with a tab", Before::Nothing,
         begin_with(R"(,"language":"")", R"({"workspace":"7","entity":"1","input":"a\tb","generation":"1"})"),
         "error", "Dictation target does not belong to this admitted workspace"},
        {"a target with one more key", Before::Nothing,
         begin_with(R"(,"language":"")",
                    R"({"workspace":"7","entity":"1","input":"a","generation":"1","x":"y"})"),
         "error", "Malformed dictation packet", ""},
        {"a target as an array", Before::Nothing,
         begin_with(R"(,"language":"")", R"(["7","1","agent-prompt","1"])"), "recording", ""},
        {"a target with a repeated key", Before::Nothing,
         begin_with(R"(,"language":"")",
                    R"({"workspace":"7","entity":"1","input":"a","input":"a","generation":"1"})"),
         "error", "Malformed dictation packet", ""},
        {"a target without its generation", Before::Nothing,
         begin_with(R"(,"language":"")", R"({"workspace":"7","entity":"1","input":"a"})"), "error",
         "Malformed dictation packet", ""},
        {"a target with a number", Before::Nothing,
         begin_with(R"(,"language":"")", R"({"workspace":7,"entity":"1","input":"a","generation":"1"})"), "error",
         "Malformed dictation packet", ""},
        {"a target of three values", Before::Nothing, begin_with(R"(,"language":"")", R"(["7","1","agent-prompt"])"),
         "error", "Malformed dictation packet", ""},
        {"an array request with an array target", Before::Nothing,
         packet(R"(["begin",")" + kId + R"(",["7","1","agent-prompt","1"],"en",false,0])"), "recording", ""},
        {"an array request whose target names another workspace", Before::Nothing,
         packet(R"(["begin",")" + kId + R"(",["8","1","agent-prompt","1"],"en",false,0])"), "error",
         "Dictation target does not belong to this admitted workspace"},
        {"a request as an array", Before::Nothing,
         packet(R"(["begin",")" + kId + R"(",)" + target + R"(,"en",true,2])"), "recording", ""},
        {"a request as an array without its optional values", Before::Nothing,
         packet(R"(["begin",")" + kId + R"(",)" + target + R"(,"en"])"), "error", "Malformed dictation packet", ""},
        {"a tag as a number", Before::Nothing, packet(R"({"op":3,"id":")" + kId + R"("})"), "error",
         "Malformed dictation packet", ""},
        {"a cancel as an array", Before::Nothing, packet(R"(["cancel",")" + kId + R"("])"), "cancelled", ""},
        {"a capital B", Before::Nothing, packet(R"({"op":"Begin","id":")" + kId + R"(","target":)" + target +
                                                    R"(,"language":"en"})"),
         "error", "Malformed dictation packet", ""},
        {"text after the envelope", Before::Nothing, begin_with(R"(,"language":"en")") + "x", "error",
         "Malformed dictation packet", ""},
        {"white space after the envelope", Before::Nothing, begin_with(R"(,"language":"en")") + " \r\n\t",
         "recording", ""},
        {"an upper-case identity", Before::Nothing, packet(R"({"op":"cancel","id":")" + upper + R"("})"), "cancelled",
         "", upper},
        {"33 digits", Before::Nothing, packet(R"({"op":"cancel","id":")" + kId + R"(0"})"), "error",
         "Invalid dictation identity", kId + "0"},
        {"cancel of an unknown recording", Before::Uploaded,
         packet(R"({"op":"cancel","id":")" + std::string(32, 'b') + R"("})"), "cancelled", "", std::string(32, 'b')},
        {"3 bytes uploaded", Before::Uploaded, chunk_text(pcm(3)), "error", "Invalid audio bounds"},
        {"3 bytes streamed", Before::Streamed, chunk_text(pcm(3)), "error", "Invalid PCM chunk"},
        {"no bytes streamed", Before::Streamed, chunk_text(""), "error", "Invalid PCM chunk"},
        {"3 bytes streamed at another offset", Before::Streamed,
         packet(R"({"op":"chunk","id":")" + kId + R"(","offset":6,"pcm":")" + pcm(3) + R"("})"), "error",
         "Invalid PCM chunk"},
        {"pcm of 10925 characters", Before::Uploaded, chunk_text(std::string(10'925, 'A')), "error",
         "Audio chunk too large"},
        {"pcm of 10924 characters", Before::Uploaded, chunk_text(pcm(8'193)), "error", "Invalid audio bounds"},
        {"pcm that is no base64", Before::Uploaded, chunk_text("@@@@"), "error", "Invalid audio encoding"},
        {"pcm without its padding", Before::Uploaded, chunk_text("AQE"), "error", "Invalid audio encoding"},
        {"a streamed piece at another offset", Before::Streamed,
         packet(R"({"op":"chunk","id":")" + kId + R"(","offset":2,"pcm":")" + pcm(2) + R"("})"), "error",
         "Audio offset conflict"},
        {"a chunk for another recording", Before::Uploaded,
         packet(R"({"op":"chunk","id":")" + upper + R"(","offset":0,"pcm":")" + pcm(2) + R"("})"), "error",
         "Audio upload identity changed", upper},
        {"a finish for another recording", Before::Uploaded, finish(upper, 8'000, std::string(64, '0')), "error",
         "Recording identity changed", upper},
        {"a finish without a recording", Before::Nothing, finish(kId, 8'000, std::string(64, '0')), "error",
         "No recording to transcribe"},
        {"a chunk without a recording", Before::Nothing, chunk_text(pcm(2)), "error",
         "No audio upload for this recording"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A case that began a recording holds the slot until its peer is destroyed at the end of
        // the loop body, and a Begin needs it free.
        ASSERT_TRUE(eventually([&] { return slot_free(); }));
        PeerDictation peer("7", service_);
        if (c.before != Before::Nothing)
            ASSERT_EQ(phase(handle_dictation_packet(peer, begin(kId, c.before == Before::Streamed))), "recording");
        auto reply = handle_dictation_packet(peer, c.message);
        ASSERT_TRUE(reply);
        EXPECT_EQ(phase(reply), c.phase) << detail(reply);
        EXPECT_EQ(detail(reply), c.detail);
        EXPECT_EQ(reply->find("dictation_reply")->find("id")->as_string(), c.id);
    }
}

// One recording's resends and repeats: a repeated Begin, a resent chunk, a
// conflicting chunk, a short Finish, and an identity spent by a refused Begin.
TEST_F(DictationSlotGuard, RepeatsAndResendsWithinOneRecording) {
    auto offset = [](const std::optional<json::Value>& reply) {
        const json::Value* o = reply ? reply->find("dictation_reply")->find("offset") : nullptr;
        // Stands for a missing offset: the largest 64-bit number equals none of the expected
        // offsets, so an error reply fails the comparison.
        return o ? o->as_u64() : ~std::uint64_t{0};
    };
    std::vector<std::uint8_t> first(8'192), second(8'192);
    for (std::size_t i = 0; i < first.size(); ++i) {
        // Two different patterns: the first bytes are 0 and 7, so sending one buffer in place of
        // the other is always noticed. Both stay within a byte, the second reaching at most 240 +
        // 7 = 247.
        first[i] = static_cast<std::uint8_t>(i % 253);
        second[i] = static_cast<std::uint8_t>(i % 241 + 7);
    }
    {
        SCOPED_TRACE("verified upload");
        PeerDictation peer("7", service_);
        auto started = handle_dictation_packet(peer, begin(kId));
        ASSERT_TRUE(started);
        // Compact, with the keys of every object in sorted order.
        EXPECT_EQ(json::write_compact(*started),
                  R"({"dictation_reply":{"id":")" + kId +
                      R"(","offset":0,"phase":"recording","target":{"entity":"1","generation":"1",)"
                      R"("input":"agent-prompt","workspace":"7"}}})");
        EXPECT_EQ(offset(handle_dictation_packet(peer, chunk(kId, 0, first))), 8'192u);
        EXPECT_EQ(offset(handle_dictation_packet(peer, chunk(kId, 8'192, second))), 16'384u);
        // The answer gives the upload's total, not the end of the resent piece, so the viewer can
        // go on from 16,384.
        EXPECT_EQ(offset(handle_dictation_packet(peer, chunk(kId, 0, first))), 16'384u);
        // The audio is whole after the buffer grew.
        std::vector<std::uint8_t> both = first;
        both.insert(both.end(), second.begin(), second.end());
        ASSERT_TRUE(peer.upload);
        EXPECT_EQ(peer.upload->audio, both);
        // A repeated Begin tells how far the upload is and changes nothing.
        auto again = handle_dictation_packet(peer, begin(kId));
        EXPECT_EQ(phase(again), "recording");
        EXPECT_EQ(offset(again), 16'384u);
        // A verified upload still has its earlier audio and can compare it byte by byte. The
        // difference ends the recording, as the missing upload below shows.
        EXPECT_EQ(detail(handle_dictation_packet(peer, chunk(kId, 0, second))), "Conflicting duplicate audio chunk");
        EXPECT_FALSE(peer.upload);
    }
    {
        SCOPED_TRACE("a repeated Begin in another language");
        ASSERT_TRUE(eventually([&] { return slot_free(); }));
        PeerDictation peer("7", service_);
        ASSERT_EQ(phase(handle_dictation_packet(peer, begin(kId))), "recording");
        const std::string german = packet(
            R"({"op":"begin","id":")" + kId +
            R"(","target":{"workspace":"7","entity":"1","input":"agent-prompt","generation":"1"},"language":"de"})");
        // The identity is the same, but a Begin counts as a repeat only if the rest matches too. A
        // different language ends the running upload and frees its slot.
        EXPECT_EQ(detail(handle_dictation_packet(peer, german)), "A dictation is already in progress on this connection");
        EXPECT_FALSE(peer.upload);
        EXPECT_TRUE(slot_free());
    }
    {
        SCOPED_TRACE("streamed upload");
        ASSERT_TRUE(eventually([&] { return slot_free(); }));
        PeerDictation peer("7", service_);
        ASSERT_EQ(phase(handle_dictation_packet(peer, begin(kId, true))), "recording");
        EXPECT_EQ(offset(handle_dictation_packet(peer, chunk(kId, 0, first))), 8'192u);
        EXPECT_EQ(offset(handle_dictation_packet(peer, chunk(kId, 8'192, second))), 16'384u);
        // A streamed upload accepts its latest piece again. The older piece at offset 0 in the
        // next line is a conflict although its bytes are unchanged, unlike in the verified upload
        // above.
        EXPECT_EQ(offset(handle_dictation_packet(peer, chunk(kId, 8'192, second))), 16'384u);
        EXPECT_EQ(detail(handle_dictation_packet(peer, chunk(kId, 0, first))), "Audio offset conflict");
        EXPECT_FALSE(peer.upload);
    }
    {
        SCOPED_TRACE("a Finish of 7998 bytes");
        ASSERT_TRUE(eventually([&] { return slot_free(); }));
        PeerDictation peer("7", service_);
        // An even length with a correct digest, so that the shortness of the recording is the
        // reason for the refusal.
        const std::vector<std::uint8_t> audio(first.begin(), first.begin() + 7'998);
        const std::string digest = base::sha256_hex(std::string(audio.begin(), audio.end()));
        ASSERT_EQ(phase(handle_dictation_packet(peer, begin(kId))), "recording");
        ASSERT_EQ(offset(handle_dictation_packet(peer, chunk(kId, 0, audio))), 7'998u);
        EXPECT_EQ(detail(handle_dictation_packet(peer, finish(kId, 7'998, digest))),
                  "Audio verification failed or the recording was too short");
        EXPECT_FALSE(peer.upload);
    }
    {
        SCOPED_TRACE("a Begin refused while the host is busy");
        ASSERT_TRUE(eventually([&] { return slot_free(); }));
        PeerDictation peer("7", service_);
        {
            // Holds the slot just for the inner block, so the second Begin meets a free host and
            // is refused for its identity alone. A viewer that was told the host is busy has to
            // retry with a new identity.
            auto held = begin_dictation_session(service_, "recording", 10);
            ASSERT_TRUE(held);
            EXPECT_EQ(detail(handle_dictation_packet(peer, begin(kId))), kBusy);
        }
        ASSERT_TRUE(eventually([&] { return slot_free(); }));
        EXPECT_EQ(detail(handle_dictation_packet(peer, begin(kId))),
                  "Dictation identity already used; start a new recording (reconnect after 256 recordings)");
    }
}

// A Finish whose digest is the right one in upper case fails verification.
TEST_F(DictationSlotGuard, AFinishDigestInUpperCaseFailsVerification) {
    std::vector<std::uint8_t> audio(8'000, 0);
    for (std::size_t i = 0; i < audio.size(); ++i) audio[i] = static_cast<std::uint8_t>(i % 251);
    std::string digest = base::sha256_hex(std::string(audio.begin(), audio.end()));
    // The cast keeps the argument in the range std::toupper accepts where char is signed.
    for (char& ch : digest) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    PeerDictation peer("7", service_);
    ASSERT_EQ(phase(handle_dictation_packet(peer, begin(kId))), "recording");
    ASSERT_EQ(phase(handle_dictation_packet(peer, chunk(kId, 0, audio))), "uploading");
    // The digest is compared as text in lower case, so the same value in capitals does not match.
    EXPECT_EQ(detail(handle_dictation_packet(peer, finish(kId, audio.size(), digest))),
              "Audio verification failed or the recording was too short");
    EXPECT_FALSE(peer.upload);
}

TEST_F(DictationSlotGuard, EveryRequestVariantRefusesUnknownAndRepeatedKeys) {
    const std::string target = R"("target":{"workspace":"7","entity":"1","input":"agent-prompt","generation":"1"})";
    const std::string id = R"("id":")" + kId + R"(")";
    const std::string pcm = R"("pcm":")" + encode_base64(std::vector<std::uint8_t>(4, 1)) + R"(")";
    const std::string sha = R"("sha256":")" + std::string(64, '0') + R"(")";
    // An empty detail marks a request that is accepted. For a chunk and a finish the well-formed
    // case expects an error about the missing recording, which is proof enough that its keys were
    // read.
    struct Case {
        const char* what;
        std::string body;
        std::string detail;  // empty: accepted, answered with phase
        std::string phase;
    };
    // The check covers keys in any position: in the last case the unknown key comes before "op",
    // when the kind of request is not yet known, and is still refused. A repeated key is refused
    // even if both values agree.
    const Case cases[] = {
        {"begin", R"({"op":"begin",)" + id + "," + target + R"(,"language":"en"})", "", "recording"},
        {"begin, unknown key", R"({"op":"begin",)" + id + "," + target + R"(,"language":"en","mode":"x"})",
         "Malformed dictation packet", "error"},
        {"begin, repeated key",
         R"({"op":"begin",)" + id + "," + target + R"(,"language":"en","language":"en"})",
         "Malformed dictation packet", "error"},
        {"begin, repeated live",
         R"({"op":"begin",)" + id + "," + target + R"(,"language":"en","live":false,"live":false})",
         "Malformed dictation packet", "error"},
        {"chunk", R"({"op":"chunk",)" + id + R"(,"offset":0,)" + pcm + "}", "No audio upload for this recording",
         "error"},
        {"chunk, unknown key", R"({"op":"chunk",)" + id + R"(,"offset":0,)" + pcm + R"(,"seq":1})",
         "Malformed dictation packet", "error"},
        {"chunk, repeated key", R"({"op":"chunk",)" + id + R"(,"offset":0,"offset":0,)" + pcm + "}",
         "Malformed dictation packet", "error"},
        {"finish", R"({"op":"finish",)" + id + R"(,"bytes":8000,)" + sha + "}", "No recording to transcribe",
         "error"},
        {"finish, unknown key", R"({"op":"finish",)" + id + R"(,"bytes":8000,)" + sha + R"(,"md5":""})",
         "Malformed dictation packet", "error"},
        {"finish, repeated key", R"({"op":"finish",)" + id + "," + id + R"(,"bytes":8000,)" + sha + "}",
         "Malformed dictation packet", "error"},
        {"cancel", R"({"op":"cancel",)" + id + "}", "", "cancelled"},
        {"cancel, unknown key", R"({"op":"cancel",)" + id + R"(,"reason":"user"})", "Malformed dictation packet",
         "error"},
        {"cancel, repeated key", R"({"op":"cancel",)" + id + "," + id + "}", "Malformed dictation packet", "error"},
        {"cancel, tag after the keys", "{" + id + R"(,"extra":null,"op":"cancel"})", "Malformed dictation packet",
         "error"},
    };
    for (const Case& c : cases) {
        // A fresh peer for each case, so the accepted Begin gives up its slot at the end of the
        // loop body and its identity is not spent for the next case.
        PeerDictation peer("7", service_);
        auto reply = handle_dictation_packet(peer, packet(c.body));
        ASSERT_TRUE(reply) << c.what;
        EXPECT_EQ(phase(reply), c.phase) << c.what;
        EXPECT_EQ(detail(reply), c.detail) << c.what;
        const bool malformed = c.detail == "Malformed dictation packet";
        // A malformed request has no identity to echo; the others were read and answer with their
        // own.
        EXPECT_EQ(reply->find("dictation_reply")->find("id")->as_string(), malformed ? "" : kId) << c.what;
    }
}

TEST_F(DictationSlotGuard, ABeginBeforeTheVoiceSettingsAreReadIsAskedToRetry) {
    // A service whose preferences were never read.
    PeerDictation peer("7", std::make_shared<DictationService>());
    // A Begin is told to retry because the settings may yet allow it. A Cancel in the same state
    // gets the general refusal, since preferences that were not read count as not allowing
    // viewers.
    EXPECT_EQ(detail(handle_dictation_packet(peer, begin(kId))), "Voice settings are still loading; retry");
    EXPECT_EQ(detail(handle_dictation_packet(peer, packet(R"({"op":"cancel","id":")" + kId + R"("})"))),
              "Host dictation disabled or viewer dictation not allowed");
}

TEST_F(DictationSlotGuard, IdentitiesAreUsedOncePerConnection) {
    PeerDictation peer("7", service_);
    auto id_of = [](int i) {
        std::string id = kId;
        const std::string n = std::to_string(i);
        // Overwrites the last digits and keeps the length at 32: for 7 the identity ends in "cde7"
        // and for 255 in "abc255". The replaced digits were letters, so all numbers give different
        // identities.
        id.replace(32 - n.size(), n.size(), n);
        return id;
    };
    for (int i = 0; i < 256; ++i) {
        ASSERT_EQ(phase(handle_dictation_packet(peer, begin(id_of(i)))), "recording") << i;
        // The cancel must free the slot at once, or the next Begin in the loop would find the host
        // busy. It does not give the identity back.
        ASSERT_EQ(phase(handle_dictation_packet(peer, packet(R"({"op":"cancel","id":")" + id_of(i) + R"("})"))),
                  "cancelled");
    }
    // This identity was not used before. It is refused because the connection has spent its 256,
    // and a new connection then accepts the same one.
    EXPECT_EQ(detail(handle_dictation_packet(peer, begin(id_of(999)))),
              "Dictation identity already used; start a new recording (reconnect after 256 recordings)");
    PeerDictation reconnected("7", service_);
    EXPECT_EQ(phase(handle_dictation_packet(reconnected, begin(id_of(999)))), "recording");
}

// A viewer's request is tagged by "op" with four words; any other word is
// refused with the four in their declared order.
TEST(DictationEnvelope, RequestWordsInDeclaredOrder) {
    const std::string words = "expected one of `begin`, `chunk`, `finish`, `cancel`";
    struct Case {
        std::string text;
        std::string result;
    };
    // The words are matched with their case. The column is where reading stopped: 13 characters of
    // envelope, 6 for the brace and the "op" key and 8 for "Cancel" with its quotes make 27, and
    // "pause" is one shorter. The identity "a" passes because this function checks the form of a
    // request; handle_dictation_packet refuses bad identities.
    const Case cases[] = {
        {R"({"dictation":{"op":"cancel","id":"a"}})", "ok"},
        {R"({"dictation":["cancel","a"]})", "ok"},
        {R"({"dictation":{"op":"Cancel","id":"a"}})", "unknown variant `Cancel`, " + words + " at line 1 column 27"},
        {R"({"dictation":{"op":"pause","id":"a"}})", "unknown variant `pause`, " + words + " at line 1 column 26"},
        {R"({"dictation":7})", "invalid type: integer `7`, expected internally tagged enum Request at line 1 column 15"},
    };
    for (const Case& c : cases) {
        auto r = read_dictation_envelope(c.text);
        EXPECT_EQ(r ? std::string("ok") : r.error(), c.result) << c.text;
    }
    // The tag may follow the other keys, so the kind of request cannot depend on "op" being read
    // first.
    auto cancel = read_dictation_envelope(R"({"dictation":{"id":"a","op":"cancel"}})");
    ASSERT_TRUE(cancel) << cancel.error();
    EXPECT_TRUE(std::holds_alternative<CancelRequest>(cancel->dictation.value));
}

}  // namespace
}  // namespace vantoril::dictation
