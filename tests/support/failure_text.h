#pragma once
// What a test compares a Result<void> by: its sentence, or none once it succeeded.
#include <optional>
#include <string>

#include "base/result.h"

namespace vantoril::test {

inline std::optional<std::string> failure_text(const Result<void>& result) {
    if (result.ok()) return std::nullopt;
    return result.error();
}

}  // namespace vantoril::test
