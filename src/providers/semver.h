#pragma once
// Semantic versions (semver 2.0.0): reading, standard text and precedence.
#include <compare>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace vantoril::providers {

struct SemanticVersion {
    std::uint64_t major = 0, minor = 0, patch = 0;
    std::vector<std::string> pre_release;  // dot-separated identifiers
    std::string build;                     // ignored by precedence

    std::string text() const;
    bool operator==(const SemanticVersion&) const = default;
};

// Failure: "unexpected character ..." style sentences naming the problem.
Result<SemanticVersion> parse_semantic_version(std::string_view text);

// Precedence: major, minor, patch, then the pre-release part; build ignored.
std::strong_ordering compare_precedence(const SemanticVersion& a, const SemanticVersion& b);

}  // namespace vantoril::providers
