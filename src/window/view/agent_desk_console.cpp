/*
 * Draws the conversation below an agent's card: the latest rows, an approval card if there is one,
 * and the prompt with its send button. The view is both input and output, as the answer, the
 * edited draft and the send flag are written back into it for the caller to act on.
 */
#include "window/view/agent_desk_console.h"

#include <imgui.h>

#include <algorithm>

#include "ui/frame.h"
#include "ui/painters.h"
#include "ui/palette.h"
#include "ui/text_field.h"
#include "window/view/agent_desk.h"
#include "window/view/agent_desk_approvals.h"
#include "window/view/panel.h"

namespace vantoril::window::view {
namespace {

constexpr float kHeaderSize = 12.0f;
constexpr float kTextSize = 14.0f;
constexpr float kRowGap = 10.0f;
constexpr float kBottomMargin = 20.0f;
constexpr float kPromptGap = 10.0f;

// Severity outranks the author: a user's row marked Bad is rose, not cyan. The author decides only
// for Neutral rows.
ui::Color32 name_color(const DeskConsoleRow& row) {
    switch (row.severity) {
    case conversation::Severity::Bad: return ui::ERROR_ROSE;
    case conversation::Severity::Warn: return ui::WARN_AMBER;
    case conversation::Severity::Ok: return ui::OK_GREEN;
    case conversation::Severity::Neutral: break;
    }
    if (row.author == conversation::Author::User) return ui::ACCENT_CYAN;
    if (row.author == conversation::Author::Local) return ui::TEXT_MUTED;
    return ui::ACCENT_VIOLET;
}

}  // namespace

AgentDeskConsoleLayout agent_desk_console_layout(ui::Rect area) {
    AgentDeskConsoleLayout l;
    const float left = area.left + kAgentDeskMarginX;
    // The minimum leaves the prompt at least 40 - 10 = 30 wide beside the send button.
    const float right = std::max(left + kAgentSendWidth + 40.0f, area.right - kAgentDeskMarginX);
    // The prompt sits at the bottom of the area, but a short area cannot push it higher than 40
    // below the top of the rows. After the gap of 10 the rows keep a height of at least 30.
    const float prompt_top = std::max(area.top + kAgentConsoleTop + 40.0f, area.bottom - kBottomMargin - kAgentPromptHeight);
    l.prompt = {left, prompt_top, right - kAgentSendWidth - kPromptGap, prompt_top + kAgentPromptHeight};
    l.send = {right - kAgentSendWidth, prompt_top, right, prompt_top + kAgentPromptHeight};
    l.rows = {left, area.top + kAgentConsoleTop, right, prompt_top - kPromptGap};
    return l;
}

void draw_agent_desk_console(ui::Frame& frame, ImDrawList& painter, ui::Rect area, AgentDeskConsoleView& view) {
    const AgentDeskConsoleLayout l = agent_desk_console_layout(area);
    painter.AddLine(ImVec2(l.rows.left, l.rows.top - 6.0f), ImVec2(l.rows.right, l.rows.top - 6.0f), col(ui::LINE));

    // The newest rows that fit, laid out from the bottom up.
    const float width = l.rows.width();
    // The oldest row drawn may begin above the list's top, and the clip cuts off that part. The
    // pop after the loop must match this push.
    painter.PushClipRect(im({l.rows.left, l.rows.top}), im({l.rows.right, l.rows.bottom}), true);
    float bottom = l.rows.bottom - view.reserved_bottom;
    for (auto it = view.rows.rbegin(); it != view.rows.rend() && bottom > l.rows.top; ++it) {
        const std::string header = it->status.empty() ? it->name : it->name + " \u00b7 " + it->status;
        ui::Galley head = layout_line(frame, header, kHeaderSize, name_color(*it), width);
        ui::Galley body = layout_wrapped(frame, it->text.empty() ? std::string_view(" ") : std::string_view(it->text),
                                         kTextSize, ui::TEXT, width);
        const float height = head.size.y + 2.0f + body.size.y;
        const float top = bottom - height;
        ui::paint_galley(painter, {l.rows.left, top}, head, frame.fonts());
        ui::paint_galley(painter, {l.rows.left, top + head.size.y + 2.0f}, body, frame.fonts());
        // With bottom at 500, a row 50 high starts at 450 and the next older one ends at 440. The
        // loop stops once bottom reaches the list's top, so older rows are not laid out at all.
        bottom = top - kRowGap;
    }
    painter.PopClipRect();
    // Drawn after the pop, so the card is not clipped to the rows.
    if (view.card) view.answer = draw_agent_desk_approval(frame, area, *view.card, view.form);

    // Without a draft there is neither prompt nor send button.
    if (!view.draft) return;
    ImGui::SetCursorScreenPos(ImVec2(l.prompt.left, l.prompt.top));
    const ui::TextFieldResponse response =
        ui::draw_text_field("##agent-desk-prompt", *view.draft, kPromptHint, l.prompt.width());
    // The flag is only ever set here and the draft is not emptied, so resetting both is up to the
    // caller.
    if (response.entered) view.send = true;
    ImGui::SetCursorScreenPos(ImVec2(l.send.left, l.send.top));
    if (ImGui::Button(std::string(kSendPrompt).c_str(), ImVec2(l.send.width(), l.send.height()))) view.send = true;
}

}  // namespace vantoril::window::view
