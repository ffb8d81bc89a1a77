/*
 * Runs a table of strings through is_openable_web_address, then checks that open_in_browser
 * reports failure for a local file URL.
 */
#include <gtest/gtest.h>

#include "platform/browser.h"

namespace vantoril::platform {
namespace {

TEST(BrowserAddress, OnlyPlainWebAddressesOpen) {
    struct Case {
        const char* url;
        bool openable;
    };
    const Case cases[] = {
        {"https://nodejs.org/en/download", true},
        {"http://127.0.0.1:8080/x?y=1", true},
        {"https://", false},
        {"file:///etc/passwd", false},
        {"javascript:alert(1)", false},
        {"--help", false},
        {"https://a b", false},
        {"https://a\nb", false},
        {"HTTPS://upper.case", false},
        {"", false},
    };
    // The URL is streamed into the message because every row fails on this same source line.
    for (const Case& c : cases) EXPECT_EQ(is_openable_web_address(c.url), c.openable) << c.url;
    EXPECT_FALSE(open_in_browser("file:///etc/passwd").ok());
}

}  // namespace
}  // namespace vantoril::platform
