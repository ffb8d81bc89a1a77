#pragma once
// Host side of a shared workspace's document requests: whether the named agent
// or terminal is still here, admission of document sources under a budget, and
// the folder listing's JSON form.
#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "base/result.h"
#include "document_sync/document_sources.h"
#include "json/value.h"

namespace vantoril::tools::handlers {

enum class DocumentSurface : std::uint8_t {
    Notifications, GitChanges, GitDiff, Manager, Workspace, Conversation, Diagnostics, Provider, Approvals, Plans,
    Plan, Terminal, Connections, Folders, Plugin, Image
};

// The parts of a viewer's document request that the check reads.
struct DocumentTarget {
    DocumentSurface surface = DocumentSurface::Workspace;
    std::uint64_t agent_id = 0;     // conversation, diagnostics, provider, approvals, image
    std::uint64_t terminal_id = 0;  // terminal
};

// An agent or terminal of the host and the id of the workspace it is in.
struct HostAgent {
    std::uint64_t id = 0;
    std::uint64_t workspace_id = 0;
};
struct HostTerminal {
    std::uint64_t id = 0;
    std::uint64_t workspace_id = 0;
};
struct HostDocumentState {
    std::vector<HostAgent> agents;
    std::vector<HostTerminal> terminals;
    bool folder_administration = false;
};

Result<void> check_host_document_target(const DocumentTarget& request, std::uint64_t viewer_workspace_id,
                                        const HostDocumentState& host);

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
