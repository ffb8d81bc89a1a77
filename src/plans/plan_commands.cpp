#include "plans/plan_commands.h"

#include "plans/plan_lifecycle.h"
#include "plans/plans_index.h"

namespace vantoril::plans {
namespace {

PlanCommandOutcome failed(std::string text) { return {PlanCommandOutcome::Kind::Failed, std::move(text)}; }
// The file has changed already; what follows may not have happened.
PlanCommandOutcome uncertain(std::string_view text) {
    return {PlanCommandOutcome::Kind::Uncertain, "uncertain, effect may exist: " + std::string(text)};
}

}  // namespace

PlanCommandOutcome execute_plan_file_command(const std::filesystem::path& folder, std::uint64_t workspace_id,
                                             const manager::PlanIndex& index, std::string_view name,
                                             const std::optional<std::string>& expected_revision,
                                             PlanFileAction action, std::string_view content,
                                             const PlanCommandEffects& effects) {
    const bool expected = expected_revision && !expected_revision->empty();
    if (action == PlanFileAction::Delete) {
        auto doc = read_plan(folder, name);
        if (!doc) return failed(doc.error());
        if (!expected || *expected_revision != doc->revision) return failed("Plan changed; refresh before deleting");
        if (auto removed = delete_plan(folder, name); !removed) return failed(removed.error());
        if (!effects.flag_orphaned) return uncertain("Wait for saving, or resolve the manager storage error");
        if (auto flagged = effects.flag_orphaned(workspace_id, doc->name); !flagged) return uncertain(flagged.error());
        return {PlanCommandOutcome::Kind::Applied, "Host plan deleted"};
    }

    if (auto normal = validate_plan_name(name)) {
        if (auto editable = ensure_plan_editable(find_plan_index_entry(index, workspace_id, *normal)); !editable)
            return failed(editable.error());
    }
    std::optional<std::string_view> revision;
    if (expected) revision = *expected_revision;
    std::string current;
    if (action == PlanFileAction::Append) {
        if (!expected) return failed("Append requires a revision");
        auto appended = append_to_plan(folder, name, content, revision);
        if (!appended) return failed(appended.error());
        if (appended->kind == PlanAppendOutcome::Kind::Conflict)
            return failed("Plan changed; current revision " + appended->revision);
    } else {
        auto written = write_plan(folder, name, content, revision);
        if (!written) return failed(written.error());
        if (written->kind == PlanWriteOutcome::Kind::Conflict)
            return failed("Plan changed; current revision " + written->revision);
    }
    auto doc = read_plan(folder, name);
    if (!doc) return uncertain(doc.error());
    if (!effects.record_observation) return uncertain("Wait for saving, or resolve the manager storage error");
    if (auto recorded = effects.record_observation(workspace_id, *doc); !recorded) return uncertain(recorded.error());
    return {PlanCommandOutcome::Kind::Applied, "Host plan saved at revision " + doc->revision};
}

}  // namespace vantoril::plans
