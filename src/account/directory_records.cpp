#include "account/directory_records.h"

#include "account/directory_client.h"

namespace vantoril::account {

VANTORIL_JSON_UNIT_ENUM(EnrollmentStatus, "EnrollmentStatus", "created", "existing")
VANTORIL_JSON_UNIT_ENUM(DevicePresence, "DevicePresence", "online", "offline", "revoked")
VANTORIL_JSON_UNIT_ENUM(DesiredState, "DesiredState", "present", "absent")

const json::RecordDesc& json_record(WorkspaceProjection*) {
    using W = WorkspaceProjection;
    static const json::FieldDesc fields[] = {
        json::field<&W::id>("id"),
        json::field<&W::host_device_id>("hostDeviceId"),
        json::field<&W::display_name>("displayName"),
        json::field<&W::protocol_version>("protocolVersion"),
        json::field<&W::revision>("revision"),
        json::field<&W::grant_revision>("grantRevision"),
        json::field<&W::published>("published"),
        json::field<&W::remote_access_enabled>("remoteAccessEnabled"),
        json::field<&W::host_online>("hostOnline"),
        json::field<&W::server_time_ms>("serverTimeMs"),
    };
    static const json::RecordDesc desc{"struct WorkspaceProjection", fields};
    return desc;
}

namespace {

template <class Item>
const json::RecordDesc& page_record() {
    using P = Page<Item>;
    static const json::FieldDesc fields[] = {
        json::field<&P::items>("items"),
        json::usize_field<&P::next_offset>("nextOffset", json::Presence::Optional),
        json::field<&P::server_time_ms>("serverTimeMs"),
    };
    static const json::RecordDesc desc{"struct Page", fields};
    return desc;
}

}  // namespace

const json::RecordDesc& json_record(Page<WorkspaceProjection>*) { return page_record<WorkspaceProjection>(); }
const json::RecordDesc& json_record(Page<DeviceProjection>*) { return page_record<DeviceProjection>(); }

}  // namespace vantoril::account
