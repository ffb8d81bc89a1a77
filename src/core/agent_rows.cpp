/*
 * Builds texts and gauge values for the agent rows from the arguments alone.
 */
#include "core/agent_rows.h"

#include <fmt/format.h>

#include "base/utf8.h"

namespace vantoril::window {

std::string letter_space_uppercase(std::string_view text) {
    std::string out;
    for (std::size_t at = 0; at < text.size();) {
        const base::DecodedCodePoint d = base::decode_utf8(text, at);
        if (!out.empty()) out.push_back(' ');
        // 0xF7 is the division sign, and 0xFF stays out of the range because its capital is
        // U+0178, not 0x20 lower.
        char32_t cp = d.code_point;
        // ASCII and Latin-1 letters; other scripts are kept as written.
        if ((cp >= U'a' && cp <= U'z') || (cp >= 0xE0 && cp <= 0xFE && cp != 0xF7)) cp -= 0x20;
        base::append_utf8(out, cp);
        at += d.length;
    }
    return out;
}

SnapshotGaugeText snapshot_gauge_text(std::optional<std::uint64_t> bytes, std::uint64_t limit, bool update_pending) {
    // An unknown size wins over a pending update; both leave the fraction at zero and the low flag
    // off.
    if (!bytes) return {fmt::format("Manager snapshot: size unavailable / {} bytes", limit), 0.0f, false};
    if (update_pending)
        return {fmt::format("Manager snapshot: last saved {} / {} bytes; update pending", *bytes, limit), 0.0f, false};
    // Not capped at 1: 120 bytes against a limit of 100 gives 1.2.
    const float fraction = limit == 0 ? 0.0f : static_cast<float>(static_cast<double>(*bytes) / static_cast<double>(limit));
    // Three quarters in whole numbers: limit x 3, shifted right by 2.
    const bool low = *bytes > ((limit * 3) >> 2);
    // The compare is strict: with a limit of 1000, 750 bytes is not low and 751 is.
    return {fmt::format("Manager snapshot: {} / {} bytes", *bytes, limit), fraction, low};
}

std::string session_history_hover(std::string_view session_id) {
    return fmt::format("Provider session {}. Opens temporarily unless you explicitly keep its agent.", session_id);
}

}  // namespace vantoril::window
