#pragma once
// Document chunk packets ("PVD1"): one batch sent to one subscription as a
// transfer cut into 12,288-byte slices, and the receiver's reassembly with its
// bounds (at most 9 open transfers, 64 MiB reserved, 30 s each).
#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "document_sync/document_batch.h"

namespace vantoril::document_sync {

inline constexpr std::string_view kChunkMagic = "PVD1";
inline constexpr std::size_t kChunkStep = 12288;
inline constexpr std::size_t kMaxSubscriptionId = 96;
inline constexpr std::uint64_t kMaxTransferBytes = 33619968;  // 32 MiB + 64 KiB
inline constexpr std::size_t kMaxOpenTransfersBeforeNew = 8;  // a new one is refused while more are open
inline constexpr std::uint64_t kMaxReservedBytes = 67108864;
inline constexpr std::uint64_t kTransferLifetimeMs = 30000;

using Digest = std::array<std::uint8_t, 32>;

// Whether a peer message is a chunk packet (by its first four bytes).
bool is_document_chunk(std::string_view message);
// 1 to 96 ASCII letters, digits and hyphens.
bool valid_subscription_id(std::string_view id);
// The subscription id of a packet whose header is whole and well formed.
std::optional<std::string_view> document_chunk_subscription(std::string_view packet);

struct OutgoingTransfer {
    std::string subscription;
    std::string payload;  // the batch's compact JSON
    std::uint64_t generation = 0;
    Digest digest{};
    std::size_t next_offset = 0;
};
Result<OutgoingTransfer> begin_document_transfer(std::string_view subscription, std::uint64_t generation,
                                                 const Batch& batch);
// The next packet, or none once every slice was produced.
std::optional<std::string> next_document_chunk(OutgoingTransfer& transfer);

struct DocumentTransfer {
    std::string received;
    std::uint64_t started_ms = 0;  // monotonic
    std::uint64_t generation = 0;
    std::uint64_t total = 0;
    Digest digest{};
};
struct DocumentAssembly {
    std::map<std::string, DocumentTransfer, std::less<>> open;
    std::uint64_t reserved = 0;  // sum of the open transfers' totals
};
struct CompletedTransfer {
    std::string subscription;
    std::string digest;  // lower-case hex
    std::uint64_t generation = 0;
    Batch batch;
};
// Nothing yet (accepted, or an exact duplicate), a completed transfer, or a refusal.
Result<std::optional<CompletedTransfer>> parse_document_chunk(DocumentAssembly& assembly, std::string_view packet,
                                                              std::uint64_t now_ms);
void drop_document_transfer(DocumentAssembly& assembly, std::string_view subscription);
// Removes every transfer started 30 s or more before now; their ids.
std::vector<std::string> expire_document_transfers(DocumentAssembly& assembly, std::uint64_t now_ms);

}  // namespace vantoril::document_sync
