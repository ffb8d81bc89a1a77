#pragma once
// Live recognition: the buffer a producer fills while a loop reads it, the
// sliding-window whisper loop and the streaming English recognizer.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "base/result.h"
#include "features/dictation/session.h"

namespace vantoril::dictation {

struct WhisperState;
class StreamingRecognizer;

inline constexpr std::size_t kLiveWindow = 128'000;  // 8 s
inline constexpr std::size_t kLiveStep = 8'000;      // 0.5 s

struct LiveAudio {
    std::mutex lock;
    std::vector<float> samples;
    std::optional<std::string> failure;
    bool ended = false;
};
using LiveAudioRef = std::shared_ptr<LiveAudio>;

Result<void> push_live_samples(LiveAudio& audio, std::span<const float> samples);
void finish_live_audio(LiveAudio& audio, std::optional<std::string> failure);
void drain_live_window(LiveAudio& audio, std::size_t count);

struct WindowFailure {
    std::string text;
};
struct WindowNotReady {};
struct Window {
    std::vector<float> samples;
    bool complete = false;
};
using WindowSnapshot = std::variant<WindowFailure, WindowNotReady, Window>;
WindowSnapshot snapshot_live_window(LiveAudio& audio, std::size_t seen);

// What the whisper loop calls for each window; the engine's transcribe_samples
// in the program, a stand-in in tests of the loop itself.
using WindowTranscriber = std::function<Result<std::string>(std::span<const float>)>;
Result<std::string> run_live_whisper(LiveAudio& audio, DictationSession& session, const WindowTranscriber& transcribe);
Result<std::string> run_live_whisper(LiveAudio& audio, DictationSession& session, WhisperState& state,
                                     const std::string& language);

// The streaming recognizer (sherpa-onnx, loaded at run time).
Result<std::unique_ptr<StreamingRecognizer>> create_streaming_recognizer(const std::filesystem::path& directory,
                                                                         DictationSession& session);
Result<std::string> run_streaming_recognition(StreamingRecognizer& recognizer, LiveAudio& audio,
                                              DictationSession& session);
Result<std::string> streaming_model_path(const std::filesystem::path& directory, const std::string& file);

}  // namespace vantoril::dictation
