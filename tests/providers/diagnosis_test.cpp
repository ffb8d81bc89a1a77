/*
 * Runs the built program with --diagnose-providers in a controlled environment and compares its
 * exit code and full output with text built here. One test lays out a global npm install in a
 * temporary HOME, so three providers are found there; the other gives the program an empty folder
 * as both HOME and PATH, so nothing is found and the plans become refusals. The expected text
 * follows the program's fixed order of providers, with a line for the located command and then a
 * line for the install plan.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/peers.h"
#include "support/run_program.h"

namespace vantoril::test {
namespace {

namespace fs = std::filesystem;

// The pinned CLIs that setup installs into the build tree.
const fs::path installed_peers = fs::path(VANTORIL_SOURCE_DIR) / "build" / "npm" / "node_modules";

// A global npm install under HOME with the prefix ~/.npm-global, as npm lays it out:
// packages in lib/node_modules, links to their launchers in bin.
void install_globally(const fs::path& home) {
    const fs::path prefix = home / ".npm-global";
    struct Package {
        const char* name;
        const char* bin;
        const char* launcher;
    };
    const Package packages[] = {{"@openai/codex", "codex", "bin/codex.js"},
                                {"@anthropic-ai/claude-code", "claude", "bin/claude.exe"},
                                {"opencode-ai", "opencode", "bin/opencode.exe"}};
    // create_symlink does not make missing parents, so the folder for the launcher links has to
    // exist before the loop.
    fs::create_directories(prefix / "bin");
    for (const auto& p : packages) {
        fs::path target = prefix / "lib" / "node_modules" / p.name;
        // A scoped name such as @openai/codex holds a slash. Making the parent creates
        // lib/node_modules/@openai and leaves the last part free for the directory link; a folder
        // already at that place would make the link fail.
        fs::create_directories(target.parent_path());
        fs::create_directory_symlink(installed_peers / p.name, target);
        // The relative target is resolved from the bin folder, so bin/codex leads to
        // ../lib/node_modules/@openai/codex/bin/codex.js and from there through the directory link
        // into the pinned package.
        fs::create_symlink(fs::path("../lib/node_modules") / p.name / p.launcher, prefix / "bin" / p.bin);
    }
}


std::string npm_plan(const std::string& node, const std::string& storage, const std::string& folder,
                     const std::string& package) {
    // The plan names npm's script, not the link beside Node.js, so the link is resolved here too.
    // canonical throws if no npm stands beside the given node.
    std::string npm = fs::canonical(fs::path(node).parent_path() / "npm").string();
    return "Install plan (NOT EXECUTED): Ok((Command { executable: \"" + node + "\", args: [\"" + npm +
           "\", \"install\", \"--prefix\", \"" + storage + "/" + folder +
           "\", \"--no-audit\", \"--no-fund\", \"--no-progress\", \"--foreground-scripts\", "
           "\"--fetch-timeout=60000\", \"--fetch-retries=2\", \"--fetch-retry-mintimeout=1000\", "
           "\"--fetch-retry-maxtimeout=10000\", \"--cache\", \"" +
           storage + "/download-cache\", \"--logs-max=3\", \"" + package + "@latest\"] }, \"" + storage + "/" +
           folder + "\"))\n";
}

TEST(ProviderDiagnosis, FindsTheInstalledClisAndListsTenLines) {
    for (const char* package : {"@openai/codex", "@anthropic-ai/claude-code", "opencode-ai"})
        if (!require_peer((installed_peers / package / "package.json").string())) return;
    auto found_node = require_peer("node", PeerSource::System);
    if (!found_node) return;
    TempDir home;
    install_globally(home.path());
    const std::string node = *found_node;
    const std::string node_folder = fs::path(node).parent_path().string();
    // PATH leaves out ~/.npm-global/bin, so finding the launchers there shows that the program
    // searches that home folder itself. The storage path expected below lies under HOME, so a data
    // folder taken from the caller's environment would break the comparison.
    auto run = run_program({VANTORIL_PROGRAM, "--diagnose-providers"},
                           {{"HOME", home.path()},
                            {"PATH", node_folder + ":/usr/bin:/bin"},
                            {"XDG_DATA_HOME", ""},
                            {"XDG_CONFIG_HOME", ""}});
    const std::string bin = home.path() + "/.npm-global/bin/";
    const std::string storage = home.path() + "/.local/share/Brinmarsh/AgentQuarryden/data/providers";
    // Without pipefail the shell would report the status of the last bash in the pipe, and a
    // failed curl could pass as success. The working folder of these two plans is HOME, while the
    // npm plans use their own destination folder.
    auto installer = [&](const std::string& script) {
        return "Install plan (NOT EXECUTED): Ok((Command { executable: \"/usr/bin/bash\", args: [\"-c\", \"set -o "
               "pipefail; " + script + "\"] }, \"" + home.path() + "\"))\n";
    };
    // Kiro CLI and Cursor are listed as None but still get a plan, because that needs just bash
    // and curl from PATH. The test thus relies on neither CLI being installed in the folders PATH
    // names.
    const std::string expected =
        "Codex: Some(Command { executable: \"" + bin + "codex\", args: [] })\n" +
        npm_plan(node, storage, "codex", "@openai/codex") +
        "Claude Code: Some(Command { executable: \"" + bin + "claude\", args: [] })\n" +
        npm_plan(node, storage, "claude", "@anthropic-ai/claude-code") + "Kiro CLI: None\n" +
        installer("curl -fsSL https://cli.kiro.dev/install | bash") + "Cursor: None\n" +
        installer("curl https://cursor.com/install -fsS | bash") + "OpenCode: Some(Command { executable: \"" + bin + "opencode\", args: [] })\n" +
        npm_plan(node, storage, "opencode", "opencode-ai");
    EXPECT_EQ(run.exit_code, 0) << run.err;
    EXPECT_EQ(run.out, expected);
    EXPECT_EQ(run.err, "");
}

TEST(ProviderDiagnosis, ExitsWithZeroWhenNothingIsFound) {
    TempDir home;
    // The one PATH entry is the empty home folder, so node, npm, bash and curl are missing along
    // with the providers.
    auto run = run_program({VANTORIL_PROGRAM, "--diagnose-providers"},
                           {{"HOME", home.path()}, {"PATH", home.path()}, {"XDG_DATA_HOME", ""}, {"XDG_CONFIG_HOME", ""}});
    EXPECT_EQ(run.exit_code, 0);
    const char* names[] = {"Codex", "Claude Code", "Kiro CLI", "Cursor", "OpenCode"};
    std::string expected;
    for (const char* name : names) {
        expected += std::string(name) + ": None\n";
        // The refusal depends on how a provider is installed: the three npm providers ask for
        // Node.js, the two with shell installers ask for bash and curl.
        bool npm = std::string(name) != "Kiro CLI" && std::string(name) != "Cursor";
        expected += npm ? "Install plan (NOT EXECUTED): Err(\"Install Node.js with npm first, then rescan. Vantoril does "
                          "not change your system toolchain.\")\n"
                        : "Install plan (NOT EXECUTED): Err(\"bash and curl are required by the provider's "
                          "official installer\")\n";
    }
    EXPECT_EQ(run.out, expected);
}

}  // namespace
}  // namespace vantoril::test
