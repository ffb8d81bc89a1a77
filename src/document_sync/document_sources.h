#pragma once
// The host's document sources: one published document state per viewed
// selector, shared by the devices of one principal, brought up to date by an
// owner sample only when its input may have changed, and evicted when idle.
#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <string>

#include "base/result.h"
#include "document_sync/document_state.h"
#include "document_sync/host_requests.h"

namespace vantoril::document_sync {

inline constexpr std::size_t kMaxDocumentSources = 32;
inline constexpr std::uint64_t kMaxDocumentSourceBytes = 67108864;
inline constexpr std::uint64_t kSourceIdleDropMs = 120000;
inline constexpr std::uint64_t kSourceEvictableMs = 4000;
inline constexpr std::uint64_t kImageCheckMs = 1500;

inline constexpr std::string_view kOnlySamples = "Only admitted sessions can request owner samples";
inline constexpr std::string_view kWorkspaceGone = "Workspace is no longer available";
inline constexpr std::string_view kSourceLimit = "Host document source limit; close inactive views and retry";
inline constexpr std::string_view kConsoleUnavailable = "Conversation is not active on this host";
inline constexpr std::string_view kGenerationExhausted = "Document source generation exhausted";

struct DocumentSource {
    DocumentState state;
    // The manager revision or image fingerprint of the last build; none before
    // the first.
    std::optional<std::uint64_t> revision;
    std::optional<std::uint64_t> console_mark;  // the instance of the console published here
    std::optional<std::uint64_t> console_published;  // that console's change count when last published
    std::uint64_t next_due_ms = 0;
    std::uint64_t last_use_ms = 0;
};

std::uint64_t document_source_bytes(const DocumentSource& source);

struct DocumentSources {
    std::map<std::string, DocumentSource> sources;  // by document_source_key
    std::uint64_t generation = 0;  // the generation issued last; each new source takes the next
};

// Drops every source idle 120 s or more, then, while there are 32 or more or
// the bytes with `extra` exceed 64 MiB, the first in key order idle more than
// 4 s; refuses when none is left to drop. The window's host evicts the longest
// idle source instead (HostDocuments::make_room).
Result<void> reserve_document_source(DocumentSources& registry, std::uint64_t extra_bytes, std::uint64_t now_ms);

// How often a view is rebuilt when nothing says its input changed.
std::uint64_t rebuild_interval_ms(const Document& document);

// What the window knows about the documents of its workspaces.
class DocumentOwner {
public:
    virtual ~DocumentOwner() = default;
    virtual bool workspace_exists(std::uint64_t workspace) = 0;
    // The access check of the selector: refused when the workspace may not read it.
    virtual Result<void> check_access(std::uint64_t workspace, const Document& document) = 0;
    virtual Result<json::Value> build(std::uint64_t workspace, const Document& document) = 0;
    // The revision of the manager state's pending snapshot (0: none).
    virtual std::uint64_t manager_revision() { return 0; }
    // The members a manager document carries from the window on every sample.
    virtual Result<void> project_manager(DocumentState&, std::uint64_t /*workspace*/) { return {}; }
    // 0: the image path is refused; 1: its file cannot be read; else a hash of
    // its size and write time.
    virtual std::uint64_t image_fingerprint(std::uint64_t /*workspace*/, const Document& /*document*/) { return 0; }
    // The instance of the agent's console; a new one starts a new epoch.
    virtual std::optional<std::uint64_t> console_instance(std::uint64_t /*workspace*/, const Document& /*document*/) {
        return std::nullopt;
    }
    // Makes room in the registry for a source of `extra_bytes` before it is
    // opened (0) and before it is stored (its size).
    virtual Result<void> make_room(DocumentSources& registry, std::uint64_t extra_bytes, std::uint64_t now_ms) {
        return reserve_document_source(registry, extra_bytes, now_ms);
    }
    // Publishes what changed in the agent's console into the source: a header
    // and one row per console row.
    virtual Result<void> publish_console(DocumentSource&, std::uint64_t /*workspace*/, const Document& /*document*/) {
        return fail(std::string(kConsoleUnavailable));
    }
};

// One owner sample: the batch for the subscriber, nothing to send, or a
// refusal.
SyncSample sample_document_source(DocumentSources& registry, DocumentOwner& owner, const HostRequest& request,
                                  std::uint64_t now_ms);

}  // namespace vantoril::document_sync
