// A stand-in for the streaming recognizer's C library (and its model): a
// sample louder than 0.05 is speech, the n-th utterance reads "word<n>", and
// 3,200 quiet samples after speech are an endpoint. It keeps a log of calls
// that the tests read back.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// One recognition stream. "decoded" is an index into "queued" and never passes its size; samples
// stay queued after decoding. "utterance" counts the resets and supplies the number in "word<n>".
struct Stream {
    std::vector<float> queued;
    std::size_t decoded = 0;
    bool finished = false;
    int utterance = 0;
    bool speech = false;
    std::size_t quiet_after_speech = 0;
};

// These belong to the loaded library, not to a stream, so they carry over from one test to the
// next until something changes them.
std::string log_text;
int live_streams = 0;
bool answer_no_result = false;
std::string config_text;

// The caller passes its own struct through a plain pointer, so the order and type of the members
// must agree with what it fills in. Moving one shifts every member read after it.
struct Config {
    std::int32_t sample_rate, feature_dim;
    const char *encoder, *decoder, *joiner;
    const char *p_encoder, *p_decoder, *z_model;
    const char* tokens;
    std::int32_t num_threads;
    const char* provider;
    std::int32_t debug;
    const char *model_type, *modeling_unit, *bpe_vocab, *tokens_buf;
    std::int32_t tokens_buf_size;
    const char *nemo, *t_one;
    const char* decoding_method;
    std::int32_t max_active_paths, enable_endpoint;
    float rule1, rule2, rule3;
    const char* hotwords_file;
    float hotwords_score;
    const char* graph;
    std::int32_t max_active;
};

// Building a std::string from a null pointer is undefined, so null gets a visible text of its own.
std::string text_of(const char* s) { return s ? s : "(null)"; }

}  // namespace

extern "C" {

const void* SherpaOnnxCreateOnlineRecognizer(const Config* c) {
    // Recorded before the check below, so a refused configuration also replaces the previous text.
    // The order of the parts is what the configuration test compares against.
    config_text = text_of(c->encoder) + "|" + text_of(c->decoder) + "|" + text_of(c->joiner) + "|" +
                  text_of(c->tokens) + "|" + std::to_string(c->num_threads) + "|" + text_of(c->provider) + "|" +
                  std::to_string(c->debug) + "|" + text_of(c->decoding_method) + "|" +
                  std::to_string(c->enable_endpoint) + "|" + std::to_string(c->sample_rate) + "|" +
                  std::to_string(c->feature_dim) + "|" + std::to_string(c->max_active) + "|" +
                  std::to_string(c->max_active_paths);
    // An encoder path containing this word lets a test reach the caller's failure branch.
    if (std::strstr(c->encoder, "unloadable")) return nullptr;
    // Callers need just a non-null handle, so the address of a static will do. It owns nothing,
    // which is why the destroy function is empty.
    static int recognizer;
    return &recognizer;
}
void SherpaOnnxDestroyOnlineRecognizer(const void*) {}
const void* SherpaOnnxCreateOnlineStream(const void*) {
    ++live_streams;
    return new Stream;
}
void SherpaOnnxDestroyOnlineStream(const void* s) {
    --live_streams;
    delete static_cast<const Stream*>(s);
}
void SherpaOnnxOnlineStreamAcceptWaveform(const void* s, std::int32_t rate, const float* samples, std::int32_t n) {
    // The C interface hands streams around as const pointers. Casting that away is allowed because
    // the object was created non-const.
    auto* stream = const_cast<Stream*>(static_cast<const Stream*>(s));
    std::size_t zeros = 0;
    for (std::int32_t i = 0; i < n; ++i) zeros += samples[i] == 0.0f;
    // The "zeros" mark appears when every sample in the slice is exactly 0, which lets a test tell
    // added silence from recorded sound.
    log_text += "accept " + std::to_string(rate) + " " + std::to_string(n) + (zeros == std::size_t(n) ? " zeros" : "") + "\n";
    stream->queued.insert(stream->queued.end(), samples, samples + n);
}
void SherpaOnnxOnlineStreamInputFinished(const void* s) {
    log_text += "finished\n";
    const_cast<Stream*>(static_cast<const Stream*>(s))->finished = true;
}
std::int32_t SherpaOnnxIsOnlineStreamReady(const void*, const void* s) {
    const auto* stream = static_cast<const Stream*>(s);
    const std::size_t rest = stream->queued.size() - stream->decoded;
    // One decoding step takes 1,600 samples. With 4,000 queued, two steps run and 800 remain; that
    // rest becomes ready once the input is marked finished.
    return rest >= 1'600 || (stream->finished && rest > 0);
}
void SherpaOnnxDecodeOnlineStream(const void*, const void* s) {
    auto* stream = const_cast<Stream*>(static_cast<const Stream*>(s));
    const std::size_t end = std::min(stream->queued.size(), stream->decoded + 1'600);
    // A loud sample restarts the quiet count, and quiet before any speech is not counted, so
    // leading silence can never become an endpoint.
    for (; stream->decoded < end; ++stream->decoded) {
        if (std::fabs(stream->queued[stream->decoded]) > 0.05f) {
            stream->speech = true;
            stream->quiet_after_speech = 0;
        } else if (stream->speech) {
            ++stream->quiet_after_speech;
        }
    }
}
const char* SherpaOnnxGetOnlineStreamResultAsJson(const void*, const void* s) {
    if (answer_no_result) return nullptr;
    const auto* stream = static_cast<const Stream*>(s);
    // The spaces around the word are deliberate input for the caller, which has to trim them to
    // get "word0 word1".
    const std::string text = stream->speech ? "  word" + std::to_string(stream->utterance) + " " : "";
    const std::string json = "{\"is_final\":false,\"text\":\"" + text + "\",\"tokens\":[]}";
    // Memory from strdup has to go back through free, which the matching destroy function does.
    return strdup(json.c_str());
}
void SherpaOnnxDestroyOnlineStreamResultJson(const char* json) { std::free(const_cast<char*>(json)); }
std::int32_t SherpaOnnxOnlineStreamIsEndpoint(const void*, const void* s) {
    return static_cast<const Stream*>(s)->quiet_after_speech >= 3'200;
}
void SherpaOnnxOnlineStreamReset(const void*, const void* s) {
    auto* stream = const_cast<Stream*>(static_cast<const Stream*>(s));
    log_text += "reset\n";
    // The queue and the read position stay as they are, so samples not yet decoded go to the next
    // utterance. Clearing the quiet count ends the endpoint condition.
    ++stream->utterance;
    stream->speech = false;
    stream->quiet_after_speech = 0;
}

// For the tests.
const char* FakeSherpaLog() { return log_text.c_str(); }
const char* FakeSherpaConfig() { return config_text.c_str(); }
int FakeSherpaLiveStreams() { return live_streams; }
// Clears the log and sets the null-result switch. The count of live streams is kept, so a leaked
// stream still shows in a later test.
void FakeSherpaReset(int no_result) {
    log_text.clear();
    answer_no_result = no_result != 0;
}
}
