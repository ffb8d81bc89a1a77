/*
 * Describes batches, deltas and document requests as JSON records, and writes and reads batches by
 * those descriptions. Each json_record overload builds its tables once, in function-local statics,
 * so the returned reference stays valid for later calls. A parsed batch gets a further check of
 * its patch lists before it is handed out. read_row_identity works apart from the descriptions: it
 * takes a loose JSON row and checks its fields by hand.
 */
#include "document_sync/document_batch.h"

#include "json/writer.h"
#include "workspace_net/remote_protocol_names.h"
#include "workspace_net/tagged_enums.h"

namespace vantoril::document_sync {

using json::field;
using json::FieldDesc;
using json::Presence;
using json::RecordDesc;
using json::Value;
using workspace_net::TagRules;

// The pointer is unnamed and never read; its type alone selects the overload.
const RecordDesc& json_record(RootDelta*) {
    static const FieldDesc fields[] = {field<&RootDelta::patches>("patches")};
    static const RecordDesc desc{"struct variant Delta::Root", fields};
    return desc;
}
const RecordDesc& json_record(PutDelta*) {
    static const FieldDesc fields[] = {field<&PutDelta::row>("row")};
    static const RecordDesc desc{"struct variant Delta::Put", fields};
    return desc;
}
const RecordDesc& json_record(RowDelta*) {
    static const FieldDesc fields[] = {field<&RowDelta::id>("id"), field<&RowDelta::patches>("patches")};
    static const RecordDesc desc{"struct variant Delta::Row", fields};
    return desc;
}
const RecordDesc& json_record(RemoveDelta*) {
    static const FieldDesc fields[] = {field<&RemoveDelta::id>("id")};
    static const RecordDesc desc{"struct variant Delta::Remove", fields};
    return desc;
}
const json::EnumDesc& json_enum(Delta*) {
    return workspace_net::tagged_enum<Delta>(workspace_net::kDeltaNames, TagRules{false, false});
}
const RecordDesc& json_record(Batch*) {
    using R = Batch;
    // The fields marked Presence::Optional are exactly the std::optional members of Batch. A new
    // member needs a line here to be part of the JSON description, and the same mark if it is a
    // std::optional.
    static const FieldDesc fields[] = {field<&R::version>("version"),
                                       field<&R::binding>("binding"),
                                       field<&R::document>("document"),
                                       field<&R::reset>("reset"),
                                       field<&R::base>("base", Presence::Optional),
                                       field<&R::base_lower>("base_lower", Presence::Optional),
                                       field<&R::cursor>("cursor"),
                                       field<&R::lower>("lower", Presence::Optional),
                                       field<&R::more>("more"),
                                       field<&R::total>("total"),
                                       field<&R::changes>("changes")};
    static const RecordDesc desc{"struct Batch", fields};
    return desc;
}
const RecordDesc& json_record(SubscribeRequest*) {
    using R = SubscribeRequest;
    static const FieldDesc fields[] = {field<&R::document>("document"), field<&R::cursor>("cursor", Presence::Optional),
                                       field<&R::lower>("lower", Presence::Optional)};
    static const RecordDesc desc{"struct variant Request::Subscribe", fields};
    return desc;
}
const RecordDesc& json_record(AckRequest*) {
    using R = AckRequest;
    static const FieldDesc fields[] = {field<&R::delivery>("delivery"), field<&R::cursor>("cursor"),
                                       field<&R::lower>("lower", Presence::Optional)};
    static const RecordDesc desc{"struct variant Request::Ack", fields};
    return desc;
}
const RecordDesc& json_record(HistoryRequest*) {
    static const FieldDesc fields[] = {field<&HistoryRequest::before>("before")};
    static const RecordDesc desc{"struct variant Request::History", fields};
    return desc;
}
// An owner sample is its own answer type (SyncSample), never a request, so every
// request variant is writable.
const json::EnumDesc& json_enum(SyncRequest*) {
    return workspace_net::tagged_enum<SyncRequest>(workspace_net::kSyncRequestNames);
}

namespace {
// Only root and row deltas carry patch lists; put and remove pass without a check here.
bool valid_delta(const Delta& delta) {
    if (const auto* root = std::get_if<RootDelta>(&delta.value)) return valid_patches(root->patches);
    if (const auto* row = std::get_if<RowDelta>(&delta.value)) return valid_patches(row->patches);
    return true;
}
Failure invalid_segment() { return fail("invalid type: path segment, expected a string or u64"); }
}  // namespace

Result<void> write_document_batch_json(const Batch& batch, std::string& out) {
    // The text is built apart and added to out only when it is whole, which is what keeps out
    // untouched on a failure.
    auto text = json::try_write_to_text(batch, json::TextForm::Compact);
    if (!text) return fail(text.error());
    out += *text;
    return {};
}

Value cursor_to_value(const Cursor& cursor) { return json::write_to_value(cursor); }

// One bad patch list refuses the whole batch, so a caller never gets part of one. The check runs
// after parsing because it works on the typed deltas.
Result<Batch> read_document_batch(std::string_view bytes) {
    Batch batch = VANTORIL_TRY(json::read_record_from_bytes<Batch>(bytes));
    for (const Delta& delta : batch.changes)
        if (!valid_delta(delta)) return invalid_segment();
    return batch;
}

// Returns the id and the four-part key. The output text must be present and within its size limit
// too, but it is only checked, not returned. The array size is tested before the loop, which
// indexes four parts.
Result<RowIdentity> read_row_identity(const Value& row) {
    RowIdentity identity;
    const Value* id = row.find("id");
    if (!id || !id->is_string() || id->as_string().empty() || id->as_string().size() > 192)
        return fail("Invalid row identity");
    // Bytes from 0x80 up are refused, so the limit of 192 counts characters as well as bytes.
    // Without the cast, such a byte would be negative where char is signed and would pass the
    // test.
    for (char ch : id->as_string())
        if (static_cast<unsigned char>(ch) >= 0x80) return fail("Invalid row identity");
    identity.id = std::string(id->as_string());
    const Value* key = row.find("key");
    if (!key || !key->is_array() || key->as_array().size() != 4) return fail("Invalid row chronology");
    for (std::size_t i = 0; i < 4; ++i) {
        const Value& part = key->as_array()[i];
        // A number in a string, such as "7", is refused, not converted.
        if (part.kind() != json::Kind::Unsigned) return fail("Invalid row chronology integer");
        identity.key[i] = part.as_u64();
    }
    const Value* output = row.find("output");
    // The third key part must fit in one byte: 255 passes, 256 is refused. An empty output is
    // accepted.
    if (identity.key[2] > 255 || !output || !output->is_string() || output->as_string().size() > 262400)
        return fail("Invalid transcript row bounds");
    return identity;
}

}  // namespace vantoril::document_sync
