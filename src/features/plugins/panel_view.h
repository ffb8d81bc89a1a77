#pragma once
// The view tree a plugin's panel tool answers with: a View of blocks, tagged by
// "type", with their element records. Each record is declared once (panel_view.cpp);
// reading from text and from a parsed value accept the same forms with the same texts.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/result.h"
#include "json/record.h"
#include "json/value.h"

namespace vantoril::plugins {

struct Block;

// Shapes of a canvas.
struct RectShape {
    float x = 0, y = 0, w = 0, h = 0;
    std::string fill;
    std::string stroke;
    float radius = 0;
    bool operator==(const RectShape&) const = default;
};
struct LineShape {
    std::vector<std::array<float, 2>> points;
    std::string stroke;
    float width = 0;
    bool operator==(const LineShape&) const = default;
};
struct CircleShape {
    float x = 0, y = 0, r = 0;
    std::string fill;
    std::string stroke;
    bool operator==(const CircleShape&) const = default;
};
struct TextShape {
    float x = 0, y = 0;
    std::string text;
    float size = 0;
    std::string color;
    std::string align;
    bool operator==(const TextShape&) const = default;
};
struct Shape {
    std::variant<RectShape, LineShape, CircleShape, TextShape> value;
    bool operator==(const Shape&) const = default;
};

// Element records.
struct Row {
    std::vector<std::string> cells;
    std::optional<std::string> action;  // present (even empty): the row is clickable
    std::string tone;
    bool operator==(const Row&) const = default;
};
struct Series {
    std::string name;
    std::vector<double> values;
    std::vector<std::array<double, 2>> points;
    std::string accent;
    bool operator==(const Series&) const = default;
};
struct Badge {
    std::string text;
    std::string tone;
    bool operator==(const Badge&) const = default;
};
struct Field {
    std::string name;
    std::string label;
    std::string kind;
    std::string value;
    bool operator==(const Field&) const = default;
};

// The seventeen blocks, in their tag order.
struct HeadingBlock {
    std::string text;
    std::string accent;
    bool operator==(const HeadingBlock&) const = default;
};
struct TextBlock {
    std::string text;
    std::string size;
    bool mono = false;
    std::string accent;
    bool operator==(const TextBlock&) const = default;
};
struct MarkdownBlock {
    std::string text;
    bool operator==(const MarkdownBlock&) const = default;
};
struct StatusBlock {
    std::string text;
    std::string tone;
    bool operator==(const StatusBlock&) const = default;
};
struct TableBlock {
    std::vector<std::string> columns;
    std::vector<Row> rows;
    std::vector<float> widths;
    bool operator==(const TableBlock&) const = default;
};
struct ButtonBlock {
    std::string label;
    std::string action;
    std::string accent;
    std::string prompt;
    std::string agent;
    bool operator==(const ButtonBlock&) const = default;
};
struct TerminalBlock {
    std::string id;
    std::string command;
    std::vector<std::string> args;
    std::optional<std::uint32_t> height;
    std::optional<std::uint64_t> terminal_id;  // the host's terminal, for remote viewers
    bool operator==(const TerminalBlock&) const = default;
};
struct FileBlock {
    std::string path;
    std::string kind;
    std::string title;
    bool operator==(const FileBlock&) const = default;
};
struct ChartBlock {
    std::string kind;
    std::vector<Series> series;
    std::string x_label;
    std::string y_label;
    std::optional<std::uint32_t> height;
    std::vector<std::string> labels;
    bool operator==(const ChartBlock&) const = default;
};
struct CanvasBlock {
    float width = 0;
    float height = 0;
    std::vector<Shape> shapes;
    bool operator==(const CanvasBlock&) const = default;
};
struct FormBlock {
    std::string id;
    std::vector<Field> fields;
    std::string submit;
    bool operator==(const FormBlock&) const = default;
};
struct DividerBlock {
    bool operator==(const DividerBlock&) const = default;
};
struct CardBlock {
    std::string title;
    std::string accent;
    std::vector<Block> blocks;
    bool operator==(const CardBlock&) const;
};
struct ColumnsBlock {
    std::vector<std::vector<Block>> columns;
    std::vector<float> widths;
    bool operator==(const ColumnsBlock&) const;
};
struct ImageBlock {
    std::string path;
    std::string data;  // base64 of the image file
    std::string alt;
    std::optional<std::uint32_t> width;
    bool operator==(const ImageBlock&) const = default;
};
struct MeterBlock {
    std::string label;
    float fraction = 0;
    std::string detail;
    bool operator==(const MeterBlock&) const = default;
};
struct BadgesBlock {
    std::vector<Badge> items;
    bool operator==(const BadgesBlock&) const = default;
};

struct Block {
    std::variant<HeadingBlock, TextBlock, MarkdownBlock, StatusBlock, TableBlock, ButtonBlock, TerminalBlock,
                 FileBlock, ChartBlock, CanvasBlock, FormBlock, DividerBlock, CardBlock, ColumnsBlock, ImageBlock,
                 MeterBlock, BadgesBlock>
        value;
    bool operator==(const Block&) const;
};

struct View {
    std::string title;
    std::vector<Block> blocks;
    std::uint32_t refresh_every = 0;  // seconds; 0: no automatic refresh
    std::string html;
    std::string url;
    // Lists of the plugin's answer were longer than a panel keeps.
    bool cut = false;
    bool operator==(const View&) const = default;
};

const json::RecordDesc& json_record(RectShape*);
const json::RecordDesc& json_record(LineShape*);
const json::RecordDesc& json_record(CircleShape*);
const json::RecordDesc& json_record(TextShape*);
const json::EnumDesc& json_enum(Shape*);
const json::RecordDesc& json_record(Row*);
const json::RecordDesc& json_record(Series*);
const json::RecordDesc& json_record(Badge*);
const json::RecordDesc& json_record(Field*);
const json::RecordDesc& json_record(HeadingBlock*);
const json::RecordDesc& json_record(TextBlock*);
const json::RecordDesc& json_record(MarkdownBlock*);
const json::RecordDesc& json_record(StatusBlock*);
const json::RecordDesc& json_record(TableBlock*);
const json::RecordDesc& json_record(ButtonBlock*);
const json::RecordDesc& json_record(TerminalBlock*);
const json::RecordDesc& json_record(FileBlock*);
const json::RecordDesc& json_record(ChartBlock*);
const json::RecordDesc& json_record(CanvasBlock*);
const json::RecordDesc& json_record(FormBlock*);
const json::RecordDesc& json_record(CardBlock*);
const json::RecordDesc& json_record(ColumnsBlock*);
const json::RecordDesc& json_record(ImageBlock*);
const json::RecordDesc& json_record(MeterBlock*);
const json::RecordDesc& json_record(BadgesBlock*);
const json::EnumDesc& json_enum(Block*);
const json::RecordDesc& json_record(View*);
// A view's "blocks" given as an array, and one of its blocks given as an array
// (the type name first): each block names its variant.
Result<std::vector<Block>> read_panel_block_list_from_array(json::Array elements);
Result<Block> read_panel_block_from_array(json::Array elements);

// A view from JSON text (bytes that must be valid UTF-8); a failure ends with
// " at line L column C".
Result<View> read_panel_view(std::string_view text);
// A view from a parsed value, as a remote viewer receives it.
Result<View> read_plugin_panel_view_from_value(json::Value value);
Result<View> read_plugin_panel_view_from_array(json::Array elements);
// One block of a view's own list from a parsed value (tags by name only).
Result<Block> read_block_from_content(json::Value value);

// One element of a block's list, read as the block's buffered content holds it:
// an object (unknown keys skipped) or an array of its members in declared order.
Result<Row> read_table_row_from_content(json::Value value);
Result<Series> read_chart_series_from_content(json::Value value);
Result<Badge> read_badge_from_content(json::Value value);
Result<Field> read_form_field_from_content(json::Value value);

json::Value write_panel_view_to_value(const View& view);
json::Value write_panel_block_to_value(const Block& block);

}  // namespace vantoril::plugins
