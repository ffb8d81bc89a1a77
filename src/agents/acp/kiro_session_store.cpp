/*
 * Copies one Kiro session (its JSON, the .jsonl beside it and a companion folder) into the
 * "sessions/cli" store of another home, in two phases. The first checks who owns the snapshot,
 * lists the artifacts and copies them into a staging folder inside the store, watching for changes
 * in the source. The second hard-links the staged files to their final names, with replaced files
 * parked in the same staging folder so that a failure can be rolled back. Digests taken while
 * staging are compared again when placing, so a destination that changed in between is refused.
 */
#include "agents/acp/kiro_session_store.h"

#include <unistd.h>

#include <cerrno>
#include <memory>
#include <cstdio>
#include <algorithm>
#include <array>
#include <fstream>
#include <system_error>
#include <vector>

#include "agents/acp/acp_conversation.h"
#include "base/sha256.h"
#include "json/text_reader.h"
#include "platform/environment.h"
#include "platform/private_files.h"
#include "platform/regular_file.h"

namespace vantoril::agents {

namespace fs = std::filesystem;

namespace {

// `relative` is the path below the store, such as "<id>.json" or "<id>/sub/file". The staging
// folder uses the same layout, so one value gives both the copy's place and the final one.
struct KiroArtifact {
    fs::path source;
    fs::path relative;
};

using Digest = std::array<std::uint8_t, 32>;

// An empty `expected_digest` records that the destination did not exist while staging and must
// still be absent when placing. A set one is the content that may be replaced, and no other.
struct StagedArtifact {
    fs::path staged;
    fs::path destination;
    std::optional<Digest> expected_digest;
};

// A replaced file's parking place in the staging folder and the name it returns to on rollback.
struct ArtifactBackup {
    fs::path backup;
    fs::path destination;
};

// Taken before and after a copy; a difference in either field means the source was written
// meanwhile.
struct SessionFileStamp {
    std::uintmax_t size = 0;
    fs::file_time_type modified{};
};

// The id becomes a file and folder name in the store, so separators and dots are refused: "../x"
// fails, and so does an empty id.
bool valid_identity(std::string_view id) {
    return !id.empty() && std::all_of(id.begin(), id.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-';
    });
}

// Swaps the last extension or adds one: both "abc" and "abc.json" give "abc.jsonl" for ".jsonl".
fs::path with_extension(fs::path path, std::string_view extension) { return path.replace_extension(extension); }

// The text a failed open or read of a session file reports: the system's message.
std::string io_error_text(const platform::RegularFileStream& stream) {
    return platform::os_error_text(stream.error_number());
}

// Also serves as the test that a path is a regular file, because it looks at the path itself and
// does not follow a link.
Result<SessionFileStamp> read_kiro_session_file_metadata(const fs::path& path) {
    std::error_code error;
    const fs::file_status status = fs::symlink_status(path, error);
    // A missing file can show up as an error code or only as a not-found status, so both are
    // tested and both end in a system message.
    if (error || !fs::exists(status))
        return fail("Cannot read Kiro session file " + path.string() + ": " +
                    (error ? error.message() : std::make_error_code(std::errc::no_such_file_or_directory).message()));
    if (!fs::is_regular_file(status)) return fail("Kiro session import requires regular files, not links");
    SessionFileStamp stamp;
    stamp.size = fs::file_size(path, error);
    // Skipped when the size could not be read, so that the next line reports the first error.
    if (!error) stamp.modified = fs::last_write_time(path, error);
    if (error) return fail("Cannot read Kiro session file " + path.string() + ": " + error.message());
    return stamp;
}

// The final short block makes read() fail although gcount() is above zero, so the loop tests both.
// A file of 70000 bytes arrives as 65536 and then 4464.
Result<std::string> read_whole(const fs::path& path) {
    platform::RegularFileStream in(path);
    if (!in) return fail(io_error_text(in));
    std::string bytes;
    char block[65536];
    while (in.read(block, sizeof block) || in.gcount() > 0) bytes.append(block, static_cast<std::size_t>(in.gcount()));
    // Reaching the end also stops the loop; only bad() tells a read error from it.
    if (in.bad()) return fail(io_error_text(in));
    return bytes;
}

// Hashed block by block: an artifact may be up to 2 GiB.
Result<Digest> sha256_file(const fs::path& path) {
    platform::RegularFileStream in(path);
    if (!in) return fail(io_error_text(in));
    base::Sha256 digest;
    std::vector<char> block(65536);
    while (in.read(block.data(), static_cast<std::streamsize>(block.size())) || in.gcount() > 0)
        digest.update(std::string_view(block.data(), static_cast<std::size_t>(in.gcount())));
    if (in.bad()) return fail(io_error_text(in));
    return digest.finish();
}

// Copies at most `size` + 1 bytes of `source` into `target` through an 8 KiB
// buffer and returns the count copied: more or fewer than `size` means the
// source changed since its size was read.
Result<std::uintmax_t> copy_at_most(const fs::path& source, const platform::UniqueFd& target, std::uintmax_t size) {
    auto in = platform::open_regular_file(source);
    if (!in) return in.failure();
    // The extra byte is what reveals growth: a source that still has data after `size` bytes gives
    // a count of `size` + 1.
    const std::uintmax_t cap = size + 1;
    std::uintmax_t copied = 0;
    char buffer[8192];
    while (copied < cap) {
        // With a size of 10000 the cap is 10001, so after a full first read of 8192 the second
        // asks for 1809 and gets 1808 if the file is unchanged.
        const std::size_t want = static_cast<std::size_t>(std::min<std::uintmax_t>(sizeof buffer, cap - copied));
        const ssize_t got = ::read(in->get(), buffer, want);
        if (got < 0) {
            // A signal interrupted the read before any data came; the same request is repeated.
            if (errno == EINTR) continue;
            return fail(platform::os_error_text(errno));
        }
        if (got == 0) break;
        VANTORIL_TRY(platform::write_all(target, std::string_view(buffer, static_cast<std::size_t>(got))));
        copied += static_cast<std::uintmax_t>(got);
    }
    return copied;
}

// Follows links, and an error counts as "not regular". Callers that must refuse links use
// read_kiro_session_file_metadata instead.
bool is_regular(const fs::path& path) {
    std::error_code error;
    return fs::is_regular_file(path, error);
}

bool path_exists(const fs::path& path) {
    std::error_code error;
    return fs::exists(path, error);
}

// Reads exactly `buffer.size()` bytes.
Result<void> read_exactly(platform::RegularFileStream& in, std::string& buffer) {
    // The caller sizes the buffer beforehand; that size is the number of bytes demanded.
    in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
    if (static_cast<std::size_t>(in.gcount()) == buffer.size()) return {};
    if (in.bad()) return fail(io_error_text(in));
    // The file ended before the block was full: it shrank since its size was read.
    return fail("failed to fill whole buffer");
}

}  // namespace

Result<bool> is_strict_prefix_file(const fs::path& whole, const fs::path& prefix) {
    // Missing files and folders leave here with false, before the metadata calls would turn them
    // into errors. A link to a regular file gets past this line and fails there.
    if (!is_regular(whole) || !is_regular(prefix)) return false;
    auto w = VANTORIL_TRY(read_kiro_session_file_metadata(whole));
    auto p = VANTORIL_TRY(read_kiro_session_file_metadata(prefix));
    // Equal sizes are no strict prefix, and an empty file proves nothing about a shared
    // conversation.
    if (!(p.size > 0 && p.size < w.size)) return false;
    platform::RegularFileStream a(whole);
    if (!a) return fail(io_error_text(a));
    platform::RegularFileStream b(prefix);
    if (!b) return fail(io_error_text(b));
    std::string x, y;
    // `left` counts only the prefix's bytes, so the longer file is never read beyond that length.
    for (std::uintmax_t left = p.size; left > 0;) {
        const std::size_t block = static_cast<std::size_t>(std::min<std::uintmax_t>(left, 65536));
        x.resize(block);
        y.resize(block);
        VANTORIL_TRY(read_exactly(a, x));
        VANTORIL_TRY(read_exactly(b, y));
        if (x != y) return false;
        left -= block;
    }
    return true;
}

namespace {

// Walks a companion folder depth first and appends its files. Folders themselves are not listed,
// so an empty one is not imported. Entries that are neither folder, link nor regular file are
// listed here and refused when their metadata is read for staging.
Result<void> collect_kiro_artifacts(const fs::path& folder, const fs::path& prefix, std::vector<KiroArtifact>& list,
                                    std::size_t depth) {
    // The companion folder is depth 0, so sixteen levels below it are accepted and the seventeenth
    // fails.
    if (depth > kiro_folder_depth_limit || list.size() > kiro_artifact_limit)
        return fail("Kiro session artifact limits exceeded");
    std::error_code error;
    fs::directory_iterator it(folder, error);
    if (error) return fail(error.message());
    for (; it != fs::directory_iterator(); it.increment(error)) {
        if (error) return fail(error.message());
        // Entries listed earlier, such as the session JSON, count too: with 10000 in the list, the
        // next entry found ends the import.
        if (list.size() > kiro_artifact_limit - 1) return fail("Kiro session artifact limits exceeded");
        // The entry's own status, not its target's; otherwise a link could pull in files from
        // outside the session.
        const fs::file_status status = it->symlink_status(error);
        if (error) return fail(error.message());
        if (fs::is_symlink(status)) return fail("Kiro session artifacts cannot contain links");
        const fs::path relative = prefix / it->path().filename();
        if (fs::is_directory(status)) VANTORIL_TRY(collect_kiro_artifacts(it->path(), relative, list, depth + 1));
        else list.push_back({it->path(), relative});
    }
    // A failed increment turns the iterator into the end iterator, so the loop simply stops and
    // the error has to be picked up here.
    if (error) return fail(error.message());
    return {};
}

// The folders from `from` up to and including `to` must not be links.
Result<void> check_no_links_up_to(fs::path from, const fs::path& to, bool skip_unreadable) {
    for (;;) {
        std::error_code error;
        const fs::file_status status = fs::symlink_status(from, error);
        // Folders that are yet to be created cannot be links, so a caller checking a future
        // destination passes `skip_unreadable`.
        if (error || !fs::exists(status)) {
            if (!skip_unreadable) return fail(error ? error.message() : "No such file or directory");
        } else if (fs::is_symlink(status)) {
            return fail("Kiro session destination cannot contain links");
        }
        // The root is its own parent or has none, which ends the climb even when `to` is not among
        // the ancestors.
        if (from == to || !from.has_parent_path() || from.parent_path() == from) break;
        from = from.parent_path();
    }
    return {};
}

// Gives six characters from a 62-letter alphabet; a byte of 63 becomes index 1, "b". Uniqueness
// comes from the caller's create_directory, not from this name.
std::string random_name() {
    static constexpr char alphabet[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    std::array<std::byte, 6> bytes{};
    (void)platform::random_bytes(bytes);
    std::string out;
    for (std::byte b : bytes) out.push_back(alphabet[std::to_integer<unsigned>(b) % 62]);
    return out;
}

// Places one staged file, first checking that the destination is as staging found it. An original
// that has to make way is renamed into ".originals" and added to `backups`, which the caller uses
// for the rollback.
Result<void> commit_staged_artifact(const StagedArtifact& artifact, std::size_t position, const fs::path& staging,
                                    std::vector<ArtifactBackup>& backups) {
    std::error_code error;
    fs::create_directories(artifact.destination.parent_path(), error);
    if (error) return fail(error.message());
    if (!artifact.expected_digest) {
        if (path_exists(artifact.destination)) return fail("Destination session appeared during import");
    } else {
        // A destination that vanished, became another kind of file or can no longer be read counts
        // as changed.
        const bool same = is_regular(artifact.destination) && [&] {
            auto digest = sha256_file(artifact.destination);
            return digest && *digest == *artifact.expected_digest;
        }();
        if (!same) return fail("Destination session changed during import");
        fs::create_directories(staging / ".originals", error);
        if (error) return fail(error.message());
        // Numbered by position, since files from different folders may share a file name.
        const fs::path backup = staging / ".originals" / ("backup-" + std::to_string(position));
        fs::rename(artifact.destination, backup, error);
        if (error) return fail(error.message());
        // Recorded before the link is attempted, so that a failing link still gets its original
        // back.
        backups.push_back({backup, artifact.destination});
    }
    // A hard link fails if the name has been taken again, where a rename would overwrite it. The
    // content also survives the later removal of the staging name.
    fs::create_hard_link(artifact.staged, artifact.destination, error);
    if (error) return fail(error.message());
    return {};
}

}  // namespace

Result<fs::path> import_kiro_session_for_account(std::string_view session_id, const fs::path& source,
                                                 const platform::VariableList& account_env) {
    auto home = resolve_kiro_home(account_env);
    if (!home) return fail("Cannot locate the selected account's Kiro session store");
    return import_kiro_session(session_id, source, *home);
}

Result<fs::path> import_kiro_session(std::string_view session_id, const fs::path& source, const fs::path& home) {
    if (!valid_identity(session_id)) return fail("Invalid Kiro session identity");
    const std::string id(session_id);
    // The caller may pass any of the session's files, or the path without extension; the JSON
    // beside it is the one examined.
    const fs::path source_json = with_extension(source, ".json");
    if (!source_json.is_absolute() || !home.is_absolute()) return fail("Kiro session paths must be absolute");
    auto source_stamp = VANTORIL_TRY(read_kiro_session_file_metadata(source_json));
    if (source_stamp.size > kiro_snapshot_limit) return fail("Kiro session snapshot exceeds the import limit");
    {
        auto bytes = VANTORIL_TRY(read_whole(source_json));
        auto parsed = json::parse_bytes(bytes);
        if (!parsed) return fail("Invalid Kiro session snapshot: " + parsed.error());
        // The id inside the snapshot decides, not the file's name, so a renamed snapshot cannot be
        // stored under another session's id.
        const auto* owner = parsed->find("session_id");
        if (!owner || !owner->is_string() || owner->as_string() != id)
            return fail("Kiro snapshot belongs to a different session; nothing was imported");
    }
    const fs::path store = home / "sessions" / "cli";
    std::error_code error;
    fs::create_directories(store, error);
    if (error) return fail("Cannot prepare Kiro session store: " + error.message());
    const fs::path destination_json = store / (id + ".json");

    if (path_exists(destination_json)) {
        // Source and destination may be one file reached by two paths; then there is nothing to
        // copy.
        std::error_code a, b;
        const fs::path one = fs::canonical(source_json, a), two = fs::canonical(destination_json, b);
        if (!a && !b && one == two) return destination_json;
        // Here the destination is the `whole` and the source the `prefix`. If the source's 300
        // bytes open a destination of 500, the destination has gone further and is kept.
        const bool destination_ahead = VANTORIL_TRY(
            is_strict_prefix_file(with_extension(destination_json, ".jsonl"), with_extension(source_json, ".jsonl")));
        if (destination_ahead) {
            // The store was created above, so an unreadable folder is an error here.
            VANTORIL_TRY(check_no_links_up_to(store, home, false));
            // The existing snapshot is returned in place of the source, so it must pass the same
            // size, syntax and owner checks.
            auto stamp = VANTORIL_TRY(read_kiro_session_file_metadata(destination_json));
            if (stamp.size > kiro_snapshot_limit) return fail("Kiro session snapshot exceeds the import limit");
            auto bytes = VANTORIL_TRY(read_whole(destination_json));
            auto parsed = json::parse_bytes(bytes);
            if (!parsed) return fail("Invalid selected Kiro session snapshot: " + parsed.error());
            const auto* owner = parsed->find("session_id");
            if (!owner || !owner->is_string() || owner->as_string() != id)
                return fail("Selected Kiro snapshot belongs to a different session; nothing was imported");
            return destination_json;
        }
    }

    // Destination names are built from the id, whatever the source file is called.
    std::vector<KiroArtifact> artifacts{{source_json, id + ".json"}};
    if (path_exists(with_extension(source_json, ".jsonl")))
        artifacts.push_back({with_extension(source_json, ".jsonl"), id + ".jsonl"});
    const fs::path companion = fs::path(source_json).replace_extension();
    if (path_exists(companion)) {
        // path_exists followed a link, so the companion's own status is read before its folder is
        // walked.
        const fs::file_status status = fs::symlink_status(companion, error);
        if (error) return fail(error.message());
        if (fs::is_symlink(status)) return fail("Kiro session artifacts cannot be links");
        VANTORIL_TRY(collect_kiro_artifacts(companion, id, artifacts, 0));
    }

    fs::path staging;
    for (int attempt = 0; attempt < 16; ++attempt) {
        // Lies inside the store so that later renames and hard links stay within one directory
        // tree.
        staging = store / (".quarryden-resume-" + random_name());
        // An existing folder yields false without an error, so the return value is tested as well.
        if (fs::create_directory(staging, error) && !error) break;
        if (error && error != std::errc::file_exists) return fail(error.message());
        // An empty path after the loop means that all sixteen names were taken.
        staging.clear();
    }
    if (staging.empty()) return fail(std::make_error_code(std::errc::file_exists).message());
    auto drop_staging = [&] {
        std::error_code ignored;
        fs::remove_all(staging, ignored);
    };

    // Run at once as a lambda so that each early return inside it reaches the single cleanup
    // below. No destination has been touched up to that point.
    auto staged_list = [&]() -> Result<std::vector<StagedArtifact>> {
        // The destination's .jsonl must open the source's. This one answer governs all artifacts,
        // and it is false when either .jsonl is missing.
        const bool source_ahead = VANTORIL_TRY(
            is_strict_prefix_file(with_extension(source_json, ".jsonl"), with_extension(destination_json, ".jsonl")));
        std::vector<StagedArtifact> staged;
        std::uint64_t total = 0;
        for (const KiroArtifact& artifact : artifacts) {
            auto stamp = VANTORIL_TRY(read_kiro_session_file_metadata(artifact.source));
            // Saturates instead of wrapping, so a huge size still trips the limit.
            total = total > UINT64_MAX - stamp.size ? UINT64_MAX : total + stamp.size;
            if (total > kiro_import_limit) return fail("Kiro session exceeds the 2 GiB import limit");
            const fs::path destination = store / artifact.relative;
            VANTORIL_TRY(check_no_links_up_to(destination.parent_path(), store, true));
            std::optional<Digest> expected;
            if (path_exists(destination)) {
                // Fails when the destination is a link or folder, since only regular files may be
                // compared and replaced.
                VANTORIL_TRY(read_kiro_session_file_metadata(destination));
                expected = VANTORIL_TRY(sha256_file(destination));
                VANTORIL_TRY(read_kiro_session_file_metadata(destination));
                const Digest mine = VANTORIL_TRY(sha256_file(artifact.source));
                const Digest theirs = VANTORIL_TRY(sha256_file(destination));
                // Identical files are neither staged nor replaced, so repeating a finished import
                // places nothing.
                if (mine == theirs) continue;
                if (!source_ahead)
                    return fail("The selected account already has a divergent copy of session " + id +
                                ". Both copies were preserved; no session was overwritten.");
            }
            const fs::path copy = staging / artifact.relative;
            std::error_code e;
            fs::create_directories(copy.parent_path(), e);
            if (e) return fail(e.message());
            auto fd = VANTORIL_TRY(platform::create_file_exclusive(copy));
            const std::uintmax_t copied = VANTORIL_TRY(copy_at_most(artifact.source, fd, stamp.size));
            if (copied != stamp.size) return fail("The original Kiro session changed during import");
            VANTORIL_TRY(platform::sync_file(fd));
            // Catches a write that left the size alone, which the byte count cannot show.
            auto after = read_kiro_session_file_metadata(artifact.source);
            if (!after || after->size != stamp.size || after->modified != stamp.modified)
                return fail("The original Kiro session changed during import. Wait for it to finish and retry.");
            staged.push_back({copy, destination, expected});
        }
        return staged;
    }();
    if (!staged_list) {
        drop_staging();
        return staged_list.failure();
    }
    std::vector<StagedArtifact> staged = std::move(*staged_list);
    // Moves the session JSON to the end, so it appears only after the files that belong to it. It
    // may be absent from the list if both copies were identical.
    std::stable_partition(staged.begin(), staged.end(),
                          [&](const StagedArtifact& a) { return a.destination != destination_json; });

    std::vector<ArtifactBackup> backups;
    std::vector<fs::path> placed;
    for (std::size_t i = 0; i < staged.size(); ++i) {
        auto committed = commit_staged_artifact(staged[i], i, staging, backups);
        if (committed) {
            placed.push_back(staged[i].destination);
            continue;
        }
        // Files placed so far are removed first: those that replaced nothing have no backup whose
        // return would displace them.
        for (const fs::path& path : placed) fs::remove(path, error);
        bool restored = true;
        for (auto it = backups.rbegin(); it != backups.rend(); ++it) {
            std::error_code e;
            fs::rename(it->backup, it->destination, e);
            // The loop goes on after a failure to bring back as many originals as possible.
            if (e) restored = false;
        }
        if (restored) {
            drop_staging();
            return fail("Cannot import Kiro session: " + committed.error() + ". Original files were restored.");
        }
        // The staging folder stays because it still holds originals that could not be renamed
        // back.
        return fail("Kiro import failed: " + committed.error() + ". Recovery files were preserved at " + staging.string() +
                    ". The source session is unchanged.");
    }
    drop_staging();
    return destination_json;
}

}  // namespace vantoril::agents
