/*
 * Keeps a page of plan files in step with a folder on disk and carries out what the user does
 * there. The refresh relists the folder and rereads the selected plan at most about once a second,
 * while the action runner applies queued clicks in order through helpers that save, create,
 * delete, complete or reopen. These share one PlansPageState, and clearing its refresh time makes
 * the next refresh read the disk at once. Saves and status changes carry the revision they were
 * based on, so a change made elsewhere can be noticed. The other functions turn files, index
 * entries and task links into the rows and labels shown.
 */
#include "features/plans/plans_page.h"

#include <fmt/format.h>

#include <algorithm>

#include "base/clock.h"
#include "base/text.h"
#include "json/record.h"
#include "plans/plan_lifecycle.h"
#include "plans/plans_index.h"

namespace vantoril::plans {
namespace {

// Without a manager the callers see an empty snapshot instead of a null pointer. It is static, so
// the returned reference stays valid.
const manager::ManagerSnapshot& snapshot_of(const LocalPlansHost& host) {
    static const manager::ManagerSnapshot kEmpty;
    return host.manager ? *host.manager : kEmpty;
}

// Reads nothing itself; with no time recorded, the next refresh_local_plans_page is due however
// little time has passed.
void reset(PlansPageState& page) { page.last_refresh.reset(); }

// Takes the name that select_plan returned. No name means there is nothing to read, and a failed
// read is recorded against the plan instead of being shown as a page error here.
void reload_plan_into_editor(PlansState& state, const std::filesystem::path& folder,
                             const std::optional<std::string>& name) {
    if (!name) return;
    auto doc = read_plan(folder, *name);
    if (doc) state.accept_loaded_plan(std::move(*doc));
    else state.record_plan_read_failure(*name, doc.error());
}

// What the page read is recorded unless the index already holds it as seen.
Result<void> record_observed_plan_revisions(const LocalPlansHost& host, std::uint64_t workspace_id,
                                            const PlanDocument& doc) {
    // This check comes before the callback is looked at, so a host that cannot save just now still
    // succeeds for a revision it already knows.
    if (plan_observation_recorded(snapshot_of(host).plans, workspace_id, doc.name, doc.title, doc.revision)) return {};
    if (!host.record_observation) return fail("Wait for saving, or resolve the manager storage error");
    return host.record_observation(workspace_id, doc);
}

// The minimum lets a shorter revision through whole.
std::string first8(std::string_view text) { return std::string(text.substr(0, std::min<std::size_t>(8, text.size()))); }

// Nothing is written until the settings allow it, a draft is selected and the index entry permits
// editing. Each failure returns with the draft still in place, so the user's text survives and can
// be saved again.
void save_draft(PlansPageState& page, bool overwrite, std::uint64_t workspace_id, const std::filesystem::path& folder,
                const LocalPlansHost& host) {
    PlansState& s = page.plans;
    if (auto w = PlansState::ensure_plans_writable(host.settings_loaded); !w) {
        s.error_text = w.error();
        return;
    }
    const auto draft = s.selected_plan_draft();
    if (!draft) return;
    if (auto e = ensure_plan_editable(find_plan_index_entry(snapshot_of(host).plans, workspace_id, draft->name)); !e) {
        s.error_text = e.error();
        return;
    }
    // Decides what the write may replace. A missing file leaves this empty, as for a new plan. Say
    // the draft began at revision r1 and the disk is now at r2: a plain save expects r1 and runs
    // into the conflict, while an overwrite reads the file and expects r2, so it still guards
    // against a change made after that read.
    std::optional<std::string> expected;
    if (!s.selected_draft_file_missing()) {
        if (overwrite) {
            auto now = read_plan(folder, draft->name);
            if (!now) {
                s.error_text = now.error();
                return;
            }
            expected = now->revision;
        } else {
            expected = draft->base_revision;
        }
    }
    auto written = write_plan(folder, draft->name, draft->text, expected);
    if (!written) {
        s.error_text = written.error();
        return;
    }
    // A conflict counts as a failure only when the texts differ. If the disk already holds the
    // same text, the save goes on and the draft is settled as saved.
    if (written->kind == PlanWriteOutcome::Kind::Conflict && !written->content_identical) {
        s.set_disk_changed_revision(written->revision);
        return;
    }
    // Reads the file back, so the page takes over the document as it stands on disk, with its
    // current revision, and not the draft's idea of it.
    auto doc = read_plan(folder, draft->name);
    if (!doc) {
        s.error_text = doc.error();
        return;
    }
    std::string notice = "This plan already contains exactly your text; nothing was written.";
    // After an identical conflict nothing was written, so no observation is recorded and the first
    // notice stands.
    if (written->kind != PlanWriteOutcome::Kind::Conflict) {
        (void)record_observed_plan_revisions(host, workspace_id, *doc);
        notice = fmt::format("Saved {}.md at revision {}", draft->name, first8(written->revision));
    }
    s.accept_saved_plan(std::move(*doc), std::move(notice));
    reset(page);
}

// All checks come before the write, so a refused creation leaves no file behind. The typed title
// is cleared only once the file exists, so that the user can correct it after an error.
void create_plan(PlansPageState& page, std::uint64_t workspace_id, const std::filesystem::path& folder,
                 const LocalPlansHost& host) {
    PlansState& s = page.plans;
    if (auto w = PlansState::ensure_plans_writable(host.settings_loaded); !w) {
        s.error_text = w.error();
        return;
    }
    const std::string title(base::trim_unicode_white_space(s.new_plan_title));
    auto name = plan_name_from_title(title);
    if (!name) {
        s.error_text = name.error();
        return;
    }
    // A draft under this name may hold text whose file is gone; creating the file anew would set
    // that text against a plan it was not written for.
    if (s.has_plan_draft(*name)) {
        s.error_text = fmt::format(
            "You have unsaved text for {}. Open it from the list to save or discard it before creating that name again.",
            *name);
        return;
    }
    // A new plan opens with a draft of its own, so the limit is checked before the file is
    // written.
    if (s.unsaved_pieces() >= kUnsavedPlanTextLimit) {
        s.error_text = "Resolve some unsaved plan text before creating another plan.";
        return;
    }
    // The title "Ship it" gives a heading line "# Ship it" followed by an empty line.
    const std::string content = fmt::format("# {}\n\n", title);
    auto written = write_plan(folder, *name, content, std::nullopt);
    if (!written) {
        s.error_text = written.error();
        return;
    }
    // No expected revision was passed, so anything but Created is taken to mean that the name is
    // in use, and the existing plan is not opened or adopted.
    if (written->kind != PlanWriteOutcome::Kind::Created) {
        s.error_text = fmt::format("A plan named {} already exists; open it instead.", *name);
        return;
    }
    s.new_plan_title.clear();
    s.error_text.clear();
    // A failure to read or record is ignored here, because the plan already exists; the refresh
    // records the selected plan again when it reads it.
    if (auto doc = read_plan(folder, *name)) (void)record_observed_plan_revisions(host, workspace_id, *doc);
    // The draft is based on the revision just written, so its first save expects exactly this
    // file. If no draft can be started, the file stays and the error is shown.
    if (auto started = s.start_draft_for_new_plan(*name, content, written->revision); started)
        s.notice_text = fmt::format("Created {}/{}.md", kPlansFolderName, *name);
    else
        s.error_text = started.error();
    reset(page);
}

void delete_plan_file(PlansPageState& page, const std::string& name, std::uint64_t workspace_id,
                      const std::filesystem::path& folder, const LocalPlansHost& host) {
    PlansState& s = page.plans;
    if (auto w = PlansState::ensure_plans_writable(host.settings_loaded); !w) {
        s.error_text = w.error();
        // Settings that forbid writing also withdraw the question whether to delete. A failed
        // removal below leaves the question as it is.
        s.cancel_plan_delete();
        return;
    }
    if (auto removed = delete_plan(folder, name); !removed) {
        s.error_text = removed.error();
        return;
    }
    // The index hears of the deletion only after the file is gone; flagged earlier, a failed
    // removal would leave an existing plan marked as orphaned.
    if (host.flag_plan_orphaned) host.flag_plan_orphaned(workspace_id, name);
    s.forget_deleted_plan(name);
    reset(page);
}

// Builds the command from a fresh read of the file and the index entry of that moment, not from
// what the editor has loaded. The typed note and waiver are cleared only after the host accepts
// the command, so a refusal does not cost the user the text.
void submit_plan_status_change(PlansPageState& page, const std::filesystem::path& folder, std::uint64_t workspace_id,
                               const std::string& name, manager::PlanStatusAction action, const LocalPlansHost& host) {
    const bool complete = action == manager::PlanStatusAction::Complete;
    PlansState& s = page.plans;
    auto doc = read_plan(folder, name);
    if (!doc) {
        s.error_text = doc.error();
        return;
    }
    // Unlike saving and creating, this cannot go on without the record, since the command takes
    // its owner and metadata revision from the index entry.
    if (auto seen = record_observed_plan_revisions(host, workspace_id, *doc); !seen) {
        s.error_text = seen.error();
        return;
    }
    // Fetched after the observation, so that a plan recorded for the first time just now can be
    // found.
    const manager::ManagerSnapshot& state = snapshot_of(host);
    const manager::PlanMetadata* entry = find_plan_index_entry(state.plans, workspace_id, doc->name);
    if (!entry) {
        s.error_text = "Plan metadata was not recorded";
        return;
    }
    const std::string text(base::trim_unicode_white_space(page.lifecycle_text));
    manager::PlanStatusCommand c;
    c.action = action;
    c.workspace_id = workspace_id;
    c.name = doc->name;
    c.owner_group_id = entry->owner_group_id;
    // Both revisions go with the command, so the host can tell whether the text or the metadata
    // moved on in the meantime.
    c.expected_content_revision = doc->revision;
    c.expected_metadata_revision = entry->metadata_revision;
    // One input field serves both actions: its text is the note of a completion or the reason for
    // reopening.
    if (complete) c.note = text;
    else c.reason = text;
    const std::string waiver(base::trim_unicode_white_space(page.waiver_text));
    // A blank waiver field means no waivers at all, and one typed for a reopening is not sent.
    if (complete && !waiver.empty()) c.waivers = build_plan_completion_waivers(state.tasks, workspace_id, doc->name, waiver);
    c.recorded_at = base::now_unix_seconds();
    if (!host.apply_plan_status) {
        s.error_text = "Wait for saving, or resolve the manager storage error";
        return;
    }
    auto outcome = host.apply_plan_status(c);
    if (!outcome) {
        s.error_text = outcome.error();
        return;
    }
    s.notice_text = *outcome;
    s.error_text.clear();
    page.lifecycle_text.clear();
    page.waiver_text.clear();
}

}  // namespace

PlanListRow make_plan_list_row(const PlanFileEntry& entry, const PlansState& state) {
    return {entry.name, state.plan_display_title(entry.name), entry.size, entry.modified};
}

// Rows keep the order of the listing.
std::vector<PlanListRow> plan_list_rows(const PlansState& state) {
    std::vector<PlanListRow> rows;
    for (const PlanFileEntry& e : state.listing) rows.push_back(make_plan_list_row(e, state));
    return rows;
}

// For example, 1023 gives "1023 B" and 1536 gives "1.5 KiB". KiB is the largest unit, so 1,048,576
// bytes read "1024.0 KiB".
std::string format_plan_size(std::uint64_t bytes) {
    if (bytes < 1024) return fmt::format("{} B", bytes);
    return fmt::format("{:.1f} KiB", static_cast<double>(bytes) / 1024.0);
}

std::string format_plan_age(std::uint64_t updated, std::int64_t now) {
    // Compared unsigned: a time beyond the signed range is in the future, not
    // a negative one.
    if (now < 0 || updated >= static_cast<std::uint64_t>(now)) return "just now";
    // The check above leaves only times below now, so the conversion to signed cannot overflow and
    // the difference is at least 1.
    const std::int64_t d = now - static_cast<std::int64_t>(updated);
    if (d <= 5) return "just now";
    // Each unit runs past its own size before the next takes over, and division rounds down: 90
    // gives "90s ago" and 91 "1m ago", 5400 gives "90m ago" and 5401 "1h ago", 172800 gives "48h
    // ago" and 172801 "2d ago".
    if (d <= 90) return fmt::format("{}s ago", d);
    if (d <= 5400) return fmt::format("{}m ago", d / 60);
    if (d <= 172800) return fmt::format("{}h ago", d / 3600);
    return fmt::format("{}d ago", d / 86400);
}

// A plan without an index entry counts as active. For a completed one the loaded document's
// revision is compared with the one completed, and with nothing loaded the answer is Stale. Names
// are not compared, so the entry must be that of the loaded plan.
PlanLifecycleDisplay plan_lifecycle_display(const manager::PlanMetadata* entry, const PlansState& state) {
    if (!entry || entry->status == manager::PlanStatus::Active) return PlanLifecycleDisplay::Active;
    if (!entry->completion || entry->completion->invalidated) return PlanLifecycleDisplay::Invalidated;
    if (state.loaded && state.loaded->revision == entry->completion->content_revision)
        return PlanLifecycleDisplay::Completed;
    return PlanLifecycleDisplay::Stale;
}

std::string_view plan_lifecycle_label(PlanLifecycleDisplay display) {
    switch (display) {
    case PlanLifecycleDisplay::Active: return "Active";
    case PlanLifecycleDisplay::Completed: return "Completed";
    case PlanLifecycleDisplay::Stale: return "Completion stale";
    case PlanLifecycleDisplay::Invalidated: return "Completion invalidated";
    }
    // Reached only by a value outside the enumeration; the switch has no default, so a compiler
    // can warn when a new state lacks its label.
    return "Active";
}

// Gives one item for each matching link, not for each task: a task that links the plan as both
// deliverable and evidence appears twice. The order follows the tasks and then their links.
std::vector<PlanLinkItem> collect_items_of_workspace_tasks(const std::vector<manager::ManagedTask>& tasks,
                                                           std::uint64_t workspace_id, std::string_view name) {
    std::vector<PlanLinkItem> items;
    for (const manager::ManagedTask& t : tasks) {
        if (t.workspace_id != workspace_id) continue;
        for (const manager::PlanLink& l : t.plan_links)
            if (l.name == name)
                items.push_back({t.title, t.id, t.state, l.name, l.pinned_content_revision, l.pinned_metadata_revision,
                                 l.linked_at, l.requirement, l.role});
    }
    return items;
}

std::vector<LinkedTaskRow> linked_task_rows(const std::vector<manager::ManagedTask>& tasks,
                                            std::uint64_t workspace_id, std::string_view name) {
    // Indexed by the numeric value of the role, so the names must keep the order of that
    // enumeration, and a new role needs its name here or the lookup runs past the end.
    static constexpr std::string_view kRoles[] = {"ImplementationSpec", "Deliverable", "Evidence"};
    std::vector<LinkedTaskRow> rows;
    for (const PlanLinkItem& l : collect_items_of_workspace_tasks(tasks, workspace_id, name)) {
        rows.push_back({l.task_id,
                        fmt::format("{} · {} · {} · task {}", l.task_title, kRoles[static_cast<std::size_t>(l.role)],
                                    json::display_name(l.requirement),
                                    json::display_name(l.task_state)),
                        // One line, so that the row keeps "Open task" beside it.
                        fmt::format("pins content {} metadata {}",
                                    l.pinned_content_revision.empty() ? "unknown" : first8(l.pinned_content_revision),
                                    l.pinned_metadata_revision)});
    }
    return rows;
}

// A plan without an owner gets no label, while an owner whose group is not listed is reported as
// missing. The two lists are matched by position, and the loop stops at the shorter one.
std::optional<std::string> plan_owner_label(const manager::PlanMetadata* entry, const std::vector<storage::GroupId>& group_ids,
                                            const std::vector<std::string>& groups) {
    if (!entry || !entry->owner_group_id) return std::nullopt;
    for (std::size_t i = 0; i < group_ids.size() && i < groups.size(); ++i)
        if (group_ids[i].value() == *entry->owner_group_id) return fmt::format("owner: {}", groups[i]);
    return std::string("owner: missing room");
}

// Uses the same name derivation as create_plan, so an unusable title shows its error while it is
// typed. Whether the name is already taken is not checked here.
CreateRowFeedback create_row_feedback(std::string_view title) {
    if (base::is_blank(title)) return {CreateRowFeedback::Kind::Hint, "The file name is derived from the title."};
    auto name = plan_name_from_title(title);
    if (!name) return {CreateRowFeedback::Kind::Error, name.error()};
    return {CreateRowFeedback::Kind::Name, fmt::format("saves as plans/{}.md", *name)};
}

// Makes one waiver for each required link to this plan from a task of the workspace that is not
// done; finished tasks and links that are not required need none. A blank reason is not rejected
// here, so the caller has to leave the call out, as submit_plan_status_change does.
std::vector<manager::PlanWaiver> build_plan_completion_waivers(const std::vector<manager::ManagedTask>& tasks,
                                                             std::uint64_t workspace_id, std::string_view name,
                                                             std::string_view reason) {
    std::vector<manager::PlanWaiver> out;
    for (const manager::ManagedTask& t : tasks) {
        if (t.workspace_id != workspace_id || t.state == manager::ManagedTaskState::Done) continue;
        for (const manager::PlanLink& l : t.plan_links)
            if (l.name == name && l.requirement == manager::PlanLinkRequirement::Required)
                out.push_back({t.id, l.role, std::string(base::trim_unicode_white_space(reason)), "", 0});
    }
    return out;
}

void refresh_local_plans_page(PlansPageState& page, std::uint64_t workspace_id, const std::filesystem::path& folder,
                              const LocalPlansHost& host, std::chrono::steady_clock::time_point now) {
    PlansState& s = page.plans;
    // Another workspace or folder makes the refresh due at once, so the old listing does not stay
    // until the second is over.
    if (s.bind_plans_workspace(workspace_id, folder.string())) reset(page);
    // The cast drops fractions: after 999 ms the count is 0 and nothing is read, after 1000 ms it
    // is 1 and the refresh is due.
    const bool due = !page.last_refresh || std::chrono::duration_cast<std::chrono::seconds>(now - *page.last_refresh).count() != 0;
    if (due) {
        // Set before the reads, so a folder that cannot be listed is tried again after a second
        // and not at each call.
        page.last_refresh = now;
        auto listed = list_plan_files(folder);
        if (!listed) {
            s.set_plan_listing({}, false);
            s.error_text = listed.error();
        } else {
            s.set_plan_listing(std::move(listed->entries), listed->truncated);
            s.error_text.clear();
        }
        // Titles are read only for plans that still lack one, which spares opening each file at
        // every refresh.
        for (const std::string& name : s.plans_needing_title())
            if (auto title = read_plan_title(folder, name)) s.record_plan_title(name, std::move(*title));
        if (s.selected) {
            const std::string name = *s.selected;
            auto doc = read_plan(folder, name);
            if (!doc) {
                s.record_plan_read_failure(name, doc.error());
            } else {
                (void)record_observed_plan_revisions(host, workspace_id, *doc);
                // The draft's base is compared before the document is moved away below. A
                // difference means the file changed under the draft, which is flagged while the
                // draft's text is left alone.
                if (const PlanDraft* d = s.find_plan_draft(name); d && d->base_revision != doc->revision)
                    s.set_disk_changed_revision(doc->revision);
                s.accept_loaded_plan(std::move(*doc));
            }
        }
    }
    // Handled whether or not a refresh was due, and after the listing, so the selection works on
    // the newest one. The request is cleared first, so it is carried out once.
    if (page.open_request) {
        const std::string request = std::move(*page.open_request);
        page.open_request.reset();
        reload_plan_into_editor(s, folder, s.select_plan(request));
    }
}

void execute_local_plans_actions(PlansPageState& page, const std::vector<PlansPageAction>& actions,
                                 std::uint64_t workspace_id, const std::filesystem::path& folder,
                                 const LocalPlansHost& host) {
    namespace a = page_action;
    PlansState& s = page.plans;
    // Actions run one after another, so each sees the state its predecessors left, and an error in
    // one does not stop those that follow.
    for (const PlansPageAction& action : actions) {
        std::visit(
            [&](const auto& act) {
                using T = std::decay_t<decltype(act)>;
                if constexpr (std::is_same_v<T, a::OpenPlan>) {
                    reload_plan_into_editor(s, folder, s.select_plan(act.name));
                } else if constexpr (std::is_same_v<T, a::StartEditing>) {
                    if (auto r = s.begin_editing_loaded_plan(); !r) s.error_text = r.error();
                } else if constexpr (std::is_same_v<T, a::SaveDraft>) {
                    save_draft(page, act.overwrite, workspace_id, folder, host);
                } else if constexpr (std::is_same_v<T, a::DiscardDraft>) {
                    s.discard_selected_draft();
                    reset(page);
                } else if constexpr (std::is_same_v<T, a::ReloadFromDisk>) {
                    // The draft goes first, so the text read from disk does not meet unsaved
                    // edits. With nothing selected, nothing is read.
                    s.discard_selected_draft();
                    reload_plan_into_editor(s, folder, s.selected);
                } else if constexpr (std::is_same_v<T, a::CreatePlan>) {
                    create_plan(page, workspace_id, folder, host);
                } else if constexpr (std::is_same_v<T, a::AskDelete>) {
                    s.request_plan_delete(act.name);
                } else if constexpr (std::is_same_v<T, a::KeepPlan>) {
                    s.cancel_plan_delete();
                } else if constexpr (std::is_same_v<T, a::DeletePlan>) {
                    delete_plan_file(page, act.name, workspace_id, folder, host);
                } else if constexpr (std::is_same_v<T, a::Refresh>) {
                    // Forgetting the titles makes the refresh read them all again, which picks up
                    // headings changed outside the page.
                    s.clear_plan_titles();
                    reset(page);
                    s.notice_text.clear();
                } else if constexpr (std::is_same_v<T, a::DropStashedText>) {
                    s.drop_stashed_text(act.position);
                } else if constexpr (std::is_same_v<T, a::CompletePlan>) {
                    submit_plan_status_change(page, folder, workspace_id, act.name, manager::PlanStatusAction::Complete, host);
                } else if constexpr (std::is_same_v<T, a::ReopenPlan>) {
                    submit_plan_status_change(page, folder, workspace_id, act.name, manager::PlanStatusAction::Reopen, host);
                } else if constexpr (std::is_same_v<T, a::OpenTask>) {
                    // A host that cannot open tasks leaves the callback empty, and the click then
                    // does nothing.
                    if (host.open_task) host.open_task(act.task_id);
                }
            },
            action);
    }
}

}  // namespace vantoril::plans
