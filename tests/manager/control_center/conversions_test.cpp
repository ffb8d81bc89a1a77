// The small conversions and selections beside the document: event digests,
// request settlement, least-recently-used selection and plan list entries.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <memory>
#include <mutex>

#include "json/writer.h"
#include "manager/control_center/lru_selection.h"
#include "support/files.h"
#include "support/json_text.h"

namespace vantoril::manager::control_center {
namespace {

namespace fs = std::filesystem;
using json::Array;
using json::Value;
using test::parse_json;

// ---- settlement of pending application requests

// ---- least-recently-used selection

struct Document {
    // The cases fill this as seconds then nanoseconds, and seconds weigh first: {3, 9} is older
    // than {4, 0}, while {3, 1} is older than {3, 2}.
    MonotonicInstant last_used;
    // Defaults to true, so a row that gives only an instant describes a subscribed document.
    bool subscribed = true;
};

TEST(LeastRecentlyUsed, Selection) {
    using Documents = std::map<std::string, Document>;
    struct Case {
        const char* name;
        // A std::map is ordered by key whatever order a row lists its entries in, so the tie row
        // that lists b before a still expects a.
        Documents documents;
        std::optional<std::string> subscribed_pick;
        // Goes only to the second selection. The rows with x name a key their map does not hold,
        // so nothing is spared and both picks agree.
        std::string spared;
        std::optional<std::string> other_pick;
    } cases[] = {
        {"empty", {}, std::nullopt, "a", std::nullopt},
        {"none subscribed", {{"a", {{1, 0}, false}}, {"b", {{2, 0}, false}}}, std::nullopt, "x", std::nullopt},
        {"oldest by seconds", {{"a", {{5, 0}}}, {"b", {{3, 9}}}, {"c", {{4, 0}}}}, "b", "x", "b"},
        {"oldest by nanoseconds", {{"a", {{3, 2}}}, {"b", {{3, 1}}}}, "b", "x", "b"},
        {"tie keeps the smaller key", {{"b", {{3, 1}}}, {"a", {{3, 1}}}}, "a", "x", "a"},
        {"unsubscribed oldest skipped", {{"a", {{1, 0}, false}}, {"b", {{9, 0}}}}, "b", "x", "b"},
        {"spared key skipped", {{"a", {{1, 0}}}, {"b", {{9, 0}}}}, "a", "a", "b"},
        {"only the spared key", {{"a", {{1, 0}}}, {"b", {{0, 0}, false}}}, "a", "a", std::nullopt},
    };
    for (const Case& c : cases) {
        const auto* picked = least_recent_subscribed_document(c.documents);
        // A null pointer means nothing qualified; turning the result into an optional key lets one
        // comparison cover both outcomes.
        EXPECT_EQ(picked ? std::optional(picked->first) : std::nullopt, c.subscribed_pick) << c.name;
        const auto* other = least_recent_other_document(c.documents, c.spared);
        EXPECT_EQ(other ? std::optional(other->first) : std::nullopt, c.other_pick) << c.name;
    }
}

// ---- provider text

}  // namespace
}  // namespace vantoril::manager::control_center
