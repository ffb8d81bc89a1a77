/*
 * Works out which command starts a provider's CLI, and whether a saved command belongs to an
 * install managed under the provider storage directory. locate_provider_cli tries the managed
 * install first, then the search folders, resolving npm packages through their package.json.
 * revalidate_saved_command goes the other way: it maps a saved path back to its provider and
 * locates the CLI again if the file is gone. Paths are compared by components, and anything
 * unusable on the way counts as not found, so the search moves on. No results are kept between
 * calls.
 */
#include "providers/locate.h"

#include <fcntl.h>
#include <unistd.h>

#include <fstream>
#include <system_error>

#include "json/text_reader.h"
#include "platform/environment.h"
#include "platform/regular_file.h"
#include "providers/provider_table.h"

namespace vantoril::providers {

namespace fs = std::filesystem;

namespace {

// In bytes, 1 MiB; a larger package.json is treated as unreadable.
constexpr std::uintmax_t manifest_limit = 1048576;

// The text becomes a single folder name under "versions", so slashes and dots are refused, and
// ".." with them. "1-2-3" passes, "1.2.3" does not.
bool is_revision(std::string_view text) {
    if (text.empty() || text.size() > 100) return false;
    for (char c : text)
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-')) return false;
    return true;
}

// Dropping empty parts makes "/a/b/" equal to "/a/b". The split is purely textual: links are not
// followed, and "." and ".." stay as parts.
std::vector<fs::path> components(const fs::path& p) {
    std::vector<fs::path> out;
    for (const auto& part : p)
        if (!part.empty()) out.push_back(part);
    return out;
}

// `inner` equals `outer` or lies below it, compared by whole components.
bool within(const fs::path& outer, const fs::path& inner) {
    auto a = components(outer), b = components(inner);
    // Besides answering early, this keeps b[i] in range in the loop. With outer /a/b, the inner
    // path /a/bc fails at the third component, where a plain text prefix would have matched.
    if (b.size() < a.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (a[i] != b[i]) return false;
    return true;
}

bool contains_path(const std::vector<fs::path>& list, const fs::path& p) {
    for (const auto& entry : list)
        if (components(entry) == components(p)) return true;
    return false;
}

// Empty and relative entries are dropped, so the result does not depend on the current directory:
// "/a::b:/c" gives /a and /c.
std::vector<fs::path> absolute_path_entries() {
    std::vector<fs::path> out;
    auto path = platform::get_env("PATH");
    if (!path) return out;
    size_t start = 0;
    // start may equal the size after a trailing colon; that pass sees an empty entry, then start
    // moves past the size and the loop ends.
    while (start <= path->size()) {
        size_t end = path->find(':', start);
        if (end == std::string::npos) end = path->size();
        std::string entry = path->substr(start, end - start);
        if (!entry.empty() && entry.front() == '/') out.emplace_back(entry);
        start = end + 1;
    }
    return out;
}

bool is_regular(const fs::path& p) {
    std::error_code ec;
    // The error_code form makes a missing or unreachable path answer false instead of throwing.
    return fs::is_regular_file(p, ec);
}

// Decides by the first line, then by the file extension. The first line must match exactly, so a
// shebang with extra node flags is settled by the extension, as is a file that cannot be opened.
bool runs_through_node(const fs::path& launcher) {
    if (auto fd = platform::open_regular_file(launcher)) {
        char buffer[128];
        ssize_t n = ::read(fd->get(), buffer, sizeof buffer);
        if (n >= 0) {
            std::string_view head(buffer, static_cast<size_t>(n));
            auto first_line = head.substr(0, head.find('\n'));
            if (first_line == "#!/usr/bin/env node" || first_line == "#!/usr/bin/node") return true;
        }
    }
    std::string name = launcher.filename().string();
    auto dot = name.rfind('.');
    // A name such as ".js" is a hidden file without an extension, so a dot in first place does not
    // count.
    if (dot == std::string::npos || dot == 0) return false;
    std::string_view ext = std::string_view(name).substr(dot + 1);
    return ext == "js" || ext == "mjs" || ext == "cjs";
}

std::optional<std::string> read_manifest(const fs::path& file) {
    std::error_code ec;
    auto size = fs::file_size(file, ec);
    if (ec || size > manifest_limit) return std::nullopt;
    platform::RegularFileStream in(file);
    if (!in) return std::nullopt;
    std::string text;
    text.resize(size);
    in.read(text.data(), static_cast<std::streamsize>(size));
    // The size was taken before the file was opened. Fewer bytes than that means it shrank since,
    // and a byte left over means it grew; either way the text may be partial and is dropped.
    if (static_cast<std::uintmax_t>(in.gcount()) != size || in.peek() != std::char_traits<char>::eof())
        return std::nullopt;
    return text;
}

// Both slash kinds are cut and ASCII case is ignored, so "C:\tools\Node.EXE" counts as node.
bool is_node_name(std::string_view executable) {
    auto cut = executable.find_last_of("/\\");
    auto last = cut == std::string_view::npos ? executable : executable.substr(cut + 1);
    auto lower = std::string(last);
    for (char& c : lower)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return lower == "node" || lower == "node.exe";
}

}  // namespace

std::string path_text(const fs::path& path) {
    const std::string& bytes = path.native();
    if (base::is_valid_utf8(bytes)) return bytes;
    std::string out;
    size_t i = 0;
    while (i < bytes.size()) {
        // Longest valid sequence at i, else one replacement character per bad byte.
        size_t len = 0;
        // A UTF-8 character takes at most 4 bytes and no shorter slice of it is valid, so the
        // first length that passes is the whole character. For the bytes 61 FF 62 the result is
        // "a", U+FFFD, "b".
        for (size_t n = 1; n <= 4 && i + n <= bytes.size(); ++n)
            if (base::is_valid_utf8(std::string_view(bytes).substr(i, n))) {
                len = n;
                break;
            }
        if (len) {
            out.append(bytes, i, len);
            i += len;
        } else {
            out += "\xEF\xBF\xBD";
            ++i;
        }
    }
    return out;
}

std::optional<fs::path> user_home_directory() {
    auto home = platform::get_env("HOME");
    if (!home || home->empty() || home->front() != '/') return std::nullopt;
    return fs::path(*home);
}

std::vector<fs::path> provider_search_directories() {
    // PATH comes first, so a tool found there wins over one in the per-user folders: the searches
    // return their first hit.
    auto list = absolute_path_entries();
    if (auto home = user_home_directory())
        for (const char* sub : {".local/bin", ".npm-global/bin", ".cargo/bin", ".opencode/bin", "AppData/Roaming/npm"})
            list.push_back(*home / sub);
    return list;
}

std::optional<fs::path> find_executable_in_directories(std::string_view base_name, const std::vector<fs::path>& folders) {
    for (const auto& folder : folders) {
        auto candidate = folder / base_name;
        if (is_regular(candidate)) return candidate;
    }
    return std::nullopt;
}

// Reads the package's "bin" entry to find its launcher, then decides whether node has to run it.
// None covers every failure, from a missing manifest to a node script with no node in the folders,
// so callers can simply try the next place.
std::optional<Command> resolve_npm_package_cli(ProviderCli cli, const fs::path& node_modules,
                                               const std::vector<fs::path>& folders) {
    auto package = npm_package(cli);
    if (!package) return std::nullopt;
    fs::path package_folder = node_modules / *package;
    auto text = read_manifest(package_folder / "package.json");
    if (!text) return std::nullopt;
    auto manifest = json::parse_bytes(*text);
    if (!manifest) return std::nullopt;
    const json::Value* bin = manifest->find("bin");
    if (!bin) return std::nullopt;
    std::string launcher_text;
    // npm allows "bin" to be one path or an object of command names; in the object, only the
    // provider's own executable name is accepted.
    if (bin->is_string()) {
        launcher_text = bin->as_string();
    } else {
        const json::Value* named = bin->find(executable_base_name(cli));
        if (!named || !named->is_string()) return std::nullopt;
        launcher_text = named->as_string();
    }
    std::error_code ec;
    // Launcher and node_modules are both resolved, so links on either side compare on equal terms.
    // A "bin" of "../../x.js" in node_modules/pkg resolves to a file beside node_modules and is
    // refused below.
    fs::path launcher = fs::canonical(package_folder / launcher_text, ec);
    if (ec) return std::nullopt;
    fs::path root = fs::canonical(node_modules, ec);
    if (ec) return std::nullopt;
    if (!within(root, launcher) || !is_regular(launcher)) return std::nullopt;
    if (!runs_through_node(launcher)) return Command{path_text(launcher), {}};
    auto node = find_executable_in_directories("node", folders);
    if (!node) return std::nullopt;
    return Command{path_text(*node), {path_text(launcher)}};
}

std::optional<Command> locate_provider_cli(ProviderCli cli) {
    auto folders = provider_search_directories();
    // The machine and user PATH of other platforms is PATH itself here; its
    // entries are appended when not already listed.
    for (auto& entry : absolute_path_entries())
        if (!contains_path(folders, entry)) folders.push_back(entry);

    // A managed install takes precedence over anything on PATH. The revision named in
    // active-version is tried first; if that file is missing, malformed or names an unusable
    // install, the plain node_modules folder is next.
    if (auto managed = managed_package_folder(cli)) {
        if (auto storage = provider_storage_directory()) {
            fs::path package_root = *storage / *managed;
            if (auto read = platform::read_regular_file(package_root / "active-version", platform::kWholeFile)) {
                const std::string& text = read->bytes;
                auto first = text.find_first_not_of(" \t\r\n\f\v");
                auto last = text.find_last_not_of(" \t\r\n\f\v");
                // Trims the surrounding blanks, so "1-2-3\n" yields "1-2-3". A file of blanks
                // alone yields an empty revision, which is_revision refuses.
                std::string revision = first == std::string::npos ? "" : text.substr(first, last - first + 1);
                if (base::is_valid_utf8(revision) && is_revision(revision))
                    if (auto hit = resolve_npm_package_cli(cli, package_root / "versions" / revision / "node_modules", folders))
                        return hit;
            }
            if (auto hit = resolve_npm_package_cli(cli, package_root / "node_modules", folders))
                return hit;
        }
    }
    // Each folder is exhausted before the next: alias, then the executable's own name, then npm
    // packages. An earlier folder's package therefore wins over a later folder's executable.
    for (const auto& folder : folders) {
        // Cursor's installer puts its CLI there as "cursor-agent" and also as "agent".
        if (const std::string_view alias = provider_info(cli).installed_alias; !alias.empty())
            if (auto file = folder / alias; is_regular(file)) return Command{path_text(file), {}};
        auto file = folder / executable_base_name(cli);
        if (is_regular(file)) return Command{path_text(file), {}};
        // The second form suits a bin folder with a sibling lib: /usr/local/bin leads to
        // /usr/local/lib/node_modules.
        for (const char* sub : {"node_modules", "../lib/node_modules"})
            if (auto hit = resolve_npm_package_cli(cli, folder / sub, folders)) return hit;
    }
    return std::nullopt;
}

// Judges the path's text alone and never looks at the disk, so it still recognises an install
// whose files are gone, which revalidate_saved_command depends on.
std::optional<ProviderCli> managed_provider_of_path(const fs::path& storage, std::string_view path) {
    fs::path p{std::string(path)};
    if (!within(storage, p)) return std::nullopt;
    auto all = components(p);
    std::vector<std::string> rest;
    for (size_t i = components(storage).size(); i < all.size(); ++i) {
        std::string part = all[i].string();
        // Dot parts are not collapsed by the comparison, so a path holding ".." could appear to
        // lie in one folder and lead to another; it is not matched.
        if (!base::is_valid_utf8(part) || part == "." || part == "..") return std::nullopt;
        rest.push_back(part);
    }
    if (rest.empty()) return std::nullopt;
    std::optional<ProviderCli> cli;
    for (const ProviderEntry& row : provider_table())
        if (!row.managed_folder.empty() && row.managed_folder == rest[0]) cli = row.cli;
    if (!cli) return std::nullopt;
    // At least one part must follow node_modules. Below the storage directory,
    // folder/node_modules/x has 3 parts and folder/versions/1-2/node_modules/x has 5; node_modules
    // by itself is no match.
    if (rest.size() >= 3 && rest[1] == "node_modules") return cli;
    if (rest.size() >= 5 && rest[1] == "versions" && is_revision(rest[2]) && rest[3] == "node_modules") return cli;
    return std::nullopt;
}

std::optional<ManagedMatch> managed_provider_of_command(const fs::path& storage, std::string_view executable,
                                                        const std::vector<std::string>& args) {
    if (auto cli = managed_provider_of_path(storage, executable)) return ManagedMatch{*cli, false};
    // Only the first argument is considered as the script, so a node command that starts with an
    // option is not recognised as managed.
    if (is_node_name(executable) && !args.empty())
        if (auto cli = managed_provider_of_path(storage, args.front())) return ManagedMatch{*cli, true};
    return std::nullopt;
}

std::optional<ManagedMatch> managed_provider_of_executable(std::string_view executable,
                                                           const std::vector<std::string>& args) {
    auto storage = provider_storage_directory();
    if (!storage) return std::nullopt;
    return managed_provider_of_command(*storage, executable, args);
}

Result<std::optional<ManagedLaunch>> revalidate_saved_command(const std::string& executable,
                                                              const std::vector<std::string>& args) {
    auto match = managed_provider_of_executable(executable, args);
    if (!match) return std::optional<ManagedLaunch>{};
    // args.front() is valid here because through_first_argument is set only when the arguments are
    // not empty.
    bool present = is_regular(executable) && (!match->through_first_argument || is_regular(args.front()));
    if (present) return std::optional<ManagedLaunch>{ManagedLaunch{match->cli, Command{executable, args}}};
    auto located = locate_provider_cli(match->cli);
    if (!located) {
        std::string name(display_name(match->cli));
        const std::string& missing = match->through_first_argument ? args.front() : executable;
        return fail(name + " executable is missing. Open Settings \u2192 Providers and installations, then install or update " +
                    name + ". Your saved account and session history are unchanged. Missing path: " + missing);
    }
    Command command = *located;
    // The located command already carries its own script if it needs one, so the old script is
    // skipped and the remaining arguments follow. Saved node [old.js, --x], relocated to node
    // [new.js], becomes node [new.js, --x]; a command matched by its executable keeps all its
    // arguments.
    for (size_t i = match->through_first_argument ? 1 : 0; i < args.size(); ++i) command.args.push_back(args[i]);
    return std::optional<ManagedLaunch>{ManagedLaunch{match->cli, std::move(command)}};
}

std::string debug_render(const Command& command) {
    std::string out = "Command { executable: " + debug_quoted(command.executable) + ", args: [";
    // The separator goes before each argument but the first, so no arguments render as [].
    for (size_t i = 0; i < command.args.size(); ++i) out += (i ? ", " : "") + debug_quoted(command.args[i]);
    return out + "] }";
}

std::string debug_render(const std::optional<Command>& command) {
    return command ? "Some(" + debug_render(*command) + ")" : "None";
}

}  // namespace vantoril::providers
