#include "manager/runtime/field_move_orphans.h"

#include <algorithm>
#include <string>

#include "base/digests.h"
#include "manager/manager_field_moves.h"
#include "manager/runtime/task_field_moves.h"
#include "plans/plan_files.h"

namespace vantoril::manager::runtime {
namespace {

constexpr std::uint64_t kScanPageLimit = 512;

bool plan_referenced(const ManagerSnapshot& state, std::string_view name) {
    return std::any_of(state.tasks.begin(), state.tasks.end(), [&](const ManagedTask& t) {
        return (t.description_ref && t.description_ref->name == name) ||
               (t.acceptance_criteria_ref && t.acceptance_criteria_ref->name == name);
    });
}

std::optional<FieldMoveOrphan> orphan_of_page(std::uint64_t workspace_id, const plans::PlanPage& page,
                                              std::string_view name) {
    std::string_view line = page.content;
    if (const std::size_t newline = line.find('\n'); newline != std::string_view::npos) {
        line = line.substr(0, newline);
        if (line.ends_with('\r')) line.remove_suffix(1);
    }
    if (!is_field_move_header(line)) return std::nullopt;
    const auto task = find_journal_token(line, "task=");
    const auto revision = find_journal_token(line, "revision=");
    const auto field = find_journal_token(line, "field=");
    const auto bytes = find_journal_token(line, "content_bytes=");
    const auto digest = find_journal_token(line, "content_digest=");
    if (!task || !revision || !field || !bytes || !digest) return std::nullopt;
    const auto task_id = parse_journal_count(*task), task_revision = parse_journal_count(*revision),
               content_bytes = parse_journal_count(*bytes);
    if (!task_id || !task_revision || !content_bytes) return std::nullopt;
    FieldMoveOrphan orphan;
    if (*field == task_field_title(TaskField::Description)) orphan.field = TaskField::Description;
    else if (*field == task_field_title(TaskField::AcceptanceCriteria)) orphan.field = TaskField::AcceptanceCriteria;
    else return std::nullopt;
    orphan.workspace_id = workspace_id;
    orphan.name = name;
    orphan.task_id = *task_id;
    orphan.task_revision = *task_revision;
    orphan.plan_revision = page.revision;
    orphan.total_bytes = page.total_bytes;
    orphan.content_bytes = *content_bytes;
    orphan.content_digest = *digest;
    const std::size_t end = page.content.find("-->\n");
    if (end != std::string::npos) orphan.excerpt = field_plan_excerpt(std::string_view(page.content).substr(end + 4));
    return orphan;
}

}  // namespace

std::vector<FieldMoveOrphan> collect_workspace_field_move_orphans(const std::vector<FieldMoveOrphan>& orphans,
                                                                  std::uint64_t workspace_id) {
    std::vector<FieldMoveOrphan> out;
    for (const FieldMoveOrphan& o : orphans)
        if (o.workspace_id == workspace_id) out.push_back(o);
    return out;
}

void remove_matching_field_move_orphans(std::vector<FieldMoveOrphan>& orphans, std::uint64_t workspace_id,
                                        std::string_view name) {
    const std::string removed(name);  // `name` may be one of the entries
    std::erase_if(orphans,
                  [&](const FieldMoveOrphan& o) { return o.workspace_id == workspace_id && o.name == removed; });
}

void scan_field_move_orphans(ManagerRuntime& runtime,
                             const std::vector<std::pair<std::uint64_t, std::filesystem::path>>& workspaces) {
    runtime.field_move_orphans.clear();
    for (const auto& [workspace_id, folder] : workspaces) {
        auto listed = plans::list_workspace_plans(folder);
        if (!listed) continue;
        for (const plans::PlanSummary& plan : listed->entries) {
            if (plan_referenced(runtime.state, plan.name)) continue;
            auto page = plans::read_plan_page(folder, plan.name, 0, kScanPageLimit);
            if (!page) continue;
            if (auto orphan = orphan_of_page(workspace_id, *page, plan.name))
                runtime.field_move_orphans.push_back(std::move(*orphan));
        }
    }
}

Result<void> commit_orphan_relink(ManagerRuntime& runtime, const PlanFieldReference& reference, std::uint64_t task_id,
                                  std::uint64_t expected_task_revision, TaskField field, ManagerActor actor) {
    if (!storage_gate_open(runtime)) return fail(std::string(kGateClosed));
    return run_gated_mutation(runtime, [&](ManagerSnapshot& state) {
        return apply_task_field_move_to_plan(state, actor, task_id, expected_task_revision, field, reference,
                                             runtime.neighbours());
    });
}

Result<void> relink_field_move_orphan(ManagerRuntime& runtime, const std::filesystem::path& workspace,
                                      ManagerActor actor, const FieldMoveOrphan& orphan) {
    const std::string content = VANTORIL_TRY(read_pinned_field_plan(
        workspace, orphan.name, orphan.plan_revision, orphan.total_bytes,
        "Orphan plan changed; rescan before re-linking", "Orphan plan changed during re-link; nothing was linked"));
    const std::size_t newline = content.find('\n');
    if (newline == std::string::npos) return fail("Orphan journal body missing");
    const std::string_view body = std::string_view(content).substr(newline + 1);
    if (body.size() != orphan.content_bytes || base::fnv1a_hex_digest(body) != orphan.content_digest)
        return fail("Orphan journal body does not match its size/digest");
    const PlanFieldReference reference{orphan.name, orphan.plan_revision, orphan.task_revision, orphan.total_bytes,
                                       orphan.excerpt};
    VANTORIL_TRY(commit_orphan_relink(runtime, reference, orphan.task_id, orphan.task_revision, orphan.field, actor));
    remove_matching_field_move_orphans(runtime.field_move_orphans, orphan.workspace_id, orphan.name);
    return {};
}

Result<void> remove_field_move_orphan(ManagerRuntime& runtime, const std::filesystem::path& workspace,
                                      std::uint64_t workspace_id, const FieldMoveOrphan& orphan) {
    if (orphan.workspace_id != workspace_id) return fail("Orphan belongs to another workspace");
    if (plan_referenced(runtime.state, orphan.name))
        return fail("Plan is now linked to a task; stale orphan removal refused");
    const std::string content = VANTORIL_TRY(read_pinned_field_plan(
        workspace, orphan.name, orphan.plan_revision, orphan.total_bytes,
        "Pinned plan revision drifted; re-link explicitly before re-inlining",
        "Pinned plan changed during re-inline; no task mutation was applied"));
    VANTORIL_TRY(verify_field_plan_journal(content, orphan.task_id, orphan.task_revision, orphan.field,
                                           orphan.content_bytes, orphan.content_digest));
    VANTORIL_TRY(plans::delete_plan(workspace, orphan.name));
    remove_matching_field_move_orphans(runtime.field_move_orphans, orphan.workspace_id, orphan.name);
    return {};
}

Result<void> recover_field_move_orphan(ManagerRuntime& runtime, const std::filesystem::path& workspace,
                                       std::uint64_t workspace_id, const FieldMoveOrphan& orphan, bool relink) {
    if (relink) {
        const FieldMoveOrphan copy = orphan;  // the entry may leave the list
        return relink_field_move_orphan(runtime, workspace, std::nullopt, copy);
    }
    const FieldMoveOrphan copy = orphan;
    return remove_field_move_orphan(runtime, workspace, workspace_id, copy);
}

}  // namespace vantoril::manager::runtime
