#pragma once
// The campus page of the main window: the selected workspace's rooms and desks
// built from the desk board's facts, drawn on the campus canvas, and the
// canvas's request carried out on the application state.
#include <cstddef>
#include <map>
#include <optional>
#include <span>
#include <vector>

#include "features/campus/campus_page.h"
#include "features/campus/campus.h"

namespace vantoril::app {

struct CampusContext;

// The campus rows of one workspace, one list per room, and the desks that the
// collaboration graph may refer to.
struct CampusRows {
    campus::Rosters rooms;
    std::vector<campus::CampusCandidate> candidates;
};
// One figure per terminal desk of room `room` of workspace `workspace`, in the
// order of `terminals`.
std::vector<campus::CampusAgentRow> build_terminal_campus_figures(const storage::Settings& settings,
                                                                  std::size_t workspace, std::size_t room,
                                                                  std::span<const window::TerminalDeskFacts> terminals);
// The campus places kept with the saved terminals of the workspace's terminal
// desks, by desk: a place in the room the desk sits in.
std::map<campus::CampusRowKey, campus::TerminalDeskPlaces::Place> saved_terminal_places(
    const storage::Settings& settings, std::size_t workspace, const DeskFacts& desks);
CampusRows build_campus_rows(const storage::Settings& settings, std::size_t workspace, const DeskFacts& desks,
                             const manager::ManagerSnapshot& manager);

// Where a desk's collaboration card lies on a canvas over `area`, and the
// row of its role toggles and links button within it.
struct DeskCardPlace {
    ui::Rect card;
    ui::Rect row;
};
DeskCardPlace campus_desk_card_place(ui::Rect area, ui::Rect desk);

class CampusService final : public CampusPage {
public:
    std::optional<campus::CampusRequest> draw(ui::Frame& frame, ui::Rect area, const CampusPageContext& context) override;
    void request_fit(storage::WorkspaceId workspace) override { pending_fit_ = workspace; }

private:
    void draw_collaboration_card(ui::Frame& frame, ui::Rect area, ui::Rect desk, CampusCollaboration& collaboration,
                                 const CampusCollaborationContext& context);

    std::optional<storage::WorkspaceId> pending_fit_;
    std::optional<campus::CampusRowKey> card_row_;  // the desk whose collaboration card is open
    storage::WorkspaceId card_workspace_{};
    campus::TerminalDeskPlaces terminal_places_;
};

std::unique_ptr<CampusPage> make_campus_page();

// The "Campus appearance" section of the application settings; saves what changed.
void draw_campus_appearance(ui::Frame& frame, const CampusContext& context);

// Carries out the canvas's request for the selected workspace.
void apply_campus_request(const CampusContext& context, const campus::CampusRequest& request);

}  // namespace vantoril::app
