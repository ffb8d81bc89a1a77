/*
 * Turns the running program's path and two environment variables into the paths of the sidecar
 * runtime, and those paths into a launch. Resolving never fails: when no usable root is found it
 * gives relative placeholder paths, which the later check refuses because they are not absolute.
 * That check goes from cheap to costly, first the strings, then the presence of files, then the
 * manifest and a SHA-256 digest of each file it lists. The packaged launch carries the check as a
 * callback, so it looks at the disk when called and not when the launch is built.
 */
#include "applications/sidecar/runtime_location.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <vector>

#include "base/sha256.h"
#include "base/text.h"
#include "base/utf8.h"
#include "json/record.h"
#include "platform/beneath_open.h"
#include "platform/loopback.h"
#include "providers/child_environment.h"
#include "storage/profile.h"

namespace vantoril::applications {
namespace fs = std::filesystem;

namespace {

struct ManifestFile {
    std::string path;  // relative to the runtime root
    std::string sha256;
};
// The pointer parameter has no name and is never read; its type alone picks this overload among
// the json_record functions.
const json::RecordDesc& json_record(ManifestFile*) {
    using R = ManifestFile;
    static const json::FieldDesc fields[] = {json::field<&R::path>("path"), json::field<&R::sha256>("sha256")};
    static const json::RecordDesc desc{"struct ManifestFile", fields};
    return desc;
}

struct ArtifactManifest {
    // Only version 1 is accepted by check_manifest, so a value left at this default is refused.
    std::uint32_t version = 0;
    std::vector<ManifestFile> files;
};
const json::RecordDesc& json_record(ArtifactManifest*) {
    using R = ArtifactManifest;
    static const json::FieldDesc fields[] = {json::field<&R::version>("version"), json::field<&R::files>("files")};
    static const json::RecordDesc desc{"struct ArtifactManifest", fields};
    return desc;
}

// Both limits are inclusive and bound memory as well as disk reads, because read_bounded holds the
// whole file in one string: 1 MiB for the manifest, 512 MiB for one listed file.
constexpr std::size_t kManifestLimit = 1024 * 1024;
constexpr std::size_t kArtifactLimit = 512u * 1024 * 1024;

// The node command stays usable, but the other three paths are relative, so check_packaged_runtime
// stops at its absolute-path test and names the placeholder in its message.
RuntimeLocation placeholder() {
    return {"node", "missing-application-connection-sidecar.mjs",
            "missing-runtime/node_modules/@brinmarsh/agent-runner/node/persistent.mjs", "missing-polvane-sidecar"};
}

std::string text(const fs::path& p) { return json::lossy_utf8(p.native()); }

// stat follows symbolic links, so a link to a regular file counts as one. Any stat error, not just
// a missing file, gives false.
bool is_kind(const std::string& path, mode_t kind) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && (st.st_mode & S_IFMT) == kind;
}

Result<std::string> read_bounded(const platform::UniqueFd& fd, std::size_t limit) {
    std::string bytes;
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
        if (n < 0) {
            // A signal can interrupt the read before any data arrives; that is no failure of the
            // file, so the read is repeated.
            if (errno == EINTR) continue;
            return fail(platform::os_error_text(errno));
        }
        if (n == 0) return bytes;
        bytes.append(buffer, static_cast<std::size_t>(n));
        // Tested after the append, so the string can pass the limit by at most one 65536-byte
        // chunk before the read is given up. A file of exactly the limit still passes.
        if (bytes.size() > limit) return fail("larger than " + std::to_string(limit) + " bytes");
    }
}

bool is_hex_digest(std::string_view s) {
    // check_manifest compares digests as plain text, so a single spelling is allowed: 64
    // characters, with "A" to "F" refused.
    if (s.size() != 64) return false;
    for (char c : s)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    return true;
}

// Relative, without "." or ".." components, in the runtime root.
bool is_plain_relative(const std::string& path) {
    if (path.empty() || path.front() == '/' || path.find('\0') != std::string::npos) return false;
    // The path is split into components, so "a/../b" is refused while "a..b" passes. A trailing
    // slash, as in "lib/", yields an empty last component and is refused too.
    for (const auto& part : fs::path(path))
        if (part == "." || part == ".." || part.empty()) return false;
    return true;
}

// Expects a location whose paths are already known to be absolute. The manifest's own form is
// settled before any listed file is opened, and the first problem found ends the check.
Result<void> check_manifest(const RuntimeLocation& location, const std::string& manifest_path) {
    const fs::path root = location.runtime_root;
    const std::string invalid = "Packaged artifact manifest is invalid at " + manifest_path + ": ";
    auto fd = platform::open_file_beneath(root, "artifact-manifest.json");
    if (!fd) return fail(invalid + fd.error());
    auto bytes = read_bounded(*fd, kManifestLimit);
    if (!bytes) return fail(invalid + bytes.error());
    auto manifest = json::read_record_from_text<ArtifactManifest>(*bytes);
    if (!manifest) return fail(invalid + manifest.error());
    if (manifest->version != 1) return fail(invalid + "unsupported version " + std::to_string(manifest->version));
    if (manifest->files.empty()) return fail(invalid + "it lists no files");

    // Compares whole paths: with root "/opt/r", the entry "runtime/m.mjs" matches only
    // "/opt/r/runtime/m.mjs". Without this step a manifest could leave out the two files that
    // matter most and still pass, since the loop below sees only what is listed.
    const auto listed = [&](const std::string& absolute) {
        for (const auto& file : manifest->files)
            if (is_plain_relative(file.path) && root / file.path == fs::path(absolute)) return true;
        return false;
    };
    if (!listed(location.sidecar_script)) return fail(invalid + "it lists no digest of the application sidecar");
    if (!listed(location.runner_module)) return fail(invalid + "it lists no digest of the Agent Runner module");

    for (const auto& file : manifest->files) {
        // The lookup above merely skips such entries; here one of them makes the whole manifest
        // invalid. This has to come before the open, which uses the path.
        if (!is_plain_relative(file.path))
            return fail(invalid + "the path " + json::debug_quoted(file.path) + " is not relative to the runtime");
        if (!is_hex_digest(file.sha256))
            return fail(invalid + "the digest of " + json::debug_quoted(file.path) +
                        " is not 64 lower-case hex digits");
        const std::string shown = text(root / file.path);
        // Each file is opened relative to the root and hashed from that same descriptor. The
        // content is released at the end of each turn, so one artifact at a time is in memory.
        auto artifact = platform::open_file_beneath(root, file.path);
        if (!artifact) return fail("Packaged artifact " + shown + " cannot be read: " + artifact.error());
        auto content = read_bounded(*artifact, kArtifactLimit);
        if (!content) return fail("Packaged artifact " + shown + " cannot be read: " + content.error());
        if (base::sha256_hex(*content) != file.sha256)
            return fail("Packaged artifact " + shown +
                        " does not match the digest in its manifest. Rebuild the relocatable sidecar bundle before "
                        "connecting.");
    }
    return {};
}

}  // namespace

// The environment and the program path come in as arguments, so the result depends on nothing else
// but whether a regular file "node" lies beside the program.
RuntimeLocation resolve_runtime_location(const platform::EnvLookup& env, const std::optional<std::string>& program_path) {
    if (!program_path || program_path->empty()) return placeholder();
    const fs::path install = fs::path(*program_path).parent_path();
    // A program path without a folder, such as "app", has an empty parent, which gives no place to
    // look beside. This holds even when POLVANE_RUNTIME_ROOT is set.
    if (install.empty()) return placeholder();

    fs::path root;
    if (auto value = env("POLVANE_RUNTIME_ROOT")) {
        // On Linux an absolute path is one that starts with "/".
        if (value->empty() || value->front() != '/') return placeholder();
        root = *value;
    } else {
        // Used only when the variable is unset. One that is set but empty or relative has already
        // led to the placeholders and does not fall back to this folder.
        root = install / "polvane-sidecar";
    }

    RuntimeLocation location;
    // A value that is not valid UTF-8 is passed over as if unset, so the search goes on beside the
    // program and ends at the bare name "node".
    if (auto node = env("POLVANE_NODE_EXECUTABLE"); node && base::is_valid_utf8(*node)) {
        location.node_executable = *node;
    } else if (const fs::path beside = install / "node"; is_kind(beside.native(), S_IFREG)) {
        // The Linux build ships its Node.js as "node" beside the program.
        location.node_executable = text(beside);
    } else {
        location.node_executable = "node";
    }
    location.sidecar_script = text(root / "application-connection-sidecar.mjs");
    location.runner_module =
        text(root / "runtime" / "node_modules" / "@brinmarsh" / "agent-runner" / "node" / "persistent.mjs");
    location.runtime_root = text(root);
    return location;
}

RuntimeLocation resolve_runtime_location() {
    // When the program's path cannot be found, nullopt is handed on, which the other overload
    // answers with the placeholders.
    auto program = platform::current_program_path();
    return resolve_runtime_location([](const char* name) { return platform::get_env(name); },
                                    program ? std::optional<std::string>(*program) : std::nullopt);
}

Result<void> check_packaged_runtime(const RuntimeLocation& location) {
    const auto& node = location.node_executable;
    // Only the text of the node command is checked. It may be a bare name to be looked up on the
    // PATH, so its absence from the disk proves nothing here.
    if (base::is_blank(node) || node.find('\0') != std::string::npos)
        return fail("Configure a valid Node.js executable for the application runtime");

    struct Labelled {
        const std::string* path;
        const char* label;
    };
    const Labelled paths[] = {{&location.sidecar_script, "application sidecar"},
                              {&location.runner_module, "Agent Runner module"},
                              {&location.runtime_root, "application runtime directory"}};
    // All paths must pass this before the first stat, because a relative path would be tested
    // against whatever folder the program happens to run in.
    for (const auto& p : paths)
        if (p.path->empty() || p.path->front() != '/')
            return fail(std::string("Packaged ") + p.label +
                        " path must be absolute and independent of the current working directory: " + *p.path);
    for (const auto& p : {paths[0], paths[1]})
        if (!is_kind(*p.path, S_IFREG))
            return fail(FailureCode::not_found,
                        std::string("Packaged ") + p.label + " is missing at " + *p.path +
                            ". Run the Polvane runtime package preflight or reinstall the desktop artifacts.");
    const fs::path root = location.runtime_root;
    const std::string preflight = text(root / "preflight.mjs");
    const std::string manifest = text(root / "artifact-manifest.json");
    for (const auto& [path, label] : {std::pair{&preflight, "package preflight"}, {&manifest, "artifact manifest"}})
        if (!is_kind(*path, S_IFREG))
            return fail(FailureCode::not_found, std::string("Packaged ") + label + " is missing at " + *path +
                                                    ". Rebuild the relocatable sidecar bundle before connecting.");
    // Reached once the files named above were found, this makes sure the root itself is a folder
    // before check_manifest opens files beneath it.
    if (!is_kind(location.runtime_root, S_IFDIR))
        return fail(FailureCode::not_found,
                    "Packaged application runtime directory is missing at " + location.runtime_root);
    // Beyond what the files' presence shows, their contents must be the
    // bundle's own: a replaced script or module is never run. This is the one
    // step that reads files.
    return check_manifest(location, manifest);
}

std::string runner_module_file_url(std::string_view path) {
    std::string text;
    // Replaces each invalid sequence by the replacement character and keeps valid ones byte for
    // byte, so the percent-encoding below always works on valid UTF-8. The step is the decoded
    // length, for valid and invalid input alike.
    for (std::size_t at = 0; at < path.size();) {
        const base::DecodedCodePoint decoded = base::decode_utf8(path, at);
        if (decoded.valid) text.append(path.substr(at, decoded.length));
        else base::append_utf8(text, base::kReplacementCharacter);
        at += decoded.length;
    }
    std::replace(text.begin(), text.end(), '\\', '/');
    // The longer prefix has to be tested first, as the shorter one also matches it.
    // "\\?\UNC\host\m.mjs" becomes "//host/m.mjs", and "\\?\C:\a b\m.mjs" becomes "C:/a b/m.mjs".
    if (text.starts_with("//?/UNC/")) text = "//" + text.substr(8);
    else if (text.starts_with("//?/")) text.erase(0, 4);
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string encoded;
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        // strchr also finds the terminating zero of its string, so a NUL byte would count as plain
        // without the test before it.
        const bool plain = (byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') ||
                           (byte >= '0' && byte <= '9') || (byte != 0 && std::strchr("-./:@_~", c) != nullptr);
        if (plain) {
            encoded.push_back(c);
        } else {
            encoded.push_back('%');
            encoded.push_back(kHex[byte >> 4]);
            encoded.push_back(kHex[byte & 0xF]);
        }
    }
    if (text.starts_with("//")) return "file://" + encoded.erase(0, encoded.find_first_not_of('/'));
    if (text.starts_with("/")) return "file://" + encoded;
    return "file:///" + encoded;
}

SidecarLaunch sidecar_launch_from_location(const RuntimeLocation& location) {
    SidecarLaunch launch;
    launch.executable = location.node_executable;
    launch.script = location.sidecar_script;
    launch.runner_module = runner_module_file_url(location.runner_module);
    launch.working_directory = location.runtime_root;
    // Only the function is stored here; sidecar_environment calls it during spawn. Whether there
    // is an active profile is decided now, when the launch is built.
    if (storage::get_active_candidate_profile()) launch.candidate_environment = providers::prepare_candidate_environment;
    return launch;
}

SidecarLaunch packaged_sidecar_launch(const RuntimeLocation& location) {
    SidecarLaunch launch = sidecar_launch_from_location(location);
    // The location is captured by value, so the callback stays valid after the caller's object is
    // gone.
    launch.check = [location] { return check_packaged_runtime(location); };
    return launch;
}

}  // namespace vantoril::applications
