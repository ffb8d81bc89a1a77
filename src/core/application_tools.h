#pragma once
// What the desks' tool dispatch asks of the application connections: an
// agent's application tool call handed over, and its answer taken later.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "base/result.h"
#include "json/value.h"

namespace vantoril::core {

struct ApplicationToolRequest {
    std::uint64_t workspace_id = 0;
    std::uint64_t agent_id = 0;
    std::string display_name;
    std::string tool;
    std::string call_id;
    json::Value arguments;
};

// One finished call: its ticket and the answer (the tool's JSON, or a failure
// with the effect's outcome class by its wire name, such as "uncertain").
struct ApplicationToolAnswer {
    std::uint64_t ticket = 0;
    Result<json::Value> answer = json::Value();
    std::string failure_class;
};

class ApplicationTools {
public:
    virtual ~ApplicationTools() = default;
    // The ticket the answer will carry, or why the call was refused.
    virtual Result<std::uint64_t> submit_tool_call(ApplicationToolRequest request) = 0;
    // The calls finished since the last take; never waits.
    virtual std::vector<ApplicationToolAnswer> take_finished_tool_calls() = 0;
};

}  // namespace vantoril::core
