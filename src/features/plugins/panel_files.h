#pragma once
// Files that a plugin's view names by path, read on the host from inside the
// workspace folder: file blocks become the blocks that show the file, image blocks
// get their data. And the base64 codec of image data.
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "base/result.h"
#include "features/plugins/panel_view.h"

namespace vantoril::plugins {

inline constexpr std::size_t kMaxPanelFileBytes = 2 * 1024 * 1024;

// The bytes of `path` (relative to the workspace folder, or absolute inside it).
// It is opened beneath the folder without following any symbolic link, must be a
// regular file, and at most `limit` + 1 bytes are ever read. Failures: "not found",
// "outside the workspace", "not a file", "larger than N MiB", or the system's text.
Result<std::string> read_workspace_file(const std::filesystem::path& root, std::string_view path,
                                        std::size_t limit = kMaxPanelFileBytes);

// The display text of a system I/O error.
std::string io_error_text(const std::error_code& error);

// The blocks that stand for one file block: its title as a heading, then the
// content by kind, or a status with the reason the file cannot be shown.
std::vector<Block> expand_file_block(const std::filesystem::path& root, const FileBlock& file);
// Replaces the file blocks of the view's list and of the containers within two
// levels of it.
void expand_file_blocks(View& view, const std::filesystem::path& root);
// Fills the data of every image block that names a path and has no data.
void load_image_files(View& view, const std::filesystem::path& root);

// Standard base64 with padding.
std::string encode_base64(std::string_view bytes);
// ASCII white space is skipped; groups of four, "=" only at a group's end.
std::optional<std::string> decode_base64(std::string_view text);

// The cells of one CSV line: commas outside double quotes split, "" in quotes is one quote.
std::vector<std::string> split_csv_line(std::string_view line);

}  // namespace vantoril::plugins
