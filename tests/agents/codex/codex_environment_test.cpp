/*
 * Checks how a project path is recognised as a WSL path and split into a distribution and a Linux
 * path, how a Linux path is turned back into a UNC path, and which folder holds the Codex
 * sessions. The path table feeds one parameterised test, in which a row stands for a failure, a
 * path outside WSL or a translated path. A round trip then joins the two directions. The session
 * store test hands its variables over as a list, so the expected folder comes from that list.
 */
#include <gtest/gtest.h>

#include "agents/codex/codex_environment.h"
#include "support/run_program.h"

namespace vantoril::agents {
namespace {

struct WslPathCase {
    const char* path;
    const char* distribution;  // null: not a WSL path
    const char* linux_path;
    // Looked at before the distribution, so a row that sets it leaves both expected strings null.
    bool invalid = false;
};

class WslPathTable : public ::testing::TestWithParam<WslPathCase> {};

// Three outcomes are told apart: an error, success with an empty optional, and success with the
// parts. A plain share such as \\server\share gives the empty optional, while \\wsl$\-bad\x gives
// the error.
TEST_P(WslPathTable, RecognisesWslPathsAndTranslatesThem) {
    const auto& c = GetParam();
    auto parsed = parse_wsl_unc_path(c.path);
    if (c.invalid) {
        ASSERT_FALSE(parsed);
        EXPECT_EQ(parsed.error(), "Invalid WSL project path; select the project folder again.");
        return;
    }
    ASSERT_TRUE(parsed) << parsed.error();
    if (!c.distribution) {
        EXPECT_FALSE(parsed->has_value());
        return;
    }
    ASSERT_TRUE(parsed->has_value());
    EXPECT_EQ((*parsed)->distribution, c.distribution);
    EXPECT_EQ((*parsed)->linux_path, c.linux_path);
}

// The host name matches whatever its letter case, but the distribution and the Linux path keep
// theirs. A trailing separator is dropped and a doubled one inside the path stays. A segment of
// one or two dots is refused, yet "..x" is an ordinary name. The bytes C2 85 are UTF-8 for the
// control character U+0085, refused like the tab; the z behind them is no hex digit, so it ends
// the escape.
INSTANTIATE_TEST_SUITE_P(
    Paths, WslPathTable,
    ::testing::Values(WslPathCase{"//wsl.localhost/Ubuntu/home/me", "Ubuntu", "/home/me"},
                      WslPathCase{"\\\\?\\UNC\\WSL$\\Ubuntu\\home\\me", "Ubuntu", "/home/me"},
                      WslPathCase{"\\\\?\\unc\\wsl.LOCALHOST\\Debian-12\\srv", "Debian-12", "/srv"},
                      WslPathCase{"\\\\wsl$\\Ubuntu", "Ubuntu", "/"},
                      WslPathCase{"\\\\wsl$\\Ubuntu\\", "Ubuntu", "/"},
                      WslPathCase{"\\\\wsl$\\Ubuntu\\home\\me\\", "Ubuntu", "/home/me"},
                      WslPathCase{"\\\\wsl$\\Ubuntu\\home\\\\me", "Ubuntu", "/home//me"},
                      WslPathCase{"\\\\WSL$\\My_Distro.2\\Home\\Me", "My_Distro.2", "/Home/Me"},
                      WslPathCase{"\\\\wsl$\\-bad\\x", nullptr, nullptr, true},
                      WslPathCase{"\\\\wsl$\\\\x", nullptr, nullptr, true},
                      WslPathCase{"\\\\wsl$\\Ub untu\\x", nullptr, nullptr, true},
                      WslPathCase{"\\\\wsl$\\Ubuntu\\home\\..\\etc", nullptr, nullptr, true},
                      WslPathCase{"\\\\wsl$\\Ubuntu\\.\\etc", nullptr, nullptr, true},
                      WslPathCase{"\\\\wsl$\\Ubuntu\\a\tb", nullptr, nullptr, true},
                      WslPathCase{"\\\\wsl$\\Ubuntu\\a\xc2\x85z", nullptr, nullptr, true},
                      WslPathCase{"\\\\wsl$\\Ubuntu\\..x", "Ubuntu", "/..x"},
                      WslPathCase{"C:\\work", nullptr, nullptr},
                      WslPathCase{"\\\\server\\share", nullptr, nullptr},
                      WslPathCase{"/home/me/project", nullptr, nullptr}));

TEST(WslPathToUnc, TurnsLinuxPathsIntoWindowsPathsAndLeavesOthers) {
    EXPECT_EQ(wsl_path_to_unc("Ubuntu", "/home/me"), "\\\\wsl$\\Ubuntu\\home\\me");
    // The root keeps its closing backslash, a form the table above parses back to "/".
    EXPECT_EQ(wsl_path_to_unc("Ubuntu", "/"), "\\\\wsl$\\Ubuntu\\");
    EXPECT_EQ(wsl_path_to_unc("Ubuntu", "C:\\x"), "C:\\x");
    EXPECT_EQ(wsl_path_to_unc("Ubuntu", ""), "");
    // A round trip gives back the Linux path.
    auto parsed = parse_wsl_unc_path(wsl_path_to_unc("Ubuntu", "/home/me/src"));
    // Two levels need checking before the double dereference: the result may hold an error, and
    // its value may be an empty optional.
    ASSERT_TRUE(parsed && parsed->has_value());
    EXPECT_EQ((*parsed)->linux_path, "/home/me/src");
}

struct AccountKeyCase {
    platform::VariableList environment;
    std::optional<std::string> candidate;
    std::string key;  // or the failure sentence
    bool fails = false;
};

TEST(CodexSessionStore, LocalHomeComesFromTheLaunchEnvironmentAndWslIsUnavailable) {
    auto store = resolve_codex_session_store(std::nullopt, {{"CODEX_HOME", "/srv/codex-home"}});
    ASSERT_TRUE(store) << store.error();
    EXPECT_EQ(*store, std::filesystem::path("/srv/codex-home"));

    // A relative folder is an error; it is not resolved against the working directory.
    auto relative = resolve_codex_session_store(std::nullopt, {{"CODEX_HOME", "relative/home"}});
    ASSERT_FALSE(relative);
    EXPECT_EQ(relative.error(), "Codex session store is unavailable");

    auto wsl = resolve_codex_session_store(WslLocation{"Ubuntu", "/home/me"}, {});
    ASSERT_FALSE(wsl);
    EXPECT_NE(wsl.error().find("not available"), std::string::npos);
}

}  // namespace
}  // namespace vantoril::agents
