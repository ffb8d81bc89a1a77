/*
 * Turns audio that is still being recorded into text, with LiveAudio as the mutex-guarded buffer
 * between a producer and one recognition loop. The producer pushes samples and then ends the
 * audio, with or without a failure; the loop ends once it has taken the rest. The whisper loop
 * transcribes a growing window again and again, then drains it when full, while the streaming loop
 * removes small slices as it goes. Both keep a committed text, to which the current part is
 * appended, and publish the draft as the session status.
 */
#include "features/dictation/live.h"

#include <chrono>
#include <cmath>
#include <thread>

#include "base/text.h"
#include "base/utf8.h"
#include "features/dictation/audio.h"
#include "features/dictation/engine.h"
#include "features/dictation/insertion.h"
#include "features/dictation/model.h"
#include "features/dictation/sherpa.h"

namespace vantoril::dictation {

Result<void> push_live_samples(LiveAudio& audio, std::span<const float> samples) {
    std::lock_guard guard(audio.lock);
    if (audio.ended) return fail("Recording already ended");
    // Subtracting avoids an overflowing sum, and cannot wrap because this check keeps the buffer
    // within the limit.
    const bool fits = samples.size() <= kMaxRecordingSamples - audio.samples.size();
    // A block is taken whole or not at all; one NaN or infinite sample refuses it.
    if (!fits || !std::all_of(samples.begin(), samples.end(), [](float x) { return std::isfinite(x); }))
        return fail("Speech decoder cannot keep up with incoming audio");
    audio.samples.insert(audio.samples.end(), samples.begin(), samples.end());
    return {};
}

void finish_live_audio(LiveAudio& audio, std::optional<std::string> failure) {
    std::lock_guard guard(audio.lock);
    // Once this is set, further pushes fail, so a reader that sees it knows that the buffer can
    // only shrink.
    audio.ended = true;
    audio.failure = std::move(failure);
}

void drain_live_window(LiveAudio& audio, std::size_t count) {
    std::lock_guard guard(audio.lock);
    // A count above the buffer's length drains what is there.
    count = std::min(count, audio.samples.size());
    std::fill(audio.samples.begin(), audio.samples.begin() + static_cast<std::ptrdiff_t>(count), 0.0f);
    audio.samples.erase(audio.samples.begin(), audio.samples.begin() + static_cast<std::ptrdiff_t>(count));
}

WindowSnapshot snapshot_live_window(LiveAudio& audio, std::size_t seen) {
    std::lock_guard guard(audio.lock);
    // A failure goes ahead of audio still waiting in the buffer.
    if (audio.failure) return WindowFailure{*audio.failure};
    const std::size_t length = audio.samples.size();
    // While recording, a new window needs 8,000 samples more than the last one read: after 24,000
    // it waits for 32,000. The end of the audio lifts this wait, and the window may then be empty.
    if (audio.ended || length >= seen + kLiveStep) {
        const std::size_t n = std::min(length, kLiveWindow);
        Window w;
        w.samples.assign(audio.samples.begin(), audio.samples.begin() + static_cast<std::ptrdiff_t>(n));
        // Complete means that no audio lies beyond this window. If 150,000 samples remain at the
        // end, the first window holds 128,000 and is not complete; after the drain, the next holds
        // 22,000 and is.
        w.complete = audio.ended && n == length;
        return w;
    }
    return WindowNotReady{};
}

namespace {
bool worth_transcribing(std::span<const float> samples) {
    // 4,000 samples are a quarter of a second at 16 kHz. This also keeps an empty window from the
    // division below.
    if (samples.size() < 4'000) return false;
    double sum = 0.0;
    for (float x : samples) {
        if (!std::isfinite(x)) return false;
        sum += static_cast<double>(x) * x;
    }
    // The mean square must exceed 4e-6, which is a root mean square of 0.002.
    return sum / static_cast<double>(samples.size()) > 0.000004;
}
}  // namespace

Result<std::string> run_live_whisper(LiveAudio& audio, DictationSession& session, const WindowTranscriber& transcribe) {
    std::size_t seen = 0;
    std::string committed, draft;
    for (;;) {
        VANTORIL_TRY(check_session_deadline(session));
        WindowSnapshot snapshot = snapshot_live_window(audio, seen);
        if (auto* failure = std::get_if<WindowFailure>(&snapshot)) return fail(failure->text);
        if (std::holds_alternative<WindowNotReady>(snapshot)) {
            std::this_thread::sleep_for(std::chrono::milliseconds(40));
            continue;
        }
        Window& window = std::get<Window>(snapshot);
        const std::size_t w = window.samples.size();
        // With nothing new, or with a quiet window, the previous draft stands.
        if (w > seen && worth_transcribing(window.samples)) {
            auto text = transcribe(window.samples);
            // The copy is wiped before the result is looked at, so a failed transcription takes
            // the same path.
            wipe(window.samples);
            if (!text) return text.failure();
            // The window is transcribed from its start each time, so its text is added to the
            // committed text and not to the last draft.
            std::string next = committed;
            VANTORIL_TRY(append_transcription(next, *text, false));
            draft = std::move(next);
            if (draft.size() > kMaxRecognisedBytes) return fail("Dictation draft is full; send or edit it before continuing");
            // Transcription may take long; a deadline that passed meanwhile stops the loop before
            // the text is published.
            VANTORIL_TRY(check_session_deadline(session));
            if (!draft.empty()) {
                DictationStatus status = make_dictation_status(window.complete ? "transcribing" : "recording",
                                                               "Live dictation · text may be corrected as you speak");
                status.text = draft;
                // The seconds are those of the current window: 24,000 samples give 1.5.
                status.audio_seconds = static_cast<float>(w) / 16'000.0f;
                set_session_status(session, std::move(status));
            }
        } else {
            wipe(window.samples);
        }
        if (w == kLiveWindow) {
            if (window.complete) break;
            // A full window's text becomes fixed and its samples leave the buffer. Producers only
            // append, so the first 128,000 samples are still those transcribed. seen returns to
            // zero because the next window starts at the new front.
            committed = draft;
            drain_live_window(audio, kLiveWindow);
            seen = 0;
            continue;
        }
        if (window.complete) break;
        seen = w;
    }
    if (!draft.empty()) return draft;
    return fail("No speech recognized. Check your microphone and try again");
}

Result<std::string> run_live_whisper(LiveAudio& audio, DictationSession& session, WhisperState& state,
                                     const std::string& language) {
    return run_live_whisper(audio, session, [&](std::span<const float> samples) {
        return transcribe_samples(state, session, samples, language);
    });
}

Result<std::string> streaming_model_path(const std::filesystem::path& directory, const std::string& file) {
    std::string path = (directory / file).string();
    if (!base::is_valid_utf8(path)) return fail("Speech model path is not UTF-8");
    return path;
}

Result<std::unique_ptr<StreamingRecognizer>> create_streaming_recognizer(const std::filesystem::path& directory,
                                                                         DictationSession& session) {
    const ModelSource source = VANTORIL_TRY(current_model_source());
    // All the files are checked against their size and digest before the library is given their
    // paths.
    for (const ModelFile& entry : source.streaming)
        VANTORIL_TRY(verify_model_file(directory / entry.name, entry, session));
    StreamingModelFiles files;
    // The list is read by position: encoder, decoder, joiner, tokens. current_model_source
    // replaces entries in place and so keeps this order.
    files.encoder = VANTORIL_TRY(streaming_model_path(directory, source.streaming[0].name));
    files.decoder = VANTORIL_TRY(streaming_model_path(directory, source.streaming[1].name));
    files.joiner = VANTORIL_TRY(streaming_model_path(directory, source.streaming[2].name));
    files.tokens = VANTORIL_TRY(streaming_model_path(directory, source.streaming[3].name));
    const SherpaApi* api = VANTORIL_TRY(load_sherpa_api());
    return StreamingRecognizer::create(api, files);
}

Result<std::string> run_streaming_recognition(StreamingRecognizer& recognizer, LiveAudio& audio,
                                              DictationSession& session) {
    auto stream = recognizer.create_stream();
    std::string committed, draft, published;
    for (;;) {
        VANTORIL_TRY(check_session_deadline(session));
        std::vector<float> slice;
        bool finished = false;
        {
            // The lock is held just while up to 1,600 samples, a tenth of a second, are moved out;
            // decoding runs without it, so the producer is not held up.
            std::lock_guard guard(audio.lock);
            if (audio.failure) return fail(*audio.failure);
            const std::size_t n = std::min<std::size_t>(1'600, audio.samples.size());
            slice.assign(audio.samples.begin(), audio.samples.begin() + static_cast<std::ptrdiff_t>(n));
            std::fill(audio.samples.begin(), audio.samples.begin() + static_cast<std::ptrdiff_t>(n), 0.0f);
            audio.samples.erase(audio.samples.begin(), audio.samples.begin() + static_cast<std::ptrdiff_t>(n));
            // Taken under the same lock as the slice, so the last slice is known to be the last.
            finished = audio.ended && audio.samples.empty();
        }
        if (slice.empty() && !finished) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            continue;
        }
        if (!slice.empty()) stream->accept(slice.data(), static_cast<std::int32_t>(slice.size()));
        wipe(slice);
        if (finished) {
            // Half a second of silence follows the last audio, giving the model the trailing
            // context it needs to decode the final words.
            const std::vector<float> silence(8'000, 0.0f);
            stream->accept(silence.data(), static_cast<std::int32_t>(silence.size()));
            stream->input_finished();
        }
        // One slice may make several decoding steps possible, or none; the deadline is checked
        // before each.
        while (stream->ready()) {
            VANTORIL_TRY(check_session_deadline(session));
            stream->decode();
        }
        const auto text = stream->text();
        if (!text) return fail("Streaming recognizer returned no result");
        std::string next = committed;
        VANTORIL_TRY(append_transcription(next, base::trim_unicode_white_space(*text), false));
        draft = std::move(next);
        if (draft.size() > kMaxRecognisedBytes)
            return fail("Dictation draft is full; review or send it before continuing");
        // Many slices leave the text as it was; the status is set only when it changed.
        if (draft != published) {
            DictationStatus status = make_dictation_status(finished ? "transcribing" : "recording", "");
            status.text = draft;
            set_session_status(session, std::move(status));
            published = draft;
        }
        if (finished) break;
        if (stream->is_endpoint()) {
            // At an endpoint the utterance's text is fixed before the stream is reset, since the
            // text read after that belongs to the next utterance.
            committed = draft;
            stream->reset();
        }
    }
    if (draft.empty()) return fail("No speech recognized");
    return draft;
}

}  // namespace vantoril::dictation
