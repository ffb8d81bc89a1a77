#pragma once
// The console of a host agent in a remote workspace's Conversation section:
// the host's transcript in the desks' console, the composer that turns
// prompts into commands, the agent's model, context and credits, its waiting
// approvals and its provider state.
#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "core/remote_sections.h"
#include "desks/agent_questions.h"
#include "desks/remote_console_model.h"

struct ImGuiStorage;

namespace vantoril::window::view {

class RemoteConsoleView final : public RemoteSectionView {
public:
    std::vector<RemotePart> parts() const override { return {RemotePart::Console}; }
    void draw(RemotePart part, RemoteSectionFrame& f) override;

private:
    // `below`: the height of the rows under the composer, which scroll.
    // The selected agent's composer area; its commands go to the frame's actions.
    void draw_remote_agent_composer(RemoteSectionFrame& f, std::uint64_t agent, RemoteConsole& console, float below);
    // The body of the agent's "Provider state" header.
    void draw_remote_provider_state(RemoteSectionFrame& f, std::uint64_t agent,
                                          const workspace_net::ProviderDocument& provider);
    void route_keys(ui::Frame& frame);
    // This frame's records of the host's documents of the agent.
    const workspace_net::ProviderDocument* provider_of(RemoteSectionFrame& f, std::uint64_t agent);
    std::vector<RemoteApprovalCard> cards_of(RemoteSectionFrame& f, std::uint64_t agent);
    // The question form of a card that asks; true when its answers were queued.
    bool draw_host_question_form(RemoteSectionFrame& f, std::uint64_t agent, const RemoteApprovalCard& card,
                            const workspace_net::ProviderDocument* provider, bool enabled);

    std::map<std::string, RemoteConsole> consoles_;  // by agent key
    // The host's documents, each read once per handle.
    workspace_net::DocumentReading<workspace_net::ManagerDocument> manager_;
    std::map<std::uint64_t, workspace_net::DocumentReading<workspace_net::ProviderDocument>> providers_;
    std::map<std::uint64_t, workspace_net::DocumentReading<workspace_net::ApprovalsDocument>> approvals_;
    std::map<std::uint64_t, workspace_net::DocumentReading<workspace_net::DiagnosticsDocument>> diagnostics_;
    std::map<std::uint64_t, std::string> notices_;   // by agent
    std::map<std::uint64_t, QuestionForm> questions_;  // by agent: the answers being given
    std::string shown_;                              // the agent key whose composer was drawn
    int shown_frame_ = -2;                           // the toolkit frame that drew it
};

std::unique_ptr<RemoteSectionView> make_remote_console_view();

// A request's answer buttons: one per decision of the card, enabled only when
// the viewer may answer; a click queues the agent's answer, or names why it
// cannot be built in `error_text`.
void draw_request_answer_controls(const RemoteApprovalCard& card, bool can_answer,
                                  const workspace_net::ProviderDocument* provider, std::uint64_t agent,
                                  std::vector<workspace_net::Action>& actions, std::string& error_text);

// What the console takes at least under the rows above it: the line over the
// transcript, the layout controls, the composer and two rows below it.
float remote_console_least_height();

// While one lives, the rows drawn above the console (the agent's card, its
// column and settings) stand in a region of their own: as tall as they were
// last frame, at most what leaves the console its least height, and
// scrolling when they are taller.
class RemoteCardRegion {
public:
    explicit RemoteCardRegion(const char* id);
    ~RemoteCardRegion();
    RemoteCardRegion(const RemoteCardRegion&) = delete;
    RemoteCardRegion& operator=(const RemoteCardRegion&) = delete;

private:
    ImGuiStorage* storage_;  // the enclosing window's
    unsigned key_;
};

}  // namespace vantoril::window::view
