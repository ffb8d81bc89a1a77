#pragma once
// A terminal block of a plugin's panel in the local window: the plugin's
// terminal of that name, kept running while its program and arguments stay,
// drawn in the panel; a failure is drawn in its place.
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "features/plugins/plugin_tables.h"
#include "terminal/view/terminal_view.h"

namespace vantoril::ui {
class Frame;
}

namespace vantoril::plugins::view {

// Failures are drawn in this light red.
inline constexpr ui::Color32 kTerminalBlockErrorText{255, 128, 128, 255};

// What the panel lends its terminal blocks for one frame.
struct TerminalBlockContext {
    PluginTerminalRegistry& terminals;
    std::map<PluginTerminalKey, terminal::TerminalSelection>& selections;
    std::uint64_t workspace = 0;
    std::uint64_t plugin = 0;
    std::filesystem::path folder;  // the panel's working folder
    // The names drawn this frame, with their terminal's number or none when it
    // failed to start; the panel keeps these terminals afterwards.
    std::vector<std::pair<std::string, std::optional<std::uint64_t>>>& used;
};

// At least 80 points high; a height that is not a number counts as 80.
float terminal_block_height(float requested);

// Draws the plugin terminal of that key in its own identity scope; the one that
// has just taken the keyboard focus takes it from every other. Gives the
// failure text, or "terminal is not running" when no terminal has that key.
std::optional<std::string> show_plugin_terminal(ui::Frame& frame, PluginTerminalRegistry& table,
                                                const PluginTerminalKey& key, float height,
                                                terminal::TerminalSelection& selection);

void draw_plugin_terminal_block(ui::Frame& frame, TerminalBlockContext& context, const std::string& name,
                                const std::string& program, const std::vector<std::string>& args, float height);

}  // namespace vantoril::plugins::view
