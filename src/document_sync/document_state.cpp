#include "document_sync/document_state.h"

#include <algorithm>
#include <limits>

namespace vantoril::document_sync {

using json::Value;

DocumentState new_document_state(StreamBinding binding, Document document, std::uint64_t generation) {
    DocumentState state;
    state.epoch = binding.host_incarnation + ":" + std::to_string(generation);
    state.binding = std::move(binding);
    state.document = std::move(document);
    return state;
}

Result<void> append_document_change(DocumentState& state, std::variant<RootChange, RowChange> change,
                                    std::uint64_t weight) {
    if (state.sequence == std::numeric_limits<std::uint64_t>::max()) return fail("Document cursor exhausted");
    ++state.sequence;
    state.log.push_back(LoggedChange{state.sequence, std::move(change), weight});
    state.log_weight = weight > std::numeric_limits<std::uint64_t>::max() - state.log_weight
                           ? std::numeric_limits<std::uint64_t>::max()
                           : state.log_weight + weight;
    while (!state.log.empty() && (state.log.size() > kChangeLogEntries || state.log_weight > kChangeLogWeight)) {
        state.log_weight -= std::min(state.log_weight, state.log.front().weight);
        state.log.pop_front();
    }
    return {};
}

Result<void> publish_document_state(DocumentState& state, Value root) {
    if (root == state.root) return {};
    const std::uint64_t size = encoded_value_size(root);
    if (size + state.rows_size > kMaxDocumentState) return fail("Document state exceeds its memory limit");
    PatchList patches = diff_document_value(state.root, root);
    const std::uint64_t weight = encoded_patches_size(patches);
    VANTORIL_TRY(append_document_change(state, RootChange{std::move(patches)}, weight));
    state.root = std::move(root);
    state.root_size = size;
    return {};
}

Result<void> update_owner_projection_field(DocumentState& state, std::string_view member, Value value) {
    Value* old = state.root.is_object() ? state.root.as_object().find(member) : nullptr;
    if (!old) return fail("Missing owner projection field");
    if (*old == value) return {};
    const std::uint64_t old_size = encoded_value_size(*old);
    const std::uint64_t root_size = state.root_size - std::min(state.root_size, old_size) + encoded_value_size(value);
    if (root_size + state.rows_size > kMaxDocumentState) return fail("Document memory limit");
    PatchList patches = diff_document_value(*old, value);
    for (Patch& patch : patches)
        std::visit([&](auto& p) { p.path.insert(p.path.begin(), Value(member)); }, patch.value);
    const std::uint64_t weight = encoded_patches_size(patches);
    VANTORIL_TRY(append_document_change(state, RootChange{std::move(patches)}, weight));
    state.root.as_object().set(member, std::move(value));
    state.root_size = root_size;
    return {};
}

Result<void> upsert_transcript_row(DocumentState& state, Value row, std::uint64_t revision) {
    RowIdentity identity = VANTORIL_TRY(read_row_identity(row));
    auto existing = state.rows.find(identity.id);
    if (existing != state.rows.end() && *existing->second.value == row) {
        existing->second.revision = revision;
        return {};
    }
    if (existing == state.rows.end() && state.rows.size() >= kMaxTranscriptRows) return fail("Transcript row limit");
    const std::uint64_t size = encoded_value_size(row);
    const std::uint64_t rows_size =
        state.rows_size + size - (existing != state.rows.end() ? existing->second.size : 0);
    if (rows_size + state.root_size > kMaxDocumentState) return fail("Transcript memory limit");
    static const Value null_row;
    PatchList patches = diff_document_value(existing != state.rows.end() ? *existing->second.value : null_row, row);
    const std::uint64_t weight = encoded_patches_size(patches) + identity.id.size() + kRowChangeOverhead;
    std::optional<RowChronology> old_key;
    if (existing != state.rows.end()) old_key = existing->second.key;
    VANTORIL_TRY(
        append_document_change(state, RowChange{old_key, identity.key, identity.id, std::move(patches)}, weight));
    state.rows_size = rows_size;
    state.rows[identity.id] = PublishedRow{std::make_shared<const Value>(std::move(row)), identity.key, revision, size};
    return {};
}

Result<void> retain_transcript_rows(DocumentState& state, const std::set<std::string, std::less<>>& keep) {
    std::vector<std::string> gone;
    for (const auto& [id, row] : state.rows)
        if (!keep.contains(id)) gone.push_back(id);
    for (const std::string& id : gone) {
        auto it = state.rows.find(id);
        const RowChronology key = it->second.key;
        state.rows_size -= std::min(state.rows_size, it->second.size);
        state.rows.erase(it);
        VANTORIL_TRY(append_document_change(state, RowChange{key, std::nullopt, id, {}}, id.size() + kRowChangeOverhead));
    }
    return {};
}

std::optional<std::uint64_t> transcript_row_revision(const DocumentState& state, std::string_view id) {
    auto it = state.rows.find(std::string(id));
    if (it == state.rows.end()) return std::nullopt;
    return it->second.revision;
}

std::vector<const PublishedRow*> select_transcript_page(const DocumentState& state,
                                                        const std::optional<RowChronology>& before) {
    std::vector<const PublishedRow*> older;
    for (const auto& [id, row] : state.rows)
        if (!before || row.key < *before) older.push_back(&row);
    std::stable_sort(older.begin(), older.end(), [](const PublishedRow* a, const PublishedRow* b) { return a->key < b->key; });
    std::vector<const PublishedRow*> page;
    std::uint64_t bytes = 0;
    for (auto it = older.rbegin(); it != older.rend() && page.size() < 32; ++it) {
        if (!page.empty() && bytes + (*it)->size > 65536) break;
        bytes += (*it)->size;
        page.push_back(*it);
    }
    std::reverse(page.begin(), page.end());
    return page;
}

namespace {

bool in_window(const RowChronology& key, const std::optional<RowChronology>& lower) { return !lower || !(key < *lower); }

bool has_row_before(const DocumentState& state, const RowChronology& lower) {
    return std::any_of(state.rows.begin(), state.rows.end(), [&](const auto& r) { return r.second.key < lower; });
}

Delta put_of(const PublishedRow& row) { return Delta{PutDelta{*row.value}}; }

struct GatheredRow {
    std::optional<RowChronology> first_old_key;
    PatchList patches;
    bool visible = false;
};

}  // namespace

Result<std::variant<Batch, NothingToSend>> build_document_batch(const DocumentState& state,
                                                                const std::optional<Cursor>& base,
                                                                const std::optional<RowChronology>& lower,
                                                                bool history) {
    const bool conversation = state.document.is_conversation();
    bool incremental = false;
    if (base && base->epoch == state.epoch) {
        if (state.log.empty()) {
            incremental = base->sequence == state.sequence;
        } else {
            const std::uint64_t oldest = state.log.front().sequence;
            const std::uint64_t reach = oldest == 0 ? 0 : oldest - 1;
            incremental = reach <= base->sequence && base->sequence <= state.sequence;
        }
    }
    Batch batch;
    batch.version = kBatchVersion;
    batch.binding = state.binding;
    batch.document = state.document;
    batch.reset = !incremental;
    batch.base = base;
    batch.base_lower = lower;
    batch.cursor = Cursor{state.epoch, state.sequence};
    batch.lower = lower;
    batch.more = lower && has_row_before(state, *lower);
    batch.total = state.rows.size();

    if (incremental) {
        if (base->sequence == state.sequence && !history) return std::variant<Batch, NothingToSend>(NothingToSend{});
        std::map<std::string, GatheredRow> gathered;
        for (const LoggedChange& logged : state.log) {
            if (logged.sequence <= base->sequence) continue;
            if (const auto* root = std::get_if<RootChange>(&logged.change)) {
                batch.changes.push_back(Delta{RootDelta{root->patches}});
                continue;
            }
            const RowChange& row = std::get<RowChange>(logged.change);
            auto [it, fresh] = gathered.try_emplace(row.id);
            GatheredRow& g = it->second;
            if (fresh) g.first_old_key = row.old_key;
            g.patches.insert(g.patches.end(), row.patches.begin(), row.patches.end());
            if ((row.old_key && in_window(*row.old_key, lower)) || (row.new_key && in_window(*row.new_key, lower)))
                g.visible = true;
        }
        for (auto& [id, g] : gathered) {
            auto now = state.rows.find(id);
            if (now != state.rows.end() && in_window(now->second.key, lower)) {
                if (g.first_old_key && in_window(*g.first_old_key, lower))
                    batch.changes.push_back(Delta{RowDelta{id, std::move(g.patches)}});
                else
                    batch.changes.push_back(put_of(now->second));
            } else if (g.visible) {
                batch.changes.push_back(Delta{RemoveDelta{id}});
            }
        }
    } else {
        batch.changes.push_back(Delta{RootDelta{{Patch{SetPatch{{}, state.root}}}}});
        if (conversation) {
            std::vector<const PublishedRow*> chosen;
            if (base && base->epoch == state.epoch) {
                for (const auto& [id, row] : state.rows)
                    if (in_window(row.key, lower)) chosen.push_back(&row);
            } else {
                chosen = select_transcript_page(state, std::nullopt);
                batch.lower = chosen.empty() ? std::nullopt : std::optional<RowChronology>(chosen.front()->key);
            }
            std::stable_sort(chosen.begin(), chosen.end(),
                             [](const PublishedRow* a, const PublishedRow* b) { return a->key < b->key; });
            batch.more = batch.lower && has_row_before(state, *batch.lower);
            for (const PublishedRow* row : chosen) batch.changes.push_back(put_of(*row));
        }
    }
    if (conversation && history) {
        if (lower) {
            const std::vector<const PublishedRow*> page = select_transcript_page(state, lower);
            for (const PublishedRow* row : page) batch.changes.push_back(put_of(*row));
            if (!page.empty()) batch.lower = page.front()->key;
        }
        batch.more = batch.lower && has_row_before(state, *batch.lower);
    }
    if (conversation && !batch.more) batch.lower.reset();
    if (batch.changes.size() > kMaxBatchChanges) return fail("Too many document changes");
    return std::variant<Batch, NothingToSend>(std::move(batch));
}

}  // namespace vantoril::document_sync
