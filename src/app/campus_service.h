#pragma once
// The campus page of the main window: the selected workspace's rooms and desks
// built from the desk board's facts, drawn on the campus canvas, and the
// canvas's request carried out on the application state.
#include <cstddef>
#include <optional>
#include <vector>

#include "app/subsystems.h"
#include "campus/campus.h"

namespace vantoril::app {

class AppState;

// The campus rows of one workspace, one list per room, and the desks that the
// collaboration graph may refer to.
struct CampusRows {
    campus::Rosters rooms;
    std::vector<campus::CampusCandidate> candidates;
};
CampusRows build_campus_rows(const storage::Settings& settings, std::size_t workspace, const DeskFacts& desks,
                             const manager::ManagerSnapshot& manager);

class CampusService final : public CampusPage {
public:
    std::optional<campus::CampusRequest> draw(ui::Frame& frame, ui::Rect area, const CampusPageContext& context) override;
    void request_fit(std::size_t workspace) override { pending_fit_ = workspace; }

private:
    std::optional<std::size_t> pending_fit_;
};

std::unique_ptr<CampusPage> make_campus_page();

// The "Campus appearance" section of the application settings; saves what changed.
void draw_campus_appearance(AppState& app);

// Carries out the canvas's request for the selected workspace.
void apply_campus_request(AppState& app, const campus::CampusRequest& request);

}  // namespace vantoril::app
