// The input is a document batch's text and the bytes of chunk packets, read as
// the viewer's document client reads them:
//   - the bytes as one batch text: read, written back (the same batch), and
//     applied to a fresh replica, which then shows its value;
//   - the bytes as one chunk packet into an assembly;
//   - the bytes as the payload of a transfer whose packets arrive in an order
//     taken from the input, with repeats, beside a foreign generation: it
//     completes exactly when every slice arrived, with the batch that the
//     bytes read as.
#include "base/sha256.h"
#include "document_sync/chunk_packets.h"
#include "document_sync/document_replica.h"
#include "document_sync/record_stream.h"
#include "fuzz_support.h"

namespace {

using namespace vantoril;
using namespace vantoril::document_sync;

void check_batch_text(std::string_view text) {
    auto batch = read_document_batch(text);
    if (!batch) return;
    std::string written;
    fuzz::check(static_cast<bool>(write_document_batch_json(*batch, written)), "a read batch can be written");
    auto again = read_document_batch(written);
    fuzz::check(again && *again == *batch, "a written batch reads back the same");
    DocumentReplica replica = new_document_replica(batch->binding, batch->document);
    const DocumentReplica before = replica;
    auto applied = apply_document_batch(replica, *batch, 1, "digest");
    if (!applied) {
        fuzz::check(replica.cursor == before.cursor && *replica.root == *before.root && replica.rows.empty(),
                    "a refused batch leaves the replica as it was");
        return;
    }
    fuzz::check(replica.cursor == batch->cursor, "an applied batch moves the cursor");
    (void)materialize_document_value(replica, "fuzz");
    auto repeated = apply_document_batch(replica, *batch, 1, "digest");
    fuzz::check(repeated && !*repeated, "a repeated delivery is not applied again");
}

void check_transfer(std::string_view bytes) {
    if (bytes.empty() || bytes.size() > 200000) return;
    OutgoingTransfer transfer{"sub-1", std::string(bytes), 7, base::sha256_bytes(bytes), 0};
    std::vector<std::string> packets;
    while (auto p = next_document_chunk(transfer)) packets.push_back(std::move(*p));
    OutgoingTransfer foreign{"sub-1", std::string(bytes), 8, base::sha256_bytes(bytes), 0};
    const std::string interloper = *next_document_chunk(foreign);

    DocumentAssembly assembly;
    std::size_t next = 0;
    bool completed = false;
    for (std::size_t i = 0; i < bytes.size() && !completed && next < packets.size(); ++i) {
        const auto choice = static_cast<unsigned char>(bytes[i]) % 4;
        const std::string& packet = choice == 0 && next > 0 ? packets[next - 1]   // a repeat
                                    : choice == 1           ? interloper         // interleaved
                                                            : packets[next];
        auto r = parse_document_chunk(assembly, packet, i);
        if (&packet == &packets[next]) {
            fuzz::check(r.ok() || r.error() == "Invalid document batch JSON", "an in-order chunk is taken");
            ++next;
            completed = next == packets.size();
            fuzz::check(!r.ok() || r->has_value() == completed, "a transfer completes with its last slice");
            if (r && *r) fuzz::check((*r)->batch == *read_document_batch(bytes), "the completed batch is the payload's");
        } else if (&packet == &interloper) {
            if (next == 0) return;  // the foreign transfer starts first and takes the subscription
            fuzz::check(!r.ok() && r.error() == "Interleaved document delivery", "another generation does not interleave");
        } else {
            fuzz::check(r.ok() && !*r, "a repeated chunk is a duplicate");
        }
    }
    fuzz::check(completed || assembly.reserved == bytes.size(), "an open transfer reserves its total");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input = fuzz::as_text(data, size);
    check_batch_text(input);
    DocumentAssembly assembly;
    (void)parse_document_chunk(assembly, input, 0);
    (void)expire_document_transfers(assembly, 30000);
    fuzz::check(assembly.open.empty() && assembly.reserved == 0, "expired transfers release their bytes");
    check_transfer(input);
    return 0;
}
