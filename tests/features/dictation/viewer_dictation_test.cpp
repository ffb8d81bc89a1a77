// A viewer dictates into an agent prompt of the host over the in-process
// link: the host's document server passes the dictation messages to its
// dictation, which transcribes the upload with the generated speech model
// and sends the text back; viewers are refused until the host allows them.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>

#include "app/viewer_dictation.h"
#include "base/sha256.h"
#include "document_sync/linked_host.h"
#include "features/dictation/audio.h"
#include "features/dictation/preferences.h"
#include "features/dictation/service.h"
#include "features/dictation/viewer_packets.h"
#include "features/dictation/viewer_recorder.h"
#include "support/files.h"
#include "support/run_program.h"
#include "tiny_whisper_model.h"
#include "support/wait.h"

namespace vantoril::dictation {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using document_sync::intake_fixture::FakeWindow;
using document_sync::intake_fixture::LinkedHost;

// The fake window's workspace: the one the viewer's session is admitted to.
constexpr std::uint64_t kHostWorkspace = 5;

// Gives each test its own profile folder, the generated model and a running dictation service.
// Tests then talk to the host either with raw packets (send_all, replies_until) or through the
// viewer's own state (port_of, hearing, settle). Both ways move only while the test pumps the
// host.
class ViewerDictation : public ::testing::Test {
protected:
    void SetUp() override {
        // Process id and test name keep tests that run at the same time out of each other's
        // folders.
        root_ = fs::temp_directory_path() / ("viewer-dictation-" + std::to_string(::getpid()) + "-" +
                                             ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(root_);
        ::setenv("XDG_DATA_HOME", (root_ / "data").c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", (root_ / "config").c_str(), 1);
        // This has to come before the service starts, so that the threads it creates inherit the
        // narrowed processor mask.
        test::limit_to_two_processors();
        const fs::path dir = root_ / "data" / "Brinmarsh" / "AgentQuarryden" / "data" / "dictation";
        fs::create_directories(dir);
        const std::string model = test::tiny_whisper_model();
        // The stream is a temporary, so the file is flushed and closed at the end of this
        // statement, before the service can look for it.
        std::ofstream(dir / "ggml-base.bin", std::ios::binary) << model;
        // Size and digest are computed from the bytes just written, so the listing still matches
        // when the generated model changes.
        std::ofstream(root_ / "source.json") << R"({"base_url":"https://127.0.0.1:1","models":[{"name":"base","size":)"
                                             << model.size() << R"(,"digest":")" << base::sha256_hex(model) << R"("}]})";
        ::setenv("BRINMARSH_VOICE_MODEL_SOURCE", (root_ / "source.json").c_str(), 1);
        // The permission for viewers is left at its default here; the refusal test relies on that
        // default being off.
        Preferences p = default_voice_preferences();
        p.language = "en";
        ASSERT_TRUE(save_voice_preferences(p));
        service_ = start_dictation_service();
        // The result of the wait is not used: the assertion after it is what stops the test when
        // loading took too long.
        vantoril::test::wait_until([&] { return bool(service_->loaded); });
        ASSERT_TRUE(service_->loaded);
    }
    void TearDown() override {
        // The service is stopped first, so that it no longer works with the model or settings when
        // the folder is deleted.
        stop_dictation_service(service_);
        ::unsetenv("BRINMARSH_VOICE_MODEL_SOURCE");
        fs::remove_all(root_);
    }
    void allow_viewers(bool allowed) {
        // Starts from the current preferences, so the language set in SetUp survives and only the
        // permission changes.
        Preferences p = current_voice_preferences(*service_);
        p.allow_remote = allowed;
        ASSERT_TRUE(apply_voice_preferences(*service_, p));
    }
    // The viewer's recording: a spoken phrase at 16 kHz as the wire's PCM bytes.
    std::vector<std::uint8_t> spoken_phrase() {
        const test::ProgramRun spoke = test::run_program(
            {"/usr/bin/espeak-ng", "-w", (root_ / "speech.wav").string(), "write this down please"});
        EXPECT_EQ(spoke.exit_code, 0) << "espeak-ng is needed: " << spoke.err;
        const std::string wav = test::read_file(root_ / "speech.wav");
        // A plain WAV header is 44 bytes; anything shorter has no samples to return, and the reads
        // at fixed offsets below would run past the end.
        if (wav.size() < 44) return {};
        std::uint32_t rate = 0;
        // In a WAV file whose format chunk comes first, the sample rate is at byte 24. It is read
        // from the file because the synthesizer chooses its own rate.
        std::memcpy(&rate, wav.data() + 24, 4);
        std::string data;
        // Walks the chunks after the 12-byte RIFF header, each with a 4-byte name and a 4-byte
        // size. A 16-byte format chunk at 12 leads to 12 + 8 + 16 = 36; if "data" is there, its
        // samples start at 44.
        for (std::size_t at = 12; at + 8 <= wav.size();) {
            std::uint32_t size = 0;
            std::memcpy(&size, wav.data() + at + 4, 4);
            if (wav.compare(at, 4, "data") == 0) {
                // substr stops at the end of the file, so a declared size larger than what follows
                // gives just the bytes present.
                data = wav.substr(at + 8, size);
                break;
            }
            at += 8 + size;
        }
        // The mask drops an odd last byte, so that only whole 16-bit samples are converted: 5
        // bytes count as 4.
        const std::vector<float> native =
            pcm16_to_samples(std::span(reinterpret_cast<const std::uint8_t*>(data.data()), data.size() & ~std::size_t{1}));
        auto resampler = new_resampler(rate);
        EXPECT_TRUE(resampler.ok());
        std::vector<float> at_16k;
        EXPECT_TRUE(resampler.value().resample_into(native, at_16k).ok());
        return floats_to_pcm16(at_16k);
    }
    // The host's replies until one satisfies `done`, pumping the host's window.
    std::vector<HostDictationReply> replies_until(LinkedHost& host,
                                                  const std::function<bool(const HostDictationReply&)>& done,
                                                  std::chrono::seconds limit = 120s) {
        // Keeps every readable reply, not just the matching one, so that callers can check the
        // phases on the way. On success the matching reply is the last element, which is why
        // callers look at back().
        std::vector<HostDictationReply> seen;
        const auto until = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < until) {
            host.pump();
            for (const json::Value& message : host.viewer->take_dictation_replies()) {
                auto reply = read_host_dictation_reply(message);
                EXPECT_TRUE(reply) << json::write_compact(message);
                // An unreadable reply fails the test, but the wait goes on, so later replies still
                // show up in the result.
                if (!reply) continue;
                seen.push_back(*reply);
                if (done(*reply)) return seen;
            }
            std::this_thread::sleep_for(10ms);
        }
        // This failure does not end the test: the caller receives what did arrive, and its last
        // element is then not the reply that was waited for.
        ADD_FAILURE() << "no such reply within the time";
        return seen;
    }
    // Sends the packets, waiting while the viewer's dictation queue is full.
    static void send_all(LinkedHost& host, const std::vector<std::string>& packets) {
        for (const std::string& p : packets) {
            // The limit holds for one packet, not for the whole list. Pumping the host between
            // attempts is what drains the queue; sleeping alone would never make room.
            const auto until = std::chrono::steady_clock::now() + 30s;
            while (!host.viewer->send_dictation(p).ok()) {
                ASSERT_LT(std::chrono::steady_clock::now(), until);
                host.pump();
                std::this_thread::sleep_for(5ms);
            }
        }
    }
    // The viewer link of the in-process host as the viewer's recording uses it.
    static ViewerDictationPort port_of(LinkedHost& host, bool connected = true) {
        // The callbacks hold the host by reference, so the host must outlive the port; the tests
        // declare it first.
        ViewerDictationPort port;
        port.open = [&host, connected]() -> Result<void> {
            // Only opening fails for a link that is not connected; send and replies would still
            // reach the host, so the refusal has to come from the open step.
            if (!connected) return fail(std::string(document_sync::kNotConnected));
            return host.viewer->open_dictation();
        };
        port.send = [&host](std::string packet) { return host.viewer->send_dictation(std::move(packet)); };
        port.replies = [&host] { return host.viewer->take_dictation_replies(); };
        return port;
    }
    // A microphone that hears `samples` and ends when asked to stop.
    static AudioRecorder hearing(std::vector<float> samples) {
        // The samples are captured by value because the recorder outlives the call that made it.
        // It blocks until stopped or cancelled, so it must not run on the test's own thread, which
        // is the one that asks it to stop.
        return [samples](DictationSession& session) -> Result<std::vector<float>> {
            while (!session.stop_requested && !session.cancelled) std::this_thread::sleep_for(2ms);
            return samples;
        };
    }
    // Pumps host and viewer until the recording leaves the activity states.
    static void settle(LinkedHost& host, ViewerDictationState& d, const ViewerDictationPort& port) {
        // Reaching the time limit is not reported here; the caller has to check the final state.
        const auto until = std::chrono::steady_clock::now() + 120s;
        while (is_dictation_activity_state(d.state) && std::chrono::steady_clock::now() < until) {
            host.pump();
            pump_viewer_dictation(d, port);
            std::this_thread::sleep_for(5ms);
        }
    }
    std::vector<float> spoken_samples() {
        const std::vector<std::uint8_t> pcm = spoken_phrase();
        return pcm16_to_samples(pcm);
    }
    // The companion is bound to one workspace, which is what lets the host refuse a target in
    // another one.
    std::shared_ptr<document_sync::ChannelCompanion> companion() {
        return app::viewer_dictation_companion(kHostWorkspace, service_);
    }

    fs::path root_;
    ServiceRef service_;
};

TEST_F(ViewerDictation, AnUploadedRecordingComesBackAsTextForTheTarget) {
    allow_viewers(true);
    FakeWindow window;
    LinkedHost host(window, "inc-1", document_sync::intake_fixture::kNow, companion());
    // Wait until the viewer holds the document's records, so that dictation is opened on a link
    // that is already admitted.
    ASSERT_TRUE(host.pump_until([&] { return host.viewer->snapshot().records != nullptr; }));

    ASSERT_TRUE(host.viewer->open_dictation().ok());
    auto capabilities = replies_until(host, [](const HostDictationReply& r) { return r.phase == "capabilities"; });
    ASSERT_FALSE(capabilities.empty());
    EXPECT_TRUE(capabilities.back().available);
    // The capabilities reply belongs to no recording; its id carries the name of the protocol
    // instead.
    EXPECT_EQ(capabilities.back().id, "polvane-dictation-v1");
    EXPECT_EQ(capabilities.back().detail, "Transcription runs privately on this host");

    const std::vector<std::uint8_t> pcm = spoken_phrase();
    // 8,000 bytes are 4,000 samples, a quarter of a second at 16 kHz. This catches a failed
    // synthesis before it shows up as a refusal for a short recording.
    ASSERT_GT(pcm.size(), 8'000u);
    const Target target = make_dictation_target(kHostWorkspace, 10, 1, "agent-prompt");
    const std::string id = new_recording_identity().value();
    send_all(host, recording_packets(id, target, "en", pcm));
    // Any final phase ends the wait, so an error is reported at once with its detail instead of
    // after the full time limit.
    const auto replies = replies_until(host, [&](const HostDictationReply& r) {
        return r.id == id && (r.phase == "done" || r.phase == "error" || r.phase == "cancelled");
    });
    ASSERT_FALSE(replies.empty());
    std::vector<std::string> phases;
    for (const HostDictationReply& r : replies) phases.push_back(r.phase);
    EXPECT_EQ(phases.front(), "recording");
    EXPECT_NE(std::find(phases.begin(), phases.end(), "uploading"), phases.end());
    EXPECT_NE(std::find(phases.begin(), phases.end(), "transcribing"), phases.end());
    const HostDictationReply& last = replies.back();
    EXPECT_EQ(last.phase, "done") << last.detail;
    ASSERT_TRUE(last.target);
    EXPECT_EQ(*last.target, target);
    // The generated model says one word for whatever it hears.
    std::string text;
    // Text may be spread over several replies, so the parts are joined before comparing.
    for (const HostDictationReply& r : replies)
        if (r.text) text += *r.text;
    EXPECT_EQ(text, "w3");
    EXPECT_FALSE(host.server_ended());
}

TEST_F(ViewerDictation, ViewersAreRefusedUntilTheHostAllowsThem) {
    FakeWindow window;
    LinkedHost host(window, "inc-1", document_sync::intake_fixture::kNow, companion());
    ASSERT_TRUE(host.pump_until([&] { return host.viewer->snapshot().records != nullptr; }));
    ASSERT_TRUE(host.viewer->open_dictation().ok());
    auto capabilities = replies_until(host, [](const HostDictationReply& r) { return r.phase == "capabilities"; });
    ASSERT_FALSE(capabilities.empty());
    EXPECT_FALSE(capabilities.back().available);
    EXPECT_EQ(capabilities.back().detail,
              "On the desktop host, enable Voice, install a speech model, and enable requests from authenticated viewers");
    const Target target = make_dictation_target(kHostWorkspace, 10, 1, "agent-prompt");
    const std::string id = new_recording_identity().value();
    // Sent although the capabilities already said no: the host must refuse the recording itself
    // and not rely on the viewer to hold back.
    send_all(host, {begin_packet(id, target, "")});
    auto refused = replies_until(host, [&](const HostDictationReply& r) { return r.id == id; });
    ASSERT_FALSE(refused.empty());
    EXPECT_EQ(refused.back().phase, "error");
    EXPECT_EQ(refused.back().detail, "Host dictation disabled or viewer dictation not allowed");

    // Allowed: a target in another workspace is still refused, one of this workspace starts a recording.
    allow_viewers(true);
    // A fresh id keeps the replies to this request apart from those to the first one.
    const std::string other = new_recording_identity().value();
    send_all(host, {begin_packet(other, make_dictation_target(kHostWorkspace + 1, 10, 1, "agent-prompt"), "")});
    auto elsewhere = replies_until(host, [&](const HostDictationReply& r) { return r.id == other; });
    ASSERT_FALSE(elsewhere.empty());
    EXPECT_EQ(elsewhere.back().detail, "Dictation target does not belong to this admitted workspace");
    // The id refused earlier is used again, so a refusal must not leave it marked as taken.
    send_all(host, {begin_packet(id, target, "")});
    auto started = replies_until(host, [&](const HostDictationReply& r) { return r.id == id; });
    ASSERT_FALSE(started.empty());
    EXPECT_EQ(started.back().phase, "recording");
    send_all(host, {cancel_packet(id)});
    auto cancelled = replies_until(host, [&](const HostDictationReply& r) { return r.id == id; });
    ASSERT_FALSE(cancelled.empty());
    EXPECT_EQ(cancelled.back().phase, "cancelled");
    // The document protocol goes on beside it.
    EXPECT_FALSE(host.server_ended());
}

TEST_F(ViewerDictation, TheViewersRecordingGoesToTheHostAndItsTextLandsInTheDraft) {
    allow_viewers(true);
    FakeWindow window;
    LinkedHost host(window, "inc-1", document_sync::intake_fixture::kNow, companion());
    ASSERT_TRUE(host.pump_until([&] { return host.viewer->snapshot().records != nullptr; }));
    const ViewerDictationPort port = port_of(host);
    const Target target = make_dictation_target(kHostWorkspace, 10, 1, "agent-prompt");
    ViewerDictationState d;
    viewer_dictation_clicked(d, port, hearing(spoken_samples()), target, "en");
    // The host has not been pumped since the click, so the control must show the recording without
    // waiting for an answer. Another input of the same workspace, 11 instead of 10, stays idle.
    EXPECT_EQ(viewer_control_state(d, target), "recording");
    EXPECT_EQ(viewer_control_state(d, make_dictation_target(kHostWorkspace, 11, 1, "agent-prompt")), "idle");
    // A second click stops the recording; it is uploaded and transcribed on the host.
    viewer_dictation_clicked(d, port, hearing({}), target, "en");
    std::vector<std::string> states;
    // The loop of settle(), written out here to note each change of state on the way.
    const auto until = std::chrono::steady_clock::now() + 120s;
    while (is_dictation_activity_state(d.state) && std::chrono::steady_clock::now() < until) {
        host.pump();
        pump_viewer_dictation(d, port);
        if (states.empty() || states.back() != d.state) states.push_back(d.state);
        std::this_thread::sleep_for(5ms);
    }
    EXPECT_EQ(d.state, "done") << d.detail;
    EXPECT_EQ(d.available, std::optional<bool>(true));
    EXPECT_NE(std::find(states.begin(), states.end(), "uploading"), states.end());
    std::string draft = "Note:";
    // Inserting into the wrong input must fail without using up the text, because the right one
    // still has to receive it in the next step. There "Note:" and "w3" are joined with a space.
    EXPECT_FALSE(insert_viewer_text(d, draft, make_dictation_target(kHostWorkspace, 11, 1, "agent-prompt")));
    ASSERT_TRUE(insert_viewer_text(d, draft, target));
    EXPECT_EQ(draft, "Note: w3");
    EXPECT_TRUE(d.outgoing.empty());
}

TEST_F(ViewerDictation, TheViewersControlShowsTheRefusals) {
    struct Case {
        const char* name;
        bool allowed;
        bool connected;
        double seconds;  // of speech the microphone hears
        const char* detail;
    };
    // When viewers are not allowed, the control shows the sentence from the host's capabilities,
    // not the shorter one that answers a begin packet.
    const Case cases[] = {
        {"viewers not allowed", false, true, 1.0,
         "On the desktop host, enable Voice, install a speech model, and enable requests from authenticated viewers"},
        {"link not connected", true, false, 1.0, "Remote workspace is not connected"},
        {"recording too short", true, true, 0.1, "Audio verification failed or the recording was too short"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Set in every case because the service is shared by all of them: the second needs the
        // permission that the first took away.
        allow_viewers(c.allowed);
        FakeWindow window;
        LinkedHost host(window, "inc-1", document_sync::intake_fixture::kNow, companion());
        ASSERT_TRUE(host.pump_until([&] { return host.viewer->snapshot().records != nullptr; }));
        const ViewerDictationPort port = port_of(host, c.connected);
        const Target target = make_dictation_target(kHostWorkspace, 10, 1, "agent-prompt");
        ViewerDictationState d;
        // A constant level is enough, since no case gets as far as a transcript. 0.1 seconds give
        // 1,600 samples and one second gives 16,000.
        const std::vector<float> heard(static_cast<std::size_t>(c.seconds * 16'000), 0.25f);
        viewer_dictation_clicked(d, port, hearing(heard), target, "");
        // The recorder returns its samples only once it is asked to stop, so stopping right after
        // the click loses nothing.
        stop_viewer_recording(d);
        settle(host, d, port);
        EXPECT_EQ(d.state, "error");
        EXPECT_EQ(d.detail, c.detail);
        std::string draft = "kept";
        // A refused recording has no text to insert, and the draft must stay as it was.
        EXPECT_FALSE(insert_viewer_text(d, draft, target));
        EXPECT_EQ(draft, "kept");
    }
}

TEST_F(ViewerDictation, AnAbandonedOrCancelledViewerRecordingEndsOnTheHostToo) {
    allow_viewers(true);
    FakeWindow window;
    LinkedHost host(window, "inc-1", document_sync::intake_fixture::kNow, companion());
    ASSERT_TRUE(host.pump_until([&] { return host.viewer->snapshot().records != nullptr; }));
    const ViewerDictationPort port = port_of(host);
    const Target target = make_dictation_target(kHostWorkspace, 10, 1, "agent-prompt");
    ViewerDictationState d;
    // The control drawn in this frame keeps the recording; one frame without it cancels it.
    viewer_dictation_clicked(d, port, hearing(spoken_samples()), target, "en");
    // The mark counts for one frame: the first call uses it up and keeps the recording, and the
    // second finds it unset and cancels.
    d.seen = true;
    end_viewer_dictation_frame(d, true);
    EXPECT_EQ(d.state, "recording");
    end_viewer_dictation_frame(d, true);
    EXPECT_EQ(d.state, "cancelled");
    EXPECT_TRUE(d.outgoing.empty());  // nothing had gone to the host

    // Uploaded, then cancelled by a click: the host is told and answers "cancelled".
    viewer_dictation_clicked(d, port, hearing(spoken_samples()), target, "en");
    stop_viewer_recording(d);
    const auto until = std::chrono::steady_clock::now() + 60s;
    // Pumps only until the state leaves "recording", so that the click below meets an upload or
    // transcription still under way.
    while (d.state == "recording" && std::chrono::steady_clock::now() < until) {
        host.pump();
        pump_viewer_dictation(d, port);
        std::this_thread::sleep_for(2ms);
    }
    // Had the recording already ended, the next click would start a new one instead of cancelling
    // this one.
    ASSERT_TRUE(is_dictation_activity_state(d.state)) << d.state << " " << d.detail;
    // Copied now because d is used again for the next recording, which gets its own id.
    const std::string id = d.id;
    // This click has the port, so the cancel goes out with it: nothing pumps the viewer's side
    // before the host's answer is awaited.
    viewer_dictation_clicked(d, port, hearing({}), target, "en");
    EXPECT_EQ(d.state, "cancelled");
    // The phase is checked along with the id, since replies about the upload's progress can still
    // arrive before the cancellation.
    auto cancelled = replies_until(host, [&](const HostDictationReply& r) { return r.id == id && r.phase == "cancelled"; });
    ASSERT_FALSE(cancelled.empty());
    EXPECT_EQ(cancelled.back().phase, "cancelled");

    // Given up without its link (a recording of another input starts): the
    // cancel waits until the link is drawn again.
    viewer_dictation_clicked(d, port, hearing(spoken_samples()), target, "en");
    stop_viewer_recording(d);
    const auto again = std::chrono::steady_clock::now() + 60s;
    while (d.state == "recording" && std::chrono::steady_clock::now() < again) {
        host.pump();
        pump_viewer_dictation(d, port);
        std::this_thread::sleep_for(2ms);
    }
    ASSERT_TRUE(is_dictation_activity_state(d.state)) << d.state << " " << d.detail;
    const std::string later = d.id;
    // No port is passed here, so the cancel can only be queued. Exactly one packet may remain: any
    // unsent part of the upload has to be gone.
    abandon_viewer_dictation(d);
    EXPECT_EQ(d.state, "cancelled");
    ASSERT_EQ(d.outgoing.size(), 1u);
    // Pumping must send the queued packet even though the state is already "cancelled"; otherwise
    // the host would never hear that the recording was given up.
    pump_viewer_dictation(d, port);
    EXPECT_TRUE(d.outgoing.empty());
    auto ended = replies_until(host, [&](const HostDictationReply& r) { return r.id == later && r.phase == "cancelled"; });
    ASSERT_FALSE(ended.empty());
}

}  // namespace
}  // namespace vantoril::dictation
