// Records of a shared workspace's manager document read from parsed values.
#include <gtest/gtest.h>

#include <string>

#include "json/record.h"
#include "support/json_text.h"
#include "workspace_net/remote_documents.h"

namespace vantoril::workspace_net {
namespace {

TEST(ManagerDocumentRecords, SnapshotGauge) {
    struct Case {
        std::string input, result;
    };
    const Case cases[] = {
        {R"({"pending":true,"limit":1000})", "ok"},
        {R"({"bytes":null,"pending":true,"limit":1000,"extra":[1]})", "ok"},
        {"[null,true,1000]", "ok"},
        {"[true,1000]", "invalid type: boolean `true`, expected usize"},
        {R"({"pending":true,"limit":-1})", "invalid value: integer `-1`, expected usize"},
        {R"({"bytes":-1,"pending":true,"limit":1})", "invalid value: integer `-1`, expected usize"},
        {R"({"limit":1})", "missing field `pending`"},
        {"[null,true]", "invalid length 2, expected struct SnapshotGauge with 3 elements"},
        {"5", "invalid type: integer `5`, expected struct SnapshotGauge"},
    };
    for (const Case& c : cases) {
        auto r = json::read_from_value<SnapshotGauge>(test::parse_json(c.input));
        EXPECT_EQ(r ? "ok" : r.error(), c.result) << c.input;
    }
    auto object = json::read_from_value<SnapshotGauge>(test::parse_json(R"({"pending":true,"limit":1000})"));
    auto array = json::read_from_value<SnapshotGauge>(test::parse_json("[null,true,1000]"));
    ASSERT_TRUE(object.ok() && array.ok());
    EXPECT_EQ(object.value(), array.value());
    EXPECT_EQ(object.value(), (SnapshotGauge{std::nullopt, true, 1000}));
}

}  // namespace
}  // namespace vantoril::workspace_net
