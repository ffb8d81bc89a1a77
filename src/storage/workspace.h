#pragma once
// A workspace as the settings keep it: rooms, room frames, plugins and the
// collaboration graph of its agents.
#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "storage/plugin_records.h"

namespace vantoril::storage {

using WorkspaceId = std::uint64_t;
using GroupId = std::uint64_t;
using AgentId = std::uint64_t;

// Declared in the written order of a specialty set.
enum class Specialty : std::uint8_t { orchestrator, planner, builder, writer, reviewer, explorer, watcher, advisor };
enum class LinkKind : std::uint8_t { collaborate, handoff };
enum class RuleTrigger : std::uint8_t { custom, work_ready, approved, changes_requested, blocked };

struct Link {
    AgentId from = 0;
    AgentId to = 0;
    std::string label;
    LinkKind kind = LinkKind::collaborate;
    std::optional<Specialty> from_role;
    std::optional<Specialty> to_role;

    bool operator==(const Link&) const = default;
};

struct LinkRule {
    Link link;
    std::string text;
    RuleTrigger trigger = RuleTrigger::custom;
    std::optional<std::uint16_t> max_attempts;

    bool operator==(const LinkRule&) const = default;
};

struct Placement {
    GroupId group = 0;
    std::uint16_t x = 0;
    std::uint16_t y = 0;

    bool operator==(const Placement&) const = default;
};

struct Graph {
    std::map<AgentId, std::set<Specialty>> specialties;
    std::vector<Link> links;
    std::vector<LinkRule> rules;
    std::map<AgentId, Placement> positions;

    bool operator==(const Graph&) const = default;
};

// x, y, width, height on the campus canvas.
using RoomFrame = std::array<float, 4>;

struct WorkspacePlugin {
    std::uint64_t id = 0;
    bool enabled = true;
    bool panel = false;
    std::string url;
    std::string manifest;
    bool private_ = false;  // "private": a separate copy per agent
    std::vector<Tool> tools;
    PluginServer server;    // name, command, args, env written at the plugin's level

    bool operator==(const WorkspacePlugin&) const = default;
};

struct Workspace {
    Graph collaboration;
    WorkspaceId id = 0;
    std::map<std::uint64_t, RoomFrame> room_frames;  // keyed by room position
    std::string name;
    std::string directory;
    std::vector<std::string> groups;      // room names, in room order
    std::vector<GroupId> group_ids;       // room identities
    std::vector<std::uint64_t> seats;     // desks per room
    std::vector<WorkspacePlugin> plugins;

    bool operator==(const Workspace&) const = default;
};

}  // namespace vantoril::storage
