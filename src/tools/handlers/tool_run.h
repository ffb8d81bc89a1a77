#pragma once
// What a receipted tool's handler is given: the window's host, the live
// manager state, the caller and its call, and the caller's authority.
#include "manager/manager_records.h"
#include "manager/runtime/manager_runtime.h"
#include "tools/handlers/tool_host.h"

namespace vantoril::tools::handlers {

struct ToolRun {
    ToolHost& host;
    manager::runtime::ManagerRuntime& runtime;
    const HandlerCaller& caller;
    const HandlerCall& call;
    // The authority the caller acts with; none for a tool anyone may call and
    // for a peer message.
    const manager::ManagerScope* scope = nullptr;
};

}  // namespace vantoril::tools::handlers
