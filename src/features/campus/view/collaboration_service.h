#pragma once
// The collaboration board of the campus page: builds the editors' view input
// from the selected workspace, its agents and its graph each frame, draws the
// editors and runs the command they return as a workspace command.
#include <memory>
#include <span>
#include <vector>

#include "features/campus/campus_page.h"
#include "features/campus/collaboration_editors.h"

namespace vantoril::app {

// The agents the board shows for a workspace, in room order: running desks,
// then saved agents, then manager records (each agent once).
std::vector<campus::CollaborationCandidate> collaboration_candidates(const storage::Settings& settings,
                                                                     std::size_t workspace,
                                                                     const manager::ManagerSnapshot* manager,
                                                                     const DeskFacts* desks);
// The same with the workspace's running desks given as rows.
std::vector<campus::CollaborationCandidate> collaboration_candidates(const storage::Settings& settings,
                                                                     std::size_t workspace,
                                                                     const manager::ManagerSnapshot* manager,
                                                                     std::span<const window::WorkspaceAgentRow> sessions);
// "local:<id>", the graph, the workspace's digest, the candidates, no subject.
campus::CollaborationViewInput collaboration_view_input(const storage::Settings& settings, std::size_t workspace,
                                                        const manager::ManagerSnapshot* manager,
                                                        const DeskFacts* desks, bool can_edit);
workspace_net::Action collaboration_action(const campus::CollaborationCommand& command);

class CollaborationService final : public CampusCollaboration {
public:
    void draw(ui::Frame& frame, ui::Rect central, const CampusCollaborationContext& context) override;
    campus::CampusCollaborationOverlay draw_editors(ui::Frame& frame, ui::Rect central,
                                                    const CampusCollaborationContext& context) override;
    void canvas_clicked(ui::Frame& frame, std::optional<campus::CampusRowKey> pick,
                        const std::optional<storage::Link>& link, const std::string& key,
                        const CampusCollaborationContext& context) override;
    void draw_desk_card(ui::Frame& frame, ui::Rect row, campus::CampusRowKey desk,
                        const CampusCollaborationContext& context) override;
    std::optional<workspace_net::Action> draw_agent_card(ui::Frame& frame, ui::Rect row,
                                                         const window::InspectedWorkspace& inspected,
                                                         const CampusCollaborationContext& context) override;
    bool campus_editing(const std::string& key) const override;
    bool links_popup_open() const override {
        for (const auto& [agent, open] : editors_.links_open)
            if (open) return true;
        return false;
    }
    campus::CollaborationEditors& editors() { return editors_; }

private:
    // `routing`: a route was being built when the frame's drawing began.
    void keep_frames_coming(ui::Frame& frame, bool routing) const;
    void run(ui::Frame& frame, const std::optional<campus::CollaborationCommand>& command,
             const CampusCollaborationContext& context);

    campus::CollaborationEditors editors_;
    // The canvas editors' command, run once the canvas is drawn.
    std::optional<campus::CollaborationCommand> canvas_command_;
    float scroll_ = 0.0f;
};

std::unique_ptr<CampusCollaboration> make_campus_collaboration();

}  // namespace vantoril::app
