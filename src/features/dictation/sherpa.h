#pragma once
// The streaming recognizer of the sherpa-onnx C API, loaded with dlopen.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"

namespace vantoril::dictation {

struct SherpaApi;

// The library: the environment entry BRINMARSH_SHERPA_ONNX_LIBRARY when set,
// else libsherpa-onnx-c-api.so beside the program.
Result<const SherpaApi*> load_sherpa_api();
// The same from a given file (tests).
Result<const SherpaApi*> load_sherpa_api_from(const std::filesystem::path& file);
// The library's version ("2.0.3"); empty when it does not say.
std::string sherpa_version(const SherpaApi& api);
// The first line the library wrote, without the source place it starts with
// ("/src/…/online-model-config.cc:Validate:156 tokens: '…' does not exist").
std::string first_library_reason(std::string_view said);

struct StreamingModelFiles {
    std::string encoder, decoder, joiner, tokens;
};

class StreamingRecognizer {
public:
    StreamingRecognizer(const SherpaApi* api, const void* recognizer) : api_(api), recognizer_(recognizer) {}
    StreamingRecognizer(const StreamingRecognizer&) = delete;
    StreamingRecognizer& operator=(const StreamingRecognizer&) = delete;
    ~StreamingRecognizer();

    static Result<std::unique_ptr<StreamingRecognizer>> create(const SherpaApi* api, const StreamingModelFiles& files);

    // One stream for one recording; destroyed with the returned handle.
    class Stream {
    public:
        Stream(const StreamingRecognizer& r, const void* stream) : r_(r), stream_(stream) {}
        Stream(const Stream&) = delete;
        ~Stream();
        void accept(const float* samples, std::int32_t count);
        void input_finished();
        bool ready();
        void decode();
        // The result's "text", or none when there is no readable result.
        std::optional<std::string> text();
        bool is_endpoint();
        void reset();

    private:
        const StreamingRecognizer& r_;
        const void* stream_;
    };
    std::unique_ptr<Stream> create_stream() const;

private:
    const SherpaApi* api_;
    const void* recognizer_;
};

}  // namespace vantoril::dictation
