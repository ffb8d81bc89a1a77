#pragma once
// Drawing a plugin's panel tab from its view, every frame, and turning clicks on
// the view's controls into at most one request per frame. Charts and canvases
// are painted with the window's draw lists. Nothing of the view is kept here.
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "features/plugins/panel_view.h"
#include "features/plugins/plugin_view_model.h"
#include "ui/color.h"
#include "ui/widgets.h"

namespace vantoril::ui {
class Frame;
}

namespace vantoril::plugins::view {

// Key of a form field's value: form id, NUL, field name.
using FormValues = std::map<std::string, std::string>;
std::string form_value_key(std::string_view form_id, std::string_view field_name);

// Draws a terminal block at a height in points; the host and remote viewers differ.
using TerminalDrawer = std::function<void(ui::Frame&, const TerminalBlock&, float height)>;

struct PanelDrawState {
    std::string label;
    std::string error;
    const View* view = nullptr;
    bool busy = false;
    // The request out is the automatic refresh: the controls stay usable.
    bool automatic = false;
    // "Retry" beside the error starts the plugin again; set when pressed.
    bool offer_retry = false;
    bool* retry = nullptr;
};

// Said above a view whose lists were longer than a panel keeps.
inline constexpr std::string_view kViewCutText =
    "This view is longer than a panel shows: each list keeps its first 200 blocks and each table its first 500 "
    "rows; the rest is left out.";
// Its colour: the panel's warning yellow.
inline constexpr ui::Color32 kViewCutColor{255, 255, 0, 255};

// A colour name ("ok", "red", "#rrggbb", ...), trimmed and lower-cased; none when unknown.
std::optional<ui::Color32> parse_plugin_panel_color(std::string_view name);

// A plugin picture's outcome, kept for the window's lifetime: the name of its
// texture, or why it could not be shown.
struct PluginImageEntry {
    std::string texture;  // empty on failure
    std::string error;
    int width = 0, height = 0;
};
// The key of a picture: a hash of its whole base64 text.
std::uint64_t plugin_image_id(std::string_view data);
std::optional<PluginImageEntry> read_plugin_image(ui::Frame& frame, std::uint64_t id);
// Stores (replaces) a picture's outcome; past 64 pictures the older ones and
// their textures go.
void store_plugin_image(ui::Frame& frame, std::uint64_t id, PluginImageEntry entry);

// The tab: header, error box, and the view's blocks; the request of this frame.
std::optional<PanelRequest> draw_plugin_panel(ui::Frame& frame, const PanelDrawState& state, FormValues& values,
                                              const TerminalDrawer& terminal);

// A plugin tab's scroll area content: the panel, whose request of this frame
// replaces `action`, with "Retry" under its error when `show_retry`; a click
// sets `retry`.
void draw_plugin_panel_body(ui::Frame& frame, const PanelDrawState& state, FormValues& values,
                            const TerminalDrawer& terminal, std::optional<PanelRequest>& action, bool show_retry,
                            bool& retry);

// One block list, top to bottom; a control's request replaces the slot's.
void draw_plugin_view_tree(ui::Frame& frame, const std::vector<Block>& blocks, FormValues& values, bool enabled,
                           std::optional<PanelRequest>& slot, std::string_view id_source,
                           const TerminalDrawer& terminal);

// Whole numbers and magnitudes of 1000 or more as integers, else two decimals
// without trailing zeros.
std::string format_axis_number(double x);

// Tick values of a step of 1, 2, 2.5 or 5 times a power of ten; at most 64.
std::vector<double> nice_axis_ticks(double min, double max, int count);

// A canvas text's anchor: exactly "right" or "center", else left.
ui::TextAnchor canvas_text_anchor(std::string_view align);

void draw_plugin_chart(ui::Frame& frame, const ChartBlock& chart);
void draw_plugin_canvas(ui::Frame& frame, const CanvasBlock& canvas);

// What a remote viewer sees of a terminal block: one row naming it, and "Open
// terminal" once the host has started it; the host terminal to show when clicked.
std::optional<std::uint64_t> draw_remote_terminal_node(ui::Frame& frame, const TerminalBlock& terminal);
// What a remote viewer sees of a page view: a notice, and its address when it has one.
void draw_remote_page_notice(ui::Frame& frame, const View& view);

// The form values for a new view: an edit survives while the plugin keeps sending
// the value it was seeded with; entries no field claims are dropped.
FormValues seed_plugin_form_values(const std::vector<Block>& blocks, const FormValues& previous, bool keep_edits);
// The same for a panel's stored map, replaced in place when a new view arrives.
void reseed_plugin_form_values(const View& view, FormValues& values, bool keep_edits);

}  // namespace vantoril::plugins::view
