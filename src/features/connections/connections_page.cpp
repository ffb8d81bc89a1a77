/*
 * Holds the logic behind the connections page, with no drawing: it turns form state into calls on
 * DesktopOwner, and the owner's records into rows, labels and outcome lines. Button actions end in
 * an add or in run_page_operation, and both report through one shared notice string that holds the
 * failure message or is emptied on success. The pairing functions remember which card left the
 * current notice, so that it can be shown there as well. The owner's data is read afresh on each
 * call and not kept here.
 */
#include "features/connections/connections_page.h"

#include <algorithm>

#include "applications/connection_records.h"
#include "applications/connection_registry.h"
#include "applications/host_discovery.h"

namespace vantoril::connections {

namespace apps = applications;

namespace {

// Returns an owned copy without the outer whitespace and keeps what is inside: for "  a b " first
// is 2 and last is 4, so 3 characters, "a b", remain. Text that is all whitespace gives an empty
// string.
std::string trimmed(std::string_view text) {
    constexpr std::string_view space = " \t\r\n\v\f";
    const auto first = text.find_first_not_of(space);
    if (first == std::string_view::npos) return {};
    const auto last = text.find_last_not_of(space);
    return std::string(text.substr(first, last - first + 1));
}

std::optional<std::string> trimmed_or_absent(std::string_view text) {
    std::string t = trimmed(text);
    if (t.empty()) return std::nullopt;
    return t;
}

}  // namespace

// Stopped agents are passed over even at the front of the list, so the result can change as agents
// start and stop.
std::uint64_t default_caller(const std::vector<WorkspaceAgentChoice>& agents) {
    for (const auto& agent : agents)
        if (agent.running) return agent.agent_id;
    return kOwnerCallerId;
}

// For "a, ,b" the pieces are "a", " " and "b"; the middle one is empty once trimmed, which leaves
// "a" and "b".
std::vector<std::string> split_capabilities(std::string_view text) {
    std::vector<std::string> out;
    std::size_t start = 0;
    // The bound includes the size itself because a trailing comma puts start exactly there. Taking
    // substr at that point is valid and gives an empty piece, which is dropped before the loop
    // breaks.
    while (start <= text.size()) {
        const auto comma = text.find(',', start);
        const auto end = comma == std::string_view::npos ? text.size() : comma;
        if (std::string piece = trimmed(text.substr(start, end - start)); !piece.empty()) out.push_back(piece);
        if (comma == std::string_view::npos) break;
        start = comma + 1;
    }
    return out;
}

std::vector<apps::ConnectionView> list_workspace_connection_rows(const DesktopOwner& owner, std::uint64_t workspace_id,
                                                                std::uint64_t caller) {
    std::vector<apps::ConnectionView> views;
    for (ConnectionConfig& config : owner.workspace_configs(workspace_id)) {
        apps::ConnectionView view;
        // Eligibility is the page's default caller's, whoever the owner polled as.
        view.eligible = apps::is_eligible(apps::make_connection_registration(config), caller);
        // Without a status the view keeps its default phase, session count and error.
        if (const ConnectionSummary* status = owner.connection_status(workspace_id, config.connection_id)) {
            view.phase = status->phase;
            view.active_sessions = status->active_sessions;
            view.last_error = status->last_error;
        }
        // The move comes last because the eligibility check and the status lookup above still read
        // config.
        view.config = std::move(config);
        views.push_back(std::move(view));
    }
    return views;
}

// Uses the word the phase is written as in its value form, so a change to that form also changes
// what the page shows.
std::string phase_word(apps::ConnectionPhase phase) {
    return std::string(apps::write_connection_phase_to_value(phase).as_string());
}

std::string card_header_sessions(std::uint64_t active_sessions) {
    return std::to_string(active_sessions) + " active session(s)";
}

std::string default_caller_line(const apps::ConnectionView& view) {
    std::string capabilities;
    // The separator goes before every entry but the first, so "read" and "write" give "read,
    // write" with no comma left at the end.
    for (const auto& c : view.config.requested_capabilities) capabilities += (capabilities.empty() ? "" : ", ") + c;
    if (capabilities.empty()) capabilities = "none";
    // The two escaped bytes are the UTF-8 middle dot. The space after them ends the escape, which
    // would otherwise swallow any hex digits that follow.
    return std::string("Default caller access: ") + (view.eligible ? "eligible" : "not eligible") +
           " \xC2\xB7 requested capabilities: " + capabilities;
}

std::vector<OutcomeLine> recent_outcome_lines(const std::vector<StatusEvent>& events) {
    std::vector<OutcomeLine> lines;
    // The events are taken from the back, as the newest stand last: of 20 events, those at index
    // 19 down to 4 are shown.
    for (auto it = events.rbegin(); it != events.rend() && lines.size() < 16; ++it) {
        std::string_view word;
        OutcomeTone tone = OutcomeTone::Ready;
        // Accepted and Completed keep the Ready tone set above; the other outcomes set their own.
        switch (it->outcome) {
            case OutcomeClass::RefusedNoEffect: word = " \xC2\xB7 refused"; tone = OutcomeTone::Error; break;
            case OutcomeClass::Accepted: word = " \xC2\xB7 accepted"; break;
            case OutcomeClass::Completed: word = " \xC2\xB7 completed"; break;
            case OutcomeClass::FailedNoEffect: word = " \xC2\xB7 failed"; tone = OutcomeTone::Error; break;
            case OutcomeClass::Cancelled: word = " \xC2\xB7 cancelled"; tone = OutcomeTone::Cancelled; break;
            case OutcomeClass::Uncertain: word = " \xC2\xB7 uncertain"; tone = OutcomeTone::Uncertain; break;
        }
        // An event without a connection ID is shown under "workspace".
        lines.push_back({it->connection_id.value_or("workspace") + std::string(word) + " \xC2\xB7 " + it->message, tone});
    }
    return lines;
}

// A cleared notice means only that the owner returned a job for the operation. How that job ends
// is not looked at here.
void run_page_operation(DesktopOwner& owner, std::uint64_t workspace_id, OwnerOperation operation,
                        std::string& notice) {
    auto job = owner.run_application_owner_operation(workspace_id, std::move(operation));
    if (job) notice.clear();
    else notice = job.failure().message;
}

// The endpoint and expiry label are copied and stay in the draft, so after a refusal only the
// token has to be typed again.
OwnerOperation take_pairing_operation(const std::string& connection_id, PairingDraft& draft) {
    OwnerOperation pair;
    pair.kind = OwnerOperation::Kind::Pair;
    pair.connection_id = connection_id;
    pair.endpoint = trimmed(draft.endpoint);
    pair.token = std::move(draft.token);
    // The draft's buffer is wiped, not only emptied.
    draft.token.assign(draft.token.size(), '\0');
    draft.token.clear();
    pair.expiry_label = trimmed_or_absent(draft.expiry_label);
    return pair;
}

void submit_pairing(DesktopOwner& owner, std::uint64_t workspace_id, const std::string& connection_id,
                    PairingDraft& draft, std::string& notice) {
    // The operation is built before the owner is called, so the token has left the draft even if
    // the owner refuses. The card is not recorded here; note_pairing_notice does that from the
    // state's notice and has to run afterwards.
    run_page_operation(owner, workspace_id, take_pairing_operation(connection_id, draft), notice);
}

std::optional<std::string> shown_notice(const std::string& notice, const std::optional<std::string>& artifact_error,
                                        const std::optional<std::string>& startup_error) {
    // An absent error compares unequal to any notice, so it hides nothing.
    if (notice.empty() || notice == artifact_error || notice == startup_error) return std::nullopt;
    return notice;
}

// Both the card and the text must match. An action that replaces or empties the notice therefore
// hides it under the button too, without having to touch pairing_notice.
std::optional<std::string> pairing_notice_of(const ConnectionsPageState& state, const std::string& connection_id) {
    if (!state.pairing_notice || state.notice.empty() || state.pairing_notice->first != connection_id ||
        state.pairing_notice->second != state.notice)
        return std::nullopt;
    return state.notice;
}

void note_pairing_notice(ConnectionsPageState& state, const std::string& connection_id) {
    if (state.notice.empty()) state.pairing_notice.reset();
    else state.pairing_notice = std::pair{connection_id, state.notice};
}

// Nothing is validated here; a refusal comes from the owner when submit_add_connection adds the
// record.
ConnectionConfig manual_connection_config(const ConnectionsPageState& state, std::uint64_t workspace_id) {
    ConnectionConfig config =
        apps::new_connection_config(workspace_id, trimmed(state.connection_id_input),
                                    trimmed(state.display_name_input), trimmed(state.runner_key_input));
    // Always written from the checkbox: off unless the person turned it on.
    config.allow_all_workspace_agents = state.allow_by_default_input;
    config.requested_capabilities = split_capabilities(state.requested_capabilities_input);
    // A blank path becomes an absent one and not an empty string.
    config.discovery_path = trimmed_or_absent(state.discovery_reference_input);
    config.credential_path = trimmed_or_absent(state.credential_reference_input);
    return config;
}

void clear_manual_connection_form(ConnectionsPageState& state) {
    // The list holds pointers so that the state's own strings are cleared and not copies of them.
    for (std::string* input : {&state.connection_id_input, &state.display_name_input, &state.runner_key_input,
                               &state.requested_capabilities_input, &state.discovery_reference_input,
                               &state.credential_reference_input})
        input->clear();
}

void submit_add_connection(ConnectionsPageState& state, DesktopOwner& owner, std::uint64_t workspace_id) {
    if (auto added = owner.add_application_connection(manual_connection_config(state, workspace_id)); !added) {
        state.notice = added.failure().message;
        // Returning here leaves the form filled in, so the input can be corrected and sent again.
        return;
    }
    clear_manual_connection_form(state);
    state.notice.clear();
}

std::optional<ConnectionConfig> discovered_host_config(const DesktopOwner& owner, std::uint64_t workspace_id) {
    // The registry path is dereferenced below, so its absence has to end the call here.
    if (!owner.discovered_host() || !owner.registry_path()) return std::nullopt;
    return apps::build_discovered_connection_config(owner.discovered_host(), *owner.registry_path(),
                                                   owner.workspace_configs(workspace_id), workspace_id);
}

// Without a record to add, this returns and leaves the notice as it was. If the add succeeds but
// the reconnect is refused, the record stays added and the notice carries the refusal.
void connect_discovered_host(DesktopOwner& owner, std::uint64_t workspace_id, std::string& notice) {
    auto config = discovered_host_config(owner, workspace_id);
    if (!config) return;
    // Copied now because the config is moved into the add, and the reconnect needs the ID
    // afterwards.
    const std::string id = config->connection_id;
    if (auto added = owner.add_application_connection(std::move(*config)); !added) {
        notice = added.failure().message;
        return;
    }
    OwnerOperation reconnect;
    reconnect.kind = OwnerOperation::Kind::Reconnect;
    reconnect.connection_id = id;
    run_page_operation(owner, workspace_id, std::move(reconnect), notice);
}

void confirm_forget(ConnectionsPageState& state, DesktopOwner& owner, std::uint64_t workspace_id,
                    const std::string& connection_id) {
    // Erased before the owner is asked, so a refused forget has to be confirmed again. The ID is
    // read again below, so connection_id must not refer to the element being erased.
    state.forget_confirmations.erase(connection_id);
    OwnerOperation forget;
    forget.kind = OwnerOperation::Kind::Forget;
    forget.connection_id = connection_id;
    run_page_operation(owner, workspace_id, std::move(forget), state.notice);
}

// A stored choice is returned as it is, without looking it up in agents. With no choice and no
// agents the result is 0 and nothing is stored, so the first agent to appear later can still
// become the choice.
std::uint64_t selected_agent(ConnectionsPageState& state, const std::string& connection_id,
                             const std::vector<WorkspaceAgentChoice>& agents) {
    auto it = state.selected_agents.find(connection_id);
    if (it == state.selected_agents.end() && !agents.empty())
        it = state.selected_agents.emplace(connection_id, agents.front().agent_id).first;
    return it == state.selected_agents.end() ? 0 : it->second;
}

std::string agent_choice_label(const WorkspaceAgentChoice& agent) {
    return agent.display_name + " \xC2\xB7 " + (agent.running ? "active" : "stopped");
}

std::string agent_chooser_face(const std::vector<WorkspaceAgentChoice>& agents, std::uint64_t selected) {
    for (const auto& agent : agents)
        if (agent.agent_id == selected) return agent.display_name;
    // Reached for the 0 that selected_agent gives without agents, and for a stored choice that is
    // no longer in the list.
    return "Select agent";
}

}  // namespace vantoril::connections
