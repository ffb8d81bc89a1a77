// A host's provider controls as a viewer reads them from the provider
// document: every field named except the update label, other keys skipped,
// and written with its keys in byte order.
#include <gtest/gtest.h>

#include <string>

#include "json/record.h"
#include "json/writer.h"
#include "support/json_text.h"
#include "workspace_net/remote_documents.h"

namespace vantoril::workspace_net {
namespace {

TEST(ProviderMaintenanceRecord, OnlyTheLabelMayBeLeftOut) {
    const std::string all =
        R"("status":"s","output":"o","updating":false,"can_cancel":false,"can_update":true,"restart_required":true,)"
        R"("can_restart":false)";
    struct Case {
        std::string json;
        std::string read;  // empty: read
    };
    for (const Case& c : {
             Case{"{" + all + "}", ""},
             Case{"{" + all + R"(,"update_label":"Update","later":[1,{"a":2}]})", ""},
             Case{"{" + all + R"(,"Status":3})", ""},
             Case{R"({"status":"s","output":"o","updating":false,"can_cancel":false,"can_update":true,"can_restart":false})",
                  "missing field `restart_required`"},
             Case{"{" + all + R"(,"update_label":null})", "invalid type: null, expected a string"},
             Case{"7", "invalid type: integer `7`, expected struct ProviderControls"},
         }) {
        SCOPED_TRACE(c.json);
        auto read = json::read_from_value<providers::ProviderControls>(test::parse_json(c.json));
        EXPECT_EQ(read ? std::string() : read.error(), c.read);
    }
    auto bare = json::read_from_value<providers::ProviderControls>(test::parse_json("{" + all + "}"));
    ASSERT_TRUE(bare);
    EXPECT_EQ(bare->update_label, "");
    EXPECT_TRUE(bare->can_update);
    EXPECT_EQ(json::write_compact(json::write_to_value(*bare)),
              R"({"can_cancel":false,"can_restart":false,"can_update":true,"output":"o","restart_required":true,)"
              R"("status":"s","update_label":"","updating":false})");
}

}  // namespace
}  // namespace vantoril::workspace_net
