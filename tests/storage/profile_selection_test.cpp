/*
 * Feeds argument lists to scan_candidate_profile_option and checks either the optional root it
 * finds or its exact refusal text.
 */
#include <gtest/gtest.h>

#include "storage/profile.h"

namespace vantoril::storage {
namespace {

TEST(CandidateProfileOption, Scan) {
    struct Case {
        std::vector<std::string> args;
        std::string failure;  // empty: success
        // Empty on success means that the option was not given, which is different from a refusal.
        std::optional<std::string> value;
    };
    // A value may start with one dash, as "-x" and "-" do, but "--" or the option itself in that
    // place counts as a missing value. A repeat is reported before its own value is looked for: a
    // second option at the end of the list gives "more than once", not "missing". Longer and
    // shorter words are told apart by prefix, so "--candidate-profiles" is refused while
    // "--candidate-profil" is ignored.
    const Case cases[] = {
        {{"vantoril"}, "", std::nullopt},
        {{"vantoril", "--mcp-server"}, "", std::nullopt},
        {{"--candidate-profile-root"}, "", std::nullopt},  // the program path is skipped
        {{"vantoril", "--candidate-profile-root", "/p"}, "", "/p"},
        {{"vantoril", "--candidate-profile-root", "-x"}, "", "-x"},
        {{"vantoril", "--candidate-profile-root", "-"}, "", "-"},
        {{"vantoril", "--candidate-profile-root"}, "Candidate profile root is missing", {}},
        {{"vantoril", "--candidate-profile-root", "--"}, "Candidate profile root is missing", {}},
        {{"vantoril", "--candidate-profile-root", "/a", "--candidate-profile-root"},
         "Candidate profile specified more than once", {}},
        {{"vantoril", "--candidate-profile-root", "/a", "--candidate-profile-root", "/a"},
         "Candidate profile specified more than once", {}},
        {{"vantoril", "--candidate-profile-root=/a"}, "Unknown candidate profile option", {}},
        {{"vantoril", "--candidate-profile"}, "Unknown candidate profile option", {}},
        {{"vantoril", "--candidate-profiles"}, "Unknown candidate profile option", {}},
        {{"vantoril", "--candidate-profil"}, "", std::nullopt},
        {{"vantoril", "--CANDIDATE-PROFILE-ROOT", "/a"}, "", std::nullopt},
        {{"vantoril", "--candidate-profile-root", "--candidate-profile-root"}, "Candidate profile root is missing", {}},
    };
    for (const auto& c : cases) {
        auto result = scan_candidate_profile_option(c.args);
        if (c.failure.empty()) {
            ASSERT_TRUE(result.ok()) << ::testing::PrintToString(c.args) << result.error();
            EXPECT_EQ(result.value(), c.value);
        } else {
            ASSERT_FALSE(result.ok()) << ::testing::PrintToString(c.args);
            EXPECT_EQ(result.error(), c.failure);
        }
    }
}

}  // namespace
}  // namespace vantoril::storage
