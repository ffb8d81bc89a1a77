#pragma once
// The workspace managers section and its "Manager configuration" block with
// the policy editor, as the toolkit draws them. Every change goes through the
// section's host after the control was clicked.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "core/central_views.h"
#include "manager/manager_records.h"
#include "storage/workspace.h"
#include "ui/geometry.h"
#include "features/tasks/managers_section.h"

namespace vantoril::ui {
class Frame;
}

namespace vantoril::window::view {

// Draws the section body; `console_request` takes the agent whose console
// the user asked for; `header` (the local page's) puts the storage's error or
// its save beside the first button.
void draw_managers_section_body(ui::Frame& frame, ManagerSectionActions& host, const manager::ManagerSnapshot& state,
                                const storage::Workspace& workspace, std::string_view origin_label,
                                ManagerSectionState& section, std::optional<std::string>& status,
                                std::optional<std::uint64_t>& console_request,
                                const ManagerViewHeader* header = nullptr);

// The "Messages and queued deliveries" block: the recipient, the message's
// text with the dictation control in its corner, and the deliveries' rows.
void draw_manager_message_form(ui::Frame& frame, ManagerSectionActions& host, const manager::ManagerSnapshot& state,
                               const storage::Workspace& workspace, std::string_view origin,
                               std::span<const manager::AgentRecord> agents, ManagerSectionState& section,
                               std::optional<std::string>& status);

// The policy's controls; edits change `policy` in place.
void draw_manager_policy_editor(ui::Frame& frame, manager::ManagerPolicy& policy,
                                std::span<const manager::ManagedTask> tasks,
                                std::span<const manager::WorkerTemplate> templates, std::uint64_t workspace_id);

void draw_manager_configuration_block(ui::Frame& frame, ManagerSectionState& section,
                                      const manager::ManagerSnapshot& state, const storage::Workspace& workspace,
                                      ManagerSectionActions& host, std::optional<std::string>& status);

// The managers page over `area`: a scroll area holding the section; its
// failures go to `status`, which the window's status line shows.
void draw_managers_page(ui::Frame& frame, ui::Rect area, ManagerSectionActions& host,
                        const manager::ManagerSnapshot& state, const storage::Workspace& workspace,
                        ManagerSectionState& section, std::optional<std::string>& status,
                        std::optional<std::uint64_t>& console_request, const ManagerViewHeader& header);

// The same page drawn into the current window over `area`; with `enabled`
// false (a viewer whose host cannot take commands) the whole section is disabled.
void draw_managers_page_here(ui::Frame& frame, ui::Rect area, ManagerSectionActions& host,
                             const manager::ManagerSnapshot& state, const storage::Workspace& workspace,
                             std::string_view origin_label, ManagerSectionState& section,
                             std::optional<std::string>& status, std::optional<std::uint64_t>& console_request,
                             const ManagerViewHeader* header = nullptr, bool enabled = true);

// Where the page's rows are, from the top of its content (the tests click by
// these): the rows above the first role, and the step of one role row block.
struct ManagersPageRows {
    float intro = 0, pause = 0, assignment = 0, note = 0, first_role = 0;
    float role_block = 0;  // separator, row, budget line (no events)
    float role_row = 0;    // offset of the buttons row within a block
    // Without roles: the first of the three collapsing headers, and the step
    // from one closed header to the next.
    float lists = 0, header_step = 0;
};
ManagersPageRows managers_page_rows(float font_size);
ui::Rect managers_page_content(ui::Rect area);

// The rows of the open "Messages and queued deliveries", from the top of its
// content: the recipient picker, the message text, "Queue message", the
// cancellation rationale and the first delivery row, one step apart.
// The widths of the assignment row's scope and agent choices for the row's
// available width and the width its labels and button take.
struct AssignmentRowWidths {
    float scope = 0, agent = 0;
};
AssignmentRowWidths assignment_row_widths(float available, float labels_and_button);

struct MessageFormRows {
    float recipient = 0, text = 0, text_height = 0, queue = 0, rationale = 0, first_delivery = 0, delivery_step = 0;
};
MessageFormRows message_form_rows(float font_size);

}  // namespace vantoril::window::view
