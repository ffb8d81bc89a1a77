/*
 * Maps a discovery status, a last-outcome code and the age of the directory to English text. The
 * three functions are independent and keep no changing state, so they can be called in any order.
 * The first two hand out views of string literals, which stay valid for the life of the program;
 * the age sentence is built afresh and owned by the caller.
 */
#include "account/discovery_texts.h"

namespace vantoril::account {

DiscoveryStatusText discovery_status_text(DiscoveryStatus status, bool discovery_on) {
    // Status 3 has no name of its own; the views still say what it is.
    if (static_cast<std::uint8_t>(status) == 3) return {"", "Registering this computer…", true};
    switch (status) {
    case DiscoveryStatus::SignedOut:
        return {"Signed out", "Sign in with your Polvane account to discover its devices and workspaces."};
    case DiscoveryStatus::Starting: return {"", "Preparing secure workspace discovery…", true};
    case DiscoveryStatus::Synchronizing: return {"", "Looking for workspaces on your devices…", true};
    case DiscoveryStatus::Ready:
        return {"Discovery is live", discovery_on
                                         ? "Active local workspaces are available for the signed-in account."
                                         : "Workspace sharing is off. Local work continues on this computer."};
    case DiscoveryStatus::Degraded:
        return {"Showing last-known workspaces",
                "The directory could not be refreshed. These entries may be offline or out of date."};
    case DiscoveryStatus::Revoked:
        return {"This computer is no longer registered",
                "Saved discovery entries are not treated as currently available."};
    case DiscoveryStatus::Unavailable: return {"Workspace discovery needs attention", "Local work is unaffected."};
    // A status without a case above gets the not-configured text, so a new enumerator shows that
    // text until it is given a case of its own.
    default: break;
    }
    return {"Workspace discovery is not configured",
            "The workspace discovery service has not been set up for this installation."};
}

std::string_view discovery_detail_text(std::uint8_t last_outcome) {
    // The position in this table is the outcome code, so the order must follow the codes, and the
    // bound in the return below must change with the number of entries.
    static constexpr std::string_view kDetails[] = {
        "Workspace discovery is not configured for this installation.",
        "Sign in to your Brinmarsh account to discover workspaces.",
        "Protected device storage is unavailable on this computer.",
        "Another process owns the protected workspace discovery credentials.",
        "Your sign-in was not accepted by workspace discovery. Sign in again to retry.",
        "Your sign-in is missing workspace discovery permissions. Sign in again to request them.",
        "This workspace discovery operation was not permitted.",
        "This computer's workspace discovery registration was revoked.",
        "Workspace discovery is temporarily unavailable. Last-known entries may be stale.",
        "The workspace discovery service returned an invalid response.",
        "This computer's workspace discovery registration conflicts with newer state.",
        "This computer's presence session expired or was replaced. Its device registration is retained.",
    };
    return last_outcome < 12 ? kDetails[last_outcome] : std::string_view();
}

std::string directory_age_text(std::optional<std::uint64_t> now, std::uint64_t confirmed_at) {
    // This must come before the subtraction: both values are unsigned, and a confirmation time
    // ahead of the clock would wrap round to a huge age.
    if (!now || *now < confirmed_at) return "Directory update time is unavailable.";
    const std::uint64_t d = *now - confirmed_at;
    if (d <= 59) return "Directory updated less than a minute ago.";
    // Each bound is the last second before the next unit, and the division drops the remainder:
    // 150 seconds read as 2 minutes, 7300 as 2 hours, 200000 as 2 days.
    if (d <= 3599) return "Directory updated " + std::to_string(d / 60) + " minutes ago.";
    if (d <= 86399) return "Directory updated " + std::to_string(d / 3600) + " hours ago.";
    return "Directory updated " + std::to_string(d / 86400) + " days ago.";
}

}  // namespace vantoril::account
