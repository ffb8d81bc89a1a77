/*
 * Turns away document requests whose agent or terminal has left the viewer's workspace, makes room
 * for new document sources under a count and byte limit, and writes a folder listing as JSON. The
 * admission rule lives in the overload over a plain map. The registry overload copies last uses
 * and sizes into such a map, lets the rule erase from it, then removes from the registry whatever
 * the map lost. Neither overload inserts the new source.
 */
#include "tools/handlers/host_documents.h"

#include <type_traits>
#include <variant>

#include "base/selection_steps.h"

namespace vantoril::tools::handlers {

using json::Object;
using json::Value;

namespace {

bool in_workspace(const std::vector<HostDocumentTargets::Entry>& entries, std::uint64_t id, std::uint64_t workspace,
                  const std::vector<std::uint64_t>& workspaces) {
    // Entry.workspace is a position in the workspace list, not an ID, so it is bounds-checked
    // before use: with two workspaces, position 2 counts as absent instead of reading past the
    // end.
    for (const HostDocumentTargets::Entry& entry : entries)
        if (entry.id == id) return entry.workspace < workspaces.size() && workspaces[entry.workspace] == workspace;
    return false;
}

}  // namespace

Result<void> check_host_document_target(const document_sync::Document& document, std::uint64_t workspace,
                                        bool folder_administration, const HostDocumentTargets& host) {
    using D = document_sync::Document;
    return std::visit(
        [&]<class Surface>(const Surface& surface) -> Result<void> {
            if constexpr (std::is_same_v<Surface, D::Conversation> || std::is_same_v<Surface, D::Diagnostics> ||
                          std::is_same_v<Surface, D::Provider> || std::is_same_v<Surface, D::Approvals> ||
                          std::is_same_v<Surface, D::Image>) {
                if (!in_workspace(host.agents, surface.agent, workspace, host.workspaces))
                    return fail(std::string(kDocumentAgentGone));
            } else if constexpr (std::is_same_v<Surface, D::Terminal>) {
                if (!in_workspace(host.terminals, surface.agent, workspace, host.workspaces))
                    return fail(std::string(kDocumentTerminalGone));
            } else if constexpr (std::is_same_v<Surface, D::Folders>) {
                if (!folder_administration) return fail(std::string(kDocumentFoldersDisabled));
            }
            return {};
        },
        document.value);
}

Result<void> admit_host_document_source(std::map<std::string, DocumentSourceEntry>& sources, std::uint64_t size,
                                        HostClock::time_point now) {
    using std::chrono::seconds;
    std::erase_if(sources, [&](const auto& entry) { return now - entry.second.last_use >= seconds(120); });
    for (;;) {
        // Saturates, so that no sum of sizes wraps round to a small one.
        std::uint64_t total = size;
        for (const auto& [key, source] : sources)
            total = source.size > UINT64_MAX - total ? UINT64_MAX : total + source.size;
        // The newcomer's bytes are already in total, but it is not yet in the map, so the count
        // test is strict: 31 held sources let in a 32nd, 32 do not. A size above the budget by
        // itself cannot pass, however many sources go.
        if (sources.size() < kDocumentSourceLimit && total <= kDocumentSourceBudget) return {};
        std::map<std::string, HostClock::time_point> last_uses;
        for (const auto& [key, source] : sources) last_uses.emplace(key, source.last_use);
        const std::optional<std::string> chosen = base::pick_idle_document_view(last_uses, now);
        if (!chosen) return fail("Host document source limit; close inactive views and retry");
        // One source goes per round and the total is summed afresh, so the loop ends in a return.
        // Earlier evictions stand even if a later round refuses.
        sources.erase(*chosen);
    }
}

Result<void> admit_host_document_source(document_sync::DocumentSources& registry, std::uint64_t size,
                                        std::uint64_t now_ms) {
    auto instant = [](std::uint64_t ms) { return HostClock::time_point(std::chrono::milliseconds(ms)); };
    std::map<std::string, DocumentSourceEntry> entries;
    for (const auto& [key, source] : registry.sources)
        entries.emplace(key, DocumentSourceEntry{instant(source.last_use_ms), document_sync::document_source_bytes(source)});
    Result<void> admitted = admit_host_document_source(entries, size, instant(now_ms));
    // Runs whether or not the source was admitted, so a refusal also drops what the rule erased.
    std::erase_if(registry.sources, [&](const auto& entry) { return !entries.contains(entry.first); });
    return admitted;
}

json::Value write_folder_listing_to_value(const FolderListing& listing) {
    json::Array folders;
    for (const std::string& f : listing.folders) folders.emplace_back(f);
    return Value(Object::from_entries({{"error", listing.error ? Value(*listing.error) : Value()},
                                       {"folders", Value(std::move(folders))},
                                       {"parent", listing.parent ? Value(*listing.parent) : Value()},
                                       {"path", Value(listing.path)},
                                       {"valid", Value(listing.valid)}}));
}

}  // namespace vantoril::tools::handlers
