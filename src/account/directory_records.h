#pragma once
// Words and records of the workspace directory: device enrollment, presence, the
// desired state of a workspace registration and the pages of its listings.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "json/record.h"
#include "base/result.h"

namespace vantoril::account {

enum class EnrollmentStatus : std::uint8_t { Created, Existing };
const json::EnumDesc& json_enum(EnrollmentStatus*);
enum class DevicePresence : std::uint8_t { Online, Offline, Revoked };
const json::EnumDesc& json_enum(DevicePresence*);
enum class DesiredState : std::uint8_t { Present, Absent };
const json::EnumDesc& json_enum(DesiredState*);

// A workspace as the directory reports it; every key required, unknown keys refused.
struct WorkspaceProjection {
    std::string id;
    std::string host_device_id;
    std::string display_name;
    std::uint16_t protocol_version = 0;
    std::uint64_t revision = 0;
    std::uint64_t grant_revision = 0;
    bool published = false;
    bool remote_access_enabled = false;
    bool host_online = false;
    std::uint64_t server_time_ms = 0;
    bool operator==(const WorkspaceProjection&) const = default;
};
const json::RecordDesc& json_record(WorkspaceProjection*);

// One page of a directory listing; unknown keys refused.
template <class Item>
struct Page {
    std::vector<Item> items;
    std::optional<std::uint64_t> next_offset;  // none on the last page
    std::uint64_t server_time_ms = 0;
    bool operator==(const Page&) const = default;
};
const json::RecordDesc& json_record(Page<WorkspaceProjection>*);

}  // namespace vantoril::account
