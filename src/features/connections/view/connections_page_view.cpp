/*
 * Draws the application connections page, either for this desktop's owner or for a host's shared
 * workspace. One drawing class lays out the status lines, forms, cards and recent outcomes, and
 * reaches its data and actions only through a source object, so both pages share the same layout.
 * The source and the drawing object are made anew for each frame. What must last between frames,
 * such as typed text, open sections, pending confirmations and the notice, lives in the caller's
 * page state. Controls act while they are drawn, and a refusal or error comes back as notice text.
 */
#include "features/connections/view/connections_page_view.h"

#include <imgui.h>

#include <algorithm>
#include <cmath>

#include "applications/remote_connection_readers.h"
#include "base/text.h"
#include "ui/fonts.h"
#include "ui/frame.h"
#include "ui/panel.h"

namespace vantoril::connections::view {
namespace {

using window::view::PanelWindow;

const ImVec4 kErrorRed(255 / 255.0f, 128 / 255.0f, 128 / 255.0f, 1.0f);
const ImVec4 kReadyGreen(144 / 255.0f, 238 / 255.0f, 144 / 255.0f, 1.0f);
const ImVec4 kCancelledGrey(220 / 255.0f, 220 / 255.0f, 220 / 255.0f, 1.0f);
const ImVec4 kUncertainYellow(1.0f, 1.0f, 0.0f, 1.0f);
const ImVec4 kSmall(0.63f, 0.63f, 0.67f, 1.0f);
const ImVec4 kStrong(1.0f, 1.0f, 1.0f, 1.0f);  // strong labels
// Also the width of the left column in two_columns, so changing it moves the right column as well.
constexpr float kFieldWidth = 260.0f;

// Lets ImGui edit a std::string of any length. ImGui calls this when the text outgrows the buffer;
// the resize may move the string's storage, so Buf must be pointed at the new place or ImGui would
// go on writing to the old one. UserData is the string that field passes in.
int grow(ImGuiInputTextCallbackData* data) {
    if (data->EventFlag == ImGuiInputTextFlags_CallbackResize) {
        auto* text = static_cast<std::string*>(data->UserData);
        text->resize(static_cast<std::size_t>(data->BufTextLen));
        data->Buf = text->data();
    }
    return 0;
}

// What the page shows and what its controls do: this desktop's owner, or a
// host's document and the commands sent to it.
class PageSource {
public:
    virtual ~PageSource() = default;
    virtual std::optional<std::string> startup_error() const = 0;
    virtual std::optional<std::string> artifact_error() const = 0;
    virtual std::size_t pending() const = 0;
    // This default keeps the host card off a page whose source does not override it, and so the
    // empty connect_discovered_host below is not reached from there.
    virtual std::optional<ConnectionConfig> discovered_host() const { return std::nullopt; }
    virtual void connect_discovered_host(std::string&) {}
    virtual std::vector<applications::ConnectionView> views(std::uint64_t caller) const = 0;
    virtual std::vector<StatusEvent> events() const = 0;
    virtual void run(OwnerOperation operation, std::string& notice) = 0;
    virtual void pair(const std::string& id, PairingDraft& draft, std::string& notice) = 0;
    virtual void add_connection(ConnectionsPageState& state) = 0;
    // The controls that act; the remote form's follow the host's administration.
    virtual bool enabled() const { return true; }
    // This desktop's own runtime: the variables that point it at a bundle are its own.
    virtual bool local() const { return false; }
};

// Forwards to the owner and to the page's shared functions, always with the workspace it was built
// for. It keeps a reference to the owner, so it must not outlive it.
class LocalSource final : public PageSource {
public:
    LocalSource(DesktopOwner& owner, std::uint64_t workspace) : owner_(owner), workspace_(workspace) {}
    std::optional<std::string> startup_error() const override { return owner_.startup_error(); }
    std::optional<std::string> artifact_error() const override { return owner_.artifact_error(); }
    std::size_t pending() const override { return owner_.pending_work_count(); }
    std::optional<ConnectionConfig> discovered_host() const override {
        return discovered_host_config(owner_, workspace_);
    }
    void connect_discovered_host(std::string& notice) override {
        connections::connect_discovered_host(owner_, workspace_, notice);
    }
    std::vector<applications::ConnectionView> views(std::uint64_t caller) const override {
        return list_workspace_connection_rows(owner_, workspace_, caller);
    }
    std::vector<StatusEvent> events() const override {
        return collect_connection_entries_of_owner(owner_.status_events(), workspace_);
    }
    void run(OwnerOperation operation, std::string& notice) override {
        run_page_operation(owner_, workspace_, std::move(operation), notice);
    }
    void pair(const std::string& id, PairingDraft& draft, std::string& notice) override {
        submit_pairing(owner_, workspace_, id, draft, notice);
    }
    void add_connection(ConnectionsPageState& state) override { submit_add_connection(state, owner_, workspace_); }
    bool local() const override { return true; }

private:
    DesktopOwner& owner_;
    std::uint64_t workspace_;
};

// Reads the status lines once, in its constructor, but the cards and events from the document at
// each call. It has to be built again for each frame, or the errors and the pending count would
// stay at their first values.
class RemoteSource final : public PageSource {
public:
    explicit RemoteSource(RemoteConnectionsPage& page) : page_(page), status_(read_remote_connections_status(page.document)) {}
    std::optional<std::string> startup_error() const override { return status_.startup_error; }
    std::optional<std::string> artifact_error() const override { return status_.artifact_error; }
    std::size_t pending() const override { return static_cast<std::size_t>(status_.pending); }
    std::vector<applications::ConnectionView> views(std::uint64_t caller) const override {
        return applications::read_remote_connections_value(page_.document, page_.workspace, page_.workspace, caller);
    }
    std::vector<StatusEvent> events() const override {
        return applications::read_remote_connection_events_value(page_.document, page_.workspace, page_.workspace);
    }
    void run(OwnerOperation operation, std::string& notice) override {
        // The page's own workspace is passed, so a refusal here comes from administration being
        // off or from a missing revision. A queued action clears the notice left by an earlier
        // refusal.
        const Result<void> sent = send_remote_connection_action(page_, page_.workspace, operation.connection_id,
                                                                remote_connection_action_for(operation));
        notice = sent.ok() ? std::string() : sent.error();
    }
    void pair(const std::string& id, PairingDraft& draft, std::string& notice) override {
        OwnerOperation op = take_pairing_operation(id, draft);
        run(op, notice);
        op.token.assign(op.token.size(), '\0');
    }
    void add_connection(ConnectionsPageState& state) override {
        // The form is cleared only once the registration has been accepted for sending. After a
        // refusal the typed fields stay, so the user can try again.
        if (auto sent = send_remote_connection_registration(page_, manual_connection_config(state, page_.workspace));
            !sent) {
            state.notice = sent.error();
            return;
        }
        clear_manual_connection_form(state);
        state.notice.clear();
    }
    bool enabled() const override { return page_.administration; }

private:
    RemoteConnectionsPage& page_;
    RemoteConnectionsStatus status_;
};

// Draws one frame of the page. It holds references only, so the frame, input, source and state
// must all outlive it; in.state is dereferenced in the constructor and must not be null.
class Page {
public:
    Page(ui::Frame& frame, const ConnectionsPageInput& in, PageSource& source)
        : frame_(frame), in_(in), source_(source), state_(*in.state) {}

    // Notes where a control was drawn, when the caller asked for a layout. It reads the rectangle
    // of the last ImGui item, so it must come straight after the control it names. A name used
    // twice keeps the later rectangle.
    void record(const std::string& name) {
        if (!in_.layout) return;
        const ImVec2 a = ImGui::GetItemRectMin(), b = ImGui::GetItemRectMax();
        in_.layout->controls[name] = ui::Rect{a.x, a.y, b.x, b.y};
    }
    // The text after "##" is not shown but is part of the ImGui ID, which keeps the same button on
    // two cards apart. For the label "Reconnect" and the key "c1", the recorded name is
    // "Reconnect:c1". A source that is not enabled greys out each button drawn here, whatever the
    // caller passes.
    bool button(const std::string& label, const std::string& key, bool enabled = true) {
        enabled = enabled && source_.enabled();
        if (!enabled) ImGui::BeginDisabled();
        const bool pressed = ImGui::Button((label + "##" + key).c_str());
        if (!enabled) ImGui::EndDisabled();
        record(label + ":" + key);
        return pressed && enabled;
    }
    // The next button on this row when it fits there, else on the next row.
    void next_in_row(const std::string& label) {
        // Measures the coming button before it is drawn: its text plus the padding on both sides.
        // If the last item ends at 300, the spacing is 8 and the button needs 80, it would end at
        // 388; it stays on the row when the right edge is 390 and wraps when it is 380. Call it
        // after an item and just before the next.
        const ImGuiStyle& style = ImGui::GetStyle();
        const float width = ImGui::CalcTextSize(label.c_str()).x + 2 * style.FramePadding.x;
        const float after = ImGui::GetItemRectMax().x + style.ItemSpacing.x;
        const float right = ImGui::GetCursorScreenPos().x + ImGui::GetContentRegionAvail().x;
        if (after + width <= right) ImGui::SameLine();
    }
    void strong(const char* text) { ImGui::TextColored(kStrong, "%s", text); }
    void mono(const std::string& text) {
        // The font may be null, in which case the current one is used. Push and pop test the same
        // pointer, so they stay paired.
        ImFont* font = frame_.fonts().font(ui::FontFamily::Monospace, 13.0f);
        if (font) ImGui::PushFont(font);
        ImGui::TextColored(kSmall, "%s", text.c_str());
        if (font) ImGui::PopFont();
    }
    void field(const std::string& label, const std::string& key, std::string& text, bool masked = false) {
        ImGui::TextUnformatted(label.c_str());
        ImGui::SetNextItemWidth(kFieldWidth);
        // The label is drawn above the input, so "##" hides it in the control itself and leaves it
        // to serve as the ID. The key tells apart equal labels on different cards.
        const std::string id = "##" + label + ":" + key;
        ImGuiInputTextFlags flags = ImGuiInputTextFlags_CallbackResize;
        if (masked) flags |= ImGuiInputTextFlags_Password;
        // The size given is the capacity plus one for the terminating null. Longer text goes
        // through grow, which is why the string itself is passed as user data.
        ImGui::InputText(id.c_str(), text.data(), text.capacity() + 1, flags, &grow, &text);
        record(label + ":" + key);
    }
    // The set of open sections in the page state decides what is open, not ImGui's own memory. The
    // stored state is applied before the header is drawn, a click flips it, and the result is
    // written back; without that last step the next frame would undo the click. The key must be
    // unique on the page.
    bool section(const std::string& title, const std::string& key) {
        const bool was_open = state_.open_sections.contains(key);
        ImGui::SetNextItemOpen(was_open, ImGuiCond_Always);
        const bool open = ImGui::CollapsingHeader((title + "##" + key).c_str());
        record(key);
        if (open) state_.open_sections.insert(key);
        else state_.open_sections.erase(key);
        return open;
    }
    void space(float points) { ImGui::Dummy(ImVec2(1.0f, points)); }
    // Two groups side by side, both from the row's top.
    template <class A, class B> void two_columns(A&& left, B&& right) {
        // The row's start is kept because the cursor moves as the first group is drawn, and the
        // second must return to the same height.
        const ImVec2 row = ImGui::GetCursorScreenPos();
        ImGui::BeginGroup();
        left();
        ImGui::EndGroup();
        // Read at once, since the next item drawn replaces the last item's rectangle.
        const float bottom = ImGui::GetItemRectMax().y;
        ImGui::SetCursorScreenPos(ImVec2(row.x + kFieldWidth + 16, row.y));
        ImGui::BeginGroup();
        right();
        ImGui::EndGroup();
        // The row is as tall as its taller group. If the left one ends at 140 and the right one at
        // 156, with a spacing of 4, the next item starts at 160.
        const float end = std::max(bottom, ImGui::GetItemRectMax().y);
        ImGui::SetCursorScreenPos(ImVec2(row.x, end + ImGui::GetStyle().ItemSpacing.y));
    }

    // The order matters in two places: the status lines come before the workspace check, so errors
    // show even when no workspace is selected, and the cards are drawn before the outcomes. An
    // action pressed further down changes the notice after it was drawn, so the new text appears
    // at the top with the next frame.
    void draw() {
        ImGui::SetWindowFontScale(1.3f);
        ImGui::TextUnformatted("Application connections");
        ImGui::SetWindowFontScale(1.0f);
        ImGui::PushTextWrapPos(0.0f);
        ImGui::TextUnformatted(
            "Connect a running app once, then approved connections reconnect automatically. Agent access is "
            "approved inside the app.");
        ImGui::PopTextWrapPos();
        space(8);
        ImGui::PushTextWrapPos(0.0f);
        if (const auto startup = source_.startup_error()) ImGui::TextColored(kErrorRed, "%s", startup->c_str());
        // Kept in a variable because it also decides between the ready line and the error, and is
        // then passed to shown_notice.
        const auto artifact = source_.artifact_error();
        if (artifact) {
            ImGui::TextColored(kErrorRed, "%s", artifact->c_str());
            if (source_.local()) ImGui::TextColored(kSmall, "%s", std::string(kRuntimeVariablesHint).c_str());
        } else {
            ImGui::TextColored(kReadyGreen, "Packaged sidecar and Agent Runner are ready");
        }
        if (const auto notice = shown_notice(state_.notice, artifact, source_.startup_error()))
            ImGui::TextColored(kErrorRed, "%s", notice->c_str());
        ImGui::PopTextWrapPos();
        draw_connections_pending_indicator();
        space(8);
        // Workspace 0 means none is selected. Returning here keeps all forms and cards, and so all
        // actions, off the page.
        if (in_.workspace_id == 0) {
            ImGui::TextColored(kSmall, "Select a workspace to manage its application connections.");
            return;
        }
        draw_host_application_card();
        if (section("Advanced: manual connection", "manual")) draw_add_connection_form();
        // Chosen once from the agent list, so all cards are read for the same caller. The agent
        // picked in a card's chooser does not change it.
        const std::uint64_t caller = default_caller(in_.agents);
        for (const auto& view : source_.views(caller)) {
            space(8);
            draw_connection_card(view);
        }
        space(10);
        strong("Recent bounded application outcomes");
        const auto lines = recent_outcome_lines(source_.events());
        if (lines.empty()) ImGui::TextColored(kSmall, "No application lifecycle or uncertainty outcomes yet.");
        ImGui::PushTextWrapPos(0.0f);
        for (const auto& line : lines) {
            // A tone other than the three named here is drawn in green.
            const ImVec4& colour = line.tone == OutcomeTone::Error       ? kErrorRed
                                   : line.tone == OutcomeTone::Cancelled ? kCancelledGrey
                                   : line.tone == OutcomeTone::Uncertain ? kUncertainYellow
                                                                         : kReadyGreen;
            ImGui::TextColored(colour, "%s", line.text.c_str());
        }
        ImGui::PopTextWrapPos();
    }

    // One control's height always, so the page does not jump when it shows.
    void draw_connections_pending_indicator() {
        const float h = ImGui::GetFrameHeight();
        const ImVec2 at = ImGui::GetCursorScreenPos();
        // The space is taken before the early return, which keeps the height the same with and
        // without work. The drawing below goes straight to the draw list and moves nothing.
        ImGui::Dummy(ImVec2(1.0f, h));
        if (source_.pending() == 0) return;
        ImDrawList* painter = ImGui::GetWindowDrawList();
        const float r = h * 0.3f;
        const ImVec2 centre(at.x + h * 0.5f, at.y + h * 0.5f);
        // The start angle grows by 6 radians a second, about one turn a second. The arc spans 4.2
        // radians, some 240 degrees, so a gap is left that makes the turning visible. For a height
        // of 20 the radius is 6 and the centre lies 10 in from the corner.
        const float t = static_cast<float>(ImGui::GetTime()) * 6.0f;
        painter->PathArcTo(centre, r, t, t + 4.2f, 16);
        painter->PathStroke(ImGui::GetColorU32(kReadyGreen), 0, 2.0f);
        painter->AddText(ImVec2(at.x + h + 6, at.y + (h - ImGui::GetFontSize()) * 0.5f),
                         ImGui::GetColorU32(ImGuiCol_Text), "Updating application connections\xE2\x80\xA6");
    }

    // Draws `body` in a framed card.
    template <class F> void framed(const std::string& key, F&& body) {
        ImDrawList* painter = ImGui::GetWindowDrawList();
        space(2);
        // The card's size is known only after its body is drawn, yet the background must lie
        // beneath it. The body therefore goes into channel 1, the background later into channel 0,
        // and the merge puts channel 0 first. ImGui does not support nested splits on one draw
        // list, so a card must not be drawn inside another.
        painter->ChannelsSplit(2);
        painter->ChannelsSetCurrent(1);
        const ImVec2 top = ImGui::GetCursorScreenPos();
        const float right = top.x + ImGui::GetContentRegionAvail().x;
        const float margin = 10.0f;
        ImGui::SetCursorScreenPos(ImVec2(top.x + margin, top.y + margin));
        ImGui::BeginGroup();
        ImGui::PushID(key.c_str());
        body();
        ImGui::PopID();
        ImGui::EndGroup();
        const ImVec2 end = ImGui::GetItemRectMax();
        // The card fills the available width and grows only if its body is wider. With the right
        // edge at 624, a body ending at 500 leaves it there, while one ending at 630 pushes it to
        // 640.
        const ImVec2 a = top, b(std::max(right, end.x + margin), end.y + margin);
        painter->ChannelsSetCurrent(0);
        // Four overlapping rectangles, the largest and faintest first: their alpha values are 18,
        // 22, 30 and 45 while the lower edge draws in from 7 to 4 points below the card. They
        // overlap, so the shadow darkens towards the card.
        for (int i = 4; i >= 1; --i)  // a soft shadow below
            painter->AddRectFilled(ImVec2(a.x, a.y + 3), ImVec2(b.x, b.y + 3 + i), IM_COL32(0, 0, 0, 90 / (i + 1)), 6);
        painter->AddRectFilled(a, b, IM_COL32(8, 8, 9, 255), 6);
        painter->AddRect(a, b, IM_COL32(32, 32, 36, 255), 6);
        painter->ChannelsMerge();
        // The cursor was inside the margin when the body ended, so it is moved to the card's left
        // edge and below its frame for the next item.
        ImGui::SetCursorScreenPos(ImVec2(top.x, b.y));
        space(2);
    }

    void draw_host_application_card() {
        if (!source_.discovered_host()) return;
        framed("host", [&] {
            strong("Brinmarsh is running");
            ImGui::TextUnformatted("Connect this workspace, then approve agent access in Brinmarsh when prompted.");
            if (button("Connect Brinmarsh", "host")) source_.connect_discovered_host(state_.notice);
        });
    }

    // The manual form; the page's source registers the record (the owner here,
    // a queued host command on a viewer's page).
    void draw_add_connection_form() {
        strong("Add connection metadata");
        ImGui::TextColored(kSmall, "Runner keys are opaque non-secret selectors. Pairing tokens are entered later "
                                   "and are never saved.");
        draw_connection_identity_row();
        draw_runner_key_row();
        field("Requested capabilities (comma separated; Host grants the authoritative subset)", "manual",
              state_.requested_capabilities_input);
        if (section("Reconnect references", "references")) draw_reconnect_reference_fields();
        if (button("Add disconnected connection", "manual")) source_.add_connection(state_);
    }

    void draw_connection_identity_row() {
        two_columns([&] { field("Connection ID", "manual", state_.connection_id_input); },
                    [&] { field("Display name", "manual", state_.display_name_input); });
    }

    void draw_runner_key_row() {
        two_columns([&] { field("Runner key", "manual", state_.runner_key_input); },
                    [&] {
                        // Fields in the left column have a label line above the input. This blank
                        // line of the same height brings the checkbox level with the input.
                        ImGui::Dummy(ImVec2(1, ImGui::GetTextLineHeightWithSpacing()));
                        ImGui::Checkbox("Allow workspace agents by default", &state_.allow_by_default_input);
                        record("allow by default");
                    });
    }

    void draw_reconnect_reference_fields() {
        field("Discovery path/reference", "manual", state_.discovery_reference_input);
        field("Credential path/reference (secret material remains Runner-owned)", "manual",
              state_.credential_reference_input);
    }

    // Both pages' card: the source decides what its buttons do (the owner's
    // operation here, a queued host action on a viewer's page), so the viewer
    // page needs no lifecycle or access rows of its own.
    void draw_connection_card(const applications::ConnectionView& view) {
        const std::string& id = view.config.connection_id;
        // The same connection id serves several purposes in the card, so each key gets its own
        // prefix, such as "card:", "pair:" or "agent:". Without them the recorded names and
        // remembered sections could collide.
        framed("card:" + id, [&] {
            // The name is strong, like the card's other labels, so it stands
            // out from the monospace ID beside it.
            strong(view.config.display_name.c_str());
            ImGui::SameLine(0, 12);
            mono(id);
            record("id:" + id);
            ImGui::SameLine(0, 12);
            ImGui::TextUnformatted(std::string(phase_word(view.phase)).c_str());
            ImGui::SameLine(0, 12);
            ImGui::TextUnformatted(card_header_sessions(view.active_sessions).c_str());
            if (view.last_error) {
                ImGui::PushTextWrapPos(0.0f);
                ImGui::TextColored(kErrorRed, "%s", view.last_error->c_str());
                ImGui::PopTextWrapPos();
            }
            ImGui::TextColored(kSmall, "%s", default_caller_line(view).c_str());
            if (section("Pair this workspace with a Host", "pair:" + id)) draw_pairing_form(id);
            draw_connection_lifecycle_buttons(id);
            // The access controls need an agent to act on, so a workspace without agents gets only
            // the lifecycle buttons.
            if (!in_.agents.empty()) {
                space(6);
                ImGui::Separator();
                space(6);
                access_part(view);
            }
        });
    }

    // One card's pairing form; the page's source runs the Pair operation (the
    // owner here, a queued host command on a viewer's page).
    void draw_pairing_form(const std::string& id) {
        // Each connection has its own draft, created empty the first time its form is drawn, so
        // text typed in one card does not show in another.
        PairingDraft& draft = state_.pairing_drafts[id];
        ImGui::TextColored(kSmall, "Obtain the endpoint and one-time token from the Host pairing screen. The token "
                                   "stays only in this form until submitted.");
        field("Pairing endpoint", id, draft.endpoint);
        field("One-time connection token", id, draft.token, true);
        field("Optional expiry label", id, draft.expiry_label);
        if (button("Pair and connect", id)) {
            // The source writes its answer to the page's notice, so note_pairing_notice must come
            // after it. The notice for this connection is then looked up again below and shown
            // beside the form.
            source_.pair(id, draft, state_.notice);
            note_pairing_notice(state_, id);
        }
        if (const auto notice = pairing_notice_of(state_, id)) {
            ImGui::PushTextWrapPos(0.0f);
            ImGui::TextColored(kErrorRed, "%s", notice->c_str());
            ImGui::PopTextWrapPos();
        }
    }

    // Builds the operation for the buttons of a card. The agent stays 0 for kinds that act on the
    // whole connection, and the pairing fields stay empty, since Pair goes through the source's
    // pair instead.
    void operation(OwnerOperation::Kind kind, const std::string& id, std::uint64_t agent = 0) {
        OwnerOperation op;
        op.kind = kind;
        op.connection_id = id;
        op.agent_id = agent;
        source_.run(std::move(op), state_.notice);
    }

    void draw_connection_lifecycle_buttons(const std::string& id) {
        using K = OwnerOperation::Kind;
        if (button("Reconnect", id)) operation(K::Reconnect, id);
        next_in_row("Disconnect");
        if (button("Disconnect", id)) operation(K::Disconnect, id);
        // Forgetting takes two presses. The first only puts the id into the confirmation set, and
        // the next frame shows the question in place of the button. The set is kept by connection,
        // so a question open on one card does not affect the others.
        if (!state_.forget_confirmations.contains(id)) {
            next_in_row("Forget\xE2\x80\xA6");
            if (button("Forget\xE2\x80\xA6", id)) state_.forget_confirmations.insert(id);
            return;
        }
        next_in_row("Disconnect and forget local metadata?");
        ImGui::TextColored(kErrorRed, "Disconnect and forget local metadata?");
        next_in_row("Confirm forget");
        if (button("Confirm forget", id)) {
            // The confirmation is removed whether or not the operation succeeds, so the card goes
            // back to its plain row and another try needs two presses again.
            state_.forget_confirmations.erase(id);
            operation(OwnerOperation::Kind::Forget, id);
            return;
        }
        next_in_row("Cancel");
        if (button("Cancel", id)) state_.forget_confirmations.erase(id);
    }

    // The chooser's items: choosing one stores its agent for the card.
    void draw_agent_session_choices(const std::vector<WorkspaceAgentChoice>& agents, std::uint64_t selected,
                                    const std::string& id) {
        for (std::size_t i = 0; i < agents.size(); ++i) {
            const auto& choice = agents[i];
            // Two agents may have the same label, and ImGui would then take their rows for one
            // item. The index gives each row an ID of its own.
            ImGui::PushID(static_cast<int>(i));
            if (ImGui::Selectable(agent_choice_label(choice).c_str(), choice.agent_id == selected))
                state_.selected_agents[id] = choice.agent_id;
            ImGui::PopID();
        }
    }

    void draw_connection_access_actions(const std::string& id, std::uint64_t agent, bool regrant_enabled) {
        using K = OwnerOperation::Kind;
        if (button("Close session", id)) operation(K::CloseSession, id, agent);
        next_in_row("Deny access");
        if (button("Deny access", id)) operation(K::Deny, id, agent);
        next_in_row("Remove access");
        if (button("Remove access", id)) operation(K::Remove, id, agent);
        next_in_row("Explicitly regrant");
        // Pressable only when the chosen agent is among the connection's denied agents, and, as
        // with the other buttons, only while the source is enabled.
        if (button("Explicitly regrant", id, regrant_enabled)) operation(K::Regrant, id, agent);
    }

    void access_part(const applications::ConnectionView& view) {
        const std::string& id = view.config.connection_id;
        // Read before the chooser is drawn. If another agent is picked in this frame, the buttons
        // below still use the earlier one, and the new choice counts from the next frame.
        const std::uint64_t agent = selected_agent(state_, id, in_.agents);
        ImGui::SetNextItemWidth(kFieldWidth);
        const std::string face = agent_chooser_face(in_.agents, agent);
        if (ImGui::BeginCombo("Agent access/session", face.c_str())) {
            draw_agent_session_choices(in_.agents, agent, id);
            ImGui::EndCombo();
        }
        record("agent:" + id);
        draw_connection_access_actions(id, agent, view.config.denied_agents.contains(agent));
    }

private:
    ui::Frame& frame_;
    const ConnectionsPageInput& in_;
    PageSource& source_;
    ConnectionsPageState& state_;
};

// Inputs stand out from the cards they sit on.
template <class F> void styled_page(F&& body) {
    // The pops below must match these pushes: four colours and one style variable. A push added
    // here without raising the count would leak its style into whatever is drawn next.
    ImGui::PushStyleColor(ImGuiCol_FrameBg, IM_COL32(26, 26, 31, 255));
    ImGui::PushStyleColor(ImGuiCol_FrameBgHovered, IM_COL32(38, 38, 45, 255));
    ImGui::PushStyleColor(ImGuiCol_FrameBgActive, IM_COL32(46, 46, 55, 255));
    ImGui::PushStyleColor(ImGuiCol_Border, IM_COL32(62, 62, 72, 255));
    ImGui::PushStyleVar(ImGuiStyleVar_FrameBorderSize, 1.0f);
    body();
    ImGui::PopStyleVar();
    ImGui::PopStyleColor(4);
}

}  // namespace

// Draws the local page in its own panel over `area`. input.owner and input.state must both be set,
// since they are dereferenced without a test.
void application_connections_page(ui::Frame& frame, ui::Rect area, const ConnectionsPageInput& input) {
    frame.begin_widgets();
    PanelWindow panel("##connections-page", area, ImVec2(0, 0));
    ImGui::SetCursorScreenPos(ImVec2(area.left + 24, area.top + 20));
    // The scrolling region keeps 24 points free on each side, 20 above and 8 below: an area 800
    // wide gives a region 752 wide. EndChild is needed whatever BeginChild returns.
    ImGui::BeginChild("##connections-scroll", ImVec2(area.width() - 48, area.height() - 28), false,
                      ImGuiWindowFlags_NoBackground);
    LocalSource source(*input.owner, input.workspace_id);
    styled_page([&] { Page(frame, input, source).draw(); });
    ImGui::EndChild();
}

// Draws inside the window the caller has open and fills the space left in it, without a panel of
// its own. input.owner is not read on this path; the data comes from `page`, while the agents,
// workspace and state still come from `input`.
void remote_application_connections_page(ui::Frame& frame, const ConnectionsPageInput& input, RemoteConnectionsPage& page) {
    frame.begin_widgets();
    ImGui::BeginChild("##remote-connections-scroll", ImVec2(0, 0), false, ImGuiWindowFlags_NoBackground);
    RemoteSource source(page);
    styled_page([&] { Page(frame, input, source).draw(); });
    // Leaves room below the last line, so it can be scrolled clear of the bottom edge.
    ImGui::Dummy(ImVec2(1.0f, 40.0f));
    ImGui::EndChild();
}

}  // namespace vantoril::connections::view
