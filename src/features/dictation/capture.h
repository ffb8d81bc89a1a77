#pragma once
// Microphone capture of one local recording, through PortAudio: the device,
// its stream, and 16 kHz mono samples into the recording's LiveAudio buffer.
#include <optional>
#include <string>
#include <vector>

#include "base/result.h"
#include "features/dictation/live.h"
#include "features/dictation/preferences.h"
#include "features/dictation/session.h"

namespace vantoril::dictation {

// Records until a stop request, silence, a failure or the session's end.
Result<void> capture_microphone(const Preferences& preferences, DictationSession& session, LiveAudio& audio);
// The capture thread's body: capture, then end the buffer with the sentence, if any.
void run_capture_thread(const Preferences& preferences, DictationSession& session, LiveAudio& audio);

}  // namespace vantoril::dictation
