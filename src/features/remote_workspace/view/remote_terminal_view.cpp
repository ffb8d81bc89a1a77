/*
 * Draws the host's terminals and turns what the user does there into actions. Each frame,
 * draw_remote_terminals_section lets the user pick a terminal, takes the host's document and the
 * line's receipt into that terminal's state, draws the controls and the screen from it, and last
 * collects queued input and refresh wishes. A typed line goes through input.submit at once,
 * because its command id is needed to find its receipt; other commands are appended to `actions`.
 * route_keyboard shares the same state and relies on the focus, screen and permission the last
 * draw left there. Lines still waiting are also kept in a file.
 */
#include "features/remote_workspace/view/remote_terminal_view.h"

#include <imgui.h>

#include <algorithm>

#include "core/keyed_state.h"
#include "core/composer_control.h"
#include "desks/view/remote_provider_controls.h"
#include "document_sync/viewer_link.h"
#include "ui/frame.h"
#include "ui/panel.h"

namespace vantoril::window::view {
namespace {

using workspace_net::TerminalAction;

// The screen's child window is never smaller than this, even when the panel has less room left.
constexpr float kScreenMinWidth = 100.0f;
constexpr float kScreenMinHeight = 240.0f;

// The host's terminal as the screen view sees it: painted from the decoded
// copy, scrolled by asking the host for another offset, never fitted to the
// panel (only "Resize host terminal" resizes it), written to through the queue.
class RemoteScreenSource final : public terminal::TerminalViewSource {
public:
    explicit RemoteScreenSource(RemoteTerminalState& state) : state_(state) {}
    // Until a first screen has been decoded this fails with the waiting text, so a caller must
    // expect an error here.
    Result<terminal::TerminalScreenCopy> copy() override {
        if (!state_.shown) return fail(std::string(kWaitingForTerminalScreen));
        return *state_.shown;
    }
    Result<void> fit(std::uint16_t, std::uint16_t) override { return {}; }
    std::size_t scrollback() override { return static_cast<std::size_t>(state_.scroll); }
    // The offset is capped before it is compared, so scrolling further while already at the cap
    // asks the host for nothing. The flag set here is taken up at the end of the section's draw.
    void set_scrollback(std::size_t offset) override {
        const auto wanted = static_cast<std::uint64_t>(std::min(offset, terminal::kTerminalScrollbackRows));
        if (wanted == state_.scroll) return;
        state_.scroll = wanted;
        state_.refresh_requested = true;
    }
    // A button click asks the host again even at an unchanged offset.
    void page_scrollback(std::size_t offset) override {
        state_.scroll = static_cast<std::uint64_t>(std::min(offset, terminal::kTerminalScrollbackRows));
        state_.refresh_requested = true;
    }
    bool running() override { return !state_.exited; }
    Result<void> send_input(std::string_view bytes) override { return send_remote_terminal_input(state_, bytes); }

private:
    // Borrowed, not owned: the state must outlive the source, which remote_terminal_view builds
    // anew for each call.
    RemoteTerminalState& state_;
};

}  // namespace

Result<void> remote_terminal_view(ui::Frame& frame, RemoteTerminalState& state, float height, bool& captured,
                                  terminal::TerminalSelection& selection) {
    RemoteScreenSource source(state);
    return terminal::draw_terminal_view(frame, source, height, captured, selection);
}

namespace {

// Empty both for no room and for a room the workspace document does not list; the caller then
// leaves the room out.
std::string room_label(const json::Value& workspace, std::optional<std::uint64_t> room) {
    if (!room) return {};
    for (const RoomChoice& r : workspace_room_choices(workspace))
        if (r.id == *room) return r.label;
    return {};
}

// The line field: at most 8,192 characters; `room` is kept free on its right.
void draw_line_field(std::string& line, float room) {
    // Room for the limit at four bytes a character, the longest in UTF-8, plus the closing zero:
    // 8,192 characters need 32,769 bytes. The one buffer serves every terminal because it is
    // refilled from `line` on each call.
    static char buffer[kRemoteLineCharacterLimit * 4 + 1];
    const std::size_t kept = std::min(line.size(), sizeof buffer - 1);
    std::copy_n(line.data(), kept, buffer);
    buffer[kept] = '\0';
    struct Limit {
        static int callback(ImGuiInputTextCallbackData* data) {
            std::size_t chars = 0;
            for (int i = 0; i < data->BufTextLen; ++i) {
                // Bytes of the form 10xxxxxx continue a character, so only first bytes are
                // counted. The cut starts at the first byte of the character over the limit and
                // therefore never splits one: "é" is two bytes but counts once.
                if ((static_cast<unsigned char>(data->Buf[i]) & 0xC0) != 0x80 && ++chars > kRemoteLineCharacterLimit) {
                    data->DeleteChars(i, data->BufTextLen - i);
                    break;
                }
            }
            return 0;
        }
    };
    // With 800 pixels available and 26 kept for the control, the field is 684 wide; in a narrow
    // panel it stops shrinking at 120.
    ImGui::SetNextItemWidth(std::max(ImGui::GetContentRegionAvail().x - 90.0f - room, 120.0f));
    if (ImGui::InputTextWithHint("##terminal-line", "Type a line for this process\u2026", buffer, sizeof buffer,
                                 ImGuiInputTextFlags_CallbackEdit, &Limit::callback))
        line = buffer;
}

// Rows in 4..=100 and columns in 20..=240, dragged at 0.25 per pixel.
void draw_host_terminal_size_controls(RemoteTerminalState& state) {
    // The drags work on clamped copies, so merely drawing them does not write to the state.
    std::uint16_t rows = clamp_remote_rows(state.rows);
    std::uint16_t cols = clamp_remote_cols(state.cols);
    const std::uint16_t min_rows = kRemoteSizeMinRows, max_rows = kRemoteSizeMaxRows;
    const std::uint16_t min_cols = kRemoteSizeMinCols, max_cols = kRemoteSizeMaxCols;
    ImGui::SetNextItemWidth(64.0f);
    // Until the first document the controls show their least and keep the state's 0.
    if (ImGui::DragScalar("##rows", ImGuiDataType_U16, &rows, 0.25f, &min_rows, &max_rows, "%u rows",
                          ImGuiSliderFlags_AlwaysClamp))
        state.rows = clamp_remote_rows(rows);
    ImGui::SameLine();
    ImGui::SetNextItemWidth(88.0f);
    if (ImGui::DragScalar("##cols", ImGuiDataType_U16, &cols, 0.25f, &min_cols, &max_cols, "%u columns",
                          ImGuiSliderFlags_AlwaysClamp))
        state.cols = clamp_remote_cols(cols);
}

// True when "Reload activity" dropped the draft, so that a new one starts
// from the host's text.
bool draw_host_terminal_activity_editor(RemoteTerminalState& state, std::uint64_t terminal, bool administration,
                                        std::vector<workspace_net::Action>& actions) {
    bool reload = false;
    ImGui::BeginDisabled(!administration);
    // The field edits the draft in place, so state.activity must hold a value on entry.
    terminal::draw_desk_status_field(state.activity->edited);
    if (draw_button("Save activity", administration))
        actions.push_back(remote_terminal_action(
            terminal, TerminalAction{TerminalAction::Activity{state.activity->baseline, state.activity->edited}}));
    ImGui::SameLine();
    if (draw_button("Reload activity", administration)) {
        // This comes after the last use of state.activity here, since the draft may be gone once
        // it returns.
        reload_remote_activity(state);
        reload = true;
    }
    ImGui::EndDisabled();
    return reload;
}

void draw_host_terminal_size_row(RemoteTerminalState& state, std::uint64_t terminal, bool administration,
                                 std::vector<workspace_net::Action>& actions) {
    ImGui::BeginDisabled(!administration);
    ImGui::AlignTextToFramePadding();
    draw_label("Host terminal size");
    ImGui::SameLine();
    draw_host_terminal_size_controls(state);
    ImGui::SameLine();
    if (draw_button("Resize host terminal", administration))
        actions.push_back(remote_terminal_action(terminal, remote_resize_action(state.rows, state.cols)));
    ImGui::SameLine();
    if (draw_button("Stop terminal", administration))
        actions.push_back(remote_terminal_action(terminal, TerminalAction{TerminalAction::Stop{}}));
    ImGui::EndDisabled();
}

// "Interrupt (Ctrl+C)", the line field and "Send line": a line is sent at
// once and stays pending, in its field, until the host's receipt settles it.
void draw_host_terminal_line_input(ui::Frame& frame, RemoteTerminalState& state, std::uint64_t id,
                                   const RemoteTerminalsInput& input, std::vector<workspace_net::Action>& actions,
                                   RemoteTerminalsOutcome& out) {
    const bool writable = input.administration && !state.exited;
    ImGui::BeginDisabled(!writable);
    if (draw_button("Interrupt (Ctrl+C)", writable))
        actions.push_back(remote_terminal_action(id, TerminalAction{TerminalAction::Input{{3}}}));
    // The field leaves the dictation control its corner, so the control takes the pointer.
    const float control = std::clamp(ImGui::GetFrameHeight(), 18.0f, 30.0f) + 6.0f;
    draw_line_field(state.line, control);
    // ImGui answers these three for the last item drawn, so they must directly follow the field.
    const bool focused = ImGui::IsItemActive();
    const ImVec2 min = ImGui::GetItemRectMin();
    const ImVec2 max = ImGui::GetItemRectMax();
    ImGui::EndDisabled();
    // This computer records into the line; the host transcribes.
    const core::RemoteComposer remote{input.viewer, input.connected, input.host_workspace, id, id};
    // The rectangle spans the field and the strip kept free beside it. The control is told itself
    // whether it may write, since the disabled block has already ended.
    const core::ComposerControlOutcome dictated = core::draw_composer_control(
        frame, {state.line, id, id, writable && !state.pending_input, focused,
                ui::Rect{min.x, min.y, max.x + control, max.y}, input.host_workspace, "terminal-line", &remote});
    // Puts the cursor back on the field's line, just right of the control, wherever the control
    // left it.
    ImGui::SetCursorScreenPos(ImVec2(max.x + control + ImGui::GetStyle().ItemSpacing.x, min.y));
    ImGui::BeginDisabled(!writable);
    // Dictation can send as well as the button, under the same condition: while one line waits for
    // its receipt, a second cannot go out.
    const bool send = draw_button("Send line", writable && !state.pending_input) ||
                      (dictated.send && writable && !state.pending_input);
    if (send) {
        if (!input.submit) {
            out.error = std::string(kHostCommandRefused);
        } else if (auto sent = input.submit(remote_terminal_action(
                       id, TerminalAction{TerminalAction::Input{line_write_bytes(state.line)}}));
                   !sent) {
            // A refused line leaves the state untouched, so the text is still in its field and can
            // be sent again.
            out.error = sent.error();
        } else {
            // The returned command id is what the section later looks up the receipt by.
            line_write_sent(state, std::move(sent).value());
        }
    }
    ImGui::EndDisabled();
    if (state.pending_input) draw_wrapped_label(kWaitingForLineReceipt);
    else if (state.unconfirmed) draw_wrapped_label(kLineNotConfirmed);
}

// The link's waiting lines from the file, once: each comes back into its
// terminal's field unless that field holds something already.
void restore_waiting_lines(RemoteTerminalsSection& section, const std::string& key, RemoteTerminalsOutcome& out) {
    if (!section.waiting_read) {
        // Set before loading, so a file that fails to load is not tried again on every frame.
        section.waiting_read = true;
        if (section.waiting_file) {
            auto loaded = load_waiting_lines(*section.waiting_file);
            if (loaded) section.waiting = std::move(loaded).value();
            else {
                // Also stops keep_waiting_line from saving, which would otherwise replace the
                // unread file with only the lines known now.
                section.waiting_unreadable = true;
                out.error = loaded.error();
            }
        }
    }
    // Noted per link: returning lines are handed out once for a key, and again when the section is
    // drawn for a different one.
    section.waiting_restored_for = key;
    for (const WaitingLine& waiting : section.waiting.lines) {
        if (waiting.workspace != key) continue;
        // Creates the state when the terminal has not been drawn yet, so its line is already there
        // when the user selects it.
        RemoteTerminalState& state = section.terminals[waiting.terminal];
        if (!state.line.empty() || state.pending_input) continue;
        state.line = waiting.line;
        // Marks that the line's fate is unknown; this mark also keeps its entry in the file.
        state.unconfirmed = true;
    }
}

// The file follows the terminal's line write: a new one is kept, a settled one
// goes; a line that came back unconfirmed stays until it is sent again.
void keep_waiting_line(RemoteTerminalsSection& section, const std::string& key, std::uint64_t terminal,
                       const RemoteTerminalState& state, RemoteTerminalsOutcome& out) {
    // Without a link key there is nothing to file the line under.
    if (key.empty()) return;
    const auto kept = std::find_if(section.waiting.lines.begin(), section.waiting.lines.end(), [&](const WaitingLine& w) {
        return w.workspace == key && w.terminal == terminal;
    });
    const bool has = kept != section.waiting.lines.end();
    if (state.pending_input) {
        // The same command is already recorded. This runs every frame, and the early returns keep
        // it from writing the file each time.
        if (has && kept->command == *state.pending_input) return;
        set_waiting_line(section.waiting, key, terminal, *state.pending_input, state.sent_line);
    } else {
        // Nothing is recorded, or the recorded line came back unconfirmed and must survive until
        // it is sent again.
        if (!has || state.unconfirmed) return;
        set_waiting_line(section.waiting, key, terminal, {}, {});
    }
    // The list in memory has changed by now either way; only the write to disk is left out.
    if (!section.waiting_file || section.waiting_unreadable) return;
    if (auto saved = save_waiting_lines(*section.waiting_file, section.waiting); !saved) out.error = saved.error();
}

}  // namespace

// Gives the terminal's id and scroll offset, the same pair draw_remote_terminals_section looks its
// document up by. A terminal not drawn yet has no state and asks for offset 0.
std::optional<std::pair<std::uint64_t, std::uint64_t>> RemoteTerminalsSection::wanted_document() const {
    if (!selected) return std::nullopt;
    const auto found = terminals.find(*selected);
    return std::pair{*selected, found == terminals.end() ? std::uint64_t{0} : found->second.scroll};
}

Result<void> RemoteTerminalsSection::route_keyboard(ui::EventList& events) {
    if (!selected) return {};
    const auto found = terminals.find(*selected);
    if (found == terminals.end()) return {};
    RemoteTerminalState& state = found->second;
    // Keys are left in `events` for others unless the terminal has the focus, shows a screen, may
    // be written to and still runs. Focus and permission are those of the last draw.
    if (!state.focus || !state.shown || !state.input_allowed || state.exited) return {};
    terminal::TerminalSelection& selection = selections[*selected];
    const RemoteKeyboardInput input =
        take_remote_terminal_keys(events, *state.shown, selection.has_anchor && selection.has_end);
    // Copying comes before the clearing below, which would empty the text. The context check is
    // needed because ImGui's clipboard call works only with a current context.
    if (input.copy_requested && !selection.text.empty() && ImGui::GetCurrentContext())
        ImGui::SetClipboardText(selection.text.c_str());
    // Typing drops the selection; a copy that sends no bytes keeps it.
    if (!input.bytes.empty()) selection.clear();
    // Whatever this leaves in state.queued goes out when the section is next drawn with this
    // terminal selected.
    return apply_remote_terminal_keys(state, input);
}

// Returns true for a click on the terminal already selected too, which makes the caller refresh
// it.
bool draw_remote_terminal_choices(const std::vector<RemoteTerminalChoice>& choices,
                                  std::optional<std::uint64_t>& selected) {
    bool chosen = false;
    // The host's terminals, one selectable label each.
    for (std::size_t i = 0; i < choices.size(); ++i) {
        const RemoteTerminalChoice& c = choices[i];
        // The index serves as the id, so two terminals with the same label can still be clicked
        // apart.
        ImGui::PushID(static_cast<int>(i));
        if (i > 0) ImGui::SameLine();
        // An explicit size keeps each label as wide as its text; a width of 0 would stretch it
        // over the rest of the row.
        const ImVec2 size = ImGui::CalcTextSize(c.label.c_str());
        if (ImGui::Selectable(c.label.c_str(), selected == c.terminal, 0, size)) {
            selected = c.terminal;
            chosen = true;
        }
        ImGui::PopID();
    }
    return chosen;
}

void draw_remote_terminal_buttons(bool connected, bool administration, std::vector<workspace_net::Action>& actions,
                                  std::uint64_t terminal) {
    // Disabled, not hidden, while they cannot work.
    const bool enabled = connected && administration;
    if (draw_button("Restart terminal", enabled))
        actions.push_back(remote_terminal_action(terminal, TerminalAction{TerminalAction::Restart{}}));
    ImGui::SameLine();
    if (draw_button("Remove stopped terminal", enabled))
        actions.push_back(remote_terminal_action(terminal, TerminalAction{TerminalAction::Remove{}}));
}

// The order matters: restored lines and the host's document reach the state before it is drawn,
// and queued input is collected only after the screen. `out.error` holds a single message, so a
// later failure in the same frame replaces an earlier one.
RemoteTerminalsOutcome draw_remote_terminals_section(ui::Frame& frame, RemoteTerminalsSection& section,
                                                     const RemoteTerminalsInput& input,
                                                     std::vector<workspace_net::Action>& actions) {
    RemoteTerminalsOutcome out;
    // The link's waiting lines are kept under its key.
    const std::string waiting_key = input.viewer ? input.viewer->remote_workspace() : std::string();
    if (!waiting_key.empty() && section.waiting_restored_for != waiting_key)
        restore_waiting_lines(section, waiting_key, out);
    frame.begin_widgets();
    ImGui::PushID("remote-terminals");
    // Lets the readers below take a reference even when the host's workspace document has not
    // arrived.
    static const json::Value kNoDocument;
    const json::Value& workspace = input.workspace ? *input.workspace : kNoDocument;
    const std::vector<RemoteTerminalChoice> choices = remote_terminal_choices(workspace);

    if (draw_remote_terminal_choices(choices, section.selected)) out.refresh = true;
    if (choices.empty()) draw_wrapped_label("The host runs no terminals in this workspace.");
    if (!section.selected) {
        ImGui::PopID();
        return out;
    }
    const std::uint64_t id = *section.selected;
    // The selected terminal may have left the host's list. Its state is still drawn, but without
    // the heading and the name editor, which need the entry.
    const auto entry = std::find_if(choices.begin(), choices.end(),
                                    [&](const RemoteTerminalChoice& c) { return c.terminal == id; });
    ImGui::PushID(static_cast<int>(id));
    RemoteTerminalState& state = section.terminals[id];

    if (entry != choices.end()) {
        ImGui::Separator();
        ImGui::TextUnformatted(entry->label.c_str());
        const std::string room = room_label(workspace, entry->room);
        if (!room.empty()) {
            ImGui::SameLine();
            ImGui::TextDisabled("%s", room.c_str());
        }
        const std::optional<std::uint64_t> host_room = entry->room;
        TerminalMetadataDraft& draft = window::get_or_create(
            section.drafts, id, [&] { return TerminalMetadataDraft::from_terminal(entry->label, host_room); });
        // The draft follows the host once the host holds what it holds.
        if (draft.name == entry->label && draft.room == host_room)
            reload_terminal_metadata(draft, entry->label, host_room);
        if (ImGui::CollapsingHeader("Terminal name and room"))
            draw_terminal_metadata_editor(draft, entry->label, host_room, id, workspace, input.connected,
                                          input.administration, actions);
    }

    if (input.terminal_document)
        if (auto refreshed = refresh_remote_terminal(state, input.terminal_document(id, state.scroll)); !refreshed)
            out.error = refreshed.error();
    // Remembered in the state because route_keyboard is not given the section's input.
    state.input_allowed = input.administration;

    // Settled before the line field is drawn and before the file is updated, so both follow the
    // receipt in the same frame.
    if (state.pending_input && input.receipt) settle_line_write(state, input.receipt(*state.pending_input));

    if (state.activity && draw_host_terminal_activity_editor(state, id, input.administration, actions))
        out.refresh = true;

    if (state.exited) draw_label("Exit: " + state.exit_text);

    draw_host_terminal_line_input(frame, state, id, input, actions, out);
    // Follows the line input so that a line sent in this frame is recorded in this frame.
    keep_waiting_line(section, waiting_key, id, state, out);

    if (state.exited) draw_remote_terminal_buttons(input.connected, input.administration, actions, id);

    draw_host_terminal_size_row(state, id, input.administration, actions);

    // The screen in the remaining area.
    const ImVec2 avail = ImGui::GetContentRegionAvail();
    if (!state.shown) {
        draw_wrapped_label(kWaitingForTerminalScreen);
    } else {
        const float width = std::max(avail.x, kScreenMinWidth);
        const float height = std::max(avail.y, kScreenMinHeight);
        // The child neither scrolls nor takes the wheel for itself: moving through the terminal's
        // history means asking the host for another offset.
        ImGui::BeginChild("##remote-terminal-screen", ImVec2(width, height), false,
                          ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse |
                              ImGuiWindowFlags_NoBackground);
        // state.focus is passed as the view's `captured` flag, and route_keyboard then reads it to
        // decide whether keys belong to this terminal.
        if (auto drawn = remote_terminal_view(frame, state, height, state.focus, section.selections[id]); !drawn)
            out.error = drawn.error();
        ImGui::EndChild();
    }
    // Runs after the screen, so input queued while drawing it leaves in the same frame and in the
    // order it was queued.
    for (TerminalAction& action : state.queued) actions.push_back(remote_terminal_action(id, std::move(action)));
    state.queued.clear();
    // Taken once and reset, so one scroll or page click asks for one refresh.
    if (state.refresh_requested) {
        state.refresh_requested = false;
        out.refresh = true;
    }
    // Closes the terminal's id and then the section's; the early return above closes only the
    // latter, as the former is not open there.
    ImGui::PopID();
    ImGui::PopID();
    return out;
}

}  // namespace vantoril::window::view
