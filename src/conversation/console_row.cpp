/*
 * Defines how console rows and documents map to JSON, and offers the functions that read and write
 * them. Row keys travel as a tuple of four, while rows and documents are records with named
 * fields. The descriptions are static tables handed out by reference, so one table serves all
 * calls, and reading and writing share the same names.
 */
#include "conversation/console_row.h"

#include "json/writer.h"

namespace vantoril::json {

// Writes a key as its parts in a fixed order: epoch 2, anchor 35, class 1 and sequence 41 become
// [2, 35, 1, 41]. The element types and both accessors must list the parts in that same order, or
// a value would be handled with another part's type.
template <> const TypeOps& ops_of<conversation::RowKey>() {
    using K = conversation::RowKey;
    static const TypeOps* const elements[] = {&ops_of<std::uint64_t>(), &ops_of<std::uint64_t>(),
                                              &ops_of<std::uint8_t>(), &ops_of<std::uint64_t>()};
    static const TypeOps ops = [] {
        TypeOps o{TypeKind::Tuple};
        o.length = 4;
        o.elements = elements;
        // Gives a writable pointer to a part, while item below gives a read-only one. Index 3
        // falls to the default case, so callers must stay below the length of 4.
        o.at = [](void* p, std::size_t i) -> void* {
            K& k = *static_cast<K*>(p);
            switch (i) {
                case 0: return &k.epoch;
                case 1: return &k.anchor;
                case 2: return &k.row_class;
                default: return &k.sequence;
            }
        };
        o.item = [](const void* p, std::size_t i) -> const void* {
            const K& k = *static_cast<const K*>(p);
            switch (i) {
                case 0: return &k.epoch;
                case 1: return &k.anchor;
                case 2: return &k.row_class;
                default: return &k.sequence;
            }
        };
        return o;
    }();
    return ops;
}

}  // namespace vantoril::json

namespace vantoril::conversation {

using json::field;
using json::FieldDesc;
using json::Presence;
using json::RecordDesc;

// These names are part of the document format, so renaming one makes host and viewer disagree.
VANTORIL_JSON_UNIT_ENUM(Author, "Author", "Agent", "User", "Local")
VANTORIL_JSON_UNIT_ENUM(Panel, "Panel", "Text", "Tool", "Command")
VANTORIL_JSON_UNIT_ENUM(Severity, "Severity", "Neutral", "Ok", "Warn", "Bad")

const RecordDesc& json_record(ConsoleRow*) {
    using R = ConsoleRow;
    constexpr Presence opt = Presence::Optional;
    // Fields marked opt may be absent; the others carry no such mark. The table is static because
    // the description returned below refers to it after the call ends.
    static const FieldDesc fields[] = {
        field<&R::id>("id"),
        field<&R::key>("key"),
        field<&R::author>("author"),
        field<&R::panel>("panel"),
        field<&R::name>("name"),
        field<&R::title>("title"),
        field<&R::status>("status", opt),
        field<&R::severity>("severity"),
        field<&R::output>("output"),
        field<&R::active>("active"),
        field<&R::epoch>("epoch"),
        field<&R::turn>("turn", opt),
        field<&R::at_ms>("at_ms", opt),
        field<&R::start_missing>("start_missing"),
        field<&R::placement_fixed>("placement_fixed"),
        field<&R::command>("command", opt),
        field<&R::cwd>("cwd", opt),
        field<&R::exit_code>("exit_code", opt),
        field<&R::duration_ms>("duration_ms", opt),
        field<&R::late_output>("late_output"),
    };
    static const RecordDesc desc{"struct ConsoleRow", fields, true};
    return desc;
}

// Named as the array reader of the document's "rows" field below, so it has to be declared before
// that table.
Result<std::vector<ConsoleRow>> read_console_row_list_from_array(json::Array elements) {
    return json::read_list_elements<ConsoleRow>(std::move(elements));
}

const RecordDesc& json_record(ConsoleDocument*) {
    using R = ConsoleDocument;
    static const FieldDesc fields[] = {
        field<&R::display_name>("display_name"),
        field<&R::provider>("provider"),
        field<&R::trimmed>("trimmed"),
        json::array_read_by<&R::rows, &read_console_row_list_from_array>(field<&R::rows>("rows")),
    };
    static const RecordDesc desc{"struct ConsoleDocument", fields, true};
    return desc;
}

namespace {

template <class E> std::string_view name_of(E value) {
    const json::EnumDesc& e = json_enum(static_cast<E*>(nullptr));
    return e.variants[static_cast<std::size_t>(value)].name;
}

}  // namespace

Result<json::Value> write_console_row_to_value(const ConsoleRow& row) { return json::try_write_to_value(row); }

// Builds the value tree first, so a failure there is returned before any text is produced.
Result<std::string> write_console_document_text(const ConsoleDocument& document) {
    const json::Value value = VANTORIL_TRY(json::try_write_to_value(document));
    return json::write_compact(value);
}

Result<ConsoleDocument> read_console_document_from_value(json::Value value) {
    // A top-level array takes its own path; every other kind goes to the record reader, whose
    // failure becomes the result.
    if (value.is_array()) return read_console_document_from_array(std::move(value.as_array()));
    return json::read_from_value<ConsoleDocument>(std::move(value));
}
Result<ConsoleDocument> read_console_document_from_array(json::Array elements) {
    // Wraps the elements in a value again and calls the record reader directly; going back through
    // read_console_document_from_value would never end.
    return json::read_from_value<ConsoleDocument>(json::Value(std::move(elements)));
}

}  // namespace vantoril::conversation
