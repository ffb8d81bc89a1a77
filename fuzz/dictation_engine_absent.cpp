// The dictation targets start no worker, so the speech engine (whisper.cpp,
// which this build leaves out) is never reached. These stand for the engine's
// functions that the service's worker names, so that the service links; each
// aborts if it is ever reached.
#include <cstdio>
#include <cstdlib>

#include "features/dictation/engine.h"

namespace vantoril::dictation {
namespace {

[[noreturn]] void unreachable(const char* what) {
    std::fprintf(stderr, "fuzz: the speech engine was reached (%s)\n", what);
    std::abort();
}

}  // namespace

void install_whisper_log_callback() { unreachable("install_whisper_log_callback"); }
std::string recognizer_backend_label() { unreachable("recognizer_backend_label"); }
Result<WhisperContext> load_whisper_model(const std::string&) { unreachable("load_whisper_model"); }
Result<std::unique_ptr<WhisperState>> create_decoding_state(const WhisperContext&) {
    unreachable("create_decoding_state");
}
Result<std::string> transcribe_samples(WhisperState&, DictationSession&, std::span<const float>, const std::string&) {
    unreachable("transcribe_samples");
}
WhisperState::~WhisperState() { unreachable("WhisperState::~WhisperState"); }

}  // namespace vantoril::dictation
