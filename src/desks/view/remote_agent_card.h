#pragma once
// The Conversation section's history and agent card in a remote workspace,
// and the sidebar's history: the host's conversation history, and the selected agent's identity card
// with its rename, room, interrupt, stop, account, maintenance, account-switch
// policy and provider session controls, all sent as commands to the host.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/remote_sections.h"
#include "ui/geometry.h"
#include "desks/remote_agent_card.h"
#include "desks/view/remote_provider_controls.h"

struct ImDrawList;

namespace vantoril::window::view {

// What the card's place shows until the host's Provider document of the agent
// arrives (or the host's refusal of it).
inline constexpr std::string_view kRemoteAgentLoading = "Loading selected agent configuration\u2026";

class RemoteAgentCardView final : public RemoteSectionView {
public:
    // Paints an agent's avatar, by its name, into a 40 × 40 rectangle.
    using AvatarPainter = std::function<void(ui::Frame&, ImDrawList&, ui::Rect, const std::string& name)>;
    RemoteAgentCardView() = default;
    explicit RemoteAgentCardView(AvatarPainter paint_avatar) : paint_avatar_(std::move(paint_avatar)) {}
    std::vector<RemotePart> parts() const override;
    void draw(RemotePart part, RemoteSectionFrame& f) override;

private:
    // The host's history, newest first; an entry without a label shows `missing_label`.
    std::vector<RemoteHistoryEntry> history(RemoteSectionFrame& f, std::string_view missing_label);
    void draw_host_conversation_history(RemoteSectionFrame& f);
    // Below the host's team in the sidebar: the history's buttons; a click
    // resumes the conversation on the host and shows its agent.
    void draw_sidebar_history(RemoteSectionFrame& f);
    void draw_card(RemoteSectionFrame& f);

    std::map<std::uint64_t, RemoteCardState> cards_;
    std::map<std::uint64_t, AccountSwitchPolicyDraft> policy_drafts_;
    std::map<std::uint64_t, RemoteAgentSettingsDraft> settings_drafts_;
    // The agent's last Provider document: a frame between two of the host's
    // answers keeps the card, and the field being edited, drawn.
    std::map<std::uint64_t, std::shared_ptr<const json::Value>> providers_;
    // The host's documents, each read once per handle.
    std::map<std::uint64_t, workspace_net::DocumentReading<workspace_net::ProviderDocument>> provider_reads_;
    workspace_net::DocumentReading<workspace_net::WorkspaceDocument> workspace_;
    workspace_net::DocumentReading<workspace_net::ManagerDocument> manager_;
    AvatarPainter paint_avatar_;
};

// The viewer's identity card of a host's agent ("inspector-identity-card"),
// `width` wide at the cursor, from the agent's fields in the host's
// documents; what the person asks of it goes into `requests` and the name
// draft into `state`, both kept by the caller. The card's rectangle.
ui::Rect draw_remote_identity_card(ui::Frame& frame, const RemoteAgentCard& card,
                                   const workspace_net::ProviderDocument& record, bool allowed, RemoteCardState& state,
                                   RemoteCardRequests& requests, float width,
                                   const RemoteAgentCardView::AvatarPainter& paint_avatar);

}  // namespace vantoril::window::view
