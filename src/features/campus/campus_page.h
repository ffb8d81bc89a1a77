#pragma once
// What the window asks of the campus canvas and its collaboration editors.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "commands/workspace_commands.h"
#include "desks/desks.h"
#include "features/campus/campus.h"
#include "features/campus/collaboration_editors.h"
#include "manager/manager_records.h"
#include "storage/settings.h"
#include "ui/geometry.h"
#include "workspace_net/remote_actions.h"

namespace vantoril::ui {
class Frame;
}

namespace vantoril::app {

class CampusCollaboration;
struct CampusCollaborationContext;

// Campus: the selected workspace's rooms and desks on the canvas.
struct CampusPageContext {
    const storage::Settings* settings = nullptr;
    std::size_t workspace = 0;  // a workspace position that exists
    const DeskFacts* desks = nullptr;
    const manager::ManagerSnapshot* manager = nullptr;
    std::optional<campus::CampusRowKey> selection;  // the selected desk's row
    std::vector<window::LocatedProvider> located;
    // The collaboration editors on the canvas; none: the canvas draws the links only.
    CampusCollaboration* collaboration = nullptr;
    const CampusCollaborationContext* collaboration_context = nullptr;
};
class CampusPage {
public:
    virtual ~CampusPage() = default;
    // Draws over `area`; what the user asked of the canvas this frame.
    virtual std::optional<campus::CampusRequest> draw(ui::Frame& frame, ui::Rect area,
                                                      const CampusPageContext& context) = 0;
    // The next frame fits that workspace's campus into the canvas.
    virtual void request_fit(storage::WorkspaceId workspace) = 0;
};

// The collaboration editors on the campus page of the selected workspace.
struct CampusCollaborationContext {
    storage::Settings* settings = nullptr;
    std::size_t workspace = 0;  // position of the selected workspace
    const manager::ManagerSnapshot* manager = nullptr;
    const DeskFacts* desks = nullptr;
    bool can_edit = false;  // the settings store is writable
    // Runs a workspace command of the window for the selected workspace.
    std::function<window::WorkspaceCommandOutcome(const workspace_net::Action&)> execute;
    std::string* status = nullptr;  // the window's status line
    // Where a card's popups end, above the notification strip; 0: the screen's foot.
    float popup_bottom = 0.0f;
};
class CampusCollaboration {
public:
    virtual ~CampusCollaboration() = default;
    virtual void draw(ui::Frame& frame, ui::Rect central, const CampusCollaborationContext& context) = 0;
    // With the campus canvas as the page: the route banner, LINK DETAILS and
    // the destination window over `central`; the links and route for the canvas.
    virtual campus::CampusCollaborationOverlay draw_editors(ui::Frame& frame, ui::Rect central,
                                                            const CampusCollaborationContext& context) = 0;
    // The canvas's clicks of the frame: a desk picked as a route's target, a
    // link. Then the command the editors returned this frame runs: the
    // canvas is drawn before it takes effect.
    virtual void canvas_clicked(ui::Frame& frame, std::optional<campus::CampusRowKey> pick,
                                const std::optional<storage::Link>& link, const std::string& key,
                                const CampusCollaborationContext& context) = 0;
    // The collaboration section of the agent at the canvas desk `desk`, in `row`.
    virtual void draw_desk_card(ui::Frame& frame, ui::Rect row, campus::CampusRowKey desk,
                                const CampusCollaborationContext& context) = 0;
    // An agent's links popup is open: Escape closes it before its card.
    virtual bool links_popup_open() const { return false; }
    // The collaboration section of `agent` in its desk's inspector, in `row`;
    // the command it built this frame, for the desk to run.
    virtual std::optional<workspace_net::Action> draw_agent_card(ui::Frame& frame, ui::Rect row,
                                                                 const window::InspectedWorkspace& inspected,
                                                                 const CampusCollaborationContext& context) = 0;
    // A route is being built, or a link's details are open, for the workspace `key`:
    // they are drawn on the campus.
    virtual bool campus_editing(const std::string& key) const = 0;
};

}  // namespace vantoril::app
