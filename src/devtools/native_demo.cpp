/*
 * Runs the demo script frame by frame: advance_demo measures the seconds since the previous step,
 * step_due decides whether the current one may go, and take_step turns it into calls on the
 * DemoCast. Progress is kept in the caller's DemoState, which has to survive from frame to frame
 * and needs demo_started_at set before anything moves. The remaining functions build the seeded
 * data: settings first, then a manager state derived from the seeded workspace, then agent
 * records, one task and its step journal. They touch neither the window nor the desks, so the
 * caller stores what they return.
 */
#include "devtools/native_demo.h"

#include <algorithm>
#include <cmath>
#include <ostream>

#include <fmt/format.h>

#include "json/record.h"
#include "manager/manager_persistence.h"
#include "manager/manager_validation.h"
#include "plans/plan_lifecycle.h"

namespace vantoril::app {
namespace {

using storage::LinkKind;
using providers::ProviderCli;
using storage::Specialty;

// Put in the composer by step 0 and sent to Astra by step 1, so it stays visible for the three
// seconds between them.
constexpr std::string_view kFirstComposerText =
    "Bring in a planner, then spawn a builder and a reviewer. Build the launch page and review it before moving on.";

struct Placed {
    std::string_view name;
    std::uint16_t x, y;
};
// Forge, Prism, Scout and Lens take the four corners of a rectangle. Agents not named here get no
// position from the script.
constexpr Placed kPlacements[] = {
    {"Forge", 9000, 12000}, {"Prism", 56000, 12000}, {"Scout", 9000, 56000}, {"Lens", 56000, 56000}};

// Whether step `step` may be taken `d` seconds after the one before it.
bool step_due(unsigned step, double d, const DemoCast& cast) {
    // The times alone add up to 97 seconds, the shortest run possible. The readiness checks can
    // only lengthen it: there is no time limit, so a step waits for as long as an agent it names
    // is not ready.
    auto ready = [&](std::string_view name) { return cast.demo_agent_ready(name); };
    switch (step) {
    case 0: return d >= 2;
    case 1: return d >= 3;
    case 2: return d >= 2 && ready("Astra");
    case 3: return d >= 2 && ready("Atlas");
    // No readiness check here: Forge was started by step 3, and its message can wait as the
    // pending prompt until the conversation opens.
    case 4: return d >= 2;
    case 5: return d >= 2 && ready("Forge");
    case 6: return d >= 2 && ready("Prism");
    case 7: return d >= 2 && ready("Scout") && ready("Lens");
    case 8: return d >= 2 && ready("Forge");
    case 9: return d >= 4 && ready("Nova");
    case 10: return d >= 3 && ready("Vega") && ready("Orbit");
    case 11: return d >= 4;
    case 12: return d >= 8;
    case 13: return d >= 8;
    case 14: return d >= 9;
    case 15: return d >= 10;
    case 16: return d >= 10;
    // Step 17 has no action in take_step. It holds the last picture for 22 seconds before the
    // script ends.
    case 17: return d >= 22;
    default: return false;
    }
}

void spawn_room_manager(DemoCast& cast, std::string_view name, ProviderCli provider, std::size_t room) {
    // The role is given by agent id, so a refused start leaves the room without a manager and the
    // script carries on.
    if (auto id = cast.spawn_demo_agent(name, provider, room, {Specialty::Orchestrator})) cast.make_room_manager(room, *id);
}

void take_step(DemoState& demo, DemoCast& cast) {
    switch (demo.demo_step) {
    case 0: cast.set_composer(std::string(kFirstComposerText)); break;
    case 1: cast.send_demo_message("Astra", cast.take_composer()); break;
    case 2:
        if (auto atlas = cast.spawn_demo_agent("Atlas", ProviderCli::Codex, 0, {Specialty::Orchestrator, Specialty::Planner}))
            cast.make_room_manager(0, *atlas);
        // Sent by name and outside the condition above, since a message to an agent that was not
        // started does nothing.
        cast.send_demo_message("Atlas", "Plan the launch page before implementation begins.");
        break;
    case 3:
        cast.spawn_demo_agent("Forge", ProviderCli::Cursor, 0, {Specialty::Builder});
        cast.spawn_demo_agent("Prism", ProviderCli::KiroCli, 0, {Specialty::Reviewer});
        cast.link_demo_agents("Atlas", "Forge", LinkKind::Handoff, Specialty::Planner, Specialty::Builder);
        // This is a position in the agent list, not an id. With the agents listed in starting
        // order, Astra is 0, Atlas 1 and Forge 2, so starting another agent earlier in the script
        // would shift who gets selected here and in steps 12 and 15.
        cast.select_agent(2);
        break;
    case 4:
        cast.send_demo_message("Forge", "The plan is ready. Implement the launch page, then hand the finished result to Prism.");
        break;
    case 5:
        // The link is added only now, because this step is due once Forge has answered the message
        // of step 4.
        cast.link_demo_agents("Forge", "Prism", LinkKind::Handoff, Specialty::Builder, Specialty::Reviewer);
        cast.send_demo_message("Prism", "Forge has finished. Review the completed changes against Atlas's plan.");
        break;
    case 6:
        cast.spawn_demo_agent("Scout", ProviderCli::OpenCode, 0, {Specialty::Explorer});
        cast.spawn_demo_agent("Lens", ProviderCli::KiroCli, 0, {Specialty::Explorer});
        cast.link_demo_agents("Forge", "Scout", LinkKind::Collaborate, Specialty::Builder, Specialty::Explorer);
        cast.link_demo_agents("Prism", "Lens", LinkKind::Collaborate, Specialty::Reviewer, Specialty::Explorer);
        cast.send_demo_message("Scout", "Find implementation context for Forge's next task.");
        cast.send_demo_message("Lens", "Gather independent review context for Prism.");
        break;
    case 7:
        // Adds to Forge's specialties instead of replacing them, which is what the message below
        // tells the agent.
        cast.add_specialty("Forge", Specialty::Advisor);
        cast.send_demo_message("Forge", "Keep your Builder role and also advise the team on reuse and implementation strategy.");
        break;
    case 8:
        if (auto room = cast.add_demo_room("Build II")) {
            spawn_room_manager(cast, "Lyra", ProviderCli::Codex, *room);
            cast.spawn_demo_agent("Nova", ProviderCli::Cursor, *room, {Specialty::Builder});
        }
        cast.send_demo_message("Nova", "Prepare an independent second implementation stream.");
        break;
    case 9: {
        // Both rooms are added before any agent starts. Each is then checked on its own, so a
        // refusal of one still lets the other be filled.
        const auto research = cast.add_demo_room("Research");
        const auto review = cast.add_demo_room("Review");
        if (research) spawn_room_manager(cast, "Sage", ProviderCli::OpenCode, *research);
        if (review) spawn_room_manager(cast, "Iris", ProviderCli::KiroCli, *review);
        if (research) cast.spawn_demo_agent("Vega", ProviderCli::OpenCode, *research, {Specialty::Explorer});
        if (review) cast.spawn_demo_agent("Orbit", ProviderCli::Codex, *review, {Specialty::Reviewer});
        cast.send_demo_message("Vega", "Investigate the next feature in the research room.");
        cast.send_demo_message("Orbit", "Prepare the next review in the review room.");
        cast.select_agent(0);
        break;
    }
    // Nothing to show, but the step still counts: it waits for Vega and Orbit to answer and
    // restarts the clock, so the four seconds of step 11 run from their replies.
    case 10: break;
    case 11: cast.select_agent(0); break;
    case 12: cast.select_agent(2); break;
    case 13:
        cast.select_agent(0);
        // Empties the composer before step 14, during which advance_demo writes the typed sentence
        // into it.
        cast.set_composer({});
        break;
    case 14:
        // advance_demo has just written the full sentence in this same frame. Clearing it here
        // lasts, because the step number moves on right after and the typing stops.
        cast.set_composer({});
        cast.seed_demo_task();
        cast.show_view(core::pages::kManagerTasks);
        cast.select_agent(std::nullopt);
        break;
    case 15:
        cast.show_view(core::pages::kCampus);
        // Stays on until step 16 turns it off, at least ten seconds later.
        demo.demo_sidebar_highlight = true;
        cast.select_agent(2);
        break;
    case 16:
        demo.demo_sidebar_highlight = false;
        cast.select_agent(0);
        break;
    default: break;
    }
}

}  // namespace

bool advance_demo(DemoState& demo, DemoCast& cast, std::chrono::steady_clock::time_point now, bool recording,
                  std::ostream& err) {
    using std::chrono::duration;
    using std::chrono::milliseconds;
    if (recording) {
        // The first recorded frame has nothing to compare with and reports no gap. A gap of
        // exactly 150 ms is not reported, 151 ms is.
        if (demo.demo_last_frame_at) {
            const auto gap = std::chrono::duration_cast<milliseconds>(now - *demo.demo_last_frame_at).count();
            if (gap > 150) err << fmt::format("NATIVE_DEMO_FRAME_GAP_MS {} stage={}\n", gap, demo.demo_step) << std::flush;
        }
        demo.demo_last_frame_at = now;
    }
    // Without a start time this stays at 0, and as the smallest wait in step_due is two seconds,
    // no step is ever due.
    const double d = demo.demo_started_at ? duration<double>(now - *demo.demo_started_at).count() : 0.0;
    // Done before the due check, so the text grows on every frame of step 14 and not only when a
    // step is taken.
    if (demo.demo_step == 14) cast.set_composer(demo_typed_prompt(d));
    if (demo.demo_step > kDemoLastStep || !step_due(demo.demo_step, d, cast)) return false;

    take_step(demo, cast);
    // Repeated after each step because the four agents start at different steps. Coming after
    // take_step, it places Forge and Prism in the same frame that starts them.
    for (const Placed& p : kPlacements) cast.place_agent(p.name, p.x, p.y);
    // Raised before the line is written, so the stage reported is the number of steps taken: 1
    // after step 0, and 18 at the end, past kDemoLastStep.
    ++demo.demo_step;
    demo.demo_started_at = now;
    demo.demo_campus_request = true;
    err << fmt::format("NATIVE_DEMO_STAGE {}\n", demo.demo_step) << std::flush;
    return true;
}

std::string demo_typed_prompt(double seconds) {
    // At 3.5 seconds this is 2.5 × 12 = 30 characters, "Explore the best approach, mak". The 70
    // characters are complete after about 6.8 seconds, ahead of the nine at which step 14 is due.
    const double typed = std::floor(std::max(seconds - 1.0, 0.0) * 12.0);
    // Compared as doubles, so a very large time never reaches the conversion to an integer. The
    // sentence is plain ASCII, so a cut at any byte falls between characters.
    const std::size_t count = typed >= static_cast<double>(kDemoTypedPrompt.size())
                                  ? kDemoTypedPrompt.size()
                                  : static_cast<std::size_t>(typed);
    return std::string(kDemoTypedPrompt.substr(0, count));
}

storage::RoomFrame demo_room_frame(std::size_t index) {
    // Even positions go left, odd ones right, with a new row every two rooms. Position 3 gives x =
    // 910 and y = 20 + 890 × 1 = 910; the gap between neighbouring frames is 910 - 840 = 70.
    const float x = index % 2 == 0 ? 20.0f : 910.0f;
    const float y = 20.0f + 890.0f * static_cast<float>(index / 2);
    return {x, y, 820.0f, 820.0f};
}

Result<void> seed_demo_settings(storage::Settings& settings) {
    // Checked before the first change, so a refusal leaves the settings as they were.
    if (settings.workspaces.empty() || settings.workspaces.front().group_ids.empty())
        return fail("The demo needs a workspace with a room");
    settings.workspaces.resize(1);
    storage::Workspace& w = settings.workspaces.front();
    w.name = std::string(kDemoWorkspaceName);
    w.groups = {"Build"};
    // Keeps the first room's id while its name is replaced. Names and ids are read by the same
    // room position, so both lists must end up with one entry.
    w.group_ids.resize(1);
    w.seats = {4};
    w.room_frames = {{0, demo_room_frame(0)}};
    w.collaboration = {};
    auto account = [](std::uint64_t id, std::string name) {
        storage::ProviderAccount a;
        a.id = id;
        a.name = std::move(name);
        a.provider = ProviderCli::Codex;
        return a;
    };
    settings.accounts = {account(900, "Personal \u00B7 Demo"), account(901, "Studio \u00B7 Demo"),
                         account(902, "Research \u00B7 Demo")};
    return {};
}

Result<manager::ManagerSnapshot> demo_manager_state(const storage::Workspace& workspace) {
    if (workspace.group_ids.empty() || workspace.groups.empty()) return fail("The demo needs a workspace with a room");
    manager::ManagerSnapshot state = manager::default_manager_state();
    state.groups = {manager::GroupRecord{workspace.group_ids.front().value(), workspace.id.value(), workspace.groups.front()}};
    const plans::PlanNeighbourChecks checks;
    // An invalid state comes back as an error here, before the caller can put it in place of the
    // manager's own.
    VANTORIL_TRY(manager::validate_manager_snapshot(state, checks));
    return state;
}

manager::AgentRecord demo_agent_record(std::uint64_t id, const storage::Workspace& workspace, std::size_t room,
                                       std::string_view name, providers::ProviderCli provider) {
    manager::AgentRecord a;
    a.id = id;
    a.workspace_id = workspace.id.value();
    // A room position outside the workspace gives group id 0 instead of failing.
    a.group_id = room < workspace.group_ids.size() ? workspace.group_ids[room].value() : 0;
    a.display_name = std::string(name);
    a.provider = provider;
    a.active = true;
    a.generation = 1;
    return a;
}

Result<manager::ManagedTask> demo_task(std::uint64_t workspace_id, std::uint64_t room_id, std::uint64_t builder,
                                       std::uint64_t reviewer) {
    // The doubled braces are fmt's escapes for literal ones. Only integers are filled in, so no
    // value needs JSON quoting; a text argument would.
    const std::string text = fmt::format(
        R"({{"id":{},"workspace_id":{},"group_id":{},"title":"Build the launch experience",)"
        R"("description":"Create the landing page, connect the signup flow and prepare the implementation for review.",)"
        R"("acceptance_criteria":"Responsive layout, accessible controls, focused checks and an independent review.",)"
        R"("state":"running","assignee_id":{},"reviewer_id":{},"parent_task_id":null,"dependencies":[],)"
        R"("attempt":1,"revision":1,"result":null,"last_review":null}})",
        kDemoTaskId, workspace_id, room_id, builder, reviewer);
    return json::read_record_from_text<manager::ManagedTask>(text);
}

manager::TaskStepJournal demo_task_journal(std::uint64_t builder) {
    using manager::TaskStepState;
    manager::TaskStepJournal journal;
    journal.task_id = kDemoTaskId;
    journal.attempt = 1;
    journal.reported_by = builder;
    // The attempt and this revision match the "attempt":1 and "revision":1 written by demo_task.
    // Change them together.
    journal.declared_task_revision = 1;
    journal.claims_verified = false;
    const std::pair<const char*, TaskStepState> steps[] = {
        {"Inspect the existing design", TaskStepState::Done},
        {"Plan the implementation", TaskStepState::Done},
        {"Build responsive components", TaskStepState::Done},
        {"Run focused checks", TaskStepState::InProgress},
        {"Submit for independent review", TaskStepState::NotStarted},
    };
    // Invented times, 1000 for the first step up to 5000 for the last, so every run produces the
    // same ordered journal.
    std::uint64_t at = 1000;
    for (const auto& [label, state] : steps) {
        journal.steps.push_back(manager::TaskStep{label, state, at});
        at += 1000;
    }
    return journal;
}

}  // namespace vantoril::app
