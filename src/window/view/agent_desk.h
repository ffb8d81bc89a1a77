#pragma once
// The desk of a structured agent in the central area: its card with name,
// status, provider, model and account, the provider's last word, and the
// stop, restart and removal controls.
#include <functional>
#include <optional>
#include <string>

#include "ui/geometry.h"
#include "window/agent_sessions.h"

namespace vantoril::ui {
class Frame;
}

namespace vantoril::window::view {

inline constexpr float kAgentDeskMarginX = 28.0f;
inline constexpr float kAgentDeskMarginY = 24.0f;
inline constexpr float kAgentDeskCardMaxWidth = 640.0f;
inline constexpr float kAgentDeskButtonWidth = 250.0f;
inline constexpr float kAgentDeskButtonHeight = 30.0f;
inline constexpr float kAgentDeskButtonGap = 10.0f;

// Where the card's pieces lie in the area; the same every frame.
struct AgentDeskLayout {
    ui::Rect card;
    ui::Vec2 name;        // top-left of the name
    ui::Vec2 status_dot;  // centre of the status dot
    ui::Vec2 status;      // top-left of the status word
    ui::Vec2 provider;    // provider and model line
    ui::Vec2 account;
    ui::Vec2 detail;
    ui::Vec2 note;
    ui::Rect first_button;   // "Stop agent" while running, else "Restart agent"
    ui::Rect second_button;  // "Restart agent" while running, else the removal
    ui::Rect close_button;   // top right of the card: leaves the desk
};
AgentDeskLayout agent_desk_layout(ui::Rect area);

// The status dot's colour.
ui::Color32 agent_desk_status_color(DeskStatus status);

// The name field, renamed in place: `draft` is the text being edited while a
// rename of this desk runs.
struct AgentDeskNameEdit {
    const std::string* draft = nullptr;
    bool started = false;
    std::optional<std::string> changed;
    bool commit = false;
    bool cancel = false;
};

// With `inspector`, the conversation is drawn under the card, inside the desk's window.
AgentDeskRequest draw_agent_desk(ui::Frame& frame, ui::Rect area, const AgentDeskContent& content,
                                 AgentDeskNameEdit& name_edit, const std::function<void()>& inspector = {});

}  // namespace vantoril::window::view
