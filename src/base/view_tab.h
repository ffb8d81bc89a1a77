#pragma once
// A view tab as the window model lists it and the chrome draws it: its icon
// and accent are kinds, which the chrome turns into shapes and colours.
#include <cstdint>
#include <string>

namespace vantoril {

enum class ViewTabIcon : std::uint8_t { Campus, Tasks, Managers, Plans, Extra };

// Cyan for a workspace's own tabs, pink for its extra tabs.
enum class ViewTabAccent : std::uint8_t { Cyan, Pink };

// One tab of a strip.
struct ViewTabEntry {
    std::string label;
    ViewTabIcon icon = ViewTabIcon::Campus;
    ViewTabAccent accent = ViewTabAccent::Cyan;
    bool selected = false;
};

}  // namespace vantoril
