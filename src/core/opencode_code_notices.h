#pragma once
// The strip's cards for OpenCode starts refused because the workspace's
// repository holds code OpenCode would import: each names that code, and its
// "Approve" lets the next start of OpenCode there run it.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/notices.h"
#include "providers/opencode_project_code.h"

namespace vantoril::window {

inline constexpr std::string_view kOpencodeCodeNoticePrefix = "opencode-code/";
inline constexpr std::string_view kOpencodeCodeNoticeTitle = "OpenCode waits for approval of this repository's code";
inline constexpr std::string_view kOpencodeCodeApprovedText =
    "Approved. Start or restart the OpenCode agent to run that code.";

// The cards of the held code, owned by workspace `owner`.
std::vector<Notice> opencode_code_notices(std::span<const providers::HeldOpencodeCode> held, std::uint64_t owner);
// The digest a card's key names; none for any other card.
std::optional<std::string> opencode_code_notice_digest(std::string_view key);

}  // namespace vantoril::window
