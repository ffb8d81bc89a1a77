/*
 * Works out a request against the manager snapshot in stages: the caller must hold the running
 * workspace role, the room name must resolve, the revision must match, and only then is the
 * operation applied. The public entry point wraps that work in a backup, so the inner function may
 * fail at any step without undoing its own changes. The name and membership predicates at the end
 * are exported and take plain records, so they hold no state. Both readers feed the same record
 * description.
 */
#include "manager/manager_admin.h"

#include "manager/manager_audit.h"
#include "manager/manager_policy.h"
#include "manager/manager_roles.h"

namespace vantoril::manager {

// The pointer argument is unused and only selects the overload. The tables are static because the
// returned reference must outlive the call. Field order matters: arguments given as an array are
// read by position, so a reordering changes their meaning.
const json::RecordDesc& json_record(RoomManagerRequest*) {
    using R = RoomManagerRequest;
    static const json::FieldDesc fields[] = {
        json::field<&R::operation>("operation"),
        json::field<&R::room>("room"),
        json::field<&R::expected_revision>("expected_revision"),
        json::field<&R::agent>("agent", json::Presence::Optional),
        json::field<&R::policy>("policy", json::Presence::Optional),
    };
    static const json::RecordDesc desc{"struct Request", fields};
    return desc;
}

Result<RoomManagerRequest> read_manager_tool_request_from_value(json::Value arguments) {
    if (arguments.is_object()) return read_manager_tool_request_from_object(std::move(arguments.as_object()));
    return json::read_from_value<RoomManagerRequest>(std::move(arguments));
}
Result<RoomManagerRequest> read_manager_tool_request_from_object(json::Object members) {
    return json::read_from_value<RoomManagerRequest>(json::Value(std::move(members)));
}

namespace {

// Plain arithmetic, independent of locale: 'Q' becomes 'q', while digits and the bytes of
// non-ASCII letters come back unchanged.
char fold(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Returns the first manager whose scope is exactly this room, or null. The pointer goes into
// `state.managers`, so look it up again after a call that may add or remove managers.
ManagerRecord* room_role(ManagerSnapshot& state, std::uint64_t workspace, std::uint64_t group) {
    for (ManagerRecord& m : state.managers)
        if (const auto* g = std::get_if<GroupScope>(&m.scope.value))
            if (g->workspace_id == workspace && g->group_id == group) return &m;
    return nullptr;
}

Result<std::string> administer(ManagerSnapshot& state, std::uint64_t actor, const RoomManagerRequest& r) {
    const ManagerRecord* caller = nullptr;
    for (const ManagerRecord& m : state.managers)
        if (m.agent_id == actor && std::holds_alternative<WorkspaceScope>(m.scope.value) &&
            m.state == ManagerRunState::Running) {
            caller = &m;
            break;
        }
    if (!caller) return fail("Only the running workspace manager can administer room managers");
    // Copied by value, since the operations below may change the manager list that `caller` points
    // into.
    const std::uint64_t w = std::get<WorkspaceScope>(caller->scope.value).workspace_id;
    // Collects all matches instead of stopping at the first, so that rooms named "Ops" and "OPS"
    // make the request ambiguous and it is refused.
    std::vector<std::uint64_t> rooms;
    for (const GroupRecord& g : state.groups)
        if (room_name_matches(g, w, r.room)) rooms.push_back(g.id);
    if (rooms.size() != 1) return fail("Room must resolve uniquely in this workspace; inspect first");
    const std::uint64_t g = rooms[0];
    const ManagerRecord* current = room_role(state, w, g);
    // Optimistic concurrency check: a request made from revision 3 is refused once the role stands
    // at 4. A room without a manager counts as 0, so a first assignment must send 0.
    if ((current ? current->role_revision : 0) != r.expected_revision)
        return fail("Room manager changed; inspect and retry with its current revision");
    if (r.agent && r.operation != RoomManagerOperation::Assign) return fail("agent is only supported for assign");
    if (r.policy && r.operation != RoomManagerOperation::Configure)
        return fail("policy is only supported for configure");
    // Applies to all operations, pause included: a role with an active decision is left alone
    // until that turn ends.
    if (current && current->active_decision_id)
        return fail("Wait for the room manager's current control turn before changing its role or policy");
    const ManagerScope scope{GroupScope{w, g}};
    switch (r.operation) {
        case RoomManagerOperation::Assign: {
            if (!r.agent) return fail("Choose an active agent in the room");
            std::vector<std::uint64_t> found;
            for (const AgentRecord& a : state.agents)
                if (is_named_active_room_agent(a, w, g, *r.agent)) found.push_back(a.id);
            if (found.size() != 1) return fail("Agent must resolve uniquely to an active agent in this room");
            const std::uint64_t agent = found[0];
            if (agent == actor) return fail("The workspace manager cannot also be a room manager");
            // Must be read before the assignment, which may change or replace the record behind
            // `current`. Reassigning the agent that already runs the room then skips the start
            // call.
            const bool already_running =
                current && current->agent_id == agent && current->state == ManagerRunState::Running;
            // The incoming manager takes over the outgoing one's reviews.
            VANTORIL_TRY(assign_manager_role(state, scope, agent, agent));
            if (!already_running) VANTORIL_TRY(set_manager_running(state, agent, true));
            break;
        }
        // No new manager is given; the calling workspace manager goes in the position where an
        // assignment passes the incoming agent.
        case RoomManagerOperation::Remove:
            VANTORIL_TRY(assign_manager_role(state, scope, std::nullopt, actor));
            break;
        case RoomManagerOperation::Pause:
        case RoomManagerOperation::Resume: {
            if (!current) return fail("Room has no manager");
            const bool run = r.operation == RoomManagerOperation::Resume;
            // Any state other than Running counts as paused here. Pausing a manager that is not
            // running makes no state call, yet still reaches the revision step below.
            if ((current->state == ManagerRunState::Running) != run)
                VANTORIL_TRY(set_manager_running(state, current->agent_id, run));
            break;
        }
        case RoomManagerOperation::Configure: {
            if (!current) return fail("Room has no manager");
            if (!r.policy) return fail("Provide the complete policy from inspect, with your changes");
            // Each template must belong to this room, not just to the workspace; one foreign id
            // refuses the whole policy before anything is written.
            for (std::uint64_t t : r.policy->allowed_templates)
                if (!room_has_worker_template(state.templates, t, w, g)) return fail("Template is outside this room");
            if (r.policy->objective_task_id && !room_has_task(state.tasks, *r.policy->objective_task_id, w, g))
                return fail("Objective is outside this room");
            VANTORIL_TRY(update_manager_policy(state, current->agent_id, *r.policy));
            break;
        }
    }
    // Looks the role up afresh and raises its revision only if the operation did not. With 3
    // expected, a record still at 3 becomes 4, and one already at 4 stays. After a removal there
    // is no record to raise.
    if (ManagerRecord* now = room_role(state, w, g); now && now->role_revision == r.expected_revision)
        now->role_revision = saturating_next(now->role_revision);
    return std::string(kRoomManagerUpdated);
}

}  // namespace

bool room_name_matches(std::string_view stored, std::string_view asked) {
    // Equal sizes also keep the index into `asked` in range below.
    if (stored.size() != asked.size()) return false;
    for (std::size_t i = 0; i < stored.size(); ++i)
        if (fold(stored[i]) != fold(asked[i])) return false;
    return true;
}

bool room_name_matches(const GroupRecord& room, std::uint64_t workspace_id, std::string_view name) {
    return room.workspace_id == workspace_id && room_name_matches(room.display_name, name);
}

bool is_named_active_room_agent(const AgentRecord& agent, std::uint64_t workspace_id, std::uint64_t room_id,
                                std::string_view name) {
    return agent.active && agent.workspace_id == workspace_id && agent.group_id == room_id &&
           room_name_matches(agent.display_name, name);
}

// An id match alone is not enough: workspace and room must agree too, which keeps a request from
// reaching another room's template.
bool room_has_worker_template(const std::vector<WorkerTemplate>& templates, std::uint64_t template_id,
                      std::uint64_t workspace_id, std::uint64_t room_id) {
    for (const WorkerTemplate& t : templates)
        if (t.id == template_id && t.workspace_id == workspace_id && t.group_id == room_id) return true;
    return false;
}

bool room_has_task(const std::vector<ManagedTask>& tasks, std::uint64_t task_id, std::uint64_t workspace_id,
                  std::uint64_t room_id) {
    for (const ManagedTask& t : tasks)
        if (t.id == task_id && t.workspace_id == workspace_id && t.group_id == room_id) return true;
    return false;
}

Result<std::string> administer_room_managers(ManagerSnapshot& state, std::uint64_t actor,
                                             const RoomManagerRequest& request) {
    // The whole snapshot is copied on each call, even one that succeeds. It is needed because an
    // assignment can succeed and the start after it fail. Callers should not keep pointers into
    // `state` across this call.
    ManagerSnapshot backup = state;
    auto done = administer(state, actor, request);
    if (done) return done;
    // The state before the call comes back even when it does not validate: a
    // refused request must not leave a half-applied role change behind.
    state = std::move(backup);
    return done;
}

}  // namespace vantoril::manager
