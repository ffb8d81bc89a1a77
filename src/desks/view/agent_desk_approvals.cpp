/*
 * Sizes, lays out and draws the card on which an agent's approval request or question waits for an
 * answer. Heights come first: estimated text lines and wrapped button rows add up to the full and
 * the least height, from which the desk picks a rectangle. The layout then splits that rectangle
 * from the foot up, and the drawing places its widgets by it. Measuring and layout share the same
 * row wrapping, so the height reserved for buttons matches the rows drawn. What lasts between
 * frames (open details, typed answers, the last refusal) lives in the caller's QuestionForm; a
 * click comes back as the returned answer.
 */
#include "desks/view/agent_desk_approvals.h"

#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "json/writer.h"
#include "ui/frame.h"
#include "ui/painters.h"
#include "ui/palette.h"
#include "desks/view/agent_inspector.h"
#include "desks/view/agent_questions.h"
#include "desks/view/conversation_drawer.h"
#include "ui/panel.h"

namespace vantoril::window::view {
namespace {

constexpr ui::Color32 kAmber = ui::Color32::rgb(0xFFB20A);
// An estimate of the card's text at 13 points: the card's height before a frame measures it.
constexpr float kTextCharWidth = 7.0f;
constexpr float kTextLineHeight = 18.0f;

// An estimate from the label's byte count, so it needs no font and gives the same width when
// measuring and when drawing. The 90 floor holds up to 10 bytes; a 12-byte label gets 14 + 90 =
// 104.
float label_width(std::string_view label) {
    return std::max(90.0f, 14.0f + 7.5f * static_cast<float>(label.size()));
}

// The labels of the card's row of buttons: a question's "Send answers" first.
std::vector<std::string_view> button_labels(const ApprovalCard& card) {
    // approval_card_layout relies on this order: it takes the first rectangle as the send button
    // and leaves the rest matching card.buttons index for index.
    std::vector<std::string_view> labels;
    if (card.questions) labels.push_back(kSendAnswers);
    for (const ApprovalButton& b : card.buttons) labels.push_back(b.label);
    return labels;
}

// The buttons' rows, each the indices of its labels, left to right.
std::vector<std::vector<std::size_t>> button_rows(float card_width, const std::vector<std::string_view>& labels) {
    std::vector<std::vector<std::size_t>> rows;
    // With a card 320 wide, inner is 296. Labels of 104, 90 and 90 fill 104 + 8 + 90 = 202; the
    // third would reach 300, so it starts a second row.
    const float inner = std::max(card_width - 2 * kApprovalCardPad, 1.0f);
    float used = 0.0f;
    for (std::size_t i = 0; i < labels.size(); ++i) {
        // A label wider than the card is cut to the inner width and gets a row to itself.
        // approval_card_layout applies the same limit, which keeps its rectangles inside these
        // rows.
        const float width = std::min(label_width(labels[i]), inner);
        if (rows.empty() || used + kApprovalButtonGap + width > inner) {
            rows.emplace_back();
            used = width;
        } else {
            used += kApprovalButtonGap + width;
        }
        rows.back().push_back(i);
    }
    return rows;
}

// The height of the buttons' rows with the card's padding under them and the gap above.
float buttons_block(float card_width, const ApprovalCard& card) {
    const std::size_t rows = button_rows(card_width, button_labels(card)).size();
    // Without buttons only the foot padding remains. Two rows take 2 * (26 + 8) + 12 = 80, one gap
    // being counted above each row.
    if (rows == 0) return kApprovalCardPad;
    return static_cast<float>(rows) * (kApprovalButtonHeight + kApprovalButtonGap) + kApprovalCardPad;
}

// The command's whole text where the request carries it, else its summary.
std::string approval_text(const ApprovalCard& card) {
    std::string_view detail = card.summary;
    if (const json::Value* command = card.params.find("command"); command && command->is_string())
        detail = command->as_string();
    if (detail.empty()) return card.kind_line;
    if (card.kind_line.empty()) return std::string(detail);
    return card.kind_line + " \u00b7 " + std::string(detail);
}

// The text's natural height at `width`: its lines as an estimate.
float approval_text_height(const ApprovalCard& card, float width) {
    const std::string text = approval_text(card);
    // Counts bytes, not glyphs, and ignores word wrapping. At width 320 a line holds floor(296 /
    // 7) = 42, so 100 bytes without a break make 3 lines and 3 * 18 + 4 = 58 points.
    const float per_line = std::max(1.0f, std::floor(std::max(width - 2 * kApprovalCardPad, 1.0f) / kTextCharWidth));
    float lines = 0.0f;
    std::size_t from = 0;
    // The <= lets an empty text count as one line, and a trailing newline add one more.
    while (from <= text.size()) {
        std::size_t end = text.find('\n', from);
        if (end == std::string::npos) end = text.size();
        lines += std::max(1.0f, std::ceil(static_cast<float>(end - from) / per_line));
        from = end + 1;
    }
    return lines * kTextLineHeight + 4.0f;
}

// "Full request details": what the request names, the rule "Always approve
// matching commands" would save, and the params as the provider sent them.
void draw_request_details(const ApprovalCard& card, QuestionForm& form) {
    const bool was_open = form.details_open.count(card.request_id) > 0;
    // The form's set holds the open state, not ImGui's own storage; it is written into the header
    // each frame, and a click then shows as a difference between open and was_open.
    ImGui::SetNextItemOpen(was_open, ImGuiCond_Always);
    const bool open = ImGui::CollapsingHeader("Full request details");
    if (open && !was_open) form.details_open.insert(card.request_id);
    if (!open && was_open) form.details_open.erase(card.request_id);
    // In the frame of the click the card's height was already settled with the old state, so the
    // details appear from the next frame, when the set has given them their room.
    if (!open || !was_open) return;
    ImGui::PushID(("approval-details" + card.request_id).c_str());
    ImGui::PushTextWrapPos(0.0f);
    // A field that is absent or not a string is skipped here; the technical details below still
    // show it. TextUnformatted keeps percent signs in a command literal.
    for (const char* key : {"reason", "command", "cwd", "grantRoot"})
        if (const json::Value* v = card.params.find(key); v && v->is_string())
            ImGui::TextUnformatted(std::string(v->as_string()).c_str());
    if (!card.saved_rule.empty()) {
        // Written as a JSON array so that the bounds between arguments stay visible, even where
        // one contains spaces.
        json::Array rule;
        for (const std::string& part : card.saved_rule) rule.push_back(json::Value(part));
        ImGui::TextUnformatted("Saved rule will match commands starting with these arguments:");
        ImGui::TextUnformatted(json::write_compact(json::Value(std::move(rule))).c_str());
    }
    if (ImGui::CollapsingHeader("Technical request details"))
        ImGui::TextUnformatted(json::write_pretty(card.params).c_str());
    ImGui::PopTextWrapPos();
    ImGui::PopID();
}

// The scrolling text's natural height: the approval's text and details, or a question's form.
float card_text_height(const ApprovalCard& card, float width, bool details_open) {
    if (card.questions) return questions_form_height(*card.questions, false);
    float height = approval_text_height(card, width);
    if (approval_has_details(card))
        height += kApprovalDetailsRowHeight + (details_open ? kApprovalDetailsHeight : 0.0f);
    return height;
}

}  // namespace

bool approval_has_details(const ApprovalCard& card) { return card.method.has_value() && !card.questions; }

// False for a question even with an error: its form shows the refusal inside the scrolling text,
// so no row is reserved for it.
bool approval_error_row(const ApprovalCard& card, const QuestionForm* form) {
    return !card.questions && form && !form->error.empty();
}

// One row of buttons and two lines of text give 30 + 40 + 46 = 116. A question stops at 360 and
// scrolls beyond that; an approval has no upper limit here, and the room its caller finds decides.
float approval_card_height(const ApprovalCard& card, float width, bool details_open, bool error_row) {
    float height = kApprovalTextTop + card_text_height(card, width, details_open) + buttons_block(width, card);
    if (error_row) height += kApprovalErrorRowHeight;
    if (card.questions) return std::clamp(height, kApprovalCardHeight, kQuestionCardMaxHeight);
    return std::max(height, kApprovalCardHeight);
}

float approval_card_least_height(const ApprovalCard& card, float width, bool details_open, bool error_row) {
    // The title and the buttons keep their places; the text between them
    // scrolls, keeping a few of its lines (open details keep more).
    const float text = card_text_height(card, width, false);
    float least = std::min(text, kApprovalTextLeast);
    if (details_open && approval_has_details(card)) least = std::max(least, kApprovalDetailsLeastHeight);
    const float fixed = kApprovalTextTop + buttons_block(width, card) + (error_row ? kApprovalErrorRowHeight : 0.0f);
    // Capped by the full height, so the least never exceeds what the card asks for, even when a
    // question with many button rows has reached its maximum.
    return std::min(approval_card_height(card, width, details_open, error_row), fixed + least);
}

ApprovalCardLayout approval_card_layout(ui::Rect card, const ApprovalCard& shown, bool error_row) {
    ApprovalCardLayout l;
    const float inner_left = card.left + kApprovalCardPad, inner_right = card.right - kApprovalCardPad;
    l.title = {inner_left, card.top + 8.0f, inner_right, card.top + 8.0f + 18.0f};
    const std::vector<std::string_view> labels = button_labels(shown);
    const auto rows = button_rows(card.width(), labels);
    const float inner = std::max(card.width() - 2 * kApprovalCardPad, 1.0f);
    std::vector<ui::Rect> rects(labels.size());
    // The block includes the gap above the first row, so it is added back here. With one row, top
    // is bottom - 38 and the button ends at bottom - 12, on the padding.
    float top = card.bottom - buttons_block(card.width(), shown) + kApprovalButtonGap;
    const float buttons_top = rows.empty() ? card.bottom - kApprovalCardPad : top;
    for (const auto& row : rows) {
        float left = inner_left;
        for (std::size_t i : row) {
            const float width = std::min(label_width(labels[i]), inner);
            rects[i] = {left, top, left + width, top + kApprovalButtonHeight};
            left += width + kApprovalButtonGap;
        }
        top += kApprovalButtonHeight + kApprovalButtonGap;
    }
    // Once the send rectangle is taken out, l.buttons[i] belongs to card.buttons[i], which the
    // drawing loop depends on.
    if (shown.questions && !rects.empty()) {
        l.send = rects.front();
        rects.erase(rects.begin());
    }
    l.buttons = std::move(rects);
    float text_bottom = buttons_top - kApprovalButtonGap;
    // The refusal's line takes its height from the text, so the buttons do not move when an error
    // appears or is dismissed.
    if (error_row) {
        l.error = {inner_left, text_bottom - kApprovalErrorRowHeight, inner_right, text_bottom};
        text_bottom = l.error.top;
    }
    // In a card too short for its fixed parts the text becomes empty rather than inverted.
    l.text = {inner_left, card.top + kApprovalTextTop, inner_right, std::max(text_bottom, card.top + kApprovalTextTop)};
    return l;
}

ui::Rect agent_desk_approval_rect(ui::Rect area, const ApprovalCard& card, bool settings) {
    auto layout_of = [&](ui::Rect region) {
        return conversation_drawer_layout(region, true, 0.0f, approval_card_height(card, region.width()), settings,
                                          drawer_card_least(card, region.width(), false));
    };
    // The width does not change with the lift, so the height needed can be measured in the
    // unlifted region. The lift is then searched with the same layout that gives the final place.
    // Details count as closed and no refusal line is reserved.
    const float need = approval_card_height(card, inspector_region(area).width());
    return layout_of(inspector_region(area, inspector_lift(area, need, layout_of))).card;
}

std::vector<ui::Rect> approval_button_rects(ui::Rect card, const ApprovalCard& shown, ui::Frame*) {
    // The error row can be left out because it does not affect the buttons' places.
    return approval_card_layout(card, shown, false).buttons;
}

std::optional<ApprovalAnswer> draw_agent_desk_approval(ui::Frame& frame, ui::Rect rect, const ApprovalCard& card,
                                                       QuestionForm* form) {
    const ui::Rect r = rect;
    ImDrawList& painter = *ImGui::GetWindowDrawList();
    painter.AddRectFilled(im({r.left, r.top}), im({r.right, r.bottom}), col(ui::Color32::rgb(0x1A160C)), 10.0f);
    painter.AddRect(im({r.left, r.top}), im({r.right, r.bottom}), col(kAmber), 10.0f, 0, 1.4f);
    const bool error_row = approval_error_row(card, form);
    const ApprovalCardLayout l = approval_card_layout(r, card, error_row);
    // The title keeps its place at the top.
    ui::Galley heading = layout_line(frame, card.heading, 13.0f, kAmber, l.title.width());
    ui::paint_galley(painter, {l.title.left, l.title.top}, heading, frame.fonts());

    // Between the title and the buttons the text scrolls: the whole command
    // or the question's form.
    std::optional<ApprovalAnswer> answer;
    // Filled either by the form itself or by the send button; both routes meet in
    // answers_from_card below.
    std::optional<json::Value> sent;
    ImGui::SetCursorScreenPos(ImVec2(l.text.left, l.text.top));
    // ImGui reads a child size of zero as the rest of the window, so an empty text area still gets
    // one point.
    const ImVec2 text_size(l.text.width(), std::max(l.text.height(), 1.0f));
    // The request's id in the child's name gives each request its own scroll position.
    ImGui::BeginChild(("##card-text-" + card.request_id).c_str(), text_size, false, ImGuiWindowFlags_NoBackground);
    if (card.questions && form) {
        // The send button looks the state up under the same key, so it submits what was entered
        // here.
        QuestionAnswerState& state = form->state_for(approval_card_key(card));
        sent = conversation_questions_view(frame, card.request_id, *card.questions, state, false);
        if (!form->error.empty() && draw_error_with_dismiss(frame, form->error)) form->error.clear();
    } else {
        flow_text(frame, approval_text(card), 13.0f, ui::TEXT);
        if (approval_has_details(card) && form) draw_request_details(card, *form);
    }
    ImGui::EndChild();

    if (error_row) {
        // The refusal of the last answer, on one line above the buttons.
        ImGui::SetCursorScreenPos(ImVec2(l.error.left, l.error.top));
        ImGui::BeginChild(("##approval-error-" + card.request_id).c_str(), ImVec2(l.error.width(), l.error.height()),
                          false, ImGuiWindowFlags_NoBackground | ImGuiWindowFlags_NoScrollbar);
        // SmallButton keeps the horizontal frame padding, so this is its full width; the refusal
        // gets what is left and the button stands at the right edge.
        const float dismiss = ImGui::CalcTextSize("Dismiss").x + ImGui::GetStyle().FramePadding.x * 2.0f;
        ui::Galley refusal = layout_line(frame, form->error, 11.5f, ui::ERROR_ROSE,
                                         std::max(l.error.width() - dismiss - kApprovalButtonGap, 1.0f));
        // The child's own draw list, not painter, which belongs to the desk's window.
        ui::paint_galley(*ImGui::GetWindowDrawList(), {l.error.left, l.error.top + 4.0f}, refusal, frame.fonts());
        ImGui::SetCursorPosX(std::max(l.error.width() - dismiss, 0.0f));
        if (ImGui::SmallButton("Dismiss")) form->error.clear();
        ImGui::EndChild();
    }
    // Without a form a question shows its plain text and its own buttons, and the send button is
    // not drawn.
    if (card.questions && form) {
        ImGui::SetCursorScreenPos(ImVec2(l.send.left, l.send.top));
        if (ImGui::Button(std::string(kSendAnswers).c_str(), ImVec2(l.send.width(), l.send.height())))
            sent = build_question_answers(card.request_id, *card.questions, form->state_for(approval_card_key(card)));
        if (sent) answer = answers_from_card(card, std::move(*sent));
    }
    for (std::size_t i = 0; i < card.buttons.size(); ++i) {
        const auto& button = card.buttons[i];
        ImGui::SetCursorScreenPos(ImVec2(l.buttons[i].left, l.buttons[i].top));
        // The index keeps two buttons with the same label apart for ImGui.
        ImGui::PushID(static_cast<int>(i));
        if (ImGui::Button(button.label.c_str(), ImVec2(l.buttons[i].width(), l.buttons[i].height())))
            answer = answer_from_card(card, button);
        // The hover text goes through "%s" so that percent signs in it are not read as a format.
        if (!button.hover.empty() && ImGui::IsItemHovered()) ImGui::SetTooltip("%s", button.hover.c_str());
        ImGui::PopID();
    }
    return answer;
}

}  // namespace vantoril::window::view
