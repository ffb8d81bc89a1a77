/*
 * Draws the strip of pending notices in one immediate-mode pass and reports what the user did,
 * without applying any of it. update_notification_strip is the outer step: it arranges the cards'
 * slots from the placement kept between frames, has the strip drawn, and stores the pointer state
 * and card widths for the next frame. draw_notification_strip computes the areas, then draws the
 * header, the row of cards and the toggle button, noting clicks as indices into model.notices.
 * Cards with a decision offer and the other cards take separate layouts, but both go through
 * draw_card_body, which decides whether a click belongs to the card or to one of its controls.
 */
#include "shell/view/notification_strip.h"

#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>

#include "base/text.h"
#include "ui/frame.h"
#include "ui/painters.h"
#include "ui/palette.h"
#include "core/inspector_card.h"
#include "core/text_fit.h"
#include "ui/panel.h"

namespace vantoril::window::view {
namespace {

// Fits the text to the line's width and paints it at the left edge, centred on the line's height.
// It goes straight to the draw list, so the layout cursor does not move.
void paint_line(ui::Frame& frame, ImDrawList& painter, ui::Rect line, std::string_view text, float size,
                ui::Color32 color) {
    ui::Galley galley = fit_text_galley(frame, text, size, color, line.width());
    ui::paint_galley(painter, {line.left, line.center().y - galley.size.y * 0.5f}, galley, frame.fonts());
}

// One notice: icon and title on the first line; the sentence and a request's
// answer buttons on the second. Painted into the card's measured lines rather
// than a child layout, so a card is exactly as high as the strip's row allows.
void draw_card_lines(ui::Frame& frame, const Notice& notice, ui::Rect card, ui::Rect title_line, ui::Rect body_line) {
    ImDrawList& painter = *ImGui::GetWindowDrawList();
    painter.AddRectFilled(im({card.left, card.top}), im({card.right, card.bottom}), col(kCardFill), 6.0f);
    painter.AddRect(im({card.left, card.top}), im({card.right, card.bottom}), col(kCardBorder), 6.0f, 0, 1.0f);
    ui::Galley icon = layout_line(frame, notice.icon, 11.5f, notice.accent);
    ui::Galley title = fit_text_galley(frame, notice.title, 11.5f, ui::TEXT,
                                       std::max(title_line.width() - icon.size.x - 6.0f, 1.0f));
    // The icon is painted at the title's top too, so the two share one height instead of each
    // being centred by itself.
    const float title_y = title_line.center().y - title.size.y * 0.5f;
    ui::paint_galley(painter, {title_line.left, title_y}, icon, frame.fonts());
    ui::paint_galley(painter, {title_line.left + icon.size.x + 6, title_y}, title, frame.fonts());
    // A layout can leave no room for the sentence; below a width of 1 it is not painted at all.
    if (body_line.width() >= 1.0f) {
        ui::Galley body = fit_text_galley(frame, notice.body, 10.5f, kStripMutedText, body_line.width());
        ui::paint_galley(painter, {body_line.left, body_line.center().y - body.size.y * 0.5f}, body, frame.fonts());
    }
}

// A card: its frame and lines, the caller's controls (which return whether
// one took the click), then the whole body sensing clicks under "card-body"
// after them. True when the body was clicked and no control took the click.
bool draw_card_body(ui::Frame& frame, const Notice& notice, ui::Rect card, ui::Rect title_line, ui::Rect body_line,
                    const std::function<bool()>& controls, bool senses = true) {
    draw_card_lines(frame, notice, card, title_line, body_line);
    // Runs before the body's area is submitted, and runs even when `senses` is false, because the
    // controls must be drawn either way.
    const bool consumed = controls();
    if (!senses) return false;
    const ImVec2 back = ImGui::GetCursorScreenPos();
    // The body's area covers the whole card, so the cursor jumps to the card's corner and is then
    // put back where the controls left it. The callers rely on that position to reserve the card's
    // space.
    ImGui::SetCursorScreenPos(ImVec2(card.left, card.top));
    const Sensed body = sense_area("card-body", {card.width(), card.height()});
    ImGui::SetCursorScreenPos(back);
    return body.clicked && !consumed;
}

// The label cut with "…" to the button's width.
std::string fitted_label(std::string_view label, float width) {
    // The measured view is a piece of the label and need not end in a zero byte, hence the
    // explicit end pointer.
    return fit_text(label, std::max(width - kStripCardButtonPadX, 1.0f),
                    [](std::string_view t) { return ImGui::CalcTextSize(t.data(), t.data() + t.size()).x; });
}

// The header column, one line under the other: the title, the counts and,
// when there is one, the status sentence. True when the sentence was clicked.
bool draw_strip_header(ui::Frame& frame, const StripAreas& areas, std::size_t first_count, std::size_t second_count,
                       std::size_t need_input, std::size_t starting, std::string_view status_text, bool remote) {
    ImDrawList& painter = *ImGui::GetWindowDrawList();
    paint_line(frame, painter, areas.title_line, kStripTitle, kStripTitleSize, kStripMutedText);
    paint_line(frame, painter, areas.summary_line,
               strip_summary(first_count, second_count, need_input, starting, remote),
               kStripInfoSize, strip_summary_attention(need_input, remote) ? kStripAttention : kStripMutedText);
    if (!status_text.empty()) {
        // Laid out before the line is divided, because the label's width decides how much of the
        // status line the details button takes from the text.
        const ui::Galley label = layout_line(frame, kStatusDetailsLabel, kStripInfoSize, ui::TEXT);
        const StatusLineParts parts = status_line_parts(areas.status_line, label.size.x);
        ImGui::SetCursorScreenPos(ImVec2(parts.text.left, parts.text.top));
        Sensed status = sense_area("status-line", {parts.text.width(), parts.text.height()});
        paint_line(frame, painter, parts.text, status_text, kStripInfoSize, kStripErrorLine);
        if (status.hovered) ImGui::SetTooltip("%s", std::string(kStatusLineHover).c_str());
        // The visible way to the whole text.
        const ui::Rect& b = parts.details;
        ImGui::SetCursorScreenPos(ImVec2(b.left, b.top));
        Sensed details = sense_area("status-details", {b.width(), b.height()});
        painter.AddRectFilled(im({b.left, b.top}), im({b.right, b.bottom}),
                              col(details.hovered ? ui::SURFACE_HOVER : kChipFill), 3.0f);
        painter.AddRect(im({b.left, b.top}), im({b.right, b.bottom}), col(kCardBorder), 3.0f, 0, 1.0f);
        // The label is centred without being fitted, so if it is wider than its button the clip
        // cuts it at both sides.
        ImGui::PushClipRect(im({b.left, b.top}), im({b.right, b.bottom}), true);
        ui::paint_galley(painter, {b.center().x - label.size.x * 0.5f, b.center().y - label.size.y * 0.5f}, label,
                         frame.fonts());
        ImGui::PopClipRect();
        if (details.hovered) ImGui::SetTooltip("%s", std::string(kStatusDetailsHover).c_str());
        // The sentence and its button lead to the same result; the caller cannot tell which one
        // was clicked.
        return status.clicked || details.clicked;
    }
    return false;
}

// A card's controls are known by its notice's key, so that they keep their
// state when an earlier card goes.
class NoticeIdScope {
public:
    // Pushes the key for the lifetime of the object, so the pop also happens on the loop's
    // `continue` paths. Copying is deleted because a second destructor would pop an id it never
    // pushed.
    explicit NoticeIdScope(const Notice& notice) { ImGui::PushID(notice.key.c_str()); }
    ~NoticeIdScope() { ImGui::PopID(); }
    NoticeIdScope(const NoticeIdScope&) = delete;
    NoticeIdScope& operator=(const NoticeIdScope&) = delete;
};

}  // namespace

// Measures each candidate by laying it out at the final size and colour, so the width that passed
// the fit is the width that gets painted. A negative max_width counts as 0.
ui::Galley fit_text_galley(ui::Frame& frame, std::string_view text, float size, ui::Color32 color, float max_width) {
    const std::string fitted = fit_text(text, std::max(max_width, 0.0f), [&](std::string_view t) {
        return layout_line(frame, t, size, color).size.x;
    });
    return layout_line(frame, fitted, size, color);
}

// The row is a local that ends with this call, so `contents` must not keep the reference. The
// chips are placed by it in the order they ask for their place.
void strip_row(ui::Vec2 at, float width, const std::function<void(StripRow&)>& contents) {
    StripRow row(at, width, ImGui::GetFrameHeight());
    contents(row);
}

bool paint_chip(ui::Frame& frame, StripRow& row, std::string_view id, std::string_view text, ui::Color32 color,
                float width) {
    // With a padding of 18 and a minimum of 24, a width of 100 gives the label 82 and the chip
    // stays 100 wide. A width of 30 still gives the label 24, and a label that fills it makes the
    // chip 42 wide, more than was asked for.
    const ui::Galley label = fit_text_galley(frame, text, kStripDecisionLabelSize, color,
                                             std::max(width - kStripDecisionPadX, kStripCardButtonMinWidth));
    const ui::Rect r =
        row.place({std::max(width, label.size.x + kStripDecisionPadX), label.size.y + kStripDecisionPadY});
    ImGui::SetCursorScreenPos(ImVec2(r.left, r.top));
    ImGui::PushID(id.data(), id.data() + id.size());
    // Dear ImGui asserts on an invisible button of size zero, so both sides are at least 1.
    const bool clicked =
        ImGui::InvisibleButton("##chip", ImVec2(std::max(r.width(), 1.0f), std::max(r.height(), 1.0f)));
    ImGui::PopID();
    // Both queries refer to the last submitted item, the invisible button. The painting below
    // submits no item, which lets the caller ask IsItemHovered for the chip's tooltip after this
    // function returns.
    const bool lit = ImGui::IsItemHovered() || ImGui::IsItemActive();
    ImDrawList& painter = *ImGui::GetWindowDrawList();
    painter.AddRectFilled(im({r.left, r.top}), im({r.right, r.bottom}), col(lit ? kChipFillActive : kChipFill), 4.0f);
    ui::paint_galley(painter, {r.center().x - label.size.x * 0.5f, r.center().y - label.size.y * 0.5f}, label,
                     frame.fonts());
    return clicked;
}

// Every index in the result refers to model.notices as passed in, so the caller must apply it
// before that list changes. Only clicks are recorded; neither the model nor the notices are
// altered.
StripActions draw_notification_strip(ui::Frame& frame, ui::Rect strip, const StripModel& model) {
    frame.begin_widgets();
    StripActions actions;
    // Tested before the panel opens and with clipping off, so the plain rectangle counts,
    // including gaps between cards.
    actions.pointer_inside = ImGui::IsMouseHoveringRect(im({strip.left, strip.top}), im({strip.right, strip.bottom}), false);
    std::vector<StripSlot> slots(model.slots.begin(), model.slots.end());
    // Without an arrangement each notice gets a slot in its own order. The width 0 stands for "not
    // drawn yet" and is replaced by the layout's item width where a width is needed.
    if (slots.empty())
        for (std::size_t i = 0; i < model.notices.size(); ++i) slots.push_back({i, 0.0f});
    // Counts slots, not notices, so the place of a card that went still takes up room in the shown
    // and hidden counts.
    const NotificationList list = notification_list(slots.size(), model.expanded);
    const StripLayout layout = layout_notification_strip(strip.width() - 2 * kStripMarginX, list.hidden_count,
                                                         model.expanded, model.remote);
    const StripAreas areas = strip_areas(strip, layout);

    PanelWindow panel("##notification-strip", strip);
    ImDrawList& painter = *ImGui::GetWindowDrawList();
    painter.AddRectFilled(im({strip.left, strip.top}), im({strip.right, strip.bottom}), col(kStripFill));
    // The brand bar just above the strip.
    ImGui::PushClipRect(ImVec2(strip.left, strip.top - kBrandBarAbove), ImVec2(strip.right, strip.bottom), false);
    // The bar begins above strip.top, outside the panel. The clip rectangle around it is pushed
    // without intersecting the current one, as otherwise the panel's own clipping would cut the
    // bar away.
    ui::paint_brand_gradient_bar(painter, {strip.left, strip.top - kBrandBarAbove, strip.right,
                                           strip.top - kBrandBarAbove + kBrandBarHeight});
    ImGui::PopClipRect();

    // The header column.
    actions.status_clicked = draw_strip_header(frame, areas, model.running_terminals, model.live_agents,
                                               model.need_input, model.starting, model.status_text, model.remote);

    // A rule between the header and the list: the strip is one row, so it
    // stands upright between the header column and the cards.
    const float rule_x = areas.header.right + kStripColumnGap * 0.5f;
    painter.AddRectFilled(ImVec2(rule_x, areas.inner.top), ImVec2(rule_x + 1.0f, areas.inner.bottom), col(ui::LINE));

    // The expanded list is drawn here in the strip's own list area, whose
    // width comes from the strip's layout (never negative); there is no
    // separate list window to size.
    if (list.shown_count == 0) {
        paint_line(frame, painter, {areas.list.left, areas.list.top, areas.list.right, areas.list.top + 18.0f},
                   layout.empty_text, kStripEmptyTextSize, kStripMutedText);
    } else {
        // The cards in one row, scrolling sideways when they do not fit.
        ImGui::SetCursorScreenPos(ImVec2(areas.list.left, areas.list.top));
        const float list_height = notification_list_height(areas.list.height(), areas.inner.bottom - areas.list.top);
        ImGui::BeginChild("##notification-cards", ImVec2(areas.list.width(), list_height), false,
                          ImGuiWindowFlags_NoBackground | ImGuiWindowFlags_HorizontalScrollbar);
        // `s` counts slots while `i` counts notices, and they part once a card has gone: with
        // slots for notice 0, nothing, and notice 1, the third slot draws notice 1. Each pass
        // appends one entry to slot_widths on whichever path it takes, so entry `s` is the width
        // of slot `s`.
        for (std::size_t s = 0; s < list.shown_count; ++s) {
            ImVec2 at = ImGui::GetCursorScreenPos();
            if (!slots[s].notice || *slots[s].notice >= model.notices.size()) {
                // The place of a card that went, kept while the pointer is over the strip.
                const float width = slots[s].width > 0.0f ? slots[s].width : layout.item_width;
                ImGui::Dummy(ImVec2(width, std::min(areas.list.height() - 8.0f, kStripCardHeight)));
                actions.slot_widths.push_back(width);
                ImGui::SameLine(0.0f, 8.0f);
                continue;
            }
            const std::size_t i = *slots[s].notice;
            const NoticeIdScope id(model.notices[i]);
            // The card is 8 lower than the list area at most, so in a list 50 high it cannot
            // exceed 42 even if the standard card height is larger.
            ui::Rect card{at.x, at.y, at.x + layout.item_width,
                          at.y + std::min(areas.list.height() - 8.0f, kStripCardHeight)};
            const auto* request = std::get_if<RequestNoticeSource>(&model.notices[i].source);
            // A Codex approval, an ACP permission or an agent's question shows
            // its decision row; other request cards one button per option.
            std::vector<DecisionButton> buttons;
            // The offer decides the layout as well as the buttons. A notice with an offer takes
            // the decision row and ends its pass there; plain options and a task review's buttons
            // go on to the simpler card below.
            const auto offer = decision_offer_of(model.notices[i]);
            if (offer) buttons = approval_decision_buttons(*offer);
            else if (request)
                for (const auto& option : request->options)
                    buttons.push_back({"", option.id, option.name, option.name, DecisionActionKind::None, option.id});
            else if (model.notices[i].kind == NoticeKind::TaskReview)
                buttons = approval_decision_buttons({DecisionRequestKind::Other, {}, {}, false, true});
            if (offer) {
                // The decision row under the title and the sentence, two
                // buttons of half the card's content to a line.
                std::vector<ui::Vec2> sizes;
                for (const DecisionButton& b : buttons) {
                    const ui::Vec2 size = layout_line(frame, b.label, kStripDecisionLabelSize, ui::TEXT).size;
                    // Rounded up so that a label never gets less than it needs: 41.2 becomes 42.
                    sizes.push_back({std::ceil(size.x), size.y});
                }
                const StripDecisionLayout d = strip_decision_card_layout({at.x, at.y}, layout.item_width, sizes);
                // Only the first card really drawn sets this; an empty place before it does not
                // count.
                if (!actions.first_card_rect) actions.first_card_rect = d.card;
                // Any button of the row handles the click, so the card body does not react.
                bool handled = false;
                auto chips = [&] {
                    // One row per line of the decision row.
                    for (std::size_t first = 0; first < buttons.size();) {
                        // Collects neighbouring buttons with the same top into one row: tops 20,
                        // 20 and 44 give buttons 0 and 1 a row and button 2 another. `end` starts
                        // past `first`, so each round takes at least one button and the loop ends.
                        std::size_t end = first + 1;
                        while (end < buttons.size() && d.buttons[end].top == d.buttons[first].top) ++end;
                        const ui::Rect& lead = d.buttons[first];
                        strip_row({lead.left, lead.top}, d.title_line.right - lead.left, [&](StripRow& row) {
                            for (std::size_t b = first; b < end; ++b) {
                                const DecisionButton& button = buttons[b];
                                // Kind and key together form the chip's id, so equal labels in one
                                // card stay separate controls.
                                if (paint_chip(frame, row, button.kind + "/" + button.key, button.label, ui::TEXT,
                                               d.buttons[b].width())) {
                                    // Set for every click, also when the button's action matches
                                    // none of the cases below, so such a click does not fall
                                    // through to the card's body.
                                    handled = true;
                                    if (button.action == DecisionActionKind::OpenSource) actions.open_source = i;
                                    else if (button.action == DecisionActionKind::OpenTask) actions.card_body = i;
                                    else if (request && button.action != DecisionActionKind::None)
                                        actions.answer = std::make_pair(i, button.value);
                                }
                                // Refers to the chip just painted, so no other item may be
                                // submitted between paint_chip and this test.
                                if (ImGui::IsItemHovered() && !button.hover.empty())
                                    ImGui::SetTooltip("%s", button.hover.c_str());
                            }
                        });
                        first = end;
                    }
                    return handled;
                };
                if (draw_card_body(frame, model.notices[i], d.card, d.title_line, d.body_line, chips))
                    actions.card_body = i;
                // The chips moved the cursor about. Going back to the card's corner and reserving
                // its full size gives the scroll area the right width, and SameLine then sets the
                // next card 8 further right.
                ImGui::SetCursorScreenPos(at);
                ImGui::Dummy(ImVec2(d.card.width(), d.card.height()));
                actions.slot_widths.push_back(d.card.width());
                ImGui::SameLine(0.0f, 8.0f);
                continue;
            }
            std::vector<float> widths;
            for (const DecisionButton& b : buttons) widths.push_back(ImGui::CalcTextSize(b.label.c_str()).x);
            // The layout needs the labels' natural widths first; the button rectangles it returns
            // may be narrower, which is why the labels are fitted again when drawn.
            const StripCardLayout l = strip_card_layout(card, widths);
            if (!actions.first_card_rect) actions.first_card_rect = card;
            auto controls = [&] {
                // This area covers the whole card and is sensed here instead of in draw_card_body,
                // so a click is reported as `details` and not as `card_body`.
                if (model.notices[i].kind == NoticeKind::UnreadFile) {
                    // Its path and reason rarely fit: the whole text on hover, and on a click to copy.
                    const Sensed body = sense_area("unread-file", {card.width(), card.height()});
                    if (body.hovered) ImGui::SetTooltip("%s", unread_file_details(model.notices[i]).c_str());
                    if (body.clicked) actions.details = i;
                    ImGui::SetCursorScreenPos(at);
                }
                if (!buttons.empty()) {
                    // Bounded by both lists: a button for which the layout gave no rectangle is
                    // not drawn.
                    for (std::size_t b = 0; b < buttons.size() && b < l.buttons.size(); ++b) {
                        const DecisionButton& button = buttons[b];
                        const ui::Rect r = l.buttons[b];
                        ImGui::SetCursorScreenPos(ImVec2(r.left, r.top));
                        // The id comes from kind and key, because two long labels may be cut to
                        // the same text.
                        ImGui::PushID((button.kind + "/" + button.key).c_str());
                        ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(2.0f, 1.0f));
                        const std::string label = fitted_label(button.label, r.width()) + "##answer";
                        if (ImGui::Button(label.c_str(), ImVec2(r.width(), r.height()))) {
                            switch (button.action) {
                            case DecisionActionKind::OpenSource: actions.open_source = i; break;
                            case DecisionActionKind::OpenTask: actions.card_body = i; break;
                            case DecisionActionKind::AnswerCodexApproval:
                            case DecisionActionKind::AnswerAcpPermission:
                            case DecisionActionKind::None:
                                // For a request, None still counts as an answer when the notice
                                // has no decision offer: its buttons were then made from the
                                // request's options, and the value is the option's id. Without a
                                // request the button belongs to a task's card.
                                if (request && (button.action != DecisionActionKind::None || !decision_offer_of(model.notices[i])))
                                    actions.answer = std::make_pair(i, button.value);
                                else if (!request) actions.dismiss = i;  // "OK" on a task's card
                                break;
                            default: break;
                            }
                        }
                        ImGui::PopStyleVar();
                        // Asked after the style is popped but before anything else is submitted,
                        // so it still refers to the button.
                        if (ImGui::IsItemHovered() && !button.hover.empty()) ImGui::SetTooltip("%s", button.hover.c_str());
                        ImGui::PopID();
                    }
                    ImGui::SetCursorScreenPos(at);
                }
                // Compares with `i` because `actions` is shared by all cards: a click noted for
                // card 0 must not count as taken by card 2. `details` needs no test, since the
                // body of an unread file's card is not sensed.
                return actions.open_source == i || actions.card_body == i || actions.dismiss == i ||
                       (actions.answer && actions.answer->first == i);
            };
            // An unread file's card senses its clicks itself, for its details.
            if (draw_card_body(frame, model.notices[i], card, l.title_line, l.body_line, controls,
                               model.notices[i].kind != NoticeKind::UnreadFile))
                actions.card_body = i;
            // Expects the cursor at the card's corner: the controls return it to `at` whenever
            // they moved it, and draw_card_body restores what it found.
            ImGui::Dummy(ImVec2(layout.item_width, card.height()));
            actions.slot_widths.push_back(layout.item_width);
            ImGui::SameLine(0.0f, 8.0f);
        }
        // EndChild is due whatever BeginChild returned, and no path in the loop leaves the
        // function before it.
        ImGui::EndChild();
    }
    if (list.toggle != NotificationToggle::None) {
        ImGui::SetCursorScreenPos(ImVec2(areas.toggle.left + 4.0f, areas.toggle.top));
        std::string label = notification_toggle_label(list);
        // "Show less" is a small button: no padding above and below its label.
        const bool small = list.toggle == NotificationToggle::ShowLess;
        if (small) ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(ImGui::GetStyle().FramePadding.x, 0.0f));
        // Height 0 lets Dear ImGui derive the height from the label and the frame padding, which
        // is why the smaller padding is pushed around this call only.
        if (ImGui::Button(label.c_str(), ImVec2(areas.toggle.width() - 4.0f, 0.0f))) actions.toggle = true;
        if (small) ImGui::PopStyleVar();
        // Read directly after the button, as these calls describe the last submitted item.
        actions.toggle_rect = ui::Rect{ImGui::GetItemRectMin().x, ImGui::GetItemRectMin().y, ImGui::GetItemRectMax().x,
                                       ImGui::GetItemRectMax().y};
        if (list.toggle == NotificationToggle::ShowMore && ImGui::IsItemHovered())
            ImGui::SetTooltip("%s", std::string(kShowMoreHover).c_str());
    }
    return actions;
}

// Takes the model by value because it replaces the slots in it. The pointer state used for
// arranging is that of the previous frame, as this frame's is known only after drawing; the places
// therefore react one frame late.
StripActions update_notification_strip(ui::Frame& frame, ui::Rect place, StripModel model, StripPlacement& placement,
                                       const DrawStrip& draw) {
    std::vector<std::string> keys;
    keys.reserve(model.notices.size());
    for (const Notice& n : model.notices) keys.push_back(n.key);
    // model.slots is only a view of this vector, so the vector has to live until `draw` has
    // returned.
    const std::vector<StripSlot> slots = placement.places.arrange(keys, placement.pointer_inside);
    model.slots = slots;
    StripActions acts = draw(frame, place, model);
    placement.pointer_inside = acts.pointer_inside;
    // The widths come in slot order, matching the arrangement made above in the same call.
    placement.places.remember_widths(acts.slot_widths);
    return acts;
}

}  // namespace vantoril::window::view
