#pragma once
// Media-file paths named in conversation text: finding them and resolving
// them against a folder.
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace vantoril::storage {

// A media path found in a text: characters [start, end) of the text.
struct MediaPathSpan {
    std::uint64_t start = 0;
    std::uint64_t end = 0;
    std::string path;
};

// The media-file paths of a text, quoted or bare, in text order.
std::vector<MediaPathSpan> find_media_path_spans(std::string_view text);

// Resolves a path named in a transcript against `base_folder`: "~/" to the
// home folder, absolute paths kept, other paths joined to the base folder.
std::filesystem::path resolve_media_path(std::string_view path, std::string_view base_folder);

}  // namespace vantoril::storage
