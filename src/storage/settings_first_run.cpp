/*
 * Builds the settings a new installation starts with, in memory.
 */
#include "storage/settings_first_run.h"

#include "storage/profile.h"

namespace vantoril::storage {

Settings first_run_settings() {
    Settings s;
    s.restore_agents = true;
    s.version = 1;
    // Ids 1 to 4 go to the workspace and its groups, so 5 is the first free one.
    s.next_identity = 5;
    Workspace w;
    w.id = WorkspaceId{1};
    w.name = "KESTRELYN";
    w.directory = default_workspace_directory().string();
    w.groups = {"Build", "Review", "Research"};
    w.group_ids = {GroupId{2}, GroupId{3}, GroupId{4}};
    w.seats = {4, 4, 6};
    s.workspaces.push_back(std::move(w));
    return s;
}

}  // namespace vantoril::storage
