// Assignment texts of managed tasks against golden texts, and the check for
// placeholder tasks of the older launch path.
#include <gtest/gtest.h>

#include <string>

#include "manager/assignment_prompt.h"
#include "base/digests.h"
#include "support/files.h"

namespace vantoril::manager {
namespace {

// The path starts from VANTORIL_SOURCE_DIR, so fixtures are looked up in the source tree and not
// in the directory the test happens to run from.
std::string golden(const char* name) {
    return test::read_file(std::string(VANTORIL_SOURCE_DIR) + "/tests/manager/fixtures/" + name);
}

// Sets no plan reference, state, attempt, review or links, so those fields keep their defaults.
ManagedTask plain_task() {
    ManagedTask t;
    t.id = 7;
    t.title = "Write the parser";
    t.description = "Parse the files.";
    t.acceptance_criteria = "Tests pass.";
    return t;
}

// A task sent back by its review, its description moved into a plan file, a
// deliverable plan linked before the implementation spec.
ManagedTask full_task() {
    ManagedTask t;
    t.id = 12;
    t.title = "Build the parser";
    t.description = "inline text that is not used";
    // The reference wins over the inline description above, whose text must not reach the prompt.
    // The title carries a two-byte character.
    t.description_ref = PlanFieldReference{"parser-spec", "0123456789abcdef", 3, 4096, "Parse \xC3\xA9very file"};
    t.acceptance_criteria = "All tests pass";
    t.state = ManagedTaskState::ChangesRequested;
    t.attempt = 1;
    // The empty first field goes with "reviewer 0" in the expected feedback header, and the 5
    // comes back there as task revision 5 and in the retrieval command.
    t.last_review = ReviewRecord{std::nullopt, false, "Please add tests for \"edge\" cases.", 5};
    // The order matters: a lookup that ignores the role would pick "results", and one that keeps
    // the last match would pick "other-spec".
    t.plan_links = {
        PlanLink{"results", PlanLinkRole::Deliverable, PlanLinkRequirement::Required, "ffffffffffffffff", 1, 1},
        PlanLink{"parser-spec", PlanLinkRole::ImplementationSpec, PlanLinkRequirement::Required, "0123456789abcdef", 2,
                 2},
        PlanLink{"other-spec", PlanLinkRole::ImplementationSpec, PlanLinkRequirement::Required, "eeeeeeeeeeeeeeee", 3,
                 3},
    };
    return t;
}

TaskStepJournal journal() {
    // The steps are in three different states, and only the one in progress carries a number, so
    // the golden text covers steps with and without it.
    return TaskStepJournal{12, 1, 7, 5,
                           {TaskStep{"write code", TaskStepState::InProgress, 5}, TaskStep{"run tests", TaskStepState::NotStarted, {}},
                            TaskStep{"docs", TaskStepState::Skipped, {}}},
                           false};
}

TEST(AssignmentPrompt, MatchesGoldenTexts) {
    // The whole text is compared, so any change of wording in the prompt has to be made in the
    // fixtures too.
    EXPECT_EQ(compose_assignment_prompt(plain_task(), 1, 2, std::nullopt), golden("assignment-plain.txt"));
    EXPECT_EQ(compose_assignment_prompt(full_task(), 2, 6, journal()), golden("assignment-full.txt"));
}

TEST(AssignmentPrompt, ReviewPieceOnlyForARejectedReviewOfChangesRequested) {
    // Both pieces stand in one search string, which matches only if nothing was written between
    // the criteria and the journal line.
    const std::string criteria_then_journal = "\nAcceptance criteria: All tests pass\nPrior-attempt step journal: absent.";
    ManagedTask accepted = full_task();
    // Each of the three tasks breaks just one condition for the feedback piece: the review was a
    // rejection, the state is ChangesRequested, and a review exists at all.
    accepted.last_review->accepted = true;
    ManagedTask other_state = full_task();
    other_state.state = ManagedTaskState::Running;
    ManagedTask no_review = full_task();
    no_review.last_review.reset();
    for (const ManagedTask* t : {&accepted, &other_state, &no_review}) {
        std::string text = compose_assignment_prompt(*t, 2, 6, std::nullopt);
        EXPECT_NE(text.find(criteria_then_journal), std::string::npos) << text;
        EXPECT_EQ(text.find("Review feedback"), std::string::npos);
    }
    // A journal without steps is not the same as no journal: its heading is still written,
    // followed directly by the blank line before the workflow piece, where std::nullopt gives
    // "absent."
    TaskStepJournal empty = journal();
    empty.steps.clear();
    std::string text = compose_assignment_prompt(accepted, 2, 6, empty);
    EXPECT_NE(text.find("\nAcceptance criteria: All tests pass\nPrior-attempt worker-reported journal (attempt 1, "
                        "unverified; re-check effects before resuming and do not assume the next step began):\n"
                        "\nMANDATORY durable workflow: "),
              std::string::npos)
        << text;
}

TEST(AssignmentPrompt, LongFeedbackIsTruncatedOnACharacterBoundary) {
    struct Case {
        std::string rationale;
        std::size_t shown;  // bytes shown, or the whole length when not truncated
        bool truncated;
    };
    // At most 2048 bytes are shown, and a cut inside a character moves back to its start. Each
    // truncated row is 2049 bytes long: 2047 + 2 shows 2047, as the last character would be split;
    // 2046 + 2 + 1 shows 2048, as that character ends right at the limit; 2046 + 3 goes back two
    // bytes to 2046.
    for (const auto& c : {
             Case{std::string(2048, 'a'), 2048, false},
             Case{std::string(2049, 'a'), 2048, true},
             Case{std::string(2047, 'a') + "\xC3\xA9", 2047, true},  // U+00E9 straddles byte 2048
             Case{std::string(2046, 'a') + "\xC3\xA9" + "b", 2048, true},
             Case{std::string(2046, 'a') + "\xE2\x82\xAC", 2046, true},  // three-byte U+20AC
         }) {
        ManagedTask t = full_task();
        t.last_review->rationale = c.rationale;
        std::string text = compose_assignment_prompt(t, 2, 6, std::nullopt);
        // The digest and the byte count cover the full rationale even when only part of it is
        // shown, so the header identifies the stored text and not the excerpt.
        const std::string digest = base::fnv1a_hex_digest(c.rationale);
        const std::string header = "\nReview feedback for prior attempt 1 (reviewer 0, task revision 5, feedback revision " +
                                   digest + ", " + std::to_string(c.rationale.size()) + " bytes):\n";
        auto at = text.find(header);
        ASSERT_NE(at, std::string::npos) << c.rationale.size();
        std::string rest = text.substr(at + header.size());
        if (!c.truncated) {
            // The extra byte checks the line break that closes feedback shown in full.
            EXPECT_EQ(rest.substr(0, c.rationale.size() + 1), c.rationale + "\n");
            continue;
        }
        // The notice gives the retrieval twice, as key=value pairs and as a JSON bridge call, both
        // with the same digest. The offset is 0, so fetching starts at the beginning and not at
        // the cut.
        const std::string tail =
            "\n[REVIEW FEEDBACK TRUNCATED: showing " + std::to_string(c.shown) + " of " +
            std::to_string(c.rationale.size()) +
            " bytes; the remainder was not silently discarded.]\nRetrieve the complete immutable rationale with "
            "quarryden_report operation=read_feedback, task_id=12, review_task_revision=5, expected_feedback_revision=" +
            digest +
            ", offset=0. Bridge invocation: printf '%s' '{\"operation\":\"read_feedback\",\"task_id\":12,"
            "\"review_task_revision\":5,\"expected_feedback_revision\":\"" +
            digest +
            "\",\"offset\":0}' | \"$BRINMARSH_QUARRYDEN_EXE\" --quarryden-tool quarryden_report - feedback-12-5-1 .\n"
            "\nPrior-attempt step journal: absent.";
        EXPECT_EQ(rest.substr(0, c.shown), c.rationale.substr(0, c.shown));
        // Comparing from byte `shown` on proves that the notice follows the last whole character
        // directly, without a stray partial byte.
        EXPECT_EQ(rest.substr(c.shown, tail.size()), tail) << c.rationale.size();
    }
}

TEST(AssignmentPrompt, PlanContractNamesTheFirstImplementationSpec) {
    ManagedTask t = full_task();
    std::string text = compose_assignment_prompt(t, 2, 6, std::nullopt);
    EXPECT_NE(text.find("Implementation plan already linked: plans/parser-spec.md at pinned revision 0123456789abcdef."),
              std::string::npos);
    // The second implementation spec is left out of the whole text, not just out of the plan
    // sentence.
    EXPECT_EQ(text.find("other-spec"), std::string::npos);
    EXPECT_EQ(text.find("inline text that is not used"), std::string::npos);
}

TEST(AssignmentPrompt, LegacyLaunchTasks) {
    struct Case {
        const char* title;
        std::string criteria;
        bool has_ref;
        bool legacy;
    };
    // A task counts as legacy when its title starts with "Task for ", its criteria equal the
    // placeholder exactly and it has no criteria reference. The match is case-sensitive and needs
    // the trailing space, but nothing has to follow it.
    const std::string placeholder(kLaunchPlaceholderCriteria);
    for (const auto& c : {
             Case{"Task for builder", placeholder, false, true},
             Case{"Task for ", placeholder, false, true},
             Case{"Task for", placeholder, false, false},
             Case{"Task for builder", placeholder + "\n", false, false},
             Case{"Task for builder", placeholder, true, false},
             Case{"task for builder", placeholder, false, false},
         }) {
        ManagedTask t;
        t.title = c.title;
        t.acceptance_criteria = c.criteria;
        t.description = "anything";
        // An empty reference is enough: its presence decides, not its content.
        if (c.has_ref) t.acceptance_criteria_ref = PlanFieldReference{};
        EXPECT_EQ(is_legacy_launch_task(t), c.legacy) << c.title;
    }
    // The rows above take the placeholder from the constant itself and would follow an edit of it;
    // the fixed length catches one that changes its size.
    EXPECT_EQ(kLaunchPlaceholderCriteria.size(), 58u);
}

}  // namespace
}  // namespace vantoril::manager
