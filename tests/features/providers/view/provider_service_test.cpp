#include "features/providers/view/provider_service.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <set>
#include <utility>

#include "features/providers/view/providers_feature.h"
#include "storage/credentials.h"
#include "support/run_program.h"
#include "support/secret_service.h"
#include "support/wait.h"

namespace vantoril::app {
namespace {

using providers::ProviderCli;

// No version check leaves the machine here.
ProviderService quiet_service() {
    return ProviderService([](ProviderCli, const std::filesystem::path&) -> Result<providers::CliVersionCheck> {
        return fail("not checked");
    });
}

struct Page {
    storage::Settings settings;
    std::string status;
    int writes = 0;
    bool refuse = false;
    ProviderPageContext context() {
        window::SaveSettings save = [this](const storage::Settings&) -> Result<void> {
            ++writes;
            if (refuse) return fail("Disk full");
            return {};
        };
        return {settings, save, "/tmp", {}, status};
    }
};

TEST(ProviderAccounts, AddingAnAccountRecordsItsEnvironmentAndRollsBackOnAFailedSave) {
    ProviderService service(quiet_service());
    Page page;
    page.settings.next_identity = 5;
    auto added = service.add_account(page.context(), ProviderCli::ClaudeCode, true, "  " + std::string(100, 'n') + " ");
    ASSERT_TRUE(added) << added.error();
    EXPECT_EQ(*added, 5u);
    ASSERT_EQ(page.settings.accounts.size(), 1u);
    EXPECT_EQ(page.settings.accounts[0].name, std::string(80, 'n'));
    EXPECT_EQ(page.settings.accounts[0].provider, providers::ProviderCli::ClaudeCode);
    EXPECT_TRUE(page.settings.accounts[0].api_key);
    EXPECT_EQ(page.settings.account_environments.at(5), "windows");

    page.refuse = true;
    const storage::Settings before = page.settings;
    EXPECT_EQ(service.add_account(page.context(), ProviderCli::Codex, false, "Second").error(), "Disk full");
    EXPECT_EQ(page.settings, before);
    EXPECT_EQ(service.add_account(page.context(), ProviderCli::Codex, false, "   ").error(), "Enter an account name");
}

TEST(ProviderAccounts, ASavedKeyIsInTheStoreAndTheTypedFieldIsDropped) {
    if (!test::require_secret_service()) return;
    ProviderService service(quiet_service());
    const std::uint64_t id = 700000 + static_cast<std::uint64_t>(::getpid() % 1000);
    test::secret_tool_clear(storage::account_credential_target(id));

    providers::KeyBuffer& field = service.session_keys().account_key(id);
    std::strcpy(field.text.data(), "sk-typed-key");
    auto first_save = service.save_account_key(id);
    ASSERT_TRUE(first_save) << first_save.error();
    EXPECT_FALSE(service.session_keys().account_key_text(id));
    EXPECT_EQ(storage::read_account_key(id)->view(), "sk-typed-key");

    // A refused key is cleared from the field too and reported.
    providers::KeyBuffer& too_long = service.session_keys().account_key(id);
    std::memset(too_long.text.data(), 'k', 5001);
    EXPECT_EQ(service.save_account_key(id).error(), "Enter a key of 1–5000 bytes");
    EXPECT_FALSE(service.session_keys().account_key_text(id));
    EXPECT_EQ(storage::read_account_key(id)->view(), "sk-typed-key");
    test::secret_tool_clear(storage::account_credential_target(id));
}

TEST(ProviderAccounts, ThePageModelListsLoginsAndTheAccountsOfThisEnvironment) {
    ProviderService service(quiet_service());
    Page page;
    page.settings.accounts = {{true, 7, "Work key", providers::ProviderCli::Codex},
                              {false, 8, "Elsewhere", providers::ProviderCli::Codex}};
    page.settings.account_environments = {{7, "windows"}, {8, "wsl:ubuntu"}};
    ProviderPageContext context = page.context();
    context.located = {{ProviderCli::Codex, "/opt/codex", {}}, {ProviderCli::ClaudeCode, std::nullopt, {}}};
    auto model = service.page_model(context);
    ASSERT_EQ(model.accounts.size(), 2u);
    EXPECT_EQ(model.accounts[0].title, "Codex · existing login");
    EXPECT_FALSE(model.accounts[0].account);
    EXPECT_EQ(model.accounts[1].account, 7u);
    EXPECT_TRUE(model.accounts[1].uses_api_key);
    ASSERT_EQ(model.library.size(), 5u);
    EXPECT_EQ(model.library[0].executable, "/opt/codex");
    EXPECT_EQ(model.library[0].version_status, "Checking CLI version…");
    EXPECT_EQ(model.library[1].version_status, "");  // not found here: not checked
}

// The add-account row stays open while the workspace's folder does; another
// folder starts the panel over with the row closed.
TEST(ProviderAccounts, AnotherWorkspaceFolderClosesTheAddAccountRow) {
    ProviderService service(quiet_service());
    Page page;
    ProviderPageContext context = page.context();
    service.advance_account_checks(context, false);
    service.toggle_add_account_form(ProviderCli::KiroCli);
    EXPECT_EQ(service.page_model(context).add_form, ProviderCli::KiroCli);
    service.advance_account_checks(context, false);
    EXPECT_EQ(service.page_model(context).add_form, ProviderCli::KiroCli) << "same folder";
    service.toggle_add_account_form(ProviderCli::KiroCli);
    EXPECT_FALSE(service.page_model(context).add_form) << "a second press closes it";

    service.toggle_add_account_form(ProviderCli::Codex);
    context.workspace_directory = "/var/tmp";
    service.advance_account_checks(context, false);
    EXPECT_FALSE(service.page_model(context).add_form);
}

// A saved account's e-mail comes from its last check, read in lower case;
// the own login's address is not a saved account's.
TEST(ProviderAccounts, ASavedAccountsEmailComesFromItsLastCheck) {
    test::TempDir home;
    test::ScopedEnv env;
    env.set("HOME", home.path());
    env.unset("XDG_CONFIG_HOME");
    ProviderService service(
        [](ProviderCli, const std::filesystem::path&) -> Result<providers::CliVersionCheck> { return fail("not checked"); },
        [](ProviderCli, const providers::Command&, const std::string&, const platform::VariableList& environment,
           std::stop_token) -> Result<providers::AccountStatus> {
            // The saved account's check runs in its own configuration folder.
            for (const auto& [name, value] : environment)
                if (name == "CLAUDE_CONFIG_DIR") return providers::AccountStatus{"Logged in\nEmail: Work@X.Example", {}, {}};
            return providers::AccountStatus{"Logged in\nEmail: own@x.example", {}, {}};
        });
    Page page;
    page.settings.accounts = {{false, 9, "Work", providers::ProviderCli::ClaudeCode}};
    ProviderPageContext context = page.context();
    context.located = {{ProviderCli::ClaudeCode, "/opt/claude", {}}};
    EXPECT_EQ(service.account_email(9), std::nullopt) << "not checked yet";
    ASSERT_TRUE(test::wait_until([&] {
        service.advance_account_checks(context, false);
        return !service.account_checks().busy() && service.account_checks().results().size() == 2;
    }));
    EXPECT_EQ(service.account_email(9), "work@x.example");
    EXPECT_EQ(service.account_email(10), std::nullopt);
}

}  // namespace
}  // namespace vantoril::app

namespace vantoril::app {
namespace {

TEST(ProviderSignIn, TheLoginCommandOpensInATerminalOfTheSelectedRoom) {
    // The saved accounts' folders are made under this home.
    test::TempDir home;
    test::ScopedEnv env;
    env.set("HOME", home.path());
    env.unset("XDG_CONFIG_HOME");
    ProviderService service(quiet_service());
    Page page;
    page.settings.accounts.push_back({false, 7, "Work", providers::ProviderCli::Codex});
    ProviderPageContext context = page.context();
    context.located = {{ProviderCli::Codex, "/opt/codex", {"--flag"}},
                       {ProviderCli::ClaudeCode, "/opt/claude", {}},
                       {ProviderCli::OpenCode, std::nullopt, {}}};
    context.workspace = 1;
    context.room = 2;
    context.terminal_names = {"Codex sign-in", "Codex sign-in 2"};
    bool page_open = true;
    context.settings_page_open = &page_open;
    std::vector<window::TerminalLaunchRequest> opened;
    context.open_terminal = [&](const window::TerminalLaunchRequest& request) -> Result<void> {
        opened.push_back(request);
        return {};
    };

    ASSERT_TRUE(service.open_provider_sign_in_terminal(context, ProviderCli::Codex, 7, true));
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0].name, "Codex sign-in 3");
    EXPECT_EQ(opened[0].executable, "/opt/codex");
    EXPECT_EQ(opened[0].args, (std::vector<std::string>{"--flag", "login", "--device-auth"}));
    EXPECT_EQ(opened[0].account, 7u);
    EXPECT_EQ(opened[0].workspace, 1u);
    EXPECT_EQ(opened[0].room, 2u);
    EXPECT_FALSE(page_open);
    EXPECT_EQ(page.status, "Opening Codex’s provider-owned subscription sign-in in a temporary terminal…");

    ASSERT_TRUE(service.open_provider_sign_in_terminal(context, ProviderCli::ClaudeCode, std::nullopt, false));
    EXPECT_EQ(opened[1].args, (std::vector<std::string>{"auth", "login", "--claudeai"}));
    EXPECT_EQ(opened[1].name, "Claude Code sign-in");
    EXPECT_EQ(service.open_provider_sign_in_terminal(context, ProviderCli::OpenCode, std::nullopt, false).error(),
              "Locate OpenCode first");
    EXPECT_EQ(opened.size(), 2u);
    // At the process limits no sign-in terminal opens.
    context.processes_at_limit = true;
    EXPECT_EQ(service.open_provider_sign_in_terminal(context, ProviderCli::Codex, 7, false).error(),
              "Stop or remove an agent before opening a sign-in terminal.");
    EXPECT_EQ(opened.size(), 2u);
    context.processes_at_limit = false;

    // A new Kiro login signs in at once; without a located Kiro CLI the status line says so.
    service.new_account_name() = "Kiro work";
    service.add_account_from_form(context, ProviderCli::KiroCli, false);
    EXPECT_EQ(page.status, "Locate Kiro CLI first");
    ASSERT_EQ(page.settings.accounts.size(), 2u);
    EXPECT_EQ(service.new_agent_account(providers::ProviderCli::KiroCli), page.settings.accounts[1].id);
    context.located.push_back({ProviderCli::KiroCli, "/opt/kiro-cli", {}});
    service.new_account_name() = "Kiro home";
    service.add_account_from_form(context, ProviderCli::KiroCli, false);
    ASSERT_EQ(opened.size(), 3u);
    EXPECT_EQ(opened[2].executable, "/opt/kiro-cli");
    EXPECT_EQ(opened[2].account, page.settings.accounts[2].id);
    // An API-key account opens nothing.
    service.new_account_name() = "Codex key";
    service.add_account_from_form(context, ProviderCli::Codex, true);
    EXPECT_EQ(opened.size(), 3u);
    EXPECT_TRUE(service.new_account_name().empty());
}

// The account's environment is checked before anything else, and Codex in a
// WSL folder is refused with the reason; other providers there open.
// Each provider's login words follow the CLI's own arguments; the sign-in
// terminal has no history of its own to resume.
TEST(ProviderSignIn, EachProviderAppendsItsLoginWords) {
    ProviderService service(quiet_service());
    Page page;
    struct Case {
        ProviderCli cli;
        bool device;
        std::vector<std::string> args;
    };
    const std::vector<Case> cases = {
        {ProviderCli::Codex, false, {"--base", "login"}},
        {ProviderCli::ClaudeCode, false, {"--base", "auth", "login", "--claudeai"}},
        {ProviderCli::KiroCli, false, {"--base", "login"}},
        {ProviderCli::Cursor, false, {"--base", "login"}},
        {ProviderCli::OpenCode, true, {"--base", "auth", "login", "--device-auth"}},
    };
    for (const Case& c : cases) {
        ProviderPageContext context = page.context();
        context.located = {{c.cli, "/opt/cli", {"--base"}}};
        std::optional<window::TerminalLaunchRequest> opened;
        context.open_terminal = [&](const window::TerminalLaunchRequest& request) -> Result<void> {
            opened = request;
            return {};
        };
        const std::string name(providers::display_name(c.cli));
        ASSERT_TRUE(service.open_provider_sign_in_terminal(context, c.cli, std::nullopt, c.device)) << name;
        ASSERT_TRUE(opened) << name;
        EXPECT_EQ(opened->args, c.args) << name;
        EXPECT_EQ(opened->name, name + " sign-in");
        EXPECT_EQ(opened->own_history, 0) << name;
        EXPECT_FALSE(opened->save_launch_settings) << name;
    }
}

TEST(ProviderSignIn, RefusalsComeInOrderAndOpenNothing) {
    test::TempDir home;
    test::ScopedEnv env;
    env.set("HOME", home.path());
    env.unset("XDG_CONFIG_HOME");
    ProviderService service(quiet_service());
    Page page;
    page.settings.accounts.push_back({false, 8, "Claude work", providers::ProviderCli::ClaudeCode});
    std::vector<window::TerminalLaunchRequest> opened;
    struct Case {
        const char* name;
        ProviderCli cli;
        std::optional<std::uint64_t> account;
        std::string folder;
        bool at_limit;
        std::string refusal;  // empty: it opens
    };
    const std::vector<Case> cases = {
        {"missing account, at the limit", ProviderCli::Codex, 99, "/tmp", true,
         "Saved provider account is missing. Select an account explicitly; no fallback was used."},
        {"another provider's account", ProviderCli::Codex, 8, "/tmp", true, "Provider account does not match this agent."},
        {"at the limit", ProviderCli::ClaudeCode, 8, "/tmp", true,
         "Stop or remove an agent before opening a sign-in terminal."},
        {"codex in a WSL folder", ProviderCli::Codex, std::nullopt, R"(\\wsl.localhost\Ubuntu\home\me)", false,
         "WSL is not available on this system; open the project from a local folder."},
        {"codex in a malformed WSL folder", ProviderCli::Codex, std::nullopt, R"(\\wsl.localhost\)", false,
         "Invalid WSL project path; select the project folder again."},
        {"claude in a WSL folder", ProviderCli::ClaudeCode, std::nullopt, R"(\\wsl.localhost\Ubuntu\home\me)", false,
         ""},
        {"claude with its account", ProviderCli::ClaudeCode, 8, "/tmp", false, ""},
    };
    for (const Case& c : cases) {
        ProviderPageContext context = page.context();
        context.workspace_directory = c.folder;
        context.located = {{ProviderCli::Codex, "/opt/codex", {}}, {ProviderCli::ClaudeCode, "/opt/claude", {}}};
        context.processes_at_limit = c.at_limit;
        context.open_terminal = [&](const window::TerminalLaunchRequest& request) -> Result<void> {
            opened.push_back(request);
            return {};
        };
        page.status = "unchanged";
        const std::size_t before = opened.size();
        const Result<void> result = service.open_provider_sign_in_terminal(context, c.cli, c.account, false);
        if (c.refusal.empty()) {
            EXPECT_TRUE(result) << c.name << ": " << result.error();
            EXPECT_EQ(opened.size(), before + 1) << c.name;
        } else {
            ASSERT_FALSE(result) << c.name;
            EXPECT_EQ(result.error(), c.refusal) << c.name;
            EXPECT_EQ(opened.size(), before) << c.name;
            EXPECT_EQ(page.status, "unchanged") << c.name;
        }
    }
}

// The limits count running terminals, pending starts and live agents towards
// 32 processes, and every terminal desk and pending start towards 64.
TEST(ProviderSignIn, TheProcessLimitsAreCountedBeforeTheTerminalOpens) {
    struct Case {
        const char* name;
        int running_agents, exited_agents, running_terminals, exited_terminals, pending;
        bool reached;
    };
    const Case cases[] = {
        {"31 live", 20, 0, 11, 0, 0, false},
        {"32 live: 20 agents and 12 terminals", 20, 0, 12, 0, 0, true},
        {"32 live with a pending start", 20, 0, 11, 0, 1, true},
        {"exited agents and terminals are not live", 20, 5, 11, 20, 0, false},
        {"63 retained terminals", 0, 0, 1, 62, 0, false},
        {"64 retained terminals, one running", 0, 0, 1, 63, 0, true},
        {"64 retained with pending starts", 0, 0, 0, 60, 4, true},
    };
    for (const Case& c : cases) {
        DeskFacts desks;
        for (int i = 0; i < c.running_agents + c.exited_agents; ++i) {
            window::AgentDeskFacts agent;
            agent.exited = i >= c.running_agents;
            desks.agents.push_back(agent);
        }
        for (int i = 0; i < c.running_terminals + c.exited_terminals; ++i) {
            window::TerminalDeskFacts terminal;
            terminal.exited = i >= c.running_terminals;
            desks.terminals.push_back(terminal);
        }
        desks.pending_starts.resize(static_cast<std::size_t>(c.pending));
        EXPECT_EQ(sign_in_capacity_reached(desks), c.reached) << c.name;
    }
}

// A pending start of the workspace holds its name as a desk does; other
// workspaces' names are free.
TEST(ProviderSignIn, NamesOfPendingStartsAreTakenInTheirWorkspace) {
    DeskFacts desks;
    window::TerminalDeskFacts desk;
    desk.name = "Codex sign-in";
    desk.workspace_id = storage::WorkspaceId{10};
    desks.terminals.push_back(desk);
    desk.name = "Claude Code sign-in";
    desk.workspace_id = storage::WorkspaceId{20};
    desks.terminals.push_back(desk);
    desks.pending_starts.push_back({storage::WorkspaceId{10}, storage::GroupId{11}, "Codex sign-in 2"});
    desks.pending_starts.push_back({storage::WorkspaceId{20}, storage::GroupId{21}, "Codex sign-in 3"});
    const std::vector<std::string> names = terminal_names_in_workspace(desks, storage::WorkspaceId{10});
    EXPECT_EQ(names, (std::vector<std::string>{"Codex sign-in", "Codex sign-in 2"}));

    ProviderService service(quiet_service());
    Page page;
    ProviderPageContext context = page.context();
    context.located = {{ProviderCli::Codex, "/opt/codex", {}}, {ProviderCli::ClaudeCode, "/opt/claude", {}}};
    context.terminal_names = names;
    std::vector<std::string> opened;
    context.open_terminal = [&](const window::TerminalLaunchRequest& request) -> Result<void> {
        opened.push_back(request.name);
        return {};
    };
    ASSERT_TRUE(service.open_provider_sign_in_terminal(context, ProviderCli::Codex, std::nullopt, false));
    ASSERT_TRUE(service.open_provider_sign_in_terminal(context, ProviderCli::ClaudeCode, std::nullopt, false));
    EXPECT_EQ(opened, (std::vector<std::string>{"Codex sign-in 3", "Claude Code sign-in"}));
}

// "Use this provider" hands the located CLI to the launch window.
TEST(ProviderLibrary, UseThisProviderFillsTheLaunchWindowFromTheLocatedCli) {
    ProviderService service(quiet_service());
    Page page;
    ProviderPageContext context = page.context();
    context.located = {{ProviderCli::Codex, "/opt/codex", {"--model", "gpt \"5\""}},
                       {ProviderCli::Cursor, std::nullopt, {}}};
    std::vector<window::LocatedProvider> used;
    EXPECT_EQ(service.use_provider(context, ProviderCli::Codex).error(), "The launch window is not available here");
    context.use_provider = [&](const window::LocatedProvider& located) { used.push_back(located); };
    ASSERT_TRUE(service.use_provider(context, ProviderCli::Codex));
    ASSERT_EQ(used.size(), 1u);
    EXPECT_EQ(used[0].executable, "/opt/codex");
    EXPECT_EQ(used[0].default_args, (std::vector<std::string>{"--model", "gpt \"5\""}));
    EXPECT_EQ(service.use_provider(context, ProviderCli::Cursor).error(), "Locate Cursor first");
    EXPECT_EQ(used.size(), 1u);
    // What the launch window is filled with: the path and the compact JSON of the arguments.
    window::TerminalLaunchForm form;
    window::apply_quick_pick(form, used[0]);
    EXPECT_EQ(form.executable, "/opt/codex");
    EXPECT_EQ(form.arguments_json, R"(["--model","gpt \"5\""])");
}

// "Use <profile> in this environment": bound to the folder's environment and
// saved; refused while in use; a failed save undoes the binding.
TEST(ProviderLibrary, OlderProfilesAreBoundToThisEnvironment) {
    ProviderService service(quiet_service());
    Page page;
    for (std::uint64_t id : {3, 4}) {
        storage::ProviderAccount account;
        account.id = id;
        account.name = id == 3 ? "Old work" : "Old home";
        account.provider = providers::ProviderCli::Codex;
        page.settings.accounts.push_back(account);
    }
    ProviderPageContext context = page.context();
    context.workspace_directory = R"(\\wsl.localhost\Ubuntu\home\me\project)";
    context.accounts_in_use = {4};
    const window::view::ProviderSettingsModel model = service.page_model(context);
    ASSERT_EQ(model.older_profiles.size(), 2u);
    EXPECT_EQ(model.older_profiles[0].name, "Old work");
    EXPECT_FALSE(model.older_profiles[0].in_use);
    EXPECT_TRUE(model.older_profiles[1].in_use);

    EXPECT_EQ(service.bind_older_profile(context, 4).error(), "That account is in use");
    page.refuse = true;
    EXPECT_EQ(service.bind_older_profile(context, 3).error(), "Disk full");
    EXPECT_TRUE(page.settings.account_environments.empty()) << "the failed save took the binding back";
    page.refuse = false;
    ASSERT_TRUE(service.bind_older_profile(context, 3));
    EXPECT_EQ(page.settings.account_environments.at(3), "wsl:ubuntu");
    EXPECT_EQ(page.writes, 2);
    EXPECT_EQ(service.page_model(context).older_profiles.size(), 1u);
    EXPECT_EQ(service.bind_older_profile(context, 9).error(), "That account no longer exists");
}

// An update started from the library row: the agents on that CLI in that
// environment are asked to restart once it has succeeded, as from a desk.
TEST(ProviderLibrary, AnUpdateStartedHereAsksTheAgentsOnThatCliToRestart) {
    test::TempDir dir;
    const std::filesystem::path bin = std::filesystem::path(dir.path()) / "bin";
    std::filesystem::create_directories(bin);
    std::filesystem::create_symlink("/usr/bin/bash", bin / "bash");
    const auto script = [&](const char* name, const char* text) {
        const std::filesystem::path file = bin / name;
        std::FILE* out = std::fopen(file.c_str(), "w");
        ASSERT_NE(out, nullptr);
        std::fputs(text, out);
        std::fclose(out);
        std::filesystem::permissions(file, std::filesystem::perms::owner_all);
    };
    // The vendor's script as this curl hands it over: nothing to download.
    script("curl", "#!/bin/sh\necho 'echo Installed here'\n");
    script("cursor-agent", "#!/bin/sh\necho 2026.01.01\n");
    test::ScopedEnv env;
    env.set("HOME", dir.path());
    env.set("PATH", bin.string());
    env.set("VANTORIL_TEST_PROVIDER_INSTALLER_ORIGIN", "http://127.0.0.1:9");

    ProviderService service(quiet_service());
    Page page;
    ProviderPageContext context = page.context();
    ASSERT_TRUE(service.install_or_update(context, ProviderCli::Cursor)) << "no desks to ask: none to restart";
    ASSERT_TRUE(test::wait_until([&] { return service.maintenance().poll_update(); }));
    EXPECT_TRUE(service.maintenance().restart_required().empty());

    std::vector<std::pair<ProviderCli, std::string>> asked;
    context.agents_using_provider = [&](ProviderCli cli, const std::string& environment) {
        asked.emplace_back(cli, environment);
        return std::vector<std::uint64_t>{12, 14};
    };
    ASSERT_TRUE(service.install_or_update(context, ProviderCli::Cursor));
    EXPECT_EQ(asked, (std::vector<std::pair<ProviderCli, std::string>>{{ProviderCli::Cursor, "windows"}}));
    ASSERT_TRUE(test::wait_until([&] { return service.maintenance().poll_update(); }));
    EXPECT_EQ(service.maintenance().status_text(), "Update installed")
        << service.maintenance().provider_cli_update_status(ProviderCli::Cursor, "windows", dir.path(), true).output;
    EXPECT_EQ(service.maintenance().restart_required(), (std::set<std::uint64_t>{12, 14}));
}

}  // namespace
}  // namespace vantoril::app
