/*
 * Keeps everything a workspace editor works on in one object that a test can fill beforehand and
 * inspect afterwards. The editor it hands out writes settings and reports deletions back into that
 * object, without touching storage. A ready-made pair of workspaces serves as starting data.
 */
#pragma once
// The application state the room and workspace actions work on, with a
// settings writer that counts writes and can be made to fail.
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "commands/workspace_actions.h"

namespace vantoril::window::test {

// Notes deletions as text in call order, such as "room 10/12 to 11" for room 12 of workspace 10
// with first room 11. Refreshes leave no trace.
struct RecordingUpkeep final : DeskUpkeep {
    std::vector<std::string> calls;
    void room_deleted(storage::WorkspaceId workspace, storage::GroupId room, storage::GroupId first_room) override {
        calls.push_back("room " + std::to_string(workspace.value()) + "/" + std::to_string(room.value()) + " to " +
                        std::to_string(first_room.value()));
    }
    void workspace_deleted(storage::WorkspaceId workspace) override {
        calls.push_back("workspace " + std::to_string(workspace.value()));
    }
    void refresh_agent_records(storage::Settings&) override {}
};

struct EditorWorld {
    storage::Settings settings;
    WindowState window;
    std::string status;
    manager::ManagerSnapshot manager;
    std::vector<TerminalDeskFacts> terminals;
    std::vector<AgentDeskFacts> agents;
    std::vector<PendingStartFacts> pending;
    bool storage_available = true;
    bool demo = false;
    int writes = 0;
    std::optional<std::string> write_failure;
    std::optional<storage::Settings> written;  // what the last successful write saw
    RecordingUpkeep upkeep;
    bool launch_dialog_open = false;

    // The editor points into this world and its writer captures it, so the world must outlive the
    // editor and stay where it is.
    WorkspaceEditor editor() {
        WorkspaceEditor e{settings, window, status, manager, {}, false, false, {}, nullptr};
        e.desks = {terminals, agents, pending};
        e.storage_available = storage_available;
        e.demo_running = demo;
        e.write = [this](const storage::Settings& s) -> Result<void> {
            // Counts attempts, failed ones included. After a success and then a failure, writes is
            // 2 and written still holds the first settings.
            ++writes;
            if (write_failure) return fail(*write_failure);
            written = s;
            return {};
        };
        e.upkeep = &upkeep;
        e.launch_dialog_open = &launch_dialog_open;
        return e;
    }
};

// Two workspaces: Harbour (id 10; rooms Docks 11, Lighthouse 12) and Quarry
// (id 20; rooms Pit 21, Office 22), project folders that exist.
inline storage::Settings two_workspaces(const std::filesystem::path& folder = std::filesystem::temp_directory_path()) {
    storage::Settings s;
    // Above all the ids used below, which end at 22.
    s.next_identity = 100;
    storage::Workspace a;
    a.id = storage::WorkspaceId{10};
    a.name = "Harbour";
    a.directory = folder.string();
    a.groups = {"Docks", "Lighthouse"};
    a.group_ids = {storage::GroupId{11}, storage::GroupId{12}};
    a.seats = {4, 4};
    // Quarry starts as a copy, so it shares Harbour's folder and seats; names and ids are
    // replaced. Rooms and their ids pair up by position.
    storage::Workspace b = a;
    b.id = storage::WorkspaceId{20};
    b.name = "Quarry";
    b.groups = {"Pit", "Office"};
    b.group_ids = {storage::GroupId{21}, storage::GroupId{22}};
    s.workspaces = {a, b};
    return s;
}

}  // namespace vantoril::window::test
