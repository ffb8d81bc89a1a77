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
    if (!p.has_filename() && p.has_relative_path()) p = p.parent_path();
    return p;
}

// None at a root, and for a relative path of one component.
std::optional<fs::path> parent_of(const fs::path& path) {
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
    fs::directory_iterator entries(path, ec);
    if (ec) {
        out.error = std::string(kCannotOpenFolder) + ec.message();
        return out;
    }
    out.folders = list_subfolder_paths(std::move(entries), kFolderListLimit, keep);
    std::sort(out.folders.begin(), out.folders.end());
    return out;
}

// The absolute path with every link resolved and dot components removed.
std::optional<fs::path> resolve(const fs::path& path) {
    if (!path.is_absolute()) return std::nullopt;
    std::error_code ec;
    fs::path resolved = fs::weakly_canonical(path, ec);
    if (ec) return std::nullopt;
    return without_trailing_separator(resolved);
}

bool is_inside(const fs::path& path, const fs::path& root) {
    return std::mismatch(root.begin(), root.end(), path.begin(), path.end()).first == root.end();
}

}  // namespace

Listing list_folder_entries(const fs::path& path) { return list_folder(path, {}); }

Result<Listing> list_folder_entries_for_viewer(const fs::path& requested, std::span<const fs::path> allowed_roots) {
    std::vector<fs::path> roots;
    for (const fs::path& root : allowed_roots)
        if (auto resolved = resolve(root)) roots.push_back(std::move(*resolved));
    // A viewer sees the shared folders only: every path it is shown, or can
    // navigate to, is checked with its links resolved.
    auto shared = [&](const fs::path& path) {
        return std::any_of(roots.begin(), roots.end(), [&](const fs::path& root) { return is_inside(path, root); });
    };
    if (!requested.is_absolute()) return fail(std::string(kFolderNotShared));
    std::error_code ec;
    const fs::path folder = without_trailing_separator(fs::weakly_canonical(requested, ec));
    if (ec) return fail(std::string(kCannotOpenFolder) + ec.message());
    if (!shared(folder)) return fail(std::string(kFolderNotShared));
    Listing out = list_folder(folder, [&](const fs::path& entry) {
        auto resolved = resolve(entry);
        return resolved && shared(*resolved);
    });
    if (auto parent = parent_of(folder); !parent || !shared(*parent)) out.parent.reset();
    return out;
}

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
