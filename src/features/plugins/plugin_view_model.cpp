#include "features/plugins/plugin_view_model.h"

#include <algorithm>
#include <cmath>
#include <type_traits>
#include <utility>

#include "base/text.h"
#include "base/utf8.h"
#include "json/record.h"

namespace vantoril::plugins {

namespace {

constexpr std::size_t kMaxTableColumns = 16;
constexpr std::size_t kMaxTableRows = 500;
constexpr std::size_t kMaxTerminalArgs = 64;
constexpr std::size_t kMaxChartSeries = 16;
constexpr std::size_t kMaxChartEntries = 4096;  // values, points and labels
constexpr std::size_t kMaxShapes = 2000;
constexpr std::size_t kMaxLinePoints = 4096;
constexpr std::size_t kMaxFormFields = 24;
constexpr std::size_t kMaxColumns = 6;
constexpr std::size_t kMaxBadges = 32;
constexpr std::size_t kMaxContainerDepth = 2;

// Keeps the first n entries; `cut` records that some were left out.
template <class T> void keep_first(std::vector<T>& list, std::size_t n, bool& cut) {
    if (list.size() <= n) return;
    list.resize(n);
    cut = true;
}

template <class T> void clamp_present(std::optional<T>& value, T low, T high) {
    if (value) *value = std::clamp(*value, low, high);
}

// A number that reads as infinite or NaN (a magnitude beyond f32 reads as
// infinity) is written as null, which no reader takes back: it is replaced here.
void finite_or(float& value, float replacement) {
    if (!std::isfinite(value)) value = replacement;
}

void bound_shape(Shape& shape, bool& cut) {
    std::visit(
        [&](auto& s) {
            using S = std::decay_t<decltype(s)>;
            if constexpr (std::is_same_v<S, RectShape>) {
                finite_or(s.x, 0), finite_or(s.y, 0), finite_or(s.w, 0), finite_or(s.h, 0);
                finite_or(s.radius, 0);
            } else if constexpr (std::is_same_v<S, LineShape>) {
                keep_first(s.points, kMaxLinePoints, cut);
                for (auto& p : s.points) finite_or(p[0], 0), finite_or(p[1], 0);
                finite_or(s.width, 0);
            } else if constexpr (std::is_same_v<S, CircleShape>) {
                finite_or(s.x, 0), finite_or(s.y, 0), finite_or(s.r, 0);
            } else {
                finite_or(s.x, 0), finite_or(s.y, 0), finite_or(s.size, 0);
                cut_text(s.text);
            }
        },
        shape.value);
}

void bound_widths(std::vector<float>& widths, std::size_t n, bool& cut) {
    keep_first(widths, n, cut);
    // A weight that is not finite counts as 1 when drawn.
    for (float& w : widths) finite_or(w, 1);
}

void bound_series(Series& series, bool& cut) {
    keep_first(series.values, kMaxChartEntries, cut);
    std::erase_if(series.values, [](double v) { return !std::isfinite(v); });
    keep_first(series.points, kMaxChartEntries, cut);
    std::erase_if(series.points, [](const auto& p) { return !std::isfinite(p[0]) || !std::isfinite(p[1]); });
}

void bound_block(Block& block, std::size_t depth, bool& cut) {
    const bool nested_kept = depth < kMaxContainerDepth;
    std::visit(
        [&](auto& b) {
            using B = std::decay_t<decltype(b)>;
            if constexpr (std::is_same_v<B, HeadingBlock> || std::is_same_v<B, TextBlock> ||
                          std::is_same_v<B, MarkdownBlock> || std::is_same_v<B, StatusBlock>) {
                cut_text(b.text);
            } else if constexpr (std::is_same_v<B, TableBlock>) {
                keep_first(b.columns, kMaxTableColumns, cut);
                bound_widths(b.widths, kMaxTableColumns, cut);
                keep_first(b.rows, kMaxTableRows, cut);
                for (Row& row : b.rows) {
                    keep_first(row.cells, kMaxTableColumns, cut);
                    for (std::string& cell : row.cells) cut_text(cell);
                }
            } else if constexpr (std::is_same_v<B, ButtonBlock>) {
                cut_text(b.label), cut_text(b.prompt), cut_text(b.agent);
            } else if constexpr (std::is_same_v<B, TerminalBlock>) {
                cut_text(b.id), cut_text(b.command);
                keep_first(b.args, kMaxTerminalArgs, cut);
                clamp_present(b.height, 80u, 4000u);
            } else if constexpr (std::is_same_v<B, FileBlock>) {
                cut_text(b.path), cut_text(b.title);
            } else if constexpr (std::is_same_v<B, ChartBlock>) {
                keep_first(b.series, kMaxChartSeries, cut);
                for (Series& s : b.series) bound_series(s, cut);
                keep_first(b.labels, kMaxChartEntries, cut);
                clamp_present(b.height, 60u, 2000u);
            } else if constexpr (std::is_same_v<B, CanvasBlock>) {
                b.width = std::isfinite(b.width) ? std::clamp(b.width, 1.0f, 8192.0f) : 1.0f;
                b.height = std::isfinite(b.height) ? std::clamp(b.height, 1.0f, 8192.0f) : 1.0f;
                keep_first(b.shapes, kMaxShapes, cut);
                for (Shape& s : b.shapes) bound_shape(s, cut);
            } else if constexpr (std::is_same_v<B, FormBlock>) {
                keep_first(b.fields, kMaxFormFields, cut);
                cut_text(b.submit);
                for (Field& f : b.fields) cut_text(f.value);
            } else if constexpr (std::is_same_v<B, CardBlock>) {
                cut_text(b.title);
                if (nested_kept) cut = normalize_view_blocks(b.blocks, depth + 1) || cut;
                else keep_first(b.blocks, 0, cut);
            } else if constexpr (std::is_same_v<B, ColumnsBlock>) {
                keep_first(b.columns, kMaxColumns, cut);
                bound_widths(b.widths, kMaxColumns, cut);
                if (nested_kept) {
                    for (auto& column : b.columns) cut = normalize_view_blocks(column, depth + 1) || cut;
                } else {
                    keep_first(b.columns, 0, cut);
                }
            } else if constexpr (std::is_same_v<B, ImageBlock>) {
                if (b.data.size() > kMaxImageDataBytes) {
                    b.data.clear();
                    b.data.shrink_to_fit();
                    b.alt = "image larger than 2 MiB";
                } else {
                    cut_text(b.alt);
                }
                clamp_present(b.width, 16u, 4096u);
            } else if constexpr (std::is_same_v<B, MeterBlock>) {
                cut_text(b.label), cut_text(b.detail);
                b.fraction = std::isfinite(b.fraction) ? std::clamp(b.fraction, 0.0f, 1.0f) : 0.0f;
            } else if constexpr (std::is_same_v<B, BadgesBlock>) {
                keep_first(b.items, kMaxBadges, cut);
                for (Badge& badge : b.items) cut_text(badge.text);
            }
        },
        block.value);
}

bool starts_with(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

void collect_terminals(std::vector<Block>& blocks, std::vector<TerminalBlock*>& out) {
    for (Block& block : blocks) {
        if (auto* t = std::get_if<TerminalBlock>(&block.value)) out.push_back(t);
        else if (auto* card = std::get_if<CardBlock>(&block.value)) collect_terminals(card->blocks, out);
        else if (auto* cols = std::get_if<ColumnsBlock>(&block.value))
            for (auto& column : cols->columns) collect_terminals(column, out);
    }
}

}  // namespace

void cut_text(std::string& text, std::size_t limit) {
    if (text.size() <= limit) return;
    std::size_t end = limit;
    // Back to the start of the character that holds byte `limit`.
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
    text.resize(end);
    text += "\u2026";
}

bool normalize_view_blocks(std::vector<Block>& blocks, std::size_t depth) {
    bool cut = false;
    keep_first(blocks, kMaxBlocks, cut);
    for (Block& block : blocks) bound_block(block, depth, cut);
    return cut;
}

Result<View> parse_plugin_view(std::string_view text) {
    if (text.size() > kMaxViewBytes) return fail("The plugin's view is larger than 4 MiB");
    std::string owned;
    if (!base::is_valid_utf8(text)) {
        owned = json::lossy_utf8(text);
        text = owned;
    }
    const std::string_view trimmed = base::trim_unicode_white_space(text);
    if (trimmed.empty()) return View{};

    View view;
    if (auto read = read_panel_view(trimmed)) {
        view = std::move(*read);
    } else if (trimmed.front() == '{') {
        return fail("The plugin's view is not valid: " + read.error());
    } else {
        view.blocks.push_back(Block{TextBlock{std::string(trimmed), {}, false, {}}});
    }
    if (view.html.size() > kMaxPageBytes) return fail("The plugin's page is larger than 2 MiB");
    view.url = std::string(base::trim_unicode_white_space(view.url));
    if (!view.url.empty() && !starts_with(view.url, "http://") && !starts_with(view.url, "https://"))
        return fail("The plugin's page url must start with http:// or https://");
    cut_text(view.title);
    view.cut = normalize_view_blocks(view.blocks, 0);
    return view;
}

json::Value panel_request_arguments(const PanelRequest& request) {
    json::Object args;
    if (request.action) args.set("action", json::Value(*request.action));
    if (!request.form.empty()) {
        json::Object form;
        for (const auto& [name, value] : request.form) form.set(name, json::Value(value));
        args.set("form", json::Value(std::move(form)));
    }
    return json::Value(std::move(args));
}

PanelRequest panel_action_request(std::string action) { return PanelRequest{std::move(action), {}}; }

std::vector<std::array<double, 2>> series_points(const Series& series) {
    if (!series.points.empty()) return series.points;
    std::vector<std::array<double, 2>> out;
    out.reserve(series.values.size());
    for (std::size_t i = 0; i < series.values.size(); ++i) out.push_back({static_cast<double>(i), series.values[i]});
    return out;
}

std::vector<TerminalBlock*> collect_terminal_blocks(View& view) {
    std::vector<TerminalBlock*> out;
    collect_terminals(view.blocks, out);
    return out;
}

std::vector<PanelTextLine> classify_panel_text_lines(std::string_view text) {
    using Kind = PanelTextLine::Kind;
    std::vector<PanelTextLine> out;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = text.substr(start, end - start);
        start = end + 1;
        if (line.ends_with('\r')) line.remove_suffix(1);
        // Both ends trimmed; the line keeps its leading white space.
        const std::string_view lead = base::trim_unicode_white_space(line);
        if (lead.empty()) {
            out.push_back({Kind::Blank, 0, {}});
            continue;
        }
        line = line.substr(0, static_cast<std::size_t>(lead.data() - line.data()) + lead.size());
        std::size_t level = 0;
        while (level < line.size() && level < 4 && line[level] == '#') ++level;
        if (level >= 1 && level <= 3 && line.size() > level && line[level] == ' ') {
            out.push_back({Kind::Heading, static_cast<int>(level),
                           std::string(base::trim_unicode_white_space(line.substr(level + 1)))});
            continue;
        }
        if (lead.starts_with("- ") || lead.starts_with("* ")) {
            out.push_back({Kind::Bullet, 0, std::string(lead.substr(2))});
            continue;
        }
        std::size_t digits = 0;
        while (digits < lead.size() && lead[digits] >= '0' && lead[digits] <= '9') ++digits;
        if (digits > 0 && lead.substr(digits).starts_with(". ")) {
            out.push_back({Kind::Numbered, 0, std::string(lead.substr(digits + 2))});
            continue;
        }
        out.push_back({Kind::Paragraph, 0, std::string(line)});
    }
    return out;
}

}  // namespace vantoril::plugins
