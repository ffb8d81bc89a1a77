#pragma once
// A viewer's readers of the list entries of a shared workspace's documents
// (campus, agents, plans, providers, accounts and plugins). They never fail:
// an element that does not read gives nothing and its list keeps the others.
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "core/campus_rows.h"
#include "json/value.h"
#include "storage/provider_account.h"
#include "base/color.h"
#include "workspace_net/agent_summary.h"
#include "workspace_net/remote_documents.h"

namespace vantoril::window {

using workspace_net::kModelProviderUnavailable;

// One agent of a room on the host's campus.
struct CampusAgentEntry {
    Color32 color;  // premultiplied
    std::uint8_t role = campus::kRoleWorker;
    campus::CampusAgentState state = campus::CampusAgentState::Ready;
    bool quota_hit = false;
    std::uint64_t id = 0;
    std::string name;
    workspace_net::AgentSummary summary;  // the default when the host's does not read
    std::string model_provider;
    std::string status;
    std::string bubble;
};

struct DeskSeatEntry {
    std::string name;
    std::uint64_t agent = 0;
    std::uint64_t id = 0;
    std::string key;    // the caller's key of the inner list
    std::string label;  // the caller's label of the inner list; empty when none
};

struct RoomAgentEntry {
    std::uint64_t id = 0;
    std::string display_name;
    bool active = false;
};

struct PlanEntry {
    std::string name;
    std::string title;
    std::uint64_t bytes = 0;
    std::uint64_t updated = 0;
    std::optional<std::string> revision;
};

struct ProviderAvailability {
    providers::ProviderCli provider = providers::ProviderCli::Codex;
    bool available = false;
};

// The first entry of a received `campus` array (room by room, rooms that are
// not arrays skipped) whose "agent" is `agent` as an unsigned integer.
const json::Value* find_remote_entry_by_agent(const json::Value& campus, std::uint64_t agent);

std::optional<CampusAgentEntry> read_agent_entry_from_value(const json::Value& element);
// The GUI's premultiplied colour of red, green, blue and alpha not premultiplied.
Color32 premultiplied_color(const std::array<std::uint8_t, 4>& rgba);
std::optional<DeskSeatEntry> read_desk_seat_entry(const json::Value& element, std::span<const std::string> keys,
                                                  std::span<const std::string> labels, std::size_t inner_list);
std::optional<RoomAgentEntry> read_room_agent_entry(const json::Value& element);
std::optional<PlanEntry> read_plan_entry_from_value(const json::Value& element);
// Available only when the host says so, the viewer is connected and the host allows administration.
std::optional<ProviderAvailability> read_provider_availability_entry(const json::Value& element, bool connected,
                                                                     bool administration);
std::optional<std::pair<std::uint64_t, std::string>> read_id_and_name_entry(const json::Value& element);

}  // namespace vantoril::window
