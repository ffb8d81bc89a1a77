#pragma once
// The sidebar of two workspaces with two rooms each, as the window tests see it.
#include <cstddef>

#include "manager/manager_records.h"
#include "shell/team_sidebar.h"

namespace vantoril::window::testing {

// Harbour (id 1: Docks 11, Lighthouse 12) and Quarry (id 2: Pit 21, Office 22).
inline constexpr storage::WorkspaceId kHarbour{1}, kQuarry{2};
inline constexpr storage::GroupId kDocks{11}, kLighthouse{12}, kPit{21}, kOffice{22};

// Selecting the workspace and room at these positions.
inline TeamSidebar two_workspace_sidebar(std::size_t selected_workspace, std::size_t selected_room) {
    storage::Settings settings;
    settings.workspaces.resize(2);
    settings.workspaces[0].id = kHarbour;
    settings.workspaces[0].name = "Harbour";
    settings.workspaces[0].groups = {"Docks", "Lighthouse"};
    settings.workspaces[0].group_ids = {kDocks, kLighthouse};
    settings.workspaces[1].id = kQuarry;
    settings.workspaces[1].name = "Quarry";
    settings.workspaces[1].groups = {"Pit", "Office"};
    settings.workspaces[1].group_ids = {kPit, kOffice};
    WindowState state;
    state.selected_workspace = settings.workspaces.at(selected_workspace).id;
    state.selected_room = settings.workspaces.at(selected_workspace).group_ids.at(selected_room);
    manager::ManagerSnapshot manager;
    return build_team_sidebar({settings, state, {}, {}, manager, false});
}

}  // namespace vantoril::window::testing
