#pragma once
// The setup forms shown before a provider conversation exists, the Codex
// conversation's settings footer (model, effort, permissions) and the ACP
// model and effort pickers.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "agents/codex/codex_models.h"
#include "agents/settings_view.h"
#include "desks/agent_client.h"
#include "desks/conversation_sessions.h"
#include "desks/drawer_commands.h"

namespace vantoril::ui {
class Frame;
}

namespace vantoril::window::view {

inline constexpr std::string_view kModelEffortLocked = "Model and effort are locked while this provider turn is active.";

// The Codex form: without a thread, the model, edit and coordination choices
// with "Create conversation" (or "Retry resume" for a saved conversation);
// with a thread and coordination on, "Disable workspace coordination".
std::optional<ProviderSessionAction> draw_codex_setup_form(bool initialised, bool turn_active, bool has_thread,
                                                           bool has_saved_session, bool stopped,
                                                           bool coordination_active,
                                                           const std::vector<agents::CodexModelChoice>& models,
                                                           std::string& model, bool& allow_edits, bool& coordination);

// The ACP form, while there is no session and the session is not stopped.
std::optional<ProviderSessionAction> draw_acp_setup_form(bool initialised, bool turn_active, bool has_session,
                                                         bool has_saved_session, bool stopped);

// What the Codex footer's pickers chose this frame.
struct CodexFooterChoice {
    std::string model;   // the model shown after the frame
    std::string effort;  // the effort shown after the frame
    std::uint8_t mode = 4;
};
CodexFooterChoice draw_codex_settings_footer(ui::Frame& frame, const ModelCatalogue& catalogue, std::uint8_t mode,
                                             bool enabled, float width);

// The ACP row: the model and effort pickers (locked while the session is
// busy or a turn runs) and the permission policy; the changes asked.
std::vector<SettingChange> draw_model_effort_controls(ui::Frame& frame, const agents::SettingsView& view, bool busy,
                                                      std::uint8_t* policy, bool hide_lock_note, float width);

}  // namespace vantoril::window::view
