#pragma once
// Where the packaged sidecar runtime and Node.js lie, and the check that the
// runtime is complete and its files are the ones its manifest names.
#include <optional>
#include <string>
#include <string_view>

#include "applications/sidecar/sidecar_process.h"
#include "base/result.h"
#include "platform/environment.h"

namespace vantoril::applications {

struct RuntimeLocation {
    std::string node_executable;  // a bare name is looked up on the PATH
    std::string sidecar_script;
    std::string runner_module;
    std::string runtime_root;  // also the sidecar's working directory
    bool operator==(const RuntimeLocation&) const = default;
};

// From POLVANE_RUNTIME_ROOT and POLVANE_NODE_EXECUTABLE, else beside the
// program; relative placeholders when the program's folder is unknown or the
// runtime root is not absolute. `program_path` is the running program's.
RuntimeLocation resolve_runtime_location(const platform::EnvLookup& env,
                                         const std::optional<std::string>& program_path);
// The same for this process.
RuntimeLocation resolve_runtime_location();

// The first problem of the packaged runtime, none when it is complete: the
// node executable, the paths, the files and folder, then every file listed in
// "artifact-manifest.json" against its SHA-256 digest (the sidecar script and
// the runner module must be listed). A missing file or folder is not found.
Result<void> check_packaged_runtime(const RuntimeLocation& location);

// The Runner module path as a file URL: backslashes become "/", a "\\?\UNC\"
// or "\\?\" prefix goes, and every byte but ASCII letters, digits and
// "-./:@_~" is percent-encoded; "file://" leads a "/" path or a "//host"
// path (its slashes dropped), "file:///" any other.
std::string runner_module_file_url(std::string_view path);

// The node command, the script and the runtime root unchanged, the Runner
// module as its file URL, no environment overrides.
SidecarLaunch sidecar_launch_from_location(const RuntimeLocation& location);
// The same, checked with check_packaged_runtime before every connect: files
// edited since the program started are never run.
SidecarLaunch packaged_sidecar_launch(const RuntimeLocation& location);

}  // namespace vantoril::applications
