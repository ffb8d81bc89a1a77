#pragma once
// A workspace as the settings keep it: rooms, room frames, plugins and the
// collaboration graph of its agents.
#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <initializer_list>
#include <string>
#include <vector>

#include "base/id.h"
#include "json/record.h"
#include "storage/plugin_records.h"

namespace vantoril::storage {

// The identities the settings keep for a workspace, a room and an agent: each
// its own kind, stored as its number. 0 is no identity.
struct WorkspaceTag;
using WorkspaceId = Id<WorkspaceTag>;
struct GroupTag;
using GroupId = Id<GroupTag>;
struct AgentTag;
using AgentId = Id<AgentTag>;
inline constexpr WorkspaceId kNoWorkspace{};
inline constexpr GroupId kNoGroup{};
inline constexpr AgentId kNoAgent{};

enum class Specialty : std::uint8_t { Orchestrator, Planner, Builder, Writer, Reviewer, Explorer, Watcher, Advisor };
const json::EnumDesc& json_enum(Specialty*);
enum class LinkKind : std::uint8_t { Collaborate, Handoff };
const json::EnumDesc& json_enum(LinkKind*);
enum class RuleTrigger : std::uint8_t { Custom, WorkReady, Approved, ChangesRequested, Blocked };
const json::EnumDesc& json_enum(RuleTrigger*);

// A set of specialties, iterated in the declared order of Specialty.
class SpecialtySet {
public:
    SpecialtySet() = default;
    SpecialtySet(std::initializer_list<Specialty> items) {
        for (auto s : items) insert(s);
    }
    void insert(Specialty s) { bits_ = static_cast<std::uint8_t>(bits() | bit(s)); staged_ = false; }
    bool contains(Specialty s) const { return (bits() & bit(s)) != 0; }
    bool empty() const { return bits() == 0; }
    std::vector<Specialty> items() const;
    bool operator==(const SpecialtySet& other) const { return bits() == other.bits(); }

private:
    friend struct SpecialtySetAccess;
    static std::uint8_t bit(Specialty s) { return static_cast<std::uint8_t>(1u << static_cast<unsigned>(s)); }
    // The element the reader fills last counts once it has been staged.
    std::uint8_t bits() const { return static_cast<std::uint8_t>(bits_ | (staged_ ? bit(staging_) : 0)); }
    std::uint8_t bits_ = 0;
    Specialty staging_ = Specialty::Orchestrator;
    bool staged_ = false;
};

// A route of the collaboration graph; the manager's handoff receipts hold the same records.
struct Link {
    AgentId from{};
    AgentId to{};
    std::string label;
    LinkKind kind = LinkKind::Collaborate;
    std::optional<Specialty> from_role;
    std::optional<Specialty> to_role;

    bool operator==(const Link&) const = default;
};

struct LinkRule {
    Link link;
    std::string text;
    RuleTrigger trigger = RuleTrigger::Custom;
    std::optional<std::uint16_t> max_attempts;

    bool operator==(const LinkRule&) const = default;
};

struct Placement {
    GroupId group{};
    std::uint16_t x = 0;
    std::uint16_t y = 0;

    bool operator==(const Placement&) const = default;
};

struct Graph {
    std::map<AgentId, SpecialtySet> specialties;
    std::vector<Link> links;
    std::vector<LinkRule> rules;
    std::map<AgentId, Placement> positions;

    bool operator==(const Graph&) const = default;
};

// An agent wrote this link's label (through its collaboration tool); labels
// without an entry are the user's.
struct LabelAuthor {
    Link link;
    AgentId agent{};

    bool operator==(const LabelAuthor&) const = default;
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
    // Absent: the person's own plugin. Otherwise the digest of the launch the
    // person approved, or a value that is no digest while none is approved.
    std::optional<std::string> approved_launch;

    bool operator==(const WorkspacePlugin&) const = default;
};

struct Workspace {
    Graph collaboration;
    WorkspaceId id{};
    std::map<std::uint64_t, RoomFrame> room_frames;  // keyed by room position
    std::string name;
    std::string directory;
    std::vector<std::string> groups;      // room names, in room order
    std::vector<GroupId> group_ids;       // room identities
    std::vector<std::uint64_t> seats;     // desks per room
    std::vector<WorkspacePlugin> plugins;
    std::vector<LabelAuthor> label_authors;  // written only when an agent labelled a link

    bool operator==(const Workspace&) const = default;
};

}  // namespace vantoril::storage

namespace vantoril::json {
// Read as a list whose repeated names count once; written in declared order.
template <>
const TypeOps& ops_of<storage::SpecialtySet>();
}  // namespace vantoril::json
