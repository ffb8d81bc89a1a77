/*
 * Draws a host agent's console and turns what the person does there into actions on the frame, so
 * nothing here changes the agent directly. Each draw merges the host's conversation into a console
 * kept by workspace and agent, divides the height left between transcript, queued prompts,
 * composer and scrolling rows, and then draws the composer and those rows. Document readings,
 * drafts, notices and question forms live on between frames, while layout is worked out anew each
 * time. Failures end up in the session's error text. Key routing relies on the composer drawn one
 * frame earlier, and the card region likewise on its last measured height.
 */
#include "desks/view/remote_console.h"

#include <imgui.h>

#include <algorithm>

#include "desks/remote_choices.h"
#include "document_sync/viewer_link.h"
#include "desks/view/agent_inspector.h"
#include "desks/view/agent_questions.h"
#include "desks/view/console_composer.h"
#include "desks/view/console_transcript.h"
#include "desks/view/remote_provider_controls.h"
#include "ui/json_tree.h"
#include "ui/frame.h"
#include "ui/panel.h"
#include "ui/usage_gauges.h"

namespace vantoril::window::view {
namespace {

using document_sync::Document;

// Full height of the rows below the composer, before the heights of question forms are added.
constexpr float kRemoteConsoleBelowHeight = 150.0f;
constexpr float kRemoteConsoleBelowFloor = 40.0f;  // two lines of the rows below the composer
constexpr float kCardRegionFloor = 96.0f;  // the card's region keeps this much, however short the section
constexpr std::size_t kQueuedShown = 8;  // a provider queues at most 8
const ui::Color32 kRemoteConsoleError = ui::Color32::rgb(0xFF6A8A);
constexpr float kApprovalFramePad = 6.0f;  // between the approval cards and their frame
const ui::Color32 kApprovalFrameLine = ui::Color32::rgb(0x343438);

// The push and pop stay paired around the one label, so the colour does not leak into later items.
void rcv_coloured(std::string_view text, ui::Color32 colour) {
    ImGui::PushStyleColor(ImGuiCol_Text, ImGui::ColorConvertU32ToFloat4(col(colour)));
    draw_label(text);
    ImGui::PopStyleColor();
}

}  // namespace

std::unique_ptr<RemoteSectionView> make_remote_console_view() { return std::make_unique<RemoteConsoleView>(); }

// The card region subtracts this sum from the space it finds, so it has to follow the heights used
// in draw, including the 6 pixel gap under the composer.
float remote_console_least_height() {
    return 2.0f * ImGui::GetFrameHeightWithSpacing() + kComposerHeight + 6.0f + kRemoteConsoleBelowFloor;
}

// Storage and key are taken before BeginChild, while the enclosing window is still current;
// afterwards both calls would answer for the child, and the destructor writes through the same
// pair.
RemoteCardRegion::RemoteCardRegion(const char* id) : storage_(ImGui::GetStateStorage()), key_(ImGui::GetID(id)) {
    const float content = storage_->GetFloat(key_, -1.0f);
    const float most = std::max(ImGui::GetContentRegionAvail().y - remote_console_least_height(), kCardRegionFloor);
    // A stored height of -1 means nothing has been measured yet, so the first frame takes all it
    // may. Later, content of 300 with room for 220 gives 220 and scrolls, and content of 150 gives
    // 150.
    const float height = content < 0.0f ? most : std::min(content, most);
    // ImGui reads a child height of zero as the rest of the window, so an empty region is held at
    // 1 pixel.
    ImGui::BeginChild(id, ImVec2(0, std::max(height, 1.0f)), false, ImGuiWindowFlags_NoBackground);
}

RemoteCardRegion::~RemoteCardRegion() {
    // Measured inside the child, before EndChild makes the parent current again. The cursor
    // position includes the scroll offset, so this is the full content height even when the region
    // is scrolled.
    const float content = ImGui::GetCursorPosY();
    ImGui::EndChild();
    storage_->SetFloat(key_, content);
}

// Runs from the callback that draw leaves in the session, and depends on shown_ and shown_frame_,
// which are set when a composer is drawn.
void RemoteConsoleView::route_keys(ui::Frame& frame) {
    // Only the composer drawn in the frame before takes keys.
    auto it = consoles_.find(shown_);
    if (it == consoles_.end() || shown_frame_ < ImGui::GetFrameCount() - 1) return;
    ComposerInput& input = it->second.input;
    // Focus is dropped before the keys are taken, so typing meant for another active widget is not
    // taken as the editor's.
    if (ImGui::GetActiveID() != input.editor_id) input.focus.focused = false;
    take_composer_keys(frame.input(), it->second.composer, input, input.dictating);
}

const workspace_net::ProviderDocument* RemoteConsoleView::provider_of(RemoteSectionFrame& f, std::uint64_t agent) {
    return providers_[agent].read(f.handle(Document{Document::Provider{agent}}), &f.session.error_text);
}

std::vector<RemoteApprovalCard> RemoteConsoleView::cards_of(RemoteSectionFrame& f, std::uint64_t agent) {
    return remote_approval_cards(
        approvals_[agent].read(f.handle(Document{Document::Approvals{agent}}), &f.session.error_text));
}

// The caller must have checked that the card has questions, since they are dereferenced here.
// Answers given while the form is disabled are dropped.
bool RemoteConsoleView::draw_host_question_form(RemoteSectionFrame& f, std::uint64_t agent, const RemoteApprovalCard& card,
                                           const workspace_net::ProviderDocument* provider, bool enabled) {
    QuestionForm& form = questions_[agent];
    ImGui::BeginDisabled(!enabled);
    const std::optional<json::Value> answers =
        conversation_questions_view(f.frame, card.binding, *card.questions, form.state_for(card.request));
    // Closed before any of the returns below, because an unbalanced BeginDisabled would carry over
    // to the rest of the window.
    ImGui::EndDisabled();
    if (!answers || !enabled) return false;
    Result<workspace_net::Action> answer = remote_question_answers_action(provider, agent, card, *answers);
    if (!answer.ok()) {
        f.session.error_text = answer.error();
        return false;
    }
    f.actions.push_back(std::move(answer).value());
    // Wiped only once the action is queued; when building it fails, the typed answers stay for
    // another try.
    form.wipe();
    return true;
}

void RemoteConsoleView::draw(RemotePart part, RemoteSectionFrame& f) {
    if (part != RemotePart::Console || !f.session.selected_agent) return;
    // The callback captures this view, so the session must not call it once the view is gone.
    f.session.route_keys = [this](ui::Frame& frame) { route_keys(frame); };
    const std::uint64_t agent = *f.session.selected_agent;
    const workspace_net::ManagerDocument* manager =
        manager_.read(f.handle(Document{Document::Manager{}}), &f.session.error_text);
    // The key includes the workspace, which keeps equal agent numbers in two workspaces from
    // sharing a transcript or composer.
    const std::string key = remote_agent_key(f.workspace_key, agent);
    RemoteConsole& console = consoles_[key];
    const Document selector{Document::Conversation{agent}};
    // Merged before anything is drawn, so this frame's transcript and queued prompts come from the
    // newest document. A failed merge is reported and the rest is still drawn.
    if (const Result<void> merged = merge_remote_conversation(console, f.handle(selector)); !merged)
        f.session.error_text = merged.error();
    const json::Value* conversation = f.find(selector);
    if (remote_conversation_has_older(conversation) &&
        draw_button("Load older messages", f.connected && f.viewer != nullptr)) {
        const Result<void> asked = f.viewer->request_older_page(selector);
        if (!asked.ok()) f.session.error_text = asked.error();
    }
    if (!conversation) {
        const std::string* refusal = f.snapshot.refusal(selector);
        draw_wrapped_label(refusal ? *refusal : std::string("Loading the conversation\u2026"));
    }
    draw_console_layout_controls(console.console, f.frame);

    // The same test decides in draw_remote_agent_composer whether a composer is drawn, so the
    // height reserved here matches what is used there.
    const bool composer = remote_agent_generation(manager, agent).has_value();
    float asked = 0.0f;
    for (const RemoteApprovalCard& card : cards_of(f, agent))
        if (card.questions) asked += questions_form_height(*card.questions) + 8.0f;
    // The prompts waiting in the host's provider queue stand between the transcript and the composer.
    const float line = ImGui::GetTextLineHeightWithSpacing();
    // Two lines for each prompt shown, its caption and its text: three queued prompts reserve six
    // lines, and ten reserve sixteen.
    const float waiting = static_cast<float>(std::min(console.queued.size(), kQueuedShown)) * 2.0f * line;
    // The composer always keeps its place at the bottom: the rows below it give
    // way first (they scroll), then the transcript below its floor.
    const float room = ImGui::GetContentRegionAvail().y - waiting - (composer ? kComposerHeight + 6.0f : 0.0f);
    // A question form 120 high counts as 128 with its gap, which raises the full height from 150
    // to 278.
    const float below_full = kRemoteConsoleBelowHeight + asked;
    float transcript = room - below_full;
    // Short of its floor the transcript is left out rather than drawn under the composer.
    if (transcript < kTranscriptMinHeight)
        transcript = room - kRemoteConsoleBelowFloor >= kTranscriptMinHeight ? kTranscriptMinHeight : 0.0f;
    // The rows below get what the transcript leaves. With room 400 and no questions, a transcript
    // of 250 leaves 150; with no transcript and room 90, they get 90. The lower bound of 1 keeps
    // the child from receiving zero or a negative height, which ImGui would read as relative to
    // the window.
    const float below = std::clamp(room - transcript, 1.0f, below_full);
    const ImVec2 top = ImGui::GetCursorScreenPos();
    const float bottom_edge = top.y + ImGui::GetContentRegionAvail().y;
    if (transcript > 0.0f) draw_console_transcript(console.console, f.frame, transcript);
    const float under = transcript > 0.0f ? top.y + transcript + 4.0f : top.y;
    // With no room left under the rows above, the composer stands on the section's bottom edge over them.
    const float lowest = bottom_edge + 4.0f - waiting - below - (composer ? kComposerHeight + 6.0f : 0.0f);
    // The two positions normally agree, or lowest lies further down. Only when room is negative
    // does lowest win: at room -20, below is 1 and the composer starts 17 pixels above top.
    const float composer_top = std::min(under, lowest);
    if (composer_top < under) {
        const ImVec2 from(top.x, composer_top - 4.0f);
        // Painted before the queued prompts and composer, so it covers the rows they overlap
        // without hiding them.
        ImGui::GetWindowDrawList()->AddRectFilled(
            from, ImVec2(top.x + ImGui::GetContentRegionAvail().x, bottom_edge), ImGui::GetColorU32(ImGuiCol_WindowBg));
    }
    ImGui::SetCursorScreenPos(ImVec2(top.x, composer_top));
    for (std::size_t i = 0; i < console.queued.size() && i < kQueuedShown; ++i) {
        rcv_coloured(remote_queued_prompt_caption(console.queued[i]), ui::Color32::rgb(0xA0A0AA));
        rcv_coloured(console.queued[i].text, ui::Color32::rgb(0xE4E4E7));
    }
    draw_remote_agent_composer(f, agent, console, below);
}

void RemoteConsoleView::draw_remote_agent_composer(RemoteSectionFrame& f, std::uint64_t agent, RemoteConsole& console,
                                                   float below) {
    const workspace_net::ProviderDocument* provider = provider_of(f, agent);
    const workspace_net::ManagerDocument* manager =
        manager_.read(f.handle(Document{Document::Manager{}}), &f.session.error_text);
    const std::optional<std::uint64_t> generation = remote_agent_generation(manager, agent);
    if (generation) {
        // Recorded only when a composer is really drawn; route_keys ignores the keys once this
        // frame number is more than one behind.
        shown_ = remote_agent_key(f.workspace_key, agent);
        shown_frame_ = ImGui::GetFrameCount();
        const ImVec2 at = ImGui::GetCursorScreenPos();
        const float width = ImGui::GetContentRegionAvail().x;
        const ui::Rect area{at.x, at.y, at.x + width, at.y + kComposerHeight};
        // The page keeps the draft, and refills it when the host refuses a message.
        std::string& draft = f.session.composers[agent];
        // The draft is copied in before drawing and copied back at the end of this block, so edits
        // made by the composer reach the session.
        console.composer.draft = draft;
        // The microphone control records here; the host transcribes.
        core::RemoteComposer remote{f.viewer, f.connected, remote_agent_workspace(manager, agent).value_or(0), agent,
                                    *generation};
        // An agent without a provider document or session counts as not busy. The remote
        // descriptor is a local and is passed by address for this call.
        const std::optional<std::string> submitted =
            draw_structured_composer(f.frame, area, console.console, console.composer, console.input, f.allowed,
                                     provider && provider->session && provider->session->busy, std::nullopt, &remote);
        // The composer is drawn into a given rectangle, so the cursor is placed by hand; the 6
        // pixels are those reserved in the layout.
        ImGui::SetCursorScreenPos(ImVec2(at.x, area.bottom + 6.0f));
        if (submitted) {
            // Action, notice and error are handled separately. A prompt is remembered only without
            // an error, and a notice stays for the agent until a newer one replaces it.
            RemotePromptOutcome outcome = remote_prompt_outcome(provider, manager, agent, *submitted);
            if (outcome.action) f.actions.push_back(std::move(*outcome.action));
            if (outcome.notice) notices_[agent] = *outcome.notice;
            if (outcome.error) {
                f.session.error_text = *outcome.error;
            } else {
                remember_remote_prompt(console, *submitted);
            }
        }
        draft = console.composer.draft;
    }

    ImGui::BeginChild("##remote-console-below", ImVec2(0, below), false,
                      ImGuiWindowFlags_NoBackground);
    // The provider's own controls read the session's own members.
    if (provider) {
        if (remote_provider_is(provider, providers::ProviderCli::Codex)) {
            // A Codex agent's model and effort are picked here; the others show what they run.
            const std::uint64_t shown = generation.value_or(provider->desk.generation.value_or(0));
            for (const RemoteSettingChange& change : draw_remote_codex_controls(f.frame, f.allowed, *provider))
                f.actions.push_back(provider_setting_command(*provider, agent, shown, change));
        } else {
            flow_text(f.frame, "model", 10.5f, ui::Color32::rgb(0xA0A0AA));
            flow_text(f.frame, remote_model_caption(provider), 12.0f, ui::Color32::rgb(0xF4F4F5));
        }
        const RemoteContextUse context = remote_context_use(provider);
        // The gauge of used against size is preferred, and a bare percentage serves only when one
        // of those is absent. With none of them, the usage gauge is still drawn, so the row keeps
        // its place.
        if (context.used && context.size) draw_context_usage_gauge(context.used, context.size);
        else if (context.percent) draw_context_percent_gauge(context.percent);
        else draw_context_usage_gauge(context.used, context.size);
        if (remote_provider_is(provider, providers::ProviderCli::KiroCli))
            draw_optional_gauge_row("Credits", std::nullopt, remote_credits_text(provider));
    }
    if (auto notice = notices_.find(agent); notice != notices_.end()) draw_wrapped_label(notice->second);

    // The cards are fetched again here, after draw has used them to work out the height.
    const std::vector<RemoteApprovalCard> cards = cards_of(f, agent);
    bool asking = false;
    // The cards stand inside one frame.
    if (!cards.empty()) {
        ImGui::Indent(kApprovalFramePad);
        ImGui::Dummy(ImVec2(0.0f, kApprovalFramePad));
        ImGui::BeginGroup();
    }
    for (std::size_t i = 0; i < cards.size(); ++i) {
        const RemoteApprovalCard& card = cards[i];
        // Cards can carry the same button labels, so the index keeps their ImGui ids apart.
        ImGui::PushID(static_cast<int>(i));
        ImGui::BeginGroup();
        rcv_coloured(card.title, ui::Color32::rgb(0xF4F4F5));
        if (!card.detail.empty()) draw_wrapped_label(card.detail);
        // While an answer is pending, both the form and the buttons are disabled, so the same
        // request is not answered twice from here.
        const bool answering = remote_approval_answer_pending(f.session, agent, card.request);
        // One form per agent: the first request that asks has it.
        if (card.questions && !asking) {
            asking = true;
            draw_host_question_form(f, agent, card, provider, f.allowed && !answering);
        }
        draw_request_answer_controls(card, f.allowed && !answering, provider, agent, f.actions, f.session.error_text);
        ImGui::EndGroup();
        ImGui::Separator();
        ImGui::PopID();
    }
    if (!cards.empty()) {
        ImGui::EndGroup();
        // The item rectangle is that of the last item, so it has to be read straight after
        // EndGroup. A group from (20, 100) to (300, 180) gets a frame from (14, 94) to (306, 186).
        const ImVec2 from(ImGui::GetItemRectMin().x - kApprovalFramePad, ImGui::GetItemRectMin().y - kApprovalFramePad);
        const ImVec2 to(ImGui::GetItemRectMax().x + kApprovalFramePad, ImGui::GetItemRectMax().y + kApprovalFramePad);
        ImGui::GetWindowDrawList()->AddRect(from, to, col(kApprovalFrameLine), 6.0f);
        ImGui::Dummy(ImVec2(0.0f, kApprovalFramePad));
        ImGui::Unindent(kApprovalFramePad);
    }
    // What was typed for a request that is gone goes with it.
    if (!asking) questions_.erase(agent);
    // Shown whether or not the agent has a composer; opened once when asked.
    if (provider) {
        // Applies to the next header only. The flag is cleared at once so the person can close the
        // header again, and it stays set while there is no provider document to show.
        if (f.session.open_provider_state) ImGui::SetNextItemOpen(true);
        f.session.open_provider_state = false;
        if (ImGui::CollapsingHeader("Provider state")) draw_remote_provider_state(f, agent, *provider);
    }
    ImGui::EndChild();
}

void draw_request_answer_controls(const RemoteApprovalCard& card, bool can_answer,
                                  const workspace_net::ProviderDocument* provider, std::uint64_t agent,
                                  std::vector<workspace_net::Action>& actions, std::string& error_text) {
    for (const RemoteApprovalDecision& decision : card.decisions) {
        if (draw_button(decision.label, can_answer)) {
            // Built only on a click, from the provider document of this frame; on failure nothing
            // is queued.
            Result<workspace_net::Action> answer = remote_approval_action(provider, agent, card, decision.choice);
            if (answer.ok()) actions.push_back(std::move(answer).value());
            else error_text = answer.error();
        }
        ImGui::SameLine();
    }
    // Ends the row that the last SameLine left open.
    ImGui::NewLine();
}

void RemoteConsoleView::draw_remote_provider_state(RemoteSectionFrame& f, std::uint64_t agent,
                                                         const workspace_net::ProviderDocument& provider) {
    // The agent's state record as a tree of labelled values.
    if (provider.session) {
        // Without a session there is no state record to show, so the whole provider document is
        // drawn instead.
        ui::draw_json_value_tree(provider.state);
    } else if (const json::Value* document = f.find(Document{Document::Provider{agent}})) {
        ui::draw_json_value_tree(*document);
    }
    bool diagnostics = f.session.diagnostics;
    if (ImGui::Checkbox("Private provider diagnostics", &diagnostics)) {
        f.session.diagnostics = diagnostics;
        // Asks for a refresh when the choice changes, rather than on each frame.
        f.refresh_now();
    }
    // Reads the session's value after the checkbox, so a change takes effect in this frame; the
    // diagnostics document is not requested while the box is clear.
    if (f.session.diagnostics) {
        const workspace_net::DiagnosticsDocument* captured =
            diagnostics_[agent].read(f.handle(Document{Document::Diagnostics{agent}}), &f.session.error_text);
        if (captured) draw_wrapped_label(captured->diagnostics);
    }
    const std::optional<std::uint64_t> generation = remote_agent_generation(
        manager_.read(f.handle(Document{Document::Manager{}}), &f.session.error_text), agent);
    const std::uint64_t shown = generation.value_or(provider.desk.generation.value_or(0));
    if (provider.desk.restore_idle &&
        draw_button("Enable queued work for this agent", f.allowed && generation.has_value()))
        f.actions.push_back(workspace_net::Action{workspace_net::Action::EnableQueuedWork{agent, shown}});
    // Needs no generation from the manager, unlike the button above, so the command may carry the
    // fallback value.
    if (provider.desk.stopped && draw_button("Remove stopped agent from campus", f.allowed))
        f.actions.push_back(workspace_net::Action{workspace_net::Action::RetireAgent{agent, shown}});
    // The agent settings editor, in a row, enabled as "Enable queued work for this agent" is;
    // a Codex agent has it here as well as its pickers under the composer.
    const bool editable = f.allowed && generation.has_value();
    std::optional<RemoteSettingChange> change;
    draw_remote_provider_settings(f.frame, editable, provider, change, agent);
    if (change) f.actions.push_back(provider_setting_command(provider, agent, shown, *change));
    if (provider.session && !provider.session->error.empty())
        draw_wrapped_label(provider.session->error, kRemoteConsoleError);
}

}  // namespace vantoril::window::view
