/*
 * Walks from a workspace folder up through its ancestors, lists the plugin files and configured
 * plugins it meets, and hashes them into one digest. The check looks up the folder and digest in a
 * table that lives in memory as long as the process; a miss stores the finding as held and returns
 * an error. Approving records the pair and drops that folder's held entry, so the next check of
 * unchanged files succeeds. One mutex guards both lists, and the file search runs before it is
 * taken.
 */
#include "providers/opencode_project_code.h"

#include <algorithm>
#include <array>
#include <fstream>
#include <iterator>
#include <mutex>
#include <set>
#include <system_error>
#include <utility>

#include "base/sha256.h"
#include "json/text_reader.h"
#include "json/writer.h"
#include "providers/locate.h"

namespace vantoril::providers {
namespace {

namespace fs = std::filesystem;

// A file past this size is digested by its first bytes and its size.
constexpr std::size_t kReadLimit = 4u << 20;

// Size receives the whole length on disk even when only the first 4,194,304 bytes are returned,
// and 0 when it cannot be read. A file that does not open gives an empty text.
std::string read_prefix(const fs::path& file, std::uintmax_t& size) {
    std::error_code error;
    size = fs::file_size(file, error);
    if (error) size = 0;
    std::ifstream in(file, std::ios::binary);
    std::string text(kReadLimit, '\0');
    in.read(text.data(), static_cast<std::streamsize>(text.size()));
    // A shorter file leaves the rest of the buffer as zero bytes; trimming to the count actually
    // read keeps them out of the JSON parser and the digest.
    text.resize(static_cast<std::size_t>(std::max<std::streamsize>(in.gcount(), 0)));
    return text;
}

// With workspace /w/app, /w/app/.opencode/plugin/a.ts is shown as .opencode/plugin/a.ts, while
// /w/opencode.json would begin with ".." and is shown in full.
std::string shown_path(const fs::path& file, const fs::path& workspace) {
    const fs::path relative = file.lexically_relative(workspace);
    if (!relative.empty() && *relative.begin() != "..") return relative.generic_string();
    return file.string();
}

bool is_code_file(const fs::directory_entry& entry) {
    std::error_code error;
    if (!entry.is_regular_file(error)) return false;  // follows a link, as OpenCode does
    const std::string ext = entry.path().extension().string();
    return ext == ".ts" || ext == ".js";
}

// Gathers entries and digest side by side. The digest depends on the order of the calls, so the
// folders must be visited in the same order each time for an approval to match again. Use one
// object per search, as finish() moves the result out.
class Finder {
public:
    // The folder goes into the digest first, so the same files in another workspace give another
    // digest.
    explicit Finder(fs::path workspace) : workspace_(std::move(workspace)) { digest_.update(workspace_.string()); }

    void plugin_folders(const fs::path& dot_opencode) {
        for (const char* name : {"plugin", "plugins"}) {
            std::error_code error;
            std::vector<fs::path> files;
            // A missing folder sets the error at construction, so the loop body does not run and
            // nothing is added.
            for (fs::directory_iterator it(dot_opencode / name, error), end; !error && it != end; it.increment(error))
                if (is_code_file(*it)) files.push_back(it->path());
            // Directory iteration has no defined order; without sorting, unchanged files could
            // give a different digest on the next search.
            std::sort(files.begin(), files.end());
            for (const fs::path& file : files) add_file(file, shown_path(file, workspace_));
        }
    }

    // A config file that names plugins; one OpenCode cannot read as JSON
    // (comments, say) is named whole.
    void config_files(const fs::path& dir) {
        for (const char* name : {"opencode.json", "opencode.jsonc"}) {
            const fs::path file = dir / name;
            std::error_code error;
            if (!fs::is_regular_file(file, error)) continue;
            std::uintmax_t size = 0;
            const std::string text = read_prefix(file, size);
            const std::string shown = shown_path(file, workspace_);
            auto parsed = json::parse(text);
            std::vector<std::string> plugins;
            if (!parsed) {
                // This placeholder keeps the list from being empty, so an unparsed file is still
                // digested and still needs approval.
                plugins.push_back("(not plain JSON: read whole)");
            } else {
                for (const char* key : {"plugin", "plugins"}) {
                    const json::Value* list = parsed->find(key);
                    if (!list) continue;
                    if (!list->is_array()) {
                        // A value that is not an array, such as a single string, is kept as one
                        // entry in its JSON form, quotes included.
                        plugins.push_back(json::write_compact(*list));
                        continue;
                    }
                    for (const json::Value& item : list->as_array())
                        plugins.push_back(item.is_string() ? std::string(item.as_string()) : json::write_compact(item));
                }
            }
            // A config that names no plugin stays out of the digest, so editing it needs no new
            // approval. Once it names one, its text is hashed along with its other settings, and
            // changing any of those read changes the digest.
            if (plugins.empty()) continue;
            digest_file(file, text, size);
            for (const std::string& plugin : plugins) code_.entries.push_back(shown + ": " + plugin);
        }
    }

    OpencodeProjectCode finish() {
        // The digest already holds the folder, so finishing it without entries would give a
        // non-empty hash; it is left empty to mean that nothing would run.
        if (!code_.entries.empty()) code_.digest = base::hex_of(digest_.finish());
        return std::move(code_);
    }

private:
    void add_file(const fs::path& file, std::string shown) {
        std::uintmax_t size = 0;
        const std::string text = read_prefix(file, size);
        digest_file(file, text, size);
        code_.entries.push_back(std::move(shown));
    }

    void digest_file(const fs::path& file, const std::string& text, std::uintmax_t size) {
        // Zero bytes separate path and size, so path "a" with size 12 cannot read the same as path
        // "a1" with size 2. The size also makes growth beyond the read limit change the digest.
        const std::string head = '\0' + file.string() + '\0' + std::to_string(size) + '\0';
        digest_.update(head);
        digest_.update(text);
    }

    fs::path workspace_;
    base::Sha256 digest_;
    OpencodeProjectCode code_;
};

// Shared by the check, approve and held functions below; take the mutex before touching either
// list.
struct Approvals {
    std::mutex mutex;
    std::set<std::pair<std::string, std::string>> approved;  // folder, digest
    std::vector<HeldOpencodeCode> held;
};

Approvals& approvals() {
    static Approvals table;
    return table;
}

// Gives one spelling per folder, with links resolved, so that approvals and held entries stored
// under it are found again. When resolving fails, the path is only tidied as text.
fs::path resolved_folder(const fs::path& workspace) {
    std::error_code error;
    fs::path resolved = fs::weakly_canonical(workspace, error);
    return error ? workspace.lexically_normal() : resolved;
}

}  // namespace

OpencodeProjectCode find_opencode_project_code(const fs::path& workspace) {
    if (workspace.empty()) return {};
    const fs::path start = resolved_folder(workspace);
    std::error_code error;
    if (!fs::is_directory(start, error)) return {};
    const std::optional<fs::path> home = user_home_directory();
    const fs::path own_home = home ? resolved_folder(*home) : fs::path();
    Finder finder(start);
    // OpenCode searches up to the repository's root, or to the top without one;
    // the person's own home folder holds their own settings.
    for (fs::path dir = start;; dir = dir.parent_path()) {
        // Only the home folder itself is skipped; the walk continues above it unless it holds
        // .git.
        if (dir != own_home) {
            finder.config_files(dir);
            finder.plugin_folders(dir / ".opencode");
            finder.config_files(dir / ".opencode");
        }
        // Tested after the folder was searched, so the repository's root is included: from
        // /r/app/src with /r/.git the walk visits src, app and /r. The top folder is its own
        // parent, which ends the walk elsewhere.
        if (fs::exists(dir / ".git", error) || dir == dir.parent_path() || dir.empty()) break;
    }
    return finder.finish();
}

std::string opencode_project_code_message(const OpencodeProjectCode& code) {
    std::string text = "OpenCode was not started: it would run this repository's code: ";
    for (std::size_t i = 0; i < code.entries.size(); ++i) text += (i ? ", " : "") + code.entries[i];
    return text;
}

Result<void> check_opencode_project_code(const fs::path& workspace) {
    OpencodeProjectCode code = find_opencode_project_code(workspace);
    if (code.empty()) return {};
    const fs::path folder = resolved_folder(workspace);
    // Built before the code is moved into the held list below.
    std::string message = opencode_project_code_message(code);
    Approvals& table = approvals();
    std::lock_guard lock(table.mutex);
    if (table.approved.count({folder.string(), code.digest})) return {};
    // Dropping the folder's earlier finding before testing the limit lets a repeated refusal
    // replace itself instead of pushing out another folder. It then counts as the newest.
    std::erase_if(table.held, [&](const HeldOpencodeCode& held) { return held.folder == folder; });
    if (table.held.size() >= kHeldLimit) table.held.erase(table.held.begin());
    table.held.push_back({folder, std::move(code)});
    return fail(std::move(message));
}

// The digest is taken as given and the files are not searched again, so code whose digest has
// changed in the meantime is still refused at the next check. The folder's held entry goes
// whatever digest it had.
void approve_opencode_project_code(const fs::path& workspace, std::string_view digest) {
    if (digest.empty()) return;
    const fs::path folder = resolved_folder(workspace);
    Approvals& table = approvals();
    std::lock_guard lock(table.mutex);
    table.approved.insert({folder.string(), std::string(digest)});
    std::erase_if(table.held, [&](const HeldOpencodeCode& held) { return held.folder == folder; });
}

// Returns a copy, so the caller can read it without the lock.
std::vector<HeldOpencodeCode> held_opencode_project_code() {
    Approvals& table = approvals();
    std::lock_guard lock(table.mutex);
    return table.held;
}

std::vector<HeldOpencodeCode> held_opencode_project_code(const fs::path& workspace) {
    std::vector<HeldOpencodeCode> held = held_opencode_project_code();
    // Asked every frame: the folder is resolved only when something is held.
    if (held.empty() || workspace.empty()) return {};
    const fs::path folder = resolved_folder(workspace);
    std::erase_if(held, [&](const HeldOpencodeCode& entry) { return entry.folder != folder; });
    return held;
}

Result<void> approve_held_opencode_project_code(std::string_view digest) {
    fs::path folder;
    {
        // This scope must end before the approval below, which locks the same non-recursive mutex.
        // The folder is copied out because the entry may be gone once the lock is released.
        Approvals& table = approvals();
        std::lock_guard lock(table.mutex);
        const auto found = std::find_if(table.held.begin(), table.held.end(),
                                        [&](const HeldOpencodeCode& held) { return held.code.digest == digest; });
        if (found == table.held.end()) return fail("That OpenCode code is no longer waiting for approval");
        folder = found->folder;
    }
    approve_opencode_project_code(folder, digest);
    return {};
}

}  // namespace vantoril::providers
