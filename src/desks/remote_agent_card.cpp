/*
 * Builds a card for an agent on a remote host from the documents the host sent, and turns what the
 * user did on that card into actions. Nothing is sent from here: the callers receive action
 * values. Commands to the agent carry the generation the card was read with, and policy and
 * session commands carry a revision too. What must last between two calls, such as a name being
 * edited or a stop waiting for its answer, sits in the card state, which only the command step
 * changes.
 */
#include "desks/remote_agent_card.h"

#include <algorithm>

#include "base/text.h"
#include "json/record.h"
#include "storage/settings_json.h"

namespace vantoril::window {
namespace {

using workspace_net::Action;

// The first room entry for the agent decides. An unknown role text, or an agent found in no room,
// counts as a worker.
RemoteAgentRole card_role(const workspace_net::WorkspaceDocument& workspace, std::uint64_t agent) {
    for (const std::vector<workspace_net::CampusOccupant>& room : workspace.campus)
        for (const workspace_net::CampusOccupant& entry : room) {
            if (entry.agent != agent) continue;
            if (entry.role == "WorkspaceManager") return RemoteAgentRole::WorkspaceManager;
            if (entry.role == "GroupManager") return RemoteAgentRole::GroupManager;
            return RemoteAgentRole::Worker;
        }
    return RemoteAgentRole::Worker;
}

}  // namespace

std::vector<RemoteHistoryEntry> remote_history_entries(const workspace_net::WorkspaceDocument* workspace,
                                                       std::string_view missing_label) {
    std::vector<RemoteHistoryEntry> out;
    if (!workspace) return out;
    // Walked from the back, so the entry stored last comes first.
    for (auto it = workspace->history.rbegin(); it != workspace->history.rend(); ++it) {
        const storage::ProviderSessionRecord& session = it->session;
        RemoteHistoryEntry entry;
        entry.label = session.label.empty() ? std::string(missing_label) : session.label;
        entry.key = it->key;
        // An empty id is left unset, so readers can test for its presence alone.
        if (!session.session_id.empty()) entry.session_id = session.session_id;
        out.push_back(std::move(entry));
    }
    return out;
}

Action resume_history_command(const RemoteHistoryEntry& entry) { return Action{Action::ResumeHistory{entry.key}}; }

std::optional<std::uint64_t> resumed_session_agent(const workspace_net::ManagerDocument* manager,
                                                   std::string_view session_id) {
    if (!manager) return std::nullopt;
    // Inactive records are passed over, so a session whose agent has ended does not count as
    // resumed. The first active match wins.
    for (const manager::AgentRecord& a : manager->agents)
        if (a.session_id == session_id && a.active) return a.id;
    return std::nullopt;
}

std::vector<RemoteAccount> remote_provider_accounts(std::span<const storage::ProviderAccount> accounts,
                                                    std::optional<providers::ProviderCli> provider) {
    std::vector<RemoteAccount> out;
    for (const storage::ProviderAccount& a : accounts)
        if (a.provider == provider) out.push_back({a.id, a.name.empty() ? std::string("Account") : a.name});
    return out;
}

IdentityState RemoteAgentCard::phase() const {
    // The order is the rule: a stopped agent shows as stopped even with an error left over, and an
    // error hides that it is busy.
    if (stopped) return IdentityState::Stopped;
    if (!error.empty()) return IdentityState::Error;
    if (busy) return IdentityState::Running;
    return IdentityState::Idle;
}

std::string RemoteAgentCard::provider_label() const {
    return provider ? std::string(json::display_name(*provider)) : std::string("Provider");
}

std::optional<RemoteAgentCard> read_remote_agent_card(std::uint64_t agent,
                                                      const workspace_net::ProviderDocument& provider,
                                                      const workspace_net::WorkspaceDocument& workspace) {
    const workspace_net::ProviderDeskFields& desk = provider.desk;
    // Commands name the generation they are meant for, so without one there is no card.
    if (!desk.generation) return std::nullopt;
    RemoteAgentCard c;
    c.agent = agent;
    c.generation = *desk.generation;
    if (!desk.name.empty()) c.name = desk.name;
    c.provider = desk.provider;
    // Without a session, busy and error keep the card's defaults.
    if (provider.session) {
        c.busy = provider.session->busy;
        c.error = provider.session->error;
    }
    c.stopped = desk.stopped;
    if (!desk.environment.empty()) c.environment = desk.environment;
    c.group = desk.group;
    c.workspace_manager = desk.workspace_manager;
    c.account = desk.account_id;
    c.maintenance = desk.maintenance.value_or(providers::ProviderControls{});
    c.revision = desk.revision.value_or("");
    c.role = card_role(workspace, agent);
    // The provider alone is not enough: a Codex desk without a session is not marked.
    c.codex = c.provider == providers::ProviderCli::Codex && provider.session.has_value();

    // The document's read took only true and false as room flags.
    if (workspace.workspace) {
        const storage::Workspace& w = *workspace.workspace;
        // The ids lead, and the names and space flags are matched by position and may be shorter.
        // With 3 ids and 2 names the third room is called "Room", and a missing flag keeps the
        // room's default.
        for (std::size_t i = 0; i < w.group_ids.size(); ++i) {
            RemoteRoom room{w.group_ids[i].value(), i < w.groups.size() ? w.groups[i] : std::string("Room")};
            if (i < workspace.room_has_space.size()) room.has_space = workspace.room_has_space[i].as_bool();
            c.rooms.push_back(std::move(room));
        }
    }
    // Needs the card's provider, set above, to choose the accounts.
    c.accounts = remote_provider_accounts(workspace.accounts, c.provider);
    // The label stays at its default when the account is not among those listed.
    if (c.account)
        for (const RemoteAccount& a : c.accounts)
            if (a.id == *c.account) c.account_label = a.name;
    return c;
}

// Emits at most one action of each sort, in a fixed order: name and room, interrupt, stop,
// account, update, restart. While commands are not allowed, requests are dropped, except that a
// committed rename is held for later.
std::vector<Action> remote_card_commands(const RemoteAgentCard& card, RemoteCardState& state,
                                         const RemoteCardRequests& r, bool allowed) {
    std::vector<Action> out;
    if (r.card.name_focus_gained) {
        // The name as it stood when the edit began; it travels with the command beside the new
        // one.
        state.name.baseline = card.name;
        state.save_pending = false;  // a new edit commits by itself
    }
    if (r.card.name_cancelled) {
        // Comes after the focus step, so a cancel in the same call wins. Edited name and baseline
        // both return to the card's name.
        state.name = {card.name, card.name};
        state.save_pending = false;
    }
    // The name, or the room: both go in one command, with what the host showed.
    const bool commit = (r.card.name_committed && !r.card.name_cancelled) || state.save_pending;
    // Cleared first and set again below only while the rename cannot be sent, so a held name is
    // tried again on each call and goes out once.
    state.save_pending = false;
    // Compared after trimming, so spaces added around the name are no rename.
    const bool rename = commit && base::trim_unicode_white_space(state.name.edited) != card.name;
    const bool move = r.room && r.room != card.group;
    if (!allowed && rename && card.group) state.save_pending = true;
    if (allowed && (rename || move) && card.group) {
        // A rename alone names the agent's own room as its destination. In room 4, choosing room 7
        // sends 4 and 7, while a rename sends 4 and 4.
        const std::uint64_t destination = move ? *r.room : *card.group;
        // The destination must be among the rooms of this card, so a room that has since gone gets
        // no command.
        const bool known = std::any_of(card.rooms.begin(), card.rooms.end(),
                                       [&](const RemoteRoom& room) { return room.id == destination; });
        if (known && (!move || card.can_move()))
            out.push_back(Action{Action::AgentPresentation{card.agent, card.generation, state.name.baseline,
                                                           std::string(base::trim_unicode_white_space(state.name.edited)),
                                                           *card.group, destination}});
    }
    // The last value tells the two controls apart: true interrupts the turn, and false, further
    // down, stops the agent.
    if (allowed && r.card.interrupt_requested)
        out.push_back(Action{Action::AgentControl{card.agent, card.generation, true}});
    // Asking to retire only opens the question; no stop is sent without an answer to it.
    if (r.card.retire_requested) state.stop_confirm = true;
    if (r.stop_answer) {
        // A yes counts only while the question is open. Either answer closes it, even when
        // commands are not allowed.
        if (*r.stop_answer && allowed && state.stop_confirm)
            out.push_back(Action{Action::AgentControl{card.agent, card.generation, false}});
        state.stop_confirm = false;
    }
    if (allowed && r.account && r.account != card.account)
        out.push_back(Action{Action::SwitchAccount{card.agent, card.generation, *r.account}});
    // The same action serves both buttons: false asks for the update, true for the restart.
    if (allowed && r.maintenance.update_clicked)
        out.push_back(Action{Action::ProviderMaintenance{card.agent, card.generation, false}});
    if (allowed && r.maintenance.restart_clicked)
        out.push_back(Action{Action::ProviderMaintenance{card.agent, card.generation, true}});
    return out;
}

AccountSwitchPolicyDraft remote_policy_draft(const RemoteAgentCard& card, const storage::AccountSwitch& policy) {
    // The draft remembers the revision it was made from, so a later change on the host can be
    // noticed.
    return {card.revision, policy, false};
}

bool remote_policy_changed(const AccountSwitchPolicyDraft& draft, const RemoteAgentCard& card) {
    return draft.revision != card.revision;
}

Action remote_policy_command(const RemoteAgentCard& card, const AccountSwitchPolicyDraft& draft) {
    // Sends the draft's revision and not the card's, so the host learns which state the edit was
    // based on even if the card has been read again since.
    return Action{Action::AccountPolicy{card.agent, card.generation, draft.revision, draft.policy.automatic,
                                        draft.policy.allow_paid, draft.policy.eligible, draft.reset}};
}

Action remote_session_command(const RemoteAgentCard& card, workspace_net::ProviderSessionAction action) {
    // No draft is involved here, so the card's current revision goes along.
    return Action{Action::ProviderSession{card.agent, card.generation, card.revision, std::move(action)}};
}

std::vector<PlanGauge> remote_plan_gauges(const workspace_net::ProviderDocument& provider) {
    if (provider.desk.provider != providers::ProviderCli::Codex) return {};
    static const json::Value none;
    // Missing limits, or a state that is no object, are passed on as the default value, so the
    // gauges are still built by the same function.
    const json::Value* limits = provider.state.is_object() ? provider.state.find("rate_limits") : nullptr;
    return fixed_plan_gauges(limits ? *limits : none);
}

}  // namespace vantoril::window
