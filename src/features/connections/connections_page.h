#pragma once
// The connections page's state and what its controls do, without the
// toolkit: the manual and pairing forms, the lifecycle and access buttons, the
// host card, and what the page shows of each connection and outcome.
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "features/connections/desktop_owner.h"

namespace vantoril::connections {

struct PairingDraft {
    std::string endpoint;
    std::string token;  // emptied when the form is submitted
    std::string expiry_label;
};

struct ConnectionsPageState {
    std::string connection_id_input;
    std::string display_name_input;
    std::string runner_key_input;
    std::string discovery_reference_input;
    std::string credential_reference_input;
    std::string requested_capabilities_input;
    std::string notice;
    std::map<std::string, PairingDraft> pairing_drafts;
    std::map<std::string, std::uint64_t> selected_agents;
    std::set<std::string> forget_confirmations;
    bool allow_by_default_input = false;
    // The collapsible sections that are open, by their key.
    std::set<std::string> open_sections;
    // The card whose "Pair and connect" put the notice there, and that
    // notice: it is shown under the button too, while it is the notice.
    std::optional<std::pair<std::string, std::string>> pairing_notice;
};

// Said under the artifact error: the variables that point the program at a bundle.
inline constexpr std::string_view kRuntimeVariablesHint =
    "Set POLVANE_RUNTIME_ROOT to the folder of a relocatable sidecar bundle (and POLVANE_NODE_EXECUTABLE to a "
    "Node.js program when node is not on the PATH) and start the program again.";

// The notice line, unless it repeats a status line the page shows already
// (a refusal that carries the artifact or startup error's own text).
std::optional<std::string> shown_notice(const std::string& notice, const std::optional<std::string>& artifact_error,
                                        const std::optional<std::string>& startup_error);
// What the card's pairing form shows under its button: the notice its last
// "Pair and connect" left, while that is still the notice.
std::optional<std::string> pairing_notice_of(const ConnectionsPageState& state, const std::string& connection_id);
// "Pair and connect" as the page runs it: the draft's token leaves, and the
// notice is remembered for the card.
void note_pairing_notice(ConnectionsPageState& state, const std::string& connection_id);

struct WorkspaceAgentChoice {
    std::string display_name;
    std::uint64_t agent_id = 0;
    bool running = false;
};

// The first running agent; the owner's caller, which no agent is, when none runs.
std::uint64_t default_caller(const std::vector<WorkspaceAgentChoice>& agents);

// Pieces between commas, trimmed, empty ones dropped; repeats kept in order.
std::vector<std::string> split_capabilities(std::string_view text);

// The workspace's connections as the page shows them, in connection ID order:
// the live phase, sessions and error where the owner has a status, else
// disconnected, 0 and none. Eligibility is always `caller`'s, from the
// connection's lists: a live status holds it for whichever agent the owner
// last polled as, which need not be the page's caller.
std::vector<applications::ConnectionView> list_workspace_connection_rows(const DesktopOwner& owner,
                                                                        std::uint64_t workspace_id,
                                                                        std::uint64_t caller);

std::string phase_word(applications::ConnectionPhase phase);
std::string card_header_sessions(std::uint64_t active_sessions);
// "Default caller access: ... · requested capabilities: ..."
std::string default_caller_line(const applications::ConnectionView& view);

enum class OutcomeTone : std::uint8_t { Error, Ready, Cancelled, Uncertain };
struct OutcomeLine {
    std::string text;
    OutcomeTone tone = OutcomeTone::Ready;
};
// The newest 16 events, newest first: "<subject> · <class> · <message>".
std::vector<OutcomeLine> recent_outcome_lines(const std::vector<StatusEvent>& events);

// ---- what the controls do; each clears the notice or puts the failure in it ----

void run_page_operation(DesktopOwner& owner, std::uint64_t workspace_id, OwnerOperation operation,
                        std::string& notice);
// The Pair operation of a card's form: endpoint and expiry label trimmed (an
// empty label is absent), the token as typed; the token leaves the draft.
OwnerOperation take_pairing_operation(const std::string& connection_id, PairingDraft& draft);
// "Pair and connect": the token leaves the draft whatever happens.
void submit_pairing(DesktopOwner& owner, std::uint64_t workspace_id, const std::string& connection_id,
                    PairingDraft& draft, std::string& notice);
// The manual form's record for the workspace.
ConnectionConfig manual_connection_config(const ConnectionsPageState& state, std::uint64_t workspace_id);
// The manual form's inputs emptied once its record was added.
void clear_manual_connection_form(ConnectionsPageState& state);
// "Add disconnected connection".
void submit_add_connection(ConnectionsPageState& state, DesktopOwner& owner, std::uint64_t workspace_id);
// The host card's record, when a running host is known and not yet connected.
std::optional<ConnectionConfig> discovered_host_config(const DesktopOwner& owner, std::uint64_t workspace_id);
// "Connect Brinmarsh": registers the record, then reconnects it.
void connect_discovered_host(DesktopOwner& owner, std::uint64_t workspace_id, std::string& notice);
// "Confirm forget": the confirmation goes first, then the connection.
void confirm_forget(ConnectionsPageState& state, DesktopOwner& owner, std::uint64_t workspace_id,
                    const std::string& connection_id);
// The card's chosen agent: stored as the first agent the first time.
std::uint64_t selected_agent(ConnectionsPageState& state, const std::string& connection_id,
                             const std::vector<WorkspaceAgentChoice>& agents);
// "<name> · active" or "<name> · stopped".
std::string agent_choice_label(const WorkspaceAgentChoice& agent);
// The chooser's face: the selected agent's name, or "Select agent".
std::string agent_chooser_face(const std::vector<WorkspaceAgentChoice>& agents, std::uint64_t selected);

}  // namespace vantoril::connections
