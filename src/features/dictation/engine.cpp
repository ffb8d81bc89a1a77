/*
 * Loads Whisper models, decodes samples into text and tells which backend the recogniser runs on.
 * A caller loads a context with load_whisper_model, makes a state from it with
 * create_decoding_state and passes that state to transcribe_samples. The backend is learnt from
 * the library's log lines, which the log callback hands to observe_gpu_log_line; that fills a
 * store shared by the whole process and guarded by its own mutex. The log callback therefore has
 * to be installed before a model is loaded.
 */
#include "features/dictation/engine.h"

#include <sched.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <mutex>
#include <thread>

#include <whisper.h>

#include "base/text.h"
#include "features/dictation/audio.h"
#include "features/dictation/insertion.h"
#include "base/utf8.h"
#include "platform/environment.h"

namespace vantoril::dictation {

namespace {

// The label counts only when kind is Gpu. The devices map goes from a Vulkan index to the name
// logged for it, and is filled before the line that says which backend was picked.
struct BackendStore {
    std::mutex lock;
    enum class Kind { Unset, Cpu, Gpu } kind = Kind::Unset;
    std::string label;
    std::map<std::uint32_t, std::string> devices;
};
BackendStore& backend_store() {
    static BackendStore store;
    return store;
}

// Decimal digits after an optional "+"; leading zeros count for nothing.
std::optional<std::uint32_t> parse_index(std::string_view text) {
    if (text.starts_with('+')) text.remove_prefix(1);
    if (text.empty()) return std::nullopt;
    // The 64-bit sum is checked after each digit, so it cannot overflow before the check: at most
    // 4294967295 * 10 + 9 is formed. "+07" gives 7, and "4294967296" gives nothing.
    std::uint64_t v = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        v = v * 10 + static_cast<std::uint64_t>(c - '0');
        if (v > UINT32_MAX) return std::nullopt;
    }
    return static_cast<std::uint32_t>(v);
}

bool g_voice_gpu_switch = true;

// The environment is read once, through read_voice_gpu_switch; a later change has no effect on
// this process.
void init_voice_gpu_switch_once() { g_voice_gpu_switch = voice_gpu_allowed(platform::get_env("BRINMARSH_VOICE_GPU")); }

}  // namespace

// The GPU is allowed unless the value clearly says no. " OFF " is trimmed and lowered to "off" and
// refuses it; an unset variable, invalid UTF-8 or an unknown word allows it.
bool voice_gpu_allowed(const std::optional<std::string>& value) {
    if (!value || !base::is_valid_utf8(*value)) return true;
    std::string v(base::trim_unicode_white_space(*value));
    for (char& c : v) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return !(v == "0" || v == "no" || v == "off" || v == "false");
}

bool read_voice_gpu_switch() {
    static std::once_flag once;
    std::call_once(once, init_voice_gpu_switch_once);
    return g_voice_gpu_switch;
}

// The limit is 80 code points, not bytes, and whole code points are copied, so a multi-byte
// character is not cut in half. Control characters are dropped and do not count towards the limit.
std::string sanitize_device_label(std::string_view text) {
    std::string out;
    std::size_t kept = 0;
    for (std::size_t at = 0; at < text.size() && kept < 80;) {
        const auto d = base::decode_utf8(text, at);
        if (!(d.code_point < 32 || (d.code_point >= 127 && d.code_point <= 159))) {
            out.append(text.substr(at, d.length));
            ++kept;
        }
        at += d.length;
    }
    return out;
}

// Reads two kinds of line and ignores the rest. "ggml_vulkan: 0 = Example GPU (driver) | uma: 0"
// stores "Example GPU" under index 0: the name ends at the first bar, and then at its last opening
// parenthesis, so an earlier one inside the name stays.
void observe_gpu_log_line(std::string_view raw) {
    const std::string_view line = base::trim_unicode_white_space(raw);
    BackendStore& s = backend_store();
    std::lock_guard guard(s.lock);
    constexpr std::string_view kDevice = "ggml_vulkan: ";
    constexpr std::string_view kBackend = "whisper_backend_init_gpu: ";
    if (line.starts_with(kDevice)) {
        const std::string_view rest = line.substr(kDevice.size());
        const std::size_t eq = rest.find(" = ");
        if (eq == std::string_view::npos) return;
        const auto index = parse_index(base::trim_unicode_white_space(rest.substr(0, eq)));
        if (!index) return;
        std::string_view name = rest.substr(eq + 3);
        const std::size_t bar = name.find(" | ");
        if (bar == std::string_view::npos) return;
        name = name.substr(0, bar);
        if (const std::size_t paren = name.rfind(" ("); paren != std::string_view::npos) name = name.substr(0, paren);
        std::string label = sanitize_device_label(name);
        if (!label.empty()) s.devices[*index] = std::move(label);
        return;
    }
    if (line.starts_with(kBackend)) {
        const std::string_view rest = line.substr(kBackend.size());
        if (rest == "no GPU found") {
            s.kind = BackendStore::Kind::Cpu;
            return;
        }
        // 40 is the length of the prefix (26), "using " (6) and " backend" (8). Without this test
        // "using backend" would match both ends through one shared space, and the length of the
        // name, computed by subtraction, would wrap around.
        if (line.size() >= 40 && rest.starts_with("using ") && line.ends_with(" backend")) {
            const std::string_view name = rest.substr(6, rest.size() - 6 - 8);
            if (name.size() > 6 && name.starts_with("Vulkan")) {
                // "Vulkan0" is looked up as device 0 to show the card's real name. If no device
                // line gave one, the backend's own name is used below.
                if (const auto index = parse_index(name.substr(6))) {
                    if (auto it = s.devices.find(*index); it != s.devices.end()) {
                        s.kind = BackendStore::Kind::Gpu;
                        s.label = it->second;
                        return;
                    }
                }
            }
            s.kind = BackendStore::Kind::Gpu;
            s.label = sanitize_device_label(name);
        }
    }
}

RecognizerBackend recognizer_backend_state() {
    BackendStore& s = backend_store();
    std::lock_guard guard(s.lock);
    switch (s.kind) {
        case BackendStore::Kind::Cpu: return BackendCpu{};
        case BackendStore::Kind::Gpu: return BackendGpu{s.label};
        case BackendStore::Kind::Unset: break;
    }
    // Nothing has been logged yet: the GPU is still possible if the switch allows it, otherwise
    // the answer is already the CPU.
    if (read_voice_gpu_switch()) return BackendPending{};
    return BackendCpu{};
}

std::string recognizer_backend_label() {
    const RecognizerBackend b = recognizer_backend_state();
    if (std::holds_alternative<BackendPending>(b)) return "GPU if available";
    if (std::holds_alternative<BackendCpu>(b)) return "CPU";
    return "GPU · " + std::get<BackendGpu>(b).label;
}

void mark_cpu_backend() {
    BackendStore& s = backend_store();
    std::lock_guard guard(s.lock);
    s.kind = BackendStore::Kind::Cpu;
}

void reset_backend_for_tests() {
    BackendStore& s = backend_store();
    std::lock_guard guard(s.lock);
    s.kind = BackendStore::Kind::Unset;
    s.label.clear();
    s.devices.clear();
}

// Called from the C library, which exceptions must not pass through. The level is ignored, because
// lines are recognised by their text alone.
extern "C" void dictation_engine_log_callback(int, const char* text, void*) noexcept {
    if (!text) return;
    const std::string_view line(text, std::strlen(text));
    if (!base::is_valid_utf8(line)) return;
    observe_gpu_log_line(line);
}

// Once per process: the library keeps the callback in a plain global, so every
// thread that loads a model passes through here before the library logs.
void install_whisper_log_callback() {
    static std::once_flag once;
    std::call_once(once, [] {
        whisper_log_set(
            [](ggml_log_level level, const char* text, void* user) { dictation_engine_log_callback(level, text, user); },
            nullptr);
    });
}

WhisperState::WhisperState(WhisperContext c) : context(std::move(c)) {}
// The state is freed in the body, before the context member lets go of the model it was made from.
WhisperState::~WhisperState() {
    if (state) whisper_free_state(state);
}

Result<WhisperContext> load_whisper_model(const std::string& path) {
    // Comes before the load, during which the library logs the devices and backend.
    install_whisper_log_callback();
    const bool gpu = read_voice_gpu_switch();
    // With the GPU switched off the answer is known without waiting for a log line.
    if (!gpu) mark_cpu_backend();
    if (!base::is_valid_utf8(path)) return fail("Model path is not UTF-8");
    whisper_context_params params = whisper_context_default_params();
    params.use_gpu = gpu;
    params.flash_attn = false;
    params.gpu_device = 0;
    params.dtw_token_timestamps = false;
    WhisperContext context = load_whisper_context(path, params);
    if (!context) return fail("Cannot load model; verify installation and available memory");
    // Released here when the check fails: the context has no other holder yet.
    if (!whisper_is_multilingual(context.get()))
        return fail("An English-only model cannot replace the multilingual model");
    return context;
}

// Loads the model without a decoding state; create_decoding_state makes that separately. The
// context frees itself with whisper_free when its last holder goes.
WhisperContext load_whisper_context(const std::string& path, const whisper_context_params& params) {
    whisper_context* raw = whisper_init_from_file_with_params_no_state(path.c_str(), params);
    if (!raw) return nullptr;
    return WhisperContext(raw, whisper_free);
}

// The WhisperState gets its own copy of the context handle, so the model stays loaded as long as
// the state exists. If no state can be made, the destructor skips the free.
Result<std::unique_ptr<WhisperState>> create_decoding_state(const WhisperContext& context) {
    auto state = std::make_unique<WhisperState>(context);
    state->state = whisper_init_state(context.get());
    if (!state->state) return fail("whisper_init_state returned no state");
    return state;
}

int decoding_threads() {
    // The processors this process may run on (its affinity), at most 8.
    cpu_set_t set;
    CPU_ZERO(&set);
    // Falls back to 2 threads when the affinity cannot be read. Otherwise 4 processors give 4
    // threads and 16 give 8.
    if (::sched_getaffinity(0, sizeof set, &set) != 0) return 2;
    const int count = CPU_COUNT(&set);
    return count <= 0 ? 2 : std::min(count, 8);
}

// At 16 kHz, 4,000 samples are a quarter of a second. One NaN or infinite sample rejects the whole
// input, as it would spoil the mean. The level is the one the capture loop uses for voice, an RMS
// of 0.002.
bool is_quiet_or_unusable(std::span<const float> samples) {
    if (samples.size() < 4'000) return true;
    double sum = 0.0;
    for (float x : samples) {
        if (!std::isfinite(x)) return true;
        sum += static_cast<double>(x) * static_cast<double>(x);
    }
    return sum / static_cast<double>(samples.size()) <= 4e-6;
}

Result<std::string> assemble_segments(std::span<const Segment> segments) {
    std::string text;
    for (const Segment& s : segments) {
        // Segments the decoder thinks are probably not speech are left out, so noise adds no
        // invented words.
        if (s.no_speech > 0.8f) continue;
        if (!base::is_valid_utf8(s.text)) return fail("Invalid transcription text: invalid UTF-8 sequence");
        // Checked before appending, so the text does not grow past the limit; a text of exactly
        // the limit passes.
        if (text.size() + s.text.size() > kMaxRecognisedBytes) return fail("Transcription exceeds the text limit");
        text += s.text;
    }
    return std::string(base::trim_unicode_white_space(text));
}

Result<std::string> transcribe_samples(WhisperState& state, DictationSession& session, std::span<const float> samples,
                                       const std::string& language) {
    // Silence gives an empty text and not an error, and costs no decoding.
    if (is_quiet_or_unusable(samples)) return std::string();
    if (!language.empty() && whisper_lang_id(language.c_str()) == -1)
        return fail("Unsupported language; use auto detection or a Whisper language code");
    whisper_full_params params = whisper_full_default_params(WHISPER_SAMPLING_GREEDY);
    params.greedy.best_of = 1;
    params.n_threads = decoding_threads();
    params.translate = false;
    // Text from an earlier decode on this state is not used as a prompt for this one.
    params.no_context = true;
    params.no_timestamps = true;
    params.print_special = false;
    params.print_progress = false;
    params.print_realtime = false;
    params.print_timestamps = false;
    // A null language makes Whisper detect it. Otherwise the pointer refers to the caller's
    // string, which outlives the decode.
    params.language = language.empty() ? nullptr : language.c_str();
    // The library polls this during the decode with the session as its argument, so a long decode
    // can be given up midway.
    params.abort_callback = [](void* user) { return dictation_engine_abort_callback(user); };
    params.abort_callback_user_data = &session;
    std::vector<float> copy(samples.begin(), samples.end());
    // Short input is padded with silence to 2 seconds: 10,000 samples become 32,000.
    if (copy.size() < 32'000) copy.resize(32'000, 0.0f);
    const int code = whisper_full_with_state(state.context.get(), state.state, params, copy.data(),
                                             static_cast<int>(copy.size()));
    // The copy is wiped before any of the returns below.
    wipe(copy);
    // Comes before the test of the code: an aborted decode also returns non-zero, and a session
    // that is over should be reported as such, not as a decoder failure.
    VANTORIL_TRY(check_session_deadline(session));
    if (code != 0)
        return fail("Speech decoder failed (whisper_full returned " + std::to_string(code) +
                    "); existing draft text was kept");
    std::vector<Segment> segments;
    const int n = whisper_full_n_segments_from_state(state.state);
    for (int i = 0; i < n; ++i) {
        const char* text = whisper_full_get_segment_text_from_state(state.state, i);
        segments.push_back({text ? std::string(text) : std::string(),
                            whisper_full_get_segment_no_speech_prob_from_state(state.state, i)});
    }
    return assemble_segments(segments);
}

}  // namespace vantoril::dictation
