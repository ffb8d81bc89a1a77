/*
 * Pins the size of the built catalogue: exactly 18 entries, whatever they hold.
 */
#include <gtest/gtest.h>

#include "manager/tool_catalogue.h"

namespace vantoril::manager {
namespace {

TEST(ToolCatalogue, EighteenEntries) { EXPECT_EQ(build_quarryden_tool_catalogue().size(), 18u); }

}  // namespace
}  // namespace vantoril::manager
