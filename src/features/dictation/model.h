#pragma once
// The speech model catalogue, the dictation directory, and verified model
// installation: ranged HTTPS downloads into a temporary file that is renamed
// into place only when its size and SHA-256 match.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/result.h"
#include "json/record.h"
#include "features/dictation/session.h"
#include "platform/unique_fd.h"

namespace vantoril::dictation {

struct ModelFile {
    std::string name;
    // 64 lower-case hex digits; none when the published file's digest is not
    // known to this build: the model is then unavailable, never verified.
    std::optional<std::string> digest;
    std::uint64_t size = 0;
};

const json::RecordDesc& json_record(ModelFile*);

inline constexpr const char* kStreamingModelId = "streaming-en";
inline constexpr std::uint64_t kDownloadChunk = 4'194'304;

// Where models come from. The built-in source names the public model hub; the
// environment entry BRINMARSH_VOICE_MODEL_SOURCE may name a JSON file that
// replaces the download addresses and the catalogue entries it lists
// ({"base_url": ..., "ca_file": ..., "models": [{"name", "size", "digest"}]}).
struct ModelSource {
    std::string whisper_base;    // + "/ggml-" + id + ".bin"
    std::string streaming_base;  // + "/" + file name
    std::string ca_file;         // an extra trusted certificate file, or empty
    std::vector<ModelFile> whisper;    // base, small, large-v3-turbo-q8_0
    std::vector<ModelFile> streaming;  // the four files, in order
};
ModelSource built_in_model_source();
// The built-in source with the environment's replacement applied.
Result<ModelSource> current_model_source();

Result<std::filesystem::path> resolve_dictation_directory();
Result<std::filesystem::path> prepare_dictation_directory();
Result<ModelFile> find_whisper_model(const ModelSource& source, std::string_view id);
Result<ModelFile> find_whisper_model(std::string_view id);
Result<std::filesystem::path> whisper_model_path(std::string_view id);
Result<void> verify_model_file(const std::filesystem::path& path, const ModelFile& entry, DictationSession& session);
Result<void> download_verified_model(const ModelFile& entry, const std::string& url, const std::filesystem::path& destination,
                                     DictationSession& session, const std::string& ca_file = {});
Result<void> install_whisper_model(std::string_view id, DictationSession& session);
Result<void> install_streaming_model(DictationSession& session, bool verify_existing);
// Follow, or "Unsafe model redirect".
Result<void> model_redirect_policy(const std::string& next, const std::vector<std::string>& visited);
// A new file "<prefix>XXXXXX<suffix>" (six random letters or digits), created exclusively.
Result<std::pair<platform::UniqueFd, std::filesystem::path>> create_temporary_file(const std::filesystem::path& directory,
                                                                                 const std::string& prefix,
                                                                                 const std::string& suffix);

}  // namespace vantoril::dictation
