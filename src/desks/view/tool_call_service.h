#pragma once
// The agents' app-tool calls: the window's per-frame dispatch over the desks,
// with the live manager state, and the wake-up the desks' endpoints use.
#include <functional>
#include <memory>

#include "desks/desks.h"

namespace vantoril::app {

class DeskService;

// `desks` and `manager` must outlive the service (both are services
// declared before it). `plans_changed` runs after a tool changed a plan; may be empty.
std::unique_ptr<AgentToolCalls> make_tool_call_service(DeskService& desks, ManagerRuntime& manager,
                                                       std::function<void()> plans_changed);

}  // namespace vantoril::app
