// What a call writes to standard error is caught, and still written there.
#include "platform/stderr_capture.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <string>

namespace vantoril::platform {
namespace {

TEST(StderrCapture, WhatTheCallWritesIsCaughtAndPassedOn) {
    struct Case {
        const char* name;
        std::function<void()> body;
        std::string caught;
    };
    const Case cases[] = {
        {"through stdio", [] { std::fprintf(stderr, "one\n"); }, "one\n"},
        {"on the descriptor", [] { (void)::write(STDERR_FILENO, "two", 3); }, "two"},
        {"nothing", [] {}, ""},
        {"more than a pipe holds", [] { std::fputs(std::string(200'000, 'x').c_str(), stderr); },
         std::string(200'000, 'x')},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string passed_on;
        // The passed-on copy is caught by an outer catch.
        const std::string outer = run_catching_stderr([&] { passed_on = run_catching_stderr(c.body); });
        EXPECT_EQ(passed_on, c.caught);
        EXPECT_EQ(outer, c.caught);
    }
}

}  // namespace
}  // namespace vantoril::platform
