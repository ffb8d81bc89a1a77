#include "desks/view/agent_desk_approvals.h"

#include <imgui.h>

#include <algorithm>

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

float button_width(const ApprovalButton& button) {
    return std::max(90.0f, 14.0f + 7.5f * static_cast<float>(button.label.size()));
}

}  // namespace

namespace {

// The buttons' rows, each the indices of its buttons, left to right.
std::vector<std::vector<std::size_t>> button_rows(float card_width, const ApprovalCard& shown) {
    std::vector<std::vector<std::size_t>> rows;
    const float inner = std::max(card_width - 2 * kApprovalCardPad, 1.0f);
    float used = 0.0f;
    for (std::size_t i = 0; i < shown.buttons.size(); ++i) {
        const float width = std::min(button_width(shown.buttons[i]), inner);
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

float extra_rows_height(float card_width, const ApprovalCard& card) {
    const std::size_t rows = button_rows(card_width, card).size();
    return rows > 1 ? static_cast<float>(rows - 1) * (kApprovalButtonHeight + kApprovalButtonGap) : 0.0f;
}

// "Full request details": what the request names, the rule "Always approve
// matching commands" would save, and the params as the provider sent them.
void draw_request_details(const ApprovalCard& card, ui::Rect r, QuestionForm& form, float buttons_top) {
    const float inner = r.width() - 2 * kApprovalCardPad;
    const bool was_open = form.details_open.count(card.request_id) > 0;
    // The row and its area in a region of the card's width, so that the
    // header ends at the card's edge; in a card given less than its full
    // height the details scroll above the buttons.
    const float top = r.top + 48.0f;
    ImGui::SetCursorScreenPos(ImVec2(r.left + kApprovalCardPad, top));
    const float natural = kApprovalDetailsRowHeight + (was_open ? kApprovalDetailsHeight - 6.0f : 0.0f);
    const float height = std::max(std::min(natural, buttons_top - kApprovalButtonGap - top), kApprovalDetailsRowHeight);
    ImGui::BeginChild(("approval-expanded" + card.request_id).c_str(), ImVec2(inner, height), false,
                      ImGuiWindowFlags_NoBackground | ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse);
    ImGui::SetNextItemOpen(was_open, ImGuiCond_Always);
    const bool open = ImGui::CollapsingHeader("Full request details");
    if (open && !was_open) form.details_open.insert(card.request_id);
    if (!open && was_open) form.details_open.erase(card.request_id);
    if (open && was_open) {
        ImGui::BeginChild(("approval-details" + card.request_id).c_str(), ImVec2(0.0f, 0.0f), false,
                          ImGuiWindowFlags_NoBackground);
        ImGui::PushTextWrapPos(0.0f);
        for (const char* key : {"reason", "command", "cwd", "grantRoot"})
            if (const json::Value* v = card.params.find(key); v && v->is_string())
                ImGui::TextUnformatted(std::string(v->as_string()).c_str());
        if (!card.saved_rule.empty()) {
            json::Array rule;
            for (const std::string& part : card.saved_rule) rule.push_back(json::Value(part));
            ImGui::TextUnformatted("Saved rule will match commands starting with these arguments:");
            ImGui::TextUnformatted(json::write_compact(json::Value(std::move(rule))).c_str());
        }
        if (ImGui::CollapsingHeader("Technical request details"))
            ImGui::TextUnformatted(json::write_pretty(card.params).c_str());
        ImGui::PopTextWrapPos();
        ImGui::EndChild();
    }
    ImGui::EndChild();
}

}  // namespace

bool approval_has_details(const ApprovalCard& card) { return card.method.has_value() && !card.questions; }

bool approval_error_row(const ApprovalCard& card, const QuestionForm* form) {
    return !card.questions && form && !form->error.empty();
}

float approval_card_height(const ApprovalCard& card, float width, bool details_open, bool error_row) {
    if (!card.questions) {
        float height = kApprovalCardHeight + extra_rows_height(width, card);
        if (approval_has_details(card))
            height += kApprovalDetailsRowHeight + (details_open ? kApprovalDetailsHeight : 0.0f);
        if (error_row) height += kApprovalErrorRowHeight;
        return height;
    }
    float height = 52.0f + questions_form_height(*card.questions) + kApprovalCardPad;
    if (!card.buttons.empty()) height += kApprovalButtonHeight + kApprovalButtonGap + extra_rows_height(width, card);
    return std::clamp(height, kApprovalCardHeight, kQuestionCardMaxHeight);
}

float approval_card_least_height(const ApprovalCard& card, float width, bool details_open, bool error_row) {
    // Open details may scroll within the card: it keeps a few of their lines.
    if (!card.questions)
        return approval_card_height(card, width, false, error_row) +
               (details_open && approval_has_details(card) ? kApprovalDetailsLeastHeight : 0.0f);
    return std::min(approval_card_height(card, width), kApprovalCardHeight + extra_rows_height(width, card));
}

ui::Rect agent_desk_approval_rect(ui::Rect area, const ApprovalCard& card, bool settings) {
    const ui::Rect region = inspector_region(area);
    return conversation_drawer_layout(region, true, 0.0f, approval_card_height(card, region.width()), settings,
                                      drawer_card_least(card, region.width(), false))
        .card;
}

std::vector<ui::Rect> approval_button_rects(ui::Rect card, const ApprovalCard& shown, ui::Frame*) {
    std::vector<ui::Rect> out(shown.buttons.size());
    const auto rows = button_rows(card.width(), shown);
    const float inner = std::max(card.width() - 2 * kApprovalCardPad, 1.0f);
    float top = card.bottom - kApprovalCardPad - kApprovalButtonHeight -
                static_cast<float>(rows.empty() ? 0 : rows.size() - 1) * (kApprovalButtonHeight + kApprovalButtonGap);
    for (const auto& row : rows) {
        float left = card.left + kApprovalCardPad;
        for (std::size_t i : row) {
            const float width = std::min(button_width(shown.buttons[i]), inner);
            out[i] = {left, top, left + width, top + kApprovalButtonHeight};
            left += width + kApprovalButtonGap;
        }
        top += kApprovalButtonHeight + kApprovalButtonGap;
    }
    return out;
}

std::optional<ApprovalAnswer> draw_agent_desk_approval(ui::Frame& frame, ui::Rect rect, const ApprovalCard& card,
                                                       QuestionForm* form) {
    const ui::Rect r = rect;
    ImDrawList& painter = *ImGui::GetWindowDrawList();
    painter.AddRectFilled(im({r.left, r.top}), im({r.right, r.bottom}), col(ui::Color32::rgb(0x1A160C)), 10.0f);
    painter.AddRect(im({r.left, r.top}), im({r.right, r.bottom}), col(kAmber), 10.0f, 0, 1.4f);
    const float inner = r.width() - 2 * kApprovalCardPad;
    ui::Galley heading = layout_line(frame, card.heading, 13.0f, kAmber, inner);
    ui::paint_galley(painter, {r.left + kApprovalCardPad, r.top + 8.0f}, heading, frame.fonts());
    std::string what = card.summary.empty() ? card.kind_line : card.kind_line + " \u00b7 " + card.summary;
    ui::Galley line = layout_line(frame, what, 13.0f, ui::TEXT, inner);
    ui::paint_galley(painter, {r.left + kApprovalCardPad, r.top + 28.0f}, line, frame.fonts());

    std::optional<ApprovalAnswer> answer;
    const auto rects = approval_button_rects(r, card, &frame);
    const float buttons_top = rects.empty() ? r.bottom - kApprovalCardPad : rects.front().top;
    const bool error_row = approval_error_row(card, form);
    const float details_bottom = error_row ? buttons_top - kApprovalErrorRowHeight : buttons_top;
    if (approval_has_details(card) && form) draw_request_details(card, r, *form, details_bottom);
    if (error_row) {
        // The refusal of the last answer, on one line above the buttons.
        const float top = details_bottom - kApprovalButtonGap / 2.0f;
        ImGui::SetCursorScreenPos(ImVec2(r.left + kApprovalCardPad, top));
        ImGui::BeginChild(("##approval-error-" + card.request_id).c_str(), ImVec2(inner, kApprovalErrorRowHeight),
                          false, ImGuiWindowFlags_NoBackground | ImGuiWindowFlags_NoScrollbar);
        const float dismiss = ImGui::CalcTextSize("Dismiss").x + ImGui::GetStyle().FramePadding.x * 2.0f;
        ui::Galley refusal = layout_line(frame, form->error, 11.5f, ui::ERROR_ROSE,
                                         std::max(inner - dismiss - kApprovalButtonGap, 1.0f));
        ui::paint_galley(painter, {r.left + kApprovalCardPad, top + 4.0f}, refusal, frame.fonts());
        ImGui::SetCursorPosX(std::max(inner - dismiss, 0.0f));
        if (ImGui::SmallButton("Dismiss")) form->error.clear();
        ImGui::EndChild();
    }
    if (card.questions && form) {
        // The form scrolls inside the card when it is taller than the card.
        const float form_bottom =
            r.bottom - kApprovalCardPad -
            (card.buttons.empty() ? 0.0f
                                  : kApprovalButtonHeight + kApprovalButtonGap + extra_rows_height(r.width(), card));
        ImGui::SetCursorScreenPos(ImVec2(r.left + kApprovalCardPad, r.top + 50.0f));
        ImGui::BeginChild(("##question-form-" + card.request_id).c_str(),
                          ImVec2(inner, std::max(form_bottom - (r.top + 50.0f), 20.0f)), false,
                          ImGuiWindowFlags_NoBackground);
        QuestionAnswerState& state = form->state_for(approval_card_key(card));
        if (auto answers = conversation_questions_view(frame, card.request_id, *card.questions, state))
            answer = answers_from_card(card, std::move(*answers));
        if (!form->error.empty() && draw_error_with_dismiss(frame, form->error)) form->error.clear();
        ImGui::EndChild();
    }
    for (std::size_t i = 0; i < card.buttons.size(); ++i) {
        const auto& button = card.buttons[i];
        ImGui::SetCursorScreenPos(ImVec2(rects[i].left, rects[i].top));
        ImGui::PushID(static_cast<int>(i));
        if (ImGui::Button(button.label.c_str(), ImVec2(rects[i].width(), rects[i].height())))
            answer = answer_from_card(card, button);
        if (!button.hover.empty() && ImGui::IsItemHovered()) ImGui::SetTooltip("%s", button.hover.c_str());
        ImGui::PopID();
    }
    return answer;
}

}  // namespace vantoril::window::view
