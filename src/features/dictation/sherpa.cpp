/*
 * Binds a speech recognition library at run time and wraps its C handles in owning C++ objects.
 * The loader resolves the functions into a table that is never freed, since recognizers and
 * streams call through it. A recognizer is built from model files and makes the streams; samples
 * enter a stream through accept, are worked through by decode while ready() holds, and come back
 * as text read from JSON. A stream refers to its recognizer, so it must be destroyed first.
 */
#include "features/dictation/sherpa.h"

#include <dlfcn.h>
#include <unistd.h>

#include <cstring>
#include <mutex>

#include "json/text_reader.h"
#include "json/value.h"
#include "platform/environment.h"
#include "platform/stderr_capture.h"

namespace vantoril::dictation {

namespace fs = std::filesystem;

namespace {

// The recognizer configuration as the C API lays it out (online transducer
// use; every other member stays zero).
struct TransducerModel {
    const char* encoder;
    const char* decoder;
    const char* joiner;
};
struct ParaformerModel {
    const char* encoder;
    const char* decoder;
};
struct SingleModel {
    const char* model;
};
// The model kinds not used here still take their space. On a 64-bit build the three leading
// structs fill 24, 16 and 8 bytes, which puts tokens at offset 48; dropping one would make the
// library read tokens from the wrong place.
struct OnlineModelConfig {
    TransducerModel transducer;
    ParaformerModel paraformer;
    SingleModel zipformer2_ctc;
    const char* tokens;
    std::int32_t num_threads;
    const char* provider;
    std::int32_t debug;
    const char* model_type;
    const char* modeling_unit;
    const char* bpe_vocab;
    const char* tokens_buf;
    std::int32_t tokens_buf_size;
    SingleModel nemo_ctc;
    SingleModel t_one_ctc;
};
struct FeatureConfig {
    std::int32_t sample_rate;
    std::int32_t feature_dim;
};
struct CtcFstDecoderConfig {
    const char* graph;
    std::int32_t max_active;
};
struct HomophoneReplacerConfig {
    const char* dict_dir;
    const char* lexicon;
    const char* rule_fsts;
};
// The library reads this through a plain pointer, by offset, so the order and types of the members
// must match the library being loaded. An added, removed or resized member can shift all that
// follow.
struct OnlineRecognizerConfig {
    FeatureConfig feat_config;
    OnlineModelConfig model_config;
    const char* decoding_method;
    std::int32_t max_active_paths;
    std::int32_t enable_endpoint;
    float rule1_min_trailing_silence;
    float rule2_min_trailing_silence;
    float rule3_min_utterance_length;
    const char* hotwords_file;
    float hotwords_score;
    CtcFstDecoderConfig ctc_fst_decoder_config;
    const char* rule_fsts;
    const char* rule_fars;
    float blank_penalty;
    const char* hotwords_buf;
    std::int32_t hotwords_buf_size;
    HomophoneReplacerConfig hr;
};

}  // namespace

// Handles are opaque pointers. What a create function returns goes back to its matching destroy
// function, and the string from result_json goes to destroy_result_json, not to free or delete.
struct SherpaApi {
    const void* (*create_recognizer)(const OnlineRecognizerConfig*);
    void (*destroy_recognizer)(const void*);
    const void* (*create_stream)(const void*);
    void (*destroy_stream)(const void*);
    void (*accept_waveform)(const void*, std::int32_t, const float*, std::int32_t);
    void (*input_finished)(const void*);
    std::int32_t (*is_ready)(const void*, const void*);
    void (*decode)(const void*, const void*);
    const char* (*result_json)(const void*, const void*);
    void (*destroy_result_json)(const char*);
    std::int32_t (*is_endpoint)(const void*, const void*);
    void (*reset)(const void*, const void*);
    const char* (*version)();  // none in a library without it
};

Result<const SherpaApi*> load_sherpa_api_from(const fs::path& file) {
    // RTLD_NOW makes unresolved function references fail here instead of at a later call;
    // RTLD_LOCAL keeps the library's symbols from serving libraries loaded afterwards.
    void* library = ::dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!library) return fail("Cannot load the streaming speech recognizer library");
    auto api = std::make_unique<SherpaApi>();
    bool missing = false;
    // Casts each symbol to the type of its slot, so the slot's declaration is the only statement
    // of the signature and nothing checks it against the library. A missing name only sets the
    // flag, and the verdict falls after all the lookups.
    auto bind = [&](auto& slot, const char* name) {
        void* symbol = ::dlsym(library, name);
        if (!symbol) missing = true;
        slot = reinterpret_cast<std::remove_reference_t<decltype(slot)>>(symbol);
    };
    bind(api->create_recognizer, "SherpaOnnxCreateOnlineRecognizer");
    bind(api->destroy_recognizer, "SherpaOnnxDestroyOnlineRecognizer");
    bind(api->create_stream, "SherpaOnnxCreateOnlineStream");
    bind(api->destroy_stream, "SherpaOnnxDestroyOnlineStream");
    bind(api->accept_waveform, "SherpaOnnxOnlineStreamAcceptWaveform");
    bind(api->input_finished, "SherpaOnnxOnlineStreamInputFinished");
    bind(api->is_ready, "SherpaOnnxIsOnlineStreamReady");
    bind(api->decode, "SherpaOnnxDecodeOnlineStream");
    bind(api->result_json, "SherpaOnnxGetOnlineStreamResultAsJson");
    bind(api->destroy_result_json, "SherpaOnnxDestroyOnlineStreamResultJson");
    bind(api->is_endpoint, "SherpaOnnxOnlineStreamIsEndpoint");
    bind(api->reset, "SherpaOnnxOnlineStreamReset");
    // Looked up outside bind because its absence is allowed; the pointer then stays null and
    // sherpa_version returns an empty string.
    api->version = reinterpret_cast<const char* (*)()>(::dlsym(library, "SherpaOnnxGetVersionStr"));
    if (missing) {
        ::dlclose(library);
        return fail("The streaming speech recognizer library lacks a required function");
    }
    return api.release();  // kept, with the library, for the life of the process
}

Result<const SherpaApi*> load_sherpa_api() {
    static std::mutex lock;
    // Only a success is remembered. After a failure the next call reads the environment and tries
    // again; after a success later changes to the environment have no effect. The lock keeps two
    // first callers from loading twice.
    static const SherpaApi* loaded = nullptr;
    std::lock_guard guard(lock);
    if (loaded) return loaded;
    fs::path file;
    if (auto named = platform::get_env("BRINMARSH_SHERPA_ONNX_LIBRARY"); named && !named->empty()) {
        file = *named;
    } else {
        std::error_code error;
        file = fs::read_symlink("/proc/self/exe", error).parent_path() / "libsherpa-onnx-c-api.so";
    }
    auto api = load_sherpa_api_from(file);
    if (api) loaded = *api;
    return api;
}

std::string sherpa_version(const SherpaApi& api) {
    const char* version = api.version ? api.version() : nullptr;
    return version ? std::string(version) : std::string();
}

// Returns the first line that still has content after trimming, or an empty string. For example,
// "/src/a.cc:Validate:156 tokens: missing" becomes "tokens: missing".
std::string first_library_reason(std::string_view said) {
    for (std::size_t at = 0; at < said.size();) {
        std::size_t end = said.find('\n', at);
        if (end == std::string_view::npos) end = said.size();
        std::string_view line = said.substr(at, end - at);
        at = end + 1;
        // "<source file>:<function>:<line> <reason>": the reason alone.
        const std::size_t space = line.find(' ');
        // Both signs are needed to cut the prefix: a leading slash and a colon before the first
        // space. A line such as "/models/a is missing" has no such colon and is kept whole.
        if (line.starts_with('/') && space != std::string_view::npos &&
            line.substr(0, space).find(':') != std::string_view::npos)
            line.remove_prefix(space + 1);
        while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.remove_suffix(1);
        if (!line.empty()) return std::string(line);
    }
    return {};
}

StreamingRecognizer::~StreamingRecognizer() {
    if (recognizer_) api_->destroy_recognizer(recognizer_);
}

Result<std::unique_ptr<StreamingRecognizer>> StreamingRecognizer::create(const SherpaApi* api,
                                                                         const StreamingModelFiles& files) {
    OnlineRecognizerConfig config;
    // Zeroing the whole struct gives the members not set below null pointers and zero numbers,
    // instead of leaving them indeterminate.
    std::memset(&config, 0, sizeof config);
    // These pointers borrow the strings in files, which must stay unchanged until
    // create_recognizer returns.
    config.model_config.transducer = {files.encoder.c_str(), files.decoder.c_str(), files.joiner.c_str()};
    config.model_config.tokens = files.tokens.c_str();
    config.model_config.num_threads = 2;
    config.model_config.provider = "cpu";
    config.model_config.debug = 0;
    config.decoding_method = "greedy_search";
    config.enable_endpoint = 1;
    // The sample rate is the one Stream::accept declares for its samples; change both together.
    config.feat_config = {16'000, 80};
    config.ctc_fst_decoder_config.max_active = 4;
    // The library says why it refuses a model only on standard error.
    const void* recognizer = nullptr;
    // The recognizer comes out through the captured variable, while the return value holds what
    // was written to standard error. That text is used only when no recognizer was made.
    const std::string said = platform::run_catching_stderr([&] { recognizer = api->create_recognizer(&config); });
    if (!recognizer) {
        const std::string reason = first_library_reason(said);
        return fail(reason.empty() ? std::string("Cannot initialize streaming speech recognition")
                                   : "Cannot initialize streaming speech recognition: " + reason);
    }
    return std::make_unique<StreamingRecognizer>(api, recognizer);
}

std::unique_ptr<StreamingRecognizer::Stream> StreamingRecognizer::create_stream() const {
    // The new handle keeps a reference to this recognizer and calls through its table, so it must
    // not outlive it.
    return std::make_unique<Stream>(*this, api_->create_stream(recognizer_));
}

StreamingRecognizer::Stream::~Stream() {
    if (stream_) r_.api_->destroy_stream(stream_);
}
void StreamingRecognizer::Stream::accept(const float* samples, std::int32_t count) {
    // Samples have to be 16 kHz already; the rate is stated here, not taken from the caller.
    r_.api_->accept_waveform(stream_, 16'000, samples, count);
}
// Marks the end of the audio: no accept may follow on this stream, but decode still has to run
// while ready() is true to use up what is buffered.
void StreamingRecognizer::Stream::input_finished() { r_.api_->input_finished(stream_); }
bool StreamingRecognizer::Stream::ready() { return r_.api_->is_ready(r_.recognizer_, stream_) != 0; }
// The library requires ready() to be true before each call.
void StreamingRecognizer::Stream::decode() { r_.api_->decode(r_.recognizer_, stream_); }
bool StreamingRecognizer::Stream::is_endpoint() { return r_.api_->is_endpoint(r_.recognizer_, stream_) != 0; }
void StreamingRecognizer::Stream::reset() { r_.api_->reset(r_.recognizer_, stream_); }

std::optional<std::string> StreamingRecognizer::Stream::text() {
    const char* json_text = r_.api_->result_json(r_.recognizer_, stream_);
    if (!json_text) return std::nullopt;
    // The string belongs to the library, so it is copied and given back before parsing; the early
    // returns below then have nothing to free. An empty text is a valid result and differs from
    // none.
    std::string copy(json_text);
    r_.api_->destroy_result_json(json_text);
    auto value = json::parse_bytes(copy);
    if (!value || !value->is_object()) return std::nullopt;
    const json::Value* text = value->find("text");
    if (!text || !text->is_string()) return std::nullopt;
    return text->as_string();
}

}  // namespace vantoril::dictation
