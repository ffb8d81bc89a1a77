#pragma once
// The manager state many tests start from: workspace 10 "Harbour" with room
// 11 "Docks", agent 7 its running workspace manager; the settings of that
// workspace; and the arguments of a `quarryden_task` create in that room.
#include <cstdint>
#include <filesystem>
#include <string>

#include "json/value.h"
#include "manager/manager_persistence.h"
#include "manager/manager_records.h"
#include "manager/manager_roles.h"
#include "storage/settings.h"

namespace vantoril::test {

inline manager::ManagerSnapshot harbour_manager_state(std::uint64_t manager_agent = 7) {
    manager::ManagerSnapshot s = manager::default_manager_state();
    s.next_id = 100;
    s.groups = {manager::GroupRecord{11, 10, "Docks"}};
    manager::ManagerRecord role;
    role.agent_id = manager_agent;
    role.scope.value = manager::WorkspaceScope{10};
    role.role_revision = 1;
    role.state = manager::ManagerRunState::Running;
    role.policy = manager::default_manager_policy();
    s.managers = {role};
    return s;
}

// The settings of that workspace, its folder `project`, its room with `seats` seats.
inline storage::Settings harbour_settings(const std::filesystem::path& project, std::uint64_t seats) {
    storage::Settings s;
    s.next_identity = 20;
    s.workspaces.resize(1);
    s.workspaces[0].id = storage::WorkspaceId{10};
    s.workspaces[0].name = "Harbour";
    s.workspaces[0].directory = project.string();
    s.workspaces[0].groups = {"Docks"};
    s.workspaces[0].group_ids = {storage::GroupId{11}};
    s.workspaces[0].seats = {seats};
    return s;
}

// A create_task command for a task of that title in room 11.
inline json::Value create_task_arguments(const std::string& title) {
    json::Object command;
    command.set("op", "create_task");
    command.set("title", title);
    command.set("description", "Stack it");
    command.set("acceptance_criteria", "Stacked");
    command.set("group_id", std::uint64_t{11});
    command.set("reviewer_id", json::Value());
    command.set("parent_task_id", json::Value());
    command.set("expected_parent_revision", json::Value());
    command.set("dependencies", json::Value(json::Array{}));
    json::Object arguments;
    arguments.set("command", json::Value(std::move(command)));
    return json::Value(std::move(arguments));
}

}  // namespace vantoril::test
