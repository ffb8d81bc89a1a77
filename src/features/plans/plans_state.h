/*
 * Keeps in memory what a plans page shows and edits. Callers hand in listings, titles and read
 * plans, and read the public fields back to draw them. Drafts belong to the one bound workspace;
 * binding another turns them into stashed texts, which remain until dropped one by one.
 */
#pragma once
// The plans page's model: the listing, titles, selection, loaded plan, the
// messages, and the user's unsaved plan text, which is never dropped silently.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/result.h"
#include "plans/plan_files.h"

namespace vantoril::plans {

// Counts drafts and stashed texts together: 5 drafts and 2 stashed texts leave room for one more
// edit.
inline constexpr std::size_t kUnsavedPlanTextLimit = 8;

struct PlanTitleEntry {
    // Stamp of the listing entry the title was recorded for; when the entry's differs, the title
    // is due again.
    std::uint64_t size = 0, modified = 0;
    std::string title;
};
struct PlanDraft {
    std::string text;
    // Revision the edit began from. It stays fixed while the text changes, so a later read can be
    // compared with it.
    std::string base_revision;
    bool file_missing = false;
};
struct StashedPlanText {
    // Folder of the workspace the text was written in, needed because two workspaces may have
    // plans of the same name.
    std::string origin;
    std::string name;
    std::string text;
    bool operator==(const StashedPlanText&) const = default;
};
struct SelectedPlanDraft {
    std::string name;
    std::string text;
    std::string base_revision;
};

class PlansState {
public:
    std::vector<PlanFileEntry> listing;
    bool listing_truncated = false;
    std::map<std::string, PlanTitleEntry> titles;
    std::vector<StashedPlanText> stashed;
    std::map<std::string, PlanDraft> drafts;
    std::string new_plan_title;
    std::string error_text;
    std::string notice_text;
    // Workspace id and folder; a change in either rebinds the page.
    std::optional<std::pair<std::uint64_t, std::string>> bound_workspace;
    std::optional<std::string> selected;
    // Can be empty while `selected` is set, since select_plan clears it until the next read is
    // accepted.
    std::optional<PlanDocument> loaded;
    // Revision found on disk that differs from the draft's base; cleared when the edit ends or
    // another plan is selected.
    std::optional<std::string> disk_changed_revision;
    std::optional<std::string> pending_delete;

    bool bind_plans_workspace(std::uint64_t workspace_id, std::string_view folder);
    void set_plan_listing(std::vector<PlanFileEntry> entries, bool truncated);
    std::vector<std::string> plans_needing_title() const;
    void record_plan_title(std::string_view name, std::string title);
    void clear_plan_titles() { titles.clear(); }
    std::string plan_display_title(std::string_view name) const;
    std::optional<std::string> select_plan(std::string_view name);
    void accept_loaded_plan(PlanDocument plan);
    void record_plan_read_failure(std::string_view name, std::string error);
    Result<void> begin_editing_loaded_plan();
    Result<void> start_draft_for_new_plan(std::string_view name, std::string text, std::string base_revision);
    PlanDraft* find_plan_draft(std::string_view name);
    bool has_plan_draft(std::string_view name) const;
    // A draft whose text is not what its file held when it began (or whose
    // file is gone): what the list marks unsaved. A new plan's draft is not.
    bool plan_text_unsaved(std::string_view name) const;
    std::optional<SelectedPlanDraft> selected_plan_draft() const;
    std::optional<std::string> selected_draft_name() const;
    bool selected_draft_file_missing() const;
    std::vector<std::string> unlisted_draft_names() const;
    void set_disk_changed_revision(std::string revision) { disk_changed_revision = std::move(revision); }
    void discard_selected_draft();
    void accept_saved_plan(PlanDocument plan, std::string notice);
    void request_plan_delete(std::string_view name) { pending_delete = std::string(name); }
    void cancel_plan_delete() { pending_delete.reset(); }
    void forget_deleted_plan(std::string_view name);
    void drop_stashed_text(std::size_t index);
    static Result<void> ensure_plans_writable(bool settings_loaded);

    // Stashing moves pieces from one container to the other, so switching workspaces does not free
    // room under the limit.
    std::size_t unsaved_pieces() const { return drafts.size() + stashed.size(); }

private:
    bool listed(std::string_view name) const;
    std::string limit_text() const;
};

}  // namespace vantoril::plans
