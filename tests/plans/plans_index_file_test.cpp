// plans-index.json: what is read and refused, what is written, and the
// validation rules in their order.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "plans/plan_files.h"
#include "plans/plans_index.h"
#include "support/files.h"

namespace vantoril::plans {
namespace {

namespace fs = std::filesystem;
using manager::PlanCompletion;
using manager::PlanStatus;
using manager::PlanWaiver;

// Sixteen bytes is a length the completion rules accept. The rules table below drops one byte from
// this value and expects a refusal, so changing its length would also break the tests that need a
// valid completion.
const std::string kIndexRev = "0123456789abcdef";

// Gives the smallest entry that passes validation. The tests then break or extend one part of it
// at a time. The metadata revision is 1 because zero is refused, and the status keeps its default,
// which the writer test expects to see as "active".
PlanMetadata index_entry(std::string name = "spec") {
    PlanMetadata p;
    p.workspace_id = 3;
    p.name = std::move(name);
    p.metadata_revision = 1;
    return p;
}

// A completion that passes every bound with its note and waivers left empty. Cases that test a
// single completion rule start from it, so that rule alone can cause the refusal.
PlanCompletion done_record() {
    PlanCompletion c;
    c.actor = "user";
    c.completed_at = 10;
    c.content_revision = kIndexRev;
    return c;
}

TEST(PlansIndexRead, AcceptedAndRefusedFiles) {
    struct Case {
        const char* name;
        std::string text;
        std::string result;  // "ok", or the start of the error text
    };
    // This is the JSON form of index_entry(). The end of the test compares the two, so the
    // workspace, name, status and revision must be changed in both places together.
    const std::string plan = R"({"workspace_id": 3, "name": "spec", "status": "active", "metadata_revision": 1})";
    // The earlier refusals concern the form of the JSON: its keys, its variants and what follows
    // the root. The last three are well-formed files whose values break a rule, and they expect
    // the same messages that validate_plans_index gives.
    const std::vector<Case> cases = {
        {"only the version", R"({"version": 1})", "ok"},
        {"keys in any order", R"({"plans": [], "version": 1})", "ok"},
        {"an entry with only its required keys", R"({"version": 1, "plans": [)" + plan + "]}", "ok"},
        {"an enumeration as a one-key object",
         R"({"version": 1, "plans": [{"workspace_id": 3, "name": "spec", "status": {"active": null},)"
         R"( "metadata_revision": 1}]})",
         "ok"},
        {"trailing white space", "{\"version\": 1}\n \t\n", "ok"},
        {"a third root key", R"({"version": 1, "plans": [], "extra": 1})", "unknown field `extra`"},
        {"a key given twice", R"({"version": 1, "version": 1})", "duplicate field `version`"},
        {"no version", R"({"plans": []})", "missing field `version`"},
        {"something after the root", R"({"version": 1} {})", "trailing characters"},
        {"an entry without its revision",
         R"({"version": 1, "plans": [{"workspace_id": 3, "name": "spec", "status": "active"}]})",
         "missing field `metadata_revision`"},
        {"an unknown status",
         R"({"version": 1, "plans": [{"workspace_id": 3, "name": "spec", "status": "done", "metadata_revision": 1}]})",
         "unknown variant `done`"},
        {"version 2", R"({"version": 2})", "Unsupported or oversized plans index"},
        {"a zero revision",
         R"({"version": 1, "plans": [{"workspace_id": 3, "name": "spec", "status": "active", "metadata_revision": 0}]})",
         "Plans index contains invalid or duplicate metadata"},
        {"a bad plan name",
         R"({"version": 1, "plans": [{"workspace_id": 3, "name": "../x", "status": "active", "metadata_revision": 1}]})",
         validate_plan_name("../x").error()},
    };
    test::TempDir dir;
    const fs::path path = fs::path(dir.path()) / "plans-index.json";
    for (const Case& c : cases) {
        // Each case overwrites the same file, so a result can come only from the text written just
        // before it.
        test::write_file(path, c.text);
        auto read = load_plans_index(path);
        if (c.result == "ok") {
            EXPECT_TRUE(read.ok()) << c.name << ": " << read.error();
        } else {
            // The next line reads error(), which has a meaning only for a refused file. The
            // assertion therefore ends the test at the first file wrongly accepted, and the cases
            // after it do not run.
            ASSERT_FALSE(read.ok()) << c.name;
            EXPECT_TRUE(read.error().starts_with(c.result)) << c.name << ": " << read.error();
        }
    }
    // An absent "plans" key reads as an empty list. The result equals a default-constructed index,
    // so the default version must be the accepted one, 1.
    test::write_file(path, R"({"version": 1})");
    EXPECT_EQ(*load_plans_index(path), PlanIndex{});
    // Keys left out of an entry take the defaults of PlanMetadata. Comparing with index_entry()
    // checks this for all its fields at once.
    test::write_file(path, R"({"version": 1, "plans": [)" + plan + "]}");
    EXPECT_EQ(load_plans_index(path)->plans, std::vector{index_entry()});
}

TEST(PlansIndexRead, SizeBound) {
    test::TempDir dir;
    const fs::path path = fs::path(dir.path()) / "plans-index.json";
    std::string text = R"({"version": 1})";
    // Pads the smallest valid file with spaces. Trailing white space is accepted, so the file
    // stays valid at any length and only the size bound can refuse it.
    text.resize(kPlansIndexLimit, ' ');
    test::write_file(path, text);
    auto exact = load_plans_index(path);
    EXPECT_TRUE(exact.ok()) << exact.error();
    // One byte past the limit is refused, while the file of exactly kPlansIndexLimit bytes was
    // read. The bound is inclusive.
    test::write_file(path, text + " ");
    EXPECT_EQ(load_plans_index(path).error(), "Plans index exceeds 2 MiB");
    // A file that does not exist is no failure: it reads as the default, empty index. The folder
    // put at the same path next is a failure, so "absent" and "cannot be read" stay apart.
    fs::remove(path);
    EXPECT_EQ(*load_plans_index(path), PlanIndex{});
    fs::create_directory(path);
    EXPECT_FALSE(load_plans_index(path).ok()) << "a folder in its place is a read failure";
}

TEST(PlansIndexWrite, EveryKeyInOrderWithNulls) {
    test::TempDir dir;
    // Neither "a" nor "b" exists yet, so the save has to create the folders above the file.
    const fs::path path = fs::path(dir.path()) / "a" / "b" / "plans-index.json";
    PlanIndex index;
    index.plans.push_back(index_entry());
    PlanMetadata done = index_entry("done");
    done.status = PlanStatus::Complete;
    done.completion = done_record();
    // The values differ from field to field (5, "why", "me", 9), so a writer that swapped two of
    // them would fail the text comparison below.
    done.completion->waivers.push_back(PlanWaiver{5, manager::PlanLinkRole::Evidence, "why", "me", 9});
    done.owner_group_id = 4;
    index.plans.push_back(done);
    ASSERT_TRUE(save_plans_index(path, index).ok());
    const std::string text = test::read_file(path);
    // Both sides are cut to the same 300 bytes, so the second entry does not matter here. Unset
    // optionals must be written as null, and empty lists and strings in their empty form. None of
    // these keys may be left out.
    EXPECT_EQ(text.substr(0, 300),
              std::string("{\n  \"version\": 1,\n  \"plans\": [\n    {\n      \"workspace_id\": 3,\n"
                          "      \"name\": \"spec\",\n      \"status\": \"active\",\n      \"metadata_revision\": 1,\n"
                          "      \"completion\": null,\n      \"owner_group_id\": null,\n      \"reopen_history\": [],\n"
                          "      \"last_seen_title\": \"\",\n      \"last_seen_content_revision\": \"\",\n"
                          "      \"orphaned\": false\n    },\n")
                  .substr(0, 300));
    // The completed entry lies deeper in the text, so it is searched for, not compared at an
    // offset. The fragment runs on to the owner key, which fixes the order of the keys and the
    // indentation of the nested waiver as well.
    EXPECT_NE(text.find("\"completion\": {\n        \"actor\": \"user\",\n        \"completed_at\": 10,\n"
                        "        \"content_revision\": \"0123456789abcdef\",\n        \"note\": \"\",\n"
                        "        \"waivers\": [\n          {\n            \"task_id\": 5,\n"
                        "            \"role\": \"evidence\",\n            \"reason\": \"why\",\n"
                        "            \"actor\": \"me\",\n            \"recorded_at\": 9\n          }\n        ],\n"
                        "        \"invalidated\": null\n      },\n      \"owner_group_id\": 4,"),
              std::string::npos)
        << text;
    EXPECT_TRUE(text.ends_with("}\n  ]\n}")) << "no newline after the closing brace";
    // Reading the file back must give an equal index, so the nested completion, its waiver and the
    // owner survive the round trip.
    EXPECT_EQ(*load_plans_index(path), index);
    // Only the index is left in the folder: the temporary file was moved.
    EXPECT_EQ(std::distance(fs::directory_iterator(path.parent_path()), fs::directory_iterator()), 1);

    // A bare file name has no folder part and is refused. The index passed is the one just saved,
    // so the path is the only reason.
    EXPECT_EQ(save_plans_index("plans-index.json", index).error(), "Invalid plans index path");

    // A configuration folder reached through a link is written like any other.
    const fs::path linked = fs::path(dir.path()) / "linked";
    // The link points at the folder that already holds the index. The save goes through the link,
    // and the check reads the real path.
    fs::create_directory_symlink(path.parent_path(), linked);
    // Dropping an entry makes the new content differ from the file already there. Otherwise the
    // last check would pass even if the save through the link wrote nothing.
    index.plans.pop_back();
    const auto through_link = save_plans_index(linked / "plans-index.json", index);
    ASSERT_TRUE(through_link.ok()) << through_link.error();
    EXPECT_EQ(*load_plans_index(path), index);
}

TEST(PlansIndexWrite, SizeBoundAndRefusalsKeepTheFile) {
    test::TempDir dir;
    const fs::path path = fs::path(dir.path()) / "plans-index.json";
    PlanIndex small;
    small.plans.push_back(index_entry());
    ASSERT_TRUE(save_plans_index(path, small).ok());
    // The exact bytes are kept because each refused save below must leave the existing file as it
    // was, not merely still readable.
    const std::string before = test::read_file(path);

    // The titles alone take 5000 × 500 = 2,500,000 bytes, more than the 2,097,152 of 2 MiB. Each
    // title has the longest accepted length and the names p0 to p4999 are distinct, so no other
    // rule is broken.
    PlanIndex big;
    for (int i = 0; i < 5000; ++i) {
        PlanMetadata p = index_entry("p" + std::to_string(i));
        p.last_seen_title = std::string(500, 't');
        big.plans.push_back(std::move(p));
    }
    // Shows that the big index passes the rules. The refusal that follows can then come only from
    // the size of the written text.
    ASSERT_TRUE(validate_plans_index(big).ok());
    EXPECT_EQ(save_plans_index(path, big).error(), "Plans index exceeds 2 MiB");
    EXPECT_EQ(test::read_file(path), before);

    PlanIndex bad = small;
    // Here the size is fine and a rule is broken. The save must report the validator's own message
    // and must not touch the file.
    bad.plans[0].status = PlanStatus::Complete;
    EXPECT_EQ(save_plans_index(path, bad).error(), "A complete plan must retain its completion metadata");
    EXPECT_EQ(test::read_file(path), before);
}

TEST(PlansIndexRules, FirstBrokenRuleDecides) {
    struct Case {
        const char* name;
        // Applied to a fresh index holding one valid entry, so a case states only what it changes.
        std::function<void(PlanIndex&)> change;
        std::string result;
    };
    const std::string invalid = "Plans index contains invalid or duplicate metadata";
    const std::string bounds = "Plan completion metadata exceeds bounds";
    const std::string waiver = "A waiver requires a bounded reason and actor";
    // The return type is spelled out because a deduced one would drop the reference. The cases
    // would then change a copy and the index would stay valid.
    auto first = [](PlanIndex& i) -> PlanMetadata& { return i.plans[0]; };
    // Leaves the status active. The waiver cases therefore also show that a completion's waivers
    // are checked on a plan that is not complete.
    auto with_waiver = [](PlanIndex& i, std::string reason, std::string actor) {
        i.plans[0].completion = done_record();
        i.plans[0].completion->waivers.push_back(PlanWaiver{1, manager::PlanLinkRole::Deliverable, reason, actor, 0});
    };
    const std::vector<Case> cases = {
        {"valid", [](PlanIndex&) {}, "ok"},
        {"version 0", [](PlanIndex& i) { i.version = 0; }, "Unsupported or oversized plans index"},
        {"zero workspace", [&](PlanIndex& i) { first(i).workspace_id = 0; }, invalid},
        {"same name in another workspace",
         [](PlanIndex& i) {
             // The uniqueness rule covers the pair of workspace and name. Moving the copy to
             // workspace 4 makes it legal, while the next case keeps both parts equal and is
             // refused.
             i.plans.push_back(i.plans[0]);
             i.plans[1].workspace_id = 4;
         },
         "ok"},
        {"the same pair twice", [](PlanIndex& i) { i.plans.push_back(i.plans[0]); }, invalid},
        {"name checked before the ids",
         [&](PlanIndex& i) {
             // Two rules are broken at once, and the expected text is that of the name rule. This
             // fixes the order of the checks and not only their presence.
             first(i).name = "";
             first(i).workspace_id = 0;
         },
         validate_plan_name("").error()},
        {"16 reopen records", [&](PlanIndex& i) { first(i).reopen_history.resize(16); }, "ok"},
        {"17 reopen records", [&](PlanIndex& i) { first(i).reopen_history.resize(17); }, invalid},
        {"title of 500 bytes", [&](PlanIndex& i) { first(i).last_seen_title.assign(500, 't'); }, "ok"},
        {"title of 501 bytes", [&](PlanIndex& i) { first(i).last_seen_title.assign(501, 't'); }, invalid},
        {"content revision of 17 bytes", [&](PlanIndex& i) { first(i).last_seen_content_revision.assign(17, 'a'); },
         invalid},
        {"complete without completion", [&](PlanIndex& i) { first(i).status = PlanStatus::Complete; },
         "A complete plan must retain its completion metadata"},
        {"complete with an invalidated completion",
         [&](PlanIndex& i) {
             first(i).status = PlanStatus::Complete;
             first(i).completion = done_record();
             // A complete plan needs its completion record, but the record may be invalidated.
             // Here the invalidation holds only an empty text and a zero, and the index still
             // passes.
             first(i).completion->invalidated = manager::CompletionInvalidation{"", 0};
         },
         "ok"},
        {"active with a completion", [&](PlanIndex& i) { first(i).completion = done_record(); }, "ok"},
        {"active with a 15-byte completion revision",
         [&](PlanIndex& i) {
             first(i).completion = done_record();
             // Cuts the revision from 16 bytes to 15. The entry is active, so the bounds apply
             // whenever a completion is present, whatever the status.
             first(i).completion->content_revision.pop_back();
         },
         bounds},
        {"blank completion actor",
         [&](PlanIndex& i) {
             first(i).completion = done_record();
             // The last character is a no-break space. The blank check must count it as white
             // space along with the space and the tab.
             first(i).completion->actor = " \t\u00A0";
         },
         bounds},
        {"completion actor of 201 bytes",
         [&](PlanIndex& i) {
             first(i).completion = done_record();
             first(i).completion->actor.assign(201, 'a');
         },
         bounds},
        {"note of 4000 bytes",
         [&](PlanIndex& i) {
             first(i).completion = done_record();
             first(i).completion->note.assign(4000, 'n');
         },
         "ok"},
        {"note of 4001 bytes",
         [&](PlanIndex& i) {
             first(i).completion = done_record();
             first(i).completion->note.assign(4001, 'n');
         },
         bounds},
        {"1001 waivers",
         [&](PlanIndex& i) {
             first(i).completion = done_record();
             // Each of these waivers would pass on its own, so their number is what breaks the
             // bound.
             first(i).completion->waivers.assign(1001, PlanWaiver{1, {}, "r", "a", 0});
         },
         bounds},
        {"a bounded waiver", [&](PlanIndex& i) { with_waiver(i, std::string(2000, 'r'), std::string(200, 'a')); },
         "ok"},
        {"waiver reason blank", [&](PlanIndex& i) { with_waiver(i, "  ", "a"); }, waiver},
        {"waiver reason of 2001 bytes", [&](PlanIndex& i) { with_waiver(i, std::string(2001, 'r'), "a"); }, waiver},
        {"waiver actor blank", [&](PlanIndex& i) { with_waiver(i, "r", ""); }, waiver},
        {"waiver actor of 201 bytes", [&](PlanIndex& i) { with_waiver(i, "r", std::string(201, 'a')); }, waiver},
    };
    for (const Case& c : cases) {
        PlanIndex index;
        index.plans.push_back(index_entry());
        c.change(index);
        auto r = validate_plans_index(index);
        // The whole message is compared here, unlike in the read table above, where only its start
        // is.
        EXPECT_EQ(r ? std::string("ok") : r.error(), c.result) << c.name;
    }
}

TEST(PlansIndexLookup, ExactPairInListOrder) {
    PlanIndex index;
    // The two names differ only in case and share a workspace, so a lookup that ignored case would
    // return the first entry for both.
    index.plans = {index_entry("spec"), index_entry("Spec")};
    index.plans[1].workspace_id = 3;
    // Comparing addresses shows that the lookup returns a pointer into index.plans and not to a
    // copy. As with any pointer into a vector, it must not be kept while the list grows.
    EXPECT_EQ(find_plan_index_entry(index, 3, "spec"), &index.plans[0]);
    EXPECT_EQ(find_plan_index_entry(index, 3, "Spec"), &index.plans[1]);
    EXPECT_EQ(find_plan_index_entry(index, 4, "spec"), nullptr);
    EXPECT_EQ(find_plan_index_entry(index, 3, "spec "), nullptr);
}

}  // namespace
}  // namespace vantoril::plans
