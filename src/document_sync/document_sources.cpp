#include "document_sync/document_sources.h"

#include "base/keyed_pruning.h"

namespace vantoril::document_sync {
namespace {

std::uint64_t total_bytes(const DocumentSources& registry) {
    std::uint64_t total = 0;
    for (const auto& [key, source] : registry.sources) {
        const std::uint64_t b = document_source_bytes(source);
        total = b > std::numeric_limits<std::uint64_t>::max() - total ? std::numeric_limits<std::uint64_t>::max()
                                                                      : total + b;
    }
    return total;
}

bool over_limit(const DocumentSources& registry, std::uint64_t extra) {
    const std::uint64_t total = total_bytes(registry);
    return registry.sources.size() >= kMaxDocumentSources || total > kMaxDocumentSourceBytes ||
           extra > kMaxDocumentSourceBytes - total;
}

Result<DocumentSource> open_document_source(DocumentSources& registry, const CommandAuthority& authority,
                                            const Document& document) {
    if (registry.generation == std::numeric_limits<std::uint64_t>::max())
        return fail(std::string(kGenerationExhausted));
    ++registry.generation;
    auto [remote, incarnation] = authority_source_identity(authority);
    DocumentSource source;
    source.state = new_document_state(StreamBinding{remote, incarnation}, document, registry.generation);
    return source;
}

SyncSample refused(const HostRequest& request, std::string text) { return {request.id, std::nullopt, std::move(text)}; }

}  // namespace

std::uint64_t document_source_bytes(const DocumentSource& source) {
    const DocumentState& s = source.state;
    return s.root_size + s.rows_size + s.log_weight;
}

Result<void> reserve_document_source(DocumentSources& registry, std::uint64_t extra_bytes, std::uint64_t now_ms) {
    auto idle = [&](const DocumentSource& s) { return now_ms > s.last_use_ms ? now_ms - s.last_use_ms : 0; };
    base::expire_idle_document_sources(registry.sources, now_ms,
                                       [](const DocumentSource& source) { return source.last_use_ms; });
    while (over_limit(registry, extra_bytes)) {
        auto it = registry.sources.begin();
        while (it != registry.sources.end() && idle(it->second) <= kSourceEvictableMs) ++it;
        if (it == registry.sources.end()) return fail(std::string(kSourceLimit));
        registry.sources.erase(it);
    }
    return {};
}

std::uint64_t rebuild_interval_ms(const Document& document) {
    if (std::holds_alternative<Document::GitChanges>(document.value) ||
        std::holds_alternative<Document::GitDiff>(document.value))
        return 4000;
    if (std::holds_alternative<Document::Plans>(document.value) ||
        std::holds_alternative<Document::Plan>(document.value) ||
        std::holds_alternative<Document::Folders>(document.value) ||
        std::holds_alternative<Document::Image>(document.value))
        return 1500;
    return 100;
}

SyncSample sample_document_source(DocumentSources& registry, DocumentOwner& owner, const HostRequest& request,
                                  std::uint64_t now_ms) {
    if (request.kind != HostRequest::Kind::Sync || !request.sample_form)
        return refused(request, std::string(kOnlySamples));
    const std::uint64_t workspace = request.authority.workspace;
    const Document& document = request.sample.document;
    if (!owner.workspace_exists(workspace)) return refused(request, std::string(kWorkspaceGone));
    if (auto access = owner.check_access(workspace, document); !access) return refused(request, access.error());

    const std::string key = document_source_key(request.authority, document);
    DocumentSource source;
    if (auto node = registry.sources.extract(key)) {
        source = std::move(node.mapped());
    } else {
        if (auto room = owner.make_room(registry, 0, now_ms); !room.ok()) return refused(request, room.error());
        auto opened = open_document_source(registry, request.authority, document);
        if (!opened.ok()) return refused(request, opened.error());
        source = std::move(opened).value();
    }

    auto rebuild = [&]() -> Result<void> {
        auto built = owner.build(workspace, document);
        if (!built.ok()) return built.failure();
        return publish_document_state(source.state, std::move(built).value());
    };
    if (std::holds_alternative<Document::Manager>(document.value)) {
        const std::uint64_t r = owner.manager_revision();
        if (source.revision != r) {
            if (auto done = rebuild(); !done.ok()) return refused(request, done.error());
            source.revision = r;
        }
        if (auto projected = owner.project_manager(source.state, workspace); !projected.ok())
            return refused(request, projected.error());
    } else if (document.is_conversation()) {
        const std::optional<std::uint64_t> instance = owner.console_instance(workspace, document);
        if (!instance) return refused(request, std::string(kConsoleUnavailable));
        if (source.console_mark && *source.console_mark != *instance) {
            // Another console: its rows start a new epoch.
            auto opened = open_document_source(registry, request.authority, document);
            if (!opened.ok()) return refused(request, opened.error());
            source = std::move(opened).value();
        }
        source.console_mark = instance;
        if (auto done = owner.publish_console(source, workspace, document); !done.ok())
            return refused(request, done.error());
    } else if (std::holds_alternative<Document::Image>(document.value)) {
        if (now_ms >= source.next_due_ms) {
            const std::uint64_t fingerprint = owner.image_fingerprint(workspace, document);
            if (source.revision != fingerprint) {
                if (auto done = rebuild(); !done.ok()) return refused(request, done.error());
                source.revision = fingerprint;
            }
            source.next_due_ms = now_ms + kImageCheckMs;
        }
    } else if (now_ms >= source.next_due_ms) {
        if (auto done = rebuild(); !done.ok()) return refused(request, done.error());
        source.next_due_ms = now_ms + rebuild_interval_ms(document);
    }

    auto batch =
        build_document_batch(source.state, request.sample.cursor, request.sample.lower, request.sample.history);
    if (!batch.ok()) return refused(request, batch.error());
    if (auto room = owner.make_room(registry, document_source_bytes(source), now_ms); !room.ok())
        return refused(request, room.error());
    source.last_use_ms = now_ms;
    registry.sources.emplace(key, std::move(source));
    if (auto* b = std::get_if<Batch>(&batch.value())) return {request.id, std::move(*b), std::nullopt};
    return {request.id, std::nullopt, std::nullopt};
}

}  // namespace vantoril::document_sync
