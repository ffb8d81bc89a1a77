#pragma once
// Media-file paths named in conversation text: finding them, resolving them
// against a folder, and the test a path passes before a file is opened.
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace vantoril::storage {

// A media path found in a text: characters [start, end) of the text.
struct MediaPathSpan {
    std::uint64_t start = 0;
    std::uint64_t end = 0;
    std::string path;
    bool operator==(const MediaPathSpan&) const = default;
};

// png, jpg, jpeg, gif, webp or bmp in any ASCII case; never a URL nor a name
// that is only an extension.
bool has_image_extension(std::string_view path);

// The media-file paths of a text, quoted or bare, in text order. Positions
// count characters (code points), not bytes.
std::vector<MediaPathSpan> find_image_paths(std::string_view text);

// Resolves a path named in a transcript against `base_folder`, after trimming
// white space: "~/" to the home folder, absolute paths kept, network and
// drive forms kept as written (the media test refuses them), other paths
// joined to the base folder (kept as written when the folder is empty).
std::filesystem::path resolve_media_path(std::string_view path, std::string_view base_folder);

inline constexpr std::uint64_t kMediaFileLimit = 32ull * 1024 * 1024;

// The media test before a file is opened: a local absolute path with an
// image extension that names a regular, readable file (not a symbolic link)
// of at most 32 MiB. URLs and network paths are refused without touching
// the file system.
Result<void> check_local_media_file(const std::filesystem::path& path);

// The bytes of a file that passes the media test, read without following a
// link at the file itself.
Result<std::string> read_local_media_file(const std::filesystem::path& path);

}  // namespace vantoril::storage
