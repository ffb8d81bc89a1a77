/*
 * Checks the steps audio goes through between a raw microphone buffer and a finished recording.
 * Device samples become floats, interleaved frames are averaged to mono and queued in chunks, a
 * 63-tap filter converts the rate to 16 kHz, and 16-bit byte chunks are joined by offset and
 * decoded back to floats. The resampler keeps history and phase between calls and the assembler
 * extends one growing byte vector, so the order of calls matters in both. Expected values are
 * mostly exact, because scaling by a power of two loses nothing that a float can hold.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <utility>
#include <limits>

#include "features/dictation/audio.h"

namespace vantoril::dictation {
namespace {

// What one delivery leaves behind: the queued chunks in order, and whether the callback raised the
// shared error flag.
struct Delivered {
    std::vector<std::vector<float>> chunks;
    bool error = false;
};

// The converter is a template argument, so each sample type is paired with its own scaling
// function at compile time, as the callback itself requires.
template <class S, float (*C)(S)>
Delivered deliver(std::size_t channels, const std::vector<S>& buffer, std::size_t capacity = 16) {
    // Nothing drains the queue while the buffer is delivered, so the capacity is a hard limit on
    // the number of chunks one call can hand over.
    CaptureSink sink{std::make_shared<ChunkQueue>(capacity), std::make_shared<std::atomic<bool>>(false), channels};
    deliver_microphone_buffer<S, C>(sink, buffer);
    Delivered d;
    while (auto chunk = sink.queue->try_take()) d.chunks.push_back(*chunk);
    d.error = sink.error->load();
    return d;
}

TEST(SampleConverters, ScaleByExactPowersOfTwo) {
    EXPECT_EQ(convert_int16_sample(-32768), -1.0f);
    // 32767 / 32768 needs only 15 significant bits, so the float is exact and can be compared
    // without a tolerance.
    EXPECT_EQ(convert_int16_sample(32767), 0.999969482421875f);
    EXPECT_EQ(convert_int32_sample(std::numeric_limits<std::int32_t>::min()), -1.0f);
    // 2^31 - 1 needs 31 bits and a float holds 24, so the value rounds to 2^31 before scaling and
    // gives exactly 1.0.
    EXPECT_EQ(convert_int32_sample(std::numeric_limits<std::int32_t>::max()), 1.0f) << "rounds up, not below 1";
    EXPECT_EQ(convert_int32_sample(0), 0.0f);
    EXPECT_EQ(convert_float32_sample(1.5f), 1.5f) << "no clamping";
}

TEST(MicrophoneCallback, MixesFramesToMono) {
    // The first frame is +0.5 and -0.5, which average to 0. The second has the same value in both
    // channels and must come out unchanged, which a plain sum would not give.
    const auto d = deliver<std::int16_t, convert_int16_sample>(2, {16384, -16384, 32767, 32767});
    ASSERT_EQ(d.chunks.size(), 1u);
    EXPECT_EQ(d.chunks[0], (std::vector<float>{0.0f, 32767.0f / 32768.0f}));
}

TEST(MicrophoneCallback, CutsBuffersIntoChunksOf2048FramesAndIgnoresAHalfFrame) {
    // 8,195 floats in two channels are 4,097 whole frames and one stray sample. The frames split
    // as 2,048 + 2,048 + 1.
    std::vector<float> buffer(2 * 4097 + 1, 0.25f);
    const auto d = deliver<float, convert_float32_sample>(2, buffer);
    ASSERT_EQ(d.chunks.size(), 3u);
    EXPECT_EQ(d.chunks[0].size(), 2048u);
    EXPECT_EQ(d.chunks[1].size(), 2048u);
    EXPECT_EQ(d.chunks[2].size(), 1u);  // the trailing half frame is dropped
    EXPECT_FALSE(d.error);
}

TEST(MicrophoneCallback, AFullQueueDropsTheRestAndSetsTheErrorFlag) {
    // Three full mono chunks meet a queue with room for two, so the third is refused.
    std::vector<float> buffer(3 * 2048, 0.1f);
    const auto d = deliver<float, convert_float32_sample>(1, buffer, 2);
    EXPECT_EQ(d.chunks.size(), 2u);
    EXPECT_TRUE(d.error);
}

TEST(Resampler, AcceptsRatesFrom8To192Khz) {
    struct Case {
        std::uint64_t rate;
        bool ok;
    };
    // Both limits are inclusive: each accepted edge is paired with the rate one hertz outside it.
    for (const Case c : {Case{7'999, false}, Case{8'000, true}, Case{192'000, true}, Case{192'001, false}}) {
        auto r = new_resampler(c.rate);
        EXPECT_EQ(r.ok(), c.ok) << c.rate;
        if (!r) {
            EXPECT_EQ(r.error(), "Unsupported microphone sample rate (8–192 kHz supported)");
        }
    }
}

TEST(Resampler, TapsSumToOneAndOutputCountFollowsTheRate) {
    struct Case {
        std::uint64_t rate;
        std::size_t input;
        std::size_t output;
    };
    // The expected count is input * 16,000 / rate: 3,000 samples at 48 kHz give 1,000, and 500 at
    // 8 kHz also give 1,000.
    for (const Case c : {Case{16'000, 1'000, 1'000}, Case{48'000, 3'000, 1'000}, Case{8'000, 500, 1'000},
                         Case{44'100, 44'100, 16'000}}) {
        Resampler r = *new_resampler(c.rate);
        float sum = 0.0f;
        for (float t : r.taps()) sum += t;
        EXPECT_NEAR(sum, 1.0f, 1e-6f) << c.rate;
        std::vector<float> out;
        std::vector<float> in(c.input, 0.5f);
        // In slices of odd sizes: the phase carries across calls.
        for (std::size_t at = 0; at < in.size(); at += 97)
            ASSERT_TRUE(r.resample_into(std::span(in).subspan(at, std::min<std::size_t>(97, in.size() - at)), out));
        // 97 leaves a remainder of 1 when divided by 3, so at 48 kHz the slices end in the middle
        // of an output step. A phase reset on each call would change this count.
        EXPECT_EQ(out.size(), c.output) << c.rate;
        // Only the last output is checked, because the first ones still mix the constant with the
        // zeros of the empty history.
        EXPECT_NEAR(out.back(), 0.5f, 1e-4f) << c.rate;  // a constant passes at unit gain
    }
}

// The cut-off is 0.45 of the output rate's half: the centre tap over its
// neighbour is 2c / (w(30) * sin(2πc) / π), whatever the taps were scaled by.
TEST(Resampler, TapsFollowTheCutOffOfTheRate) {
    // c is in cycles per input sample: 0.45 * 16,000 / 48,000 = 0.15 at 48 kHz. At 8 kHz it stays
    // at 0.45 and is not doubled, since the input itself holds nothing above half its own rate.
    for (const auto& [rate, c] : {std::pair{16'000u, 0.45}, std::pair{48'000u, 0.15}, std::pair{8'000u, 0.45}}) {
        Resampler r = *new_resampler(rate);
        // The Hamming window over 63 taps, indices 0 to 62. Tap 31 is the centre, where the window
        // is 1, so only its neighbour needs a weight.
        const double w30 = 0.54 - 0.46 * std::cos(2 * std::numbers::pi * 30 / 62.0);
        // One sample from the centre the sinc is sin(2πc) / π, while at the centre its limit is
        // 2c. Dividing the two taps cancels the common scale that makes the sum one.
        const double neighbour = w30 * std::sin(2 * std::numbers::pi * c) / std::numbers::pi;
        EXPECT_NEAR(r.taps()[31] / r.taps()[30], 2 * c / neighbour, 1e-4) << rate;
        EXPECT_EQ(*std::max_element(r.taps().begin(), r.taps().end()), r.taps()[31]) << rate;
    }
}

// An impulse shows the filter's arithmetic: each output is the tap that lies
// behind the newest sample by the impulse's age.
TEST(Resampler, AnImpulseGivesTheTapsAtTheOutputPhase) {
    struct Case {
        std::uint64_t rate;
        std::size_t step;   // input samples per output sample
        std::size_t first;  // age of the impulse at the first output
    };
    // At 48 kHz the first output comes with the third input, when an impulse at index 0 is already
    // 2 samples old. At 16 kHz it comes at once, with age 0.
    for (const Case c : {Case{16'000, 1, 0}, Case{48'000, 3, 2}}) {
        Resampler r = *new_resampler(c.rate);
        std::vector<float> impulse(64 * c.step, 0.0f);
        impulse[0] = 1.0f;
        std::vector<float> out;
        ASSERT_TRUE(r.resample_into(impulse, out));
        ASSERT_EQ(out.size(), 64u) << c.rate;
        // The bound keeps the tap index within 0 to 62. At 48 kHz the last one compared is m = 20,
        // which reads tap 20 * 3 + 2 = 62.
        for (std::size_t m = 0; m * c.step + c.first < 63; ++m)
            EXPECT_EQ(out[m], r.taps()[m * c.step + c.first]) << c.rate << " output " << m;
        EXPECT_EQ(out.back(), 0.0f) << "the impulse has left the 63-sample history";
    }
}

TEST(Resampler, At8KhzEachInputGivesTwoEqualOutputs) {
    Resampler r = *new_resampler(8'000);
    std::vector<float> out;
    ASSERT_TRUE(r.resample_into(std::vector<float>{0.3f, -0.2f, 0.9f}, out));
    ASSERT_EQ(out.size(), 6u);
    // No new input arrives between the two outputs of a pair, so both are computed from the same
    // history.
    for (std::size_t i = 0; i < 6; i += 2) EXPECT_EQ(out[i], out[i + 1]);
}

TEST(Resampler, ClampsInputAndRefusesNonFiniteSamples) {
    Resampler r = *new_resampler(16'000);
    std::vector<float> out;
    // 63 samples fill the whole history, so the last output is the clamped level times the tap
    // sum, about 1.0. Without clamping it would be about 1.5.
    ASSERT_TRUE(r.resample_into(std::vector<float>(63, 1.5f), out));
    EXPECT_LE(out.back(), 1.0f);
    EXPECT_NEAR(out.back(), 1.0f, 1e-5f);
    std::vector<float> bad{0.1f, std::nanf(""), 0.2f};
    auto refused = r.resample_into(bad, out);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "Invalid microphone sample");
    // 63 outputs from the first call and one from 0.1. The NaN stops the call, so 0.2 behind it
    // gives nothing.
    EXPECT_EQ(out.size(), 64u);  // the sample before the NaN was processed
}

TEST(Resampler, StopsAtSixtySecondsKeepingWhatItMade) {
    Resampler r = *new_resampler(16'000);
    std::vector<float> out;
    // At 16 kHz each input gives one output, so this fills the recording exactly to its limit and
    // the next single sample must be refused.
    std::vector<float> in(kMaxRecordingSamples, 0.1f);
    ASSERT_TRUE(r.resample_into(in, out));
    auto refused = r.resample_into(std::vector<float>{0.1f}, out);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "Recording reached the 60-second limit");
    EXPECT_EQ(out.size(), kMaxRecordingSamples);
}

TEST(AudioChunks, AssembleInOrderAcceptRepeatsAndRefuseGapsAndConflicts) {
    struct Step {
        std::uint64_t offset;
        std::size_t length;
        std::uint8_t fill;
        const char* failure;  // nullptr: accepted
        std::size_t length_after;
    };
    // The steps share one recording and depend on their order. Offsets and lengths are in bytes:
    // 16,000 + 1,000 runs past 16,384 and conflicts although its fill matches, 24,576 leaves a
    // gap, and 8,194 exceeds the largest chunk of 8,192. Odd offsets or lengths would split a
    // two-byte sample.
    const Step steps[] = {
        {0, 8'192, 1, nullptr, 8'192},
        {8'192, 8'192, 2, nullptr, 16'384},
        {0, 8'192, 1, nullptr, 16'384},  // an exact repeat
        {0, 8'192, 9, "Conflicting duplicate audio chunk", 16'384},
        {16'000, 1'000, 2, "Conflicting duplicate audio chunk", 16'384},     // reaches past the end
        {24'576, 8'192, 3, "Missing audio chunk; retry the recording", 16'384},
        {16'384, 0, 3, "Invalid audio bounds", 16'384},
        {16'384, 8'194, 3, "Invalid audio bounds", 16'384},
        {16'385, 2, 3, "Invalid audio bounds", 16'384},
        {16'384, 3, 3, "Invalid audio bounds", 16'384},
    };
    std::vector<std::uint8_t> recording;
    for (const Step& s : steps) {
        std::vector<std::uint8_t> chunk(s.length, s.fill);
        auto r = append_audio_chunk(recording, s.offset, chunk);
        if (s.failure) {
            ASSERT_FALSE(r) << s.offset;
            EXPECT_EQ(r.error(), s.failure) << s.offset;
        } else {
            // gtest evaluates the streamed message only when the expectation fails, so error() is
            // not read from an accepted result.
            EXPECT_TRUE(r) << s.offset << ": " << r.error();
        }
        // Checked after refusals too: a refused chunk must leave the recording at its former
        // length.
        EXPECT_EQ(recording.size(), s.length_after) << s.offset;
    }
}

TEST(AudioChunks, TheLastChunkMayEndExactlyAtSixtySeconds) {
    // 1,916,000 + 4,000 = 1,920,000 bytes, which is 60 s * 16,000 samples * 2 bytes. The second
    // attempt, with 4,002 bytes, is one sample too long.
    std::vector<std::uint8_t> recording(1'916'000, 0);
    EXPECT_TRUE(append_audio_chunk(recording, 1'916'000, std::vector<std::uint8_t>(4'000, 1)));
    std::vector<std::uint8_t> again(1'916'000, 0);
    auto r = append_audio_chunk(again, 1'916'000, std::vector<std::uint8_t>(4'002, 1));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "Invalid audio bounds");
}

// Viewer PCM: little-endian signed pairs over 32,768; an odd last byte is left out.
TEST(ViewerPcm, PairsBecomeSamplesInOrder) {
    // The low byte comes first: 00 80 is 0x8000, or -32,768, giving -1.0, and 00 40 is 16,384,
    // giving 0.5. FF FF is -1, one step below zero.
    const struct {
        std::vector<std::uint8_t> bytes;
        std::vector<float> samples;
    } cases[] = {
        {{}, {}},
        {{0x01}, {}},
        {{0x00, 0x80}, {-1.0f}},
        {{0xFF, 0x7F}, {32767.0f / 32768.0f}},
        {{0x00, 0x40, 0xFF, 0xFF, 0x7F}, {0.5f, -1.0f / 32768.0f}},
    };
    for (const auto& c : cases) EXPECT_EQ(pcm16_to_samples(c.bytes), c.samples) << c.bytes.size() << " bytes";
}

}  // namespace
}  // namespace vantoril::dictation
