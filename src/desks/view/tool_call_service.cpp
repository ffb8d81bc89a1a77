#include "desks/view/tool_call_service.h"

#include <mutex>

#include "base/repaint_requests.h"
#include "desks/view/desk_service.h"
#include "manager/runtime/manager_runtime.h"
#include "desks/tool_dispatch.h"
#include "commands/workspace_actions.h"

namespace vantoril::app {
namespace {

// The repaint requests the endpoints' serving threads wake; cleared before
// the window's scheduler ends, so a late call wakes nothing. A call asks for
// a service pass, not a frame: answering it draws nothing.
struct WakeTarget {
    std::mutex mutex;
    RepaintRequests* repaint = nullptr;
    void wake() {
        std::lock_guard lock(mutex);
        if (repaint) repaint->request_service_from_worker();
    }
};

class ToolCallService final : public AgentToolCalls {
public:
    ToolCallService(DeskService& desks, ManagerRuntime& manager, std::function<void()> plans_changed)
        : desks_(desks), manager_(manager), plans_changed_(std::move(plans_changed)), wake_(std::make_shared<WakeTarget>()) {
        desks_.set_tool_call_wake([wake = wake_] { wake->wake(); });
    }
    ~ToolCallService() override {
        std::lock_guard lock(wake_->mutex);
        wake_->repaint = nullptr;
    }

    void frame_step(window::WorkspaceEditor& editor, window::CommandEffects& effects, bool manager_accepts_writes,
                    RepaintRequests& repaint) override {
        (void)dispatch(editor, effects, manager_accepts_writes, repaint, true);
    }
    // What a call changed is drawn within the frame delay; a call that changed
    // nothing shown makes no frame.
    void service_step(window::WorkspaceEditor& editor, window::CommandEffects& effects, bool manager_accepts_writes,
                      RepaintRequests& repaint) override {
        const manager::runtime::ManagerRuntime* runtime = manager_.live_runtime();
        const bool dirty_before = runtime && runtime->dirty;
        const std::string status_before = editor.status;
        const bool changed = dispatch(editor, effects, manager_accepts_writes, repaint, false);
        if (changed || editor.status != status_before || (runtime && runtime->dirty && !dirty_before))
            repaint.request_after(window::kDispatchRepaintDelay);
    }
    void answer_application_effects(window::WorkspaceEditor& editor, window::CommandEffects& effects,
                                    RepaintRequests& repaint) override {
        window::ToolDispatchContext context = context_for(editor, effects, false, repaint);
        window::answer_application_calls(state_, context);
    }
    void deliver_plugin_answers(window::WorkspaceEditor& editor, window::CommandEffects& effects,
                                RepaintRequests& repaint) override {
        window::ToolDispatchContext context = context_for(editor, effects, false, repaint);
        window::deliver_finished_plugin_calls(state_, context);
    }
    void set_application_tools(core::ApplicationTools* tools) override { applications_ = tools; }

private:
    window::ToolDispatchContext context_for(window::WorkspaceEditor& editor, window::CommandEffects& effects,
                                            bool manager_accepts_writes, RepaintRequests& repaint) {
        {
            std::lock_guard lock(wake_->mutex);
            wake_->repaint = &repaint;
        }
        window::ToolDispatchContext context{desks_.board(), manager_.live_runtime(), editor.settings, editor.status,
                                            repaint, {}, {}};
        context.editor = &editor;
        context.effects = &effects;
        context.manager_accepts_writes = manager_accepts_writes;
        context.installer_running = desks_.activity().installer_running;
        context.wake = [wake = wake_] { wake->wake(); };
        context.provider_located = [this](std::string_view provider) {
            return desks_.located_provider_cli(provider).has_value();
        };
        context.plans_changed = plans_changed_;
        context.applications = applications_;
        return context;
    }

    // One pass of the dispatch; true when a call may have changed what the
    // window shows. A frame's pass leaves the answers to its own steps.
    bool dispatch(window::WorkspaceEditor& editor, window::CommandEffects& effects, bool manager_accepts_writes,
                  RepaintRequests& repaint, bool in_frame) {
        window::ToolDispatchContext context = context_for(editor, effects, manager_accepts_writes, repaint);
        context.answers_apart = in_frame;
        window::dispatch_agent_app_tool_calls(state_, context);
        // A call handed to the connections in this pass is answered in a later frame.
        if (!state_.application_calls.empty()) repaint.request_after(std::chrono::milliseconds(50));
        return context.shown_changed;
    }

    DeskService& desks_;
    ManagerRuntime& manager_;
    std::function<void()> plans_changed_;
    std::shared_ptr<WakeTarget> wake_;
    window::ToolDispatchState state_;
    core::ApplicationTools* applications_ = nullptr;
};

}  // namespace

std::unique_ptr<AgentToolCalls> make_tool_call_service(DeskService& desks, ManagerRuntime& manager,
                                                       std::function<void()> plans_changed) {
    return std::make_unique<ToolCallService>(desks, manager, std::move(plans_changed));
}

}  // namespace vantoril::app
