/*
 * Brings audio to 16 kHz floats by two paths. Resampler::create designs low-pass taps for one
 * input rate, and resample_into then filters block by block; history, write position and
 * accumulator carry over between calls, so an instance serves one continuous stream. Viewer chunks
 * are instead joined in byte order by append_audio_chunk and decoded by pcm16_to_samples.
 */
#include "features/dictation/audio.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace vantoril::dictation {

float convert_int16_sample(std::int16_t x) { return static_cast<float>(x) * (1.0f / 32768.0f); }
float convert_int32_sample(std::int32_t x) { return static_cast<float>(x) * (1.0f / 2147483648.0f); }

Result<Resampler> Resampler::create(std::uint64_t rate) {
    if (rate < 8'000 || rate > 192'000) return fail("Unsupported microphone sample rate (8–192 kHz supported)");
    Resampler r;
    r.rate_ = rate;
    // Cutoff as a fraction of the input rate: 48 kHz gives 0.15, or 7.2 kHz, just under half the
    // output rate.
    const double c = std::min(16'000.0 / static_cast<double>(rate), 1.0) * 0.45;
    for (int i = 0; i < 63; ++i) {
        const int n = i - 31;
        // The centre tap takes the sinc's limit, since the formula would divide zero by zero
        // there.
        const double h = n == 0 ? 2 * c : std::sin(2 * std::numbers::pi * c * n) / (std::numbers::pi * n);
        const double w = 0.54 - 0.46 * std::cos(2 * std::numbers::pi * i / 62.0);
        r.taps_[static_cast<std::size_t>(i)] = static_cast<float>(w * h);
    }
    float sum = 0.0f;
    for (float t : r.taps_) sum += t;
    for (float& t : r.taps_) t /= sum;
    return r;
}

Result<void> Resampler::resample_into(std::span<const float> input, std::vector<float>& output) {
    for (float x : input) {
        if (!std::isfinite(x)) return fail("Invalid microphone sample");
        const std::size_t newest = position_;
        history_[position_] = std::clamp(x, -1.0f, 1.0f);
        position_ = position_ == 62 ? 0 : position_ + 1;
        accumulator_ += 16'000;
        // At 48 kHz every third input yields an output; at 8 kHz each input yields two equal ones.
        while (accumulator_ >= rate_) {
            accumulator_ -= rate_;
            if (output.size() >= kMaxRecordingSamples) return fail("Recording reached the 60-second limit");
            float y = 0.0f;
            // Adding 63 before subtracting k keeps the unsigned index from wrapping below zero.
            for (std::size_t k = 0; k < 63; ++k) y += taps_[k] * history_[(newest + 63 - k) % 63];
            output.push_back(std::clamp(y, -1.0f, 1.0f));
        }
    }
    return {};
}

Result<void> append_audio_chunk(std::vector<std::uint8_t>& recording, std::uint64_t offset,
                                std::span<const std::uint8_t> chunk) {
    const std::uint64_t n = recording.size();
    const std::uint64_t l = chunk.size();
    if (offset > kMaxRecordingBytes || offset + l > kMaxRecordingBytes || l == 0 || l > 8'192 || offset % 2 != 0 ||
        l % 2 != 0)
        return fail("Invalid audio bounds");
    if (offset < n) {
        // A resend must lie wholly within the stored bytes and match them: with 100 stored, offset
        // 98 and length 4 fails.
        if (offset + l <= n && std::equal(chunk.begin(), chunk.end(), recording.begin() + static_cast<std::ptrdiff_t>(offset)))
            return {};
        return fail("Conflicting duplicate audio chunk");
    }
    if (offset > n) return fail("Missing audio chunk; retry the recording");
    recording.insert(recording.end(), chunk.begin(), chunk.end());
    return {};
}

std::vector<float> pcm16_to_samples(std::span<const std::uint8_t> bytes) {
    std::vector<float> out;
    out.reserve(bytes.size() / 2);
    for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
        // Bytes 0x00, 0x80 form 0x8000, which is -32768 and so gives -1.0.
        const auto v = static_cast<std::int16_t>(static_cast<std::uint16_t>(bytes[i] | (bytes[i + 1] << 8)));
        out.push_back(static_cast<float>(v) / 32768.0f);
    }
    return out;
}

}  // namespace vantoril::dictation
