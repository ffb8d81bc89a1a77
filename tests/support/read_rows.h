#pragma once
// Tables of JSON inputs and what reading each as a record gives.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "json/record.h"
#include "support/json_text.h"

namespace vantoril::test {

// One input and what reading it gives: "ok" or the refusal.
struct ReadRow {
    std::string input;
    std::string result;
};

// Reads each row's input, parsed, as a T.
template <class T>
void expect_value_reads(const std::vector<ReadRow>& rows) {
    for (const ReadRow& row : rows) {
        SCOPED_TRACE(row.input);
        auto r = json::read_from_value<T>(parse_json(row.input));
        EXPECT_EQ(r ? "ok" : r.error(), row.result);
    }
}

}  // namespace vantoril::test
