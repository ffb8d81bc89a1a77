#pragma once
// The plugins page drawn: the heading and its texts, the action row, the
// plugin form and one card per plugin. Every piece sits where
// plugins_page_layout puts it, measured with the current toolkit context's
// font and style; the page answers with what the person asked for.
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "features/plugins/plugins_page.h"
#include "storage/workspace.h"
#include "ui/geometry.h"

namespace vantoril::ui {
class Frame;
}

namespace vantoril::plugins::view {

inline constexpr std::string_view kAddPluginLabel = "Add plugin";
inline constexpr std::string_view kRescanLabel = "Rescan tab files";
inline constexpr std::string_view kImportLabel = "Import from .mcp.json";
inline constexpr std::string_view kSavePluginLabel = "Save plugin";
inline constexpr std::string_view kCancelLabel = "Cancel";
inline constexpr std::string_view kCheckLabel = "Check";
inline constexpr std::string_view kOfferLabel = "Offer to new agents";
inline constexpr std::string_view kTabLabel = "Show as a workspace tab";
inline constexpr std::string_view kPrivateLabel = "Separate copy per agent";
inline constexpr std::string_view kEditLabel = "Edit";
inline constexpr std::string_view kRemoveLabel = "Remove\xE2\x80\xA6";
inline constexpr std::string_view kRemoveQuestion = "Remove this plugin from the workspace?";
inline constexpr std::string_view kConfirmRemoveLabel = "Confirm remove";
inline constexpr std::string_view kKeepLabel = "Keep";
inline constexpr std::string_view kApproveLabel = "Approve and start";

// The import button's hover text: whether the workspace holds a .mcp.json, and
// whether it also holds OpenCode's or Codex's project server files.
std::string_view import_hover_text(bool mcp_json, bool more_server_files);

// What decides the page's layout.
struct PluginsPageShape {
    std::optional<std::string> note;  // the caller's, in cyan
    std::string error, status;
    PluginFormMode form = PluginFormMode::Closed;
    std::vector<PluginCardLines> cards;
    std::optional<std::uint64_t> removal_card;  // the card position asking for confirmation
};

// One control of a row: its place from the content's left edge.
struct PlacedControl {
    float left = 0, top = 0, width = 0, height = 0;
    ui::Rect rect(ui::Vec2 origin) const {
        return {origin.x + left, origin.y + top, origin.x + left + width, origin.y + top + height};
    }
};

struct PluginFormLayout {
    float top = 0, bottom = 0;
    float field_left = 0;  // the labels' and fields' left edge
    float heading = 0;
    float name_label = 0, name_field = 0, name_help = 0;
    float url_label = 0, url_field = 0;
    float command_label = 0, command_field = 0;
    float args_label = 0, args_field = 0;
    float env_label = 0, env_field = 0;
    float note = 0;
    PlacedControl save, cancel;
};

struct PluginCardLayout {
    float top = 0, bottom = 0;
    float header = 0;
    std::optional<float> manifest, web_page, command, env, check, panel_note, schema_note, consent, copies;
    std::optional<PlacedControl> approve;
    PlacedControl check_button, offer, tab, copy, edit, remove;  // remove: "Remove…" or "Confirm remove"
    std::optional<PlacedControl> keep;
    std::optional<float> question;  // the left edge of the confirmation's question
};

// Tops and places from the content's top-left corner (scrolled to the top).
struct PluginsPageLayout {
    float width = 0;
    float heading = 0, intro = 0, permissions = 0;
    std::optional<float> note, error, status;
    PlacedControl add, rescan, import;
    std::optional<PluginFormLayout> form;
    std::optional<float> empty;
    std::vector<PluginCardLayout> cards;
    float bottom = 0;
};

// The content area of the page over `area`: inside its margins.
ui::Rect plugins_page_content(ui::Rect area);
// Needs a current toolkit context with the program's theme.
PluginsPageLayout plugins_page_layout(float width, const PluginsPageShape& shape);

struct PluginsPageInput {
    const storage::Workspace* workspace = nullptr;
    const PluginsPageState* page = nullptr;
    PluginForm* form = nullptr;  // the page's form, whose texts the fields edit
    std::optional<std::string> note;
    bool mcp_json = false;  // the workspace folder holds .mcp.json (or another file the import reads)
    PageClock::time_point now = PageClock::now();
    // What the running plugins answered when they listed their tools, by
    // plugin id: a card without a check of its own shows it as a check's.
    std::map<std::uint64_t, PluginCheckResult> listings;
    // The folder holds opencode.json or .codex/config.toml, whose servers the import takes too.
    bool more_server_files = false;
};

// The shape the page has with this input.
PluginsPageShape plugins_page_shape(const PluginsPageInput& input);

// Draws the page over `area`; the requests of this frame, in order.
std::vector<PluginsPageRequest> draw_plugins_page(ui::Frame& frame, ui::Rect area, const PluginsPageInput& input);

}  // namespace vantoril::plugins::view
