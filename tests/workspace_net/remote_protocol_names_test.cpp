/*
 * Pins kActionNames at exactly 40 variants and kDocumentNames to the tag "surface", so changing
 * either fails here.
 */
#include <gtest/gtest.h>

#include "workspace_net/remote_protocol_names.h"

namespace vantoril::workspace_net {
namespace {

TEST(RemoteProtocolNames, CountsAndTags) {
    EXPECT_EQ(kActionNames.variants.size(), 40u);
    EXPECT_EQ(kDocumentNames.tag, "surface");
}

}  // namespace
}  // namespace vantoril::workspace_net
