#include "manager/manager_tasks.h"

#include <algorithm>
#include <string>

#include "base/clock.h"
#include "json/writer.h"
#include "manager/assignment_prompt.h"
#include "manager/manager_agents.h"
#include "manager/manager_audit.h"
#include "manager/manager_deliveries.h"
#include "manager/manager_events.h"
#include "manager/manager_validation.h"

namespace vantoril::manager {

// Shared by each place that measures a brief, so the caller gets the same failure code with the
// limit and the actual size in bytes. The promise of no effect holds because the transaction drops
// its copy.
Failure composition_gate_refusal(std::size_t length) {
    return fail(FailureCode::gate_limit,
                "refused, no effect: assignment_composition gate limit=" + std::to_string(kCompositionLimit) +
                    " actual=" + std::to_string(length) +
                    "; move description or acceptance_criteria to a pinned plan reference");
}

// Settles the workspace first, since the scope, group, parent, dependency and reviewer checks are
// all made against it. The brief is measured before the task is stored, and the dependency graph
// is checked with the new task in it.
Result<AppliedCommand> create_task(ManagerSnapshot& state, ManagerActor actor, const CreateTaskCommand& c) {
    if (state.tasks.size() >= kTaskCapacity) return fail("Managed task capacity reached");
    std::uint64_t workspace = 0;
    // A command names a group but no workspace. For the user it is taken from the group's record,
    // or failing that from the first agent in that group; an agent's task goes into the agent's
    // own workspace.
    if (!actor) {
        bool found = false;
        for (const GroupRecord& g : state.groups)
            if (g.id == c.group_id) {
                workspace = g.workspace_id;
                found = true;
                break;
            }
        if (!found)
            for (const AgentRecord& a : state.agents)
                if (a.group_id == c.group_id) {
                    workspace = a.workspace_id;
                    found = true;
                    break;
                }
        if (!found) return fail("Cannot infer workspace for the selected group");
    } else {
        const AgentRecord* self = find_agent(state, *actor);
        if (!self) return fail("Actor agent is not registered");
        workspace = self->workspace_id;
    }
    VANTORIL_TRY(check_actor_manager_scope(state.managers, actor, workspace, c.group_id));
    // With no group records at all there is nothing to check against, and a workspace inferred
    // from an agent is accepted. Once a group exists, the id and the workspace must match the same
    // record.
    if (!state.groups.empty()) {
        bool exists = false;
        for (const GroupRecord& g : state.groups)
            if (g.id == c.group_id && g.workspace_id == workspace) exists = true;
        if (!exists) return fail("Task group no longer exists in this workspace");
    }
    if (c.parent_task_id) {
        const ManagedTask* parent = nullptr;
        for (const ManagedTask& t : state.tasks)
            if (t.id == *c.parent_task_id) parent = &t;
        if (!parent) return fail("Parent task not found");
        // The parent must still be at the revision the caller saw, so a subtask is not added to an
        // objective that has changed since.
        if (c.expected_parent_revision != parent->revision || parent->workspace_id != workspace)
            return fail("Parent task revision or workspace changed");
    }
    // The new task is not in state.tasks yet, so it cannot name itself as a dependency, not even
    // by guessing its id.
    for (std::uint64_t dep : c.dependencies) {
        bool ok = false;
        for (const ManagedTask& t : state.tasks)
            if (t.id == dep && t.workspace_id == workspace) ok = true;
        if (!ok) return fail("Task dependency is missing or outside the workspace");
    }
    // The reviewer has to share the workspace but not the group, so a workspace-wide reviewer can
    // be named.
    if (c.reviewer_id) {
        const AgentRecord* reviewer = find_agent(state, *c.reviewer_id);
        if (!reviewer || reviewer->workspace_id != workspace) return fail("Reviewer is not eligible in this workspace");
    }
    ManagedTask task;
    // Advances the snapshot's id counter, so a refusal from here on has already altered the
    // working state.
    task.id = allocate_id(state);
    task.workspace_id = workspace;
    task.group_id = c.group_id;
    task.title = c.title;
    task.description = c.description;
    task.acceptance_criteria = c.acceptance_criteria;
    task.reviewer_id = c.reviewer_id;
    task.parent_task_id = c.parent_task_id;
    task.dependencies = c.dependencies;
    task.state = ManagedTaskState::Todo;
    task.attempt = 1;
    task.revision = 1;
    // Composed only to be measured. The task is stored at revision 1 and a first assignment raises
    // it to 2, so 2 is the revision that brief will carry. A task too large to be assigned is thus
    // refused at creation.
    const std::string brief = compose_assignment_prompt(task, 1, 2, std::nullopt);
    if (brief.size() > kCompositionLimit) return composition_gate_refusal(brief.size());
    // Copied out because the task is moved into the list on the next line.
    const std::uint64_t id = task.id;
    state.tasks.push_back(std::move(task));
    // A task created by a manager joins the list of tasks of that manager's run. Only its first
    // role is used, as in the scope check.
    if (actor)
        for (ManagerRecord& m : state.managers)
            if (m.agent_id == *actor) {
                m.run_task_ids.push_back(id);
                break;
            }
    // Tasks from the user are announced to the AlwaysAvailable managers whose scope covers the
    // group; a manager creating its own task is not notified this way.
    if (!actor) {
        // The ids are collected first because enqueue_manager_event gets the mutable state, and
        // state.managers should not be walked while it may change.
        std::vector<std::uint64_t> managers;
        for (const ManagerRecord& m : state.managers) {
            if (m.policy.mode != ManagerMode::AlwaysAvailable) continue;
            bool covers = false;
            if (const auto* w = std::get_if<WorkspaceScope>(&m.scope.value)) covers = w->workspace_id == workspace;
            if (const auto* g = std::get_if<GroupScope>(&m.scope.value))
                covers = g->workspace_id == workspace && g->group_id == c.group_id;
            if (covers) managers.push_back(m.agent_id);
        }
        for (std::uint64_t m : managers)
            VANTORIL_TRY(enqueue_manager_event(state, m, "User created task " + std::to_string(id), true));
    }
    // Runs after the task was added so that its own edges are part of the graph. On failure the
    // task stays in the working state, which the transaction discards.
    VANTORIL_TRY(check_task_dependency_graph(state.tasks));
    append_audit_record(state, actor_audit_text(actor), "create_task", std::to_string(id));
    AppliedCommand applied;
    applied.message = "Created task " + std::to_string(id);
    applied.actor = actor;
    return applied;
}

// Chooses who will review: the task's own reviewer, else the first manager of exactly this group,
// else the first manager of the whole workspace. The two fallbacks skip the target, so a manager
// given an objective is not picked to review it.
std::optional<std::uint64_t> default_reviewer(const ManagerSnapshot& state, const ManagedTask& task,
                                              std::uint64_t target) {
    // Returned even when it is the target itself; assign_task refuses that case.
    if (task.reviewer_id) return task.reviewer_id;
    for (const ManagerRecord& m : state.managers)
        if (const auto* g = std::get_if<GroupScope>(&m.scope.value))
            if (g->workspace_id == task.workspace_id && g->group_id == task.group_id && m.agent_id != target)
                return m.agent_id;
    for (const ManagerRecord& m : state.managers)
        if (const auto* w = std::get_if<WorkspaceScope>(&m.scope.value))
            if (w->workspace_id == task.workspace_id && m.agent_id != target) return m.agent_id;
    return std::nullopt;
}

// Names for the refusal text of assign_task. A value outside the enumeration gives an empty string
// instead of a null pointer, so the text can still be built.
const char* agent_phase_name(AgentPhase p) {
    switch (p) {
        case AgentPhase::Starting: return "Starting";
        case AgentPhase::Ready: return "Ready";
        case AgentPhase::Queued: return "Queued";
        case AgentPhase::Busy: return "Busy";
        case AgentPhase::Paused: return "Paused";
        case AgentPhase::Stopped: return "Stopped";
        case AgentPhase::SessionLost: return "SessionLost";
    }
    return "";
}

namespace {

// Tells whether an agent can take a new assignment. A Ready agent can; one that is Queued or Busy
// still can if messages are all that keep it occupied. A dispatch pause overrules both.
bool target_available(const ManagerSnapshot& state, const AgentRecord& agent) {
    const AgentStatus& st = agent.status;
    if (st.dispatch_paused) return false;
    // Phases other than Queued and Busy are decided here: Ready is available, while Starting,
    // Paused, Stopped and SessionLost are not.
    if (st.phase != AgentPhase::Queued && st.phase != AgentPhase::Busy) return st.phase == AgentPhase::Ready;
    if (st.current_work && st.current_work->kind != AgentWorkKind::Message) return false;
    // The status may show only a message while a task is still assigned to the agent, so the tasks
    // are checked as well.
    for (const ManagedTask& t : state.tasks)
        if (t.assignee_id == agent.id && (t.state == ManagedTaskState::Queued || t.state == ManagedTaskState::Running ||
                                          t.state == ManagedTaskState::Cancelling))
            return false;
    // Any unsettled delivery other than a message holds the agent, even when no task points to it.
    for (const Delivery& d : state.deliveries)
        if (d.target_agent_id == agent.id && d.kind != DeliveryKind::Message && !is_settled_delivery_state(d.state))
            return false;
    return true;
}

// The reviewer's display name is free text. In the bridge command it is written
// as a JSON string, and any single quote closes and reopens the shell quoting, so a
// name can neither break the request nor add a shell command; plain names read as
// they are.
std::string bridge_message_request(const std::string& reviewer) {
    std::string request = "{\"agent\":";
    json::append_json_string(request, reviewer);
    request += ",\"text\":\"your message\"}";
    std::string quoted;
    // The result goes between single quotes in help_line. A name such as a'b becomes a'\''b: the
    // quote closes, an escaped quote follows and the quoting opens again, so the shell passes on
    // exactly the original text.
    for (char ch : request) {
        if (ch == '\'') quoted += "'\\''";
        else quoted += ch;
    }
    return quoted;
}

// Tells the worker how to reach the reviewer before it is done: a direct tool call for agents with
// native tools, else a shell command that pipes the JSON request into the app.
std::string help_line(bool native, const std::string& reviewer) {
    if (native)
        return "\nTo ask a question or report a blocker before finishing, send a quarryden_message to " + reviewer + ".";
    return "\nTo ask a question or report a blocker before finishing, message " + reviewer +
           " through the app bridge: printf '%s' '" + bridge_message_request(reviewer) +
           "' | \"$BRINMARSH_QUARRYDEN_EXE\" --quarryden-tool quarryden_message - "
           "report-1 . Use a new request ID per message; reuse one only to retry the same message.";
}

// Tells the worker how to hand in the result. The numbers must be the attempt and revision that
// assign_task stores, since a report is checked against them. The request id of the bridge form
// includes task and attempt, such as report-12-2-1 for attempt 2 of task 12, so a new attempt does
// not reuse the id of an earlier one.
std::string submit_line(bool native, std::uint64_t task, std::uint32_t attempt, std::uint64_t revision) {
    const std::string t = std::to_string(task), a = std::to_string(attempt), r = std::to_string(revision);
    if (native)
        return "\nSubmit the final result through native quarryden_report with operation=submit, task_id=" + t +
               ", attempt=" + a + ", expected_task_revision=" + r +
               " (or the newer task_revision returned by declare_steps), summary and evidence.";
    return "\nUse the app bridge for every quarryden_report operation (declare_steps, update_step, and submit). After "
           "writing a plan with ordinary file tools, declare it with implementation_plan {\"name\":\"your-plan-name\"}"
           "; expected_revision is optional only for this file path, and Quarryden pins the exact file it reads. "
           "Submit the final result through the bridge, replacing expected_task_revision below with the newer "
           "task_revision returned by declare_steps: printf '%s' '{\"operation\":\"submit\",\"task_id\":" +
           t + ",\"attempt\":" + a + ",\"expected_task_revision\":" + r +
           ",\"summary\":\"your summary\",\"evidence\":[{\"label\":\"test or artifact\",\"reference\":"
           "\"path or command\"}]}' | \"$BRINMARSH_QUARRYDEN_EXE\" --quarryden-tool quarryden_report - report-" +
           t + "-" + a + "-1 . Reuse that request ID only to retry the same report.";
}

}  // namespace

// Gives a task to a worker or to a manager. The next attempt and revision are worked out first and
// used both for the brief and for the stored task, so that the receiver's reports match. A worker
// gets a queued delivery and the task becomes Queued; a manager gets an event and the task is
// Running at once.
Result<AppliedCommand> assign_task(ManagerSnapshot& state, ManagerActor actor, const AssignTaskCommand& c) {
    ManagedTask* task = nullptr;
    for (ManagedTask& t : state.tasks)
        if (t.id == c.task_id) task = &t;
    if (!task) return fail("Task not found");
    if (actor) VANTORIL_TRY(check_actor_manager_scope(state.managers, actor, task->workspace_id, task->group_id));
    if (c.expected_task_revision != task->revision) return fail("Task revision changed");
    // Kept because later steps depend on the state before the assignment. Cancelled is accepted
    // here, which resumes the task, while launch_worker does not take it.
    const ManagedTaskState s = task->state;
    if (s != ManagedTaskState::Todo && s != ManagedTaskState::ChangesRequested && s != ManagedTaskState::Blocked &&
        s != ManagedTaskState::Failed && s != ManagedTaskState::Cancelled)
        return fail("Task is not assignable in its current state");
    // Each dependency must be Done, so a missing, cancelled or merely submitted one blocks the
    // assignment.
    for (std::uint64_t dep : task->dependencies) {
        bool done = false;
        for (const ManagedTask& t : state.tasks)
            if (t.id == dep && t.state == ManagedTaskState::Done) done = true;
        if (!done) return fail("Task dependencies must be accepted before assignment");
    }
    const std::uint64_t task_id = task->id;
    // Brings the target's status up to date before its availability is judged, so that an outdated
    // phase does not decide.
    VANTORIL_TRY(refresh_agent_status(state, c.agent_id, std::nullopt, std::nullopt, base::now_unix_ms(), std::nullopt));
    // The refresh had the mutable state, so the task is looked up again instead of trusting the
    // earlier pointer.
    for (ManagedTask& t : state.tasks)
        if (t.id == task_id) task = &t;
    const AgentRecord* target = find_agent(state, c.agent_id);
    if (!target || !is_live_agent(*target)) return fail("Assignment target is not an active structured agent");
    // Both must match: an agent of the same workspace but another group cannot take the task.
    if (target->workspace_id != task->workspace_id || target->group_id != task->group_id)
        return fail("Assignment target must belong to the task group");
    if (!target_available(state, *target)) {
        const AgentStatus& st = target->status;
        return fail(std::string("Worker is not assignable: phase=") + agent_phase_name(st.phase) +
                    ", status_revision=" + std::to_string(st.status_revision) +
                    ", queued_count=" + std::to_string(st.queued_count) + ", reason=" + st.reason.value_or("none") +
                    ". Inspect the canonical agent status and settle or stop genuine work before retrying.");
    }
    const std::optional<std::uint64_t> reviewer = default_reviewer(state, *task, c.agent_id);
    // Can be true only for a reviewer set on the task itself, since the fallbacks skip the target.
    // With no reviewer the comparison is false and the assignment goes on.
    if (reviewer == c.agent_id) return fail("Worker cannot be its own reviewer");

    bool used = s == ManagedTaskState::ChangesRequested || s == ManagedTaskState::Blocked ||
                s == ManagedTaskState::Failed || s == ManagedTaskState::Cancelled;
    // A journal or an assignment delivery for this attempt spends the number too, whatever the
    // task's state, so two pieces of work never share one attempt.
    for (const TaskStepJournal& j : state.task_step_journals)
        if (j.task_id == task_id && j.attempt == task->attempt) used = true;
    for (const Delivery& d : state.deliveries)
        if (d.kind == DeliveryKind::Assignment && d.task_id == task_id && d.task_attempt == task->attempt) used = true;
    const std::uint32_t attempt = used ? saturating_next(task->attempt) : task->attempt;
    const std::uint64_t revision = saturating_next(task->revision);
    // The latest journal from before this attempt goes into the brief, so the next worker sees how
    // far the earlier one came. On equal attempts the later entry wins.
    std::optional<TaskStepJournal> prior;
    for (const TaskStepJournal& j : state.task_step_journals)
        if (j.task_id == task_id && j.attempt < attempt && (!prior || j.attempt >= prior->attempt)) prior = j;
    // The task still holds its old attempt and revision here, so the new ones are passed in
    // separately.
    const std::string brief = compose_assignment_prompt(*task, attempt, revision, prior);
    if (brief.size() > kCompositionLimit) return composition_gate_refusal(brief.size());

    // Resuming moves the cancellation into the history and empties its place, so the task no
    // longer carries a current cancellation while the evidence is kept.
    if (s == ManagedTaskState::Cancelled) {
        if (task->cancellation) {
            task->prior_cancellations.push_back(std::move(*task->cancellation));
            task->cancellation.reset();
        }
        append_audit_record(state, actor_audit_text(actor), "resume_cancelled_task",
                            "task=" + std::to_string(task_id) + " attempt=" + std::to_string(attempt) +
                                " assignee=" + std::to_string(c.agent_id) + "; prior evidence retained");
    }
    // Writes the assignment in one place for both routes. It finds the task by id because other
    // calls with the mutable state come in between, and it clears the old result so that a new
    // attempt does not start with an earlier submission.
    auto set_task = [&](ManagedTaskState state_now) {
        for (ManagedTask& t : state.tasks)
            if (t.id == task_id) {
                t.assignee_id = c.agent_id;
                t.reviewer_id = reviewer;
                t.attempt = attempt;
                t.state = state_now;
                t.result.reset();
                t.revision = revision;
            }
    };

    // A target that holds a manager role receives the task as an objective to coordinate, not as
    // work delivered to it.
    ManagerRecord* role = nullptr;
    for (ManagerRecord& m : state.managers)
        if (m.agent_id == c.agent_id) {
            role = &m;
            break;
        }
    AppliedCommand applied;
    applied.actor = actor;
    if (role) {
        // Only a running manager accepts an objective. This refusal comes after a cancelled task
        // may already have been altered above, which the transaction undoes.
        if (role->state != ManagerRunState::Running)
            return fail("Start the receiving manager before delegating an objective to it");
        // No delivery is queued on this route, so the task skips Queued and the result carries no
        // dispatch follow-up.
        set_task(ManagedTaskState::Running);
        role->run_task_ids.push_back(task_id);
        VANTORIL_TRY(enqueue_manager_event(state, c.agent_id,
                                           "Delegated objective " + std::to_string(task_id) +
                                               ": coordinate child work and submit_result only after reviewing it.\n" +
                                               brief,
                                           true));
        applied.message = "Delegated objective " + std::to_string(task_id) + " to manager " + std::to_string(c.agent_id);
        return applied;
    }
    const bool native = agent_uses_native_tools(state, c.agent_id);
    std::string payload = brief;
    // The help line is left out when the reviewer is unknown or no longer active, as a message to
    // it would lead nowhere.
    if (reviewer)
        if (const AgentRecord* r = find_agent(state, *reviewer); r && r->active) payload += help_line(native, r->display_name);
    payload += submit_line(native, task_id, attempt, revision);
    // Measured again because the help and submit instructions were added: a brief just under the
    // limit passes the first check and can still fail here.
    if (payload.size() > kCompositionLimit) return composition_gate_refusal(payload.size());
    // The delivery carries the same attempt that set_task stores next. Its id is needed for the
    // follow-up below.
    const std::uint64_t delivery = VANTORIL_TRY(queue_delivery(state, target->workspace_id, c.agent_id, task_id, attempt,
                                                               DeliveryKind::Assignment, payload, std::nullopt));
    set_task(ManagedTaskState::Queued);
    append_audit_record(state, actor_audit_text(actor), "assign_task",
                        std::to_string(task_id) + " -> " + std::to_string(c.agent_id));
    applied.message = "Queued task " + std::to_string(task_id) + " for agent " + std::to_string(c.agent_id);
    // Queuing alone sends nothing; the follow-up tells the caller which delivery to dispatch.
    applied.follow_up = CommandFollowUp{DispatchFollowUp{delivery}};
    return applied;
}

namespace {

// Settled: started with its first work handed over, failed, or cancelled.
// Queued, dispatching, uncertain and cancelling launches, and a started one
// still setting up, are open.
bool is_settled_launch(const LaunchIntent& l) {
    return (l.state == DeliveryState::Finished && l.assignment_complete) || l.state == DeliveryState::Failed ||
           l.state == DeliveryState::Cancelled;
}

// A launch's first prompt still on its way names the launch, and so does an
// uncertain one: its explicit retry is known as a first prompt by the launch.
bool named_by_open_delivery(const ManagerSnapshot& state, const LaunchIntent& l) {
    // For launch 42 this is "launch:42", and the match must be exact, so launch 4 is not mistaken
    // for it.
    const std::string correlation = "launch:" + std::to_string(l.id);
    return std::any_of(state.deliveries.begin(), state.deliveries.end(), [&](const Delivery& d) {
        return d.kind == DeliveryKind::Message && d.correlation_id == correlation &&
               (is_open_delivery_state(d.state) || d.state == DeliveryState::Uncertain);
    });
}

// Room for a new launch intent in a full `launches`: the oldest settled one
// goes, so that no count of launches ever refuses the next one. Open launches
// stay; when all are open, validation refuses the new one.
void make_room_for_launch(ManagerSnapshot& state) {
    if (state.launches.size() < kLaunchIntentLimit) return;
    // New intents are added at the end, so the first match is the oldest. One still named by an
    // open or uncertain delivery is passed over, even when it is settled.
    const auto victim = std::find_if(state.launches.begin(), state.launches.end(), [&](const LaunchIntent& l) {
        return is_settled_launch(l) && !named_by_open_delivery(state, l);
    });
    if (victim != state.launches.end()) state.launches.erase(victim);
}

// An agent's share of the snapshot's open launches, so that one agent's queue
// leaves room for everybody else's; never less than one launch call's largest
// count (15 workers), which would otherwise be refused however long it waited.
std::size_t agent_launch_share(const ManagerSnapshot& state) {
    const auto live = static_cast<std::size_t>(std::count_if(state.agents.begin(), state.agents.end(), is_live_agent));
    // The inner maximum avoids a division by zero when no agent is live. The outer one sets the
    // floor: if the limit divided by the live agents gives 10, the share is still 16.
    return std::max<std::size_t>(16, kLaunchIntentLimit / std::max<std::size_t>(live, 1));
}

// Launches requested by the user have no agent in requested_by and so count against nobody.
std::size_t count_open_launches_of(const ManagerSnapshot& state, std::uint64_t agent) {
    return static_cast<std::size_t>(std::count_if(state.launches.begin(), state.launches.end(),
                                                  [&](const LaunchIntent& l) {
                                                      // One uncertain after a restart waits for the
                                                      // person, not for the agent: it holds no share.
                                                      return l.requested_by == agent && !is_settled_launch(l) &&
                                                             l.state != DeliveryState::Uncertain;
                                                  }));
}

}  // namespace

// Checks the template, the actor's rights and the optional task, then appends a queued launch
// intent. Nothing is started here, and the task itself stays unassigned; the intent only reserves
// it against a second launch.
Result<AppliedCommand> launch_worker(ManagerSnapshot& state, ManagerActor actor, const LaunchWorkerCommand& c) {
    const WorkerTemplate* tmpl = nullptr;
    for (const WorkerTemplate& t : state.templates)
        if (t.id == c.template_id) {
            tmpl = &t;
            break;
        }
    if (!tmpl) return fail("Worker template not found");
    // The template's group must be the requested one, which also makes the template's workspace
    // the right one for the scope check that follows.
    if (tmpl->group_id != c.group_id) return fail("Worker template is not approved for the selected group");
    VANTORIL_TRY(check_actor_manager_scope(state.managers, actor, tmpl->workspace_id, c.group_id));
    if (actor) {
        const ManagerRecord* role = nullptr;
        for (const ManagerRecord& m : state.managers)
            if (m.agent_id == *actor) {
                role = &m;
                break;
            }
        // Takes the same first role that the scope check went by, so scope and allowed templates
        // come from one policy.
        if (!role) return fail("Manager role missing");
        const auto& allowed = role->policy.allowed_templates;
        if (std::find(allowed.begin(), allowed.end(), c.template_id) == allowed.end())
            return fail("Worker template was not approved for this manager");
    }
    if (c.task_id) {
        const ManagedTask* task = nullptr;
        for (const ManagedTask& t : state.tasks)
            if (t.id == *c.task_id) task = &t;
        if (!task) return fail("Launch task not found");
        if (task->workspace_id != tmpl->workspace_id || task->group_id != c.group_id)
            return fail("Launch task is outside the template scope");
        // The same states as in assign_task except Cancelled: a cancelled task has to be resumed
        // by a direct assignment.
        const ManagedTaskState s = task->state;
        if (s != ManagedTaskState::Todo && s != ManagedTaskState::ChangesRequested && s != ManagedTaskState::Blocked &&
            s != ManagedTaskState::Failed)
            return fail("Launch task is already assigned or is not eligible");
        // Keeps two workers from being started for one task. A launch that is Finished still
        // reserves the task until its assignment is complete; failed, cancelled and uncertain
        // launches do not.
        for (const LaunchIntent& l : state.launches) {
            const auto* effect = std::get_if<CommandEffect::LaunchWorker>(&l.effect.value);
            if (!effect || effect->task_id != c.task_id) continue;
            if (l.state == DeliveryState::Queued || l.state == DeliveryState::Dispatching ||
                (l.state == DeliveryState::Finished && !l.assignment_complete))
                return fail("A worker launch is already reserved for this task");
        }
    }
    // Counted before the new launch is added: with a share of 16, an agent with 15 open launches
    // gets one more and one with 16 is refused. The user has no such share.
    if (actor)
        if (const std::size_t share = agent_launch_share(state); count_open_launches_of(state, *actor) >= share)
            return fail("Agent " + std::to_string(*actor) + "'s launch queue reached " + std::to_string(share) +
                        " open launches, its share of the profile's " + std::to_string(kLaunchIntentLimit) +
                        "; wait until its launches finish");
    // Must come before the push, so that a full list stays within its limit after the new intent
    // is added.
    make_room_for_launch(state);
    LaunchIntent intent;
    intent.id = allocate_id(state);
    intent.state = DeliveryState::Queued;
    // The optional task id travels with the intent, and the reservation check above reads it back
    // from here.
    intent.effect.value = CommandEffect::LaunchWorker{c.template_id, c.group_id, c.display_name, c.task_id};
    intent.requested_by = actor;
    state.launches.push_back(std::move(intent));
    AppliedCommand applied;
    applied.message = "Worker launch queued for " + c.display_name;
    applied.actor = actor;
    return applied;
}

}  // namespace vantoril::manager
