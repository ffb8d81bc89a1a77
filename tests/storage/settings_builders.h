/*
 * Builds in-memory settings whose positions and identities agree: make_settings fills the
 * workspaces, and make_conversation then reads its ids from them.
 */
#pragma once
// Small valid settings documents for the settings tests.
#include <string>

#include "storage/settings.h"

namespace vantoril::storage::testing {

// Workspace `id` named `name` with rooms identified id+1, id+2, ... (4 desks each).
inline Workspace make_workspace(std::uint64_t id, std::string name, size_t rooms) {
    Workspace w;
    w.id = storage::WorkspaceId{id};
    w.name = std::move(name);
    w.directory = "/work/" + w.name;
    // Room ids follow on from the workspace id, so id 10 with three rooms uses 11 to 13. The next
    // workspace id must lie beyond them.
    for (size_t i = 0; i < rooms; ++i) {
        w.groups.push_back("Room " + std::to_string(i));
        w.group_ids.push_back(GroupId{id + 1 + i});
        w.seats.push_back(4);
    }
    return w;
}

// workspace and group are positions, not ids, and must exist in s because the vectors are indexed
// unchecked. Positions 1 and 0 in make_settings() give workspace id 20 and group id 21.
inline ConversationProfile make_conversation(const Settings& s, std::uint64_t agent_id, size_t workspace, size_t group,
                                             std::string name = "Agent") {
    ConversationProfile c;
    c.agent_id = agent_id;
    c.workspace = workspace;
    c.group = group;
    c.workspace_id = s.workspaces[workspace].id.value();
    c.group_id = s.workspaces[workspace].group_ids[group].value();
    c.name = std::move(name);
    return c;
}

// No identity is assigned here; a test that needs one sets it afterwards.
inline LaunchProfile make_launch_profile(size_t workspace, size_t group, std::string name = "Shell") {
    LaunchProfile p;
    p.name = std::move(name);
    p.workspace = workspace;
    p.group = group;
    p.executable = "bash";
    return p;
}

// Workspaces 10 (rooms 11-13) and 20 (rooms 21-22); next_identity 100.
inline Settings make_settings() {
    Settings s;
    s.version = 1;
    s.next_identity = 100;
    s.workspaces.push_back(make_workspace(10, "Alpha", 3));
    s.workspaces.push_back(make_workspace(20, "Beta", 2));
    return s;
}

}  // namespace vantoril::storage::testing
