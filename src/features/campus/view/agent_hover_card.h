#pragma once
// The card the campus shows while the pointer rests on an agent: name,
// status and role, runtime settings, specialties, current tasks, context and
// rate-limit gauges.
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "features/campus/campus.h"
#include "storage/workspace.h"

namespace vantoril::ui {
class Frame;
}

namespace vantoril::campus::view {

// "Worker", "Group manager", "Workspace manager".
std::string_view hover_role_label(std::uint8_t role);

// The status text in its colour, the role muted, then "· <room>" when the
// agent has a room.
void draw_agent_status_line(ui::Frame& frame, const CampusAgentRow& row);

// The card body; `specialties` is the agent's list, or none.
void draw_agent_hover_card(ui::Frame& frame, const CampusAgentRow& row,
                           std::optional<std::span<const storage::Specialty>> specialties);

// The agent's specialties in the graph, when it has an entry.
std::optional<std::vector<storage::Specialty>> agent_specialties_of(const storage::Graph* graph,
                                                                    std::uint64_t agent_id);

// The card frame at the pointer, at least 350 points wide: corner radius 12,
// a 1-point stroke in the agent's colour x 0.7 and that colour over the dark
// card base as its fill; the body is drawn inside it.
void draw_tinted_card_frame(ui::Frame& frame, const CampusAgentRow& row,
                            std::optional<std::span<const storage::Specialty>> specialties,
                            const std::function<void(ui::Frame&, const CampusAgentRow&,
                                                     std::optional<std::span<const storage::Specialty>>)>& body);

// The agent hover card in its tinted frame.
void show_agent_hover_card(ui::Frame& frame, const CampusAgentRow& row, const storage::Graph* graph);

// The card's tint: the agent's colour darkened (each channel x 0.7, rounded).
ui::Color32 hover_card_tint(ui::Color32 color);

}  // namespace vantoril::campus::view
