#pragma once
// Shared containers: cards, rows and dividers. Each reserves empty shape
// slots, runs the caller's content, then fills the slots with backgrounds
// sized to the content, so the backgrounds lie beneath it.
#include <imgui.h>

#include <optional>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>

#include "ui/widgets.h"
#include "ui/color.h"
#include "ui/geometry.h"

namespace vantoril::ui {
class Frame;
}

namespace vantoril::ui {

// Empty shape slots reserved in a painter; what is painted into a slot is
// drawn beneath everything painted after the reservation. Slots are numbered
// from 1 in the order reserved. The slots join the painter when the object
// is destroyed or `finish` is called, which must happen before the window
// that owns the painter ends.
class ShapeSlots {
public:
    ShapeSlots(ImDrawList& painter, int count);
    ~ShapeSlots();
    ShapeSlots(const ShapeSlots&) = delete;
    ShapeSlots& operator=(const ShapeSlots&) = delete;

    int count() const { return count_; }
    ImDrawList& painter() { return painter_; }

    // Runs `paint` with the painter directed into the slot (1 to count);
    // other slots are ignored.
    template <class F>
    void fill(int slot, F&& paint) {
        if (slot < 1 || slot > count_ || finished_) return;
        splitter_.SetCurrentChannel(&painter_, slot - 1);
        std::forward<F>(paint)(painter_);
        splitter_.SetCurrentChannel(&painter_, count_);
    }
    void finish();

private:
    ImDrawList& painter_;
    ImDrawListSplitter splitter_;
    int count_;
    bool finished_ = false;
};

// Inner margin of a frame, in whole points.
struct Margin {
    float left = 0.0f, right = 0.0f, top = 0.0f, bottom = 0.0f;
};

// The content's result beside the container's response; containers sense
// hover only, the content senses clicks.
template <class T>
struct InnerResponse {
    T inner;
    Response response;
};

// Lays out content inside a margin at the cursor: the content sees the
// available width less the margins; the frame is registered as one item.
class FrameScope {
public:
    // `fill_width`: the content spans the whole available width.
    explicit FrameScope(Margin margin, bool fill_width = false);
    ui::Rect end();  // the frame's full rectangle

private:
    Margin margin_;
    ImVec2 start_;
    float saved_work_right_ = 0.0f;
    float saved_content_right_ = 0.0f;
};

// Content laid out top-down in an area of a fixed width whose height follows
// the content.
class WidthScope {
public:
    explicit WidthScope(float width);
    ui::Rect end();  // the area: the fixed width by the content's height

private:
    ImVec2 start_;
    float width_;
    float saved_work_right_ = 0.0f;
    float saved_content_right_ = 0.0f;
};

namespace detail {

template <class F>
auto run_content(F&& content) {
    if constexpr (std::is_void_v<std::invoke_result_t<F>>) {
        std::forward<F>(content)();
        return std::monostate{};
    } else {
        return std::forward<F>(content)();
    }
}

void fill_accent_card(ShapeSlots& slots, ui::Rect frame, ui::Color32 accent);
void fill_selectable_card(ShapeSlots& slots, ui::Rect area, bool selected, bool hovered, ui::Color32 accent);
void fill_settings_row(ShapeSlots& slots, ui::Rect frame, bool selected, bool hovered, ui::Color32 accent);
void paint_bottom_divider(ui::Rect frame);
float selectable_card_width(float right_reserve);

inline constexpr Margin kAccentCardMargin{16, 16, 12, 12};
inline constexpr Margin kSettingsRowMargin{4, 4, 9, 9};
inline constexpr Margin kDividerMargin{0, 0, 4, 4};

}  // namespace detail

// A card with an accent-tinted gradient, scan lines and a lit top edge.
template <class F>
auto paint_accent_card_frame(ui::Frame& frame, ui::Color32 accent, F&& content) {
    (void)frame;
    ShapeSlots slots(*ImGui::GetWindowDrawList(), 3);
    FrameScope scope(detail::kAccentCardMargin);
    auto inner = detail::run_content(std::forward<F>(content));
    ui::Rect rect = scope.end();
    detail::fill_accent_card(slots, rect, accent);
    return InnerResponse<decltype(inner)>{std::move(inner), Response{rect, pointer_over(rect), false}};
}

// A card filled by selection and hover; it does not sense clicks itself.
template <class F>
auto show_selectable_card(ui::Frame& frame, bool selected, ui::Color32 accent, float right_reserve, F&& content) {
    (void)frame;
    ShapeSlots slots(*ImGui::GetWindowDrawList(), 2);
    WidthScope scope(detail::selectable_card_width(right_reserve));
    auto inner = detail::run_content(std::forward<F>(content));
    ui::Rect rect = scope.end();
    bool hovered = pointer_over(rect);
    detail::fill_selectable_card(slots, rect, selected, hovered, accent);
    return InnerResponse<decltype(inner)>{std::move(inner), Response{rect, hovered, false}};
}

// A full-width row whose background reaches 14 points beyond it on both sides.
template <class F>
auto draw_selectable_settings_row(ui::Frame& frame, bool selected, ui::Color32 accent, F&& content) {
    (void)frame;
    ShapeSlots slots(*ImGui::GetWindowDrawList(), 2);
    FrameScope scope(detail::kSettingsRowMargin, true);
    auto inner = detail::run_content(std::forward<F>(content));
    ui::Rect rect = scope.end();
    bool hovered = pointer_over(rect);
    detail::fill_settings_row(slots, rect, selected, hovered, accent);
    return InnerResponse<decltype(inner)>{std::move(inner), Response{rect, hovered, false}};
}

// The row holding an elided title and detail; clicked when the title is.
Response draw_selectable_settings_row(ui::Frame& frame, bool selected, ui::Color32 accent, std::string_view title,
                                      std::optional<std::string_view> detail);

// The task board's card background in three slots the caller reserved.
void paint_raised_card_background(ShapeSlots& slots, ui::Rect card, ui::Color32 accent, float hover_amount,
                                  bool selected, bool active);

// Content with 4 points above and below and a `LINE` rule along its bottom.
template <class F>
void show_with_bottom_divider(ui::Frame& frame, F&& content) {
    (void)frame;
    FrameScope scope(detail::kDividerMargin);
    detail::run_content(std::forward<F>(content));
    detail::paint_bottom_divider(scope.end());
}

}  // namespace vantoril::ui
