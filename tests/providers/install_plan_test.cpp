// Install plans: where Node.js and npm's script are found, the sixteen npm
// arguments, the vendors' installers and the order of their refusals.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "providers/install_plan.h"
#include "storage/profile.h"
#include "support/in_child.h"
#include "support/files.h"
#include "support/peers.h"
#include "support/run_program.h"

namespace vantoril::providers::install_plans {
namespace {

namespace fs = std::filesystem;

// HOME and PATH point into a temporary folder; the programs in it are links
// to the system's own, never run here.
struct Sandbox {
    test::ScopedEnv environment;
    test::TempDir dir;
    // The temporary folder may itself be reached through a link; resolving it first keeps later
    // comparisons of path text from failing on that. Members are initialised in the order of
    // declaration, so dir must stay above root, and root above the paths built from it.
    fs::path root{fs::canonical(dir.path())};
    fs::path home = root / "home";
    fs::path bin = root / "bin";
    fs::path other = root / "other";
    // Where provider storage is expected once both XDG variables are unset. The constructor does
    // not create it, which lets a test check that building a plan creates nothing.
    fs::path storage = home / ".local/share/Brinmarsh/AgentQuarryden/data/providers";
    Sandbox() {
        fs::create_directories(home);
        fs::create_directories(bin);
        fs::create_directories(other);
        environment.set("HOME", home.string());
        // bin comes before other, so a test can put Node.js in one and npm in the other and see
        // whether the search goes past the first folder.
        environment.set("PATH", bin.string() + ":" + other.string());
        environment.unset("XDG_DATA_HOME");
        environment.unset("XDG_CONFIG_HOME");
    }
    // Makes the parent folders itself, since some links sit deep inside node_modules. It throws if
    // something already exists at the place.
    static void link(const fs::path& target, const fs::path& at) {
        fs::create_directories(at.parent_path());
        fs::create_symlink(target, at);
    }
};

// The system's Node.js and npm's script, or none (the test has then failed).
struct SystemNode {
    fs::path node;
    fs::path npm_cli;
};
std::optional<SystemNode> system_node() {
    // Both programs are looked up before either result is checked, so one run reports everything
    // that is missing.
    auto node = test::require_peer("node", test::PeerSource::System);
    auto npm = test::require_peer("npm", test::PeerSource::System);
    if (!node || !npm) return std::nullopt;
    // Node.js is kept as found, while npm is resolved from its link to the script behind it,
    // because that script is what a plan passes to Node.js.
    return SystemNode{*node, fs::canonical(*npm)};
}

// The order is part of what is compared. The destination is at index 3, which the update test
// below depends on, and the cache lies in the shared storage folder instead of the destination.
std::vector<std::string> npm_args(const std::string& script, const fs::path& destination, const fs::path& storage,
                                  const std::string& package) {
    return {script,
            "install",
            "--prefix",
            destination.string(),
            "--no-audit",
            "--no-fund",
            "--no-progress",
            "--foreground-scripts",
            "--fetch-timeout=60000",
            "--fetch-retries=2",
            "--fetch-retry-mintimeout=1000",
            "--fetch-retry-maxtimeout=10000",
            "--cache",
            (storage / "download-cache").string(),
            "--logs-max=3",
            package + "@latest"};
}

TEST(InstallPlans, NpmScriptIsFoundThroughNpmBesideNodeOrInASearchFolder) {
    const auto system = system_node();
    if (!system) return;
    struct Case {
        const char* name;
        std::function<void(Sandbox&)> setup;
        // The nullptr in the table makes an empty std::function, and the loop tests for that to
        // tell a refusal from a plan.
        std::function<std::string(const Sandbox&)> script;  // empty: the expected failure
        std::string failure;
    };
    const auto node_in_bin = [&](Sandbox& s) { Sandbox::link(system->node, s.bin / "node"); };
    const Case cases[] = {
        {"no Node.js", [](Sandbox&) {}, nullptr,
         "Install Node.js with npm first, then rescan. Vantoril does not change your system toolchain."},
        {"Node.js without npm", node_in_bin, nullptr, "npm CLI not found. Install Node.js with npm and rescan."},
        {"npm links to its script", [&](Sandbox& s) {
             node_in_bin(s);
             // npm is not beside Node.js here but in the second PATH folder, and its link is
             // resolved to the real script.
             Sandbox::link(system->npm_cli, s.other / "npm");
         },
         [&](const Sandbox&) { return system->npm_cli.string(); }, ""},
        {"the script beside Node.js, no npm", [&](Sandbox& s) {
             node_in_bin(s);
             // Beside Node.js the expected script is the resolved target of this link. In the two
             // cases after the next setup the link's own path is expected instead, so the two ways
             // of finding a script must not be merged.
             Sandbox::link(system->npm_cli, s.bin / "node_modules/npm/bin/npm-cli.js");
         },
         [&](const Sandbox&) { return system->npm_cli.string(); }, ""},
        {"an npm that is no script gives way to a search folder's script", [&](Sandbox& s) {
             node_in_bin(s);
             // A plain file named npm stands first in PATH but does not lead to npm's script.
             // Taking it would make Node.js run a shell script, so the search has to go on.
             test::write_file(s.bin / "npm", "#!/bin/sh\n");
             Sandbox::link(system->npm_cli, s.other / "node_modules/npm/bin/npm-cli.js");
         },
         [](const Sandbox& s) { return (s.other / "node_modules/npm/bin/npm-cli.js").string(); }, ""},
        {"a script found in a search folder is taken as it is", [&](Sandbox& s) {
             node_in_bin(s);
             // ~/.local/bin is not in PATH here; it is searched because it is one of the fixed
             // folders under HOME.
             Sandbox::link(system->npm_cli, s.home / ".local/bin/node_modules/npm/bin/npm-cli.js");
         },
         [](const Sandbox& s) { return (s.home / ".local/bin/node_modules/npm/bin/npm-cli.js").string(); }, ""},
    };
    for (const Case& c : cases) {
        // A new sandbox for each case keeps the links of one from satisfying the next. It has to
        // exist before provider_install_command runs, because that reads HOME and PATH.
        Sandbox s;
        c.setup(s);
        auto plan = provider_install_command(ProviderCli::Codex);
        if (!c.script) {
            ASSERT_FALSE(plan.ok()) << c.name;
            EXPECT_EQ(plan.error(), c.failure) << c.name;
            continue;
        }
        ASSERT_TRUE(plan.ok()) << c.name << ": " << plan.error();
        // The link in bin is expected, not its target: unlike npm's script, the path of Node.js is
        // not resolved.
        EXPECT_EQ(plan->command.executable, (s.bin / "node").string()) << c.name << ": Node.js as found";
        EXPECT_EQ(plan->command.args, npm_args(c.script(s), s.storage / "codex", s.storage, "@openai/codex"))
            << c.name;
        // The working folder and the --prefix argument name the same folder.
        EXPECT_EQ(plan->working_folder, s.storage / "codex") << c.name;
    }
}

TEST(InstallPlans, AnUpdateDiffersOnlyInItsDestinationAndOnlyNpmProvidersHaveOne) {
    const auto system = system_node();
    if (!system) return;
    Sandbox s;
    Sandbox::link(system->node, s.bin / "node");
    Sandbox::link(system->npm_cli, s.bin / "npm");
    const fs::path versioned = s.storage / "versions" / "claude" / "2.0.1";
    auto install = provider_install_command(ProviderCli::ClaudeCode);
    auto update = npm_install_command(ProviderCli::ClaudeCode, versioned);
    ASSERT_TRUE(install.ok()) << install.error();
    ASSERT_TRUE(update.ok()) << update.error();
    EXPECT_EQ(update->working_folder, versioned);
    EXPECT_EQ(update->command.args[3], versioned.string());
    // With the one expected difference evened out, comparing the whole commands shows that nothing
    // else differs, including any argument added later.
    update->command.args[3] = install->command.args[3];
    EXPECT_EQ(update->command, install->command);
    EXPECT_EQ(install->command.args.back(), "@anthropic-ai/claude-code@latest");

    for (ProviderCli cli : {ProviderCli::KiroCli, ProviderCli::Cursor}) {
        // Node.js and npm are both present, so the refusal comes from the provider having no npm
        // package.
        auto refused = npm_install_command(cli, versioned);
        ASSERT_FALSE(refused.ok());
        EXPECT_EQ(refused.error(), "Not an npm provider");
    }
    // Nothing was made by building the plans.
    EXPECT_FALSE(fs::exists(s.storage));

    // Without a home folder there is no provider storage to install into.
    s.environment.unset("HOME");
    // Node.js and npm are still linked in bin, so the missing home folder is the one thing left to
    // refuse.
    auto homeless = provider_install_command(ProviderCli::OpenCode);
    ASSERT_FALSE(homeless.ok());
    EXPECT_EQ(homeless.error(), "Cannot locate provider storage");
}

// Kiro CLI and Cursor run their vendors' shell installers: the shell and the
// downloader are looked for before the home folder.
TEST(InstallPlans, VendorInstallersNeedTheirToolsThenTheHomeFolder) {
    auto bash = test::require_peer("bash", test::PeerSource::System);
    auto curl = test::require_peer("curl", test::PeerSource::System);
    if (!bash || !curl) return;
    struct Case {
        const char* name;
        bool tools;
        bool home;
        std::string failure;  // empty: a plan in the home folder
    };
    // The second case lacks both the tools and the home folder, so the text it gets shows which
    // check runs first. The third has the tools and therefore reaches the check for the home
    // folder.
    const Case cases[] = {
        {"tools and home", true, true, ""},
        {"no tools and no home: the tools are named", false, false,
         "bash and curl are required by the provider's official installer"},
        {"no home", true, false, "Cannot locate the user home directory for installation"},
    };
    for (const Case& c : cases) {
        for (ProviderCli cli : {ProviderCli::KiroCli, ProviderCli::Cursor}) {
            Sandbox s;
            if (c.tools) {
                Sandbox::link(*bash, s.bin / "bash");
                Sandbox::link(*curl, s.bin / "curl");
            }
            if (!c.home) s.environment.unset("HOME");
            auto plan = provider_install_command(cli);
            if (!c.failure.empty()) {
                ASSERT_FALSE(plan.ok()) << c.name;
                EXPECT_EQ(plan.error(), c.failure) << c.name;
                continue;
            }
            ASSERT_TRUE(plan.ok()) << c.name << ": " << plan.error();
            EXPECT_EQ(plan->command.executable, (s.bin / "bash").string());
            // The size is asserted because the next lines index the arguments, and reading past
            // the end would be undefined. The whole installer is one script passed after -c, since
            // it needs the shell for its pipe.
            ASSERT_EQ(plan->command.args.size(), 2u);
            EXPECT_EQ(plan->command.args[0], "-c");
            EXPECT_NE(plan->command.args[1].find(provider_installer_address(cli)), std::string::npos)
                << plan->command.args[1];
            // A vendor's installer starts in the home folder, where an npm plan starts in its
            // destination.
            EXPECT_EQ(plan->working_folder, s.home) << c.name;
        }
    }
}

using test::in_child;

TEST(InstallPlans, UnderACandidateProfileTheVendorInstallerRunsInItsOwnFolder) {
    auto bash = test::require_peer("bash", test::PeerSource::System);
    auto curl = test::require_peer("curl", test::PeerSource::System);
    if (!bash || !curl) return;
    Sandbox s;
    Sandbox::link(*bash, s.bin / "bash");
    Sandbox::link(*curl, s.bin / "curl");
    const fs::path profile = s.root / "profile";
    // Choosing a profile and changing HOME and PATH affect the whole process, so this runs in a
    // child and leaves the other tests alone. The child's findings come back as text and are
    // checked in the parent.
    const std::string report = in_child([&] {
        std::vector<std::string> args{"vantoril", "--candidate-profile-root", profile.string()};
        // A failed parse is returned as the report, so it appears in the final comparison instead
        // of being lost in the child.
        if (auto parsed = storage::parse_candidate_profile(args); !parsed) return "parse: " + parsed.error();
        // The home folder is not looked up at all.
        ::unsetenv("HOME");
        std::string out;
        // With HOME gone, an ordinary plan would be refused, so getting a folder inside the
        // profile shows that the profile replaces the home folder.
        auto plan = provider_install_command(ProviderCli::Cursor);
        out += plan ? "folder=" + plan->working_folder.string() + "\n" : "failed: " + plan.error() + "\n";
        // A file where the folder should be is refused before the tools are looked for.
        fs::create_directories(profile / "data");
        // This can be written as a file because the plan above did not create the folder of that
        // name.
        test::write_file(profile / "data" / "provider-install", "x");
        ::setenv("PATH", "/nonexistent", 1);
        // PATH now leads nowhere, so the missing tools would be a reason to refuse as well.
        // Getting the text about the folder proves the order of the checks.
        auto refused = provider_install_command(ProviderCli::KiroCli);
        out += refused ? std::string("accepted\n") : "refused: " + refused.error() + "\n";
        // An npm destination outside the profile is refused before Node.js is looked for.
        auto outside = npm_install_command(ProviderCli::Codex, s.root / "elsewhere");
        // The destination is a sibling of the profile folder, under the same temporary root.
        // Node.js cannot be found either, so again the text shows which check came first.
        out += outside ? std::string("accepted\n") : "npm: " + outside.error() + "\n";
        return out;
    });
    EXPECT_EQ(report, "folder=" + (profile / "data" / "provider-install").string() +
                          "\nrefused: Candidate home must be a directory\n"
                          "npm: Candidate path is outside its selected root\n");
}

}  // namespace
}  // namespace vantoril::providers::install_plans
