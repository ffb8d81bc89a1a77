/*
 * Maps an agent summary to and from JSON through one field table. Both read functions end in the
 * same record reader and the writer uses the same record type, so a field is added or renamed in
 * the table alone.
 */
#include "workspace_net/agent_summary.h"

namespace vantoril::workspace_net {

// The pointer parameter is unnamed and never read; its type selects the overload.
const json::RecordDesc& json_record(AgentSummary*) {
    using R = AgentSummary;
    using json::defaulted;
    // The table is static like the descriptor built from it, so the returned reference stays valid
    // after the call.
    static const json::FieldDesc fields[] = {
        defaulted<&R::model>("model"),
        defaulted<&R::provider>("provider"),
        defaulted<&R::effort>("effort"),
        defaulted<&R::room>("room"),
        defaulted<&R::tasks>("tasks"),
        json::usize_defaulted<&R::additional_tasks>("additional_tasks"),
        defaulted<&R::allow_edits>("allow_edits", true),
        defaulted<&R::context_used>("context_used", true),
        defaulted<&R::context_size>("context_size", true),
        defaulted<&R::context_percent>("context_percent", true),
        defaulted<&R::limits>("limits"),
        defaulted<&R::credits>("credits", true),
        // Beside the twelve, in the object form only; a value that does not read is dropped.
        json::extra_member(defaulted<&R::coordination>("coordination", true)),
    };
    static const json::RecordDesc desc{"struct AgentSummary", fields, true, true, true};
    return desc;
}

Result<AgentSummary> read_agent_summary_from_value(json::Value value) {
    // The elements are moved out and wrapped again as an array value by the other function, which
    // does not call back here.
    if (value.is_array()) return read_agent_summary_from_array(std::move(value.as_array()));
    return json::read_from_value<AgentSummary>(std::move(value));
}
Result<AgentSummary> read_agent_summary_from_array(json::Array elements) {
    return json::read_from_value<AgentSummary>(json::Value(std::move(elements)));
}

json::Value write_agent_summary_to_value(const AgentSummary& summary) { return json::write_to_value(summary); }

}  // namespace vantoril::workspace_net
