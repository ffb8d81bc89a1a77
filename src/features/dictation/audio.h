#pragma once
// Audio into 16 kHz mono floats: the sample converters, the microphone data
// callback, the resampler and the assembly of a viewer's 16-bit chunks.
#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "base/channel.h"
#include "base/result.h"

namespace vantoril::dictation {

inline constexpr std::size_t kMaxRecordingSamples = 960'000;  // 60 s at 16 kHz
inline constexpr std::size_t kMaxRecordingBytes = 1'920'000;
inline constexpr std::uint32_t kSampleRate = 16'000;

// PortAudio delivers no unsigned 16-bit or 64-bit float samples, so those two
// formats have no converter and no callback here.
float convert_int16_sample(std::int16_t x);
float convert_int32_sample(std::int32_t x);
inline float convert_float32_sample(float x) { return x; }

// The bounded queue between the audio callback and the capture thread.
using ChunkQueue = base::Channel<std::vector<float>>;

// The converter is the callback's template argument, chosen per format by
// open_microphone_stream, so the callback makes no indirect call per sample.
struct CaptureSink {
    std::shared_ptr<ChunkQueue> queue;
    std::shared_ptr<std::atomic<bool>> error;
    std::size_t channels = 1;
};

// Mixes an interleaved buffer to mono chunks of at most 2,048 samples and
// offers each to the queue; a full or closed queue drops the rest and sets
// the error flag. One member per accepted sample format.
template <class Sample, float (*Convert)(Sample)>
void deliver_microphone_buffer(CaptureSink& sink, std::span<const Sample> buffer) {
    const std::size_t c = sink.channels;
    const std::size_t chunk_len = c * 2048;
    for (std::size_t start = 0; start < buffer.size(); start += chunk_len) {
        const std::size_t end = std::min(buffer.size(), start + chunk_len);
        std::vector<float> mono;
        mono.reserve((end - start) / c);
        for (std::size_t f = start; f + c <= end; f += c) {
            float sum = 0.0f;
            for (std::size_t k = 0; k < c; ++k) sum += Convert(buffer[f + k]);
            mono.push_back(sum / static_cast<float>(c));
        }
        if (sink.queue->offer(std::move(mono)) != base::Offered::Sent) {
            sink.error->store(true, std::memory_order_release);
            return;
        }
    }
}

class Resampler {
public:
    static Result<Resampler> create(std::uint64_t rate);
    // Appends 16 kHz output; stops at the first bad sample or at the 60-second limit.
    Result<void> resample_into(std::span<const float> input, std::vector<float>& output);
    std::uint64_t rate() const { return rate_; }
    const std::array<float, 63>& taps() const { return taps_; }

private:
    std::uint64_t rate_ = 16'000;
    std::uint64_t accumulator_ = 0;
    std::size_t position_ = 0;
    std::array<float, 63> history_{};
    std::array<float, 63> taps_{};
};

inline Result<Resampler> new_resampler(std::uint64_t rate) { return Resampler::create(rate); }

// Places a viewer's chunk of 16-bit samples at its byte offset.
Result<void> append_audio_chunk(std::vector<std::uint8_t>& recording, std::uint64_t offset,
                                std::span<const std::uint8_t> chunk);

// Little-endian 16-bit samples to floats (sample / 32,768).
std::vector<float> pcm16_to_samples(std::span<const std::uint8_t> bytes);

// Overwrites used audio before it is released.
template <class T> void wipe(std::vector<T>& v) {
    std::fill(v.begin(), v.end(), T{});
    v.clear();
}

}  // namespace vantoril::dictation
