#pragma once
// The card of the oldest request an agent waits on, drawn on its desk just
// above the prompt field: heading, what is asked, and one button per answer.
#include <optional>
#include <vector>

#include "ui/geometry.h"
#include "desks/agent_approvals.h"
#include "desks/agent_questions.h"

namespace vantoril::ui {
class Frame;
}

namespace vantoril::window::view {

inline constexpr float kApprovalCardHeight = 92.0f;
inline constexpr float kApprovalButtonHeight = 26.0f;
inline constexpr float kApprovalButtonGap = 8.0f;
inline constexpr float kApprovalCardPad = 12.0f;

inline constexpr float kQuestionCardMaxHeight = 360.0f;
// The text (a command, a question's form) starts this far under the card's
// top, below its title; given less than its height it scrolls, keeping this much.
inline constexpr float kApprovalTextTop = 30.0f;
inline constexpr float kApprovalTextLeast = 56.0f;
// A Codex approval's "Full request details" row, and its scroll area when open.
inline constexpr float kApprovalDetailsRowHeight = 24.0f;
inline constexpr float kApprovalDetailsHeight = 150.0f;
// What open details keep of their height when the conversation needs the room.
inline constexpr float kApprovalDetailsLeastHeight = 72.0f;
// An approval's line for the refusal of its last answer, with "Dismiss".
inline constexpr float kApprovalErrorRowHeight = 24.0f;

// Whether the card is a Codex approval, which offers its full request details.
bool approval_has_details(const ApprovalCard& card);
// The card's height at `width`: an approval's grows by a row for each row
// its buttons wrap onto, by its details when `details_open` and by the
// refusal's line with `error_row`; a question's grows for its form.
float approval_card_height(const ApprovalCard& card, float width, bool details_open = false, bool error_row = false);
// The least of it: the title, a few lines of its text (more of open
// details) and every row of its buttons; the text scrolls between them.
float approval_card_least_height(const ApprovalCard& card, float width, bool details_open = false,
                                 bool error_row = false);
// Whether the card shows the refusal line: an approval's buttons were refused
// and the text is kept in `form` (a question's form shows its own).
bool approval_error_row(const ApprovalCard& card, const QuestionForm* form);
// Where the card's parts lie in `card`: the title at the top and the rows of
// buttons at the foot keep their places; the text between them scrolls.
struct ApprovalCardLayout {
    ui::Rect title;
    ui::Rect text;
    ui::Rect error;                 // the refusal's line; empty without one
    ui::Rect send;                  // a question's "Send answers"; empty otherwise
    std::vector<ui::Rect> buttons;  // the card's own buttons, in its order
};
ApprovalCardLayout approval_card_layout(ui::Rect card, const ApprovalCard& shown, bool error_row);

// The card's place inside the desk's area, without a task panel above it;
// `settings`: the drawer has its provider settings row.
ui::Rect agent_desk_approval_rect(ui::Rect area, const ApprovalCard& card, bool settings = true);
// The buttons' places inside the card, left to right in rows that wrap.
std::vector<ui::Rect> approval_button_rects(ui::Rect card, const ApprovalCard& shown, ui::Frame* frame);

// Draws the card in its place `rect` inside the desk's window; the answer a
// click gave. A question's form keeps its answers in `form` (no form: only
// the buttons), and the refusal of the last answer, shown until dismissed.
std::optional<ApprovalAnswer> draw_agent_desk_approval(ui::Frame& frame, ui::Rect rect, const ApprovalCard& card,
                                                       QuestionForm* form = nullptr);

}  // namespace vantoril::window::view
