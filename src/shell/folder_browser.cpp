/*
 * Turns one folder level into a Listing of display text, and describes that struct to the JSON
 * layer so a listing can be read back from a value. A folder that cannot be opened still yields a
 * Listing, with its path and parent filled in.
 */
#include "shell/folder_browser.h"

#include <algorithm>
#include <functional>
#include <system_error>

#include "json/record.h"
#include "core/panel_helpers.h"

namespace vantoril::window {

namespace fs = std::filesystem;

namespace {

std::string path_text(const fs::path& p) { return json::lossy_utf8(p.native()); }

// "a/b/" names the folder "a/b".
fs::path without_trailing_separator(fs::path p) {
    // The second test leaves a root such as "/" alone, which also has no filename.
    if (!p.has_filename() && p.has_relative_path()) p = p.parent_path();
    return p;
}

// None at a root, and for a relative path of one component.
std::optional<fs::path> parent_of(const fs::path& path) {
    // Without the trim, the parent of "a/b/" would be "a/b", the same folder.
    const fs::path folder = without_trailing_separator(path);
    fs::path parent = folder.parent_path();
    if (parent.empty() || parent == folder) return std::nullopt;
    return parent;
}

Listing list_folder(const fs::path& path, const std::function<bool(const fs::path&)>& keep) {
    Listing out;
    out.path = path_text(path);
    if (auto parent = parent_of(path)) out.parent = path_text(*parent);
    std::error_code ec;
    out.valid = fs::is_directory(path, ec);
    // Overwrites ec, so only the failure to open is reported; valid can be true beside an error
    // when a directory exists but cannot be read.
    fs::directory_iterator entries(path, ec);
    if (ec) {
        out.error = std::string(kCannotOpenFolder) + ec.message();
        return out;
    }
    out.folders = list_subfolder_paths(std::move(entries), kFolderListLimit, keep);
    // Directory iteration has no specified order, hence the sort.
    std::sort(out.folders.begin(), out.folders.end());
    return out;
}

}  // namespace

Listing list_folder_entries(const fs::path& path) { return list_folder(path, {}); }

// A path that ends in a separator has an empty filename and yields the prefix alone.
std::string folder_row_label(std::string_view folder) {
    return std::string(kFolderRowPrefix) + path_text(fs::path(folder).filename());
}

const json::RecordDesc& json_record(Listing*) {
    static const json::FieldDesc fields[] = {
        json::field<&Listing::path>("path"),
        json::field<&Listing::parent>("parent", json::kOptional),
        json::field<&Listing::folders>("folders"),
        json::field<&Listing::error>("error", json::kOptional),
        json::field<&Listing::valid>("valid"),
    };
    static const json::RecordDesc desc{"struct Listing", fields, true};
    return desc;
}

Result<Listing> read_folder_listing_from_value(json::Value value) {
    return json::read_from_value<Listing>(std::move(value));
}

}  // namespace vantoril::window
