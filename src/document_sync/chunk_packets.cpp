/*
 * Encodes a batch once, hashes the whole text and hands it out as self-describing packets; the
 * other half checks such packets and rebuilds the batch. A sender calls begin_document_transfer,
 * then next_document_chunk until it returns none, the position living in the OutgoingTransfer. A
 * receiver feeds packets to parse_document_chunk, which keeps partial transfers in a
 * DocumentAssembly keyed by subscription id. Completing, dropping and expiring a transfer each
 * give back the bytes it reserved, so the reserved count must change together with the map.
 */
#include "document_sync/chunk_packets.h"

#include <algorithm>
#include <cstring>

#include "base/sha256.h"
#include "json/writer.h"

namespace vantoril::document_sync {

namespace {

// Bytes in a packet besides the id: 4 + 1 + 8 + 4 + 4 + 32 = 53. next_document_chunk writes this
// layout and parse_document_chunk reads it at fixed positions, so all three change together.
constexpr std::size_t kFixedHeader = 53;  // magic, id length, generation, total, offset, digest

bool id_byte(unsigned char b) {
    return (b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z') || (b >= '0' && b <= '9') || b == '-';
}

// Most significant byte first, whatever the machine's own order: 12288 in 4 bytes becomes 00 00 30
// 00. Bits above the given width are dropped silently.
void put_be(std::string& out, std::uint64_t v, int bytes) {
    for (int i = bytes - 1; i >= 0; --i) out += static_cast<char>((v >> (8 * i)) & 0xFF);
}
// Does no bounds check: the caller must know that at + bytes lies inside the input. The cast keeps
// bytes of 0x80 and up from sign-extending into the higher bits.
std::uint64_t get_be(std::string_view in, std::size_t at, int bytes) {
    std::uint64_t v = 0;
    for (int i = 0; i < bytes; ++i) v = (v << 8) | static_cast<unsigned char>(in[at + static_cast<std::size_t>(i)]);
    return v;
}

}  // namespace

bool is_document_chunk(std::string_view message) { return message.substr(0, kChunkMagic.size()) == kChunkMagic; }

bool valid_subscription_id(std::string_view id) {
    return !id.empty() && id.size() <= kMaxSubscriptionId &&
           std::all_of(id.begin(), id.end(), [](char c) { return id_byte(static_cast<unsigned char>(c)); });
}

std::optional<std::string_view> document_chunk_subscription(std::string_view packet) {
    if (packet.size() < 5 || packet.substr(0, 4) != kChunkMagic) return std::nullopt;
    const std::size_t n = static_cast<unsigned char>(packet[4]);
    // Requiring the whole fixed header here lets parse_document_chunk read its fields without
    // checking lengths again. With a 4-byte id the packet needs at least 57 bytes.
    if (n == 0 || n > kMaxSubscriptionId || packet.size() < kFixedHeader + n) return std::nullopt;
    const std::string_view id = packet.substr(5, n);
    if (!valid_subscription_id(id)) return std::nullopt;
    return id;
}

Result<OutgoingTransfer> begin_document_transfer(std::string_view subscription, std::uint64_t generation,
                                                 const Batch& batch) {
    if (!valid_subscription_id(subscription)) return fail("Invalid subscription identity");
    std::string text;
    if (!write_document_batch_json(batch, text)) return fail("Cannot encode document batch");
    if (text.size() > kMaxTransferBytes) return fail("Document batch exceeds memory limit");
    OutgoingTransfer transfer{std::string(subscription), std::move(text), generation, {}, 0};
    transfer.digest = base::sha256_bytes(transfer.payload);
    return transfer;
}

std::optional<std::string> next_document_chunk(OutgoingTransfer& t) {
    if (t.next_offset >= t.payload.size()) return std::nullopt;
    // The last slice is whatever is left: a payload of 30000 bytes gives slices of 12288, 12288
    // and 5424.
    const std::size_t m = std::min(kChunkStep, t.payload.size() - t.next_offset);
    std::string packet;
    packet.reserve(kFixedHeader + t.subscription.size() + m);
    packet += kChunkMagic;
    packet += static_cast<char>(t.subscription.size());
    packet += t.subscription;
    put_be(packet, t.generation, 8);
    put_be(packet, t.payload.size(), 4);
    put_be(packet, t.next_offset, 4);
    packet.append(reinterpret_cast<const char*>(t.digest.data()), t.digest.size());
    packet.append(t.payload, t.next_offset, m);
    t.next_offset += m;
    return packet;
}

Result<std::optional<CompletedTransfer>> parse_document_chunk(DocumentAssembly& assembly, std::string_view packet,
                                                              std::uint64_t now_ms) {
    using Outcome = std::optional<CompletedTransfer>;
    // 1. Header.
    const std::optional<std::string_view> header = document_chunk_subscription(packet);
    if (!header) return fail("Invalid document packet header");
    const std::string_view id = *header;
    const std::size_t n = id.size();
    // 2. Bounds.
    const std::uint64_t generation = get_be(packet, 5 + n, 8);
    const std::uint64_t total = get_be(packet, 13 + n, 4);
    const std::uint64_t offset = get_be(packet, 17 + n, 4);
    Digest digest{};
    std::memcpy(digest.data(), packet.data() + 21 + n, digest.size());
    const std::string_view payload = packet.substr(kFixedHeader + n);
    // Slice borders follow from the total alone: offsets are multiples of the step, and each slice
    // has exactly the length its offset implies. For total 30000, offset 24576 must carry 5424
    // bytes. Testing offset >= total first keeps total - offset from wrapping.
    if (generation == 0 || total == 0 || total > kMaxTransferBytes || offset >= total || offset % kChunkStep != 0 ||
        payload.size() != std::min<std::uint64_t>(total - offset, kChunkStep))
        return fail("Invalid document chunk bounds");
    // 3. One transfer at a time per subscription.
    auto open = assembly.open.find(id);
    if (open != assembly.open.end() && open->second.generation != generation)
        return fail("Interleaved document delivery");
    // 4. A new transfer reserves its whole total up front.
    if (offset == 0 && open == assembly.open.end()) {
        // The > lets a ninth transfer open while eight are pending. Two transfers of the largest
        // size would need 67239936 bytes, more than the 67108864 allowed, so they cannot be open
        // together.
        if (assembly.open.size() > kMaxOpenTransfersBeforeNew || assembly.reserved + total > kMaxReservedBytes)
            return fail("Document assembly memory limit");
        DocumentTransfer fresh{{}, now_ms, generation, total, digest};
        fresh.received.reserve(static_cast<std::size_t>(total));
        assembly.reserved += total;
        open = assembly.open.emplace(std::string(id), std::move(fresh)).first;
    }
    // 5, 6.
    if (open == assembly.open.end()) return fail("Missing document start");
    DocumentTransfer& t = open->second;
    if (t.total != total || t.digest != digest) return fail("Document transfer changed");
    // 7. In order; a repeated slice must be the same bytes.
    const std::uint64_t r = t.received.size();
    if (offset < r) {
        if (offset + payload.size() > r ||
            std::string_view(t.received).substr(static_cast<std::size_t>(offset), payload.size()) != payload)
            return fail("Conflicting document chunk");
        return Outcome{};
    }
    if (offset > r) return fail("Missing document chunk");
    t.received.append(payload);
    if (t.received.size() < t.total) return Outcome{};
    // 8. Complete: the transfer closes whatever its bytes hold.
    std::string bytes = std::move(t.received);
    // t refers into the entry erased next, so its total is read first. id views the packet and
    // digest is a local copy, so both outlive the erase.
    assembly.reserved -= std::min(assembly.reserved, t.total);
    assembly.open.erase(open);
    if (base::sha256_bytes(bytes) != digest) return fail("Document batch digest mismatch");
    auto batch = read_document_batch(bytes);
    if (!batch) return fail("Invalid document batch JSON");
    return Outcome{CompletedTransfer{std::string(id), base::hex_of(digest), generation, std::move(*batch)}};
}

void drop_document_transfer(DocumentAssembly& assembly, std::string_view subscription) {
    auto it = assembly.open.find(subscription);
    if (it == assembly.open.end()) return;
    assembly.reserved -= std::min(assembly.reserved, it->second.total);
    assembly.open.erase(it);
}

std::vector<std::string> expire_document_transfers(DocumentAssembly& assembly, std::uint64_t now_ms) {
    std::vector<std::string> expired;
    for (auto it = assembly.open.begin(); it != assembly.open.end();) {
        // A clock reading before the start counts as age 0; the bare subtraction would wrap to a
        // huge age and expire the transfer at once.
        const std::uint64_t age = now_ms >= it->second.started_ms ? now_ms - it->second.started_ms : 0;
        if (age >= kTransferLifetimeMs) {
            expired.push_back(it->first);
            assembly.reserved -= std::min(assembly.reserved, it->second.total);
            it = assembly.open.erase(it);
        } else {
            ++it;
        }
    }
    return expired;
}

}  // namespace vantoril::document_sync
