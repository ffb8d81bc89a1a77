/*
 * Reads, checks and writes the voice preferences as one small JSON file, and falls back to the
 * defaults when that file can't be used. Loading is a chain: file type and size checks, a bounded
 * read, parsing, the one-time engine reset, then validation. A failure at any link gives the full
 * defaults, not a half-read record. Saving validates before it touches the disk, with the same
 * rules, so a value refused on save is refused on load too.
 */
#include "features/dictation/preferences.h"

#include <sys/stat.h>

#include <filesystem>

#include <fmt/format.h>

#include "features/dictation/model.h"
#include "json/writer.h"
#include "platform/file_replacement.h"
#include "platform/private_files.h"

namespace vantoril::dictation {

namespace fs = std::filesystem;

namespace {
// A file that lacks the field must read as revision 0, although a fresh Preferences starts at 1.
// With the struct's default here, such a file would skip the reset in apply_voice_engine_defaults.
std::uint8_t absent_revision() { return 0; }
}  // namespace

const json::RecordDesc& json_record(Preferences*) {
    using P = Preferences;
    // Static, so the captureless lambdas below can name it.
    static const P d = default_voice_preferences();
    static const json::FieldDesc fields[] = {
        json::defaulted<&P::enabled, [] { return d.enabled; }>("enabled"),
        json::defaulted<&P::auto_send, [] { return d.auto_send; }>("auto_send"),
        json::defaulted<&P::silence_seconds, [] { return d.silence_seconds; }>("silence_seconds"),
        json::defaulted<&P::allow_remote, [] { return d.allow_remote; }>("allow_remote"),
        json::defaulted<&P::model, [] { return d.model; }>("model"),
        json::defaulted<&P::engine, [] { return d.engine; }>("engine"),
        json::defaulted<&P::engine_defaults_revision, &absent_revision>("engine_defaults_revision"),
        json::defaulted<&P::language, [] { return d.language; }>("language"),
        json::defaulted<&P::device, [] { return d.device; }>("device"),
        json::defaulted<&P::push_key, [] { return d.push_key; }>("push_key"),
        json::defaulted<&P::ctrl, [] { return d.ctrl; }>("ctrl"),
        json::defaulted<&P::shift, [] { return d.shift; }>("shift"),
        json::defaulted<&P::alt, [] { return d.alt; }>("alt"),
    };
    static const json::RecordDesc desc{"struct Preferences", fields, /*open=*/true};
    return desc;
}

Preferences default_voice_preferences() { return Preferences{}; }

bool is_valid_language_code(std::string_view language) {
    // The size counts bytes, and an empty string passes because the loop finds nothing to refuse.
    // So "pt-br" passes, while "pt-BR" and "pt_br" fail.
    if (language.size() > 16) return false;
    for (char c : language)
        if (!((c >= 'a' && c <= 'z') || c == '-')) return false;
    return true;
}

Result<void> validate_voice_preferences(const Preferences& p) {
    // The first broken rule decides the sentence, so a record with several faults reports just one
    // of them.
    if (p.engine != "whisper" && p.engine != "streaming-en") return fail("Unknown speech engine");
    // Both ends are allowed: 3 and 16 pass, 2 and 17 fail.
    if (p.silence_seconds < 3 || p.silence_seconds > 16)
        return fail(fmt::format("Silence wait must be {} to {} seconds", 3, 16));
    if (p.model != "base" && p.model != "small" && p.model != "large-v3-turbo-q8_0")
        return fail("Choose multilingual base, small or large-v3-turbo");
    if (!is_valid_language_code(p.language))
        return fail("Use an ISO language code such as pt, ja, en, or leave it empty for automatic detection");
    // The match is on exact text, so "f8" is refused.
    const bool key_ok = p.push_key == "F6" || p.push_key == "F7" || p.push_key == "F8" || p.push_key == "F9" ||
                        p.push_key == "F10";
    if (!key_ok || p.device.size() > 512) return fail("Invalid microphone/shortcut preference");
    return {};
}

Preferences apply_voice_engine_defaults(Preferences p) {
    // Stamping revision 1 makes a second call do nothing, so an engine chosen and saved later
    // survives. The change is in memory only: loading doesn't write it back, and the file stays at
    // revision 0 until the next save.
    if (p.engine_defaults_revision == 0) {
        p.engine = "whisper";
        p.model = "base";
        p.engine_defaults_revision = 1;
    }
    return p;
}

std::string write_voice_preferences_json(const Preferences& p) { return json::write_to_text(p, json::TextForm::Compact); }

Result<Preferences> read_voice_preferences_json(std::string_view bytes) {
    return json::read_record_from_bytes<Preferences>(bytes);
}

Preferences load_voice_preferences() {
    auto directory = resolve_dictation_directory();
    if (!directory) return default_voice_preferences();
    const fs::path file = *directory / "settings.json";
    struct stat st {};
    // lstat doesn't follow links, so a symbolic link in place of the file gives the defaults. A
    // file of exactly 8192 bytes still passes.
    if (::lstat(file.c_str(), &st) != 0 || !S_ISREG(st.st_mode) ||
        static_cast<std::uint64_t>(st.st_size) > kMaxPreferencesFile)
        return default_voice_preferences();
    // Asking for one byte past the limit exposes a file that grew after the lstat: it comes back
    // as 8193 bytes and is refused, not parsed cut short.
    const platform::LimitedFile read = platform::read_file_limited(file, kMaxPreferencesFile + 1);
    if (read.outcome != platform::ReadLimited::done || read.bytes.size() > kMaxPreferencesFile) return default_voice_preferences();
    auto parsed = read_voice_preferences_json(read.bytes);
    if (!parsed) return default_voice_preferences();
    // The reset comes before validation, so a revision 0 file with an unknown model gets "base"
    // and keeps its other settings. In the reverse order the whole file would be discarded.
    Preferences p = apply_voice_engine_defaults(std::move(*parsed));
    if (!validate_voice_preferences(p)) return default_voice_preferences();
    return p;
}

Result<void> save_voice_preferences(const Preferences& p) {
    VANTORIL_TRY(validate_voice_preferences(p));
    const fs::path directory = VANTORIL_TRY(prepare_dictation_directory());
    const std::string text = write_voice_preferences_json(p);
    // The sentence names the step that failed: creating, writing, flushing or renaming the temporary file.
    const char* failure = "Cannot save Voice settings";
    platform::Replacement how;
    // Each call reports a step already done, so the sentence it sets is the one for the step that
    // follows. If the replacement then fails, the last sentence set is returned.
    how.on_step = [&failure](platform::ReplaceStep step) {
        switch (step) {
            case platform::ReplaceStep::temporary_created: failure = "Cannot encode Voice settings"; break;
            case platform::ReplaceStep::filled: failure = "Cannot save Voice settings"; break;
            case platform::ReplaceStep::written:
            case platform::ReplaceStep::replaced: failure = "Cannot activate Voice settings"; break;
        }
    };
    if (!platform::write_file_replacing(directory / "settings.json", text, how)) return fail(failure);
    return {};
}

}  // namespace vantoril::dictation
