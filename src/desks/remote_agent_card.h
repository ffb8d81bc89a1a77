#pragma once
// The remote form of an agent's card, apart from drawing: the host's
// conversation history, the agent's identity as the records of its Provider
// and Workspace documents give it, the name draft that follows the host, the
// account-switch policy draft, and the commands the card's requests become.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "commands/drafts.h"
#include "core/inspector_card.h"
#include "providers/maintenance.h"
#include "storage/conversation_profile.h"
#include "workspace_net/remote_actions.h"
#include "workspace_net/remote_documents.h"

namespace vantoril::window {

inline constexpr std::string_view kConversationHistory = "Conversation history";
inline constexpr std::string_view kProviderSessionLabel = "Provider session";
inline constexpr std::string_view kSidebarHistoryLabel = "Conversation";  // the sidebar's, for a session without a label
inline constexpr std::string_view kAccountSwitchPolicy = "Account-switch policy";
inline constexpr std::string_view kPolicyChanged = kHostAccountStateChanged;
inline constexpr std::string_view kReloadPolicy = "Reload account policy";
inline constexpr std::string_view kSavePolicy = "Save host account policy";

// ---- conversation history

struct RemoteHistoryEntry {
    std::string label;  // the session's label, else the caller's
    std::string key;    // the record a resume names
    std::optional<std::string> session_id;  // none when the session has no id
    bool operator==(const RemoteHistoryEntry&) const = default;
};
// The Workspace document's "history", newest first; a session without a
// label shows `missing_label` (the page's "Provider session", the sidebar's "Conversation").
std::vector<RemoteHistoryEntry> remote_history_entries(const workspace_net::WorkspaceDocument* workspace,
                                                       std::string_view missing_label);
workspace_net::Action resume_history_command(const RemoteHistoryEntry& entry);
// The Manager document's active agent of the session, once it lists one.
std::optional<std::uint64_t> resumed_session_agent(const workspace_net::ManagerDocument* manager,
                                                   std::string_view session_id);

// ---- the agent's card

struct RemoteAccount {
    std::uint64_t id = 0;
    std::string name;
    bool operator==(const RemoteAccount&) const = default;
};
// The accounts of the provider, labelled by their name (else "Account").
std::vector<RemoteAccount> remote_provider_accounts(std::span<const storage::ProviderAccount> accounts,
                                                    std::optional<providers::ProviderCli> provider);

struct RemoteRoom {
    std::uint64_t id = 0;
    std::string name;
    bool has_space = true;
    bool operator==(const RemoteRoom&) const = default;
};

enum class RemoteAgentRole : std::uint8_t { Worker, GroupManager, WorkspaceManager };

// What the card shows of one agent.
struct RemoteAgentCard {
    std::uint64_t agent = 0;
    std::uint64_t generation = 0;
    std::string name = "Agent";
    std::optional<providers::ProviderCli> provider;  // none: the document names none
    bool busy = false;
    bool stopped = false;
    std::string error;
    std::string environment = "Host";
    std::optional<std::uint64_t> group;  // the agent's room
    bool workspace_manager = false;
    std::optional<std::uint64_t> account;
    std::string account_label = "Default";
    providers::ProviderControls maintenance;
    std::string revision;
    RemoteAgentRole role = RemoteAgentRole::Worker;
    std::vector<RemoteRoom> rooms;
    std::vector<RemoteAccount> accounts;
    bool codex = false;  // a Codex provider with a structured session

    IdentityState phase() const;
    // The provider's label on the card: its name as the document gives it, else "Provider".
    std::string provider_label() const;
    // A workspace manager keeps its room.
    bool can_move() const { return !workspace_manager && role != RemoteAgentRole::WorkspaceManager; }
};
// None unless the Provider document has a "generation". A name or an
// environment the document leaves empty shows "Agent" or "Host".
std::optional<RemoteAgentCard> read_remote_agent_card(std::uint64_t agent,
                                                      const workspace_net::ProviderDocument& provider,
                                                      const workspace_net::WorkspaceDocument& workspace);


// What the card asked in one frame.
struct RemoteCardRequests {
    IdentityCardRequests card;
    ProviderControlRequests maintenance;
    std::optional<std::uint64_t> room;     // a room chosen
    std::optional<std::uint64_t> account;  // an account chosen
    std::optional<bool> stop_answer;       // the stop confirmation: confirmed, or refused
};

// The card's page state for one agent.
struct RemoteCardState {
    RemoteTextDraft name;  // the name being edited and the host's name it started from
    bool stop_confirm = false;  // the stop waits for the user's confirmation
    bool save_pending = false;  // a name committed while the host did not allow administration
};

// The requests, in order: keep or discard the draft, save the name and room,
// interrupt, stop (after its confirmation), switch account, maintenance.
// Nothing is sent unless `allowed`; the drafts are kept, and a name committed
// meanwhile is saved once administration is allowed again.
std::vector<workspace_net::Action> remote_card_commands(const RemoteAgentCard& card, RemoteCardState& state,
                                                        const RemoteCardRequests& requests, bool allowed);

// ---- account-switch policy

AccountSwitchPolicyDraft remote_policy_draft(const RemoteAgentCard& card, const storage::AccountSwitch& policy);
// True when the draft's revision is no longer the host's.
bool remote_policy_changed(const AccountSwitchPolicyDraft& draft, const RemoteAgentCard& card);
workspace_net::Action remote_policy_command(const RemoteAgentCard& card, const AccountSwitchPolicyDraft& draft);

// ---- provider session

workspace_net::Action remote_session_command(const RemoteAgentCard& card, workspace_net::ProviderSessionAction action);

// A Codex agent's four fixed plan gauges from its Provider document's
// "state"."rate_limits"; none for another provider.
std::vector<PlanGauge> remote_plan_gauges(const workspace_net::ProviderDocument& provider);

}  // namespace vantoril::window
