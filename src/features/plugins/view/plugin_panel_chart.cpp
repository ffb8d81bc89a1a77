// Charts and canvases of a plugin's panel, painted with the window's draw list.
#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "features/plugins/view/plugin_panel_view.h"
#include "features/plugins/view/plugin_panel_palette.h"
#include "ui/arc_points.h"
#include "ui/fonts.h"
#include "ui/frame.h"
#include "ui/widgets.h"

namespace vantoril::plugins::view {

using namespace palette;
using ui::Color32;

namespace {

// Colours for series without a usable accent. colour_of wraps with a literal 6, so the count here
// and that number must change together.
constexpr Color32 kPalette[] = {{0, 237, 255, 255},  {255, 74, 196, 255}, {182, 83, 255, 255},
                                {144, 238, 144, 255}, {255, 255, 0, 255}, {255, 128, 128, 255}};

// Falls back to the current font, so callers can use the result without a null check.
ImFont* font_of(ui::Frame& frame, float size) {
    ImFont* font = frame.fonts().font(ui::FontFamily::Proportional, size);
    return font ? font : ImGui::GetFont();
}

// Measures a single unwrapped line. It picks the font in the same way as paint, so centring and
// right alignment fit what is drawn.
ImVec2 measure(ui::Frame& frame, std::string_view text, float size) {
    return font_of(frame, size)->CalcTextSizeA(size, std::numeric_limits<float>::max(), 0.0f, text.data(),
                                               text.data() + text.size());
}

void paint(ui::Frame& frame, ImDrawList& painter, ImVec2 at, std::string_view text, float size, Color32 color) {
    painter.AddText(font_of(frame, size), size, at, col(color), text.data(), text.data() + text.size());
}

bool finite(float v) { return std::isfinite(v); }

}  // namespace

// The match is exact; an empty or unknown word aligns left.
ui::TextAnchor canvas_text_anchor(std::string_view align) {
    if (align == "right") return ui::TextAnchor::Right;
    if (align == "center") return ui::TextAnchor::Center;
    return ui::TextAnchor::Left;
}

// Picks a round step no smaller than span / count, then lists its multiples within the range. For
// 0 to 10 and count 4 the raw step is 2.5, which is itself allowed, giving 0, 2.5, 5, 7.5, 10. For
// -0.8 to 10.8 the raw step is 2.9, so 5 is used, giving 0, 5, 10. As the step may be rounded up,
// there can be fewer ticks than asked for.
std::vector<double> nice_axis_ticks(double min, double max, int count) {
    const double span = max - min;
    // An empty, reversed or non-finite range would break the logarithm below, so it gets its lower
    // end as the only tick.
    if (!(std::isfinite(span) && span > 0.0) || count <= 0) return {min};
    const double raw = span / count;
    const double base = std::pow(10.0, std::floor(std::log10(raw)));
    // Used when rounding in the logarithm leaves no multiple at or above the raw step.
    double step = 10.0 * base;
    for (double m : {1.0, 2.0, 2.5, 5.0, 10.0})
        if (m * base >= raw) {
            step = m * base;
            break;
        }
    std::vector<double> ticks;
    const double first = std::ceil(min / step);
    for (int i = 0; i < 64; ++i) {
        // Each tick is computed from its index rather than by adding up steps, so rounding errors
        // do not pile up. The small tolerance keeps a last tick that rounding pushed just past the
        // maximum, and the loop's limit bounds the list.
        const double v = (first + i) * step;
        if (v > max + step * 1e-9) break;
        ticks.push_back(v);
    }
    return ticks;
}

void draw_plugin_chart(ui::Frame& frame, const ChartBlock& chart) {
    const float height = chart.height ? static_cast<float>(*chart.height) : 220.0f;
    const float width = std::max(ImGui::GetContentRegionAvail().x, 80.0f);
    const ImVec2 at = ImGui::GetCursorScreenPos();
    const ui::Rect area{at.x, at.y, at.x + width, at.y + height};
    // Reserves the chart's space and is the item the hover check asks about, so nothing may come
    // between the two lines.
    ImGui::Dummy(ImVec2(width, height));
    const bool hovered = ImGui::IsItemHovered();
    ImDrawList& painter = *ImGui::GetWindowDrawList();
    painter.AddRectFilled(ImVec2(area.left, area.top), ImVec2(area.right, area.bottom), col(kSurface), 6.0f);

    // One list for each series, even when it ends up empty, so that an index into `points` is also
    // the index into chart.series for its colour and name.
    std::vector<std::vector<std::array<double, 2>>> points;
    double x_min = std::numeric_limits<double>::infinity(), x_max = -x_min;
    double y_min = x_min, y_max = -x_min;
    for (const Series& s : chart.series) {
        auto& list = points.emplace_back();
        for (const auto& p : series_points(s)) {
            if (!std::isfinite(p[0]) || !std::isfinite(p[1])) continue;  // never drawn
            list.push_back(p);
            x_min = std::min(x_min, p[0]);
            x_max = std::max(x_max, p[0]);
            y_min = std::min(y_min, p[1]);
            y_max = std::max(y_max, p[1]);
        }
    }
    // The minimum is still infinite only if no series had a finite point; the divisions below need
    // a real range.
    if (!std::isfinite(x_min)) {
        const ImVec2 extent = measure(frame, "no data", 12.0f);
        const ui::Vec2 c = area.center();
        paint(frame, painter, ImVec2(c.x - extent.x * 0.5f, c.y - extent.y * 0.5f), "no data", 12.0f, kDim);
        return;
    }
    constexpr double kEpsilon = std::numeric_limits<double>::epsilon();
    // The value axis always includes zero, so bars have their base inside the plot. Values from 20
    // to 100 give 0 to 100, then -8 to 108 with the padding of 8 percent.
    double low = std::min(y_min, 0.0), high = std::max(y_max, 0.0);
    // When all the values are zero the range would be empty and map_y would divide by zero.
    if (high - low < kEpsilon) high = low + 1.0;
    const double pad = (high - low) * 0.08;
    low -= pad;
    high += pad;
    double x0 = x_min, x1 = x_max;
    // Points that share one x get a range one unit wide around it: x 5 is drawn in the middle of
    // 4.5 to 5.5.
    if (x_max - x_min < kEpsilon) {
        x0 = x_min - 0.5;
        x1 = x_max + 0.5;
    } else if (chart.kind == "bar") {
        // Half a slot beyond the first and last points, so that every bar
        // stands inside the plot, clear of the axis numbers and the edge.
        std::size_t most = 0;
        for (const auto& list : points) most = std::max(most, list.size());
        if (most > 1) {
            // Five points at x 0 to 4 give a half of 4 / 8 = 0.5 and a range of -0.5 to 4.5. One
            // unit of x is then a fifth of the plot, the same as the slot the bars are drawn in.
            const double half = (x_max - x_min) / (2.0 * static_cast<double>(most - 1));
            x0 -= half;
            x1 += half;
        }
    }
    // The left margin holds the value numbers and the bottom one the x numbers, with 12 points
    // more when there is an x label.
    const ui::Rect plot{area.left + 46.0f, area.top + 10.0f, area.right - 12.0f,
                        area.bottom - (chart.x_label.empty() ? 22.0f : 34.0f)};
    auto map_x = [&](double x) { return plot.left + static_cast<float>((x - x0) / (x1 - x0)) * plot.width(); };
    // Screen y grows downwards, so values are measured up from the bottom edge.
    auto map_y = [&](double y) { return plot.bottom - static_cast<float>((y - low) / (high - low)) * plot.height(); };

    for (double tick : nice_axis_ticks(low, high, 4)) {
        const float y = map_y(tick);
        painter.AddLine(ImVec2(plot.left, y), ImVec2(plot.right, y), col(kBorder), 1.0f);
        const std::string text = format_axis_number(tick);
        const ImVec2 extent = measure(frame, text, 10.0f);
        paint(frame, painter, ImVec2(plot.left - 6.0f - extent.x, y - extent.y * 0.5f), text, 10.0f, kDim);
    }
    auto x_tick = [&](double x, const std::string& text) {
        const ImVec2 extent = measure(frame, text, 10.0f);
        paint(frame, painter, ImVec2(map_x(x) - extent.x * 0.5f, plot.bottom + 4.0f), text, 10.0f, kDim);
    };
    if (!chart.labels.empty()) {
        const std::size_t n = chart.labels.size();
        // Up to 24 labels are all shown; beyond that they are thinned: 30 labels show every second
        // one, 100 every eighth, which makes 13. Label i belongs to x = i, not to the i-th point.
        const std::size_t every = n > 24 ? std::max<std::size_t>(n / 12, 1) : 1;
        for (std::size_t i = 0; i < n; i += every) x_tick(static_cast<double>(i), chart.labels[i]);
    } else {
        for (double tick : nice_axis_ticks(x0, x1, 6)) x_tick(tick, format_axis_number(tick));
    }
    painter.AddLine(ImVec2(plot.left, plot.bottom), ImVec2(plot.right, plot.bottom), col(kDim), 1.0f);
    painter.AddLine(ImVec2(plot.left, plot.top), ImVec2(plot.left, plot.bottom), col(kDim), 1.0f);
    if (low <= 0.0 && high >= 0.0) {
        const float y = map_y(0.0);
        painter.AddLine(ImVec2(plot.left, y), ImVec2(plot.right, y), col(Color32{96, 96, 102, 153}), 1.0f);
    }

    const bool bars = chart.kind == "bar";
    const bool scatter = chart.kind == "scatter";
    const ImVec2 mouse = ImGui::GetIO().MousePos;
    struct Pick {
        std::size_t series, point;
        ImVec2 anchor;
    };
    std::optional<Pick> pick;
    // The farthest a point may be from the mouse and still be picked. Each hit lowers it, so the
    // nearest point of all the series wins, and on a tie the one drawn later, which lies on top.
    float best = 14.0f;
    // An accent that does not parse falls back to the palette by position, so the seventh such
    // series gets the first colour again. The legend uses this too and so matches the plot.
    auto colour_of = [&](std::size_t s) {
        return parse_plugin_panel_color(chart.series[s].accent).value_or(kPalette[s % 6]);
    };
    const float series_count = static_cast<float>(std::max<std::size_t>(chart.series.size(), 1));
    for (std::size_t s = 0; s < points.size(); ++s) {
        const auto& list = points[s];
        const Color32 colour = colour_of(s);
        std::vector<ImVec2> screen;
        screen.reserve(list.size());
        // The loops below use one index for both `list` and `screen`, so the mapping has to return
        // one point for each input, in the same order.
        for (const ui::Vec2& p : ui::map_chart_points_to_rect(list, x0, x1, low, high, plot))
            screen.emplace_back(p.x, p.y);
        if (bars) {
            const float slot = plot.width() / static_cast<float>(std::max<std::size_t>(list.size(), 1));
            // The bars of one slot share 80 percent of it. With a slot of 100 and two series each
            // bar is 40 wide, and around x 50 they cover 10 to 50 and 50 to 90. The minimum of 1
            // keeps crowded bars visible.
            const float bar = std::max(slot / series_count * 0.8f, 1.0f);
            const float zero = map_y(0.0);
            for (std::size_t i = 0; i < list.size(); ++i) {
                const float left = screen[i].x - slot * 0.4f + (slot * 0.8f / series_count) * static_cast<float>(s);
                // Ordered by screen position, so a negative value gives a bar hanging down from
                // the zero line.
                const float top = std::min(zero, screen[i].y), bottom = std::max(zero, screen[i].y);
                painter.AddRectFilled(ImVec2(left, top), ImVec2(left + bar, bottom),
                                      col(ui::gamma_multiply(colour, 0.85f)), 2.0f);
                if (!hovered) continue;
                // On the bar, or near its data point (the middle of its value end).
                const bool over = mouse.x >= left - 2.0f && mouse.x <= left + bar + 2.0f && mouse.y >= top - 2.0f &&
                                  mouse.y <= bottom + 2.0f;
                // Being on the bar counts as distance 0, which beats any point that is merely
                // near.
                const float d = over ? 0.0f : std::hypot(left + bar * 0.5f - mouse.x, screen[i].y - mouse.y);
                if (d <= best) {
                    best = d;
                    pick = Pick{s, i, ImVec2(left + bar * 0.5f, top)};
                }
            }
            continue;
        }
        // A kind other than "bar" and "scatter" is drawn as a line.
        if (scatter) {
            for (const ImVec2& p : screen) painter.AddCircleFilled(p, 3.5f, col(colour));
        } else {
            // A single point makes no line and shows as a dot only. Above 60 points the dots are
            // left out and the line stands alone.
            if (screen.size() >= 2)
                painter.AddPolyline(screen.data(), static_cast<int>(screen.size()), col(colour), 0, 1.8f);
            if (screen.size() <= 60)
                for (const ImVec2& p : screen) painter.AddCircleFilled(p, 2.5f, col(colour));
        }
        if (hovered)
            for (std::size_t i = 0; i < screen.size(); ++i) {
                const float d = std::hypot(screen[i].x - mouse.x, screen[i].y - mouse.y);
                if (d <= best) {
                    best = d;
                    pick = Pick{s, i, screen[i]};
                }
            }
    }

    float position = plot.left + 4.0f;
    for (std::size_t s = 0; s < chart.series.size(); ++s) {
        const std::string& name = chart.series[s].name;
        if (name.empty()) continue;
        painter.AddCircleFilled(ImVec2(position + 4.0f, plot.top + 6.0f), 3.5f, col(colour_of(s)));
        paint(frame, painter, ImVec2(position + 11.0f, plot.top), name, 10.0f, kLight);
        // 11 points for the dot's room before the name and 11 as a gap to the next entry.
        position += measure(frame, name, 10.0f).x + 22.0f;
    }
    if (!chart.x_label.empty()) {
        const ImVec2 extent = measure(frame, chart.x_label, 10.5f);
        paint(frame, painter,
              ImVec2((plot.left + plot.right) * 0.5f - extent.x * 0.5f, area.bottom - 4.0f - extent.y),
              chart.x_label, 10.5f, kDim);
    }
    if (!chart.y_label.empty())
        paint(frame, painter, ImVec2(area.left + 4.0f, area.top + 4.0f), chart.y_label, 10.5f, kDim);

    // The tooltip is painted after everything else so that nothing in the chart covers it.
    if (!pick) return;
    const Series& series = chart.series[pick->series];
    // The pick counts within the filtered points, so it must index `points` and not the series'
    // own data, where skipped points would shift it.
    const auto& p = points[pick->series][pick->point];
    std::string text = series.name.empty() ? std::string() : series.name + " · ";
    // The horizontal position's name: the label of a whole x that has one, else x.
    const bool labelled = p[0] >= 0.0 && p[0] == std::floor(p[0]) && p[0] < static_cast<double>(chart.labels.size());
    text += labelled ? chart.labels[static_cast<std::size_t>(p[0])] : format_axis_number(p[0]);
    text += ": " + format_axis_number(p[1]);
    const ImVec2 extent = measure(frame, text, 11.0f);
    const float box_w = extent.x + 10.0f, box_h = extent.y + 6.0f;
    float left = pick->anchor.x - box_w * 0.5f;
    // The right edge is applied first and the left one last, so a box wider than the chart starts
    // at its left edge and the start of the text stays in view.
    left = std::min(left, area.right - box_w);
    left = std::max(left, area.left);
    // Puts the bottom of the box 8 points above the anchor, as the box is the text plus 6 high;
    // near the top of the chart it is pushed down instead.
    const float top = std::max(pick->anchor.y - extent.y - 14.0f, area.top);
    painter.AddRectFilled(ImVec2(left, top), ImVec2(left + box_w, top + box_h), col(kRaised), 4.0f);
    ui::stroke_rect_inside(painter, ui::Rect{left, top, left + box_w, top + box_h}, 4.0f, kDim, 1.0f);
    paint(frame, painter, ImVec2(left + 5.0f, top + 3.0f), text, 11.0f, kLight);
}

// Shapes are painted in list order, so later ones cover earlier ones. A shape with a coordinate
// that is not finite is skipped, or for a line just that point, and the rest are still drawn.
void draw_plugin_canvas(ui::Frame& frame, const CanvasBlock& canvas) {
    if (!finite(canvas.width) || !finite(canvas.height) || canvas.width <= 0.0f || canvas.height <= 0.0f) return;
    // Shrinks a canvas that is too wide but never enlarges one: 800 wide with 400 available gives
    // 0.5, and 300 wide stays at 1. The height uses the same factor, which keeps the proportions.
    const float scale = std::min(1.0f, std::max(1.0f, ImGui::GetContentRegionAvail().x) / canvas.width);
    const ImVec2 origin = ImGui::GetCursorScreenPos();
    const ImVec2 size(canvas.width * scale, canvas.height * scale);
    ImGui::Dummy(size);
    ImDrawList& painter = *ImGui::GetWindowDrawList();
    painter.AddRectFilled(origin, ImVec2(origin.x + size.x, origin.y + size.y), col(kSurface), 4.0f);
    auto at = [&](float x, float y) { return ImVec2(origin.x + x * scale, origin.y + y * scale); };
    for (const Shape& shape : canvas.shapes) {
        if (const auto* r = std::get_if<RectShape>(&shape.value)) {
            if (!finite(r->x) || !finite(r->y) || !finite(r->w) || !finite(r->h)) continue;
            // A radius that is not finite only loses the rounding; the rectangle is still drawn.
            const float radius = finite(r->radius) ? std::clamp(std::round(r->radius * scale), 0.0f, 255.0f) : 0.0f;
            const ImVec2 a = at(r->x, r->y), b = at(r->x + r->w, r->y + r->h);
            // Fill and stroke are separate: a colour that does not parse leaves out just that
            // part, so with neither the rectangle is invisible.
            if (const auto fill = parse_plugin_panel_color(r->fill)) painter.AddRectFilled(a, b, col(*fill), radius);
            if (const auto stroke = parse_plugin_panel_color(r->stroke))
                ui::stroke_rect_inside(painter, ui::Rect{a.x, a.y, b.x, b.y}, radius, *stroke, 1.2f);
        } else if (const auto* l = std::get_if<LineShape>(&shape.value)) {
            std::vector<ImVec2> screen;
            // Dropping a point joins its two neighbours directly; with fewer than two left there
            // is no line.
            for (const auto& p : l->points)
                if (finite(p[0]) && finite(p[1])) screen.push_back(at(p[0], p[1]));
            if (screen.size() < 2) continue;
            // The width shrinks by half at most: at a scale of 0.25 a width of 4 becomes 2, not 1.
            // The fallback of 1.5 is not scaled.
            const float width = finite(l->width) && l->width > 0.0f ? l->width * std::max(0.5f, scale) : 1.5f;
            const Color32 colour = parse_plugin_panel_color(l->stroke).value_or(kLight);
            painter.AddPolyline(screen.data(), static_cast<int>(screen.size()), col(colour), 0, width);
        } else if (const auto* c = std::get_if<CircleShape>(&shape.value)) {
            if (!finite(c->x) || !finite(c->y) || !finite(c->r)) continue;
            const ImVec2 centre = at(c->x, c->y);
            const float radius = c->r * scale;
            if (const auto fill = parse_plugin_panel_color(c->fill)) painter.AddCircleFilled(centre, radius, col(*fill));
            if (const auto stroke = parse_plugin_panel_color(c->stroke))
                painter.AddCircle(centre, radius, col(*stroke), 0, 1.2f);
        } else if (const auto* t = std::get_if<TextShape>(&shape.value)) {
            if (!finite(t->x) || !finite(t->y)) continue;
            // The fallback of 12 is scaled like a given size, so text keeps its proportion to the
            // shapes around it.
            const float size = (finite(t->size) && t->size > 0.0f ? t->size : 12.0f) * scale;
            const ImVec2 p = at(t->x, t->y);
            ui::paint_anchored_text(painter, ui::Vec2{p.x, p.y}, canvas_text_anchor(t->align), t->text,
                                    font_of(frame, size), size, parse_plugin_panel_color(t->color).value_or(kLight));
        }
    }
}

}  // namespace vantoril::plugins::view
