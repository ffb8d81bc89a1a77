#pragma once
// The voice preferences: settings.json in the dictation directory.
#include <cstdint>
#include <string>

#include "base/result.h"
#include "json/record.h"

namespace vantoril::dictation {

struct Preferences {
    bool enabled = true;
    bool auto_send = true;
    std::uint8_t silence_seconds = 15;
    bool allow_remote = false;  // remote viewers dictate only once the user allows it
    std::string model = "base";
    std::string engine = "whisper";
    std::uint8_t engine_defaults_revision = 1;
    std::string language;
    std::string device;
    std::string push_key = "F8";
    bool ctrl = false;
    bool shift = false;
    bool alt = false;
    bool operator==(const Preferences&) const = default;
};
const json::RecordDesc& json_record(Preferences*);

inline constexpr std::size_t kMaxPreferencesFile = 8'192;

Preferences default_voice_preferences();
Result<void> validate_voice_preferences(const Preferences& p);
// Revision 0: the engine and model go back to whisper and base, once.
Preferences apply_voice_engine_defaults(Preferences p);
std::string write_voice_preferences_json(const Preferences& p);
Result<Preferences> read_voice_preferences_json(std::string_view bytes);
Preferences load_voice_preferences();
Result<void> save_voice_preferences(const Preferences& p);

// The language rule shared with the peer requests: empty, or at most 16 bytes of a-z and '-'.
bool is_valid_language_code(std::string_view language);

}  // namespace vantoril::dictation
