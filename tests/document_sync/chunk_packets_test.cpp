/*
 * Cuts batches into binary packets, puts them together again and checks the refusals on both
 * sides. A batch goes through begin_document_transfer, then next_document_chunk until it yields
 * nothing; each packet is given to parse_document_chunk together with a DocumentAssembly and a
 * time in milliseconds. The assembly is the only state kept between packets: it holds the open
 * transfers by subscription and the bytes reserved for them. Chunks of one transfer have to arrive
 * in order, and the batch comes out with the last one.
 */
#include "document_sync/chunk_packets.h"

#include <gtest/gtest.h>

#include "base/sha256.h"
#include "document_sync/batch_json.h"

namespace vantoril::document_sync {
namespace {

// A batch whose compact text is exactly `size` bytes (padded in the epoch).
Batch batch_of_size(std::size_t size) {
    // The batch is first written with an empty epoch to learn its bare length, then filled up with
    // letters that take one byte each in JSON. A size below the bare length would wrap around in
    // the subtraction, so callers must ask for more than that.
    Batch batch;
    batch.binding = {"w", "h"};
    batch.document = Document{Document::Plans{}};
    batch.reset = true;
    batch.cursor = {"", 1};
    const std::size_t bare = batch_json(batch).size();
    batch.cursor.epoch.assign(size - bare, 'e');
    EXPECT_EQ(batch_json(batch).size(), size);
    return batch;
}

// Each call to next_document_chunk moves the transfer's own offset on, so the transfer has to be
// one object that lives through the loop.
std::vector<std::string> packets_of(const std::string& id, std::uint64_t generation, const Batch& batch) {
    auto transfer = begin_document_transfer(id, generation, batch);
    EXPECT_TRUE(transfer);
    std::vector<std::string> packets;
    while (auto p = next_document_chunk(*transfer)) packets.push_back(std::move(*p));
    return packets;
}

TEST(ChunkPackets, TransfersOfOneStepAndOneByteMore) {
    for (const std::size_t size : {std::size_t{12288}, std::size_t{12289}}) {
        const Batch batch = batch_of_size(size);
        const auto packets = packets_of("sub-1", 1, batch);
        ASSERT_EQ(packets.size(), size == 12288 ? 1u : 2u);
        // A packet is 53 fixed bytes, the subscription identity and the chunk. With the five
        // letters of "sub-1" the single packet has 58 + 12288 bytes, and the second packet of the
        // longer batch has 59.
        EXPECT_EQ(packets.back().size(), 53 + 5 + (size == 12288 ? 12288u : 1u));
        DocumentAssembly assembly;
        std::optional<CompletedTransfer> done;
        for (const std::string& p : packets) {
            // Checked before each packet is parsed, so a batch that completes before its last
            // packet fails here.
            EXPECT_FALSE(done);
            auto r = parse_document_chunk(assembly, p, 0);
            ASSERT_TRUE(r) << r.error();
            done = std::move(*r);
        }
        ASSERT_TRUE(done);
        EXPECT_EQ(done->batch, batch);
        EXPECT_EQ(done->digest, base::sha256_hex(batch_json(batch)));
        EXPECT_EQ(done->subscription, "sub-1");
        EXPECT_EQ(assembly.reserved, 0u);
        EXPECT_TRUE(assembly.open.empty());
    }
}

TEST(ChunkPackets, HeaderAndBoundsRefusals) {
    // At 400 bytes the batch fits one packet. With the one-letter identity its header is 54 bytes:
    // the identity's length is at byte 4, the identity at 5 and the generation at 6 to 13. The
    // patched positions below hold only for an identity of one byte.
    const std::string good = packets_of("s", 1, batch_of_size(400)).front();
    auto patched = [&](std::size_t at, char byte) {
        std::string p = good;
        p[at] = byte;
        return p;
    };
    struct Case {
        const char* name;
        std::string packet;
        const char* failure;
    };
    const std::string id96(96, 'a');
    const Case cases[] = {
        {"short", good.substr(0, 4), "Invalid document packet header"},
        {"magic", patched(3, '2'), "Invalid document packet header"},
        {"id length 0", patched(4, 0), "Invalid document packet header"},
        {"id length 97", patched(4, 97), "Invalid document packet header"},
        {"underscore", patched(5, '_'), "Invalid document packet header"},
        {"header cut", good.substr(0, 53), "Invalid document packet header"},
        {"trailing byte", good + "x", "Invalid document chunk bounds"},
        {"one byte short", good.substr(0, good.size() - 1), "Invalid document chunk bounds"},
        {"generation 0", [&] { std::string p = good; for (int i = 0; i < 8; ++i) p[6 + i] = 0; return p; }(),
         "Invalid document chunk bounds"},
        {"offset not below total", [&] { std::string p = good; p[18] = 0x7f; return p; }(),
         "Invalid document chunk bounds"},
    };
    // A new assembly for each case, so that no refusal can come from a transfer left open by an
    // earlier one.
    for (const Case& c : cases) {
        DocumentAssembly assembly;
        auto r = parse_document_chunk(assembly, c.packet, 0);
        ASSERT_FALSE(r) << c.name;
        EXPECT_EQ(r.error(), c.failure) << c.name;
    }
    // An identity of 96 characters is accepted and one of 97 is not, by the sender as well as by
    // the reader.
    DocumentAssembly assembly;
    EXPECT_TRUE(parse_document_chunk(assembly, packets_of(id96, 1, batch_of_size(400)).front(), 0));
    EXPECT_EQ(begin_document_transfer(std::string(97, 'a'), 1, batch_of_size(400)).error(),
              "Invalid subscription identity");
    EXPECT_EQ(begin_document_transfer("a_b", 1, batch_of_size(400)).error(), "Invalid subscription identity");
}

// A batch text of 32 MiB plus 64 KiB is sent; one byte more is not.
TEST(ChunkPackets, ABatchTextBeyondTheTransferLimitIsNotSent) {
    auto at_limit = begin_document_transfer("s", 1, batch_of_size(kMaxTransferBytes));
    ASSERT_TRUE(at_limit) << at_limit.error();
    EXPECT_EQ(at_limit->payload.size(), kMaxTransferBytes);
    EXPECT_EQ(begin_document_transfer("s", 1, batch_of_size(kMaxTransferBytes + 1)).error(),
              "Document batch exceeds memory limit");
}

TEST(ChunkPackets, InterleavedRepeatedAndMissingChunks) {
    const Batch batch = batch_of_size(30000);
    const auto one = packets_of("s", 1, batch);
    const auto two = packets_of("s", 2, batch);
    // 30000 bytes make chunks of 12288, 12288 and 5424.
    ASSERT_EQ(one.size(), 3u);
    DocumentAssembly assembly;
    ASSERT_TRUE(parse_document_chunk(assembly, one[0], 0));
    // Chunk 0 again is a duplicate; under another generation it interleaves.
    auto repeated = parse_document_chunk(assembly, one[0], 0);
    ASSERT_TRUE(repeated);
    EXPECT_FALSE(*repeated);
    // A subscription has one open transfer at a time, so even a first chunk of a newer generation
    // is refused while generation 1 is open. None of the refusals here disturbs the open transfer,
    // which goes on to complete further down.
    EXPECT_EQ(parse_document_chunk(assembly, two[0], 0).error(), "Interleaved document delivery");
    EXPECT_EQ(parse_document_chunk(assembly, two[1], 0).error(), "Interleaved document delivery");
    EXPECT_EQ(parse_document_chunk(assembly, one[2], 0).error(), "Missing document chunk");
    // The same offset with other bytes conflicts.
    std::string changed = one[0];
    // Only the last payload byte changes. The header, digest included, stays the same, so the
    // conflict is found by comparing the bytes with those already held.
    changed.back() ^= 1;
    EXPECT_EQ(parse_document_chunk(assembly, changed, 0).error(), "Conflicting document chunk");
    // Another subscription's transfer runs beside it.
    const auto other = packets_of("t", 5, batch);
    for (const auto& p : other) ASSERT_TRUE(parse_document_chunk(assembly, p, 0));
    ASSERT_TRUE(parse_document_chunk(assembly, one[1], 0));
    auto done = parse_document_chunk(assembly, one[2], 0);
    ASSERT_TRUE(done && *done);
    EXPECT_EQ((*done)->generation, 1u);
    // Completion removes the transfer, so a late copy of a middle chunk is no longer a duplicate
    // but a chunk without a start.
    EXPECT_EQ(parse_document_chunk(assembly, one[1], 0).error(), "Missing document start");
}

TEST(ChunkPackets, DigestMismatchAndBadBatch) {
    Batch batch = batch_of_size(400);
    auto transfer = *begin_document_transfer("s", 1, batch);
    // The digest is altered before the packet is made, so the header carries it and the payload no
    // longer matches. The batch fits one chunk, so the comparison happens at once.
    transfer.digest[0] ^= 1;
    DocumentAssembly assembly;
    EXPECT_EQ(parse_document_chunk(assembly, *next_document_chunk(transfer), 0).error(), "Document batch digest mismatch");
    EXPECT_TRUE(assembly.open.empty());

    // The digest is right for this text, which takes it past the digest check and leaves the
    // refusal to the batch reader.
    OutgoingTransfer junk{"s", "{\"version\":1}", 2, base::sha256_bytes("{\"version\":1}"), 0};
    EXPECT_EQ(parse_document_chunk(assembly, *next_document_chunk(junk), 0).error(), "Invalid document batch JSON");
    EXPECT_EQ(assembly.reserved, 0u);

    // A changed total or digest under the same generation.
    const auto packets = packets_of("s", 3, batch_of_size(20000));
    ASSERT_TRUE(parse_document_chunk(assembly, packets[0], 0));
    std::string other_digest = packets[1];
    // For a one-letter identity the digest starts at byte 22, so this alters its fifth byte. The
    // first packet fixed the digest, and the second must repeat it.
    other_digest[22 + 4] ^= 1;
    EXPECT_EQ(parse_document_chunk(assembly, other_digest, 0).error(), "Document transfer changed");
}

TEST(ChunkPackets, OpenTransfersAndReservedBytesAreBounded) {
    DocumentAssembly assembly;
    const Batch big = batch_of_size(20000);
    // The start times are one second apart, which the expiry check below depends on. Each first
    // packet reserves the full 20000 bytes of its transfer although it brings only 12288.
    for (int i = 0; i < 9; ++i)
        ASSERT_TRUE(parse_document_chunk(assembly, packets_of("s" + std::to_string(i), 1, big).front(), 1000 * i))
            << i;
    // Only 180000 bytes are reserved at this point, so it is the number of open transfers that
    // refuses the tenth, with the same message as the byte limit.
    EXPECT_EQ(parse_document_chunk(assembly, packets_of("s9", 1, big).front(), 0).error(),
              "Document assembly memory limit");
    EXPECT_EQ(assembly.reserved, 9u * 20000u);
    drop_document_transfer(assembly, "s0");
    EXPECT_EQ(assembly.reserved, 8u * 20000u);
    // Transfers 30 s old or more expire.
    const auto expired = expire_document_transfers(assembly, 30000 + 2000);
    // At 32000 ms s1 is 31 s old and s2 exactly 30 s, so both go; s3 at 29 s stays. With s0
    // dropped before, six of the nine remain.
    EXPECT_EQ(expired, (std::vector<std::string>{"s1", "s2"}));
    EXPECT_EQ(assembly.open.size(), 6u);

    // At most 64 MiB is reserved: one transfer of 33,619,968 bytes fits, a second does not.
    DocumentAssembly heavy;
    // Builds a transfer directly, without a real batch. Blank text and an unset digest do no harm,
    // because neither is looked at until the last chunk arrives. Two such transfers would need
    // 67,239,936 bytes, more than the 67,108,864 of 64 MiB.
    auto first_packet = [](const std::string& id) {
        std::string payload(33619968, ' ');
        OutgoingTransfer t{id, std::move(payload), 1, {}, 0};
        return *next_document_chunk(t);
    };
    ASSERT_TRUE(parse_document_chunk(heavy, first_packet("a"), 0));
    EXPECT_EQ(parse_document_chunk(heavy, first_packet("b"), 0).error(), "Document assembly memory limit");
}

}  // namespace
}  // namespace vantoril::document_sync
