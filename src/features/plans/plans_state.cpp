/*
 * Implements the page model as plain state changes: a workspace is bound, listings and read plans
 * are handed in, and edits become drafts keyed by plan name. Binding comes first, since it clears
 * whatever belonged to the previous workspace. Selection then decides which read is accepted and
 * which draft the selected_* queries return. Drafts and stashed texts share one limit, checked
 * wherever a draft is started.
 */
#include "features/plans/plans_state.h"

#include <algorithm>

namespace vantoril::plans {

bool PlansState::listed(std::string_view name) const {
    return std::any_of(listing.begin(), listing.end(), [&](const PlanFileEntry& e) { return e.name == name; });
}

std::string PlansState::limit_text() const {
    return "You already have " + std::to_string(unsaved_pieces()) +
           " pieces of unsaved plan text, which is the limit. Save, copy or discard one before starting another "
           "edit, so nothing is dropped silently.";
}

bool PlansState::bind_plans_workspace(std::uint64_t workspace_id, std::string_view folder) {
    // The same id and folder is a no-op, so this can be called repeatedly without losing the
    // selection or drafts. The same id with a new folder counts as another workspace.
    if (bound_workspace && bound_workspace->first == workspace_id && bound_workspace->second == folder) return false;
    // Runs before the new binding is stored, because each stashed text is labelled with the old
    // folder. Three drafts become three stashed texts, so the unsaved count stays the same.
    if (bound_workspace)
        for (auto& [name, draft] : drafts) stashed.push_back({bound_workspace->second, name, std::move(draft.text)});
    bound_workspace = {workspace_id, std::string(folder)};
    drafts.clear();
    listing.clear();
    titles.clear();
    listing_truncated = false;
    selected.reset();
    loaded.reset();
    disk_changed_revision.reset();
    pending_delete.reset();
    error_text.clear();
    notice_text.clear();
    return true;
}

void PlansState::set_plan_listing(std::vector<PlanFileEntry> entries, bool truncated) {
    listing = std::move(entries);
    listing_truncated = truncated;
    // Titles go for unlisted names even when the listing is cut short; they can be read again,
    // unlike drafts.
    std::erase_if(titles, [&](const auto& t) { return !listed(t.first); });
    // A name absent from a truncated listing may still have a file, so drafts and the selection
    // are judged against complete listings only.
    if (truncated) return;
    for (auto& [name, draft] : drafts) draft.file_missing = !listed(name);
    if (selected && !listed(*selected)) {
        loaded.reset();
        // With a draft the plan stays selected although its file is gone, so the user still sees
        // the text and can recover it.
        if (!drafts.contains(*selected)) {
            selected.reset();
            pending_delete.reset();
        }
    }
}

std::vector<std::string> PlansState::plans_needing_title() const {
    std::vector<std::string> out;
    for (const PlanFileEntry& e : listing) {
        // A title is due when none is recorded or the entry's stamp moved: recorded at size 120
        // and now listed at 130, the plan is returned again.
        auto t = titles.find(e.name);
        if (t == titles.end() || t->second.size != e.size || t->second.modified != e.modified) out.push_back(e.name);
    }
    return out;
}

// Stamps the title with the listing's size and time, so the listing must be set first; a title for
// an unlisted name is dropped.
void PlansState::record_plan_title(std::string_view name, std::string title) {
    for (const PlanFileEntry& e : listing)
        if (e.name == name) {
            titles[e.name] = {e.size, e.modified, std::move(title)};
            return;
        }
}

std::string PlansState::plan_display_title(std::string_view name) const {
    auto t = titles.find(std::string(name));
    return t == titles.end() ? std::string(name) : t->second.title;
}

std::optional<std::string> PlansState::select_plan(std::string_view name) {
    // Nothing is returned when the plan is already selected, which callers take as no new read
    // being needed.
    if (selected == name) return std::nullopt;
    selected = std::string(name);
    loaded.reset();
    disk_changed_revision.reset();
    pending_delete.reset();
    notice_text.clear();
    return selected;
}

void PlansState::accept_loaded_plan(PlanDocument plan) {
    // A read that arrives after the user moved to another plan is ignored.
    if (selected != plan.name) return;
    if (PlanDraft* d = find_plan_draft(plan.name)) d->file_missing = false;
    loaded = std::move(plan);
}

// The error is shown in either case. A draft survives as one whose file is missing and its plan
// stays selected if it was; without a draft, a selected plan is deselected.
void PlansState::record_plan_read_failure(std::string_view name, std::string error) {
    error_text = std::move(error);
    if (PlanDraft* d = find_plan_draft(name)) {
        loaded.reset();
        d->file_missing = true;
    } else if (selected == name) {
        selected.reset();
        loaded.reset();
    }
}

Result<void> PlansState::begin_editing_loaded_plan() {
    // Succeeds without change when nothing is loaded or a draft exists, so repeated requests never
    // overwrite typed text.
    if (!loaded || drafts.contains(loaded->name)) return {};
    // At 7 pieces one more edit may begin; at 8 it is refused.
    if (unsaved_pieces() >= kUnsavedPlanTextLimit) return fail(limit_text());
    drafts[loaded->name] = {loaded->content, loaded->revision, false};
    disk_changed_revision.reset();
    notice_text.clear();
    return {};
}

Result<void> PlansState::start_draft_for_new_plan(std::string_view name, std::string text, std::string base_revision) {
    // An existing draft of that name is refused rather than replaced, since assigning below would
    // lose its text.
    if (const PlanDraft* d = find_plan_draft(name))
        return fail("You have unsaved text for " + std::string(name) + (d->file_missing ? " whose file is missing" : "") +
                    ". Recover or discard it before writing that name again.");
    if (unsaved_pieces() >= kUnsavedPlanTextLimit) return fail(limit_text());
    selected = std::string(name);
    drafts[std::string(name)] = {std::move(text), std::move(base_revision), false};
    return {};
}

PlanDraft* PlansState::find_plan_draft(std::string_view name) {
    auto d = drafts.find(std::string(name));
    return d == drafts.end() ? nullptr : &d->second;
}

bool PlansState::has_plan_draft(std::string_view name) const { return drafts.contains(std::string(name)); }

bool PlansState::plan_text_unsaved(std::string_view name) const {
    auto found = drafts.find(std::string(name));
    if (found == drafts.end()) return false;
    const PlanDraft& d = found->second;
    // Compares by revision, so typing something and then undoing it makes the draft count as saved
    // again.
    return d.file_missing || compute_plan_revision(d.text) != d.base_revision;
}

std::optional<SelectedPlanDraft> PlansState::selected_plan_draft() const {
    if (!selected) return std::nullopt;
    auto d = drafts.find(*selected);
    if (d == drafts.end()) return std::nullopt;
    return SelectedPlanDraft{*selected, d->second.text, d->second.base_revision};
}

std::optional<std::string> PlansState::selected_draft_name() const {
    if (selected && drafts.contains(*selected)) return selected;
    return std::nullopt;
}

bool PlansState::selected_draft_file_missing() const {
    if (!selected) return false;
    auto d = drafts.find(*selected);
    return d != drafts.end() && d->second.file_missing;
}

std::vector<std::string> PlansState::unlisted_draft_names() const {
    std::vector<std::string> out;
    for (const auto& [name, draft] : drafts)
        if (!listed(name)) out.push_back(name);
    return out;
}

void PlansState::discard_selected_draft() {
    // The loaded plan is left in place, so the page falls back to the text last read.
    if (selected) drafts.erase(*selected);
    disk_changed_revision.reset();
}

void PlansState::accept_saved_plan(PlanDocument plan, std::string notice) {
    drafts.erase(plan.name);
    disk_changed_revision.reset();
    error_text.clear();
    notice_text = std::move(notice);
    // The name is copied before the plan is moved from.
    selected = plan.name;
    loaded = std::move(plan);
}

// Also removes any draft of the plan. The name must not be a view into `selected`, the listing or
// another member cleared here, because the notice reads it last.
void PlansState::forget_deleted_plan(std::string_view name) {
    pending_delete.reset();
    drafts.erase(std::string(name));
    titles.erase(std::string(name));
    std::erase_if(listing, [&](const PlanFileEntry& e) { return e.name == name; });
    if (selected == name) {
        selected.reset();
        loaded.reset();
    }
    notice_text = "Deleted " + std::string(kPlansFolderName) + "/" + std::string(name) + ".md";
}

void PlansState::drop_stashed_text(std::size_t index) {
    // An index past the end is ignored. Later entries move down, so after dropping 1 the former 2
    // is at 1.
    if (index < stashed.size()) stashed.erase(stashed.begin() + static_cast<std::ptrdiff_t>(index));
}

Result<void> PlansState::ensure_plans_writable(bool settings_loaded) {
    if (!settings_loaded) return fail("Plans are read-only in this session because workspace settings did not load.");
    return {};
}

}  // namespace vantoril::plans
