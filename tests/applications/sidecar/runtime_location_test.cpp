// Where the packaged sidecar runtime is looked for, and the check of a bundle:
// its files, its folder, and the digests of its manifest.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "applications/sidecar/runtime_location.h"
#include "base/sha256.h"
#include "storage/profile.h"
#include "support/files.h"
#include "support/in_child.h"
#include "support/run_program.h"

namespace vantoril::applications {
namespace {
namespace fs = std::filesystem;

// Returns a lookup that owns its map, so it may outlive the argument. An absent name gives no
// value, and the process's own environment is not consulted.
platform::EnvLookup env_of(std::map<std::string, std::string> values) {
    return [values = std::move(values)](const char* name) -> std::optional<std::string> {
        auto it = values.find(name);
        if (it == values.end()) return std::nullopt;
        return it->second;
    };
}

// A complete bundle under `root`, with a manifest of its two files' digests.
void write_bundle(const fs::path& root) {
    fs::create_directories(root / "runtime/node_modules/@brinmarsh/agent-runner/node");
    // The texts here and the ones hashed for the manifest below have to stay the same, or an
    // unchanged bundle no longer matches its digests.
    test::write_file(root / "application-connection-sidecar.mjs", "sidecar();\n");
    test::write_file(root / "runtime/node_modules/@brinmarsh/agent-runner/node/persistent.mjs", "runner();\n");
    // Has to exist but is not listed in the manifest, so its contents may be empty.
    test::write_file(root / "preflight.mjs", "");
    test::write_file(root / "artifact-manifest.json",
                     R"({"version":1,"files":[{"path":"application-connection-sidecar.mjs","sha256":")" +
                         base::sha256_hex("sidecar();\n") +
                         R"("},{"path":"runtime/node_modules/@brinmarsh/agent-runner/node/persistent.mjs","sha256":")" +
                         base::sha256_hex("runner();\n") + R"("}]})");
}

TEST(RuntimeLocation, Resolves) {
    test::TempDir dir;
    // No such folder exists yet: the sidecar paths are worked out as text from the program's path,
    // and finding the files is left to check_packaged_runtime.
    const std::string program = dir.path() + "/bin/vantoril";
    const auto beside = resolve_runtime_location(env_of({}), program);
    EXPECT_EQ(beside.runtime_root, dir.path() + "/bin/polvane-sidecar");
    EXPECT_EQ(beside.sidecar_script, dir.path() + "/bin/polvane-sidecar/application-connection-sidecar.mjs");
    EXPECT_EQ(beside.runner_module,
              dir.path() + "/bin/polvane-sidecar/runtime/node_modules/@brinmarsh/agent-runner/node/persistent.mjs");
    EXPECT_EQ(beside.node_executable, "node");

    fs::create_directories(dir.path() + "/bin");
    // An empty file beside the program is enough to be chosen over the bare name; a value in
    // POLVANE_NODE_EXECUTABLE then goes before it, even when that is a bare name itself.
    test::write_file(dir.path() + "/bin/node", "");
    EXPECT_EQ(resolve_runtime_location(env_of({}), program).node_executable, dir.path() + "/bin/node");
    EXPECT_EQ(resolve_runtime_location(env_of({{"POLVANE_NODE_EXECUTABLE", "nodejs"}}), program).node_executable,
              "nodejs");

    const auto set = resolve_runtime_location(env_of({{"POLVANE_RUNTIME_ROOT", "/opt/rt"}}), program);
    EXPECT_EQ(set.runtime_root, "/opt/rt");
    EXPECT_EQ(set.sidecar_script, "/opt/rt/application-connection-sidecar.mjs");

    // The answer when no absolute root can be had: a relative root in the environment, an unknown
    // program, or a program path without a folder. It names bare "node" even in the first case,
    // where a node file does lie beside the program.
    const RuntimeLocation placeholder{"node", "missing-application-connection-sidecar.mjs",
                                      "missing-runtime/node_modules/@brinmarsh/agent-runner/node/persistent.mjs",
                                      "missing-polvane-sidecar"};
    EXPECT_EQ(resolve_runtime_location(env_of({{"POLVANE_RUNTIME_ROOT", "rt"}}), program), placeholder);
    EXPECT_EQ(resolve_runtime_location(env_of({}), std::nullopt), placeholder);
    EXPECT_EQ(resolve_runtime_location(env_of({}), "vantoril"), placeholder);
    // The placeholder's paths are relative, and the check refuses relative paths, so an unresolved
    // location ends in an error and not in a file picked up from the current directory.
    EXPECT_EQ(check_packaged_runtime(placeholder).error(),
              "Packaged application sidecar path must be absolute and independent of the current working directory: "
              "missing-application-connection-sidecar.mjs");
}

TEST(RuntimeLocation, ArtifactCheck) {
    test::TempDir dir;
    const fs::path root = fs::path(dir.path()) / "rt";
    // Resolves the location first, then sets the node executable directly, so that values the
    // environment lookup might pass over still reach the check.
    const auto at = [&](std::string node = "node") {
        auto l = resolve_runtime_location(env_of({{"POLVANE_RUNTIME_ROOT", root.string()}}), dir.path() + "/prog");
        l.node_executable = std::move(node);
        return l;
    };
    // No bundle has been written yet, so these two errors also show that the node executable is
    // checked before the files.
    EXPECT_EQ(check_packaged_runtime(at("   ")).error(),
              "Configure a valid Node.js executable for the application runtime");
    // The explicit length keeps the NUL inside the name; without it the string would end after
    // "no".
    EXPECT_EQ(check_packaged_runtime(at(std::string("no\0de", 5))).error(),
              "Configure a valid Node.js executable for the application runtime");
    const Result<void> missing = check_packaged_runtime(at());
    EXPECT_EQ(missing.error(), "Packaged application sidecar is missing at " + root.string() +
                                   "/application-connection-sidecar.mjs. Run the Polvane runtime "
                                   "package preflight or reinstall the desktop artifacts.");
    EXPECT_EQ(missing.code(), FailureCode::not_found);

    write_bundle(root);
    EXPECT_TRUE(check_packaged_runtime(at()).ok());
    // A bare command name is accepted for node, unlike the script and module paths, which must be
    // absolute.
    EXPECT_TRUE(check_packaged_runtime(at("nodejs")).ok());

    fs::remove(root / "preflight.mjs");
    EXPECT_EQ(check_packaged_runtime(at()).error(), "Packaged package preflight is missing at " + root.string() +
                                                        "/preflight.mjs. Rebuild the relocatable sidecar bundle before "
                                                        "connecting.");
}

// Each check in its order, against an otherwise complete bundle.
TEST(RuntimeLocation, ArtifactCheckOrder) {
    // A case changes either the location or the files. The error is a function of the root because
    // the temporary folder's path is not known until the case runs.
    struct Case {
        std::string name;
        std::function<void(RuntimeLocation&, const fs::path&)> change;
        std::function<std::string(const fs::path&)> error;
    };
    const std::string rebuild = ". Rebuild the relocatable sidecar bundle before connecting.";
    const std::vector<Case> cases = {
        {"no-break space and tab as node", [](RuntimeLocation& l, const fs::path&) { l.node_executable = "\xc2\xa0\t"; },
         [](const fs::path&) { return std::string("Configure a valid Node.js executable for the application runtime"); }},
        {"relative runner module", [](RuntimeLocation& l, const fs::path&) { l.runner_module = "r.mjs"; },
         [](const fs::path&) {
             return std::string("Packaged Agent Runner module path must be absolute and independent of the current "
                                "working directory: r.mjs");
         }},
        {"relative runtime root", [](RuntimeLocation& l, const fs::path&) { l.runtime_root = "rt"; },
         [](const fs::path&) {
             return std::string("Packaged application runtime directory path must be absolute and independent of the "
                                "current working directory: rt");
         }},
        {"missing runner module",
         [](RuntimeLocation& l, const fs::path&) { fs::remove(l.runner_module); },
         [](const fs::path& root) {
             return "Packaged Agent Runner module is missing at " + root.string() +
                    "/runtime/node_modules/@brinmarsh/agent-runner/node/persistent.mjs. Run the Polvane runtime "
                    "package preflight or reinstall the desktop artifacts.";
         }},
        {"missing manifest", [](RuntimeLocation&, const fs::path& root) { fs::remove(root / "artifact-manifest.json"); },
         [&](const fs::path& root) {
             return "Packaged artifact manifest is missing at " + root.string() + "/artifact-manifest.json" + rebuild;
         }},
        {"manifest is a folder",
         [](RuntimeLocation&, const fs::path& root) {
             // A folder of that name does not count as the manifest: the error is the same as when
             // nothing is there.
             fs::remove(root / "artifact-manifest.json");
             fs::create_directory(root / "artifact-manifest.json");
         },
         [&](const fs::path& root) {
             return "Packaged artifact manifest is missing at " + root.string() + "/artifact-manifest.json" + rebuild;
         }},
        {"runtime root elsewhere",
         [](RuntimeLocation& l, const fs::path& root) { l.runtime_root = (root.parent_path() / "gone").string(); },
         [](const fs::path& root) {
             // The script and the module still point into the complete bundle and pass; the
             // preflight is looked for under runtime_root, so it is the first thing not found.
             return "Packaged package preflight is missing at " + (root.parent_path() / "gone").string() +
                    "/preflight.mjs. Rebuild the relocatable sidecar bundle before connecting.";
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh bundle for each case, because some changes remove files. The location is
        // resolved before the change, so the fields a case overwrites stay overwritten.
        test::TempDir dir;
        const fs::path root = fs::path(dir.path()) / "rt";
        write_bundle(root);
        RuntimeLocation l =
            resolve_runtime_location(env_of({{"POLVANE_RUNTIME_ROOT", root.string()}}), dir.path() + "/prog");
        c.change(l, root);
        EXPECT_EQ(check_packaged_runtime(l).error(), c.error(root));
    }

}

// A node executable named in invalid UTF-8 is passed over for the one
// beside the program, else the bare name.
TEST(RuntimeLocation, NodeExecutableInInvalidUtf8IsPassedOver) {
    test::TempDir dir;
    const std::string program = dir.path() + "/bin/vantoril";
    // The literal is split because a hex escape takes in as many hex digits as follow it: written
    // in one piece, "d" and "e" would be read as part of the escape.
    const auto env = env_of({{"POLVANE_NODE_EXECUTABLE", "no\xff" "de"}});
    EXPECT_EQ(resolve_runtime_location(env, program).node_executable, "node");
    fs::create_directories(dir.path() + "/bin");
    test::write_file(dir.path() + "/bin/node", "");
    EXPECT_EQ(resolve_runtime_location(env, program).node_executable, dir.path() + "/bin/node");
    fs::remove(dir.path() + "/bin/node");
    fs::create_directory(dir.path() + "/bin/node");
    EXPECT_EQ(resolve_runtime_location(env_of({}), program).node_executable, "node") << "a folder is no program";
}

TEST(RuntimeLocation, ManifestDigestsAreChecked) {
    struct Case {
        std::string name;
        std::function<void(const fs::path&)> change;
        std::string error_start;
        // Cases that leave it out are held to the start of the error and to the test for "manifest
        // is invalid" at the end of the loop.
        std::string names = {};  // what the error says is wrong
    };
    const std::string runner = "runtime/node_modules/@brinmarsh/agent-runner/node/persistent.mjs";
    for (const auto& c : std::vector<Case>{
             {"changed sidecar", [](const fs::path& r) { test::write_file(r / "application-connection-sidecar.mjs", "evil();\n"); },
              "Packaged artifact ", "application-connection-sidecar.mjs does not match the digest in its manifest"},
             {"changed runner", [&](const fs::path& r) { test::write_file(r / runner, "x"); }, "Packaged artifact "},
             {"not JSON", [](const fs::path& r) { test::write_file(r / "artifact-manifest.json", "{"); },
              "Packaged artifact manifest is invalid at "},
             {"unknown key",
              [](const fs::path& r) { test::write_file(r / "artifact-manifest.json", R"({"version":1,"files":[],"x":1})"); },
              "Packaged artifact manifest is invalid at "},
             {"runner not listed",
              [](const fs::path& r) {
                  // The digest given is right and the module is on disk; the manifest is refused
                  // because the module has no entry, so the runner cannot go unchecked by being
                  // left out of the list.
                  test::write_file(r / "artifact-manifest.json",
                                   R"({"version":1,"files":[{"path":"application-connection-sidecar.mjs","sha256":")" +
                                       base::sha256_hex("sidecar();\n") + R"("}]})");
              },
              "Packaged artifact manifest is invalid at ", "it lists no digest of the Agent Runner module"},
             {"escaping path",
              [&](const fs::path& r) {
                  // Dropping the last two characters, "]}", reopens the list; the new entry is
                  // added and the list closed again. The two good entries stay, so the path with
                  // ".." is the one thing wrong.
                  const std::string text = test::read_file(r / "artifact-manifest.json");
                  test::write_file(r / "artifact-manifest.json",
                                   text.substr(0, text.size() - 2) + R"(,{"path":"../outside","sha256":")" +
                                       std::string(64, '0') + R"("}]})");
              },
              "Packaged artifact manifest is invalid at ", "the path \"../outside\" is not relative to the runtime"},
             {"linked artifact",
              [](const fs::path& r) {
                  // The link leads to a file with the very same bytes, so its digest would match.
                  // It is refused for being a link.
                  test::write_file(r / "real.mjs", "sidecar();\n");
                  fs::remove(r / "application-connection-sidecar.mjs");
                  fs::create_symlink(r / "real.mjs", r / "application-connection-sidecar.mjs");
              },
              "Packaged artifact "},
         }) {
        SCOPED_TRACE(c.name);
        test::TempDir dir;
        const fs::path root = fs::path(dir.path()) / "rt";
        write_bundle(root);
        c.change(root);
        const auto location =
            resolve_runtime_location(env_of({{"POLVANE_RUNTIME_ROOT", root.string()}}), dir.path() + "/prog");
        const Result<void> checked = check_packaged_runtime(location);
        ASSERT_FALSE(checked.ok());
        const std::string& error = checked.error();
        EXPECT_EQ(error.rfind(c.error_start, 0), 0u) << error;
        EXPECT_NE(error.find(c.names), std::string::npos) << error;
        // "Packaged artifact " is also how the manifest errors begin, so the start alone cannot
        // tell the two kinds apart. This requires "manifest is invalid" exactly where the case
        // expects it.
        EXPECT_EQ(error.find("manifest is invalid") != std::string::npos,
                  c.error_start.find("invalid") != std::string::npos)
            << error;
    }
}

TEST(RuntimeLocation, LaunchFromLocation) {
    const RuntimeLocation l{"node", "/rt/s.mjs", "/rt/r.mjs", "/rt"};
    const auto launch = sidecar_launch_from_location(l);
    EXPECT_EQ(launch.executable, "node");
    EXPECT_EQ(launch.script, "/rt/s.mjs");
    EXPECT_EQ(launch.runner_module, "file:///rt/r.mjs");
    EXPECT_EQ(launch.working_directory, "/rt");
    EXPECT_TRUE(launch.environment.empty());
    // The child gets the URL as it is, not encoded a second time.
    auto env = sidecar_environment(launch, {});
    ASSERT_TRUE(env) << env.error();
    ASSERT_FALSE(env->empty());
    EXPECT_EQ(env->back(), (std::pair<std::string, std::string>{"POLVANE_RUNNER_MODULE", "file:///rt/r.mjs"}));
}

// Under a candidate profile the overrides go through its rewriting; the
// entries it returns with listed names reach the child, the others do not.
TEST(RuntimeLocation, LaunchUnderACandidateProfile) {
    test::TempDir temp;
    // The canonical base has its symbolic links resolved, so the paths in the expected report
    // still fit if the temporary folder is itself reached through a link.
    const fs::path base = fs::canonical(temp.path()), root = base / "p", data = root / "data";
    const RuntimeLocation l{"node", "/rt/s.mjs", "/rt/r.mjs", "/rt"};
    EXPECT_FALSE(sidecar_launch_from_location(l).candidate_environment) << "no profile, no rewriting";
    // Parsing the option changes what sidecar_launch_from_location returns, though it gets no
    // profile as an argument: the profile is held by the process. The child keeps it away from the
    // other tests. Each early return becomes the report, so a failed step shows up in the
    // comparison.
    const std::string report = test::in_child([&] {
        std::vector<std::string> args{"vantoril", "--candidate-profile-root", root.string()};
        if (auto parsed = storage::parse_candidate_profile(args); !parsed) return "parse: " + parsed.error();
        fs::create_directories(data / "own");
        SidecarLaunch launch = sidecar_launch_from_location(l);
        if (!launch.candidate_environment) return std::string("no rewriting");
        std::string out;
        // The override is spelled "home" and the inherited name "HOME". The child gets one entry,
        // under the upper-case name and with the override's value, so the two spellings count as
        // the same variable.
        launch.environment = {{"home", (data / "own").string()}};
        auto env = sidecar_environment(launch, {{"HOME", "/inherited"}});
        if (!env) return env.error();
        for (const auto& [name, value] : *env)
            if (name == "HOME" || name == "CODEX_HOME") out += name + "=" + value + "\n";
        // A sibling of the selected root, so it is refused and no environment comes back; the
        // error text ends the report.
        launch.environment = {{"HOME", (base / "outside").string()}};
        auto outside = sidecar_environment(launch, {});
        out += outside ? std::string("started outside") : outside.error();
        return out;
    });
    EXPECT_EQ(report, "HOME=" + (data / "own").string() + "\nCandidate path is outside its selected root");
}

TEST(RuntimeLocation, RunnerModuleFileUrls) {
    struct Case {
        std::string path, url;
    };
    for (const Case& c : std::vector<Case>{
             {R"(C:\Program Files\x\persistent.mjs)", "file:///C:/Program%20Files/x/persistent.mjs"},
             {R"(\\server\share\m.mjs)", "file://server/share/m.mjs"},
             {R"(\\?\C:\a b\m.mjs)", "file:///C:/a%20b/m.mjs"},
             {R"(\\?\UNC\server\share\m.mjs)", "file://server/share/m.mjs"},
             {"/opt/caf\xC3\xA9/m.mjs", "file:///opt/caf%C3%A9/m.mjs"},
             {"/a/b-c.d_e~f@g:h/x.mjs", "file:///a/b-c.d_e~f@g:h/x.mjs"},
             {"/a/!$&'()*+,;=%#?.mjs", "file:///a/%21%24%26%27%28%29%2A%2B%2C%3B%3D%25%23%3F.mjs"},
             {"/bad\xFF/m.mjs", "file:///bad%EF%BF%BD/m.mjs"},
             {"relative/m.mjs", "file:///relative/m.mjs"},
             {"////", "file://"},
         }) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(runner_module_file_url(c.path), c.url);
    }
}

}  // namespace
}  // namespace vantoril::applications
