// Digests of the manager's own records.
#include <gtest/gtest.h>

#include "manager/manager_digests.h"

namespace vantoril::manager {
namespace {

TEST(ManagerDigests, SectionRevision) {
    EXPECT_EQ(section_revision(R"({"a":1})"), "ce95b977d32344d8");
}

}  // namespace
}  // namespace vantoril::manager
