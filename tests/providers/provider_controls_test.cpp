// The provider controls' one record: each member keeps its own key and array
// position, so no two of the same type can trade places unnoticed.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "json/record.h"
#include "json/text_reader.h"
#include "json/value.h"
#include "json/writer.h"
#include "providers/provider_controls.h"

namespace vantoril::providers {
namespace {

TEST(ProviderControlsRecord, EachMemberGoesToItsOwnKeyAndPositionAndBack) {
    const struct Case {
        const char* member;
        std::function<void(ProviderControls&)> set;
        const char* object;
        const char* array;
    } cases[] = {
        {"status", [](ProviderControls& c) { c.status = "S"; },
         R"({"can_cancel":false,"can_restart":false,"can_update":false,"output":"","restart_required":false,"status":"S","update_label":"","updating":false})",
         R"(["S","",false,false,false,"",false,false])"},
        {"output", [](ProviderControls& c) { c.output = "O"; },
         R"({"can_cancel":false,"can_restart":false,"can_update":false,"output":"O","restart_required":false,"status":"","update_label":"","updating":false})",
         R"(["","O",false,false,false,"",false,false])"},
        {"update_label", [](ProviderControls& c) { c.update_label = "L"; },
         R"({"can_cancel":false,"can_restart":false,"can_update":false,"output":"","restart_required":false,"status":"","update_label":"L","updating":false})",
         R"(["","",false,false,false,"L",false,false])"},
        {"updating", [](ProviderControls& c) { c.updating = true; },
         R"({"can_cancel":false,"can_restart":false,"can_update":false,"output":"","restart_required":false,"status":"","update_label":"","updating":true})",
         R"(["","",true,false,false,"",false,false])"},
        {"can_cancel", [](ProviderControls& c) { c.can_cancel = true; },
         R"({"can_cancel":true,"can_restart":false,"can_update":false,"output":"","restart_required":false,"status":"","update_label":"","updating":false})",
         R"(["","",false,true,false,"",false,false])"},
        {"can_update", [](ProviderControls& c) { c.can_update = true; },
         R"({"can_cancel":false,"can_restart":false,"can_update":true,"output":"","restart_required":false,"status":"","update_label":"","updating":false})",
         R"(["","",false,false,true,"",false,false])"},
        {"restart_required", [](ProviderControls& c) { c.restart_required = true; },
         R"({"can_cancel":false,"can_restart":false,"can_update":false,"output":"","restart_required":true,"status":"","update_label":"","updating":false})",
         R"(["","",false,false,false,"",true,false])"},
        {"can_restart", [](ProviderControls& c) { c.can_restart = true; },
         R"({"can_cancel":false,"can_restart":true,"can_update":false,"output":"","restart_required":false,"status":"","update_label":"","updating":false})",
         R"(["","",false,false,false,"",false,true])"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.member);
        ProviderControls controls;
        c.set(controls);
        EXPECT_EQ(json::write_compact(json::write_to_value(controls)), c.object);
        for (const char* text : {c.object, c.array}) {
            auto read = json::read_from_value<ProviderControls>(json::parse(text).value());
            ASSERT_TRUE(read.ok()) << text << ": " << read.error();
            EXPECT_EQ(read.value(), controls) << text;
        }
    }
}

}  // namespace
}  // namespace vantoril::providers
