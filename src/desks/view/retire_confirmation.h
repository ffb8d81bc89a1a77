#pragma once
// The confirmation shown before an agent is retired.
#include <optional>
#include <string>
#include <string_view>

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

}  // namespace vantoril::window::view
