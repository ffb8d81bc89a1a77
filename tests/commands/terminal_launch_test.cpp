/*
 * Follows a terminal launch form from its fields to the requests it sends. Most tests fill a form,
 * run it through a Launcher that records requests instead of starting anything, and then check the
 * requests, the status text and what became of the form. The rest cover the helpers around the
 * form: quick picks, the conversion between lines and a JSON argument list, recognising the
 * provider, and account labels.
 */
#include "commands/terminal_launch.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vantoril::window {
namespace {

using providers::ProviderCli;

// Launches that succeed until `refuse_at` (1-based), recording the names.
struct Launcher {
    std::vector<std::string> names;
    std::vector<TerminalLaunchRequest> requests;
    // 0 refuses nothing, because the request is recorded before the comparison and the size is
    // then at least 1.
    int refuse_at = 0;
    // Grows with each accepted launch while desks stays fixed; the loop reads both through
    // callbacks, and together they decide the number in the next suggested name.
    std::size_t pending = 0;
    std::size_t desks = 2;

    void run(TerminalLaunchForm& form, std::string& status) {
        run_launch_loop(
            form, 1, 2, status,
            [this](const TerminalLaunchRequest& r) -> Result<void> {
                requests.push_back(r);
                // Leaves before names and pending change, so a refused launch appears in requests
                // but not in names.
                if (static_cast<int>(requests.size()) == refuse_at) return fail("Enter an agent name");
                names.push_back(r.name);
                ++pending;
                return {};
            },
            [this] { return pending; }, [this] { return desks; });
    }
};

TEST(TerminalLaunchTest, LaunchNamesTheTerminalsAndClosesOnTheFirstSuccess) {
    struct Case {
        int count;
        int refuse_at;
        std::vector<std::string> launched;
        bool open_after;
        std::string name_after;
        std::string status;
    };
    // After full success the form closes and suggests desks plus pending plus one: 2 + 3 + 1 gives
    // "Agent 6", and one launch gives 2 + 1 + 1, "Agent 4". A refusal stops the loop and leaves
    // the refused name in the form. In {3, 2} the form is already closed by the first success and
    // keeps "Worker 2"; in {2, 1} nothing succeeded, so it stays open. A single terminal gets the
    // name without a number.
    const Case cases[] = {
        {3, 0, {"Worker 1", "Worker 2", "Worker 3"}, false, "Agent 6", ""},
        {1, 0, {"Worker"}, false, "Agent 4", ""},
        {3, 2, {"Worker 1"}, false, "Worker 2", "Enter an agent name"},
        {2, 1, {}, true, "Worker 1", "Enter an agent name"},
    };
    for (const Case& c : cases) {
        TerminalLaunchForm form;
        form.open = true;
        form.display_name = "Worker";
        form.executable = "/bin/sh";
        form.arguments_json = R"(["-l"])";
        form.terminal_count = c.count;
        Launcher launcher;
        launcher.refuse_at = c.refuse_at;
        std::string status;
        launcher.run(form, status);
        EXPECT_EQ(launcher.names, c.launched) << c.count << "/" << c.refuse_at;
        EXPECT_EQ(form.open, c.open_after) << c.count << "/" << c.refuse_at;
        EXPECT_EQ(form.display_name, c.name_after) << c.count << "/" << c.refuse_at;
        EXPECT_EQ(status, c.status) << c.count << "/" << c.refuse_at;
        // Guards the indexing below. It holds even when the first launch is refused, since that
        // request was recorded too.
        ASSERT_FALSE(launcher.requests.empty());
        EXPECT_EQ(launcher.requests[0].workspace, 1u);
        EXPECT_EQ(launcher.requests[0].room, 2u);
        EXPECT_EQ(launcher.requests[0].args, (std::vector<std::string>{"-l"}));
    }
}

TEST(TerminalLaunchTest, StartWithTheAppCountsOnlyWithSavedSettingsAndTheFlagsPassThrough) {
    for (bool save : {false, true}) {
        TerminalLaunchForm form;
        form.executable = "/bin/sh";
        form.save_launch_settings = save;
        form.start_with_app = true;
        form.account = 7;
        form.profile_flag = 1;
        Launcher launcher;
        std::string status;
        launcher.run(form, status);
        // The count and the arguments are left at their defaults, which must therefore lead to
        // exactly one launch.
        ASSERT_EQ(launcher.requests.size(), 1u);
        EXPECT_EQ(launcher.requests[0].save_launch_settings, save);
        // start_with_app is true in both rounds, yet the request carries it only when the settings
        // are saved as well.
        EXPECT_EQ(launcher.requests[0].startup, save);
        EXPECT_EQ(launcher.requests[0].account, std::optional<std::uint64_t>(7));
        EXPECT_EQ(launcher.requests[0].own_history, 1);
    }
}

TEST(TerminalLaunchTest, ArgumentsThatAreNotAnArrayOfStringsLaunchNothing) {
    // In order: an array holding a number, an array that is cut off, a value that is no array, and
    // no JSON at all. Each has to be caught before the first request goes out.
    for (std::string text : {"[1]", "[\"a\"", "{}", ""}) {
        TerminalLaunchForm form;
        form.open = true;
        form.arguments_json = text;
        Launcher launcher;
        std::string status;
        launcher.run(form, status);
        EXPECT_TRUE(launcher.requests.empty()) << text;
        EXPECT_TRUE(form.open);
        // rfind with position 0 can match only at the start, which makes this a prefix check. The
        // size check after it requires some reason to follow the prefix.
        EXPECT_EQ(status.rfind("Arguments must be a JSON array of strings: ", 0), 0u) << status;
        EXPECT_GT(status.size(), std::string("Arguments must be a JSON array of strings: ").size()) << text;
    }
}

TEST(TerminalLaunchTest, QuickPicksWriteACompactArgumentList) {
    TerminalLaunchForm form;
    apply_quick_pick(form, {ProviderCli::Codex, "/opt/codex", {"--model", "m"}});
    EXPECT_EQ(form.executable, "/opt/codex");
    EXPECT_EQ(form.arguments_json, R"(["--model","m"])");
    // A pick without arguments writes an empty array, so the list from the earlier pick does not
    // carry over.
    apply_quick_pick(form, {ProviderCli::ClaudeCode, "/opt/claude", {}});
    EXPECT_EQ(form.arguments_json, "[]");
    apply_quick_pick(form, {ProviderCli::Cursor, std::nullopt, {"x"}});
    EXPECT_EQ(form.executable, "/opt/claude") << "an entry without a path changes nothing";
    apply_quick_pick(form, {ProviderCli::Codex, "/opt/codex", {"say \"hi\"", "C:\\tmp"}});
    EXPECT_EQ(form.arguments_json, R"(["say \"hi\"","C:\\tmp"])") << "quotes and backslashes are escaped";

    struct LinesCase {
        std::string_view lines, json;
    };
    // A newline ends a line, and a carriage return is dropped only directly before one, so "a\rb"
    // and "tail\r" keep theirs. The final newline does not open another line: "\n" is one empty
    // argument, while empty text is none. Blank lines count, which is why the second case ends
    // with "".
    for (const LinesCase& c : {LinesCase{"--model\r\ngpt 5\r\n", R"(["--model","gpt 5"])"},
                               LinesCase{"--model\r\ngpt 5\n\n", R"(["--model","gpt 5",""])"},
                               LinesCase{"a\n\nb", R"(["a","","b"])"},
                               LinesCase{"", "[]"},
                               LinesCase{"\n", R"([""])"},
                               LinesCase{"a\rb\n", R"(["a\rb"])"},
                               LinesCase{"tail\r", R"(["tail\r"])"}})
        EXPECT_EQ(launch_arguments_from_lines(c.lines), c.json) << c.lines;
    // The way back puts newlines between arguments and none after the last; reading this text
    // again gives the same two arguments.
    EXPECT_EQ(launch_arguments_lines({"--model", "m"}), "--model\nm");
}

TEST(TerminalLaunchTest, TheProviderIsRecognisedFromALocatedPathAndItsDefaultArguments) {
    // Two providers share /opt/node, so the path alone cannot decide between them; the form's
    // arguments must also begin with the provider's default list.
    const std::vector<LocatedProvider> located = {
        {ProviderCli::Codex, "/opt/codex", {}},
        {ProviderCli::ClaudeCode, "/opt/node", {"/opt/claude.js", "--verbose"}},
        {ProviderCli::KiroCli, std::nullopt, {}},
        {ProviderCli::OpenCode, "/opt/node", {"/opt/opencode.js"}},
    };
    struct Case {
        std::string executable;
        std::string args;
        std::optional<ProviderCli> provider;
    };
    // For "/opt/opencode.js" followed by "run", the Claude Code entry fails on its first argument
    // and OpenCode's single default matches, with "run" as an allowed extra. Paths are
    // case-sensitive. Arguments that cannot be read give no provider, even where the path fits an
    // entry with no defaults.
    const Case cases[] = {
        {"/opt/codex", "[]", ProviderCli::Codex},
        {"/opt/codex", R"(["--model","m"])", ProviderCli::Codex},
        {"/OPT/codex", "[]", std::nullopt},
        {"/opt/node", R"(["/opt/claude.js"])", std::nullopt},  // the default list is longer
        {"/opt/node", R"(["/opt/opencode.js","run"])", ProviderCli::OpenCode},
        {"/opt/codex", "not json", std::nullopt},
        {"/bin/sh", "[]", std::nullopt},
    };
    for (const Case& c : cases) {
        TerminalLaunchForm form;
        form.executable = c.executable;
        form.arguments_json = c.args;
        EXPECT_EQ(recognise_launch_provider(form, located), c.provider) << c.executable << " " << c.args;
    }
}

TEST(TerminalLaunchTest, AccountChoicesOfferTheRecognisedProvidersAccounts) {
    storage::Settings settings;
    storage::Workspace w;
    w.directory = "/tmp";
    settings.workspaces = {w};
    storage::ProviderAccount codex, claude;
    codex.id = 3;
    codex.name = "Work";
    codex.provider = providers::ProviderCli::Codex;
    claude.id = 4;
    claude.name = "Home";
    claude.provider = providers::ProviderCli::ClaudeCode;
    settings.accounts = {codex, claude};

    // Keeps the order of the choices, so the comparisons below check the position of the login
    // entry as well as its presence.
    auto labels = [](const std::vector<AccountChoice>& choices) {
        std::vector<std::string> out;
        for (const auto& c : choices) out.push_back(c.label);
        return out;
    };
    // The existing login comes first, followed by the accounts of the given provider; "Work" is
    // missing because it belongs to Codex. Without a provider only the login is left.
    EXPECT_EQ(labels(launch_account_choices(settings, 0, ProviderCli::ClaudeCode)),
              (std::vector<std::string>{"Existing CLI login", "Home"}));
    EXPECT_EQ(labels(launch_account_choices(settings, 0, std::nullopt)), (std::vector<std::string>{"Existing CLI login"}));
    EXPECT_EQ(launch_account_label(settings, std::nullopt), "Existing CLI login");
    EXPECT_EQ(launch_account_label(settings, 3), "Work");
    // No account has number 99, so a fixed text takes the place of a name.
    EXPECT_EQ(launch_account_label(settings, 99), "Saved account missing");

    // A saved account whose check reported an address is listed by it.
    const AccountEmailLookup email = [](std::uint64_t account) -> std::optional<std::string> {
        if (account == 4) return "home@x.example";
        return std::nullopt;
    };
    EXPECT_EQ(labels(launch_account_choices(settings, 0, ProviderCli::ClaudeCode, email)),
              (std::vector<std::string>{"Existing CLI login", "home@x.example"}));
    EXPECT_EQ(launch_account_label(settings, 4, email), "home@x.example");
    // The lookup has nothing for account 3, so its saved name is used.
    EXPECT_EQ(launch_account_label(settings, 3, email), "Work");
    EXPECT_EQ(launch_account_label(settings, std::nullopt, email), "Existing CLI login");
}

}  // namespace
}  // namespace vantoril::window
