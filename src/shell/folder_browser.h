#pragma once
// The folder browser's model: one folder's listing, one level at a time, for
// the local folder picker and, confined to the shared folders, for a remote
// viewer. Nothing here changes the disk.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "json/record.h"

namespace vantoril::window {

inline constexpr std::string_view kParentFolder = "Parent folder";
inline constexpr std::string_view kUseThisFolder = "Use this folder";
inline constexpr std::string_view kFolderRowPrefix = "\u25B8 ";
inline constexpr std::string_view kCannotOpenFolder = "Cannot open folder: ";

// At most this many subfolders are listed.
inline constexpr std::size_t kFolderListLimit = 1000;

struct Listing {
    std::string path;                   // invalid UTF-8 replaced
    std::optional<std::string> parent;  // absent at a root
    std::vector<std::string> folders;   // full paths, ascending byte order
    bool valid = false;                 // the path names an existing directory
    std::optional<std::string> error;   // set when the folder could not be read
    bool operator==(const Listing&) const = default;
};

// The host's listing as a viewer reads it: an object (unknown keys skipped)
// or an array of path, parent, folders, error and valid, every one required;
// parent and error may be null.
const json::RecordDesc& json_record(Listing*);
Result<Listing> read_folder_listing_from_value(json::Value value);

// Reads the folder; never fails: a read error becomes `error`.
Listing list_folder_entries(const std::filesystem::path& path);

struct FolderBrowserAction {
    enum class Kind : std::uint8_t { Navigate, Choose };
    Kind kind = Kind::Navigate;
    std::string path;
    bool operator==(const FolderBrowserAction&) const = default;
};

// The label of a subfolder's row: the prefix and the path's last component.
std::string folder_row_label(std::string_view folder);

}  // namespace vantoril::window
