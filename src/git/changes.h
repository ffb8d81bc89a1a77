#pragma once
// What has changed in the git repository that holds a workspace folder.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "json/value.h"

namespace vantoril::json {
struct RecordDesc;
}

namespace vantoril::git {

struct File {
    std::string path;    // repository-relative; for a rename or copy the new path
    std::string status;  // the two porcelain status characters, untrimmed
    std::optional<std::string> old_path;
    bool operator==(const File&) const = default;
};

struct Listing {
    std::string root;   // the repository's top-level folder, resolved
    std::string scope;  // the workspace folder relative to root, '/'-separated
    std::vector<File> files;
    std::optional<std::string> error;
    bool loading = false;
    std::optional<std::string> text;  // the selected file's preview or diff
    bool operator==(const Listing&) const = default;
};

const json::RecordDesc& json_record(File*);
const json::RecordDesc& json_record(Listing*);
// A listing's "files": each element a File in its object or array form.
Result<std::vector<File>> read_changed_file_list_from_array(json::Array elements);

// The stand-in while no result exists yet.
Listing placeholder_listing();
Listing error_listing(std::string text);

inline constexpr std::string_view kBinaryPreview = "Binary file \u00B7 text preview unavailable";
inline constexpr std::string_view kNoTextDiff = "No text diff available (the file may have changed during refresh).";
inline constexpr std::string_view kUntrackedPrefix = "Untracked file \u00B7 ";
inline constexpr std::size_t kPreviewLimit = 1024 * 1024;

// The files of `git status --porcelain=v1 -z` output, in git's order.
Result<std::vector<File>> parse_porcelain_status(std::string_view output);

// The repository root that git reports inside a WSL distribution, as a
// path of the distribution's share.
Result<std::string> wsl_repository_root(std::string_view distribution, std::string_view root_text);

// Runs git for the workspace (and the selected file's preview or diffs).
// Blocking: refresh threads only.
Result<Listing> inspect_git_changes(const std::string& workspace_folder, const std::optional<std::string>& selected);

// The listing's JSON form, as the host sends it to viewers, and back.
std::string listing_json(const Listing& listing);
Result<Listing> read_listing_json(std::string_view text);

// A listing from a parsed value: an object (unknown members skipped) or an
// array of its six fields; every field is required, error and text may be null.
Result<Listing> read_git_file_listing_from_value(json::Value value);

}  // namespace vantoril::git
