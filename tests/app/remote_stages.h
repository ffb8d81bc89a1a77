#pragma once
// The laptop's work in the sections of the desk's shared "Harbour", in
// stages of one desk-and-laptop run: each stage adds what it needs to the
// desk before the desk runs as the host, gives the laptop's steps, and checks
// the run once both programs have ended.
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/inspector_card.h"
#include "json/value.h"
#include "manager/manager_records.h"
#include "storage/settings.h"
#include "window_drive.h"

namespace vantoril::test {

// What the desk holds before it runs as the host.
struct RemoteDeskSeed {
    std::filesystem::path root;     // the desk's test folder (its profile is root/"profile")
    std::filesystem::path project;  // Harbour's project folder
    // Workspace 10 "Harbour" in `project`: room 11 "Docks" of four seats and
    // room 12 "Mill"; remote administration on; a kept Codex agent 7 "Scout"
    // in Docks (the real CLI, against `model_address`'s scripted model).
    storage::Settings settings;
    manager::ManagerSnapshot manager;  // the desk's manager state (workspace 10, rooms 11 and 12)
    std::string model_address;         // "127.0.0.1:PORT" of the scripted model server
    std::map<std::string, std::string> env;  // more environment for both programs
    std::vector<std::shared_ptr<void>> keep;  // what must live until the run's end (servers)
};

// What a stage checks once both programs ended.
struct RemoteStageRun {
    const Drive& laptop;
    const std::filesystem::path& desk_root;
    const std::string& host_err;
};

// A stage's steps begin and end with the laptop's page on the campus tab's
// Team section; its pictures' names begin with the stage's name and a dash.
struct RemoteStage {
    std::string name;
    std::function<void(RemoteDeskSeed&)> seed;
    std::function<std::vector<Step>()> steps;
    std::function<void(const RemoteStageRun&)> check;
};

// The remote view of a kScreen window with an agent inspected: the page on
// the left, the agent's inspector panel on the right, at its first width.
window::InspectorSplit remote_inspector_split();
// Where the inspector's content starts, within the panel's margins.
ui::Vec2 remote_inspector_origin();

RemoteStage remote_tasks_stage();
RemoteStage remote_plans_stage();
RemoteStage remote_plugin_stage();
RemoteStage remote_connections_stage();
RemoteStage remote_conversation_stage();
RemoteStage remote_agent_card_stage();
RemoteStage remote_team_stage();
RemoteStage remote_records_stage();
RemoteStage remote_changes_stage();

}  // namespace vantoril::test
