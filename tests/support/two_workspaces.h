#pragma once
// The sidebar of two workspaces with two rooms each, as the window tests see it.
#include <cstddef>

#include "manager/manager_records.h"
#include "shell/team_sidebar.h"

namespace vantoril::window::testing {

// Harbour (Docks, Lighthouse) and Quarry (Pit, Office), with the given selection.
inline TeamSidebar two_workspace_sidebar(std::size_t selected_workspace, std::size_t selected_room) {
    storage::Settings settings;
    settings.workspaces.resize(2);
    settings.workspaces[0].name = "Harbour";
    settings.workspaces[0].groups = {"Docks", "Lighthouse"};
    settings.workspaces[1].name = "Quarry";
    settings.workspaces[1].groups = {"Pit", "Office"};
    WindowState state;
    state.selected_workspace = selected_workspace;
    state.selected_room = selected_room;
    manager::ManagerSnapshot manager;
    return build_team_sidebar({settings, state, {}, {}, manager, false});
}

}  // namespace vantoril::window::testing
