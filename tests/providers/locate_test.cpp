/*
 * Tests how a provider's CLI is named, searched for and turned into a command. Sandbox points HOME
 * and PATH into a temporary folder, and the tests fill it with small files laid out as npm
 * packages, managed installs or plain programs. Managed installs under the storage folder come
 * first in the search, then programs and global npm packages reached from the search folders. The
 * later tests go the other way, from a saved path or command back to its provider and to a current
 * launcher. The files are looked at but not run.
 */
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "providers/catalogue.h"
#include "providers/locate.h"
#include "support/files.h"
#include "support/run_program.h"

namespace vantoril::providers {
namespace {

namespace fs = std::filesystem;

// Writes a file, making its folders first.
void write_file(const fs::path& p, const std::string& text) {
    fs::create_directories(p.parent_path());
    test::write_file(p, text);
}

// HOME, PATH and the data folder point into a temporary folder for one test.
struct Sandbox {
    test::ScopedEnv environment;
    test::TempDir dir;
    fs::path root{dir.path()};
    fs::path home = root / "home";
    fs::path bin = root / "bin";
    fs::path storage = home / ".local/share/Brinmarsh/AgentQuarryden/data/providers";
    Sandbox() {
        fs::create_directories(home);
        fs::create_directories(bin);
        environment.set("HOME", home.string());
        // The two relative entries are there to be ignored: what they mean depends on the current
        // folder, and the test of the search folders expects them to be dropped.
        environment.set("PATH", bin.string() + ":relative:.");
        environment.unset("XDG_DATA_HOME");
        environment.unset("XDG_CONFIG_HOME");
    }
    void node() { write_file(bin / "node", "#!/bin/sh\n"); }
    // An npm package with the given manifest "bin" and launcher text.
    fs::path package(const fs::path& node_modules, const std::string& name, const std::string& bin_json,
                     const std::string& launcher, const std::string& content) {
        // bin_json is pasted in as raw JSON, so a plain string has to bring its own quotes, as in
        // "\"cli.js\"". That also lets a case pass a number or an object.
        write_file(node_modules / name / "package.json", "{\"name\":\"" + name + "\",\"bin\":" + bin_json + "}");
        write_file(node_modules / name / launcher, content);
        // Returns the resolved path because located commands hold the resolved launcher. canonical
        // needs the file to exist, so it comes after the write.
        return fs::canonical(node_modules / name / launcher);
    }
};

TEST(ProviderCatalogue, ConvertsOtherEnumsByName) {
    EXPECT_EQ(provider_cli_from_stored_kind("Claude"), ProviderCli::ClaudeCode);
    EXPECT_EQ(provider_cli_from_stored_kind("Kiro"), ProviderCli::KiroCli);
    // The stored kind is matched with its capital letter, so the lower-case form is unknown here,
    // while the manager's kind below uses lower case.
    EXPECT_EQ(provider_cli_from_stored_kind("claude"), std::nullopt);
    EXPECT_EQ(provider_cli_from_manager_kind("cursor"), ProviderCli::Cursor);
    EXPECT_EQ(provider_cli_from_acp_provider(0), ProviderCli::KiroCli);
    EXPECT_EQ(provider_cli_from_acp_provider(3), ProviderCli::ClaudeCode);
    // The numbers run from 0 to 3; one past the end gives no provider instead of a wrong one.
    EXPECT_EQ(provider_cli_from_acp_provider(4), std::nullopt);
    EXPECT_EQ(executable_base_name(ProviderCli::Cursor), "agent");
    EXPECT_FALSE(npm_package(ProviderCli::KiroCli));
    EXPECT_FALSE(managed_package_folder(ProviderCli::Cursor));
    EXPECT_EQ(npm_package(ProviderCli::OpenCode), "opencode-ai");
}

// Keeps an unset variable apart from one set to an empty string, which getenv marks with a null
// pointer.
std::optional<std::string> variable(const char* name) {
    const char* value = std::getenv(name);
    return value ? std::optional<std::string>(value) : std::nullopt;
}

TEST(ProviderLocate, SandboxPutsTheEnvironmentBack) {
    const char* names[] = {"HOME", "PATH", "XDG_DATA_HOME", "XDG_CONFIG_HOME"};
    // Restoring has two sides: a variable that was set must get its old value back, and one that
    // was unset must be unset again. The loop covers both for the XDG variables.
    for (const bool xdg_set : {true, false}) {
        test::ScopedEnv outer;
        if (xdg_set) {
            outer.set("XDG_DATA_HOME", "/tmp/data-before");
            outer.set("XDG_CONFIG_HOME", "/tmp/config-before");
        } else {
            outer.unset("XDG_DATA_HOME");
            outer.unset("XDG_CONFIG_HOME");
        }
        outer.set("HOME", "/tmp/home-before");
        std::vector<std::optional<std::string>> before;
        // Taken after outer has made its changes, so it records exactly what the inner sandbox
        // must put back.
        for (const char* name : names) before.push_back(variable(name));
        {
            // The inner scope ends the sandbox before the comparison, so its destructor has
            // already run by then.
            Sandbox s;
            EXPECT_EQ(variable("HOME"), s.home.string());
            EXPECT_EQ(variable("XDG_DATA_HOME"), std::nullopt);
        }
        for (std::size_t i = 0; i < std::size(names); ++i) EXPECT_EQ(variable(names[i]), before[i]) << names[i];
    }
}

TEST(ProviderLocate, SearchFoldersKeepAbsolutePathEntriesThenHomeFolders) {
    Sandbox s;
    auto dirs = provider_search_directories();
    // The entries relative and . are gone, and the five home folders follow PATH. None of the five
    // has been created, so the list is made without looking at the disk.
    std::vector<fs::path> expected = {s.bin, s.home / ".local/bin", s.home / ".npm-global/bin", s.home / ".cargo/bin",
                                      s.home / ".opencode/bin", s.home / "AppData/Roaming/npm"};
    EXPECT_EQ(dirs, expected);
    // A home folder that PATH already lists is kept at both places.
    s.environment.set("PATH", (s.home / ".local/bin").string());
    // The folder is now at the first and the second place. The list is not reduced to unique
    // entries, so its length stays at six.
    expected.front() = s.home / ".local/bin";
    EXPECT_EQ(provider_search_directories(), expected);
    s.environment.unset("HOME");
    // Without HOME the five home folders drop out and the PATH entry remains, although it lies in
    // the old home folder.
    EXPECT_EQ(provider_search_directories(), std::vector<fs::path>{s.home / ".local/bin"});
}

TEST(ProviderLocate, ExecutablesMustBeRegularFiles) {
    Sandbox s;
    fs::create_directories(s.root / "a" / "kiro-cli");
    fs::create_directory_symlink(s.root / "a" / "kiro-cli", s.root / "b-link");
    write_file(s.root / "c" / "kiro-cli", "x");
    // The first folder holds a directory with the wanted name; the search must pass over it and go
    // on to the file in the second.
    EXPECT_EQ(find_executable_in_directories("kiro-cli", {s.root / "a", s.root / "c"}), s.root / "c" / "kiro-cli");
    fs::create_directories(s.root / "d");
    // A link is judged by what it leads to, so one that points to a directory does not count as a
    // program.
    fs::create_directory_symlink(s.root / "a" / "kiro-cli", s.root / "d" / "kiro-cli");
    EXPECT_EQ(find_executable_in_directories("kiro-cli", {s.root / "d"}), std::nullopt);
}

TEST(ProviderLocate, NpmLaunchersRunDirectlyOrThroughNode) {
    Sandbox s;
    s.node();
    const std::string node = (s.bin / "node").string();
    struct Case {
        std::string bin_json, launcher, content;
        bool found, through_node;
    };
    // A launcher goes through Node.js if it has the extension .js in lower case or if its first
    // line is one of the accepted node lines, with or without a newline after it. A carriage
    // return or a second space spoils that line, yet run.js with the same carriage return still
    // passes by its extension. A file named just .js has no extension. A string as bin serves
    // directly, but an object must have an entry for codex.
    const Case cases[] = {
        {"\"cli.js\"", "cli.js", "x", true, true},
        {"{\"codex\":\"run\"}", "run", "#!/usr/bin/env node\nx", true, true},
        {"{\"codex\":\"run\"}", "run", "#!/usr/bin/node", true, true},
        {"{\"codex\":\"run\"}", "run", "#!/usr/bin/env node\r\nx", true, false},
        {"{\"codex\":\"run.js\"}", "run.js", "#!/usr/bin/env node\r\nx", true, true},
        {"{\"codex\":\"run\"}", "run", "#!/usr/bin/env  node\n", true, false},
        {"{\"codex\":\"run.JS\"}", "run.JS", "x", true, false},
        {"{\"codex\":\".js\"}", ".js", "x", true, false},
        {"{\"other\":\"run\"}", "run", "x", false, false},
        {"{\"codex\":7}", "run", "x", false, false},
        {"7", "run", "x", false, false},
        {"\"../../../outside.js\"", "../../../outside.js", "x", false, false},
    };
    for (const auto& c : cases) {
        // Clears the package of the case before, so that a leftover launcher or manifest cannot
        // decide this one.
        fs::remove_all(s.root / "nm");
        fs::path node_modules = s.root / "nm" / "node_modules";
        fs::create_directories(node_modules);
        // For ../../../outside.js the three steps up from node_modules/@openai/codex end beside
        // node_modules. The file really is there, so the refusal is about its place, not its
        // absence.
        auto launcher = s.package(node_modules, "@openai/codex", c.bin_json, c.launcher, c.content);
        auto cmd = resolve_npm_package_cli(ProviderCli::Codex, node_modules, {s.bin});
        ASSERT_EQ(cmd.has_value(), c.found) << c.bin_json << " " << c.content;
        if (!cmd) continue;
        // The extra parentheses keep the macro from splitting the braced command at its commas.
        if (c.through_node) EXPECT_EQ(*cmd, (Command{node, {launcher.string()}}));
        else EXPECT_EQ(*cmd, (Command{launcher.string(), {}}));
    }
}

TEST(ProviderLocate, RefusedPackages) {
    Sandbox s;
    fs::path nm = s.root / "nm" / "node_modules";
    // A launcher through a link out of node_modules.
    write_file(s.root / "elsewhere" / "cli", "x");
    write_file(nm / "@openai/codex/package.json", "{\"bin\":\"link/cli\"}");
    // The path as written stays inside node_modules, and the link takes it out. Only comparing the
    // resolved path can notice that.
    fs::create_directory_symlink(s.root / "elsewhere", nm / "@openai/codex/link");
    EXPECT_FALSE(resolve_npm_package_cli(ProviderCli::Codex, nm, {s.bin}));
    // A launcher that is a directory; malformed and oversized manifests; a node script without node.
    fs::create_directories(nm / "opencode-ai/bin/opencode");
    write_file(nm / "opencode-ai/package.json", "{\"bin\":\"bin/opencode\"}");
    EXPECT_FALSE(resolve_npm_package_cli(ProviderCli::OpenCode, nm, {s.bin}));
    write_file(nm / "@anthropic-ai/claude-code/cli.js", "x");
    write_file(nm / "@anthropic-ai/claude-code/package.json", "{\"bin\":\"cli.js\"");
    EXPECT_FALSE(resolve_npm_package_cli(ProviderCli::ClaudeCode, nm, {s.bin}));
    write_file(nm / "@anthropic-ai/claude-code/package.json",
               "{\"bin\":\"cli.js\",\"pad\":\"" + std::string(1048576, 'p') + "\"}");
    EXPECT_FALSE(resolve_npm_package_cli(ProviderCli::ClaudeCode, nm, {s.bin}));
    write_file(nm / "@anthropic-ai/claude-code/package.json", "{\"bin\":\"cli.js\"}");
    // The manifest and launcher are in order now, and what is missing is Node.js, which a .js
    // launcher needs. The same call succeeds once node() has added it.
    EXPECT_FALSE(resolve_npm_package_cli(ProviderCli::ClaudeCode, nm, {s.bin}));
    s.node();
    EXPECT_TRUE(resolve_npm_package_cli(ProviderCli::ClaudeCode, nm, {s.bin}));
    EXPECT_FALSE(resolve_npm_package_cli(ProviderCli::KiroCli, nm, {s.bin}));
}

TEST(ProviderLocate, ManagedInstallWinsAndActiveVersionMustBeARevision) {
    Sandbox s;
    write_file(s.bin / "codex", "global");
    // Nothing is installed in storage yet, so the program found in PATH is used. It stays in place
    // for the rest of the test, where each managed install has to win over it.
    EXPECT_EQ(locate_provider_cli(ProviderCli::Codex), (Command{(s.bin / "codex").string(), {}}));
    auto plain = s.package(s.storage / "codex" / "node_modules", "@openai/codex", "\"codex\"", "codex", "plain");
    EXPECT_EQ(locate_provider_cli(ProviderCli::Codex), (Command{plain.string(), {}}));
    auto versioned =
        s.package(s.storage / "codex" / "versions" / "r-2" / "node_modules", "@openai/codex", "\"codex\"", "codex", "v");
    // The space and the newline around the name are trimmed, so this selects versions/r-2 over the
    // install without a version.
    write_file(s.storage / "codex" / "active-version", " r-2\n");
    EXPECT_EQ(locate_provider_cli(ProviderCli::Codex), (Command{versioned.string(), {}}));
    write_file(s.storage / "codex" / "active-version", "1.2.3");
    // An active version that cannot be used does not end the search: the install without a version
    // is taken again, ahead of the program in PATH.
    EXPECT_EQ(locate_provider_cli(ProviderCli::Codex), (Command{plain.string(), {}}));
    EXPECT_EQ(locate_provider_cli(ProviderCli::KiroCli), std::nullopt);
}

TEST(ProviderLocate, GlobalNpmFoldersBesideTheBinFolder) {
    Sandbox s;
    s.node();
    // root/lib/node_modules is reached from root/bin by going up one folder, as in an npm prefix.
    // bin itself holds no opencode, so the package is the one way to find it.
    auto launcher = s.package(s.root / "lib" / "node_modules", "opencode-ai", "{\"opencode\":\"bin/oc.js\"}",
                              "bin/oc.js", "x");
    EXPECT_EQ(locate_provider_cli(ProviderCli::OpenCode),
              (Command{(s.bin / "node").string(), {launcher.string()}}));
}

TEST(ProviderLocate, ManagedPaths) {
    // These folders need not exist: the answer comes from the text of the path.
    const fs::path storage = "/data/providers";
    struct Case {
        std::string path;
        std::optional<ProviderCli> cli;
    };
    // A path counts when something follows node_modules, either directly under the provider's
    // folder or under one version. The folder node_modules alone is not enough, a version with a
    // dot is not accepted, and a .. step is refused because it could lead out again. kiro has no
    // managed npm folder.
    const Case cases[] = {
        {"/data/providers/codex/node_modules/x", ProviderCli::Codex},
        {"/data/providers/claude/versions/a-1/node_modules/p/cli.js", ProviderCli::ClaudeCode},
        {"/data/providers/opencode/node_modules", std::nullopt},
        {"/data/providers/opencode/versions/1.2/node_modules/x", std::nullopt},
        {"/data/providers/codex/node_modules/../x", std::nullopt},
        {"/data/providers/kiro/node_modules/x", std::nullopt},
        {"/data/other/codex/node_modules/x", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(managed_provider_of_path(storage, c.path), c.cli) << c.path;
    // Node.js is recognised by file name without regard to case or an .exe ending, and then the
    // first argument is examined as the launcher. The name nodejs is not recognised, so the same
    // argument there gives no provider.
    auto through = managed_provider_of_command(storage, "/usr/bin/NODE.EXE", {"/data/providers/codex/node_modules/c.js"});
    ASSERT_TRUE(through);
    EXPECT_TRUE(through->through_first_argument);
    EXPECT_FALSE(managed_provider_of_command(storage, "/usr/bin/nodejs", {"/data/providers/codex/node_modules/c.js"}));
}

TEST(ProviderLocate, RevalidationRelocatesAReplacedLauncher) {
    Sandbox s;
    s.node();
    const std::string node = (s.bin / "node").string();
    // This version is never created, as if it had been removed after the command was saved.
    const std::string old_launcher = (s.storage / "codex/versions/old/node_modules/@openai/codex/bin/c.js").string();
    auto fresh = s.package(s.storage / "codex" / "node_modules", "@openai/codex", "\"bin/c.js\"", "bin/c.js", "x");
    // Three outcomes have to be told apart: an error, a success holding a command, and a success
    // without one. That is why two assertions come before the value is read.
    auto r = revalidate_saved_command(node, {old_launcher, "app-server"});
    ASSERT_TRUE(r.ok()) << r.error();
    ASSERT_TRUE(r->has_value());
    // Only the launcher is exchanged; the arguments after it, here app-server, must survive in
    // their order.
    EXPECT_EQ((*r)->command, (Command{node, {fresh.string(), "app-server"}}));
    // With storage gone there is no launcher to move to, so the result is an error that names the
    // saved path.
    fs::remove_all(s.storage);
    auto missing = revalidate_saved_command(node, {old_launcher});
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.error(),
              "Codex executable is missing. Open Settings \u2192 Providers and installations, then install or update "
              "Codex. Your saved account and session history are unchanged. Missing path: " +
                  old_launcher);
    auto unmanaged = revalidate_saved_command("/usr/bin/codex", {"x"});
    ASSERT_TRUE(unmanaged.ok());
    // A command outside provider storage is not this function's concern: it succeeds with no
    // replacement, although nothing checked that /usr/bin/codex exists.
    EXPECT_FALSE(unmanaged->has_value());
}

TEST(ProviderLocate, DebugRendering) {
    EXPECT_EQ(debug_render(std::optional<Command>{}), "None");
    // Double quotes, backslashes and newlines are escaped, and a single quote stays as it is.
    EXPECT_EQ(debug_render(std::optional<Command>(Command{"/a \"b\"\\", {"x\ny", "it's"}})),
              "Some(Command { executable: \"/a \\\"b\\\"\\\\\", args: [\"x\\ny\", \"it's\"] })");
    // The byte 0xff cannot occur in UTF-8 and is replaced by U+FFFD, whose three bytes are EF BF
    // BD. The literals are split because a b directly after the hex digits would be read as one
    // more digit.
    EXPECT_EQ(path_text(fs::path("/a/\xff" "b")), "/a/\xEF\xBF\xBD" "b");
}

}  // namespace
}  // namespace vantoril::providers
