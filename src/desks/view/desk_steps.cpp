/*
 * Places the desks' work among the frame's upkeep steps. Each step that needs an editor first
 * takes the desks' facts, builds the editor over them and then calls the desks, the manager or the
 * tool calls with it. The order number decides when a step runs, not its place in the code: 55 is
 * registered after 70 but runs before it. Steps that leave something to watch end by asking the
 * scheduler for another frame, so an idle window is not redrawn for them.
 */
#include "desks/view/desk_steps.h"

#include <chrono>
#include <utility>

#include "ui/frame.h"
#include "ui/repaint.h"

namespace vantoril::app {

// The facts stay in a named local because the editor is a view over them; passed as a temporary,
// they would be gone before the calls use the editor. The command effects come from the desks for
// this same editor, so they are fetched after it.
void run_agent_tool_calls(Desks& desks, AgentToolCalls& calls, const DesksContext& context,
                          ui::RepaintScheduler& repaint, bool service_pass) {
    const DeskFacts facts = desks.facts();
    window::WorkspaceEditor editor = context.editor(facts);
    window::CommandEffects& effects = desks.command_effects(editor);
    if (service_pass) calls.service_step(editor, effects, context.manager_saving_allowed, repaint);
    else calls.frame_step(editor, effects, context.manager_saving_allowed, repaint);
}

// Not registered as a step below: the caller runs it within the connections' own step. The editor
// is built anew here, since the desks may have changed since an earlier step.
void answer_application_effects(Desks& desks, AgentToolCalls& calls, const DesksContext& context,
                                ui::RepaintScheduler& repaint) {
    const DeskFacts facts = desks.facts();
    window::WorkspaceEditor editor = context.editor(facts);
    calls.answer_application_effects(editor, desks.command_effects(editor), repaint);
}

void register_desks(core::Registry& registry, Desks& desks, ManagerRuntime& manager, AgentToolCalls* tool_calls,
                    std::function<DesksContext()> context) {
    // Each step of the desks works on the settings as the frame has them then.
    auto on_editor = [&desks, context](DeskStep step) {
        // The step holds its own copy of `context`, as it runs long after register_desks has
        // returned. `desks` is held by reference and must outlive the registry's steps.
        return [&desks, context, step](ui::Frame&) {
            const DeskFacts facts = desks.facts();
            window::WorkspaceEditor editor = context().editor(facts);
            desks.upkeep(step, editor);
        };
    };
    registry.add_step({core::FramePhase::Upkeep, 15}, "provider discovery hand-over",
                      on_editor(DeskStep::ProviderDiscovery));
    // The flag lives in the step itself. On the first frame the exchange yields false, so
    // RestoreAtStartup runs once and StartupRestore follows it; on later frames StartupRestore
    // runs alone.
    registry.add_step({core::FramePhase::Upkeep, 20}, "start-up restore",
                      [&desks, context, restored = false](ui::Frame&) mutable {
                          const DeskFacts facts = desks.facts();
                          window::WorkspaceEditor editor = context().editor(facts);
                          if (!std::exchange(restored, true)) desks.upkeep(DeskStep::RestoreAtStartup, editor);
                          desks.upkeep(DeskStep::StartupRestore, editor);
                      });
    // After the exit confirmation, before the product sign-in.
    registry.add_step({core::FramePhase::Upkeep, 35}, "conversation start-up",
                      on_editor(DeskStep::ConversationStartups));
    registry.add_step({core::FramePhase::Upkeep, 70}, "manager view", [&desks, &manager, context](ui::Frame& frame) {
        const DesksContext c = context();
        manager.frame_step(*c.settings, frame.repaint());
        // Taken after the manager's own step, so a notice raised there shows in the same frame.
        if (std::string notice = manager.take_frame_notice(); !notice.empty()) {
            const DeskFacts facts = desks.facts();
            c.editor(facts).status = std::move(notice);
        }
        // Takes every waiting launch in one frame. Facts and editor are rebuilt for each, so the
        // second launch sees the worker the first one started, which matters for the capacity and
        // name checks.
        while (auto launch = manager.take_worker_launch()) {
            // A set function replaces the launch's account even when it returns none, which means
            // the provider's own login.
            if (c.launch_account) launch->account = c.launch_account(launch->provider);
            const DeskFacts facts = desks.facts();
            window::WorkspaceEditor editor = c.editor(facts);
            // The result is handed over whole, so a refused launch is recorded under its id with
            // its reason just as a started one is.
            manager.record_worker_launch(launch->launch_id, desks.start_manager_worker(editor, *launch));
            // The outcome is saved by the next frame.
            frame.repaint().request_after(std::chrono::milliseconds(50));
        }
    });
    // After the application connections' step, before the exit sequence.
    if (tool_calls)
        registry.add_step({core::FramePhase::Upkeep, 55}, "pending plugin requests",
                          [&desks, tool_calls, context](ui::Frame& frame) {
                              // The answers go out whether or not an agent is active; this step is
                              // left out only when there are no tool calls to serve.
                              const DeskFacts facts = desks.facts();
                              window::WorkspaceEditor editor = context().editor(facts);
                              tool_calls->deliver_plugin_answers(editor, desks.command_effects(editor),
                                                                 frame.repaint());
                          });
    // After the manager's step, which may have released calls.
    if (tool_calls)
        registry.add_step({core::FramePhase::Upkeep, 80}, "agent tool calls",
                          [&desks, tool_calls, context](ui::Frame& frame) {
                              run_agent_tool_calls(desks, *tool_calls, context(), frame.repaint(), false);
                          });
    registry.add_step({core::FramePhase::Upkeep, 90}, "agent upkeep", on_editor(DeskStep::Agents));
    // A provider's message wakes the window itself; a quiet agent is looked
    // at once a second for what it only learns by time.
    registry.add_step({core::FramePhase::Upkeep, 100}, "running agents repaint", [&desks](ui::Frame& frame) {
        // Active is tested first, so with one active and one quiet agent the next look comes after
        // 100 ms, not after a second.
        const DeskActivity activity = desks.activity();
        if (activity.agent_active) frame.repaint().request_after(std::chrono::milliseconds(100));
        else if (activity.agent_running) frame.repaint().request_after(std::chrono::milliseconds(1000));
    });
    registry.add_step({core::FramePhase::Upkeep, 110}, "pending terminal starts",
                      [&desks, context](ui::Frame& frame) {
                          {
                              // The inner block ends the editor and its facts before the activity
                              // is read. The activity is read after the upkeep, so a start
                              // finished just now asks for no further frame.
                              const DeskFacts facts = desks.facts();
                              window::WorkspaceEditor editor = context().editor(facts);
                              desks.upkeep(DeskStep::TerminalStarts, editor);
                          }
                          if (desks.activity().terminal_start_pending)
                              frame.repaint().request_after(std::chrono::milliseconds(50));
                      });
    registry.add_step({core::FramePhase::Upkeep, 112}, "terminal desk upkeep",
                      on_editor(DeskStep::Terminals));
    // Output and the program's exit wake the window themselves, so a silent
    // terminal makes no frames; a stopping one is looked at every 100 ms.
    registry.add_step({core::FramePhase::Upkeep, 130}, "stopping terminals repaint", [&desks](ui::Frame& frame) {
        if (desks.activity().terminal_stopping) frame.repaint().request_after(std::chrono::milliseconds(100));
    });
}

}  // namespace vantoril::app
