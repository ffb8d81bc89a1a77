/*
 * Draws a remote agent's conversation history and its card, with the room choice, account policy
 * and session setup beside or below it. Data comes from the workspace, manager and provider
 * documents obtained through the section frame. Clicks on the card are gathered as requests and
 * turned into commands once its widgets are drawn; the sidebar history sends its command directly.
 * A resumed conversation is remembered as the pending session until the manager document yields
 * its agent, which is then selected. Drafts and edits are kept per agent id, so they survive from
 * frame to frame.
 */
#include "desks/view/remote_agent_card.h"

#include <imgui.h>

#include <algorithm>

#include "desks/view/account_picker.h"
#include "desks/view/account_switch_settings.h"
#include "desks/view/identity_card.h"
#include "desks/view/retire_confirmation.h"
#include "document_sync/document_selector.h"
#include "ui/panel.h"

namespace vantoril::window::view {
namespace {

constexpr float kRemoteCardWidth = 560.0f;
constexpr float kRemoteCardColumnMin = 300.0f;
constexpr float kRemoteCardGap = 16.0f;

// The history's buttons left to right, wrapping at the line's end, enabled
// while `allowed`; the entry clicked.
std::optional<RemoteHistoryEntry> draw_history_buttons(const std::vector<RemoteHistoryEntry>& entries, bool allowed) {
    std::optional<RemoteHistoryEntry> clicked;
    // In screen coordinates, as the item rectangles below are, and taken before the first button
    // moves the cursor.
    const float right = ImGui::GetCursorScreenPos().x + ImGui::GetContentRegionAvail().x;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const RemoteHistoryEntry& entry = entries[i];
        // Two entries may have the same label, so the index sets their widget ids apart.
        ImGui::PushID(static_cast<int>(i));
        if (i > 0) {
            const float width = ImGui::CalcTextSize(entry.label.c_str()).x + ImGui::GetStyle().FramePadding.x * 2.0f;
            const float x = ImGui::GetItemRectMax().x + ImGui::GetStyle().ItemSpacing.x;
            // The last item is still the previous button here. With the line ending at 400, that
            // button ending at 300 and a spacing of 8, a 90-point button ends at 398 and stays; a
            // 100-point one would end at 408 and wraps.
            if (x + width <= right) ImGui::SameLine();
        }
        if (draw_button(entry.label, allowed)) clicked = entry;
        ImGui::PopID();
    }
    return clicked;
}

void draw_room_choice(const RemoteAgentCard& card, bool allowed, RemoteCardRequests& requests, float width) {
    // Stays as the combo's text when the card's group is not among the listed rooms.
    std::string current = "Room";
    for (const RemoteRoom& room : card.rooms)
        if (room.id == card.group) current = room.name;
    ImGui::BeginDisabled(!allowed || !card.can_move());
    // ImGui draws the combo's label to its right, and the 60 points leave room for it: a width of
    // 320 gives a 260-point combo. Narrow columns still get 80.
    ImGui::SetNextItemWidth(std::max(width - 60.0f, 80.0f));
    if (ImGui::BeginCombo("Room##remote-agent-room", current.c_str())) {
        for (const RemoteRoom& room : card.rooms) {
            const bool own = room.id == card.group;
            ImGui::PushID(static_cast<int>(room.id));
            // A room without space cannot be picked, except that the agent's own room stays
            // enabled as the current choice. Clicking that one records no request.
            ImGui::BeginDisabled(!room.has_space && !own);
            if (ImGui::Selectable(room.name.c_str(), own) && !own) requests.room = room.id;
            ImGui::EndDisabled();
            ImGui::PopID();
        }
        ImGui::EndCombo();
    }
    ImGui::EndDisabled();
}

// The draft keeps its revision until reloaded; the host refuses a stale one.
void draw_host_account_policy_editor(RemoteSectionFrame& f, const RemoteAgentCard& card,
                                     const storage::AccountSwitch& account_switch, AccountSwitchPolicyDraft& policy) {
    if (remote_policy_changed(policy, card)) {
        draw_wrapped_label(kPolicyChanged);
        // Reloading replaces the whole draft with the card's present policy, so unsaved edits are
        // lost.
        if (draw_button(kReloadPolicy)) policy = remote_policy_draft(card, account_switch);
    }
    // Rebuilt from the card on each frame, so the choices follow the host's accounts while the
    // draft keeps its edits.
    std::vector<OfferedAccount> offered;
    for (const RemoteAccount& a : card.accounts) offered.push_back({a.id, a.name});
    if (draw_account_auto_switch_body(policy.policy, card.provider == providers::ProviderCli::Codex, offered))
        policy.reset = true;
    if (draw_button(kSavePolicy, f.allowed)) f.actions.push_back(remote_policy_command(card, policy));
}

}  // namespace

// Adapts a remote agent to the shared identity card. `in` points at locals of this function and
// its callbacks capture by reference, so the card must be finished with them when
// draw_identity_card returns.
ui::Rect draw_remote_identity_card(ui::Frame& frame, const RemoteAgentCard& card,
                                   const workspace_net::ProviderDocument& record, bool allowed, RemoteCardState& state,
                                   RemoteCardRequests& requests, float width,
                                   const RemoteAgentCardView::AvatarPainter& paint_avatar) {
    IdentityCardView view;
    view.provider_label = card.provider_label();
    view.agent_name = card.name;
    view.environment_label = card.environment;
    view.state = card.phase();
    // Interrupting needs a running turn; retiring an agent only needs it not to be stopped
    // already.
    view.can_interrupt = allowed && card.busy && !card.stopped;
    view.can_retire = allowed && !card.stopped;
    // A copy, because the flags are narrowed to what this user may do while the card keeps what
    // the host reported.
    providers::ProviderControls maintenance = card.maintenance;
    maintenance.can_update = maintenance.can_update && allowed;
    maintenance.can_restart = maintenance.can_restart && allowed;
    maintenance.can_cancel = false;  // an update is cancelled on the host
    IdentityCardInputs in;
    in.view = &view;
    // The field stays while administration flickers, so that an edit keeps its focus and its commit.
    in.pending_name = &state.name.edited;
    in.name_read_only = !allowed;
    in.requests = &requests.card;
    in.controls = &maintenance;
    in.control_requests = &requests.maintenance;
    in.plan_gauges = remote_plan_gauges(record);
    // The robot of the agent, as its own card shows it.
    if (paint_avatar) in.avatar = [&](ImDrawList& painter, ui::Rect box) { paint_avatar(frame, painter, box, card.name); };
    AccountRowView account_row;
    account_row.label = card.account_label;
    account_row.current = card.account;
    account_row.enabled = allowed;
    // A callback, so the list is built only when the picker asks for it.
    account_row.offered = [&] {
        std::vector<OfferedAccount> offered;
        for (const RemoteAccount& a : card.accounts) offered.push_back({a.id, a.name});
        return offered;
    };
    in.account_picker = [&](float row_width) { draw_account_row(frame, account_row, row_width, requests.account); };
    return draw_identity_card(frame, kIdentityCardId, in, width);
}

std::vector<RemotePart> RemoteAgentCardView::parts() const {
    return {RemotePart::ConversationHistory, RemotePart::AgentCard, RemotePart::SidebarHistory};
}

// The ConversationHistory part also completes a pending resume. That happens before the file
// changes check, so it works while the history itself is hidden.
void RemoteAgentCardView::draw(RemotePart part, RemoteSectionFrame& f) {
    using document_sync::Document;
    if (part == RemotePart::ConversationHistory) {
        // A resumed conversation is shown once the host lists its agent.
        const workspace_net::ManagerDocument* manager =
            manager_.read(f.handle(Document{Document::Manager{}}), &f.session.error_text);
        if (f.session.pending_session)
            if (const std::optional<std::uint64_t> agent = resumed_session_agent(manager, *f.session.pending_session)) {
                f.session.selected_agent = *agent;
                // Cleared once matched; otherwise each frame would select this agent again and
                // override a later choice by the user.
                f.session.pending_session.reset();
                f.refresh_now();
            }
        if (!f.session.file_changes) draw_host_conversation_history(f);
    } else if (part == RemotePart::AgentCard) {
        draw_card(f);
    } else if (part == RemotePart::SidebarHistory) {
        if (!f.session.file_changes) draw_sidebar_history(f);
    }
}

// Both history views use this and differ only in the label for an entry that lacks one. A read
// error ends up in the session's error text.
std::vector<RemoteHistoryEntry> RemoteAgentCardView::history(RemoteSectionFrame& f, std::string_view missing_label) {
    return remote_history_entries(
        workspace_.read(f.handle(document_sync::Document{document_sync::Document::Workspace{}}), &f.session.error_text),
        missing_label);
}

void RemoteAgentCardView::draw_host_conversation_history(RemoteSectionFrame& f) {
    ImGui::PushID("remote-conversation-history");
    // The entries are read only while the header is open.
    if (ImGui::CollapsingHeader(std::string(kConversationHistory).c_str()))
        if (const std::optional<RemoteHistoryEntry> entry = draw_history_buttons(history(f, kProviderSessionLabel),
                                                                                 f.allowed)) {
            // The command is queued with the frame's actions, and the pending session is set
            // without waiting for the host's answer.
            f.actions.push_back(resume_history_command(*entry));
            f.session.pending_session = entry->session_id;
        }
    ImGui::PopID();
}

// The sidebar sends at once: the conversation opens only once the host has its command.
void RemoteAgentCardView::draw_sidebar_history(RemoteSectionFrame& f) {
    ImGui::PushID("sidebar-conversation-history");
    const std::optional<RemoteHistoryEntry> entry = draw_history_buttons(history(f, kSidebarHistoryLabel), f.allowed);
    ImGui::PopID();
    // After PopID, so the early return leaves the ID stack balanced. Without a send function the
    // click has no effect.
    if (!entry || !f.send) return;
    const Result<std::string> sent = f.send(resume_history_command(*entry));
    // A failed send returns before the pending session is set and the section changes, so the user
    // stays where they are and sees the error.
    if (!sent) {
        f.session.error_text = sent.error();
        return;
    }
    f.session.pending_session = entry->session_id;
    f.go_to(RemoteSection::Conversation);
}

// The early returns come before the first PushID, so they need no cleanup. Past them the card is
// drawn first, then the column of settings or the stop confirmation, and last the requests become
// commands.
void RemoteAgentCardView::draw_card(RemoteSectionFrame& f) {
    using document_sync::Document;
    const std::shared_ptr<const json::Value> workspace_json = f.handle(Document{Document::Workspace{}});
    const workspace_net::WorkspaceDocument* workspace = workspace_.read(workspace_json, &f.session.error_text);
    if (!f.session.selected_agent || !workspace) return;
    const std::uint64_t agent = *f.session.selected_agent;
    const Document selector{Document::Provider{agent}};
    std::shared_ptr<const json::Value>& held = providers_[agent];
    // The last document is held across frames in which none is available, so the card does not
    // fall back to the loading text. Only a refusal without a new document drops it, and then the
    // refusal's text is shown.
    if (std::shared_ptr<const json::Value> now = f.handle(selector)) held = std::move(now);
    else if (f.snapshot.refusal(selector)) held.reset();  // the host no longer serves it
    const workspace_net::ProviderDocument* record = provider_reads_[agent].read(held, &f.session.error_text);
    if (!record) {
        const std::string* refusal = f.snapshot.refusal(selector);
        draw_wrapped_label(refusal ? std::string_view(*refusal) : kRemoteAgentLoading);
        return;
    }
    const std::optional<RemoteAgentCard> read = read_remote_agent_card(agent, *record, *workspace);
    if (!read) return;
    const RemoteAgentCard& card = *read;
    RemoteCardState& state = cards_[agent];
    state.name.follow(card.name);
    const storage::AccountSwitch& account_switch = record->desk.account_switch;
    // try_emplace leaves an existing draft alone, so edits in progress are not overwritten by the
    // host's policy on each frame.
    policy_drafts_.try_emplace(agent, remote_policy_draft(card, account_switch));

    ImGui::PushID("remote-agent-card");
    // The agent's id is part of the widget ids, so open headers and similar ImGui state belong to
    // one agent and do not carry over to the next.
    ImGui::PushID(static_cast<int>(agent));
    RemoteCardRequests requests;
    const float available = ImGui::GetContentRegionAvail().x;
    // The column goes beside the card from 560 + 16 + 300 = 876 points. At 900 it gets 324; at 870
    // only 294 would remain, so card and column are stacked, each 870 wide.
    const bool beside = available - kRemoteCardWidth - kRemoteCardGap >= kRemoteCardColumnMin;
    const float card_width = beside ? kRemoteCardWidth : available;
    const ImVec2 origin = ImGui::GetCursorScreenPos();
    const ui::Rect drawn = draw_remote_identity_card(f.frame, card, *record, f.allowed, state, requests, card_width,
                                                     paint_avatar_);
    float column_width = available;
    if (beside) {
        ImGui::SetCursorScreenPos(ImVec2(origin.x + card_width + kRemoteCardGap, origin.y));
        column_width = available - card_width - kRemoteCardGap;
    }
    // The group makes the whole column one item, so that GetItemRectMax after EndGroup gives the
    // column's lower edge.
    ImGui::BeginGroup();
    ImGui::PushItemWidth(column_width);
    // While the stop awaits its answer, the confirmation takes the place of the room, policy and
    // session controls.
    if (state.stop_confirm) {
        // The wrap position is relative to the window, not to the cursor, hence the added cursor
        // position.
        ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + column_width);
        requests.stop_answer = draw_retire_confirmation(f.frame, card.name);
        ImGui::PopTextWrapPos();
    } else {
        draw_room_choice(card, f.allowed, requests, std::min(column_width, 320.0f));
        auto draft = policy_drafts_.find(agent);
        if (draft != policy_drafts_.end() && ImGui::CollapsingHeader(std::string(kAccountSwitchPolicy).c_str()))
            draw_host_account_policy_editor(f, card, account_switch, draft->second);
        const std::optional<workspace_net::ProviderSessionAction> session =
            card.codex ? draw_remote_codex_session_setup(f.allowed, *record,
                                                         remote_codex_setup_draft(settings_drafts_, agent, *workspace_json))
                       : draw_remote_acp_session_setup(f.allowed, *record);
        if (session) f.actions.push_back(remote_session_command(card, *session));
    }
    ImGui::PopItemWidth();
    ImGui::EndGroup();
    // Beside each other, either side can be the taller: with the card ending at 400 and the column
    // at 520, the next content starts below 520.
    const float bottom = std::max(drawn.bottom, ImGui::GetItemRectMax().y);
    ImGui::SetCursorScreenPos(ImVec2(origin.x, bottom + ImGui::GetStyle().ItemSpacing.y));
    // Moving the cursor alone does not extend the window's content; this item of no height makes
    // the new position count.
    ImGui::Dummy(ImVec2(available, 0.0f));

    // Runs after the card, the account picker, the room choice and the confirmation, since they
    // all write into `requests`. Policy and session commands are already queued and so come before
    // these.
    for (workspace_net::Action& action : remote_card_commands(card, state, requests, f.allowed))
        f.actions.push_back(std::move(action));
    ImGui::PopID();
    ImGui::PopID();
}

}  // namespace vantoril::window::view
