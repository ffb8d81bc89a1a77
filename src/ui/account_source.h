#pragma once
// The "Account" drop-down of a terminal launch: the CLI's own login or a saved
// account of the recognised provider. The launch window and a terminal desk's
// inspector draw the same one.
#include <imgui.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "ui/palette.h"
#include "ui/panel.h"

namespace vantoril::window::view {

inline constexpr std::string_view kUnrecognisedProviderNote =
    "Choose a recognized provider executable to select a saved account.";

// `choices` hold `account` (none: the existing login) and `label`. Without a
// recognised provider the amber note follows. A disabled drop-down shows
// `disabled_hover` on hover. True when `choice` changed.
template <class Choices>
bool draw_provider_account_source(std::string_view shown, const Choices& choices, bool recognised,
                                  std::optional<std::uint64_t>& choice, bool enabled = true,
                                  std::string_view disabled_hover = {}) {
    const std::optional<std::uint64_t> before = choice;
    ImGui::BeginDisabled(!enabled);
    ImGui::SetNextItemWidth(std::clamp(ImGui::GetContentRegionAvail().x, 120.0f, 320.0f));
    const std::string preview(shown);
    if (ImGui::BeginCombo("Account", preview.c_str())) {
        int index = 0;
        for (const auto& entry : choices) {
            ImGui::PushID(index++);
            if (ImGui::Selectable(entry.label.c_str(), entry.account == choice)) choice = entry.account;
            ImGui::PopID();
        }
        ImGui::EndCombo();
    }
    ImGui::EndDisabled();
    if (!enabled && !disabled_hover.empty() && ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled))
        ImGui::SetTooltip("%.*s", static_cast<int>(disabled_hover.size()), disabled_hover.data());
    if (!recognised) draw_wrapped_label(kUnrecognisedProviderNote, ui::WARN_AMBER);
    return choice != before;
}

}  // namespace vantoril::window::view
