#pragma once
// What the agent rows and card pieces show, apart from drawing: the spaced
// heading text, the manager snapshot gauge, remote agent documents' role and
// startup setting, and the session history row's hover text.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "json/value.h"

namespace vantoril::window {

// Upper-cased with one space after every character but the last ("Team
// rows" -> "T E A M   R O W S"); spaces are kept and spaced like the rest.
std::string letter_space_uppercase(std::string_view text);

// The manager snapshot gauge: its text, its fraction and whether the saved
// size is past three quarters of the limit.
struct SnapshotGaugeText {
    std::string text;
    float fraction = 0.0f;
    bool headroom_low = false;
    bool operator==(const SnapshotGaugeText&) const = default;
};
SnapshotGaugeText snapshot_gauge_text(std::optional<std::uint64_t> bytes, std::uint64_t limit, bool update_pending);

// "Provider session <id>. Opens temporarily unless you explicitly keep its agent."
std::string session_history_hover(std::string_view session_id);

}  // namespace vantoril::window
