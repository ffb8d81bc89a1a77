#pragma once
// The delivery list's row as the toolkit draws it.
#include <functional>
#include <optional>
#include <string>

#include "features/tasks/delivery_queue_rows.h"
#include "commands/workspace_commands.h"

namespace vantoril::window::view {

// Draws the row; a click runs its action through `execute`, whose refusal
// becomes the status message.
void draw_delivery_queue_row(const DeliveryRow& row,
                             const std::function<WorkspaceCommandOutcome(const workspace_net::Action&)>& execute,
                             std::optional<std::string>& status);

}  // namespace vantoril::window::view
