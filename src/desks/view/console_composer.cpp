/*
 * Draws a message composer of three bands, status, editor and footer, and returns the text to
 * submit when a send goes through. The editor works directly on the draft string, with a callback
 * that grows it and swaps in text changed from outside. ComposerInput carries state between
 * frames: the text last shown, the caret's place and a waiting Enter. The order within a frame
 * matters: the editor runs first, its text is recorded, and only then may the dictation control
 * alter the draft and the send be decided.
 */
#include "desks/view/console_composer.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <chrono>

#include "core/composer_control.h"
#include "ui/fonts.h"
#include "ui/frame.h"
#include "ui/painters.h"
#include "ui/palette.h"
#include "ui/panel.h"

namespace vantoril::window::view {
namespace {

constexpr ui::Color32 kEditorFill = ui::Color32::rgb(0x060607);
constexpr ui::Color32 kAssistantBorder = ui::Color32::rgb(0x404046);
constexpr float kFooterSize = 11.0f;
constexpr float kStatusSize = 12.0f;
// The editor leaves the dictation control its corner, so the control takes the pointer.
constexpr float kDictationControlRoom = 36.0f;

// Lives for a single draw_composer_field call and owns neither string.
struct EditorBuffer {
    std::string* text = nullptr;
    const std::string* replacement = nullptr;  // written into the active editor once
};

int editor_callback(ImGuiInputTextCallbackData* data) {
    auto* buffer = static_cast<EditorBuffer*>(data->UserData);
    if (data->EventFlag == ImGuiInputTextFlags_CallbackResize) {
        // ImGui asks for room for BufTextLen characters. Resizing may move the string's storage,
        // so Buf has to be pointed at the new place.
        buffer->text->resize(static_cast<std::size_t>(data->BufTextLen));
        data->Buf = buffer->text->data();
    } else if (data->EventFlag == ImGuiInputTextFlags_CallbackAlways && buffer->replacement) {
        // The draft changed outside the editor (a recall, a send that cleared it).
        data->DeleteChars(0, data->BufTextLen);
        // The old text is already deleted, so inserting at 0 gives exactly the replacement. The
        // caret then goes to its end with nothing selected.
        data->InsertChars(0, buffer->replacement->data(), buffer->replacement->data() + buffer->replacement->size());
        data->CursorPos = data->SelectionStart = data->SelectionEnd = data->BufTextLen;
        buffer->replacement = nullptr;
    }
    return 0;
}

// Where the caret stands in the active editor, for the next frame's keys.
ComposerFocus editor_focus(ImGuiID id) {
    ComposerFocus focus;
    focus.focused = ImGui::GetActiveID() == id;
    const ImGuiInputTextState* state = ImGui::GetInputTextState(id);
    // Without focus the caret fields keep their defaults.
    if (!focus.focused || !state) return focus;
    const int length = state->CurLenW;
    // The clamp keeps both searches below inside the text.
    const int cursor = std::clamp(state->Stb.cursor, 0, length);
    focus.single_caret = state->Stb.select_start == state->Stb.select_end;
    // Looks for a line break on each side of the caret. In "ab\ncd" with the caret at 4, the break
    // at 2 counts as before, and only "d" is left after, so the second search finds none.
    focus.line_break_before = std::find(state->TextW.Data, state->TextW.Data + cursor, '\n') != state->TextW.Data + cursor;
    focus.line_break_after =
        std::find(state->TextW.Data + cursor, state->TextW.Data + length, '\n') != state->TextW.Data + length;
    return focus;
}

void draw_status_line(ui::Frame& frame, ImDrawList& painter, ui::Rect rect, const ComposerStatus& status) {
    if (status.text.empty()) return;
    // Waiting wins over running, so a running turn that waits is shown in amber.
    const ui::Color32 color = status.waiting ? ui::WARN_AMBER : status.running ? ui::TEXT : ui::TEXT_MUTED;
    draw_composer_status(frame, painter, rect, status.text, status.running, color);
}

}  // namespace

void draw_composer_status(ui::Frame& frame, ImDrawList& painter, ui::Rect rect, std::string_view text, bool active,
                          ui::Color32 color) {
    // An 8-point square with the dot at its centre, 7 points, then the text.
    constexpr float kDotBox = 8.0f, kGap = 7.0f;
    const ui::Vec2 dot{rect.left + kDotBox / 2, rect.top + rect.height() / 2};
    painter.AddCircleFilled(im(dot), active ? 3.5f : 2.5f, col(color));
    // With a left edge of 100 the dot sits at 104 and the text starts at 115, which leaves the
    // text the width less 15.
    const float text_left = rect.left + kDotBox + kGap;
    ui::Galley line = layout_line(frame, text, kStatusSize, color, rect.width() - kDotBox - kGap);
    ui::paint_galley(painter, {text_left, rect.top + (rect.height() - line.size.y) / 2}, line, frame.fonts());
}

bool draw_composer_field(ui::Frame& frame, std::string& text, bool compact, ui::Vec2 size,
                         const std::string* replacement) {
    const std::string hint(compact ? kComposerHintCompact : kComposerHint);
    const ui::FontSpec spec = frame.fonts().text_style(compact ? ui::TextStyle::Body : ui::TextStyle::Monospace);
    ImFont* font = frame.fonts().font(spec);
    if (font) ImGui::PushFont(font);
    EditorBuffer buffer{&text, replacement};
    // Tab stays with the editor as a character instead of moving to the next control.
    ImGuiInputTextFlags flags = ImGuiInputTextFlags{ImGuiInputTextFlags_Multiline} | ImGuiInputTextFlags_CallbackResize |
                                ImGuiInputTextFlags_AllowTabInput;
    // Asked for only when there is text to swap in; otherwise the callback handles nothing but
    // resizing.
    if (replacement) flags |= ImGuiInputTextFlags_CallbackAlways;
    // A transparent background lets the frame painted by the caller show through.
    ImGui::PushStyleColor(ImGuiCol_FrameBg, 0);
    ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(4.0f, 4.0f));
    // The buffer is the string itself; its capacity leaves room for the
    // terminator. No limit of its own: the composer checks the draft's size.
    const bool changed = ImGui::InputTextEx("##editor", hint.c_str(), text.data(), static_cast<int>(text.capacity() + 1),
                                            ImVec2(size.x, size.y), flags, &editor_callback, &buffer);
    ImGui::PopStyleVar();
    ImGui::PopStyleColor();
    if (font) ImGui::PopFont();
    return changed;
}

ComposerLayout composer_layout(ui::Rect area) {
    ComposerLayout l;
    l.status = {area.left, area.top, area.right, area.top + kComposerStatusHeight};
    // The half point absorbs rounding, so an area a hair under the full height keeps its footer.
    const float footer = area.height() < kComposerHeight - 0.5f ? 0.0f : kComposerFooterHeight;
    // The editor never gets less than 24 points, so in a very short area the bands run past its
    // bottom edge.
    const float editor = std::max(area.height() - kComposerStatusHeight - footer, 24.0f);
    l.editor = {area.left, l.status.bottom, area.right, l.status.bottom + editor};
    l.footer = {area.left, l.editor.bottom, area.right, l.editor.bottom + footer};
    return l;
}

std::optional<std::string> draw_structured_composer(ui::Frame& frame, ui::Rect area,
                                                    conversation::StructuredConsole& console,
                                                    conversation::ComposerState& composer, ComposerInput& input,
                                                    bool can_send, bool turn_running,
                                                    const std::optional<std::string>& awaiting,
                                                    const core::RemoteComposer* remote) {
    frame.begin_widgets();
    const ComposerLayout l = composer_layout(area);
    const bool assistant = conversation::console_layout(console) == conversation::ConsoleLayout::Assistant;
    ImDrawList& painter = *ImGui::GetWindowDrawList();

    // Worked out before the editor runs, so text typed in this frame reaches the footer in the
    // next one.
    const ComposerFooter footer = composer_footer(composer.draft, can_send, turn_running);
    // Without a footer line, what stops a send takes the status line's place.
    const bool footer_on_status = l.footer.height() <= 0.0f && footer.text != kComposerSends && footer.text != kComposerQueues;
    if (footer_on_status) {
        ui::Galley text = layout_line(frame, footer.text, kFooterSize, footer.color, l.status.width());
        ui::paint_galley(painter, {l.status.left + 2.0f, l.status.top + 3.0f}, text, frame.fonts());
    } else if (assistant) {
        const ComposerStatus status = composer_status(console, std::chrono::steady_clock::now(), awaiting);
        draw_status_line(frame, painter, l.status, status);
        // The status depends on the current time, so a running turn asks for another frame in half
        // a second even without input.
        if (status.running) frame.repaint().request_after(std::chrono::milliseconds(500));
    }

    // The editor's frame, then the editor inside its margins.
    float margin_x = 6.0f, margin_y = 4.0f;
    if (assistant) {
        margin_x = 12.0f;
        margin_y = 8.0f;
        painter.AddRect(im({l.editor.left, l.editor.top}), im({l.editor.right, l.editor.bottom}), col(kAssistantBorder),
                        16.0f, 0, 1.0f);
    } else {
        painter.AddRectFilled(im({l.editor.left, l.editor.top}), im({l.editor.right, l.editor.bottom}), col(kEditorFill));
        painter.AddRect(im({l.editor.left, l.editor.top}), im({l.editor.right, l.editor.bottom}),
                        col(ui::lerp_color_unmultiplied(kEditorFill, ui::ACCENT_VIOLET, 0.2f)), 0.0f, 0, 1.0f);
    }
    ImGui::PushID("structured-composer");
    // The console's uid is part of the ID, so each console's editor has its own caret and undo
    // state.
    ImGui::PushID(static_cast<int>(console.uid));
    // Has to give the same ID as the editor in draw_composer_field: the same pushed IDs and the
    // same "##editor" label. If they differ, the focus and replacement checks below fail.
    const ImGuiID id = ImGui::GetID("##editor");
    // An active editor works on ImGui's own copy of the text, so a draft changed elsewhere must be
    // pushed into it. An inactive one reads the string directly and needs no replacement.
    const bool replace = ImGui::GetActiveID() == id && input.shown != composer.draft;
    // The margins come off both sides, and the control's 36 off the width: an editor band 400 wide
    // leaves the field 400 - 24 - 36 = 340 in the assistant layout and 352 otherwise.
    ImGui::SetCursorScreenPos(ImVec2(l.editor.left + margin_x, l.editor.top + margin_y));
    (void)draw_composer_field(frame, composer.draft, assistant,
                              {l.editor.width() - 2 * margin_x - kDictationControlRoom, l.editor.height() - 2 * margin_y},
                              replace ? &composer.draft : nullptr);
    input.editor_id = id;
    input.focus = editor_focus(id);
    // Recorded before the dictation control runs, so anything it writes differs from this next
    // frame and is swapped into the active editor.
    input.shown = composer.draft;
    ImGui::PopID();
    ImGui::PopID();
    // The control in the editor's corner (dictation) writes into the draft.
    core::ComposerDraft draft =
        remote ? core::ComposerDraft{composer.draft, remote->agent, remote->generation, can_send, input.focus.focused,
                                     l.editor, remote->workspace, "agent-prompt", remote}
               : core::ComposerDraft{composer.draft, console.uid, console.session_generation.value_or(0), can_send,
                                     input.focus.focused, l.editor};
    // Only a local console's draft gets the control target kept in `input`.
    if (!remote) draft.target = &input.control_target;
    const core::ComposerControlOutcome dictated = core::draw_composer_control(frame, draft);

    if (l.footer.height() > 0.0f) {
        ui::Galley footer_text = layout_line(frame, footer.text, kFooterSize, footer.color, l.footer.width());
        ui::paint_galley(painter, {l.footer.left + 2.0f, l.footer.top + 3.0f}, footer_text, frame.fonts());
    }
    input.height = area.height();
    input.dictating = dictated.changed;

    const bool enter = input.enter;
    // Cleared before either return, so one key press is used in one frame at most, even when the
    // control sends.
    input.enter = false;
    // A send from the control counts as Enter and passes false for the change flag. Otherwise the
    // saved Enter goes along with whether the control changed the draft in this frame.
    if (dictated.send) return composer_submission(composer.draft, true, can_send, false);
    return composer_submission(composer.draft, enter, can_send, dictated.changed);
}

}  // namespace vantoril::window::view
