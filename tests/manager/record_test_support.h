#pragma once
// What the record tests of the manager share.
#include <string>

namespace vantoril::manager::testing {

// The refusal of a manager command with an unknown op.
inline constexpr const char* kOps =
    "expected one of `create_task`, `assign_task`, `launch_worker`, `send_message`, `submit_result`, "
    "`review_result`, `request_help`, `cancel_task`, `amend_task`, `task_lifecycle`, `plan_link`, `plan_status`";

// One input and what reading it gives: "ok" or the refusal.
struct Row {
    std::string input;
    std::string result;
};

}  // namespace vantoril::manager::testing
