#pragma once
// One agent's summary inside a shared workspace's campus entry: what the
// hover card shows of its runtime, tasks, context and limits. Every field has
// a default, so an empty object (or an empty array) is a summary.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/result.h"
#include "json/record.h"
#include "json/value.h"

namespace vantoril::workspace_net {

struct AgentSummary {
    std::string model;
    std::string provider;  // free text, as the host names it
    std::string effort;
    std::string room;
    std::vector<std::string> tasks;
    std::uint64_t additional_tasks = 0;
    std::optional<bool> allow_edits;  // none: the provider does not report it
    std::optional<std::uint64_t> context_used;
    std::optional<std::uint64_t> context_size;
    std::optional<double> context_percent;
    json::Value limits;  // any value; null when none
    std::optional<double> credits;
    std::optional<bool> coordination;  // none, as `allow_edits`
    bool operator==(const AgentSummary&) const = default;
};

const json::RecordDesc& json_record(AgentSummary*);

// The object or array form; any other kind fails as "expected struct AgentSummary".
Result<AgentSummary> read_agent_summary_from_value(json::Value value);
Result<AgentSummary> read_agent_summary_from_array(json::Array elements);
json::Value write_agent_summary_to_value(const AgentSummary& summary);

}  // namespace vantoril::workspace_net
