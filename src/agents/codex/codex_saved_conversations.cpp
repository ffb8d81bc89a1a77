/*
 * Finds the saved rollout file of a Codex conversation, copies it into another account's home, and
 * translates Windows paths for use inside a WSL distribution. A transfer checks that the source's
 * first record names the conversation, finds or chooses the destination, and replaces an existing
 * copy only when that copy is a shorter beginning of the source. File stamps taken early are
 * compared again just before the rename, so a conversation written to in the meantime stops the
 * transfer.
 */
#include "agents/codex/codex_saved_conversations.h"

#include <algorithm>
#include <istream>
#include <system_error>
#include <utility>
#include <vector>

#include "base/utf8.h"
#include "json/text_reader.h"
#include "platform/environment.h"
#include "platform/file_replacement.h"
#include "platform/regular_file.h"
#include "providers/locate.h"
#include "providers/path_confinement.h"

namespace vantoril::agents {

namespace fs = std::filesystem;

namespace {

// Bytes per read, both when two copies are compared and when the source is loaded.
constexpr std::size_t compare_block = 65536;

// Checks the length and characters of a UUID in text form, but not where the hyphens stand.
bool is_search_thread_id(std::string_view id) {
    return id.size() == 36 && std::all_of(id.begin(), id.end(), [](char c) {
               return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F') || c == '-';
           });
}

// Wider than the rule for searching. An id that passes here but not there finds no saved rollout,
// so the transfer uses the default destination.
bool is_transfer_thread_id(std::string_view id) {
    return !id.empty() && id.size() <= 128 && std::all_of(id.begin(), id.end(), [](char c) {
               return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
           });
}

// The system's text for a failed read of the stream.
Failure read_failure(const platform::RegularFileStream& in) {
    return in.error_number() != 0 ? platform::os_failure(in.error_number()) : fail("Cannot read saved conversation");
}

// Reads exactly `size` bytes or fails.
Result<void> read_block(platform::RegularFileStream& in, std::string& block, std::size_t size) {
    block.resize(size);
    in.read(block.data(), static_cast<std::streamsize>(size));
    // Fewer bytes are a failure even at the end of the file: transfer_saved_codex_conversation
    // asks for no more than the stamped sizes, so a file has shrunk or cannot be read.
    if (static_cast<std::size_t>(in.gcount()) != size) return read_failure(in);
    return {};
}

// The first line: the metadata record.
Result<json::Value> read_first_record(platform::RegularFileStream& in) {
    // Reading stops at the line feed, the end of the file or codex_rollout_metadata_bytes. A JSON
    // object cut short by that limit does not parse and is refused as invalid metadata.
    std::string first;
    char c = 0;
    while (first.size() < codex_rollout_metadata_bytes && in.get(c) && c != '\n') first.push_back(c);
    // A file without a line feed ends the loop with the end-of-file and fail bits set, which is no
    // error; only bad() is.
    if (in.bad()) return read_failure(in);
    if (!base::is_valid_utf8(first)) return fail("stream did not contain valid UTF-8");
    auto metadata = json::parse(first);
    if (!metadata) return fail("Invalid saved conversation metadata");
    return std::move(*metadata);
}

bool is_metadata_of(const json::Value& metadata, std::string_view thread_id) {
    const auto* type = metadata.find("type");
    const auto* payload = metadata.find("payload");
    const auto* id = payload ? payload->find("id") : nullptr;
    return type && type->is_string() && type->as_string() == "session_meta" && id && id->is_string() &&
           id->as_string() == thread_id;
}

}  // namespace

// None means that the rollout could not be read or is not of this thread, while an empty list
// means that it records no tools.
std::optional<std::vector<std::string>> read_rollout_dynamic_tool_names(const fs::path& rollout,
                                                                        std::string_view thread_id) {
    platform::RegularFileStream in(rollout);
    if (!in) return std::nullopt;
    auto metadata = read_first_record(in);
    if (!metadata || !is_metadata_of(*metadata, thread_id)) return std::nullopt;
    // A thread started without dynamic tools has none recorded.
    std::vector<std::string> names;
    // The payload needs no null test, because is_metadata_of has found an id in it.
    const json::Value* tools = metadata->find("payload")->find("dynamic_tools");
    if (!tools || tools->is_null()) return names;
    if (!tools->is_array()) return std::nullopt;
    for (const auto& tool : tools->as_array()) {
        const json::Value* name = tool.find("name");
        if (name && name->is_string()) names.emplace_back(std::string(name->as_string()));
    }
    return names;
}

std::optional<std::string> match_canonical_rollout_file_name(const std::optional<std::string>& name,
                                                             std::string_view conversation_id) {
    if (!name || name->size() < 8 || !name->starts_with("rollout-")) return std::nullopt;
    // The hyphen may be shared with the prefix: for the id "abc" both "rollout-1-abc.jsonl" and
    // "rollout-abc.jsonl" match.
    const std::string ending = "-" + std::string(conversation_id) + ".jsonl";
    if (!name->ends_with(ending)) return std::nullopt;
    return name;
}

// A path that cannot be resolved equals nothing, so a destination that does not exist yet counts
// as a different file.
bool resolved_path_equals(const Result<fs::path>& resolution, const fs::path& other) {
    return resolution.ok() && *resolution == other;
}

namespace {

Result<fs::path> resolve_final_path(const fs::path& path) {
    std::error_code error;
    fs::path resolved = fs::canonical(path, error);
    if (error) return fail(error.message());
    return resolved;
}

}  // namespace

// Walks the folders below "sessions" with a stack of its own. The walk goes on after a match,
// because a second one must be an error and not a matter of which came first. An id of the wrong
// form gives none, not a failure.
Result<std::optional<std::string>> find_saved_rollout(const fs::path& codex_home, std::string_view thread_id) {
    if (!is_search_thread_id(thread_id)) return std::optional<std::string>();
    const std::string ending = "-" + std::string(thread_id) + ".jsonl";
    std::vector<std::pair<fs::path, std::size_t>> stack{{codex_home / "sessions", 0}};
    std::size_t examined = 0;
    std::optional<fs::path> match;
    while (!stack.empty()) {
        auto [folder, level] = std::move(stack.back());
        stack.pop_back();
        VANTORIL_TRY(providers::check_candidate_provider_path(folder));
        std::error_code error;
        fs::directory_iterator it(folder, error);
        if (error) {
            // A folder that is not there counts as empty, so a home without saved sessions gives
            // no match.
            if (error == std::errc::no_such_file_or_directory) continue;
            return fail("Cannot locate saved Windows conversation: " + error.message());
        }
        for (; it != fs::directory_iterator(); it.increment(error)) {
            if (error) return fail(error.message());
            VANTORIL_TRY(providers::check_candidate_provider_path(it->path()));
            // Counts the entries of all folders together, so the limit bounds the whole search.
            if (++examined > codex_rollout_search_entries)
                return fail("Saved conversation catalogue is too large to search automatically.");
            std::error_code kind_error;
            // symlink_status does not follow links, so a linked folder is never entered and cannot
            // lead out of the tree or round in a circle.
            const fs::file_status status = it->symlink_status(kind_error);
            if (kind_error) return fail(kind_error.message());
            if (fs::is_symlink(status)) continue;
            if (fs::is_directory(status)) {
                // Folders below the deepest level are passed over without an error.
                if (level < codex_rollout_search_levels) stack.emplace_back(it->path(), level + 1);
                continue;
            }
            if (!it->path().filename().string().ends_with(ending)) continue;
            if (match) return fail("Multiple rollouts match the saved conversation; no replacement was created.");
            match = it->path();
        }
        // A failed increment turns the iterator into the end iterator and so ends the loop; this
        // test tells that from a folder read to its end.
        if (error) return fail(error.message());
    }
    if (!match) return std::optional<std::string>();
    return std::optional<std::string>(providers::path_text(*match));
}

// Returns the destination's path both when a copy was written and when none was needed, because
// the two are one file or the destination already holds everything.
Result<std::string> transfer_saved_codex_conversation(const fs::path& destination_home, const fs::path& source,
                                                      std::string_view thread_id,
                                                      void (*on_step)(platform::ReplaceStep)) {
    if (!is_transfer_thread_id(thread_id)) return fail("Invalid saved conversation ID");
    VANTORIL_TRY(providers::check_candidate_provider_path(destination_home));
    VANTORIL_TRY(providers::check_candidate_provider_path(source));

    platform::RegularFileStream in(source);
    if (!in) return fail("Cannot read saved conversation: " + std::error_code(in.error_number(), std::generic_category()).message());
    // Taken before the content is read, so that a change during the reading shows as a different
    // stamp.
    const platform::FileStamp before = VANTORIL_TRY(in.stamp());

    auto metadata = VANTORIL_TRY(read_first_record(in));
    if (!is_metadata_of(metadata, thread_id))
        return fail("Saved rollout does not match the original conversation. Resume stopped.");

    auto found = VANTORIL_TRY(find_saved_rollout(destination_home, thread_id));
    const std::string file_name = source.filename().string();
    if (!base::is_valid_utf8(file_name) || !match_canonical_rollout_file_name(file_name, thread_id))
        return fail("Saved conversation has no canonical rollout filename");
    // A copy already in the account is updated where it lies. A second file for the same id would
    // make find_saved_rollout fail from then on.
    const fs::path destination =
        found ? fs::path(*found) : destination_home / "sessions" / "quarryden" / source.filename();
    VANTORIL_TRY(providers::check_candidate_provider_path(destination));

    // Both names can lead to one file, for example when the source already lies in the
    // destination's home.
    if (auto source_final = resolve_final_path(source);
        source_final && resolved_path_equals(resolve_final_path(destination), *source_final))
        return providers::path_text(destination);

    std::optional<platform::FileStamp> existing;
    std::error_code kind_error;
    if (fs::is_regular_file(destination, kind_error)) {
        platform::RegularFileStream held(destination);
        if (!held) return fail(std::error_code(held.error_number(), std::generic_category()).message());
        existing = VANTORIL_TRY(held.stamp());
        // The first record has already been read, perhaps up to the end of the file. The state is
        // cleared first because seekg does nothing on a failed stream.
        in.clear();
        in.seekg(0);
        // Only the length that both have is compared. With a source of 150000 bytes and a copy of
        // 100000, the blocks are 65536 and 34464 bytes; if they agree, the copy is an older state
        // and gets replaced.
        std::uintmax_t left = std::min(before.size, existing->size);
        std::string mine, theirs;
        while (left > 0) {
            const std::size_t block = static_cast<std::size_t>(std::min<std::uintmax_t>(left, compare_block));
            VANTORIL_TRY(read_block(in, mine, block));
            VANTORIL_TRY(read_block(held, theirs, block));
            if (mine != theirs)
                return fail("Saved conversation copies have diverged. Both histories were kept; resume stopped.");
            left -= block;
        }
        // The shared part was equal, so a copy at least as long already contains the whole source.
        if (existing->size >= before.size) return providers::path_text(destination);
    }

    const fs::path parent = destination.parent_path();
    if (parent.empty()) return fail("Invalid session store");
    VANTORIL_TRY(platform::create_private_directories(parent));
    in.clear();
    in.seekg(0);
    std::string bytes;
    {
        std::string block(compare_block, '\0');
        // The last block is usually short: read reports failure, but gcount is above 0 and its
        // bytes are still added. The next round reads nothing and ends the loop.
        while (in.read(block.data(), static_cast<std::streamsize>(block.size())) || in.gcount() > 0)
            bytes.append(block.data(), static_cast<std::size_t>(in.gcount()));
    }
    if (in.bad()) return read_failure(in);
    // Both files are checked once the copy is on the disk, just before it takes the destination's place.
    platform::Replacement how;
    how.before_rename = [&]() -> Result<void> {
        // The source as the open file stands; the destination by its name.
        auto after = in.stamp();
        // The size is tested as well, because equal stamps alone do not show that all the bytes
        // were loaded.
        if (!after || !(*after == before) || bytes.size() != before.size)
            return fail("Saved conversation changed during transfer; retry after the turn finishes.");
        if (existing) {
            auto now = platform::file_stamp(destination);
            if (!now || !(*now == *existing))
                return fail("Destination conversation changed during transfer; both histories were kept.");
        }
        return {};
    };
    how.rename_failure = "Cannot save the original conversation in the selected account: ";
    how.on_step = on_step;
    VANTORIL_TRY(platform::write_file_replacing(destination, bytes, how));
    return providers::path_text(destination);
}

// A UNC path into WSL gives its Linux path directly, if the distribution is the same apart from
// ASCII case. Other paths are rewritten by their form: "\\?\D:\a\b" becomes "D:/a/b" and then
// "/mnt/d/a/b".
Result<std::string> wsl_saved_rollout_path(const providers::WslLocation& location, std::string_view windows_path) {
    auto parsed = VANTORIL_TRY(providers::parse_wsl_unc_path(windows_path));
    if (parsed) {
        auto lower = [](std::string s) {
            for (char& c : s)
                if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
            return s;
        };
        if (lower(parsed->distribution) == lower(location.distribution)) return parsed->linux_path;
        return fail("Saved conversation belongs to a different WSL distribution.");
    }
    std::string path(windows_path);
    if (path.starts_with("\\\\?\\")) path.erase(0, 4);
    std::replace(path.begin(), path.end(), '\\', '/');
    if (path.size() >= 3 && ((path[0] >= 'a' && path[0] <= 'z') || (path[0] >= 'A' && path[0] <= 'Z')) &&
        path[1] == ':' && path[2] == '/') {
        char drive = path[0] >= 'A' && path[0] <= 'Z' ? static_cast<char>(path[0] - 'A' + 'a') : path[0];
        return "/mnt/" + std::string(1, drive) + "/" + path.substr(3);
    }
    // One leading slash is taken for a path that is already in Linux form. Two are what a UNC path
    // to somewhere else has become, and it is refused.
    if (path.starts_with('/') && !path.starts_with("//")) return path;
    return fail("Saved conversation path cannot be accessed from this WSL distribution.");
}

}  // namespace vantoril::agents
