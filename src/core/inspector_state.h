#pragma once
// What the inspector of one structured agent keeps between frames besides the
// session itself: the diagnostics toggle, the retire confirmation, the setup form's choices, the
// provider-setting result, the credits row and the provider task panel's
// expanded tasks.
#include <string>
#include <vector>

namespace vantoril::window {

struct ProviderTaskPanelState {
    std::vector<std::string> expanded;  // task ids, in the order expanded
    std::string error;                  // the last refused command
};

struct InspectorState {
    bool diagnostics_open = false;
    bool retire_confirming = false;  // the card asked to retire; the confirmation waits for an answer
    // The Codex setup form's choices, until "Create conversation".
    std::string setup_model;
    bool setup_allow_edits = false;
    bool setup_coordination = false;
    bool setup_seeded = false;
    std::string setting_result;  // ACP: the last setting change's refusal; empty when accepted
    bool show_credits = false;   // ACP: the drawer shows the "Credits" row
    ProviderTaskPanelState tasks;
};

}  // namespace vantoril::window
