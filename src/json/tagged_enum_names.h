#pragma once
// The names of an enum tagged by a key, for enums whose variants' bodies are
// declared with the records that carry them.
#include <span>
#include <string_view>

namespace vantoril::json {

struct TaggedEnumNames {
    std::string_view name;
    std::string_view tag;
    std::span<const std::string_view> variants;
};

}  // namespace vantoril::json
