#pragma once
// Host side of a shared workspace's document requests: whether the named agent
// or terminal is still here, admission of document sources under a budget, and
// the folder listing's JSON form.
#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "document_sync/document_selector.h"
#include "document_sync/document_sources.h"
#include "json/value.h"

namespace vantoril::tools::handlers {

inline constexpr std::string_view kDocumentAgentGone = "Agent is no longer in this workspace";
inline constexpr std::string_view kDocumentTerminalGone = "Terminal no longer exists on this host";
inline constexpr std::string_view kDocumentFoldersDisabled = "Host folder administration is disabled";

// What the target check reads of the host: agents and terminals with the
// position of their desk's workspace, and the workspaces' IDs in list order.
struct HostDocumentTargets {
    struct Entry {
        std::uint64_t id = 0;
        std::size_t workspace = 0;
    };
    std::vector<Entry> agents;
    std::vector<std::uint64_t> workspaces;
    std::vector<Entry> terminals;
};

// Whether the agent or terminal a request names is still in the viewer's
// workspace (the first with the ID decides), and whether folders may be
// administered; other surfaces always pass.
Result<void> check_host_document_target(const document_sync::Document& document, std::uint64_t workspace,
                                        bool folder_administration, const HostDocumentTargets& host);

using HostClock = std::chrono::steady_clock;
struct DocumentSourceEntry {
    HostClock::time_point last_use;
    std::uint64_t size = 0;
};
inline constexpr std::size_t kDocumentSourceLimit = 32;
inline constexpr std::uint64_t kDocumentSourceBudget = 67108864;

// Drops sources idle 120 s or more, then evicts the longest idle (more than
// 4 s) until the new size fits.
Result<void> admit_host_document_source(std::map<std::string, DocumentSourceEntry>& sources, std::uint64_t size,
                                        HostClock::time_point now);
// The same rule over the host's source registry, whose instants are monotonic
// milliseconds; the sources it drops or evicts are removed from the registry.
Result<void> admit_host_document_source(document_sync::DocumentSources& registry, std::uint64_t size,
                                        std::uint64_t now_ms);

struct FolderListing {
    std::string path;
    std::optional<std::string> parent;
    std::vector<std::string> folders;
    std::optional<std::string> error;
    bool valid = false;
};
json::Value write_folder_listing_to_value(const FolderListing& listing);

}  // namespace vantoril::tools::handlers
