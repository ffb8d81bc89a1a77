/*
 * Maintains the local copy of one host document: a root value and, for conversations, rows kept by
 * id, together with the cursor they correspond to. A batch is first checked against the binding,
 * earlier deliveries and the cursor, then applied to working copies, validated and measured. Only
 * when all of that succeeds are the results moved into the replica, so a refused batch leaves it
 * as it was. Materializing joins root and rows into the single value that readers see.
 */
#include "document_sync/document_replica.h"

#include <algorithm>
#include <set>
#include <vector>

namespace vantoril::document_sync {

using json::Array;
using json::Object;
using json::Value;

DocumentReplica new_document_replica(StreamBinding binding, Document document) {
    DocumentReplica replica;
    replica.binding = std::move(binding);
    replica.document = std::move(document);
    return replica;
}

void rebind_document_replica(DocumentReplica& replica, const StreamBinding& binding) {
    // Another binding discards all content except the document. The same binding keeps content and
    // cursor and forgets only the deliveries, so a generation number used before is no longer
    // answered as a repeat.
    if (!(binding == replica.binding)) {
        replica = new_document_replica(binding, std::move(replica.document));
        return;
    }
    replica.deliveries.clear();
}

// Returns true when the batch was applied and false when the same delivery had already been
// applied.
Result<bool> apply_document_batch(DocumentReplica& replica, const Batch& batch, std::uint64_t generation,
                                  std::string_view digest) {
    if (batch.version != kBatchVersion || !(batch.binding == replica.binding) || !(batch.document == replica.document))
        return fail("Wrong document binding");
    // Repeats are recognised before the cursor check, because the first application moved the
    // cursor and the repeat's base would no longer match.
    if (auto seen = replica.deliveries.find(generation); seen != replica.deliveries.end()) {
        if (seen->second == digest) return false;
        return fail("Conflicting document delivery");
    }
    if (!batch.reset && (batch.base != replica.cursor || batch.base_lower != replica.lower))
        return fail("Document cursor gap");
    if (batch.cursor.epoch.empty() || batch.cursor.epoch.size() > 256 || batch.changes.size() > kMaxBatchChanges ||
        batch.total > kMaxTranscriptRows)
        return fail("Invalid document batch");
    // This holds for resets too. An equal sequence passes, and a different epoch may start at any
    // sequence.
    if (replica.cursor && replica.cursor->epoch == batch.cursor.epoch && batch.cursor.sequence < replica.cursor->sequence)
        return fail("Regressed document cursor");

    // Work on copies: untouched rows stay shared with the replica.
    std::shared_ptr<const Value> root = batch.reset ? std::make_shared<const Value>() : replica.root;
    std::map<std::string, std::shared_ptr<const Value>> rows = batch.reset ? decltype(rows){} : replica.rows;
    std::unique_ptr<Value> edited_root;
    std::set<std::string> touched;
    for (const Delta& delta : batch.changes) {
        if (const auto* d = std::get_if<RootDelta>(&delta.value)) {
            // The root is copied at the first root delta, and later ones in the batch edit that
            // same copy.
            if (!edited_root) edited_root = std::make_unique<Value>(*root);
            VANTORIL_TRY(apply_document_patches(*edited_root, d->patches));
        } else if (const auto* d = std::get_if<PutDelta>(&delta.value)) {
            RowIdentity identity = VANTORIL_TRY(read_row_identity(d->row));
            rows[identity.id] = std::make_shared<const Value>(d->row);
            touched.insert(identity.id);
        } else if (const auto* d = std::get_if<RowDelta>(&delta.value)) {
            auto it = rows.find(d->id);
            if (it == rows.end()) return fail("Missing transcript row base");
            // The stored row may still be shared with the replica, so the patches go to a copy.
            Value row = *it->second;
            VANTORIL_TRY(apply_document_patches(row, d->patches));
            RowIdentity identity = VANTORIL_TRY(read_row_identity(row));
            // The map key must stay equal to the id inside the row; a patch that alters the id is
            // refused.
            if (identity.id != d->id) return fail("Transcript identity changed");
            it->second = std::make_shared<const Value>(std::move(row));
            touched.insert(d->id);
        } else {
            const auto& remove = std::get<RemoveDelta>(delta.value);
            // Removing an id that is not held is no failure; the size pass below finds nothing to
            // subtract.
            rows.erase(remove.id);
            touched.insert(remove.id);
        }
    }
    const Value& working_root = edited_root ? *edited_root : *root;
    // The metadata is checked after the last delta, so several deltas may build it up together.
    if (replica.document.is_conversation()) {
        const Value* name = working_root.find("display_name");
        const Value* provider = working_root.find("provider");
        const Value* trimmed = working_root.find("trimmed");
        if (!working_root.is_object() || !name || !name->is_string() || !provider || !provider->is_string() ||
            !trimmed || !trimmed->is_bool())
            return fail("Invalid transcript metadata");
        // Fewer rows than total are fine, such as 50 held of 200.
        if (rows.size() > batch.total || rows.size() > kMaxTranscriptRows) return fail("Transcript count mismatch");
    } else if (!rows.empty() || batch.total != 0 || batch.lower || batch.more) {
        return fail("Transcript operations on a non-conversation document");
    }

    // A reset starts from a null root, whose encoding "null" is 4 bytes long.
    std::uint64_t state_size = batch.reset ? 4 : replica.state_size;
    std::uint64_t root_size = batch.reset ? 4 : replica.root_size;
    std::map<std::string, std::uint64_t> row_sizes = batch.reset ? decltype(row_sizes){} : replica.row_sizes;
    if (edited_root) {
        const std::uint64_t size = encoded_value_size(*edited_root);
        // The old root size is exchanged for the new: state 1000 with root 200 replaced by 260
        // gives 1060. The min keeps the unsigned subtraction from wrapping.
        state_size = state_size - std::min(state_size, root_size) + size;
        root_size = size;
    }
    // Each touched id is measured once, however many deltas changed it. A row going from 120 to
    // 150 bytes adds 30, and a removed row only subtracts.
    for (const std::string& id : touched) {
        if (auto old = row_sizes.find(id); old != row_sizes.end()) {
            state_size -= std::min(state_size, old->second);
            row_sizes.erase(old);
        }
        if (auto row = rows.find(id); row != rows.end()) {
            const std::uint64_t size = encoded_value_size(*row->second);
            row_sizes[id] = size;
            state_size += size;
        }
    }
    if (state_size > kMaxDocumentValueBytes) return fail("Document state exceeds memory limit");

    // No error is returned from here on, so the fields change together.
    if (edited_root) root = std::make_shared<const Value>(std::move(*edited_root));
    replica.root = std::move(root);
    replica.rows = std::move(rows);
    replica.state_size = state_size;
    replica.root_size = root_size;
    replica.row_sizes = std::move(row_sizes);
    replica.total = batch.total;
    replica.cursor = batch.cursor;
    replica.lower = batch.lower;
    replica.more = batch.more;
    // The digest is copied because the argument is only a view. A generation dropped from this map
    // is no longer recognised as a repeat and has to pass the cursor check.
    replica.deliveries[generation] = std::string(digest);
    while (replica.deliveries.size() > kRememberedDeliveries) replica.deliveries.erase(replica.deliveries.begin());
    return true;
}

Value materialize_document_value(const DocumentReplica& replica, std::string_view subscription) {
    if (!replica.document.is_conversation()) return *replica.root;
    Value out = *replica.root;
    // Members can be set only on an object, so any other root gives way to an empty one.
    if (!out.is_object()) out = Value(Object{});
    std::vector<std::pair<RowChronology, const Value*>> ordered;  // id order first, kept for equal keys
    for (const auto& [id, row] : replica.rows) {
        auto identity = read_row_identity(*row);
        // A row whose identity cannot be read gets the default key instead of being left out.
        ordered.emplace_back(identity ? identity->key : RowChronology{}, row.get());
    }
    std::stable_sort(ordered.begin(), ordered.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    Array rows;
    for (const auto& [key, row] : ordered) rows.push_back(*row);
    Object sync;
    sync.set("id", Value(subscription));
    sync.set("cursor", replica.cursor ? cursor_to_value(*replica.cursor) : Value());
    if (replica.lower) {
        Array before;
        for (std::uint64_t part : *replica.lower) before.push_back(Value(part));
        sync.set("before", Value(std::move(before)));
    } else {
        sync.set("before", Value());
    }
    sync.set("more", Value(replica.more));
    sync.set("total", Value(replica.total));
    // These two members are written last and replace any of the same name in the root.
    out.as_object().set("rows", Value(std::move(rows)));
    out.as_object().set("_sync", Value(std::move(sync)));
    return out;
}

}  // namespace vantoril::document_sync
