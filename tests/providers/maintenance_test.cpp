/*
 * Exercises CLI version checks, provider updates and account switching against a throwaway home
 * folder, a PATH of its own and a loopback HTTP server that plays the npm registry.
 * ProviderSandbox must be built before the code under test is called, because that code finds its
 * folders, commands and registry through the environment. ProviderMaintenance runs version checks
 * on a worker and stores results and outcomes when it is polled, so tests loop with drive or
 * poll_until_result before they look. Where real processes or waiting would be too slow,
 * ScriptedInstaller and AnsweredCheck take their place, and time points are passed in to cross the
 * ten-minute and 300-second limits at once.
 */
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <ctime>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <thread>

#include <gtest/gtest.h>

#include "json/text_reader.h"
#include "providers/account_switch.h"
#include "providers/install_plan.h"
#include "providers/maintenance.h"
#include "providers/provider_update.h"
#include "providers/semver.h"
#include "providers/version_check.h"
#include "support/files.h"
#include "support/loopback_http.h"
#include "support/peers.h"
#include "support/run_program.h"
#include "support/wait.h"
#include "terminal/installer_terminal.h"

namespace vantoril::providers {
namespace {

namespace fs = std::filesystem;

TEST(SemanticVersions, ReadingAndPrecedence) {
    struct Case {
        const char* a;
        const char* b;
        int order;  // sign of a <=> b
    } cases[] = {
        {"1.2.3", "1.2.3", 0},        {"1.2.3", "1.2.3+build5", 0}, {"1.3.0-beta.1", "1.3.0", -1},
        {"1.10.0", "1.9.9", 1},       {"1.0.0-alpha", "1.0.0-alpha.1", -1},
        {"1.0.0-alpha.1", "1.0.0-alpha.beta", -1}, {"1.0.0-beta.2", "1.0.0-beta.11", -1},
        {"1.0.0-rc.1", "1.0.0-beta.11", 1},        {"0.169.0", "0.2.0", 1},
    };
    // Parsing keeps the full text while the comparison ignores build metadata: 1.2.3 and
    // 1.2.3+build5 compare equal, yet text() still gives back +build5. Components compare as
    // numbers, so 1.10.0 is above 1.9.9 although it sorts lower as a string.
    for (const auto& c : cases) {
        auto a = parse_semantic_version(c.a);
        auto b = parse_semantic_version(c.b);
        ASSERT_TRUE(a && b) << c.a << " " << c.b;
        // The result is folded to -1, 0 or 1 because the comparison yields an ordering that can
        // only be tested against zero, while the table holds plain integers.
        auto order = compare_precedence(*a, *b);
        EXPECT_EQ(order < 0 ? -1 : order > 0 ? 1 : 0, c.order) << c.a << " vs " << c.b;
        EXPECT_EQ(a->text(), c.a);
    }
    // Each string breaks one rule: too few or too many components, a leading zero in the core, a
    // letter as a component, no text, a hyphen with nothing after it, and a numeric pre-release
    // part with a leading zero.
    for (const char* bad : {"1.2", "1.2.3.4", "01.2.3", "1.2.x", "", "1.2.3-", "1.2.3-01"})
        EXPECT_FALSE(parse_semantic_version(bad)) << bad;
}

TEST(VersionLabels, InstalledVersionsAndLabels) {
    // Command output is not a bare version. The reader has to get past a program name in front, a
    // trailing newline, one or more leading v letters and a remark behind the version, while 1.2
    // still fails because it lacks a component.
    EXPECT_EQ(read_installed_version("codex-cli 0.5.0\n")->text(), "0.5.0");
    EXPECT_EQ(read_installed_version("v1.2.3")->text(), "1.2.3");
    EXPECT_EQ(read_installed_version("vv2.0.0 (Claude Code)")->text(), "2.0.0");
    EXPECT_EQ(read_installed_version("1.2").error(), "Cannot read installed CLI version");

    auto v = [](const char* text) { return *parse_semantic_version(text); };
    // The first member pairs the published version with its integrity text and the second is the
    // installed version. With nothing installed an update counts as available, but the label says
    // so in other words than for an old version.
    CliVersionCheck missing{{v("0.2.0"), ""}, std::nullopt};
    EXPECT_TRUE(update_available(missing));
    EXPECT_EQ(version_status_label(missing), "Not installed · available 0.2.0");
    // Build metadata alone must not offer an update: 1.2.3 installed against 1.2.3+build5
    // published is equal in precedence, and the label shows the installed text.
    CliVersionCheck current{{v("1.2.3+build5"), ""}, v("1.2.3")};
    EXPECT_FALSE(update_available(current));
    EXPECT_EQ(version_status_label(current), "Up to date · 1.2.3");
    // A pre-release ranks below its release, so 1.3.0-beta.1 gets an update to 1.3.0 although the
    // three numbers are the same.
    CliVersionCheck older{{v("1.3.0"), ""}, v("1.3.0-beta.1")};
    EXPECT_TRUE(update_available(older));
    EXPECT_EQ(version_status_label(older), "Update available · 1.3.0-beta.1 → 1.3.0");

    EXPECT_EQ(format_environment_label("wsl:Ubuntu"), "WSL · Ubuntu");
    // The lower-case key windows stands for the host's own environment and is shown as Linux here.
    // Matching is case-sensitive, so Windows with a capital is no known key and comes back
    // unchanged.
    EXPECT_EQ(format_environment_label("windows"), "Linux");
    EXPECT_EQ(format_environment_label("linux"), "Linux");
    EXPECT_EQ(format_environment_label("Windows"), "Windows");
    EXPECT_EQ(format_environment_label("macos"), "macOS");
    EXPECT_EQ(format_environment_label(""), "");
    // The key is the provider's command name, a colon and the environment, and the colon stays
    // when the environment is empty. Tests below look up version results by this key, and the
    // command name can differ from the enum name, as agent does for Cursor.
    EXPECT_EQ(format_cli_update_key(ProviderCli::Cursor, "windows"), "agent:windows");
    EXPECT_EQ(format_cli_update_key(ProviderCli::Codex, "wsl:ubuntu"), "codex:wsl:ubuntu");
    EXPECT_EQ(format_cli_update_key(ProviderCli::ClaudeCode, "windows"), "claude:windows");
    EXPECT_EQ(format_cli_update_key(ProviderCli::KiroCli, "windows"), "kiro-cli:windows");
    EXPECT_EQ(format_cli_update_key(ProviderCli::OpenCode, ""), "opencode:");
}

// HOME, PATH (node and npm of the system, and whatever the test adds) and the
// npm registry point into the test's own folder and loopback server.
struct ProviderSandbox {
    test::ScopedEnv environment;
    test::TempDir dir;
    // Members are initialised in the order they are declared: root reads dir, and home, bin and
    // storage read root or home. Moving one above the member it reads would use an object that
    // does not exist yet.
    fs::path root{dir.path()};
    fs::path home = root / "home";
    fs::path bin = root / "bin";
    // The default data folder below HOME, which applies only while XDG_DATA_HOME is unset. The
    // constructor does not create it, so a test that writes a selection makes the provider's
    // folder first.
    fs::path storage = home / ".local/share/Brinmarsh/AgentQuarryden/data/providers";
    test::LoopbackHttpServer registry;

    ProviderSandbox() {
        fs::create_directories(home);
        fs::create_directories(bin);
        environment.set("HOME", home.string());
        // PATH holds bin alone, so a CLI or tool installed on the machine is not found by name
        // unless a test puts a script or a link there. Without this, results would depend on what
        // the developer has installed.
        environment.set("PATH", bin.string());
        environment.unset("XDG_DATA_HOME");
        environment.unset("XDG_CONFIG_HOME");
        // npm reads variables that start with npm_config_ as settings. These three send its
        // requests to the loopback server, stop its look for a newer npm, and name a user
        // configuration inside the sandbox so the developer's own registry or tokens do not apply.
        environment.set("npm_config_registry", registry.address() + "/");
        environment.set("npm_config_update_notifier", "false");
        environment.set("npm_config_userconfig", (root / "npmrc").string());
    }
    // Links the two programs one by one instead of adding /usr/bin to PATH, which would expose
    // every other tool there. On false the callers leave their test early, since a real npm
    // install cannot run without both.
    bool link_node_and_npm() {
        auto node = test::require_peer("/usr/bin/node", test::PeerSource::System);
        auto npm = test::require_peer("/usr/bin/npm", test::PeerSource::System);
        if (!node || !npm) return false;
        fs::create_symlink(*node, bin / "node");
        fs::create_symlink(*npm, bin / "npm");
        return true;
    }
    // Puts an executable shell script into bin under a command's name. Tests call it again for the
    // same name to change how that CLI behaves partway through.
    void script(const std::string& name, const std::string& text) {
        test::write_file(bin / name, "#!/bin/sh\n" + text);
        fs::permissions(bin / name, fs::perms::owner_all);
    }
    // The body is joined from plain text without JSON escaping, so arguments must not hold quotes
    // or backslashes. For opencode-ai and 1.19.5 it gives an object with just name and version;
    // the dist part is added when an integrity is passed, and the last brace is closed in the
    // answer itself.
    void latest(const std::string& package, const std::string& version, const std::string& integrity = "") {
        std::string body = R"({"name":")" + package + R"(","version":")" + version + R"(")";
        if (!integrity.empty()) body += R"(,"dist":{"integrity":")" + integrity + R"("})";
        registry.answer("/" + package + "/latest", {200, body + "}"});
    }
};

TEST(VersionChecks, InstalledCliAgainstTheRegistryAnswer) {
    ProviderSandbox box;
    // The script's output is what the check reads as the installed version, and the registry
    // answer below supplies the published one, so 0.1.0 against 0.2.0 is an available update.
    box.script("codex", "echo 'codex-cli 0.1.0'\n");
    box.latest("@openai/codex", "0.2.0", "sha512-abc");
    auto check = check_cli_version(ProviderCli::Codex, box.root);
    ASSERT_TRUE(check) << check.error();
    EXPECT_EQ(check->installed->text(), "0.1.0");
    EXPECT_EQ(check->latest.version.text(), "0.2.0");
    EXPECT_EQ(check->latest.integrity, "sha512-abc");
    EXPECT_EQ(version_status_label(*check), "Update available · 0.1.0 → 0.2.0");

    // Not installed: still a result.
    box.latest("opencode-ai", "1.19.5");
    auto opencode = check_cli_version(ProviderCli::OpenCode, box.root);
    ASSERT_TRUE(opencode) << opencode.error();
    EXPECT_EQ(version_status_label(*opencode), "Not installed · available 1.19.5");

    EXPECT_EQ(check_cli_version(ProviderCli::Cursor, box.root).error(),
              "Automatic version checks are not supported for this provider; use its official updater.");
    // Comparing the whole list shows one request for each of the two supported checks, in order,
    // and none for the provider that is refused.
    EXPECT_EQ(box.registry.requested(), (std::vector<std::string>{"/@openai/codex/latest", "/opencode-ai/latest"}));
}

TEST(VersionChecks, FailuresOfTheCommandAndTheRegistry) {
    ProviderSandbox box;
    // The registry answer is valid in this half, so the errors must come from the command. A
    // non-zero exit and a clean exit with unreadable output give different texts, because only the
    // second one got an answer from the CLI.
    box.script("codex", "exit 3\n");
    box.latest("@openai/codex", "0.2.0");
    EXPECT_EQ(check_cli_version(ProviderCli::Codex, box.root).error(), "CLI version check failed");
    box.script("codex", "echo 'no version here'\n");
    EXPECT_EQ(check_cli_version(ProviderCli::Codex, box.root).error(), "Cannot read installed CLI version");

    // From here the command answers properly and the registry is at fault: first a successful
    // answer without a version field, then a server error, for which only the failure and not its
    // wording is fixed.
    box.script("claude", "echo '2.1.0 (Claude Code)'\n");
    box.registry.answer("/@anthropic-ai/claude-code/latest", {200, R"({"name":"x"})"});
    EXPECT_EQ(check_cli_version(ProviderCli::ClaudeCode, box.root).error(), "Registry returned no version");
    box.registry.answer("/@anthropic-ai/claude-code/latest", {500, "{}"});
    EXPECT_FALSE(check_cli_version(ProviderCli::ClaudeCode, box.root));
}

// A malformed WSL folder fails for Codex before anything runs, installed or not;
// other providers take the folder only as their working folder.
TEST(VersionChecks, CodexRefusesAMalformedWslFolder) {
    ProviderSandbox box;
    box.latest("@openai/codex", "0.2.0");
    // Each pair of backslashes in the literal is one in the path, which reads
    // \\wsl$\Ubuntu\home\..\etc. The parent step in the middle is what makes it malformed.
    const std::string malformed = "\\\\wsl$\\Ubuntu\\home\\..\\etc";
    const std::string invalid = "Invalid WSL project path; select the project folder again.";
    EXPECT_EQ(check_cli_version(ProviderCli::Codex, malformed).error(), invalid) << "not installed";
    // The script leaves a mark in HOME before it prints. With the CLI now installed and the mark
    // still absent afterwards, the refusal must have come before the command was started.
    box.script("codex", "echo ran > \"$HOME/ran\"; echo 'codex-cli 0.1.0'\n");
    EXPECT_EQ(check_cli_version(ProviderCli::Codex, malformed).error(), invalid) << "installed";
    EXPECT_FALSE(fs::exists(box.home / "ran"));
    EXPECT_TRUE(box.registry.requested().empty());
}

// A CLI that prints its version but never exits is killed once more than 19
// whole seconds have passed, and the registry is never asked.
TEST(VersionChecks, ACommandThatNeverExitsIsKilledAndTimesOut) {
    ProviderSandbox box;
    box.latest("@anthropic-ai/claude-code", "2.0.0");
    // The shell writes its own process id and then replaces itself with sleep, which keeps that
    // id. The id in the file is therefore the one of the process that has to be killed, not of a
    // shell that has already gone.
    box.script("claude", "echo \"$$\" > \"$HOME/pid\"; echo '1.0.0'; exec /bin/sleep 600\n");
    const auto started = std::chrono::steady_clock::now();
    auto check = check_cli_version(ProviderCli::ClaudeCode, box.root);
    const auto elapsed = std::chrono::steady_clock::now() - started;
    ASSERT_FALSE(check);
    EXPECT_EQ(check.error(), "CLI version check timed out");
    // More than 19 whole seconds means that the count has reached 20, so the check cannot time out
    // sooner than 20 seconds after it began.
    EXPECT_GE(elapsed, std::chrono::seconds(20));
    const std::string pid = test::read_file(box.home / "pid");
    ASSERT_FALSE(pid.empty());
    // The id is converted to a number to drop the newline that echo wrote. A killed child that
    // nobody has waited for keeps its entry in /proc, so a missing entry shows that it was reaped
    // as well as stopped.
    EXPECT_FALSE(fs::exists("/proc/" + std::to_string(std::stol(pid)) + "/stat")) << "the child is gone";
    EXPECT_TRUE(box.registry.requested().empty());
}

// A CLI that closes its output and keeps running is still asked every 50 ms,
// not in a busy loop on the closed pipe, and its version is read once it exits.
TEST(VersionChecks, ACommandThatClosesItsOutputEarlyIsPolledNotSpunOn) {
    ProviderSandbox box;
    box.latest("@anthropic-ai/claude-code", "2.0.0");
    // The shell closes its standard output and then becomes a two-second sleep, so the reader sees
    // the end of the output long before the process exits. That gap is where a loop on the closed
    // pipe would spin.
    box.script("claude", "echo '1.0.0'; exec >&-; exec /bin/sleep 2\n");
    auto cpu = [] {
        // This clock counts the processor time of the calling thread alone. Sleeping between polls
        // adds almost nothing to it, whereas a busy loop would add about as much as the wall time
        // that passes.
        timespec t{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
        return std::chrono::seconds(t.tv_sec) + std::chrono::nanoseconds(t.tv_nsec);
    };
    const auto cpu_before = cpu();
    const auto started = std::chrono::steady_clock::now();
    auto check = check_cli_version(ProviderCli::ClaudeCode, box.root);
    const auto elapsed = std::chrono::steady_clock::now() - started;
    const auto used = cpu() - cpu_before;
    ASSERT_TRUE(check) << check.error();
    EXPECT_EQ(check->installed->text(), "1.0.0");
    // At least two seconds shows that the check waited for the exit and did not settle for the
    // version it had already read. The next limit allows a quarter of that time as processor time,
    // enough for a slow machine but not for spinning.
    EXPECT_GE(elapsed, std::chrono::seconds(2));
    EXPECT_LT(used, std::chrono::milliseconds(500)) << "the check spun while the child ran";
}

TEST(ProviderUpdates, RevisionsAndActiveVersion) {
    ProviderSandbox box;
    auto a = make_update_revision();
    // Both revisions begin with the same process id, so the rest has to tell them apart. The short
    // pause makes sure that the second one is made at a later moment.
    std::this_thread::sleep_for(std::chrono::microseconds(10));
    auto b = make_update_revision();
    ASSERT_TRUE(a && b);
    EXPECT_NE(*a, *b);
    fs::create_directories(box.storage / "codex");
    // A revision names a folder below versions, so a slash would point into another folder and is
    // refused. A text of 101 characters is refused as too long.
    EXPECT_EQ(write_active_version(box.storage / "codex", "a/b").error(), "Invalid provider revision");
    EXPECT_EQ(write_active_version(box.storage / "codex", std::string(101, 'a')).error(), "Invalid provider revision");
    ASSERT_TRUE(write_active_version(box.storage / "codex", *a));
    // The file holds the revision and nothing else, not even a newline, and the other tests
    // compare its whole content in the same way.
    EXPECT_EQ(test::read_file(box.storage / "codex" / "active-version"), *a);
}

// The new revision is checked before the selection moves to it: a package
// without the executable or without a version leaves the old revision selected.
TEST(ProviderUpdates, FinishingChecksTheNewRevisionBeforeSelectingIt) {
    struct Case {
        const char* manifest;
        const char* outcome;
        bool selected;
    };
    // The executable file is present in every case, so the manifest alone decides. An entry in bin
    // under another name does not count as the provider's command, and a version that is a number,
    // such as 5, counts as no version.
    const Case cases[] = {
        {R"({"name":"@openai/codex","version":"0.2.0"})",
         "Installer finished but the new provider executable is unavailable; the previous version is still selected",
         false},
        {R"({"name":"@openai/codex","version":"0.2.0","bin":{"other":"bin/codex"}})",
         "Installer finished but the new provider executable is unavailable; the previous version is still selected",
         false},
        {R"({"name":"@openai/codex","bin":{"codex":"bin/codex"}})", "Installed package has no version", false},
        {R"({"name":"@openai/codex","version":5,"bin":{"codex":"bin/codex"}})", "Installed package has no version",
         false},
        {R"({"name":"@openai/codex","version":"0.2.0","bin":{"codex":"bin/codex"}})", "Installed Codex 0.2.0", true},
    };
    for (const Case& c : cases) {
        ProviderSandbox box;
        const fs::path package_folder = box.storage / "codex";
        fs::create_directories(package_folder);
        // Revision 1-1 is the selection before the update. A failed finish must leave this text in
        // place, which is how the test sees that the check comes before the switch.
        ASSERT_TRUE(write_active_version(package_folder, "1-1"));
        // The job is filled in by hand to stand for the moment after npm has ended, so the
        // finishing step can be tried without a download.
        ProviderUpdateJob job;
        job.provider = ProviderCli::Codex;
        job.package_folder = package_folder;
        job.revision = "2-2";
        job.plan.working_folder = package_folder / "versions" / job.revision;
        // The layout npm leaves behind when it installs into the revision's folder: node_modules,
        // then the scope, then the package.
        const fs::path package = job.plan.working_folder / "node_modules" / "@openai" / "codex";
        fs::create_directories(package / "bin");
        test::write_file(package / "package.json", c.manifest);
        test::write_file(package / "bin" / "codex", "#!/bin/sh\necho 'codex-cli 0.2.0'\n");
        fs::permissions(package / "bin" / "codex", fs::perms::owner_all);

        auto finished = finish_provider_update(job);
        // Success carries a sentence to show and failure carries an error text, so one column can
        // hold either, and the next line checks which of the two it was.
        EXPECT_EQ(finished ? *finished : finished.error(), c.outcome) << c.manifest;
        EXPECT_EQ(finished.ok(), c.selected) << c.manifest;
        EXPECT_EQ(test::read_file(package_folder / "active-version"), c.selected ? "2-2" : "1-1") << c.manifest;
    }
}

// Updates prepared one after another install into folders of their own.
TEST(ProviderUpdates, PreparedUpdatesGetTheirOwnRevisionFolders) {
    ProviderSandbox box;
    if (!box.link_node_and_npm()) return;
    auto first = prepare_provider_update(ProviderCli::ClaudeCode, box.root, std::nullopt);
    // The pause gives the second job a later moment, as two revisions made in the same process
    // differ only in the part after the process id.
    std::this_thread::sleep_for(std::chrono::microseconds(10));
    auto second = prepare_provider_update(ProviderCli::ClaudeCode, box.root, std::nullopt);
    ASSERT_TRUE(first && second) << (first ? second.error() : first.error());
    const std::string pid = std::to_string(::getpid()) + "-";
    EXPECT_TRUE(first->revision.starts_with(pid)) << first->revision;
    EXPECT_TRUE(second->revision.starts_with(pid)) << second->revision;
    EXPECT_NE(first->revision, second->revision);
    ASSERT_TRUE(first->package_folder && second->package_folder);
    // Both jobs share the provider's package folder, where the selection is kept, and differ in
    // the folder below versions. An update can therefore never write over the revision that is in
    // use.
    EXPECT_EQ(*first->package_folder, *second->package_folder);
    EXPECT_EQ(first->plan.working_folder, *first->package_folder / "versions" / first->revision);
    EXPECT_EQ(second->plan.working_folder, *second->package_folder / "versions" / second->revision);
    // The job took its environment from the project folder: an ordinary local path gives the key
    // of the host, which is the text windows on this system too.
    EXPECT_EQ(first->environment, "windows");
}

// Codex in a WSL folder is not updated on this system, and a malformed WSL
// folder is refused with the parser's text; neither prepares a job.
TEST(ProviderUpdates, CodexInAWslFolderIsNotPrepared) {
    ProviderSandbox box;
    struct Case {
        const char* folder;
        const char* error;
    } cases[] = {
        {"\\\\wsl$\\Ubuntu\\home\\dev\\app", "Codex inside WSL is not available on this system"},
        {"\\\\wsl.localhost\\Ubuntu\\home\\..\\etc", "Invalid WSL project path; select the project folder again."},
    };
    // The first folder is a well-formed WSL path and is refused because this system cannot update
    // there. The second has a parent step and is refused by the path parser, so the two texts tell
    // the reasons apart.
    for (const Case& c : cases) {
        auto job = prepare_provider_update(ProviderCli::Codex, c.folder, std::nullopt);
        ASSERT_FALSE(job.ok()) << c.folder;
        EXPECT_EQ(job.error(), c.error) << c.folder;
    }
    // No versions folder exists afterwards, so the refusal came before anything was created on
    // disk.
    EXPECT_FALSE(fs::exists(box.storage / "codex" / "versions"));
}

// A package as npm publishes it: its tarball (made by the real `npm pack`) and
// integrity, served with its packument by the loopback registry.
struct PublishedPackage {
    // The integrity npm computed for the packed bytes. The caller passes it on to the latest
    // document, or deliberately a different one.
    std::string integrity;
    // Stays false when a step fails. The failure has then already been recorded with its output,
    // so callers need only assert this flag.
    bool ok = false;
};

// Writes a small package, packs it with npm, and registers two answers: the tarball and the
// package document that points to it. It leaves the latest document to the caller, because that is
// what the version check reads and where a test may want other integrity data.
PublishedPackage publish_fake_codex(ProviderSandbox& box, const std::string& version) {
    fs::path source = box.root / ("codex-src-" + version);
    fs::create_directories(source / "bin");
    test::write_file(source / "package.json", R"({"name":"@openai/codex","version":")" + version +
                                                  R"(","bin":{"codex":"bin/codex.js"}})");
    test::write_file(source / "bin/codex.js", "#!/usr/bin/env node\nconsole.log('codex-cli " + version + "');\n");
    fs::path out = box.root / "packed";
    fs::create_directories(out);
    // npm is started as a script through the linked node. With --json it prints an array with one
    // entry per packed package, from which the file name and integrity are taken.
    auto packed = test::run_program({(box.bin / "node").string(), "/usr/lib/node_modules/npm/bin/npm-cli.js", "pack",
                                     "--json", "--pack-destination", out.string(), source.string()});
    PublishedPackage published;
    if (packed.exit_code != 0) {
        ADD_FAILURE() << "npm pack: " << packed.err;
        return published;
    }
    auto listing = json::parse(packed.out);
    if (!listing || !listing->is_array() || listing->as_array().empty()) {
        ADD_FAILURE() << "npm pack output: " << packed.out;
        return published;
    }
    const json::Value& entry = listing->as_array()[0];
    published.integrity = entry.find("integrity")->as_string();
    // npm forms the file name of a scoped package itself, such as openai-codex-0.2.0.tgz, so the
    // name is read from its output. The address it is served under is a different one and only has
    // to match the tarball field below.
    std::string tarball = test::read_file(out / std::string(entry.find("filename")->as_string()));
    std::string tarball_path = "/@openai/codex/-/codex-" + version + ".tgz";
    box.registry.answer(tarball_path, {200, tarball, "application/octet-stream"});
    std::string manifest = R"({"name":"@openai/codex","version":")" + version +
                           R"(","bin":{"codex":"bin/codex.js"},"dist":{"integrity":")" + published.integrity +
                           R"(","tarball":")" + box.registry.address() + tarball_path + R"("}})";
    // npm asks for a scoped package with the slash escaped as %2f, while the version check asks
    // for /latest with a plain slash. The two requests therefore need separate answers.
    box.registry.answer("/@openai%2fcodex", {200, R"({"name":"@openai/codex","dist-tags":{"latest":")" + version +
                                                      R"("},"versions":{")" + version + R"(":)" + manifest + "}}"});
    published.ok = true;
    return published;
}

// Runs the maintenance's checks and update until `done` holds (bounded).
bool drive(ProviderMaintenance& maintenance, const std::function<bool()>& done) {
    // The condition is tested after both polls in each round, so it sees what they have just
    // stored. A round comes every 20 milliseconds, and the result is false when 120 seconds pass
    // without the condition holding.
    return test::wait_until(
        [&] {
            maintenance.poll_provider_version_checks();
            maintenance.poll_update();
            return done();
        },
        std::chrono::seconds(120), std::chrono::milliseconds(20));
}

TEST(ProviderUpdates, NpmInstallsThePinnedVersionFromTheRegistryAndSwitchesTheSelection) {
    ProviderSandbox box;
    if (!box.link_node_and_npm()) return;
    // This older CLI on PATH is what counts as installed before the update. It stays in bin
    // afterwards, which matters when the CLI is located again at the end.
    box.script("codex", "echo 'codex-cli 0.1.0'\n");
    PublishedPackage published = publish_fake_codex(box, "0.2.0");
    ASSERT_TRUE(published.ok);
    box.latest("@openai/codex", "0.2.0", published.integrity);

    ProviderMaintenance maintenance(terminal::start_installer_terminal);
    const std::string key = format_cli_update_key(ProviderCli::Codex, "windows");
    // Asking for the status is enough to start the check; no other call comes before it. The
    // button must stay disabled until the result is in, because the update installs the version
    // which that result names.
    auto controls = maintenance.provider_cli_update_status(ProviderCli::Codex, "windows", box.root, true);
    EXPECT_EQ(controls.status, "Checking CLI version…");
    EXPECT_FALSE(controls.can_update);
    EXPECT_EQ(maintenance.start_provider_cli_update(ProviderCli::Codex, "windows", box.root, true).error(),
              "Checking CLI version; wait for the result before updating.");
    ASSERT_TRUE(drive(maintenance, [&] { return maintenance.version_result(key) != nullptr; }));
    controls = maintenance.provider_cli_update_status(ProviderCli::Codex, "windows", box.root, true);
    EXPECT_EQ(controls.status, "Update available · 0.1.0 → 0.2.0");
    EXPECT_EQ(controls.update_label, "Update CLI");
    EXPECT_TRUE(controls.can_update);
    // The last argument says whether settings can be written. The same available update is not
    // offered without that, since the new selection could not be saved.
    EXPECT_FALSE(maintenance.provider_cli_update_status(ProviderCli::Codex, "windows", box.root, false).can_update);

    // The number is the id of an agent that uses this CLI. It is kept with the running update and
    // appears among the agents to restart only after the update has succeeded.
    ASSERT_TRUE(maintenance.start_provider_cli_update(ProviderCli::Codex, "windows", box.root, true, {41}));
    EXPECT_EQ(maintenance.start_provider_cli_update(ProviderCli::Codex, "windows", box.root, true).error(),
              "A provider update is already running.");
    EXPECT_EQ(maintenance.status_text(), "A provider update is already running.") << "the refusal is the last message";
    EXPECT_TRUE(maintenance.provider_cli_update_status(ProviderCli::Codex, "windows", box.root, true).updating);
    // One update runs at a time for all providers together, so the button of another provider is
    // disabled as well.
    EXPECT_FALSE(maintenance.provider_cli_update_status(ProviderCli::ClaudeCode, "windows", box.root, true).can_update);
    ASSERT_TRUE(drive(maintenance, [&] { return !maintenance.update_running(); }));
    EXPECT_EQ(maintenance.status_text(), "Installed Codex 0.2.0")
        << maintenance.provider_cli_update_status(ProviderCli::Codex, "windows", box.root, true).output;
    EXPECT_TRUE(maintenance.restart_required().contains(41));

    // The selection names the new revision, whose CLI is the one located now.
    std::string revision = test::read_file(box.storage / "codex" / "active-version");
    ASSERT_FALSE(revision.empty());
    auto located = locate_provider_cli(ProviderCli::Codex);
    ASSERT_TRUE(located);
    ASSERT_FALSE(located->args.empty());
    // The old script is still on PATH, so a path inside the new revision's folder shows that the
    // selected revision is preferred to a command found there.
    EXPECT_NE(located->args[0].find("/versions/" + revision + "/node_modules/@openai/codex/"), std::string::npos);
    // npm fetched the pinned version's tarball from the loopback registry.
    auto asked = box.registry.requested();
    // Looks for the tarball among the requests without fixing the whole list, because npm also
    // asks for other documents of its own choice.
    EXPECT_NE(std::find(asked.begin(), asked.end(), "/@openai/codex/-/codex-0.2.0.tgz"), asked.end());
}

TEST(ProviderUpdates, ARefusalIsTheLastMessageOfTheJob) {
    ProviderSandbox box;
    ProviderMaintenance maintenance(terminal::start_installer_terminal);
    // One provider is updated through npm and the other through a shell installer. Neither node,
    // npm, bash nor curl is in this sandbox, so getting the storage message shows that storage is
    // checked before the tools are looked for.
    for (const ProviderCli cli : {ProviderCli::Codex, ProviderCli::KiroCli}) {
        EXPECT_EQ(maintenance.start_provider_cli_update(cli, "windows", box.root, false).error(),
                  "Settings storage is unavailable.");
        EXPECT_EQ(maintenance.status_text(), "Settings storage is unavailable.");
        EXPECT_FALSE(maintenance.update_running());
    }
}

TEST(ProviderUpdates, AnInstallThatDoesNotMatchTheRegistryIntegrityKeepsThePreviousVersion) {
    ProviderSandbox box;
    if (!box.link_node_and_npm()) return;
    box.script("codex", "echo 'codex-cli 0.1.0'\n");
    ASSERT_TRUE(publish_fake_codex(box, "0.3.0").ok);
    // The latest document vouches for other bytes than the ones served.
    box.latest("@openai/codex", "0.3.0", "sha512-bm90IHRoZSBzYW1lIGJ5dGVz");
    fs::create_directories(box.storage / "codex");
    ASSERT_TRUE(write_active_version(box.storage / "codex", "1-1"));

    ProviderMaintenance maintenance(terminal::start_installer_terminal);
    const std::string key = format_cli_update_key(ProviderCli::Codex, "windows");
    maintenance.ensure_provider_version_check(ProviderCli::Codex, "windows", box.root);
    ASSERT_TRUE(drive(maintenance, [&] { return maintenance.version_result(key) != nullptr; }));
    ASSERT_TRUE(maintenance.start_provider_cli_update(ProviderCli::Codex, "windows", box.root, true, {7}));
    ASSERT_TRUE(drive(maintenance, [&] { return !maintenance.update_running(); }));
    EXPECT_EQ(maintenance.status_text(),
              "Installed package does not match the registry's integrity data; the previous version is still selected");
    EXPECT_EQ(test::read_file(box.storage / "codex" / "active-version"), "1-1");
    // Agent 7 was named when the update started but is not marked: its CLI has not changed, so a
    // restart would gain nothing.
    EXPECT_TRUE(maintenance.restart_required().empty());
}

// A version check still running when its owner goes is waited for: the
// worker never runs on after the owner, nor into the program's exit.
TEST(ProviderUpdates, AVersionCheckEndsBeforeItsOwnerGoes) {
    // The worker's function holds its own share of the flag, so the flag outlives the maintenance
    // and can be read after that object has been destroyed.
    auto finished = std::make_shared<std::atomic<bool>>(false);
    {
        ProviderMaintenance maintenance(terminal::start_installer_terminal, [finished](ProviderCli, const fs::path&) -> Result<CliVersionCheck> {
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            finished->store(true);
            return fail("stopped");
        });
        // The folder is empty because the substitute check does not look at it. The call returns
        // while the worker is still in its 300 millisecond sleep.
        maintenance.ensure_provider_version_check(ProviderCli::Codex, "windows", fs::path());
    }
    // The scope has just ended and destroyed the maintenance. The flag is set before the worker
    // returns, so finding it true here means that the destructor waited.
    EXPECT_TRUE(finished->load());
}

TEST(ProviderUpdates, CancellingKillsTheInstallerAndKeepsAgents) {
    ProviderSandbox box;
    box.script("codex", "echo 'codex-cli 0.1.0'\n");
    box.latest("@openai/codex", "0.2.0");
    // A Node.js that never finishes stands in for a slow download.
    box.script("node", "sleep 60\n");
    test::write_file(box.root / "npm-cli.js", "");
    // An npm script at this place beside node lets the update plan be made without an npm command
    // on PATH. The file can be empty because the substitute node does not read it.
    fs::create_directories(box.bin / "node_modules/npm/bin");
    test::write_file(box.bin / "node_modules/npm/bin/npm-cli.js", "");
    ProviderMaintenance maintenance(terminal::start_installer_terminal);
    const std::string key = format_cli_update_key(ProviderCli::Codex, "windows");
    maintenance.ensure_provider_version_check(ProviderCli::Codex, "windows", box.root);
    ASSERT_TRUE(drive(maintenance, [&] { return maintenance.version_result(key) != nullptr; }));
    EXPECT_EQ(maintenance.cancel_update().error(), "No provider update is running");
    ASSERT_TRUE(maintenance.start_provider_cli_update(ProviderCli::Codex, "windows", box.root, true, {5}));
    EXPECT_EQ(maintenance.status_text(), "Updating Codex in Linux…");
    // Cancelling only asks for the end. The status changes at once, but the update counts as
    // running until a later poll has seen the installer gone, and that poll writes the final
    // message.
    ASSERT_TRUE(maintenance.cancel_update());
    EXPECT_EQ(maintenance.status_text(), "Cancelling installation\u2026");
    ASSERT_TRUE(drive(maintenance, [&] { return !maintenance.update_running(); }));
    EXPECT_EQ(maintenance.status_text(),
              "Update failed or was cancelled. Running agents were kept; see installer output and retry.");
    EXPECT_TRUE(maintenance.restart_required().empty());
    // Nothing was selected before the update, so a cancelled run must not leave a selection file
    // behind either.
    EXPECT_FALSE(fs::exists(box.storage / "codex" / "active-version"));
    // The next check starts afresh; the notice stays in front of its status.
    EXPECT_TRUE(maintenance.provider_cli_update_status(ProviderCli::Codex, "windows", box.root, true)
                    .status.starts_with("Update failed or was cancelled."));
}

TEST(AccountSwitching, ChoosingTheNextAccount) {
    // The first member tells whether the account is paid, followed by its id, its name and the
    // provider it belongs to.
    std::vector<storage::ProviderAccount> candidates = {
        {false, 7, "seven", ProviderCli::Codex},
        {false, 3, "three", ProviderCli::Codex},
        {true, 9, "nine", ProviderCli::Codex},
        {false, 4, "four", ProviderCli::ClaudeCode},
    };
    storage::AccountSwitch record;
    record.automatic = true;
    // Nobody is left from this list: 7 is the account in use, 3 has been tried, and 9 is paid
    // while paid accounts are not allowed. Allowing them below makes 9 the answer.
    record.eligible = {7, 3, 9};
    record.attempted = {3};
    EXPECT_FALSE(choose_next_switch_account(candidates, ProviderCli::Codex, 7, record));  // 9 is paid
    record.allow_paid = true;
    EXPECT_EQ(choose_next_switch_account(candidates, ProviderCli::Codex, 7, record)->id, 9u);
    // The attempts are cleared, so 3 may be chosen again. Account 4 stands first in the list but
    // belongs to another provider and is passed over.
    record.eligible = {4, 3};
    record.attempted = {};
    EXPECT_EQ(choose_next_switch_account(candidates, ProviderCli::Codex, 7, record)->id, 3u);  // 4 is Claude's
    // With automatic switching off there is no next account, although 3 would still fit every
    // other condition.
    record.automatic = false;
    EXPECT_FALSE(choose_next_switch_account(candidates, ProviderCli::Codex, 7, record));
}

TEST(AccountSwitching, RecordAndSavedConversation) {
    storage::Settings settings;
    storage::ConversationProfile conversation;
    conversation.agent_id = 12;
    conversation.thread_id = "old";
    settings.conversations.push_back(conversation);

    SwitchRequest request;
    request.agent_id = 12;
    request.current = 7;
    request.target = 9;
    request.old_session_id = "thread-1";
    request.handoff = Handoff{"thread-1", "/tmp/rollout.jsonl"};
    request.record.attempted = {3};
    auto switched = plan_account_switch(settings, request);
    ASSERT_TRUE(switched) << switched.error();
    // The record gains the account being left and the one being entered, so neither is picked
    // again: 3 was there already, and 7 and 9 are added behind it in that order.
    EXPECT_EQ(switched->record.attempted, (std::vector<std::uint64_t>{3, 7, 9}));
    EXPECT_EQ(switched->record.previous_session, "thread-1");
    EXPECT_EQ(switched->record.rollout_path, "/tmp/rollout.jsonl");
    const auto& saved = switched->settings.conversations[0];
    EXPECT_EQ(saved.runtime.account_id, 9u);
    EXPECT_EQ(saved.thread_id, "thread-1");
    // Account, thread and the restore mark are written together in the planned copy, so the agent
    // resumes its old session under the new account.
    EXPECT_TRUE(saved.runtime.restore);
    EXPECT_EQ(saved.runtime.switch_, switched->record);
    EXPECT_EQ(settings.conversations[0].thread_id, "old");  // the input is untouched

    // The target now equals the current account, which is refused as a switch. Marked as a restart
    // the same request is allowed, and it leaves the attempts at 3 alone because no account was
    // changed.
    request.target = 7;
    EXPECT_EQ(plan_account_switch(settings, request).error(), "This agent already uses that account.");
    request.restart = true;
    auto restarted = plan_account_switch(settings, request);
    ASSERT_TRUE(restarted);
    EXPECT_EQ(restarted->record.attempted, (std::vector<std::uint64_t>{3}));

    request.restart = false;
    request.target = 9;
    request.record.attempted.clear();
    // Fills in 31 attempts, 100 to 130. The switch would add 7 and 9 and make 33, which is over
    // the limit.
    for (std::uint64_t id = 100; id < 131; ++id) request.record.attempted.push_back(id);
    EXPECT_EQ(plan_account_switch(settings, request).error(), "Account switch attempt limit reached");
    // Replacing 130 with 9 leaves 31 entries that already include the target. Only 7 is added,
    // because an id is not listed twice, and the total of 32 is still accepted.
    request.record.attempted.back() = 9;
    EXPECT_EQ(plan_account_switch(settings, request)->record.attempted.size(), 32u);
}

// The outcome lands in the matching kept agent only; other agents and an
// unknown id leave the settings as they were.
TEST(AccountSwitching, TheOutcomeIsStoredInTheKeptAgentOnly) {
    storage::Settings settings;
    settings.conversations.resize(2);
    settings.conversations[0].agent_id = 4;
    settings.conversations[0].thread_id = "kept";
    settings.conversations[1].agent_id = 5;
    settings.conversations[1].thread_id = "old";
    settings.conversations[1].runtime.account_id = 2;
    storage::AccountSwitch record;
    record.automatic = true;
    record.eligible = {9, 2};
    record.attempted = {2};

    // A full copy, so that the comparisons below are made against the state before either call and
    // not against the object being changed.
    const storage::Settings before = settings;
    store_account_switch_outcome(settings, 77, 9, record, "thread-9");
    EXPECT_EQ(settings.conversations, before.conversations);

    store_account_switch_outcome(settings, 5, 9, record, "thread-9");
    EXPECT_EQ(settings.conversations[0], before.conversations[0]);
    EXPECT_EQ(settings.conversations[1].runtime.account_id, 9u);
    EXPECT_EQ(settings.conversations[1].runtime.switch_, record);
    EXPECT_TRUE(settings.conversations[1].runtime.restore);
    // The returned thread replaces the old one along with the account, since a session id is of
    // use only together with the account it now runs under.
    EXPECT_EQ(settings.conversations[1].thread_id, "thread-9");

    // A switch that produced no thread starts the kept agent afresh.
    store_account_switch_outcome(settings, 5, 2, record, "");
    EXPECT_EQ(settings.conversations[1].runtime.account_id, 2u);
    EXPECT_EQ(settings.conversations[1].thread_id, "");
}

TEST(AccountSwitching, CodexHandoffNeedsAnExistingRollout) {
    test::TempDir dir;
    fs::path rollout = fs::path(dir.path()) / "rollout.jsonl";
    test::write_file(rollout, "{}\n");
    // The session id is looked at first: it is empty here, and the call fails although the rollout
    // file exists.
    EXPECT_EQ(codex_handoff("", rollout.string(), std::nullopt).error(), "Codex has no session to resume yet");
    EXPECT_EQ(codex_handoff("t", std::nullopt, std::nullopt).error(),
              "Codex has not exposed its saved rollout yet. No account switch or handoff was performed.");
    // Three paths that cannot be handed over: a folder, a bare file name without its folder, and a
    // full path at which there is no file.
    for (const std::string& bad : {std::string(dir.path()), std::string("rollout.jsonl"), rollout.string() + ".gone"})
        EXPECT_EQ(codex_handoff("t", bad, std::nullopt).error(),
                  "The original Codex rollout is unavailable; the existing session was kept.");
    // The third argument is the fallback when the first path is absent. With both absent the call
    // above fails, and with this one present its path is handed on.
    EXPECT_EQ(codex_handoff("t", std::nullopt, rollout.string())->path, rollout.string());
}

// Kiro CLI and Cursor: the vendor's shell installer, fetched by curl and run by
// bash, here a script the test serves on loopback.
TEST(ProviderUpdates, TheOfficialInstallerRunsWhenStartedAndItsOutputAndResultAreShown) {
    for (const char* tool : {"/usr/bin/bash", "/usr/bin/curl"}) ASSERT_TRUE(fs::exists(tool)) << tool;
    ProviderSandbox box;
    // PATH holds only bin, so each tool that the download and the served script need is linked
    // there by name. Later the test can take curl away by removing its link, leaving the machine's
    // own copy alone.
    fs::create_symlink("/usr/bin/bash", box.bin / "bash");
    fs::create_symlink("/usr/bin/curl", box.bin / "curl");
    for (const char* tool : {"mkdir", "chmod", "cat", "sh"})
        if (fs::exists(std::string("/usr/bin/") + tool)) fs::create_symlink(std::string("/usr/bin/") + tool, box.bin / tool);
        else fs::create_symlink(std::string("/bin/") + tool, box.bin / tool);
    // This variable replaces the vendors' addresses, so both shell installers fetch /install from
    // the loopback server. It has to be set before a description is asked for or an update is
    // started.
    box.environment.set("VANTORIL_TEST_PROVIDER_INSTALLER_ORIGIN", box.registry.address());
    // The served script creates a working cursor-agent that prints a version. The doubled
    // backslashes survive C++ as \n for printf, which turns them into the line breaks of that
    // small file.
    box.registry.answer("/install", {200,
                                     "echo 'Installing Cursor Agent'\n"
                                     "mkdir -p \"$HOME/.local/bin\"\n"
                                     "printf '#!/bin/sh\\necho 2026.01.01\\n' > \"$HOME/.local/bin/cursor-agent\"\n"
                                     "chmod +x \"$HOME/.local/bin/cursor-agent\"\n"
                                     "echo 'Done'\n",
                                     "text/plain"});
    EXPECT_EQ(installer_description(ProviderCli::Cursor),
              "Official installer: curl " + box.registry.address() +
                  "/install -fsS | bash (installs cursor-agent and agent in ~/.local/bin)");
    EXPECT_EQ(installer_description(ProviderCli::KiroCli),
              "Official installer: curl -fsSL " + box.registry.address() + "/install | bash");
    // Providers installed through npm have no shell installer to describe, so the text is empty.
    EXPECT_EQ(installer_description(ProviderCli::Codex), "");

    ProviderMaintenance maintenance(terminal::start_installer_terminal);
    int rediscovered = 0;
    maintenance.rediscover = [&] { ++rediscovered; };
    // Not there yet: a first install, which ends with its checked outcome as an update does.
    ASSERT_TRUE(maintenance.start_provider_cli_update(ProviderCli::Cursor, "linux", box.root, true));
    EXPECT_TRUE(maintenance.provider_cli_update_status(ProviderCli::Cursor, "linux", box.root, true).updating);
    ASSERT_TRUE(drive(maintenance, [&] { return !maintenance.update_running(); }));
    EXPECT_EQ(maintenance.status_text(), "Update installed");
    EXPECT_EQ(rediscovered, 1);
    const ProviderControls shown = maintenance.provider_cli_update_status(ProviderCli::Cursor, "linux", box.root, true);
    EXPECT_NE(shown.output.find("Installing Cursor Agent"), std::string::npos) << shown.output;
    EXPECT_NE(shown.output.find("Done"), std::string::npos) << shown.output;
    auto located = locate_provider_cli(ProviderCli::Cursor);
    ASSERT_TRUE(located);
    // The folder ~/.local/bin is not on the sandbox's PATH, so the CLI is found there because the
    // locator looks in it directly.
    EXPECT_EQ(located->executable, (box.home / ".local/bin/cursor-agent").string());
    EXPECT_EQ(box.registry.requested(), std::vector<std::string>{"/install"});
    // There now: an update, whose outcome is checked and whose agents restart on it.
    ASSERT_TRUE(maintenance.start_provider_cli_update(ProviderCli::Cursor, "linux", box.root, true, {3}));
    ASSERT_TRUE(drive(maintenance, [&] { return !maintenance.update_running(); }));
    EXPECT_EQ(maintenance.status_text(), "Update installed");
    EXPECT_TRUE(maintenance.restart_required().contains(3));
    EXPECT_EQ(rediscovered, 2);

    // A download that fails fails the run: bash is never handed an empty script as a success.
    box.registry.answer("/install", {404, "missing", "text/plain"});
    ASSERT_TRUE(maintenance.start_provider_cli_update(ProviderCli::KiroCli, "linux", box.root, true));
    ASSERT_TRUE(drive(maintenance, [&] { return !maintenance.update_running(); }));
    EXPECT_EQ(maintenance.status_text(),
              "Update failed or was cancelled. Running agents were kept; see installer output and retry.");
    // Discovery also runs after a failed install, as an installer may have changed files before it
    // stopped.
    EXPECT_EQ(rediscovered, 3);

    // Without curl nothing starts, and the library says why.
    fs::remove(box.bin / "curl");
    EXPECT_EQ(maintenance.start_provider_cli_update(ProviderCli::KiroCli, "linux", box.root, true).error(),
              "bash and curl are required by the provider's official installer");
}

TEST(InstallerSupervision, TimeOutSentences) {
    struct Case {
        std::optional<ProviderCli> provider;
        Result<void> killed;
        const char* sentence;
    } cases[] = {
        {std::nullopt, {}, "Installer timed out and was stopped."},
        {ProviderCli::KiroCli, {},
         "Kiro CLI installation timed out after 10 minutes and was stopped. Check the installer output below, then "
         "retry."},
        {std::nullopt, fail("No such process"), "Installer timed out, but could not be stopped: No such process"},
        {ProviderCli::ClaudeCode, fail("Operation not permitted"),
         "Claude Code installation timed out, but could not be stopped: Operation not permitted"},
    };
    for (const Case& c : cases) EXPECT_EQ(installer_timeout_sentence(c.provider, c.killed), c.sentence);
    EXPECT_EQ(installer_finished_sentence(ProviderCli::OpenCode, "Exited with code 2"),
              "OpenCode installation finished: Exited with code 2. Review output below.");
}

// An installer the test ends, or lets run past its limit.
struct ScriptedInstaller {
    // Empty while the installer is running. A test sets it to make the next poll report the end.
    std::optional<InstallerEnd> end;
    Result<void> kill_result;
    // Counts stops as well, since stop is passed on to kill.
    int kills = 0;
};

// Each start gets a new process object, but all of them share this one state. The test keeps the
// same pointer and can steer a running installer or read its kills from outside; the plan itself
// is ignored.
InstallerStart scripted(std::shared_ptr<ScriptedInstaller> state) {
    struct Process final : InstallerProcess {
        std::shared_ptr<ScriptedInstaller> state;
        std::string screen() override { return "installer screen"; }
        std::optional<InstallerEnd> poll() override { return state->end; }
        Result<void> kill() override {
            ++state->kills;
            return state->kill_result;
        }
        Result<void> stop() override { return kill(); }
    };
    return [state](const InstallPlan&) -> Result<std::unique_ptr<InstallerProcess>> {
        auto process = std::make_unique<Process>();
        process->state = state;
        // Turned into a pointer to the base type by hand, so that the result is built from exactly
        // the type it holds.
        return std::unique_ptr<InstallerProcess>(std::move(process));
    };
}

TEST(InstallerSupervision, TenMinutesThenStoppedAndEveryRunEndsWithItsOutcome) {
    ProviderSandbox box;
    // The plan is refused when bash or curl is not on PATH, so both are linked although the
    // scripted installer runs neither.
    fs::create_symlink("/usr/bin/bash", box.bin / "bash");
    fs::create_symlink("/usr/bin/curl", box.bin / "curl");
    auto state = std::make_shared<ScriptedInstaller>();
    ProviderMaintenance maintenance(scripted(state));
    int rediscovered = 0;
    maintenance.rediscover = [&] { ++rediscovered; };
    using std::chrono::seconds;
    const char* const failed = "Update failed or was cancelled. Running agents were kept; see installer output and retry.";
    struct Case {
        bool installed;           // the CLI is there before the run (an update), else a first install
        bool found_after;         // the CLI is there once the installer has ended
        std::optional<InstallerEnd> end;  // none: still running at the limit
        Result<void> kill_result;
        seconds at;
        const char* sentence;
        bool restart;             // the affected agent must restart
    } cases[] = {
        // A first install: its outcome, not how the installer ended.
        {false, true, InstallerEnd{true, "Success"}, {}, seconds(5), "Update installed", true},
        {false, false, InstallerEnd{true, "Success"}, {}, seconds(5),
         "Installer finished but Cursor was not found; see installer output", false},
        // Ends after 9 min 59 s: finished, not timed out.
        {false, false, InstallerEnd{false, "Exited with code 1"}, {}, seconds(599), failed, false},
        {false, false, std::nullopt, {}, seconds(600), failed, false},
        {false, false, std::nullopt, fail("Operation not permitted"), seconds(601), failed, false},
        // An update ends the same way.
        {true, true, InstallerEnd{true, "Success"}, {}, seconds(5), "Update installed", true},
        {true, true, std::nullopt, {}, seconds(600), failed, false},
        {true, true, InstallerEnd{false, "Terminated by SIGHUP"}, {}, seconds(5), failed, false},
    };
    int ends = 0;
    for (const Case& c : cases) {
        // Puts the CLI there or takes it away. It is called before the run to choose between
        // update and first install, and again before the end to fix what the outcome check will
        // find. Removing a file that is not there does nothing.
        const auto place_cli = [&](bool there) {
            if (there) box.script("cursor-agent", "echo 2026.01.01\n");
            else fs::remove(box.bin / "cursor-agent");
        };
        place_cli(c.installed);
        // One maintenance serves all cases, so a mark left by an earlier success must go before
        // the next run. The shared state is then overwritten in place, as the installer factory
        // holds the same object.
        maintenance.clear_restart_required(9);
        *state = ScriptedInstaller{std::nullopt, c.kill_result, 0};
        // Read just before the start, so the run's own start is the same moment or slightly later.
        // A poll at 598 seconds from here is therefore surely below the ten-minute limit.
        const auto started = Clock::now();
        ASSERT_TRUE(maintenance.start_provider_cli_update(ProviderCli::Cursor, "linux", box.root, true, {9}));
        EXPECT_FALSE(maintenance.poll_update(started + seconds(598))) << c.sentence;
        EXPECT_TRUE(maintenance.update_running());
        state->end = c.end;
        place_cli(c.found_after);
        // The extra second covers the small gap between the clock reading and the real start. The
        // case at 600 polls at 601 and is past the limit, while the case at 599 polls at 600 with
        // its end already set and is finished without a kill.
        ASSERT_TRUE(maintenance.poll_update(started + c.at + seconds(1))) << c.sentence;
        EXPECT_EQ(maintenance.status_text(), c.sentence);
        // A kill happens only to an installer that is still running at the limit. It is tried
        // once, even in the case where it fails.
        EXPECT_EQ(state->kills, c.end ? 0 : 1) << c.sentence;
        EXPECT_FALSE(maintenance.update_running());
        EXPECT_FALSE(maintenance.poll_update()) << "an end is handled once";
        // Discovery starts again after every end, failures included.
        EXPECT_EQ(rediscovered, ++ends);
        EXPECT_EQ(maintenance.restart_required().contains(9), c.restart) << c.sentence;
        const ProviderControls shown =
            maintenance.provider_cli_update_status(ProviderCli::Cursor, "linux", box.root, true);
        EXPECT_EQ(shown.output, "installer screen");
        // The outcome comes first in the status, followed by a line break and the ordinary version
        // status, so the user still sees it after the run.
        EXPECT_TRUE(shown.status.starts_with(std::string(c.sentence) + "\n")) << "above the output: " << shown.status;
    }
}

// A check the test answers: what it returns, and how often it ran.
struct AnsweredCheck {
    // Both members are atomic because the check runs on a worker thread while the test reads the
    // count and changes the answer.
    std::atomic<int> calls{0};
    std::atomic<int> answer{0};  // 0: a failure, 1: the worker dies, 2: up to date, 3: newer published
};

VersionCheckFunction answered(std::shared_ptr<AnsweredCheck> state) {
    return [state](ProviderCli, const fs::path&) -> Result<CliVersionCheck> {
        ++state->calls;
        const auto v = [](const char* text) { return *parse_semantic_version(text); };
        switch (state->answer.load()) {
            case 0: return fail("Registry unreachable");
            // An exception must not escape the worker. The maintenance turns it into a failed
            // result with a text of its own, which the table below expects as a stopped check.
            case 1: throw std::runtime_error("worker gone");
            case 2: return CliVersionCheck{{v("1.0.0"), ""}, v("1.0.0")};
            default: return CliVersionCheck{{v("1.1.0"), ""}, v("1.0.0")};
        }
    };
}

// Polls until the key's result is in; whether that poll said a result came in.
bool poll_until_result(ProviderMaintenance& maintenance, const std::string& key) {
    bool stored = false;
    EXPECT_TRUE(test::wait_until([&] {
        // One poll both collects finished checks and reports on them, so its answer is kept before
        // the result is looked up. In the round where the result appears, the poll has to say that
        // it stored something and that no check is running any more.
        const auto polled = maintenance.poll_provider_version_checks();
        if (maintenance.version_result(key)) {
            stored = polled.stored && !polled.running;
            return true;
        }
        EXPECT_TRUE(polled.running) << "a check still runs until its result is in";
        return false;
    }));
    return stored;
}

TEST(VersionChecks, EachOutcomeGivesItsStatusAndButton) {
    struct Case {
        int answer;
        ProviderCli cli;
        const char* status;
        const char* label;
        bool can_update;
    } cases[] = {
        {0, ProviderCli::Codex, "Version check failed: Registry unreachable", "Retry check", true},
        {0, ProviderCli::Cursor, "Version check failed: Registry unreachable", "Retry check", false},
        {1, ProviderCli::ClaudeCode, "Version check failed: Version check stopped; retry.", "Retry check", true},
        {2, ProviderCli::OpenCode, "Up to date · 1.0.0", "Up to date", false},
        {3, ProviderCli::Codex, "Update available · 1.0.0 → 1.1.0", "Update CLI", true},
    };
    for (const Case& c : cases) {
        auto check = std::make_shared<AnsweredCheck>();
        check->answer = c.answer;
        // No installer factory is needed, because these cases read the status and never start an
        // update.
        ProviderMaintenance maintenance(nullptr, answered(check));
        // The first look starts the check. The later looks show its stored result, which is why
        // the count at the end is still 1.
        const ProviderControls waiting = maintenance.provider_cli_update_status(c.cli, "windows", fs::path(), true);
        EXPECT_EQ(waiting.status, "Checking CLI version…");
        EXPECT_EQ(waiting.update_label, "Checking…");
        EXPECT_FALSE(waiting.can_update) << "no update while the check runs";
        EXPECT_TRUE(poll_until_result(maintenance, format_cli_update_key(c.cli, "windows"))) << c.status;
        const ProviderControls shown = maintenance.provider_cli_update_status(c.cli, "windows", fs::path(), true);
        EXPECT_EQ(shown.status, c.status);
        EXPECT_EQ(shown.update_label, c.label) << c.status;
        EXPECT_EQ(shown.can_update, c.can_update) << c.status;
        EXPECT_FALSE(maintenance.provider_cli_update_status(c.cli, "windows", fs::path(), false).can_update)
            << "settings not writable";
        EXPECT_EQ(check->calls, 1) << "shown again, not checked again";
    }
}

TEST(VersionChecks, AKeyIsCheckedAgainOnly300SecondsLaterOrOnRetry) {
    ProviderSandbox box;
    // Enough of Node.js and npm for Codex's update plan to be made.
    box.script("node", "exit 0\n");
    fs::create_directories(box.bin / "node_modules/npm/bin");
    test::write_file(box.bin / "node_modules/npm/bin/npm-cli.js", "");
    auto check = std::make_shared<AnsweredCheck>();
    ProviderMaintenance maintenance(nullptr, answered(check));
    const std::string key = format_cli_update_key(ProviderCli::Codex, "windows");
    // Time points are handed to the calls, so the 300-second limit is crossed without waiting. The
    // second call below is 299 seconds on and therefore starts nothing.
    const auto started = Clock::now();
    maintenance.ensure_provider_version_check(ProviderCli::Codex, "windows", box.root, started);
    maintenance.ensure_provider_version_check(ProviderCli::Codex, "windows", box.root,
                                              started + std::chrono::seconds(299));
    EXPECT_TRUE(poll_until_result(maintenance, key));
    EXPECT_EQ(check->calls, 1) << "a check started 299 seconds ago is kept";
    // Another environment of the same CLI has a key and a check of its own.
    maintenance.ensure_provider_version_check(ProviderCli::Codex, "wsl:ubuntu", box.root, started);
    EXPECT_TRUE(poll_until_result(maintenance, format_cli_update_key(ProviderCli::Codex, "wsl:ubuntu")));
    EXPECT_EQ(check->calls, 2);

    // "Retry check": the failed result goes, a new check starts, nothing is installed or said.
    ASSERT_NE(maintenance.version_result(key), nullptr);
    EXPECT_FALSE(maintenance.version_result(key)->ok());
    // The answer must change before the retry, because the new worker may read it as soon as it is
    // started.
    check->answer = 3;
    // The call succeeds without installing anything: with a failed result in place, starting an
    // update means starting the check again. That is why no update runs and the status text stays
    // empty.
    ASSERT_TRUE(maintenance.start_provider_cli_update(ProviderCli::Codex, "windows", box.root, true));
    EXPECT_FALSE(maintenance.update_running());
    EXPECT_EQ(maintenance.status_text(), "");
    EXPECT_EQ(maintenance.version_result(key), nullptr) << "the failed result is gone";
    EXPECT_EQ(maintenance.start_provider_cli_update(ProviderCli::Codex, "windows", box.root, true).error(),
              "Checking CLI version; wait for the result before updating.");
    EXPECT_TRUE(poll_until_result(maintenance, key));
    EXPECT_EQ(check->calls, 3);
    EXPECT_EQ(maintenance.provider_cli_update_status(ProviderCli::Codex, "windows", box.root, true).update_label,
              "Update CLI");

    // 300 seconds after it started, the next look starts a new check.
    check->answer = 2;
    // The age counts from the latest check, which the retry started a moment ago. Adding 300
    // seconds to the present time is therefore enough to make it due again.
    maintenance.ensure_provider_version_check(ProviderCli::Codex, "windows", box.root,
                                              Clock::now() + std::chrono::seconds(300));
    EXPECT_EQ(maintenance.version_result(key), nullptr) << "the new check's entry replaces the old result";
    EXPECT_TRUE(poll_until_result(maintenance, key));
    EXPECT_EQ(check->calls, 4);
    // The fresh result says up to date, so the update is refused with that reason. Had the old
    // result with the newer version been kept, it would have been started.
    EXPECT_EQ(maintenance.start_provider_cli_update(ProviderCli::Codex, "windows", box.root, true).error(),
              "CLI is already up to date.");
    const auto polled = maintenance.poll_provider_version_checks();
    EXPECT_FALSE(polled.running);
    // The poll that brought the result in has already reported it, so this extra poll finds
    // nothing new and nothing running.
    EXPECT_FALSE(polled.stored) << "a result is reported once";
}

}  // namespace
}  // namespace vantoril::providers
