/*
 * Lists the files git reports as changed inside a workspace folder and, for a selected one,
 * produces a text to show. inspect_git_changes drives it: it finds the repository root, runs git
 * status limited to the workspace, parses the records, then takes a diff for a tracked file or the
 * content of an untracked one. A failing step ends the inspection with its error. The record
 * descriptions let a listing travel as JSON.
 */
#include "git/changes.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "base/utf8.h"
#include "git/git_run.h"
#include "json/record.h"
#include "json/writer.h"
#include "platform/regular_file.h"
#include "providers/wsl_path.h"

namespace vantoril::git {
namespace fs = std::filesystem;

namespace {

std::string lossy_utf8(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    // Relies on the decoder reporting a length of at least 1, also for malformed bytes; a 0 would
    // loop forever.
    for (std::size_t at = 0; at < bytes.size();) {
        const base::DecodedCodePoint d = base::decode_utf8(bytes, at);
        base::append_utf8(out, d.code_point);
        at += d.length;
    }
    return out;
}

// canonical resolves symlinks and fails for a path that does not exist. relative_inside compares
// names only, so both of its paths have to come through here.
Result<fs::path> resolve(const fs::path& path) {
    std::error_code ec;
    fs::path out = fs::canonical(path, ec);
    if (ec) return fail(ec.message());
    return out;
}

// The remainder of `inner` below `outer`, by path components; none when outside.
std::optional<fs::path> relative_inside(const fs::path& inner, const fs::path& outer) {
    // Whole components are compared, so /work/app2 is not inside /work/app although the text
    // begins alike. /repo/a/b below /repo gives a/b, and equal paths give an empty path, which
    // still counts as inside.
    auto i = inner.begin();
    for (auto o = outer.begin(); o != outer.end(); ++o, ++i) {
        if (o->empty()) continue;  // a trailing separator
        if (i == inner.end() || *i != *o) return std::nullopt;
    }
    fs::path rest;
    for (; i != inner.end(); ++i)
        if (!i->empty()) rest /= *i;
    return rest;
}

// git diff prints nothing for an untracked file, so its content is shown instead.
Result<std::string> untracked_preview(const fs::path& root, const std::string& workspace, const std::string& selected) {
    const fs::path joined = root / selected;
    struct stat st {};
    // lstat looks at the entry itself, so a symlink is refused here. A path that runs through a
    // linked folder passes, and the containment check on the resolved path catches it if it leads
    // out of the workspace.
    if (::lstat(joined.c_str(), &st) != 0) return fail(std::strerror(errno));
    if (!S_ISREG(st.st_mode)) return fail("Preview unavailable for symlinks or special files");
    const fs::path resolved = VANTORIL_TRY(resolve(joined));
    const fs::path resolved_workspace = VANTORIL_TRY(resolve(workspace));
    if (!relative_inside(resolved, resolved_workspace)) return fail("File resolves outside the workspace");

    platform::RegularFileStream in(resolved);
    if (!in) return fail(std::strerror(in.error_number()));
    // One byte more than the limit tells a file of exactly kPreviewLimit bytes, which is shown,
    // from a longer one, without reading the rest.
    std::string bytes(kPreviewLimit + 1, '\0');
    in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (in.bad()) return fail(std::strerror(in.error_number()));
    bytes.resize(static_cast<std::size_t>(in.gcount()));
    if (bytes.size() > kPreviewLimit) return fail("File preview exceeds 1 MiB");
    // A NUL byte is valid UTF-8, so it needs its own test. Binary content is a normal result with
    // a fixed text, not a failure.
    if (!base::is_valid_utf8(bytes) || bytes.find('\0') != std::string::npos) return std::string(kBinaryPreview);
    return std::string(kUntrackedPrefix) + selected + "\n\n" + bytes;
}

Result<std::string> tracked_diff(const std::string& root, const File& file, const std::vector<GitSetting>& drivers) {
    std::string text;
    // The index is compared first, then the work tree; a file changed in both gets two sections,
    // and an empty diff gets no heading.
    for (const bool staged : {true, false}) {
        // The first two switches keep git from running diff or text conversion programs set up in
        // the configuration; --no-color keeps escape sequences out of the text.
        std::vector<std::string> args{"diff", "--no-ext-diff", "--no-textconv", "--no-color",
                                      "--ignore-submodules=dirty"};
        if (staged) args.push_back("--cached");
        // Ends the options, so a file named like a switch is still taken as a path.
        args.push_back("--");
        args.push_back(file.path);
        // Git needs both names to pair a rename; limited to the new one, it would show the file as
        // newly added.
        if (file.old_path) args.push_back(*file.old_path);
        const std::string out = VANTORIL_TRY(run_git(root, args, drivers));
        if (out.empty()) continue;
        text += staged ? "Staged changes" : "Working tree changes";
        text += '\n';
        text += lossy_utf8(out);
        text += '\n';
    }
    if (text.empty()) return std::string(kNoTextDiff);
    return text;
}

}  // namespace

// The pointer is never read: its type selects the overload for the record.
const json::RecordDesc& json_record(File*) {
    static const json::FieldDesc fields[] = {
        json::field<&File::path>("path"),
        json::field<&File::status>("status"),
        json::field<&File::old_path>("old_path", json::Presence::Optional),
    };
    static const json::RecordDesc desc{"struct File", fields, true};
    return desc;
}

Result<std::vector<File>> read_changed_file_list_from_array(json::Array elements) {
    return json::read_list_elements<File>(std::move(elements));
}

const json::RecordDesc& json_record(Listing*) {
    static const json::FieldDesc fields[] = {
        json::field<&Listing::root>("root"),   json::field<&Listing::scope>("scope"),
        json::array_read_by<&Listing::files, &read_changed_file_list_from_array>(json::field<&Listing::files>("files")),
        json::field<&Listing::error>("error", json::kOptional),
        json::field<&Listing::loading>("loading"), json::field<&Listing::text>("text", json::kOptional),
    };
    // Open: a newer host's members are skipped.
    static const json::RecordDesc desc{"struct Listing", fields, true};
    return desc;
}

Listing placeholder_listing() {
    Listing l;
    l.loading = true;
    return l;
}

Listing error_listing(std::string text) {
    Listing l;
    l.error = std::move(text);
    return l;
}

Result<std::vector<File>> parse_porcelain_status(std::string_view output) {
    std::vector<std::string_view> fields;
    for (std::size_t at = 0; at < output.size();) {
        // With -z git ends names with NUL and does not quote them, so spaces and line breaks in a
        // name arrive as they are.
        std::size_t end = output.find('\0', at);
        if (end == std::string_view::npos) end = output.size();
        if (end > at) fields.push_back(output.substr(at, end - at));
        at = end + 1;
    }
    std::vector<File> files;
    for (std::size_t i = 0; i < fields.size(); ++i) {
        const std::string_view field = fields[i];
        // Two status letters, a space and at least one character of path.
        if (field.size() < 4) return fail("Invalid Git status record");
        const std::string_view status = field.substr(0, 2);
        if (!base::is_valid_utf8(status)) return fail("Invalid Git status");
        const std::string_view path = field.substr(3);
        if (!base::is_valid_utf8(path)) return fail("A Git filename is not UTF-8");
        File file{std::string(path), std::string(status), std::nullopt};
        // The source of a rename or copy follows as a field of its own. Advancing i consumes it;
        // otherwise it would be parsed as a status record.
        if (status.find_first_of("RC") != std::string_view::npos) {
            if (++i >= fields.size()) return fail("Missing rename source");
            if (!base::is_valid_utf8(fields[i])) return fail("A Git filename is not UTF-8");
            file.old_path = std::string(fields[i]);
        }
        files.push_back(std::move(file));
    }
    return files;
}

// Git inside WSL prints a Linux path. For distribution "Dist", /home/me/app becomes
// \\wsl$\Dist\home\me\app, which Windows can open.
Result<std::string> wsl_repository_root(std::string_view distribution, std::string_view root_text) {
    if (root_text.empty() || root_text[0] != '/' || root_text.starts_with("//"))
        return fail("WSL Git returned an invalid repository root");
    std::string out = "\\\\wsl$\\" + std::string(distribution);
    for (char c : root_text) out += c == '/' ? '\\' : c;
    return out;
}

Result<Listing> inspect_git_changes(const std::string& workspace_folder, const std::optional<std::string>& selected) {
    const fs::path workspace = VANTORIL_TRY(resolve(workspace_folder));
    std::string root_text = VANTORIL_TRY(run_git(workspace, {"rev-parse", "--show-toplevel"}));
    if (!base::is_valid_utf8(root_text)) return fail("Repository path is not UTF-8");
    while (!root_text.empty() && (root_text.back() == '\n' || root_text.back() == '\r')) root_text.pop_back();
    const auto location = VANTORIL_TRY(providers::parse_wsl_unc_path(workspace.string()));
    if (location) root_text = VANTORIL_TRY(wsl_repository_root(location->distribution, root_text));
    const fs::path root = VANTORIL_TRY(resolve(root_text));
    // For a workspace /repo/apps/web in /repo the scope is apps/web. At the root itself it is
    // empty, and git status gets "." instead.
    const std::optional<fs::path> inside = relative_inside(workspace, root);
    if (!inside) return fail("Workspace is outside repository");
    std::string scope = inside->generic_string();
    if (!base::is_valid_utf8(scope)) return fail("Workspace path is not UTF-8");

    // The repository's filter drivers get no command. A submodule's own work
    // tree is not looked into: git would run a status there under that
    // repository's configuration; the submodule's commit still counts.
    const std::vector<GitSetting> drivers = VANTORIL_TRY(filter_driver_settings(root));
    // --untracked-files=all names each file in a new folder; by default git would report just the
    // folder, which has no preview.
    const std::string status = VANTORIL_TRY(run_git(root,
                                                    {"status", "--porcelain=v1", "-z", "--untracked-files=all",
                                                     "--ignore-submodules=dirty", "--", scope.empty() ? "." : scope},
                                                    drivers));
    Listing listing;
    listing.root = root.string();
    listing.scope = std::move(scope);
    listing.files = VANTORIL_TRY(parse_porcelain_status(status));
    if (!selected) return listing;

    // The selection has to match a path in the fresh listing, so a file reverted or committed in
    // the meantime gives an error and nothing outside the list is read.
    const File* chosen = nullptr;
    for (const File& f : listing.files)
        if (f.path == *selected) {
            chosen = &f;
            break;
        }
    if (!chosen) return fail("File is no longer changed in this workspace");
    if (chosen->status == "??")
        listing.text = VANTORIL_TRY(untracked_preview(root, workspace.string(), *selected));
    else
        listing.text = VANTORIL_TRY(tracked_diff(root_text, *chosen, drivers));
    return listing;
}

// Writing and reading both use the record descriptions above, so a new member has to be added
// there to travel.
std::string listing_json(const Listing& listing) { return json::write_to_text(listing, json::TextForm::Compact); }

Result<Listing> read_listing_json(std::string_view text) { return json::read_record_from_bytes<Listing>(text); }

Result<Listing> read_git_file_listing_from_value(json::Value value) {
    return json::read_from_value<Listing>(std::move(value));
}

}  // namespace vantoril::git
