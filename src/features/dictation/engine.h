#pragma once
// The whisper.cpp engine: the GPU switch, the backend read from the library's
// log, model loading and the transcription of a whole recording.
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>

#include "base/result.h"
#include "features/dictation/session.h"

struct whisper_context;
struct whisper_state;
struct whisper_context_params;

namespace vantoril::dictation {

// The switch from BRINMARSH_VOICE_GPU, read once per process by
// init_voice_gpu_switch_once.
bool read_voice_gpu_switch();
// The rule itself, for a value of the variable (none: unset).
bool voice_gpu_allowed(const std::optional<std::string>& value);

struct BackendPending {};
struct BackendCpu {};
struct BackendGpu {
    std::string label;
};
using RecognizerBackend = std::variant<BackendPending, BackendCpu, BackendGpu>;

void observe_gpu_log_line(std::string_view line);
RecognizerBackend recognizer_backend_state();
std::string recognizer_backend_label();
void mark_cpu_backend();
std::string sanitize_device_label(std::string_view text);
// Forgets what the log said (tests).
void reset_backend_for_tests();

// The log callback given to whisper_log_set; lines go to the backend reader only.
extern "C" void dictation_engine_log_callback(int level, const char* text, void* user) noexcept;
void install_whisper_log_callback();

using WhisperContext = std::shared_ptr<whisper_context>;

struct WhisperState {
    explicit WhisperState(WhisperContext context);
    WhisperState(const WhisperState&) = delete;
    WhisperState& operator=(const WhisperState&) = delete;
    ~WhisperState();
    WhisperContext context;
    whisper_state* state = nullptr;
};

Result<WhisperContext> load_whisper_model(const std::string& path);
// The model file loaded with the given parameters; null when the library refuses it.
WhisperContext load_whisper_context(const std::string& path, const whisper_context_params& params);
Result<std::unique_ptr<WhisperState>> create_decoding_state(const WhisperContext& context);
// 16 kHz mono samples to text; the language is a code or empty (automatic).
Result<std::string> transcribe_samples(WhisperState& state, DictationSession& session, std::span<const float> samples,
                                       const std::string& language);

// Decoding threads: the processors the process may use, at most 8.
int decoding_threads();

// One decoded segment: its text and no-speech probability.
struct Segment {
    std::string text;
    float no_speech = 0.0f;
};
// Segments to the result text: skipped, checked and limited.
Result<std::string> assemble_segments(std::span<const Segment> segments);
// Quiet or unusable input: fewer than 4,000 samples, a non-finite one, or a
// mean square at most 4e-6.
bool is_quiet_or_unusable(std::span<const float> samples);

}  // namespace vantoril::dictation
