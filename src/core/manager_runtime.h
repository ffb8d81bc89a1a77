#pragma once
// The manager runtime as the window sees it: the manager state and its
// save-and-dispatch loop, and the worker launches it asks the desks for.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "core/notices.h"
#include "core/settings_store.h"
#include "manager/command_records.h"
#include "manager/manager_records.h"
#include "storage/settings.h"

namespace vantoril {
class RepaintRequests;
}
namespace vantoril::manager::runtime {
struct ManagerRuntime;
}

namespace vantoril::app {

// A worker a manager's launch asks the window to start at a desk.
struct WorkerLaunch {
    std::uint64_t launch_id = 0;
    std::uint64_t workspace_id = 0;
    std::uint64_t group_id = 0;
    std::string display_name;
    providers::ProviderCli provider = providers::ProviderCli::Codex;
    std::string model;  // empty: the provider's default
    bool allow_edits = false;
    std::string reasoning_effort;  // empty: the provider's default
    // The login the window starts new agents of the provider on; none: the provider's own.
    std::optional<std::uint64_t> account;
};

inline constexpr std::string_view kNotALaunchIntent = "Not a launch intent";
inline constexpr std::string_view kLaunchTemplateRemoved = "Launch template removed";

class ManagerRuntime {
public:
    virtual ~ManagerRuntime() = default;
    // Loads the manager state once. With saving off nothing is written, so a
    // state that cannot be read is never replaced.
    virtual void open(bool saving_allowed) = 0;
    virtual void index_workspace_plans(const std::vector<WorkspaceSummary>& workspaces) = 0;
    // The records the window's lists read (agents' roles among them).
    virtual const manager::ManagerSnapshot& snapshot() const = 0;
    // Once a frame: the save-and-dispatch loop, and the work it released
    // handed to the agent desks.
    virtual void frame_step(const storage::Settings&, RepaintRequests&) {}
    // Why the manager state file was left as it was; empty when it was read.
    virtual std::string storage_notice() const { return {}; }
    // The manager state file while it could not be read, with why.
    virtual std::optional<window::UnreadFile> unread_state_file() const { return std::nullopt; }
    // The plans page's changes to the plans index, through the storage gate;
    // without a runtime that can save the gate stays closed.
    virtual bool storage_gate_open() const { return false; }
    virtual Result<void> record_plan_observation(std::uint64_t, std::string_view, std::string_view,
                                                 std::string_view) {
        return fail("Wait for saving, or resolve the manager storage error");
    }
    virtual void flag_plan_orphaned(std::uint64_t, std::string_view) {}
    virtual Result<std::string> apply_plan_status(const manager::PlanStatusCommand&) {
        return fail("Wait for saving, or resolve the manager storage error");
    }
    // The task views' changes, each through the storage gate.
    virtual Result<std::string> submit_manager_command(const manager::ManagerCommand&) {
        return fail("Wait for saving, or resolve the manager storage error");
    }
    virtual Result<void> archive_completed(std::uint64_t /*workspace_id*/) {
        return fail("Wait for saving, or resolve the manager storage error");
    }
    // What the manager views' header and snapshot gauge show.
    struct StorageFacts {
        std::optional<std::uint64_t> saved_bytes;
        bool update_pending = false;
        std::uint64_t limit = 0;
        std::string error;
        bool saving = false;
    };
    virtual StorageFacts storage_facts() const { return {}; }
    // Grows with every change of the state; none: not counted.
    virtual std::optional<std::uint64_t> state_revision() const { return std::nullopt; }
    // Launches whose admission was saved, one at a time, and what became of them.
    virtual std::optional<WorkerLaunch> take_worker_launch() { return std::nullopt; }
    virtual void record_worker_launch(std::uint64_t /*launch_id*/, const Result<std::uint64_t>& /*agent*/) {}
    // What the frame step has for the notification strip (a cancellation
    // that did not reach its agent); empty when nothing.
    virtual std::string take_frame_notice() { return {}; }
    // A smoke or demo fixture's state in place of the loaded one, in memory
    // only, with the notice that says so; counts as a change of the state.
    virtual Result<void> replace_state(manager::ManagerSnapshot /*state*/, std::string /*notice*/) {
        return fail("The manager is not available in this build");
    }
    // The live runtime agents' tool calls execute against; none while it is not open.
    virtual manager::runtime::ManagerRuntime* live_runtime() { return nullptr; }
};

}  // namespace vantoril::app
