#pragma once
// Texts and rows of the central views drawn by the window itself: the
// Diagnostics list of a workspace's processes, the manager views' header and
// the Plugins page note.
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "window/desks.h"
#include "ui/color.h"
#include "ui/geometry.h"

namespace vantoril::window {

inline constexpr std::string_view kDiagnosticsHeading = "Processes & conversations";
inline constexpr std::string_view kDiagnosticsNote =
    "Selecting a row opens that agent's inspector. Changing views does not restart processes.";

// One button of the Diagnostics list; a click selects the desk by its position
// in the whole list it comes from.
struct DiagnosticsRow {
    enum class Desk : std::uint8_t { Terminal, Agent };
    Desk desk = Desk::Terminal;
    std::size_t index = 0;
    std::string label;
    bool operator==(const DiagnosticsRow&) const = default;
};
// The workspace's terminals ("<name> · terminal · running|exited"), then its
// agents ("<name> · <provider> conversation · stopped|connected|starting").
std::vector<DiagnosticsRow> diagnostics_rows(std::span<const TerminalDeskFacts> terminals,
                                             std::span<const AgentDeskFacts> agents, std::size_t workspace);

// The header shared by the two manager views.
struct ManagerViewHeader {
    std::optional<std::string> storage_error;  // shown in #FF8080
    bool saving = false;                       // "Saving manager state…"
    bool can_change = false;                   // editing controls enabled
    bool operator==(const ManagerViewHeader&) const = default;
};
inline constexpr std::string_view kSavingManagerState = "Saving manager state\u2026";
inline constexpr ui::Color32 kStorageErrorColor = ui::Color32::rgb(0xFF8080);
ManagerViewHeader manager_view_header(std::string_view storage_error, bool receipt_store_available, bool saving,
                                      bool save_pending);

// The Plugins page note for a workspace whose folder is inside WSL.
std::optional<std::string> plugins_page_note(std::optional<std::string_view> wsl_distribution);

}  // namespace vantoril::window
