// The agents and plans lists of the remote workspace view: each element is
// read on its own by the shared entry readers, and one that does not read is
// left out.
#include <gtest/gtest.h>

#include "features/remote_workspace/remote_workspace_sections.h"
#include "json/text_reader.h"

namespace vantoril::window {
namespace {

// A text that does not parse is reported here and gives a default value, so the caller goes on
// without taking the value of a failed result.
json::Value list_document(std::string_view text) {
    auto v = json::parse(text);
    EXPECT_TRUE(v.ok()) << text;
    return v.ok() ? std::move(v).value() : json::Value();
}

// An agent is listed only if its id is an unsigned integer, its name a string and "active" the
// boolean true. An empty name is allowed and becomes "Agent" with the id, as in "Agent 0"; a
// missing or null name is not, and 7.0 does not pass for the integer 7.
TEST(RemoteListEntries, ActiveAgentsWhoseEntriesRead) {
    const struct {
        const char* element;
        std::optional<std::string> title;  // none: no line
    } cases[] = {
        {R"({"id": 7, "display_name": "Ada", "active": true, "provider": "codex"})", "Ada"},
        {R"({"id": 0, "display_name": "", "active": true})", "Agent 0"},
        {R"({"id": 7, "active": true})", std::nullopt},
        {R"({"id": 7, "display_name": null, "active": true})", std::nullopt},
        {R"({"id": 7, "display_name": 5, "active": true})", std::nullopt},
        {R"({"id": -7, "display_name": "Ada", "active": true})", std::nullopt},
        {R"({"id": 7.0, "display_name": "Ada", "active": true})", std::nullopt},
        {R"({"id": "7", "display_name": "Ada", "active": true})", std::nullopt},
        {R"({"id": 7, "display_name": "Ada"})", std::nullopt},
        {R"({"id": 7, "display_name": "Ada", "active": 1})", std::nullopt},
        {R"("Ada")", std::nullopt},
    };
    // Each element stands in front of a good entry, "Bo". An unreadable element must cost only its
    // own line, so "Bo" is expected in each case, and last, which also checks that the document's
    // order is kept.
    for (const auto& c : cases) {
        const json::Value manager = list_document(std::string(R"({"agents": [)") + c.element +
                                           R"(, {"id": 9, "display_name": "Bo", "active": true}]})");
        const std::vector<RemoteListLine> lines = remote_agent_lines(&manager);
        std::vector<std::string> titles;
        for (const RemoteListLine& line : lines) titles.push_back(line.title);
        std::vector<std::string> expected;
        if (c.title) expected.push_back(*c.title);
        expected.push_back("Bo");
        EXPECT_EQ(titles, expected) << c.element;
    }
}

// Name, title, "bytes" and "updated" are required, and the two numbers must be unsigned integers:
// "12" as text or -1 drops the plan. The revision is optional, and one of the wrong type, such as
// 3, does not drop the entry.
TEST(RemoteListEntries, PlansOfThePlansDocumentWhoseEntriesRead) {
    const struct {
        const char* element;
        bool listed;
    } cases[] = {
        {R"({"name": "road", "title": "Road map", "bytes": 12, "updated": 1700, "revision": "r1"})", true},
        {R"({"name": "road", "title": "Road map", "bytes": 12, "updated": 1700})", true},
        {R"({"name": "road", "title": "Road map", "bytes": 12, "updated": 1700, "revision": 3})", true},
        {R"({"name": "road", "title": "Road map", "bytes": "12", "updated": 1700})", false},
        {R"({"name": "road", "title": "Road map", "updated": 1700})", false},
        {R"({"name": "road", "title": "Road map", "bytes": 12, "updated": -1})", false},
        {R"({"name": "road", "bytes": 12, "updated": 1700})", false},
        {R"({"title": "Road map", "bytes": 12, "updated": 1700})", false},
        {R"(5)", false},
    };
    // As with the agents, a good entry follows the one under test, so a reader that gave up at the
    // first bad element would lose "quay" and fail.
    for (const auto& c : cases) {
        const json::Value plans = list_document(std::string(R"({"plans": [)") + c.element +
                                         R"(, {"name": "quay", "title": "Quay", "bytes": 1, "updated": 2}]})");
        const std::vector<RemoteListLine> lines = remote_plan_lines(&plans, nullptr);
        // The line's title carries the plan's name and its detail the plan's title, so the pair
        // for the first case is "road" and "Road map". Comparing both catches a swap of the two.
        std::vector<std::pair<std::string, std::string>> shown;
        for (const RemoteListLine& line : lines) shown.emplace_back(line.title, line.detail);
        std::vector<std::pair<std::string, std::string>> expected;
        if (c.listed) expected.emplace_back("road", "Road map");
        expected.emplace_back("quay", "Quay");
        EXPECT_EQ(shown, expected) << c.element;
    }
}

}  // namespace
}  // namespace vantoril::window
