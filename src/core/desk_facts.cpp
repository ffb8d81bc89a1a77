/*
 * Maps desk statuses to labels, and providers to names and accent colours through the provider
 * table, which holds the provider data so that none is repeated here.
 */
#include "core/desk_facts.h"

#include "providers/provider_table.h"

namespace vantoril::window {

std::string_view desk_status_label(DeskStatus status) {
    switch (status) {
    case DeskStatus::Ready: return "Ready";
    case DeskStatus::Connecting: return "Connecting";
    case DeskStatus::Working: return "Working";
    case DeskStatus::TurnFinished: return "Turn finished";
    case DeskStatus::NeedsApproval: return "Needs approval";
    case DeskStatus::NeedsAttention: return "Needs attention";
    case DeskStatus::AccountLimit: return "Account limit";
    case DeskStatus::Paused: return "Paused";
    case DeskStatus::Offline: return "Offline";
    }
    // Reached only by a value outside the enumerators.
    return "";
}

std::string_view provider_short_name(providers::ProviderCli provider) {
    return providers::provider_info(provider).stored_kind;
}

std::string_view provider_display_name(providers::ProviderCli provider) {
    return providers::provider_info(provider).display_name;
}

// Takes the display name, not the short one: a name the table lookup does not find gives a null
// row and so the grey.
Color32 provider_accent_color(std::string_view display_name) {
    const providers::ProviderEntry* row = providers::provider_by_display_name(display_name);
    return Color32::rgb(row ? row->accent_rgb : 0xA0A0AA);
}

}  // namespace vantoril::window
