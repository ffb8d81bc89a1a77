/*
 * Describes the panel's view, blocks, shapes and element records as static tables with which a
 * shared JSON core reads and writes them, and offers entry points that read a view or one part of
 * it from text or parsed values. The tag of a block has two readings: the view's own list goes
 * through the top-level tables, which take variant names alone, while lists inside cards and
 * columns go through the nested tables, which take positions too. Because blocks hold block lists,
 * the nested tables are reached by address, so that building one table does not ask for itself.
 */
#include "features/plugins/panel_view.h"

#include <algorithm>
#include <utility>

#include "features/plugins/panel_block_names.h"

namespace vantoril::plugins {

namespace {

using json::alternative_variant;
using json::defaulted;
using json::EnumDesc;
using json::field;
using json::FieldDesc;
using json::RecordDesc;
using json::VariantDesc;

// Every panel record skips keys it does not know.
constexpr bool kOpen = true;
constexpr json::Shape Struct = json::Shape::Struct;

constexpr std::string_view kShapeNames[] = {"rect", "line", "circle", "text"};

// The block enum with another reading of its tag: the blocks of a view's own
// list name their variant; nested lists (cards, columns) also take its position.
const EnumDesc& top_level_block_enum() {
    // Copies the shared descriptor instead of changing it, as nested lists still read through the
    // original. The null pointer just picks the json_enum overload. Under the copy the tag has to
    // be "text"; a nested list would also take position 1 for it.
    static const EnumDesc desc = [] {
        EnumDesc e = json_enum(static_cast<Block*>(nullptr));
        e.tag_names_only = true;
        return e;
    }();
    return desc;
}

const json::TypeOps& top_level_block_ops() {
    static const json::TypeOps block = [] {
        json::TypeOps o = json::ops_of<Block>();
        o.enumeration = &top_level_block_enum();
        return o;
    }();
    return block;
}

// The table that json_record(View*) gives to its `blocks` field. It leads by pointer to
// top_level_block_ops and from there to top_level_block_enum, so all three are statics that stay
// where they are.
const json::TypeOps& top_level_block_list_ops() {
    static const json::TypeOps list = [] {
        json::TypeOps o = json::ops_of<std::vector<Block>>();
        o.inner = &top_level_block_ops();
        // Handles a list that arrives as parsed values. It reads into a list of its own first, so
        // a failure leaves `out` as it was.
        o.read_elements = [](json::Array elements, void* out) -> Result<void> {
            auto read = read_panel_block_list_from_array(std::move(elements));
            if (!read) return read.failure();
            *static_cast<std::vector<Block>*>(out) = std::move(read).value();
            return {};
        };
        return o;
    }();
    return list;
}

// Fills a local block and hands it over when the read succeeds; on failure VANTORIL_TRY returns,
// and the half-read block goes with it.
Result<Block> read_top_level_block(json::Value value) {
    Block out;
    VANTORIL_TRY(json::core::read_value(top_level_block_ops(), value, false, &out));
    return out;
}

// Both the size of View's field table and the most elements that a view in array form may have. A
// sixth field does not compile until this is raised, and then arrays of six are read as well.
constexpr std::size_t kViewFields = 5;

// Blocks hold block lists. The type tables are built on first use, each asking for
// the tables of its fields; so the lists inside blocks name these two tables by
// address (known before they are filled) instead of asking for the block's table
// while it is being built. Both are filled before main starts.
const json::TypeOps kNestedBlocks = json::ops_of<std::vector<Block>>();
// One level more than kNestedBlocks: the outer list holds columns, and each column is read with
// the very table that a card's blocks use.
const json::TypeOps kNestedColumns = [] {
    json::TypeOps o = json::ops_of<std::vector<std::vector<Block>>>();
    o.inner = &kNestedBlocks;
    return o;
}();

// A block-list field of a block, read and written with one of the tables above.
template <auto M>
FieldDesc nested_list(std::string_view key, const json::TypeOps& ops) {
    using Info = json::detail::MemberOf<decltype(M)>;
    using C = typename Info::Class;
    using F = typename Info::Field;
    // `ops` is kept by address, so it has to outlive the descriptor, as the two namespace
    // constants above do. The lambdas cast the untyped record pointer to the class that M belongs
    // to, so the descriptor fits records of that class and no other.
    FieldDesc d{key, {}, &ops, [](void* r) -> void* { return &(static_cast<C*>(r)->*M); }, json::Presence::Defaulted};
    d.make_default = [](void* f) { static_cast<F*>(f)->clear(); };
    d.view = [](const void* r) -> const void* { return &(static_cast<const C*>(r)->*M); };
    return d;
}

}  // namespace

// Written out of line: a block holds cards and columns that hold blocks.
bool Block::operator==(const Block& other) const { return value == other.value; }
bool CardBlock::operator==(const CardBlock& other) const {
    return title == other.title && accent == other.accent && std::ranges::equal(blocks, other.blocks);
}
bool ColumnsBlock::operator==(const ColumnsBlock& other) const {
    return widths == other.widths && std::ranges::equal(columns, other.columns, [](const auto& a, const auto& b) {
               return std::ranges::equal(a, b);
           });
}

// Each declaration below is all there is of its record: the record core reads its
// fields from text and from a parsed value alike (keys matched in declared order,
// others skipped) and writes it back, so no record has a hand-written reader,
// key matcher or writer beside it.

// ---- shapes

const RecordDesc& json_record(RectShape*) {
    using R = RectShape;
    // Static, since callers get a reference; the parameter carries no data, its type picks the
    // overload. `defaulted` fields may be missing, while the position and size of a rectangle have
    // no default here. The other records follow the same pattern.
    static const FieldDesc fields[] = {
        field<&R::x>("x"),
        field<&R::y>("y"),
        field<&R::w>("w"),
        field<&R::h>("h"),
        defaulted<&R::fill>("fill"),
        defaulted<&R::stroke>("stroke"),
        defaulted<&R::radius>("radius"),
    };
    static const RecordDesc desc{"struct variant Shape::Rect", fields, kOpen};
    return desc;
}

const RecordDesc& json_record(LineShape*) {
    using R = LineShape;
    static const FieldDesc fields[] = {
        defaulted<&R::points>("points"),
        defaulted<&R::stroke>("stroke"),
        defaulted<&R::width>("width"),
    };
    static const RecordDesc desc{"struct variant Shape::Line", fields, kOpen};
    return desc;
}

const RecordDesc& json_record(CircleShape*) {
    using R = CircleShape;
    static const FieldDesc fields[] = {
        field<&R::x>("x"),
        field<&R::y>("y"),
        field<&R::r>("r"),
        defaulted<&R::fill>("fill"),
        defaulted<&R::stroke>("stroke"),
    };
    static const RecordDesc desc{"struct variant Shape::Circle", fields, kOpen};
    return desc;
}

const RecordDesc& json_record(TextShape*) {
    using R = TextShape;
    static const FieldDesc fields[] = {
        field<&R::x>("x"),
        field<&R::y>("y"),
        field<&R::text>("text"),
        defaulted<&R::size>("size"),
        defaulted<&R::color>("color"),
        defaulted<&R::align>("align"),
    };
    static const RecordDesc desc{"struct variant Shape::Text", fields, kOpen};
    return desc;
}

const EnumDesc& json_enum(Shape*) {
    using E = Shape;
    // Position, name and alternative go together in each entry: 2 is "circle" and the third
    // alternative of Shape::value. A new shape belongs at the end of all three lists, because one
    // put in between shifts the positions after it, and a swapped pair would still compile.
    static const VariantDesc variants[] = {
        alternative_variant<&E::value, 0>(kShapeNames[0], Struct),
        alternative_variant<&E::value, 1>(kShapeNames[1], Struct),
        alternative_variant<&E::value, 2>(kShapeNames[2], Struct),
        alternative_variant<&E::value, 3>(kShapeNames[3], Struct),
    };
    static const EnumDesc desc{"Shape", variants, "type", &json::variant_index<E>, &json::variant_select<E>};
    return desc;
}

// ---- element records

const RecordDesc& json_record(Row*) {
    using R = Row;
    // A row from csv_table has no action; omit_empty keeps the key out of what is written for such
    // a row.
    static const FieldDesc fields[] = {
        defaulted<&R::cells>("cells"),
        json::omit_empty(defaulted<&R::action>("action", true)),
        defaulted<&R::tone>("tone"),
    };
    static const RecordDesc desc{"struct Row", fields, kOpen};
    return desc;
}

const RecordDesc& json_record(Series*) {
    using R = Series;
    static const FieldDesc fields[] = {
        defaulted<&R::name>("name"),
        defaulted<&R::values>("values"),
        defaulted<&R::points>("points"),
        defaulted<&R::accent>("accent"),
    };
    static const RecordDesc desc{"struct Series", fields, kOpen};
    return desc;
}

const RecordDesc& json_record(Badge*) {
    using R = Badge;
    static const FieldDesc fields[] = {
        field<&R::text>("text"),
        defaulted<&R::tone>("tone"),
    };
    static const RecordDesc desc{"struct Badge", fields, kOpen};
    return desc;
}

const RecordDesc& json_record(Field*) {
    using R = Field;
    static const FieldDesc fields[] = {
        field<&R::name>("name"),
        defaulted<&R::label>("label"),
        defaulted<&R::kind>("kind"),
        defaulted<&R::value>("value"),
    };
    static const RecordDesc desc{"struct Field", fields, kOpen};
    return desc;
}

// ---- blocks

const RecordDesc& json_record(HeadingBlock*) {
    using R = HeadingBlock;
    static const FieldDesc fields[] = {
        field<&R::text>("text"),
        defaulted<&R::accent>("accent"),
    };
    static const RecordDesc desc{"struct variant Block::Heading", fields, kOpen};
    return desc;
}

const RecordDesc& json_record(TextBlock*) {
    using R = TextBlock;
    static const FieldDesc fields[] = {
        field<&R::text>("text"),
        defaulted<&R::size>("size"),
        defaulted<&R::mono>("mono"),
        defaulted<&R::accent>("accent"),
    };
    static const RecordDesc desc{"struct variant Block::Text", fields, kOpen};
    return desc;
}

const RecordDesc& json_record(MarkdownBlock*) {
    static const FieldDesc fields[] = {field<&MarkdownBlock::text>("text")};
    static const RecordDesc desc{"struct variant Block::Markdown", fields, kOpen};
    return desc;
}

const RecordDesc& json_record(StatusBlock*) {
    using R = StatusBlock;
    // expand_file_block reports a file that cannot be read through this block, with the tone
    // "error".
    static const FieldDesc fields[] = {
        field<&R::text>("text"),
        defaulted<&R::tone>("tone"),
    };
    static const RecordDesc desc{"struct variant Block::Status", fields, kOpen};
    return desc;
}

const RecordDesc& json_record(TableBlock*) {
    using R = TableBlock;
    // Nothing here ties the three lists together: a row may have more or fewer cells than there
    // are columns, and csv_table sets no widths.
    static const FieldDesc fields[] = {
        defaulted<&R::columns>("columns"),
        defaulted<&R::rows>("rows"),
        defaulted<&R::widths>("widths"),
    };
    static const RecordDesc desc{"struct variant Block::Table", fields, kOpen};
    return desc;
}

const RecordDesc& json_record(ButtonBlock*) {
    using R = ButtonBlock;
    static const FieldDesc fields[] = {
        defaulted<&R::label>("label"),   defaulted<&R::action>("action"), defaulted<&R::accent>("accent"),
        defaulted<&R::prompt>("prompt"), defaulted<&R::agent>("agent"),
    };
    static const RecordDesc desc{"struct variant Block::Button", fields, kOpen};
    return desc;
}

const RecordDesc& json_record(TerminalBlock*) {
    using R = TerminalBlock;
    static const FieldDesc fields[] = {
        field<&R::id>("id"),
        field<&R::command>("command"),
        defaulted<&R::args>("args"),
        defaulted<&R::height>("height", true),
        defaulted<&R::terminal_id>("terminal_id", true),
    };
    static const RecordDesc desc{"struct variant Block::Terminal", fields, kOpen};
    return desc;
}

const RecordDesc& json_record(FileBlock*) {
    using R = FileBlock;
    // A missing kind reads as empty, which treatment_of takes like "auto":
    // {"type":"file","path":"a.csv"} becomes a table by its extension.
    static const FieldDesc fields[] = {
        field<&R::path>("path"),
        defaulted<&R::kind>("kind"),
        defaulted<&R::title>("title"),
    };
    static const RecordDesc desc{"struct variant Block::File", fields, kOpen};
    return desc;
}

const RecordDesc& json_record(ChartBlock*) {
    using R = ChartBlock;
    static const FieldDesc fields[] = {
        defaulted<&R::kind>("kind"),
        defaulted<&R::series>("series"),
        defaulted<&R::x_label>("x_label"),
        defaulted<&R::y_label>("y_label"),
        defaulted<&R::height>("height", true),
        defaulted<&R::labels>("labels"),
    };
    static const RecordDesc desc{"struct variant Block::Chart", fields, kOpen};
    return desc;
}

const RecordDesc& json_record(CanvasBlock*) {
    using R = CanvasBlock;
    static const FieldDesc fields[] = {
        field<&R::width>("width"),
        field<&R::height>("height"),
        defaulted<&R::shapes>("shapes"),
    };
    static const RecordDesc desc{"struct variant Block::Canvas", fields, kOpen};
    return desc;
}

const RecordDesc& json_record(FormBlock*) {
    using R = FormBlock;
    static const FieldDesc fields[] = {
        field<&R::id>("id"),
        defaulted<&R::fields>("fields"),
        defaulted<&R::submit>("submit"),
    };
    static const RecordDesc desc{"struct variant Block::Form", fields, kOpen};
    return desc;
}

const RecordDesc& json_record(CardBlock*) {
    using R = CardBlock;
    // A plain `defaulted` for the blocks would ask for Block's table from within its own static
    // initialisation, and entering that again is undefined behaviour.
    static const FieldDesc fields[] = {
        defaulted<&R::title>("title"),
        defaulted<&R::accent>("accent"),
        nested_list<&R::blocks>("blocks", kNestedBlocks),
    };
    static const RecordDesc desc{"struct variant Block::Card", fields, kOpen};
    return desc;
}

const RecordDesc& json_record(ColumnsBlock*) {
    using R = ColumnsBlock;
    static const FieldDesc fields[] = {
        nested_list<&R::columns>("columns", kNestedColumns),
        defaulted<&R::widths>("widths"),
    };
    static const RecordDesc desc{"struct variant Block::Columns", fields, kOpen};
    return desc;
}

const RecordDesc& json_record(ImageBlock*) {
    using R = ImageBlock;
    // Neither path nor data is required: a view may send the data itself or name a file for
    // load_images to read. With neither, load_images passes the block by.
    static const FieldDesc fields[] = {
        defaulted<&R::path>("path"),
        defaulted<&R::data>("data"),
        defaulted<&R::alt>("alt"),
        defaulted<&R::width>("width", true),
    };
    static const RecordDesc desc{"struct variant Block::Image", fields, kOpen};
    return desc;
}

const RecordDesc& json_record(MeterBlock*) {
    using R = MeterBlock;
    static const FieldDesc fields[] = {
        field<&R::label>("label"),
        field<&R::fraction>("fraction"),
        defaulted<&R::detail>("detail"),
    };
    static const RecordDesc desc{"struct variant Block::Meter", fields, kOpen};
    return desc;
}

const RecordDesc& json_record(BadgesBlock*) {
    static const FieldDesc fields[] = {defaulted<&BadgesBlock::items>("items")};
    static const RecordDesc desc{"struct variant Block::Badges", fields, kOpen};
    return desc;
}

const EnumDesc& json_enum(Block*) {
    using E = Block;
    const auto& names = kBlockNames.variants;
    // Entry n ties name n of kBlockNames to alternative n of Block::value, so 7 is "file" in both.
    // The variant, this list and the names have to keep one order, since a mismatch compiles and
    // then reads one block's keys as another's. The divider has no record to read, yet takes entry
    // 11 so that "card" stays at 12.
    static const VariantDesc variants[] = {
        alternative_variant<&E::value, 0>(names[0], Struct),
        alternative_variant<&E::value, 1>(names[1], Struct),
        alternative_variant<&E::value, 2>(names[2], Struct),
        alternative_variant<&E::value, 3>(names[3], Struct),
        alternative_variant<&E::value, 4>(names[4], Struct),
        alternative_variant<&E::value, 5>(names[5], Struct),
        alternative_variant<&E::value, 6>(names[6], Struct),
        alternative_variant<&E::value, 7>(names[7], Struct),
        alternative_variant<&E::value, 8>(names[8], Struct),
        alternative_variant<&E::value, 9>(names[9], Struct),
        alternative_variant<&E::value, 10>(names[10], Struct),
        VariantDesc(names[11]),  // divider: no fields
        alternative_variant<&E::value, 12>(names[12], Struct),
        alternative_variant<&E::value, 13>(names[13], Struct),
        alternative_variant<&E::value, 14>(names[14], Struct),
        alternative_variant<&E::value, 15>(names[15], Struct),
        alternative_variant<&E::value, 16>(names[16], Struct),
    };
    static const EnumDesc desc{kBlockNames.name, variants, kBlockNames.tag, &json::variant_index<E>,
                               &json::variant_select<E>};
    return desc;
}

// ---- the view

Result<Block> read_panel_block_from_array(json::Array elements) {
    // Wraps the elements into a value again, so a block sent as an array takes the same route and
    // the same tag rule as one sent as an object.
    return read_top_level_block(json::Value(std::move(elements)));
}

Result<std::vector<Block>> read_panel_block_list_from_array(json::Array elements) {
    // Caps the space reserved up front at about 1 MiB, whatever the element count; were a Block
    // 256 bytes, that is 4096 blocks. It is no limit on the list: further blocks make the vector
    // grow.
    constexpr std::size_t kMostReserved = (std::size_t{1} << 20) / sizeof(Block);
    std::vector<Block> out;
    out.reserve(std::min(elements.size(), kMostReserved));
    for (json::Value& element : elements) {
        Result<Block> block = element.is_array() ? read_panel_block_from_array(std::move(element.as_array()))
                                                 : read_top_level_block(std::move(element));
        // The first block that fails ends the whole list, and the ones read before it are dropped.
        if (!block) return block.failure();
        out.push_back(std::move(block).value());
    }
    return out;
}

const RecordDesc& json_record(View*) {
    using R = View;
    // The order is also that of a view sent as an array: title first, then blocks, up to url.
    // `blocks` is retyped because the usual table for a block list would accept variant positions
    // in the tag too.
    static const FieldDesc fields[kViewFields] = {
        defaulted<&R::title>("title"),
        json::retyped<&R::blocks>(defaulted<&R::blocks>("blocks"), top_level_block_list_ops()),
        defaulted<&R::refresh_every>("refresh_every"),
        defaulted<&R::html>("html"),
        defaulted<&R::url>("url"),
    };
    static const RecordDesc desc{"struct View", fields, kOpen};
    return desc;
}

// The caller has already replaced invalid UTF-8, so the byte entry reads it as the text entry would.
Result<View> read_panel_view(std::string_view text) { return json::read_record_from_bytes<View>(text); }

// This and the next three read one element through the same record table that a whole view uses,
// so an element on its own follows the same field rules.
Result<Row> read_table_row_from_content(json::Value value) { return json::read_from_buffered<Row>(std::move(value)); }
Result<Series> read_chart_series_from_content(json::Value value) {
    return json::read_from_buffered<Series>(std::move(value));
}
Result<Badge> read_badge_from_content(json::Value value) { return json::read_from_buffered<Badge>(std::move(value)); }
Result<Field> read_form_field_from_content(json::Value value) {
    return json::read_from_buffered<Field>(std::move(value));
}

// Read as buffered content, which words the blocks' surplus elements and takes
// variant positions in nested lists as the text reader does; only the view's own
// surplus elements are worded as for a parsed value, after its fields are read.
Result<View> read_plugin_panel_view_from_value(json::Value value) {
    // An array goes its own way because its length has to be compared with kViewFields; an object
    // has no surplus to count, as unknown keys are skipped.
    if (value.is_array()) return read_plugin_panel_view_from_array(std::move(value.as_array()));
    return json::read_from_buffered<View>(std::move(value));
}
Result<View> read_plugin_panel_view_from_array(json::Array elements) {
    // Five elements or fewer go to the plain read below. With seven, the first five are read as a
    // view, and a bad one among them gives its own failure; if they are good, the result is still
    // a failure, which begins "invalid length 7". The view read here serves just that check.
    if (elements.size() > kViewFields) {
        const std::size_t size = elements.size();
        json::Value head(json::Array(std::make_move_iterator(elements.begin()),
                                     std::make_move_iterator(elements.begin() + kViewFields)));
        auto view = json::read_from_buffered<View>(std::move(head));
        if (!view) return view.failure();
        return fail("invalid length " + std::to_string(size) + ", expected fewer elements in array");
    }
    return json::read_from_buffered<View>(json::Value(std::move(elements)));
}

// The inner table is top_level_block_ops, so here too the tag has to be a name. The core call is
// that of read_top_level_block with its flag turned to true.
Result<Block> read_block_from_content(json::Value value) {
    Block out;
    VANTORIL_TRY(json::core::read_value(*top_level_block_list_ops().inner, value, true, &out));
    return out;
}

json::Value write_panel_view_to_value(const View& view) { return json::write_to_value(view); }

// Goes by Block's own enum, since the names-only setting of the top-level copy concerns how a tag
// is read.
json::Value write_panel_block_to_value(const Block& block) { return json::write_to_value(block); }

}  // namespace vantoril::plugins
