/*
 * Checks how a session is chosen for a Claude terminal by comparing the complete argument list
 * returned for each row of a table. A row combines the given arguments, a remembered session id
 * and a lister that finds either one session or none. Together the rows fix an order: arguments
 * that already settle the matter are returned unchanged, then a remembered id with a transcript on
 * disk wins, then the listed session, and otherwise nothing is added.
 */
#include "agents/claude/claude_resume.h"

#include <fstream>

#include <gtest/gtest.h>

#include "support/run_program.h"

namespace vantoril::agents {
namespace {

TEST(ClaudeResumeArgsTest, ChoosesTheSessionToResume) {
    vantoril::test::TempDir history;
    const std::string remembered = "0123abcd-0123-4567-89ab-0123456789ab";
    // Only the remembered id gets a file. The listed one has none, so the rows that expect its
    // path show that the lister's answer is used without a transcript on disk.
    std::ofstream(history.path() + "/" + remembered + ".jsonl") << "{}\n";
    const std::string listed = "ffffffff-0000-0000-0000-000000000000";
    auto first_listed = [&](const std::filesystem::path&) -> std::optional<std::string> { return listed; };
    auto none_listed = [](const std::filesystem::path&) -> std::optional<std::string> { return std::nullopt; };
    const std::string remembered_path = history.path() + "/" + remembered + ".jsonl";
    const std::string listed_path = history.path() + "/" + listed + ".jsonl";
    using Args = std::vector<std::string>;
    struct Case {
        Args args;
        std::optional<std::string> remembered;
        bool listing;
        Args expected;
    };
    // A 35-character id, an id without a file and 36 letters g all fall back to the listed
    // session. Print mode alone blocks resuming, but next to an exact -c or --continue the
    // --resume pair is still appended; -cc and --continue=1 do not count as those flags.
    const Case cases[] = {
        {{}, remembered, true, {"--resume", remembered_path}},
        {{"--model", "x"}, remembered, true, {"--model", "x", "--resume", remembered_path}},
        {{}, remembered.substr(1), true, {"--resume", listed_path}},
        {{}, "00000000-0000-0000-0000-000000000000", true, {"--resume", listed_path}},
        {{}, std::string(36, 'g'), true, {"--resume", listed_path}},
        {{}, std::nullopt, true, {"--resume", listed_path}},
        {{}, std::nullopt, false, {}},
        {{"-r"}, remembered, true, {"-r"}},
        {{"--resume"}, remembered, true, {"--resume"}},
        {{"--resume=abc"}, remembered, true, {"--resume=abc"}},
        {{"--session-id", "x"}, remembered, true, {"--session-id", "x"}},
        {{"--session-id=x"}, remembered, true, {"--session-id=x"}},
        {{"-p", "hi"}, remembered, true, {"-p", "hi"}},
        {{"--print"}, remembered, true, {"--print"}},
        {{"-c", "-p"}, remembered, true, {"-c", "-p", "--resume", remembered_path}},
        {{"--continue", "--print"}, remembered, true, {"--continue", "--print", "--resume", remembered_path}},
        {{"--model", "x", "-c", "--continue"}, remembered, true,
         {"--model", "x", "-c", "--continue", "--resume", remembered_path}},
        {{"-c"}, remembered.substr(1), true, {"-c", "--resume", listed_path}},
        {{"-c"}, std::nullopt, false, {"-c"}},
        {{"-cc", "--continue=1", "-p"}, remembered, true, {"-cc", "--continue=1", "-p"}},
    };
    for (const auto& c : cases) {
        // Each lambda has its own type, so both are wrapped in std::function to give the
        // conditional one common type.
        auto got = claude_terminal_resume_args(c.args, history.path(), c.remembered,
                                               c.listing ? std::function(first_listed) : std::function(none_listed));
        EXPECT_EQ(got, c.expected) << (c.args.empty() ? "" : c.args[0]) << " " << c.remembered.value_or("none");
    }
}

}  // namespace
}  // namespace vantoril::agents
