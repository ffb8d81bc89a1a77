#pragma once
// The identity record kept in a candidate profile's profile.json.
#include <cstdint>
#include <string>
#include <string_view>

#include "base/result.h"

namespace vantoril::json {
struct RecordDesc;
}

namespace vantoril::storage {

struct Identity {
    std::uint32_t version = 0;
    std::string id;
    std::string root;  // canonical root path at creation, as bytes (Linux paths have no extended-length form)

    bool operator==(const Identity&) const = default;
};

// Closed to unknown keys; the array form holds the three values in this order.
const json::RecordDesc& json_record(Identity*);

// Compact JSON, keys "version", "id", "root"; fails when the root is not UTF-8.
Result<std::string> write_identity(const Identity& identity);

// Reads the object form (each key exactly once, any order, no other key) or the
// three-element array form. Checks the form only.
Result<Identity> read_identity(std::string_view bytes);

}  // namespace vantoril::storage
