#pragma once
// The campus feature: the campus page of the selected workspace with its tab
// and empty state, and the "Campus appearance" settings section.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "commands/workspace_actions.h"
#include "core/registry.h"
#include "core/window_state.h"
#include "desks/desks.h"
#include "features/campus/campus_page.h"
#include "manager/manager_records.h"
#include "providers/provider_table.h"
#include "storage/settings.h"
#include "ui/geometry.h"

namespace vantoril::app {

// What the campus page works on, read fresh each frame.
struct CampusContext {
    storage::Settings* settings = nullptr;
    window::WindowState* window = nullptr;
    Desks* desks = nullptr;
    const manager::ManagerSnapshot* manager = nullptr;
    std::string* status = nullptr;  // the window's status line
    bool storage_writable = false;
    bool demo_running = false;  // a smoke or demo run: room changes stay in memory
    bool manager_saving_allowed = false;
    window::SaveSettings save;  // empty: changes are not saved
    // The workspace actions' view of the window over `desks`, which outlives it.
    std::function<window::WorkspaceEditor(const DeskFacts& desks)> editor;
    // Selects the agent an action opened, or reports why it did not open.
    std::function<void(const Result<std::uint64_t>&)> select_opened_agent;
    std::function<void()> open_launch_dialog;
    // The login new agents of a provider start with ("Use for new agents"); none: the CLI's own.
    std::function<std::optional<std::uint64_t>(providers::ProviderCli)> new_agent_account;
    // The frame's create-room row over `row`, above the canvas.
    std::function<void(ui::Frame&, ui::Rect row)> draw_add_room_row;
};

// The collaboration editors' context for the selected workspace; `desks` outlives it.
CampusCollaborationContext campus_collaboration_context(const CampusContext& context, const DeskFacts& desks);

// Registers the campus page and the "Campus appearance" section. Without
// `campus` the frame lists the rooms instead of the canvas; without
// `collaboration` the canvas has no collaboration board. Both outlive the registration.
void register_campus(core::Registry& registry, CampusPage* campus, CampusCollaboration* collaboration,
                     std::function<CampusContext()> context);

}  // namespace vantoril::app
