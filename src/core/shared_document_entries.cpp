/*
 * Reads single entries of the JSON documents a host shares into the records the window works with.
 * Each reader takes one element and gives nothing when a required member can't be read, so a
 * caller can drop that entry and keep its neighbours. The readers share the member helpers of
 * workspace_net and keep no state.
 */
#include "core/shared_document_entries.h"

#include <array>
#include <cmath>
#include <string_view>

#include "providers/provider_table.h"

namespace vantoril::window {
namespace {

using workspace_net::entry_identifier;
using workspace_net::entry_member;
using workspace_net::entry_text;

// Anything but a JSON true counts as false, so a flag of the wrong type doesn't cost the entry.
bool entry_flag(const json::Value& v) { return v.is_bool() && v.as_bool(); }

// A role the occupant's reader accepted.
std::uint8_t entry_role(std::string_view name) {
    if (name == "GroupManager") return campus::kRoleRoomManager;
    if (name == "WorkspaceManager") return campus::kRoleWorkspaceManager;
    return campus::kRoleWorker;
}

}  // namespace

// Expects an array of rooms, each an array of entries, and passes over whatever has another shape.
// The first match wins, and the pointer leads into `campus`, so it is good just as long as that
// document is kept unchanged.
const json::Value* find_remote_entry_by_agent(const json::Value& campus, std::uint64_t agent) {
    if (!campus.is_array()) return nullptr;
    for (const json::Value& room : campus.as_array()) {
        if (!room.is_array()) continue;
        for (const json::Value& entry : room.as_array()) {
            const json::Value* id = entry.is_object() ? entry.find("agent") : nullptr;
            // The kind is tested before the number is read, so an id sent as text or as a negative
            // number doesn't match.
            if (id && id->kind() == json::Kind::Unsigned && id->as_u64() == agent) return &entry;
        }
    }
    return nullptr;
}

// Scales each channel by the alpha and rounds: with alpha 128, a channel of 200 becomes 200 * 128
// / 255 = 100.4, stored as 100. No channel can end up above the alpha.
Color32 premultiplied_color(const std::array<std::uint8_t, 4>& c) {
    const std::uint8_t a = c[3];
    if (a == 255) return {c[0], c[1], c[2], 255};
    if (a == 0) return TRANSPARENT;
    auto times = [a](std::uint8_t v) { return static_cast<std::uint8_t>(std::lround(v * (a / 255.0))); };
    return {times(c[0]), times(c[1]), times(c[2]), a};
}

std::optional<CampusAgentEntry> read_agent_entry_from_value(const json::Value& element) {
    std::optional<workspace_net::CampusOccupant> occupant = workspace_net::read_campus_occupant_entry(element);
    if (!occupant) return std::nullopt;
    CampusAgentEntry out;
    out.color = premultiplied_color(occupant->color);
    out.role = entry_role(occupant->role);
    // The occupant's reader took only the ten state names.
    out.state = campus::match_campus_agent_state(occupant->state).value();
    out.quota_hit = occupant->quota_hit;
    out.id = occupant->id;
    out.name = std::move(occupant->name);
    // An occupant without a summary is still a full entry; its summary keeps the default.
    if (occupant->summary) out.summary = std::move(*occupant->summary);
    out.model_provider = std::move(occupant->model_provider);
    out.status = std::move(occupant->status);
    out.bubble = std::move(occupant->bubble);
    return out;
}

// `inner_list` is the position that picks the key and the label for this seat. The key is required
// but the label is not: with 3 keys and 2 labels, position 2 gives the third key and an empty
// label, and position 3 gives no entry.
std::optional<DeskSeatEntry> read_desk_seat_entry(const json::Value& element, std::span<const std::string> keys,
                                                  std::span<const std::string> labels, std::size_t inner_list) {
    const auto agent = entry_identifier(entry_member(element, "agent"));
    const auto id = entry_identifier(entry_member(element, "id"));
    auto name = entry_text(entry_member(element, "name"));
    if (!agent || !id || !name || inner_list >= keys.size()) return std::nullopt;
    return DeskSeatEntry{std::move(*name), *agent, *id, keys[inner_list],
                         inner_list < labels.size() ? labels[inner_list] : std::string()};
}

std::optional<RoomAgentEntry> read_room_agent_entry(const json::Value& element) {
    const auto id = entry_identifier(entry_member(element, "id"));
    if (!id) return std::nullopt;
    auto name = entry_text(entry_member(element, "display_name"));
    if (!name) return std::nullopt;
    return RoomAgentEntry{*id, std::move(*name), entry_flag(entry_member(element, "active"))};
}

std::optional<PlanEntry> read_plan_entry_from_value(const json::Value& element) {
    auto name = entry_text(entry_member(element, "name"));
    if (!name) return std::nullopt;
    auto title = entry_text(entry_member(element, "title"));
    if (!title) return std::nullopt;
    const auto bytes = entry_identifier(entry_member(element, "bytes"));
    if (!bytes) return std::nullopt;
    const auto updated = entry_identifier(entry_member(element, "updated"));
    if (!updated) return std::nullopt;
    // The revision is handed on unchecked, so a plan without one is still listed, unlike one that
    // lacks any of the four members above.
    return PlanEntry{std::move(*name), std::move(*title), *bytes, *updated,
                     entry_text(entry_member(element, "revision"))};
}

// A known provider that can't be used still gives a result, marked unavailable; no result means
// the name is missing or not in the table. The host's own flag counts just while the link is
// connected and administration is allowed.
std::optional<ProviderAvailability> read_provider_availability_entry(const json::Value& element, bool connected,
                                                                     bool administration) {
    using providers::ProviderCli;
    const json::Value& name = entry_member(element, "name");
    if (!name.is_string()) return std::nullopt;
    // Its stored name or its label.
    for (const providers::ProviderEntry& row : providers::provider_table())
        if (row.stored_kind == name.as_string() || row.display_name == name.as_string())
            return ProviderAvailability{row.cli,
                                        entry_flag(entry_member(element, "available")) && connected && administration};
    return std::nullopt;
}

std::optional<std::pair<std::uint64_t, std::string>> read_id_and_name_entry(const json::Value& element) {
    const auto id = entry_identifier(entry_member(element, "id"));
    if (!id) return std::nullopt;
    auto name = entry_text(entry_member(element, "name"));
    if (!name) return std::nullopt;
    return std::pair{*id, std::move(*name)};
}

}  // namespace vantoril::window
