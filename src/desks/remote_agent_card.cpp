#include "desks/remote_agent_card.h"

#include <algorithm>

#include "base/text.h"
#include "json/record.h"
#include "storage/settings_json.h"

namespace vantoril::window {
namespace {

using workspace_net::Action;

const json::Value* card_member(const json::Value* object, std::string_view key) {
    return object && object->is_object() ? object->find(key) : nullptr;
}

std::optional<std::uint64_t> card_unsigned(const json::Value* v) {
    if (!v || v->kind() != json::Kind::Unsigned) return std::nullopt;
    return v->as_u64();
}

std::string card_text(const json::Value* v, std::string_view fallback = {}) {
    return v && v->is_string() ? std::string(v->as_string()) : std::string(fallback);
}

bool card_flag(const json::Value* v) { return v && v->is_bool() && v->as_bool(); }

const json::Array* card_array(const json::Value* v) { return v && v->is_array() ? &v->as_array() : nullptr; }

bool same_ascii(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
               return lower(x) == lower(y);
           });
}

providers::ProviderControls read_maintenance(const json::Value* v) {
    providers::ProviderControls c;
    if (!v || !v->is_object()) return c;
    c.status = card_text(v->find("status"));
    c.output = card_text(v->find("output"));
    c.updating = card_flag(v->find("updating"));
    c.can_cancel = card_flag(v->find("can_cancel"));
    c.can_update = card_flag(v->find("can_update"));
    c.update_label = card_text(v->find("update_label"));
    c.restart_required = card_flag(v->find("restart_required"));
    c.can_restart = card_flag(v->find("can_restart"));
    return c;
}

RemoteAgentRole role_of(const json::Value& workspace, std::uint64_t agent) {
    const json::Array* rooms = card_array(workspace.find("campus"));
    if (!rooms) return RemoteAgentRole::Worker;
    for (const json::Value& room : *rooms) {
        const json::Array* entries = card_array(&room);
        if (!entries) continue;
        for (const json::Value& entry : *entries) {
            if (card_unsigned(card_member(&entry, "agent")) != agent) continue;
            const std::string role = card_text(card_member(&entry, "role"));
            if (role == "WorkspaceManager") return RemoteAgentRole::WorkspaceManager;
            if (role == "GroupManager") return RemoteAgentRole::GroupManager;
            return RemoteAgentRole::Worker;
        }
    }
    return RemoteAgentRole::Worker;
}

}  // namespace

std::vector<RemoteHistoryEntry> remote_history_entries(const json::Value* workspace) {
    std::vector<RemoteHistoryEntry> out;
    const json::Array* history = card_array(card_member(workspace, "history"));
    if (!history) return out;
    for (auto it = history->rbegin(); it != history->rend(); ++it) {
        const json::Value* session = card_member(&*it, "session");
        RemoteHistoryEntry entry;
        entry.label = card_text(card_member(session, "label"), kProviderSessionLabel);
        entry.key = card_text(card_member(&*it, "key"));
        if (const json::Value* id = card_member(session, "session_id"); id && id->is_string())
            entry.session_id = std::string(id->as_string());
        out.push_back(std::move(entry));
    }
    return out;
}

Action resume_history_command(const RemoteHistoryEntry& entry) { return Action{Action::ResumeHistory{entry.key}}; }

std::optional<std::uint64_t> resumed_session_agent(const json::Value* manager, std::string_view session_id) {
    const json::Array* agents = card_array(card_member(manager, "agents"));
    if (!agents) return std::nullopt;
    for (const json::Value& a : *agents) {
        const json::Value* id = card_member(&a, "session_id");
        if (id && id->is_string() && id->as_string() == session_id && card_flag(card_member(&a, "active")))
            return card_unsigned(card_member(&a, "id"));
    }
    return std::nullopt;
}

std::vector<RemoteAccount> remote_provider_accounts(const json::Value* accounts, std::string_view provider) {
    std::vector<RemoteAccount> out;
    const json::Array* list = card_array(accounts);
    if (!list) return out;
    for (const json::Value& a : *list) {
        const std::optional<std::uint64_t> id = card_unsigned(card_member(&a, "id"));
        if (!id || !same_ascii(card_text(card_member(&a, "provider")), provider)) continue;
        out.push_back({*id, card_text(card_member(&a, "name"), "Account")});
    }
    return out;
}

IdentityState RemoteAgentCard::phase() const {
    if (stopped) return IdentityState::Stopped;
    if (!error.empty()) return IdentityState::Error;
    if (busy) return IdentityState::Running;
    return IdentityState::Idle;
}

std::string RemoteAgentCard::provider_label() const {
    if (same_ascii(provider, "codex")) return "Codex";
    return provider;
}

std::optional<RemoteAgentCard> read_remote_agent_card(std::uint64_t agent, const json::Value& provider,
                                                      const json::Value& workspace) {
    const std::optional<std::uint64_t> generation = card_unsigned(card_member(&provider, "generation"));
    if (!generation) return std::nullopt;
    RemoteAgentCard c;
    c.agent = agent;
    c.generation = *generation;
    c.name = card_text(provider.find("name"), "Agent");
    c.provider = card_text(provider.find("provider"), "Provider");
    const json::Value* state = provider.find("state");
    c.busy = card_flag(card_member(state, "busy"));
    c.error = card_text(card_member(state, "error"));
    c.stopped = card_flag(provider.find("stopped"));
    c.environment = card_text(provider.find("environment"), "Host");
    c.group = card_unsigned(provider.find("group"));
    c.workspace_manager = card_flag(provider.find("workspace_manager"));
    c.account = card_unsigned(provider.find("account_id"));
    c.maintenance = read_maintenance(provider.find("maintenance"));
    c.revision = card_text(provider.find("revision"));
    c.role = role_of(workspace, agent);
    c.codex = same_ascii(c.provider, "codex") && card_array(card_member(state, "models"));

    const json::Value* w = workspace.find("workspace");
    const json::Array* ids = card_array(card_member(w, "group_ids"));
    const json::Array* names = card_array(card_member(w, "groups"));
    const json::Array* space = card_array(workspace.find("room_has_space"));
    if (ids)
        for (std::size_t i = 0; i < ids->size(); ++i) {
            const std::optional<std::uint64_t> id = card_unsigned(&(*ids)[i]);
            if (!id) continue;
            RemoteRoom room{*id, names && i < names->size() ? card_text(&(*names)[i], "Room") : std::string("Room")};
            if (space && i < space->size() && (*space)[i].is_bool()) room.has_space = (*space)[i].as_bool();
            c.rooms.push_back(std::move(room));
        }
    c.accounts = remote_provider_accounts(workspace.find("accounts"), c.provider);
    if (c.account)
        for (const RemoteAccount& a : c.accounts)
            if (a.id == *c.account) c.account_label = a.name;
    return c;
}

void follow_remote_name_draft(RemoteNameDraft& draft, std::string_view current) {
    if (draft.draft == draft.baseline || draft.draft == current) {
        draft.baseline = std::string(current);
        draft.draft = std::string(current);
    }
}

std::vector<Action> remote_card_commands(const RemoteAgentCard& card, RemoteCardState& state,
                                         const RemoteCardRequests& r, bool allowed) {
    std::vector<Action> out;
    if (r.card.name_focus_gained) {
        state.name.baseline = card.name;
        state.save_pending = false;  // a new edit commits by itself
    }
    if (r.card.name_cancelled) {
        state.name = {card.name, card.name};
        state.save_pending = false;
    }
    // The name, or the room: both go in one command, with what the host showed.
    const bool commit = (r.card.name_committed && !r.card.name_cancelled) || state.save_pending;
    state.save_pending = false;
    const bool rename = commit && base::trim_unicode_white_space(state.name.draft) != card.name;
    const bool move = r.room && r.room != card.group;
    if (!allowed && rename && card.group) state.save_pending = true;
    if (allowed && (rename || move) && card.group) {
        const std::uint64_t destination = move ? *r.room : *card.group;
        const bool known = std::any_of(card.rooms.begin(), card.rooms.end(),
                                       [&](const RemoteRoom& room) { return room.id == destination; });
        if (known && (!move || card.can_move()))
            out.push_back(Action{Action::AgentPresentation{card.agent, card.generation, state.name.baseline,
                                                           std::string(base::trim_unicode_white_space(state.name.draft)),
                                                           *card.group, destination}});
    }
    if (allowed && r.card.interrupt_requested)
        out.push_back(Action{Action::AgentControl{card.agent, card.generation, true}});
    if (r.card.retire_requested) state.stop_confirm = true;
    if (r.stop_answer) {
        if (*r.stop_answer && allowed && state.stop_confirm)
            out.push_back(Action{Action::AgentControl{card.agent, card.generation, false}});
        state.stop_confirm = false;
    }
    if (allowed && r.account && r.account != card.account)
        out.push_back(Action{Action::SwitchAccount{card.agent, card.generation, *r.account}});
    if (allowed && r.maintenance.update_clicked)
        out.push_back(Action{Action::ProviderMaintenance{card.agent, card.generation, false}});
    if (allowed && r.maintenance.restart_clicked)
        out.push_back(Action{Action::ProviderMaintenance{card.agent, card.generation, true}});
    return out;
}

std::optional<storage::AccountSwitch> read_remote_account_switch(const json::Value& provider) {
    const json::Value* v = provider.find("switch");
    if (!v || !v->is_object()) return std::nullopt;
    auto read = json::read_from_value<storage::AccountSwitch>(*v);
    if (!read.ok()) return std::nullopt;
    return std::move(read).value();
}

RemotePolicyDraft remote_policy_draft(const RemoteAgentCard& card, const storage::AccountSwitch& policy) {
    return {card.revision, policy, false};
}

bool remote_policy_changed(const RemotePolicyDraft& draft, const RemoteAgentCard& card) {
    return draft.revision != card.revision;
}

Action remote_policy_command(const RemoteAgentCard& card, const RemotePolicyDraft& draft) {
    return Action{Action::AccountPolicy{card.agent, card.generation, draft.revision, draft.policy.automatic,
                                        draft.policy.allow_paid, draft.policy.eligible, draft.reset}};
}

Action remote_session_command(const RemoteAgentCard& card, workspace_net::ProviderSessionAction action) {
    return Action{Action::ProviderSession{card.agent, card.generation, card.revision, std::move(action)}};
}

}  // namespace vantoril::window
