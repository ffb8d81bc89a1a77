/*
 * Maps the identity record to and from JSON through one field table that serves both directions.
 */
#include "storage/profile_identity.h"

#include "json/record.h"
#include "json/writer.h"

namespace vantoril::storage {

// The pointer only selects this overload by type and is not read; the static table outlives the
// call, so the returned reference stays valid.
const json::RecordDesc& json_record(Identity*) {
    static const json::FieldDesc fields[] = {
        json::field<&Identity::version>("version"),
        json::field<&Identity::id>("id"),
        json::path_field<&Identity::root>("root"),
    };
    static const json::RecordDesc desc{"struct Identity", fields, false};
    return desc;
}

Result<std::string> write_identity(const Identity& identity) {
    return json::try_write_to_text(identity, json::TextForm::Compact);
}

Result<Identity> read_identity(std::string_view bytes) { return json::read_record_from_bytes<Identity>(bytes); }

}  // namespace vantoril::storage
