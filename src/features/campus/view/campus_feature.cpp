/*
 * Joins the campus canvas to the window: registration hands the registry a page draw callback and
 * a settings section, and both call the `context` function anew whenever they run. A page draw
 * goes from that context to desk facts and then to the page's draw, and a request that comes back
 * is applied in the same frame. The desk facts are a local of the draw, and the page context, the
 * collaboration context and its execute function refer to them, so these must not be kept after
 * the draw returns.
 */
#include "features/campus/view/campus_feature.h"

#include <algorithm>
#include <utility>

#include "commands/workspace_commands.h"
#include "features/campus/view/campus_service.h"

namespace vantoril::app {
namespace {

constexpr float kCampusRoomRowHeight = 56.0f;

bool show_campus_view(CampusPage& campus, CampusCollaboration* collaboration_board, const CampusContext& c,
                      ui::Frame& frame, ui::Rect area) {
    const window::WindowState& window = *c.window;
    const std::size_t workspace = window::selected_workspace_index(window, *c.settings);
    // An index past the list means no workspace is selected; false goes back before anything is
    // drawn.
    if (workspace >= c.settings->workspaces.size()) return false;
    const DeskFacts desks = c.desks->facts();
    // The canvas takes the page; the create-room row keeps a strip above it.
    ui::Rect canvas = area;
    if (window.add_room_open) {
        ui::Rect row = canvas;
        // The row is cut to the canvas: in an area 40 high it takes the 40 and leaves the canvas a
        // height of zero, not a negative one.
        row.bottom = std::min(canvas.bottom, canvas.top + kCampusRoomRowHeight);
        canvas.top = row.bottom;
        c.draw_add_room_row(frame, row);
    }
    CampusPageContext context{c.settings, workspace, &desks, c.manager, {}, c.desks->located_providers()};
    // The collaboration editors work on the canvas's desks and links.
    CampusCollaborationContext collaboration = campus_collaboration_context(c, desks);
    collaboration.popup_bottom = canvas.bottom;  // clear of the notification strip
    if (collaboration_board) {
        context.collaboration = collaboration_board;
        context.collaboration_context = &collaboration;
    }
    // One selection at most is passed on; if both are set, the agent wins.
    if (window.selected_agent) context.selection = campus::CampusRowKey::agent_desk(*window.selected_agent);
    else if (window.selected_terminal) context.selection = campus::CampusRowKey::terminal_desk(*window.selected_terminal);
    if (auto request = campus.draw(frame, canvas, context)) apply_campus_request(c, *request);
    return true;
}

}  // namespace

CampusCollaborationContext campus_collaboration_context(const CampusContext& c, const DeskFacts& desks) {
    storage::Settings& settings = *c.settings;
    const std::size_t selected = window::selected_workspace_index(*c.window, settings);
    CampusCollaborationContext collaboration{&settings, selected, c.manager, &desks, c.storage_writable, {}, c.status};
    // Without a workspace the context goes back with an empty `execute`, so callers must test it
    // before calling.
    if (selected >= settings.workspaces.size()) return collaboration;
    const std::uint64_t workspace_id = settings.workspaces[selected].id.value();
    // The workspace is captured by id, not by index, so the action still names the same one if the
    // list changes. `c` is copied, `desks` is only referred to.
    collaboration.execute = [c, &desks, workspace_id](const workspace_net::Action& action) {
        window::WorkspaceEditor editor = c.editor(desks);
        window::CommandContext commands{editor, c.desks->command_effects(editor), c.manager_saving_allowed};
        return window::execute_workspace_command(commands, window::CommandCaller::LocalWindow, workspace_id, action);
    };
    return collaboration;
}

void register_campus(core::Registry& registry, CampusPage* campus, CampusCollaboration* collaboration,
                     std::function<CampusContext()> context) {
    core::PageDraw draw;
    // Without a page the callback stays empty and is registered like that.
    if (campus)
        draw = [campus, collaboration, context](ui::Frame& frame, ui::Rect area) {
            return show_campus_view(*campus, collaboration, context(), frame, area);
        };
    registry.add_page({std::string(core::pages::kCampus), core::PageTab{"campus", ViewTabIcon::Campus, 10},
                       window::EmptyState{"Campus", "Campus: rooms, desks and agents of this workspace will show here."},
                       std::move(draw)});
    registry.add_settings_section(
        {"campus appearance", 20, [context](ui::Frame& frame) { draw_campus_appearance(frame, context()); }});
}

}  // namespace vantoril::app
