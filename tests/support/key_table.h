#pragma once
// The key table of a record read from parsed objects, as tests list it.
#include <string_view>
#include <vector>

#include "json/record.h"

namespace vantoril::test {

struct KeyTable {
    const char* record;
    const json::RecordDesc& desc;
    std::vector<std::string_view> keys;
    bool skipped;                            // a key outside the table is skipped, else refused
    std::vector<std::string_view> beside{};  // object-form members outside the table
};

// The declaration of record `T`.
template <class T>
const json::RecordDesc& desc() {
    return json_record(static_cast<T*>(nullptr));
}

}  // namespace vantoril::test
