#pragma once
// The inspector's card controls: the card style, captions, the card picker
// with its chevron, the close tab, and the provider controls built on them
// (the Codex footer's model, effort and permission pickers, the ACP model,
// effort and permission-policy pickers).
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "agents/codex/codex_models.h"
#include "agents/settings_view.h"
#include "ui/color.h"
#include "ui/palette.h"
#include "ui/geometry.h"
#include "core/inspector_card.h"

namespace vantoril::ui {
class Frame;
}

namespace vantoril::window::view {

// The card style over the current window until it is dropped.
class CardPanelStyle {
public:
    explicit CardPanelStyle(ui::Frame& frame);
    ~CardPanelStyle();
    CardPanelStyle(const CardPanelStyle&) = delete;
    CardPanelStyle& operator=(const CardPanelStyle&) = delete;

private:
    int vars_ = 0;
    int colors_ = 0;
    bool font_ = false;
};

// While one lives, pickers draw no caption above them (a compact row); their
// hover text still names them.
class PickerCaptionsHidden {
public:
    explicit PickerCaptionsHidden(bool hide = true);
    ~PickerCaptionsHidden();
    PickerCaptionsHidden(const PickerCaptionsHidden&) = delete;
    PickerCaptionsHidden& operator=(const PickerCaptionsHidden&) = delete;

private:
    bool was_;
};

inline constexpr ui::Color32 kFramedCheckboxBorder = ui::CHECKBOX_BORDER;
// A checkbox whose box shows its frame while unchecked.
bool framed_checkbox(const char* label, bool* value);

// Pushes the proportional font at `size`, or the current one when the frame has none.
void push_font(ui::Frame& frame, float size);
void draw_card_caption(ui::Frame& frame, std::string_view text);

// Draws the caption and the drop-down; while the list is open `list` draws
// its rows with the picker width. Returns whether the closed drop-down was
// hovered, for callers that add a hover text of their own.
struct CardPickerResponse {
    bool hovered = false;
    bool open = false;
    ui::Rect rect;
};
// `available`: the width the picker may take (the content region's when negative).
CardPickerResponse draw_card_picker(ui::Frame& frame, std::string_view id, std::string_view caption,
                                    std::string_view current, const std::function<void(float)>& list,
                                    bool enabled = true, float available = -1.0f);
// The first step of every list drawer.
void prepare_picker_list(float picker_width);

// The close tab beside a panel whose top-left corner is `panel`; true when clicked.
bool draw_inspector_close_tab(ui::Frame& frame, std::string_view id, ui::Vec2 panel);
// The grip on an inspector panel's left edge: how far it was dragged this frame.
float drag_inspector_edge(ui::Frame& frame, ui::Rect inspector);

// ---- the Codex footer

// The body of "Full access…": the mode's description in amber and the note,
// wrapped within the screen width less 40 (1 to 280 points); "Enable full
// access" writes `mode` into `chosen`. Closing it otherwise chooses nothing.
void draw_full_access_confirmation(std::uint8_t mode, std::optional<std::uint8_t>& chosen, float screen_width);
// The "Full access…" entry and its nested menu holding the confirmation;
// true while the menu is open.
bool run_full_access_menu(std::uint8_t mode, std::optional<std::uint8_t>& chosen, float screen_width);
// The permission list: writes a click into `slot` and closes the list.
void draw_codex_permission_list(ui::Frame& frame, float picker_width, const std::vector<std::uint8_t>& offered,
                                std::uint8_t current, std::optional<std::uint8_t>& slot);
// The permissions picker ("codex-footer-permissions"): the mode picked when
// it differs from `current`.
std::optional<std::uint8_t> draw_codex_permission_footer(ui::Frame& frame, std::uint8_t current,
                                                         const std::vector<std::uint8_t>& offered,
                                                         float available = -1.0f);

// The footer's model picker ("codex-footer-model"): a picked model is written
// into `model`.
void draw_codex_model_picker(ui::Frame& frame, const std::vector<agents::CodexModelChoice>& models,
                             std::string& model, bool enabled = true, float available = -1.0f);
// The footer's effort picker ("codex-footer-effort"): a picked effort is
// written into `effort`.
void draw_codex_effort_picker(ui::Frame& frame, const std::vector<agents::CodexEffortOption>& efforts,
                              std::string& effort, bool enabled = true, float available = -1.0f);

// Model, effort and permissions in three columns (stacked below 300 wide),
// `width` wide (the available width when not positive); the model and effort
// are written in place.
void draw_codex_footer_controls(ui::Frame& frame, const std::vector<agents::CodexModelChoice>& models,
                                std::string& model, std::string& effort,
                                const std::vector<agents::CodexEffortOption>& efforts, std::uint8_t mode,
                                std::optional<std::uint8_t>& permission, bool enabled, float width = 0.0f);

// ---- the ACP row


// The body of the permissions list of an ACP row: the three request policies
// and their note. `width` is the picker's; true when a choice changed `policy`.
bool draw_request_policy_menu(ui::Frame& frame, float width, std::uint8_t& policy);

// The model control ("acp-model"): the option's choices, else the session's
// models; the change of a picked row, none while one is pending.
std::optional<SettingChange> draw_acp_model_control(ui::Frame& frame, const agents::ConfigOption* model,
                                                    const agents::SettingsView& settings, bool enabled,
                                                    float available = -1.0f);
// The effort control ("acp-effort").
std::optional<SettingChange> draw_acp_effort_control(ui::Frame& frame, const agents::ConfigOption* effort,
                                                     const agents::SettingsView& settings, bool enabled,
                                                     float available = -1.0f);

struct AcpRowChanges {
    std::optional<SettingChange> model;
    std::optional<SettingChange> effort;
};
AcpRowChanges draw_acp_provider_controls(ui::Frame& frame, const agents::ConfigOption* model,
                                         const agents::ConfigOption* effort,
                                         const agents::SettingsView& settings, bool enabled,
                                         std::uint8_t* policy, float width = 0.0f);

}  // namespace vantoril::window::view
