/*
 * Turns the manager state of one workspace into keyed rows for rooms, agents, tasks and managers,
 * and publishes them on a record stream. The full set of rows is built for each publication. A
 * source remembers the last revision it published, so a repeated revision costs only a comparison,
 * and an announcement follows a successful publication alone.
 */
#include "tools/handlers/coordination_stream.h"

#include "tools/handlers/coordination_rules.h"

namespace vantoril::tools::handlers {

DocumentRows build_coordination_rows(const manager::ManagerSnapshot& state, std::uint64_t workspace_id) {
    DocumentRows rows;
    auto put = [&](Record record) {
        // The key is made before the record is moved from; a later record with the same key
        // replaces the earlier one.
        std::string key = format_document_row_key(record);
        rows.insert_or_assign(std::move(key), std::move(record));
    };
    for (const manager::GroupRecord& g : state.groups)
        if (g.workspace_id == workspace_id) put(Record{RoomRow{g.id, g.display_name}});
    for (const manager::AgentRecord& a : state.agents) {
        if (a.workspace_id != workspace_id) continue;
        // Until an agent has been observed its phase means nothing, so both flags come from the
        // stored record; afterwards both follow from the phase.
        const bool observed = a.status.status_revision != 0;
        const bool active = observed ? is_live_agent_record(a) : a.active;
        const bool busy = observed ? a.status.phase == manager::AgentPhase::Busy : a.busy;
        put(Record{AgentRow{a.id, a.group_id, a.display_name, a.generation, a.status.status_revision, active, busy}});
    }
    for (const manager::ManagedTask& t : state.tasks)
        if (t.workspace_id == workspace_id)
            put(Record{TaskRow{t.id, t.group_id, t.title, t.revision, t.state, t.assignee_id, t.attempt}});
    for (const manager::ManagerRecord& m : state.managers) {
        // Stays empty for a workspace manager, which sets its row apart from that of a room
        // manager.
        std::optional<std::uint64_t> room;
        std::uint64_t workspace = 0;
        if (const auto* g = std::get_if<manager::GroupScope>(&m.scope.value)) {
            workspace = g->workspace_id;
            room = g->group_id;
        } else {
            workspace = std::get<manager::WorkspaceScope>(m.scope.value).workspace_id;
        }
        if (workspace == workspace_id) put(Record{ManagerRow{m.agent_id, room, m.role_revision, m.state}});
    }
    return rows;
}

StreamOutcome publish_coordination_rows(CoordinationStream& stream, const manager::ManagerSnapshot& state,
                                        std::uint64_t workspace_id) {
    return document_sync::publish_record_rows(stream, build_coordination_rows(state, workspace_id));
}

StreamOutcome publish_coordination_source(document_sync::RecordStreamSource& source,
                                          const manager::ManagerSnapshot& state, std::uint64_t workspace_id,
                                          std::uint64_t revision) {
    StreamOutcome outcome = StreamOutcome::StreamOk;
    {
        // The lock spans the comparison, the publication and the new revision, so two callers with
        // the same revision cannot both publish it.
        std::lock_guard lock(source.mu);
        if (source.published_revision == revision) return outcome;
        outcome = publish_coordination_rows(source.stream, state, workspace_id);
        // Leaves published_revision as it was, so the same revision can be tried again.
        if (outcome != StreamOutcome::StreamOk) return outcome;
        source.published_revision = revision;
    }
    source.announce_change();  // the servers send it without waiting for their tick
    return outcome;
}

}  // namespace vantoril::tools::handlers
