#pragma once
// The confirmation shown before an agent is retired.
#include <optional>
#include <string>
#include <string_view>

#include "ui/color.h"

namespace vantoril::ui {
class Frame;
}

namespace vantoril::window::view {

inline constexpr std::string_view kRetireQuestion = "Are you sure you want to retire this agent?";
inline constexpr std::string_view kRetireAgent = "Retire agent";
inline constexpr std::string_view kKeepRunning = "Keep running";

// "{name} keeps every file it has already written. …"
std::string retire_explanation(std::string_view agent_name);

// True when "Retire agent" was clicked, false for "Keep running", nothing
// without a click this frame (the later one wins when both fire).
std::optional<bool> draw_retire_confirmation(ui::Frame& frame, std::string_view agent_name);

// The card that asks before an agent is retired: #080809 mixed 8% toward the
// rose, inner margins 12 and 10, radius 10, a 1.4-point rose stroke.
inline constexpr float kRetireCardMarginX = 12.0f;
inline constexpr float kRetireCardMarginY = 10.0f;
inline constexpr float kRetireCardRadius = 10.0f;
ui::Color32 retire_card_fill();

// What the card's answer asks for.
enum RetireAnswer : int { kRetireKeep = 0, kRetireConfirmed = 1, kRetireUndecided = 2 };
// The confirmation in its card at the cursor, as wide as the room left: 2
// while the person has not answered, 1 for retire, 0 for keeping the agent.
int confirm_retire_agent(ui::Frame& frame, std::string_view agent_name);

}  // namespace vantoril::window::view
