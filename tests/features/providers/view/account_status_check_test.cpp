// Account status checks against the real provider CLIs of the build's npm
// folder (offline, private homes) and small scripted CLIs for the limits, and
// the accounts panel's queue of checks.
#include "features/providers/view/account_status_check.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <thread>

#include "agents/codex/codex_environment.h"
#include "features/providers/view/account_cards.h"
#include "providers/wsl_path.h"
#include "support/files.h"
#include "support/peers.h"
#include "support/run_program.h"
#include "support/wait.h"

namespace vantoril::app {
namespace {

namespace fs = std::filesystem;
using providers::AccountStatus;
using providers::ProviderCli;

fs::path npm_cli(const char* name) { return fs::path(test::npm_modules()) / ".bin" / name; }

struct Homes {
    test::TempDir temp;
    fs::path home = fs::path(temp.path()) / "home";
    fs::path project = fs::path(temp.path()) / "project";
    test::ScopedEnv env;
    Homes() {
        fs::create_directories(home);
        fs::create_directories(project);
        // The Codex check's control folder goes under the program's data folders.
        env.set("XDG_DATA_HOME", (fs::path(temp.path()) / "data").string());
        env.set("XDG_CONFIG_HOME", (fs::path(temp.path()) / "config").string());
    }
    // A small CLI: a shell script that prints what it is given.
    providers::Command script(const std::string& body) const {
        const fs::path path = fs::path(temp.path()) / ("cli-" + std::to_string(++scripts));
        test::write_file(path, "#!/bin/sh\n" + body + "\n");
        fs::permissions(path, fs::perms::owner_all);
        return {path.string(), {}};
    }
    mutable int scripts = 0;
};

TEST(AccountStatusCheck, RealClaudeCodeReportsItsLoginFromTheAccountsEnvironment) {
    const fs::path claude = npm_cli("claude");
    if (!test::require_peer(claude.string())) return;
    Homes h;
    const platform::VariableList quiet = {{"HOME", h.home.string()},
                                          {"CLAUDE_CONFIG_DIR", (h.home / ".claude").string()},
                                          {"DISABLE_AUTOUPDATER", "1"},
                                          {"CLAUDE_CODE_DISABLE_NONESSENTIAL_TRAFFIC", "1"},
                                          {"ANTHROPIC_API_KEY", ""}};
    auto signed_out = check_provider_account_status(ProviderCli::ClaudeCode, {claude.string(), {}},
                                                    h.project.string(), quiet);
    ASSERT_TRUE(signed_out) << signed_out.error();
    EXPECT_EQ(signed_out->summary, "Not signed in to Claude Code");

    platform::VariableList with_key = quiet;
    with_key.back().second = "sk-ant-test-key";
    auto signed_in = check_provider_account_status(ProviderCli::ClaudeCode, {claude.string(), {}},
                                                   h.project.string(), with_key);
    ASSERT_TRUE(signed_in) << signed_in.error();
    EXPECT_EQ(signed_in->summary, "Logged in · Anthropic API key");
    EXPECT_TRUE(signed_in->account.is_null());
}

TEST(AccountStatusCheck, RealOpenCodeWithNoCredentialsIsNotSignedIn) {
    const fs::path opencode = npm_cli("opencode");
    if (!test::require_peer(opencode.string())) return;
    Homes h;
    const platform::VariableList entries = {{"HOME", h.home.string()},
                                            {"XDG_DATA_HOME", (h.home / "share").string()},
                                            {"XDG_CONFIG_HOME", (h.home / "config").string()},
                                            {"XDG_CACHE_HOME", (h.home / "cache").string()},
                                            {"XDG_STATE_HOME", (h.home / "state").string()}};
    auto status = check_provider_account_status(ProviderCli::OpenCode, {opencode.string(), {}}, h.project.string(),
                                                 entries);
    ASSERT_TRUE(status) << status.error();
    EXPECT_EQ(status->summary, "Not signed in to an OpenCode provider");
}

TEST(AccountStatusCheck, RealCodexAppServerReportsItsAccountAndRateLimits) {
    const fs::path codex = npm_cli("codex");
    if (!test::require_peer(codex.string())) return;
    Homes h;
    fs::create_directories(h.home / "codex");
    const platform::VariableList entries = {{"HOME", h.home.string()}, {"CODEX_HOME", (h.home / "codex").string()}};
    auto status = check_provider_account_status(ProviderCli::Codex, {codex.string(), {}}, h.project.string(), entries);
    ASSERT_TRUE(status) << status.error();
    EXPECT_TRUE(status->summary.empty());
    EXPECT_TRUE(status->account.is_null());  // nobody signed in
    // The session ran in the control folder, not in the project.
    EXPECT_TRUE(fs::is_directory(fs::path(h.temp.path()) / "data"));
    const auto lines = account_report_lines(ProviderCli::Codex, nullptr, false, {});
    EXPECT_TRUE(lines.empty());
    AccountCheckResult result{*status, std::chrono::steady_clock::now()};
    EXPECT_EQ(account_report_lines(ProviderCli::Codex, &result, false, result.at).front().text,
              "No account reported. Use the sign-in controls below.");
}

TEST(AccountStatusCheck, CodexInsideWslIsRefusedHereWithItsSentence) {
    Homes h;
    const providers::Command codex{"/nonexistent/codex", {}};
    EXPECT_EQ(check_provider_account_status(ProviderCli::Codex, codex, R"(\\wsl$\Ubuntu\home\me)", {}).error(),
              agents::wsl_launch_unavailable_sentence);
    EXPECT_EQ(check_provider_account_status(ProviderCli::Codex, codex, R"(\\wsl$\)", {}).error(),
              providers::invalid_wsl_path_sentence);
}

TEST(AccountStatusCheck, ScriptedCliOutputLimitsRedactionAndScreen) {
    Homes h;
    struct Case {
        ProviderCli cli;
        std::string body;
        std::string summary;  // or the failure
        bool ok;
    };
    const std::string row(160, 'a');
    const std::string four_rows_of_a = row + "\n" + row + "\n" + row + "\n" + row;
    const std::vector<Case> cases = {
        // 16,384 bytes are read; one more fails. The screen wraps them at 160 columns.
        {ProviderCli::KiroCli, "head -c 16383 /dev/zero | tr '\\0' a; echo", four_rows_of_a, true},
        {ProviderCli::KiroCli, "head -c 16385 /dev/zero | tr '\\0' a", "Account status exceeded the output limit",
         false},
        // The account's key echoed by the CLI is redacted; a password is not.
        {ProviderCli::Cursor, "echo \"key=$OPENAI_API_KEY pass=$DB_PASSWORD\"", "key=[redacted] pass=hunter2", true},
        // Colours are gone from the screen; NO_COLOR is set.
        {ProviderCli::KiroCli, "printf '\\033[1;32mLogged in\\033[0m as %s\\n' \"$NO_COLOR\"", "Logged in as 1", true},
        {ProviderCli::OpenCode, "printf '\\342\\224\\224  3 credentials\\n'", "3 saved provider login(s) in OpenCode",
         true},
        {ProviderCli::Cursor, "true", std::string(providers::unrecognised_account_status), false},
        // The status words come after the command's own arguments.
        {ProviderCli::ClaudeCode, "echo \"{\\\"loggedIn\\\": $([ \"$1 $2\" = 'auth status' ] && echo false || echo 1)}\"",
         "Not signed in to Claude Code", true},
    };
    const platform::VariableList entries = {{"OPENAI_API_KEY", "sk-echoed"}, {"DB_PASSWORD", "hunter2"}};
    for (const Case& c : cases) {
        auto status = check_provider_account_status(c.cli, h.script(c.body), h.project.string(), entries);
        if (c.ok) {
            ASSERT_TRUE(status) << c.body << ": " << status.error();
            EXPECT_EQ(status->summary, c.summary) << c.body;
        } else {
            ASSERT_FALSE(status) << c.body;
            EXPECT_EQ(status.error(), c.summary) << c.body;
        }
    }
    EXPECT_EQ(check_provider_account_status(ProviderCli::Cursor, {"/nonexistent/cursor-agent", {}}, h.project.string(),
                                            {})
                  .error(),
              "Could not start provider account check");
}

// The window's own provider keys reach the check only where the account does
// not stand on its own; the account's entries are set over them.
TEST(AccountStatusCheck, AnIsolatedAccountsCheckDropsTheInheritedProviderKeys) {
    Homes h;
    h.env.set("CURSOR_API_KEY", "window-cursor");
    h.env.set("KIRO_API_KEY", "window-kiro");
    h.env.set("OPENAI_API_KEY", "window-openai");
    const providers::Command cli = h.script(
        "echo \"cursor=${CURSOR_API_KEY:-unset} kiro=${KIRO_API_KEY:-unset} openai=${OPENAI_API_KEY:-unset}\"");
    struct Case {
        platform::VariableList entries;
        const char* summary;
    } cases[] = {
        {{}, "cursor=window-cursor kiro=window-kiro openai=window-openai"},
        {{{"BRINMARSH_ISOLATED_ACCOUNT", "1"}}, "cursor=unset kiro=unset openai=unset"},
        {{{"BRINMARSH_OPENCODE_ACCOUNT", "1"}}, "cursor=unset kiro=unset openai=unset"},
        // The account's own key is set, and shown redacted.
        {{{"BRINMARSH_ISOLATED_ACCOUNT", "1"}, {"CURSOR_API_KEY", "account-cursor"}},
         "cursor=[redacted] kiro=unset openai=unset"},
    };
    for (const Case& c : cases) {
        auto status = check_provider_account_status(ProviderCli::Cursor, cli, h.project.string(), c.entries);
        ASSERT_TRUE(status) << c.summary << ": " << status.error();
        EXPECT_EQ(status->summary, c.summary);
    }
}

TEST(AccountStatusCheck, AStoppedCheckTimesOutAndEndsEveryProcessItStarted) {
    Homes h;
    const fs::path pid_file = fs::path(h.temp.path()) / "grandchild.pid";
    const providers::Command cli = h.script("sleep 300 & echo $! > '" + pid_file.string() + "'; wait");
    std::stop_source stop;
    std::jthread stopper([&] {
        test::wait_until([&] { return fs::exists(pid_file) && !test::read_file(pid_file).empty(); });
        stop.request_stop();
    });
    const auto started = std::chrono::steady_clock::now();
    auto status = check_provider_account_status(ProviderCli::KiroCli, cli, h.project.string(), {}, stop.get_token());
    EXPECT_EQ(status.error(), "Account check timed out");
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));
    const pid_t grandchild = std::stoi(test::read_file(pid_file));
    EXPECT_TRUE(test::wait_until([&] { return ::kill(grandchild, 0) != 0; }));
}

// Output that never ends: the check gives up at its own deadline, with what
// the CLI started.
TEST(AccountStatusCheck, ACliThatKeepsRunningTimesOutAfterFifteenSeconds) {
    Homes h;
    const fs::path pid_file = fs::path(h.temp.path()) / "grandchild.pid";
    const providers::Command cli =
        h.script("echo Logged in; sleep 300 & echo $! > '" + pid_file.string() + "'; wait");
    const auto started = std::chrono::steady_clock::now();
    auto status = check_provider_account_status(ProviderCli::Cursor, cli, h.project.string(), {});
    const auto took = std::chrono::steady_clock::now() - started;
    EXPECT_EQ(status.error(), "Account check timed out");
    EXPECT_GE(took, std::chrono::seconds(15));
    EXPECT_LT(took, std::chrono::seconds(25));
    const pid_t grandchild = std::stoi(test::read_file(pid_file));
    EXPECT_TRUE(test::wait_until([&] { return ::kill(grandchild, 0) != 0; }));
}

// ---- one check's thread body

TEST(AccountCheckWorker, SendsItsOneOutcomeOrDropsItWhenNobodyListens) {
    struct Case {
        const char* name;
        Result<AccountStatus> outcome;
        bool listening;
    };
    const Case cases[] = {
        {"status", AccountStatus{"signed in", {}, {}}, true},
        {"failure sentence unchanged", fail("Account check timed out"), true},
        {"receiver gone", fail("Could not start provider account check"), false},
    };
    for (const Case& c : cases) {
        auto [sender, receiver] = AccountCheckChannel::make(1);
        int calls = 0;
        ProviderAccountCheckJob job{std::move(sender), {"/bin/true", {}}, "/work/project", {{"A", "1"}},
                                    ProviderCli::ClaudeCode};
        job.check = [&](ProviderCli cli, const providers::Command& command, const std::string& folder,
                        const platform::VariableList& entries, std::stop_token) {
            ++calls;
            EXPECT_EQ(cli, ProviderCli::ClaudeCode);
            EXPECT_EQ(command.executable, "/bin/true");
            EXPECT_EQ(folder, "/work/project");
            EXPECT_EQ(entries.size(), 1u);
            return c.outcome;
        };
        if (!c.listening) receiver.close();
        run_provider_account_check_worker(std::move(job));
        EXPECT_EQ(calls, 1) << c.name;
        if (!c.listening) continue;
        auto first = receiver.poll();
        ASSERT_TRUE(first.item) << c.name;
        if (c.outcome) {
            EXPECT_EQ((*first.item)->summary, c.outcome->summary) << c.name;
        } else {
            EXPECT_EQ(first.item->error(), c.outcome.error()) << c.name;
        }
        // Exactly one message, and the channel is closed after it.
        EXPECT_TRUE(receiver.poll().closed) << c.name;
    }
}

// ---- the panel's queue

struct FakeChecks {
    std::vector<AccountRow> started;
    std::string folder;
    AccountCheckFunction function() {
        return [this](ProviderCli cli, const providers::Command&, const std::string& f, const platform::VariableList& e,
                      std::stop_token) -> Result<AccountStatus> {
            folder = f;
            if (cli == ProviderCli::Cursor) throw std::runtime_error("worker died");
            return AccountStatus{"checked " + (e.empty() ? std::string("own") : e.front().second), {}, {}};
        };
    }
};

AccountStatusChecks::Launch located_launch(const AccountRow& row) {
    AccountStatusChecks::Launch launch;
    if (row.cli != ProviderCli::KiroCli) launch.command = providers::Command{"/bin/true", {}};
    launch.environment = [row](providers::Command&) -> Result<platform::VariableList> {
        if (row.account == 9u) return fail("Saved provider account is missing. Select an account explicitly; no fallback was used.");
        if (row.account) return platform::VariableList{{"ACCOUNT", std::to_string(*row.account)}};
        return platform::VariableList{};
    };
    return launch;
}

void run_queue(AccountStatusChecks& checks, std::chrono::steady_clock::time_point now) {
    while (checks.busy()) {
        checks.start_next(located_launch, now);
        ASSERT_TRUE(test::wait_until([&] { return checks.poll(now) || !checks.busy(); }));
    }
}

TEST(AccountStatusPanel, LettingGoOfARunningCheckStopsItAndDropsItsOutcome) {
    std::atomic<bool> started{false}, stopped{false};
    AccountStatusChecks checks([&](ProviderCli, const providers::Command&, const std::string&,
                                   const platform::VariableList&, std::stop_token stop) -> Result<AccountStatus> {
        started = true;
        while (!stop.stop_requested()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        stopped = true;
        return fail("Account check timed out");
    });
    checks.follow_directory("/work/project");
    checks.refresh_if_due(true, {{ProviderCli::Codex, std::nullopt}});
    checks.start_next(located_launch);
    ASSERT_TRUE(test::wait_until([&] { return started.load(); }));
    EXPECT_FALSE(checks.poll());
    checks.follow_directory("/work/other");  // the panel lets go
    EXPECT_TRUE(stopped);
    EXPECT_FALSE(checks.busy());
    EXPECT_TRUE(checks.results().empty());
}

TEST(AccountStatusPanel, RowsAreCheckedOneAtATimeAndRefreshedAboutOnceAMinute) {
    FakeChecks fake;
    AccountStatusChecks checks(fake.function());
    checks.follow_directory("/work/project");
    const auto t0 = std::chrono::steady_clock::now();
    const std::vector<AccountRow> rows = {{ProviderCli::Codex, std::nullopt},
                                          {ProviderCli::Codex, 4},
                                          {ProviderCli::KiroCli, std::nullopt},
                                          {ProviderCli::ClaudeCode, 9},
                                          {ProviderCli::Cursor, 5}};
    checks.refresh_if_due(false, rows, t0);  // never refreshed: due
    EXPECT_TRUE(checks.busy());
    checks.start_next(located_launch, t0);
    EXPECT_EQ(checks.running_row(), rows[0]);
    checks.refresh_if_due(true, {}, t0);  // pressing while busy changes nothing
    run_queue(checks, t0);
    EXPECT_EQ(fake.folder, "/work/project");

    const auto& r = checks.results();
    ASSERT_EQ(r.size(), rows.size());
    EXPECT_EQ(r.at(rows[0]).status->summary, "checked own");
    EXPECT_EQ(r.at(rows[1]).status->summary, "checked 4");
    EXPECT_EQ(r.at(rows[2]).status.error(), "Provider is not installed or located");
    EXPECT_EQ(r.at(rows[3]).status.error(),
              "Saved provider account is missing. Select an account explicitly; no fallback was used.");
    EXPECT_EQ(r.at(rows[4]).status.error(), "Account check stopped. Refresh to retry.");

    // 59 whole seconds later nothing is due; at 60 the rows are queued again.
    checks.refresh_if_due(false, rows, t0 + std::chrono::milliseconds(59999));
    EXPECT_FALSE(checks.busy());
    checks.refresh_if_due(false, rows, t0 + std::chrono::seconds(60));
    EXPECT_TRUE(checks.busy());
    run_queue(checks, t0 + std::chrono::seconds(60));
    // "Refresh accounts" queues them at once.
    checks.refresh_if_due(true, {rows[1]}, t0 + std::chrono::seconds(61));
    EXPECT_TRUE(checks.busy());
    run_queue(checks, t0 + std::chrono::seconds(61));

    // Another workspace folder starts over.
    checks.follow_directory("/work/other");
    EXPECT_TRUE(checks.results().empty());
    EXPECT_FALSE(checks.busy());
}

}  // namespace
}  // namespace vantoril::app
