#pragma once
// One row of a structured console and the conversation document that carries a
// console's rows to remote viewers, with their JSON forms.
#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "json/record.h"

namespace vantoril::conversation {

// The enumeration names, and the readers and writers of rows and documents,
// come from these declarations through the shared record matcher.
// Who a row speaks for.
enum class Author : std::uint8_t { Agent, User, Local };
const json::EnumDesc& json_enum(Author*);
// How a row is drawn.
enum class Panel : std::uint8_t { Text, Tool, Command };
const json::EnumDesc& json_enum(Panel*);
// A row's tone; Warn sorts below Bad.
enum class Severity : std::uint8_t { Neutral, Ok, Warn, Bad };
const json::EnumDesc& json_enum(Severity*);

// Ordering key of a row, compared component by component in this order.
struct RowKey {
    std::uint64_t epoch = 0;
    std::uint64_t anchor = 0;
    std::uint8_t row_class = 1;  // 0 for a user instruction sent from the window, else 1
    std::uint64_t sequence = 0;
    auto operator<=>(const RowKey&) const = default;
};

inline constexpr std::uint8_t kInstructionRowClass = 0;
inline constexpr std::uint8_t kOtherRowClass = 1;

struct ConsoleRow {
    std::string id;
    RowKey key;
    Author author = Author::Agent;
    Panel panel = Panel::Text;
    std::string name;
    std::string title;
    std::optional<std::string> status;
    Severity severity = Severity::Neutral;
    std::string output;
    bool active = false;
    std::uint64_t epoch = 0;
    std::optional<std::uint64_t> turn;
    std::optional<std::uint64_t> at_ms;
    bool start_missing = false;
    bool placement_fixed = false;
    std::optional<std::string> command;
    std::optional<std::string> cwd;
    std::optional<std::int64_t> exit_code;
    std::optional<std::uint64_t> duration_ms;
    bool late_output = false;
    bool operator==(const ConsoleRow&) const = default;
};
const json::RecordDesc& json_record(ConsoleRow*);

struct ConsoleDocument {
    std::string display_name;
    std::string provider;
    bool trimmed = false;
    std::vector<ConsoleRow> rows;  // in key order
    bool operator==(const ConsoleDocument&) const = default;
};
const json::RecordDesc& json_record(ConsoleDocument*);
// A console document's "rows": each element a row in its object or array form.
Result<std::vector<ConsoleRow>> read_console_row_list_from_array(json::Array elements);

// The JSON objects; members are key-sorted, so their text lists keys in byte order.
Result<json::Value> write_console_row_to_value(const ConsoleRow& row);
// Compact text of the document's value.
Result<std::string> write_console_document_text(const ConsoleDocument& document);

// Reader of an already-parsed value: an object (unknown members skipped) or an
// array of the fields in declared order.
Result<ConsoleDocument> read_console_document_from_value(json::Value value);
Result<ConsoleDocument> read_console_document_from_array(json::Array elements);

}  // namespace vantoril::conversation

namespace vantoril::json {
// A row key is written and read as a tuple of four unsigned integers.
template <> const TypeOps& ops_of<conversation::RowKey>();
}  // namespace vantoril::json
