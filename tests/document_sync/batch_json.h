#pragma once
// The compact JSON text of a batch, for comparisons.
#include <gtest/gtest.h>

#include "document_sync/document_batch.h"

namespace vantoril::document_sync {

inline std::string batch_json(const Batch& batch) {
    std::string out;
    EXPECT_TRUE(write_document_batch_json(batch, out));
    return out;
}

}  // namespace vantoril::document_sync
