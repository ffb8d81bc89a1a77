/*
 * Checks how the entry point turns a command line into one mode, an exit code and output text. The
 * helper passes a fake set of modes to run_entry with captured streams and a map as environment;
 * tests then read both the fake's record and the returned outcome. Failures are set on the fake
 * before the call. The last test launches the built program instead and checks its exit code and
 * both streams.
 */
#include <sstream>

#include <gtest/gtest.h>

#include "app/entry.h"
#include "support/run_program.h"

namespace vantoril::app {
namespace {

// Records which mode ran and answers as told.
struct FakeModes final : EntryModes {
    // Stays empty until a mode starts, so an empty value after a run proves that the command line
    // was refused first.
    std::string ran;
    bool profile_active = false;
    Result<void> profile_result;
    // Makes a mode fail with "boom"; diagnose_providers does not look at it.
    bool mode_fails = false;
    bool smoke_flag = false;
    WindowOptions window;
    std::vector<std::string> tool_args;

    Result<void> parse_candidate_profile(std::span<const std::string>) override { return profile_result; }
    bool candidate_profile_active() override { return profile_active; }
    Result<void> run_mcp_server() override { return record("mcp"); }
    Result<void> run_tool_client(std::span<const std::string> rest) override {
        // Copies the strings, because a span owns nothing and the test reads them after the call
        // has ended.
        tool_args.assign(rest.begin(), rest.end());
        return record("tool");
    }
    Result<void> verify_codex() override { return record("codex"); }
    Result<std::string> verify_kiro_acp() override {
        ran = "kiro";
        if (mode_fails) return fail("boom");
        return std::string("sess-1");
    }
    Result<std::string> diagnose_providers() override {
        ran = "diagnose";
        return std::string("Codex: x\n");
    }
    Result<void> run_window(const WindowOptions& options) override {
        window = options;
        return record("window");
    }
    bool smoke_passed() override { return smoke_flag; }

    // Common end of the modes that return no value. The name is stored before the failure check,
    // so a failed mode still counts as having run.
    Result<void> record(const char* name) {
        ran = name;
        if (mode_fails) return fail("boom");
        return {};
    }
};

struct Outcome {
    int code;
    std::string out, err;
};

Outcome run(FakeModes& modes, std::vector<std::string> args, std::map<std::string, std::string> env = {}) {
    // Tests pass just the options; the program name goes in at index 0, as in argv.
    args.insert(args.begin(), "vantoril");
    std::ostringstream out, err;
    auto lookup = [&](const char* name) -> std::optional<std::string> {
        auto it = env.find(name);
        // An unset variable gives nullopt, while one set to nothing gives an empty string; the
        // width cases use both.
        if (it == env.end()) return std::nullopt;
        return it->second;
    };
    int code = run_entry(args, modes, lookup, out, err);
    return {code, out.str(), err.str()};
}

struct ModeCase {
    std::vector<std::string> args;
    std::string mode;
};

TEST(EntryModeOrder, PicksExactlyOneModeInOrder) {
    // Position matters for some options and not for others. --mcp-server wins when it comes first,
    // but after a profile root the window opens. The verify and diagnose options follow a fixed
    // rank: --diagnose-providers before --verify-kiro-acp still gives kiro. Matching is exact, so
    // upper case or an added =1 falls through to the window.
    const ModeCase cases[] = {
        {{}, "window"},
        {{"--mcp-server"}, "mcp"},
        {{"--quarryden-tool", "quarryden_inspect", "{}", "r1"}, "tool"},
        {{"--verify-codex", "--mcp-server"}, "codex"},
        {{"--candidate-profile-root", "/tmp/x", "--mcp-server"}, "window"},
        {{"--x", "--quarryden-tool"}, "window"},
        {{"--verify-kiro-acp", "--verify-codex"}, "codex"},
        {{"--diagnose-providers", "--verify-kiro-acp"}, "kiro"},
        {{"--diagnose-providers"}, "diagnose"},
        {{"--mcp-server", "--verify-codex"}, "mcp"},
        {{"--VERIFY-CODEX"}, "window"},
        {{"--verify-codex=1"}, "window"},
    };
    for (const auto& c : cases) {
        FakeModes modes;
        auto outcome = run(modes, c.args);
        EXPECT_EQ(modes.ran, c.mode) << ::testing::PrintToString(c.args);
        EXPECT_EQ(outcome.code, 0) << ::testing::PrintToString(c.args);
    }
}

TEST(EntryModeOrder, ToolClientGetsTheArgumentsAfterTheOption) {
    FakeModes modes;
    run(modes, {"--quarryden-tool", "quarryden_inspect", "{\"a\":1}", "req-7"});
    EXPECT_EQ(modes.tool_args, (std::vector<std::string>{"quarryden_inspect", "{\"a\":1}", "req-7"}));
}

TEST(EntryExitCodes, ProfileAndDemoErrorsEndWithTwoBeforeAnyMode) {
    FakeModes modes;
    modes.profile_result = fail("Candidate profile root is missing");
    // The refusal comes from the fake's profile_result, not from these arguments. --mcp-server
    // would otherwise run, so the empty record shows that the profile is checked before a mode
    // starts.
    auto outcome = run(modes, {"--mcp-server", "--candidate-profile-root"});
    EXPECT_EQ(outcome.code, 2);
    EXPECT_EQ(outcome.err, "Candidate profile root is missing\n");
    EXPECT_EQ(modes.ran, "");

    FakeModes demo;
    outcome = run(demo, {"--verify-codex", "--demo-smoke"});
    EXPECT_EQ(outcome.code, 2);
    EXPECT_EQ(outcome.err, "--demo-smoke requires --candidate-profile-root with an isolated directory\n");
    EXPECT_EQ(demo.ran, "");

    FakeModes with_profile;
    with_profile.profile_active = true;
    outcome = run(with_profile, {"--demo-smoke"});
    EXPECT_EQ(outcome.code, 0);
    EXPECT_TRUE(with_profile.window.fullscreen);
    EXPECT_EQ(with_profile.window.title, "Brinmarsh Vantoril \u2014 isolated candidate");
}

TEST(EntryExitCodes, PassAndFailureLines) {
    struct Case {
        std::vector<std::string> args;
        bool fails;
        int code;
        std::string out, err;
    };
    // The prefix of an error line depends on the mode: a failed window gives "Error: boom", a
    // failed server or tool client just "boom", and the two verifications their own marker.
    const Case cases[] = {
        {{"--verify-codex"}, false, 0,
         "CODEX_HANDSHAKE_PASS: actual installed provider initialized; no thread or model turn started\n", ""},
        {{"--verify-codex"}, true, 1, "", "CODEX_HANDSHAKE_FAILED: boom\n"},
        {{"--verify-kiro-acp"}, false, 0,
         "KIRO_ACP_HANDSHAKE_PASS: GUI-owned provider initialized and created session sess-1; no model turn "
         "started\n",
         ""},
        {{"--verify-kiro-acp"}, true, 1, "", "KIRO_ACP_HANDSHAKE_FAILED: boom\n"},
        {{"--mcp-server"}, true, 1, "", "boom\n"},
        {{"--quarryden-tool"}, true, 1, "", "boom\n"},
        {{}, true, 1, "", "Error: boom\n"},
        {{"--diagnose-providers"}, false, 0, "Codex: x\n", ""},
    };
    for (const auto& c : cases) {
        FakeModes modes;
        modes.mode_fails = c.fails;
        auto outcome = run(modes, c.args);
        EXPECT_EQ(outcome.code, c.code) << ::testing::PrintToString(c.args);
        EXPECT_EQ(outcome.out, c.out);
        EXPECT_EQ(outcome.err, c.err);
    }
}

TEST(EntryExitCodes, SmokeOptionNeedsThePassFlag) {
    struct Case {
        std::vector<std::string> args;
        bool flag;
        bool window_fails;
        int code;
    };
    // With a known smoke option, exit code 0 needs both a window that ended without error and a
    // raised flag: a true flag with a failing window still gives 1. --some-smoke-thing merely
    // contains the word, so the lowered flag is ignored and the code is 0.
    const Case cases[] = {
        {{"--smoke-check"}, false, false, 1},
        {{"--smoke-check"}, true, false, 0},
        {{"--provider-library-smoke"}, false, false, 1},
        {{"--acp-conversation-smoke"}, true, true, 1},
        {{"--plugin-smoke", "--manager-smoke"}, true, false, 0},
        {{"--some-smoke-thing"}, false, false, 0},
    };
    for (const auto& c : cases) {
        FakeModes modes;
        modes.smoke_flag = c.flag;
        modes.mode_fails = c.window_fails;
        const Outcome outcome = run(modes, c.args);
        EXPECT_EQ(outcome.code, c.code) << ::testing::PrintToString(c.args);
        // A window that failed says why, in a smoke run too.
        EXPECT_EQ(outcome.err, c.window_fails ? "Error: boom\n" : "") << ::testing::PrintToString(c.args);
    }
    // smoke_flag stays false here, yet the code is 0: the demo run is not judged by the pass flag.
    FakeModes demo;
    demo.profile_active = true;
    EXPECT_EQ(run(demo, {"--demo-smoke"}).code, 0);
}

TEST(EntryWindow, SizeFromEnvironment) {
    struct Case {
        const char* width;
        float expected;
    };
    // The whole text must be a number, otherwise the default 1380 applies: a space on either side
    // or hex notation falls back, while "2e3" is accepted as 2000.
    const Case cases[] = {
        {nullptr, 1380.0f}, {"abc", 1380.0f}, {"1600.5", 1600.5f}, {"", 1380.0f},
        {" 1600", 1380.0f}, {"1600 ", 1380.0f}, {"0x10", 1380.0f}, {"2e3", 2000.0f}, {"\xff", 1380.0f},
    };
    for (const auto& c : cases) {
        FakeModes modes;
        std::map<std::string, std::string> env;
        if (c.width) env["QUARRYDEN_SMOKE_WIDTH"] = c.width;
        // A valid height in each row shows that a rejected width does not affect it.
        env["QUARRYDEN_SMOKE_HEIGHT"] = "700";
        run(modes, {}, env);
        EXPECT_EQ(modes.window.width, c.expected) << (c.width ? c.width : "(unset)");
        EXPECT_EQ(modes.window.height, 700.0f);
        EXPECT_EQ(modes.window.min_width, 960.0f);
        EXPECT_EQ(modes.window.min_height, 600.0f);
        EXPECT_FALSE(modes.window.fullscreen);
        EXPECT_EQ(modes.window.title, "Brinmarsh Vantoril");
    }
}

// The real program file, end to end.
TEST(EntryProgram, CommandLineErrorsExitWithTwo) {
    struct Case {
        std::vector<std::string> args;
        std::string err;
    };
    // --mcp-server after the root option is not taken as its value, so the root counts as missing,
    // whereas -x is taken and then fails as a relative path. A repeated root is refused even when
    // both paths are equal.
    const Case cases[] = {
        {{"--demo-smoke"}, "--demo-smoke requires --candidate-profile-root with an isolated directory\n"},
        {{"--candidate-profile-root"}, "Candidate profile root is missing\n"},
        {{"--candidate-profile-root", "--mcp-server"}, "Candidate profile root is missing\n"},
        {{"--candidate-profile-root", "/a", "--candidate-profile-root", "/a"},
         "Candidate profile specified more than once\n"},
        {{"--candidate-profile-root=/tmp/p"}, "Unknown candidate profile option\n"},
        {{"--candidate-profile"}, "Unknown candidate profile option\n"},
        {{"--candidate-profile-rootx", "/tmp/p"}, "Unknown candidate profile option\n"},
        {{"--candidate-profile-root", "-x"},
         "Candidate profile root must be an absolute path without parent traversal\n"},
        {{"--candidate-profile-root", "/tmp/../tmp/p"},
         "Candidate profile root must be an absolute path without parent traversal\n"},
        {{"--candidate-profile-root", "/no/such/parent/p"}, "Candidate profile parent must already exist\n"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> argv{VANTORIL_PROGRAM};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        auto run = test::run_program(argv);
        EXPECT_EQ(run.exit_code, 2) << ::testing::PrintToString(c.args);
        EXPECT_EQ(run.err, c.err) << ::testing::PrintToString(c.args);
        EXPECT_EQ(run.out, "");
    }
}

}  // namespace
}  // namespace vantoril::app
