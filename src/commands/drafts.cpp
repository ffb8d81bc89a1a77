#include "commands/drafts.h"

namespace vantoril::window {

namespace {

bool bool_member(const json::Value& object, std::string_view key) {
    const json::Value* v = object.find(key);
    return v && v->is_bool() && v->as_bool();
}

std::optional<std::string> string_member(const json::Value& object, std::string_view key) {
    const json::Value* v = object.find(key);
    if (!v || !v->is_string()) return std::nullopt;
    return v->as_string();
}

}  // namespace

RemoteAgentSettingsDraft RemoteAgentSettingsDraft::from_summary(const json::Value& summary) {
    return {string_member(summary, "model").value_or(""), bool_member(summary, "allow_edits"),
            bool_member(summary, "coordination")};
}

RemoteTextDraft RemoteTextDraft::from_current(std::string_view current) {
    return {std::string(current), std::string(current)};
}

void RemoteTextDraft::follow(std::string_view current) {
    if (edited == baseline || edited == current) {
        baseline = current;
        edited = current;
    }
}

RemoteTerminalLaunchDraft RemoteTerminalLaunchDraft::from_entry(const json::Value& entry) {
    RemoteTerminalLaunchDraft d;
    d.name = string_member(entry, "name").value_or("Terminal");
    d.baseline_name = d.name;
    const json::Value* room = entry.find("room");
    if (room && room->kind() == json::Kind::Unsigned) d.room = room->as_u64();
    return d;
}

AccountSwitchPolicyDraft AccountSwitchPolicyDraft::from_host(const json::Value& host_state,
                                                             const storage::AccountSwitch& current) {
    return {string_member(host_state, "revision").value_or(""), current};
}

TaskAmendmentDraft TaskAmendmentDraft::from_task(const manager::ManagedTask& task) {
    return {task.description, task.acceptance_criteria, task.revision};
}

}  // namespace vantoril::window
