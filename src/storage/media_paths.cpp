#include "storage/media_paths.h"

namespace vantoril::storage {

std::vector<MediaPathSpan> find_media_path_spans(std::string_view) { return {}; }

std::filesystem::path resolve_media_path(std::string_view path, std::string_view base_folder) {
    std::filesystem::path p{std::string(path)};
    if (p.is_absolute()) return p;
    return std::filesystem::path{std::string(base_folder)} / p;
}

}  // namespace vantoril::storage
