/*
 * Records one dictation from a microphone and feeds it to LiveAudio until a stop request, silence,
 * the length limit or a failure ends it. PortAudio calls on_audio with raw samples, which go
 * through the CaptureSink towards a ChunkQueue; the loop in capture_microphone takes chunks out,
 * resamples them and pushes them on. The callback side reports trouble to the loop through a
 * shared atomic error flag. The AudioSystem is declared before the stream, so the stream is closed
 * before PortAudio terminates.
 */
#include "features/dictation/capture.h"

#include <portaudio.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <memory>
#include <mutex>

#include "features/dictation/audio.h"

namespace vantoril::dictation {

namespace {

using Clock = std::chrono::steady_clock;

// PortAudio is initialised once per capture and terminated after it, so a
// device plugged in between recordings is seen by the next one.
struct AudioSystem {
    bool ok = false;
    AudioSystem() { ok = Pa_Initialize() == paNoError; }
    ~AudioSystem() {
        // Pa_Terminate has to pair with an initialisation that succeeded, so a failed one is left
        // alone.
        if (ok) Pa_Terminate();
    }
};

// The name is copied into a string because PortAudio owns the device info, which is gone after
// Pa_Terminate.
std::optional<std::string> device_name_or_none(PaDeviceIndex device) {
    if (device == paNoDevice) return std::nullopt;
    const PaDeviceInfo* info = Pa_GetDeviceInfo(device);
    if (!info || !info->name) return std::nullopt;
    return std::string(info->name);
}

enum class Format { I16, I32, U16, F32, F64, Other };
const char* short_name(Format f) {
    switch (f) {
        case Format::I16: return "i16";
        case Format::I32: return "i32";
        case Format::U16: return "u16";
        case Format::F32: return "f32";
        case Format::F64: return "f64";
        case Format::Other: break;
    }
    return "other";
}

struct Configuration {
    std::uint32_t rate = 0;
    int channels = 0;
    Format format = Format::F32;
};

// The device's own configuration: its default rate and up to two of its
// channels, delivered as 32-bit floats. PortAudio converts the device's format
// and tells only the most channels a device can give; ALSA's "default" and
// "pulse" devices claim dozens, so taking them all would refuse the default
// microphone, and two carry every voice a desktop microphone records.
std::optional<Configuration> default_input_configuration(PaDeviceIndex device) {
    const PaDeviceInfo* info = Pa_GetDeviceInfo(device);
    if (!info || info->maxInputChannels < 1 || !(info->defaultSampleRate > 0)) return std::nullopt;
    Configuration c;
    c.rate = static_cast<std::uint32_t>(std::lround(info->defaultSampleRate));
    // A device that claims 32 channels is opened with 2, a mono one with 1.
    c.channels = std::min(info->maxInputChannels, 2);
    c.format = Format::F32;
    return c;
}

// Runs on PortAudio's audio thread. A frame holds one sample per channel, interleaved, so 256
// frames of 2 channels make a span of 512 samples. Sample has to match the sampleFormat the stream
// was opened with, since the untyped input is cast to it. A null input is passed over.
template <class Sample, float (*Convert)(Sample)>
int on_audio(const void* input, void*, unsigned long frames, const PaStreamCallbackTimeInfo*, PaStreamCallbackFlags,
             void* user) {
    auto& sink = *static_cast<CaptureSink*>(user);
    if (input)
        deliver_microphone_buffer<Sample, Convert>(
            sink, std::span<const Sample>(static_cast<const Sample*>(input), frames * sink.channels));
    return paContinue;
}

// Owns the open stream together with the sink its callbacks use. The destructor body runs before
// the members are destroyed, so the stream is aborted and closed while the sink still exists;
// on_finished needs it even then.
struct Stream {
    PaStream* stream = nullptr;
    std::unique_ptr<CaptureSink> sink;
    ~Stream() {
        if (stream) {
            Pa_AbortStream(stream);
            Pa_CloseStream(stream);
        }
    }
};

// Stream errors (a device gone) are reported through the same error flag.
void on_finished(void* user) { static_cast<CaptureSink*>(user)->error->store(true, std::memory_order_release); }

// Opens the stream without starting it. The config has to come from default_input_configuration
// for the same device: that call has found the device info to be non-null, and the latency lookup
// here relies on it.
Result<std::unique_ptr<Stream>> open_microphone_stream(PaDeviceIndex device, const Configuration& config,
                                                       std::shared_ptr<ChunkQueue> queue,
                                                       std::shared_ptr<std::atomic<bool>> error) {
    auto stream = std::make_unique<Stream>();
    stream->sink = std::make_unique<CaptureSink>(CaptureSink{std::move(queue), std::move(error),
                                                             static_cast<std::size_t>(config.channels)});
    PaStreamParameters params{};
    params.device = device;
    params.channelCount = config.channels;
    params.suggestedLatency = Pa_GetDeviceInfo(device)->defaultLowInputLatency;
    PaStreamCallback* callback = nullptr;
    switch (config.format) {
        case Format::I16:
            params.sampleFormat = paInt16;
            callback = &on_audio<std::int16_t, convert_int16_sample>;
            break;
        case Format::I32:
            params.sampleFormat = paInt32;
            callback = &on_audio<std::int32_t, convert_int32_sample>;
            break;
        case Format::F32:
            params.sampleFormat = paFloat32;
            callback = &on_audio<float, convert_float32_sample>;
            break;
        case Format::U16:
        case Format::F64:
        case Format::Other:
            // PortAudio delivers neither; never chosen by default_input_configuration.
            return fail("Unsupported microphone sample format; select another input device");
    }
    if (Pa_OpenStream(&stream->stream, &params, nullptr, config.rate, paFramesPerBufferUnspecified, paClipOff, callback,
                      stream->sink.get()) != paNoError) {
        // Leaves the destructor nothing to abort or close after a failed open.
        stream->stream = nullptr;
        return fail("Cannot open microphone. Check OS privacy permission, device selection and other applications");
    }
    // PortAudio accepts a finished callback only while the stream is stopped, so it is set between
    // opening and starting.
    Pa_SetStreamFinishedCallback(stream->stream, &on_finished);
    return stream;
}

// A saved name has to match exactly, and the lowest device index wins when two inputs share it. A
// saved device that is missing is a failure, with no fall back to the default; an empty name asks
// for the default.
Result<PaDeviceIndex> choose_device(const std::string& wanted) {
    constexpr const char* kUnavailable = "Microphone unavailable. Reconnect it or choose the default microphone";
    if (!wanted.empty()) {
        const PaDeviceIndex count = Pa_GetDeviceCount();
        // A negative count is a PortAudio error code.
        if (count < 0) return fail("Cannot enumerate microphones");
        for (PaDeviceIndex i = 0; i < count; ++i) {
            const PaDeviceInfo* info = Pa_GetDeviceInfo(i);
            if (!info || info->maxInputChannels < 1) continue;
            if (auto name = device_name_or_none(i); name && *name == wanted) return i;
        }
        return fail(kUnavailable);
    }
    const PaDeviceIndex device = Pa_GetDefaultInputDevice();
    if (device == paNoDevice) return fail(kUnavailable);
    return device;
}

}  // namespace

Result<void> capture_microphone(const Preferences& preferences, DictationSession& session, LiveAudio& audio) {
    AudioSystem system;
    if (!system.ok) return fail("Cannot enumerate microphones");
    const PaDeviceIndex device = VANTORIL_TRY(choose_device(preferences.device));
    const std::optional<std::string> chosen_name = device_name_or_none(device);

    const auto config = default_input_configuration(device);
    if (!config) return fail("Microphone configuration unavailable");
    if (config->channels < 1 || config->channels > 8) return fail("Microphone channel count is unsupported");
    Resampler resampler = VANTORIL_TRY(new_resampler(config->rate));
    auto queue = std::make_shared<ChunkQueue>(16);
    auto error = std::make_shared<std::atomic<bool>>(false);
    std::unique_ptr<Stream> stream = VANTORIL_TRY(open_microphone_stream(device, *config, queue, error));
    // Opening a device can take a while, so the deadline and a stop request are checked before any
    // audio flows.
    VANTORIL_TRY(check_session_deadline(session));
    if (session.stop_requested.load(std::memory_order_acquire))
        return fail("Recording stopped before the microphone was ready");
    if (Pa_StartStream(stream->stream) != paNoError) return fail("Microphone could not start; check OS permission");

    std::fprintf(stderr, "Dictation capture: started rate=%u channels=%d format=%s\n", config->rate, config->channels,
                 short_name(config->format));
    // Set only once the stream has started; live_flag clears it on each way out below, failures
    // included.
    session.capture_live.store(true, std::memory_order_release);
    struct LiveFlag {
        DictationSession& s;
        ~LiveFlag() { s.capture_live.store(false, std::memory_order_release); }
    } live_flag{session};
    // The silence timer starts here, so a recording in which nobody speaks also ends after
    // silence_seconds.
    Clock::time_point last_voice = Clock::now(), last_chunk = last_voice, last_check = last_voice;
    std::vector<float> staged;
    staged.reserve(4'096);
    std::uint64_t total = 0;
    float peak = 0.0f;
    const char* reason = nullptr;

    // Truncates to whole seconds: 2.9 seconds count as 2, so a limit of 3 is met only at 3.0.
    auto whole_seconds_since = [](Clock::time_point t) {
        return std::chrono::duration_cast<std::chrono::seconds>(Clock::now() - t).count();
    };
    // Failures in the loop leave through here, so that samples still in staged are wiped first.
    auto end_with = [&](Failure f) -> Result<void> {
        wipe(staged);
        return f;
    };
    // Each round checks the ways to end before it waits for audio. Every break sets reason first,
    // because the closing log line prints it with %s.
    for (;;) {
        if (auto due = check_session_deadline(session); !due) return end_with(due.failure());
        // PortAudio names the default device as it stood at Pa_Initialize; where
        // the sound server moves ALSA's "default" to a new device itself, the
        // stream follows it and this check sees no change.
        if (preferences.device.empty() && whole_seconds_since(last_check) >= 1) {
            last_check = Clock::now();
            const std::optional<std::string> now_name = device_name_or_none(Pa_GetDefaultInputDevice());
            if (now_name != chosen_name) return end_with(fail("Default microphone changed. Retry on the intended device"));
        }
        if (error->load(std::memory_order_acquire))
            return end_with(fail("Microphone changed, disconnected, or its capture queue overflowed. Retry the recording"));
        if (session.stop_requested.load(std::memory_order_acquire)) {
            reason = "requested";
            break;
        }
        if (whole_seconds_since(last_voice) >= preferences.silence_seconds) {
            reason = "silence";
            break;
        }
        // The wait is kept to 50 ms so that a stop request or the deadline is noticed soon even
        // while no audio arrives.
        auto chunk = queue->take_for(std::chrono::milliseconds(50));
        if (!chunk) {
            // A short gap is normal: only a closed queue or 3 whole seconds without a chunk ends
            // the recording.
            if (queue->closed() || whole_seconds_since(last_chunk) >= 3)
                return end_with(fail("Microphone stopped delivering audio. Check the device and retry"));
            continue;
        }
        last_chunk = Clock::now();
        auto resampled = resampler.resample_into(*chunk, staged);
        // The raw chunk is wiped before the result is looked at, so the failure path clears it
        // too.
        wipe(*chunk);
        if (!resampled) {
            if (staged.size() > 959'999) {
                wipe(staged);
                return {};
            }
            return end_with(resampled.failure());
        }
        // Every recording is at most 60 seconds, like a viewer's: what passes the
        // limit is dropped and the recording ends with what it holds, so a long
        // dictation cannot grow without bound while the voice goes on.
        const bool at_limit = total + staged.size() >= kMaxRecordingSamples;
        // With room for 100 samples and 160 staged, the first 100 are kept and the last 60 zeroed.
        // The zeroing comes before resize, which would leave the old values in the vector's spare
        // capacity. A batch that fits exactly loses nothing but still ends the recording through
        // at_limit.
        if (total + staged.size() > kMaxRecordingSamples) {
            std::fill(staged.begin() + static_cast<std::ptrdiff_t>(kMaxRecordingSamples - total), staged.end(), 0.0f);
            staged.resize(kMaxRecordingSamples - total);
        }
        total += staged.size();
        if (!staged.empty()) {
            float square_sum = 0.0f;
            for (float x : staged) {
                peak = std::max(peak, std::fabs(x));
                square_sum += x * x;
            }
            // A mean square above 4e-6 is an RMS level above 0.002. A steady 0.003 gives 9e-6 and
            // restarts the silence timer; 0.001 gives 1e-6 and lets it run on.
            if (square_sum / static_cast<float>(staged.size()) > 4e-6f) last_voice = Clock::now();
        }
        // The push comes before the limit ends the loop, so the last, shortened batch is kept.
        if (auto pushed = push_live_samples(audio, staged); !pushed) return end_with(pushed.failure());
        wipe(staged);
        if (at_limit) {
            reason = "limit";
            break;
        }
    }
    // Multiplying before dividing keeps the milliseconds: 40,000 samples give 2,500 ms.
    std::fprintf(stderr, "Dictation capture: stopped reason=%s audio_ms=%llu peak=%.6f\n", reason,
                 static_cast<unsigned long long>(total * 1000 / 16'000), static_cast<double>(peak));
    return {};
}

// The buffer is ended after success and failure alike; only a failure passes its sentence on.
void run_capture_thread(const Preferences& preferences, DictationSession& session, LiveAudio& audio) {
    auto outcome = capture_microphone(preferences, session, audio);
    finish_live_audio(audio, outcome ? std::nullopt : std::optional<std::string>(outcome.error()));
}

}  // namespace vantoril::dictation
