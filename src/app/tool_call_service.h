#pragma once
// The agents' app-tool calls: the window's per-frame dispatch over the desks,
// with the live manager state, and the wake-up the desks' endpoints use.
#include <memory>

#include "desks/desks.h"
#include "features/plans/plans_page_part.h"

namespace vantoril::app {

class DeskService;

// `desks` and `manager` must outlive the service (both are services
// declared before it). `plans` may be null.
std::unique_ptr<AgentToolCalls> make_tool_call_service(DeskService& desks, ManagerRuntime& manager,
                                                       PlansPage* plans);

}  // namespace vantoril::app
