#pragma once
// A manager's control turn as text: the turn prompt it receives, the readers
// that recognise which decision a payload or reply belongs to, and the
// validation of the JSON decision it answers with.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "json/value.h"
#include "manager/command_records.h"
#include "manager/manager_records.h"
#include "manager/manager_state.h"
#include "manager/manager_validation.h"

namespace vantoril::manager::runtime {

inline constexpr std::size_t kDecisionTextLimit = 65536;
inline constexpr std::size_t kDecisionCommandLimit = 16;
inline constexpr std::size_t kPromptLineLimit = 61440;
inline constexpr std::size_t kPromptLimit = 65536;

// The decision, or the sentence naming the first rule the text broke.
Result<ControlDecision> validate_control_decision(std::string_view text, std::string_view expected_decision_id,
                                                  std::uint64_t expected_role_revision,
                                                  const ManagerNeighbourChecks& neighbours);

// A validated decision applied command by command; the summary is kept
// beside the outcomes. A refusal of the whole decision is the failure.
struct ValidatedDecisionResult {
    std::string summary;
    std::vector<CommandOutcome> outcomes;
    std::vector<CommandFollowUp> effects;
    DecisionNext next = DecisionNext::Wait;
};
Result<ValidatedDecisionResult> apply_validated_decision(ManagerSnapshot& state, std::uint64_t manager_agent_id,
                                                         const ControlDecision& decision,
                                                         const ManagerNeighbourChecks& neighbours);

struct DecisionIdentity {
    std::string decision_id;
    std::uint64_t role_revision = 0;
    bool operator==(const DecisionIdentity&) const = default;
};

std::optional<std::string_view> first_json_line(std::string_view text);
std::optional<DecisionIdentity> read_prompt_decision_identity(std::string_view payload);
bool prompt_uses_native_tools(const json::Value& turn_input);
bool is_decision_envelope(std::string_view text);

// The visible tasks of a manager's turn input.
std::vector<const ManagedTask*> collect_tasks_visible_to_manager(const ManagerSnapshot& state,
                                                                 const ManagerRecord& manager);

// Appends one digest {"id", "summary", "truncated"} per event, in order: the
// summary is cut to 160 characters when the event's compact record exceeds 3000 bytes.
void summarise_pending_manager_events(std::span<const PendingManagerEvent> events, json::Array& out);

// {"agent_id", "scope", "state"} of each manager of the scope's workspace,
// workspace and room scopes alike, in record order.
json::Array list_workspace_managers_json(const ManagerSnapshot& state, const ManagerScope& scope);

// The control delivery's text: the instruction paragraph, a line feed and the turn input.
Result<std::string> build_manager_prompt(const ManagerSnapshot& state, std::uint64_t manager_agent_id,
                                         std::string_view decision_id,
                                         const std::vector<PendingManagerEvent>& selected_events);

// The repair turn's text for an invalid reply to the given control payload.
std::string build_repair_prompt(std::string_view failure, std::string_view reply, std::string_view control_payload);

}  // namespace vantoril::manager::runtime
