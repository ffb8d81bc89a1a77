// Tuples, usize fields, decimal-key maps, flattened records, omitted fields, writer
// failures, display names and lossy key texts.
#include <gtest/gtest.h>

#include <array>
#include <deque>
#include <map>
#include <optional>
#include <string>
#include <tuple>
#include <utility>
#include <variant>
#include <vector>

#include "json/record.h"
#include "json/text_reader.h"
#include "json/writer.h"
#include "manager/manager_records.h"
#include "record_cases.h"

namespace vantoril::json {
namespace {

// Product words serve as the fixtures of the generic forms.
using manager::ControlTurnEnd;
using manager::HandoffState;
using manager::ManagedTaskState;
using manager::ManagerRunState;
using manager::PlanLinkRequirement;
using manager::PlanStatus;
using manager::TaskField;
using manager::TaskStepState;
using storage::Specialty;

using record_cases::Case;
using record_cases::text_error;
using record_cases::value_error;

// A third way into the readers beside value_error and text_error: the text is parsed first and the
// value then goes through read_from_buffered. Its wording for a tuple of the wrong length differs
// from that of read_from_value, so the two cannot share expected messages.
template <class T> std::string buffered_error(const std::string& text) {
    auto parsed = parse(text);
    if (!parsed) return "parse: " + parsed.error();
    auto r = read_from_buffered<T>(std::move(*parsed));
    return r ? "ok" : r.error();
}

// ---- tuples and usize

using ConsoleKey = std::tuple<std::uint64_t, std::uint64_t, std::uint8_t, std::uint64_t>;
using CursorTriple = std::tuple<std::uint64_t, ManagedTaskState, std::uint32_t>;

// One record holding the tuple and usize forms under test: a list of pairs, a pair, a tuple of
// four, an optional tuple, and two numbers that messages call usize.
struct Shapes {
    std::vector<std::pair<std::string, std::string>> models;
    std::pair<std::uint16_t, std::uint16_t> size{};
    ConsoleKey key{};
    std::optional<CursorTriple> cursor;
    // This member and limit are plain 64-bit integers in C++. Declaring them through usize_field
    // and usize_defaulted is what makes a refusal say "expected usize".
    std::optional<std::uint64_t> bytes;
    std::uint64_t limit = 0;
};
// The pointer parameter is unnamed and never read; its type alone selects this overload. The
// tables are static because the caller gets a reference that must outlive the call. The order of
// the fields matters: it is the key order of the text writer and the order in which an
// unknown-field message lists the names.
const RecordDesc& json_record(Shapes*) {
    static const FieldDesc fields[] = {
        defaulted<&Shapes::models>("models"),
        defaulted<&Shapes::size>("size"),
        defaulted<&Shapes::key>("key"),
        field<&Shapes::cursor>("cursor", Presence::Optional),
        usize_field<&Shapes::bytes>("bytes", Presence::Optional),
        usize_defaulted<&Shapes::limit>("limit"),
    };
    static const RecordDesc desc{"struct Shapes", fields};
    return desc;
}

TEST(Tuples, ValuePath) {
    // A tuple that is too short reports the length it got and the size it wanted, while one that
    // is too long reports its full length and "fewer elements". A wrong element is reported for
    // itself: 70000 exceeds a u16 and 300 exceeds a u8. These messages carry no line or column,
    // because a parsed value no longer knows its place in the text.
    for (auto c : {
             Case{R"({"size": [24, 80]})", "ok"},
             Case{R"({"size": [24]})", "invalid length 1, expected a tuple of size 2"},
             Case{R"({"size": [24, 80, 1]})", "invalid length 3, expected fewer elements in array"},
             Case{R"({"size": [24, 70000]})", "invalid value: integer `70000`, expected u16"},
             Case{R"({"size": "24x80"})", "invalid type: string \"24x80\", expected a tuple of size 2"},
             Case{R"({"models": [["a", "b"]]})", "ok"},
             Case{R"({"models": [["a"]]})", "invalid length 1, expected a tuple of size 2"},
             Case{R"({"models": [[]]})", "invalid length 0, expected a tuple of size 2"},
             Case{R"({"models": [["a", "b", "c"]]})", "invalid length 3, expected fewer elements in array"},
             Case{R"({"models": ["a"]})", "invalid type: string \"a\", expected a tuple of size 2"},
             Case{R"({"models": [["a", 1]]})", "invalid type: integer `1`, expected a string"},
             Case{R"({"key": [1, 2, 3, 4]})", "ok"},
             Case{R"({"key": [1, 2, 300, 4]})", "invalid value: integer `300`, expected u8"},
             Case{R"({"key": [1, 2, 3]})", "invalid length 3, expected a tuple of size 4"},
             Case{R"({"key": [1, 2, 3, 4, 5]})", "invalid length 5, expected fewer elements in array"},
             Case{R"({"key": {}})", "invalid type: map, expected a tuple of size 4"},
             Case{R"({"cursor": [7, "running", 2]})", "ok"},
             Case{R"({"cursor": [7, "Running", 2]})",
                  "unknown variant `Running`, expected one of `todo`, `queued`, `running`, `awaiting_review`, "
                  "`changes_requested`, `done`, `blocked`, `failed`, `cancelled`, `cancelling`, `uncertain`"},
             Case{R"({"cursor": [7, "running"]})", "invalid length 2, expected a tuple of size 3"},
         }) {
        EXPECT_EQ(value_error<Shapes>(c.input), c.error) << c.input;
    }
}

TEST(Tuples, TextAndBufferedPaths) {
    // Reading straight from the text, the tuple expects its closing bracket after the last element
    // and never counts the surplus. In the first case the extra 1 stands at column 19, so that is
    // where the trailing characters are reported. A bracket straight after the comma is a trailing
    // comma instead. A short tuple is noticed at its closing bracket, column 13 in the third case.
    for (auto c : {
             Case{R"({"size": [24, 80, 1]})", "trailing characters at line 1 column 19"},
             Case{R"({"size": [24, 80,]})", "trailing comma at line 1 column 18"},
             Case{R"({"size": [24]})", "invalid length 1, expected a tuple of size 2 at line 1 column 13"},
             Case{R"({"cursor": [7, "running", 2, 3]})", "trailing characters at line 1 column 30"},
             Case{R"({"key": true})", "invalid type: boolean `true`, expected a tuple of size 4 at line 1 column 13"},
         }) {
        EXPECT_EQ(text_error<Shapes>(c.input), c.error) << c.input;
    }
    // The buffered reader names the number of elements it wanted, 2, where read_from_value says
    // "fewer elements in array" for the same input.
    EXPECT_EQ(buffered_error<Shapes>(R"({"size": [5, 2, 1]})"), "invalid length 3, expected 2 elements in sequence");
    auto r = read_record_from_text<Shapes>(R"({"models": [["m", "Model"]], "size": [24, 80], "key": [1, 2, 3, 4],
                                        "cursor": [9, "done", 4]})");
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(r->models[0].second, "Model");
    EXPECT_EQ(r->size.second, 80);
    EXPECT_EQ(std::get<2>(r->key), 3);
    EXPECT_EQ(std::get<1>(*r->cursor), ManagedTaskState::Done);
}

// Refusals say usize for both the required kind and the optional one. 18446744073709551615 is the
// largest 64-bit value and is accepted, and null is a valid way to leave bytes unset.
TEST(Usize, NamedInMessages) {
    for (auto c : {
             Case{R"({"limit": -1})", "invalid value: integer `-1`, expected usize"},
             Case{R"({"limit": 1.5})", "invalid type: floating point `1.5`, expected usize"},
             Case{R"({"bytes": true})", "invalid type: boolean `true`, expected usize"},
             Case{R"({"bytes": null, "limit": 18446744073709551615})", "ok"},
         }) {
        EXPECT_EQ(value_error<Shapes>(c.input), c.error) << c.input;
    }
    // Column 12 is the last character of the number, not its first.
    EXPECT_EQ(text_error<Shapes>(R"({"limit": -1})"), "invalid value: integer `-1`, expected usize at line 1 column 12");
}

// Writes a filled record and reads it back. The text keeps the declaration order of the fields,
// and the unset bytes is written as null rather than left out, since it is not marked with
// omit_empty.
TEST(Tuples, Writers) {
    Shapes s;
    s.models = {{"a", "b"}};
    s.size = {24, 80};
    s.key = {1, 2, 3, 4};
    s.cursor = CursorTriple{7, ManagedTaskState::AwaitingReview, 2};
    s.limit = 5;
    std::string text = write_to_text(s, TextForm::Compact);
    EXPECT_EQ(text, R"({"models":[["a","b"]],"size":[24,80],"key":[1,2,3,4],"cursor":[7,"awaiting_review",2],)"
                    R"("bytes":null,"limit":5})");
    auto back = read_record_from_text<Shapes>(text);
    ASSERT_TRUE(back.ok()) << back.error();
    // Shapes declares no equality operator, so the two records are compared through the values
    // they write.
    EXPECT_EQ(write_to_value(*back), write_to_value(s));
}

// ---- decimal-key maps

struct Graph {
    // The keys are numbers in memory and strings in JSON. The map therefore iterates in numeric
    // order, whatever order the keys had in the input.
    std::map<std::uint64_t, std::vector<Specialty>> specialties;
    std::map<std::uint64_t, std::string> names;
};
// Both maps are Defaulted, so an input may name just one of them; the other stays empty and is
// written as {}.
const RecordDesc& json_record(Graph*) {
    static const FieldDesc fields[] = {
        decimal_key_map_field<&Graph::specialties>("specialties", Presence::Defaulted),
        decimal_key_map_field<&Graph::names>("names", Presence::Defaulted),
    };
    static const RecordDesc desc{"struct Graph", fields};
    return desc;
}

TEST(DecimalKeyMap, CanonicalKeysOnBothPaths) {
    // A key must be the exact decimal spelling of its number: "07" and "+7" both parse as 7 but
    // are not how 7 is written, so they are refused as noncanonical. Digits are consumed from the
    // left and the first fault decides. That is why twenty nines followed by x are too large,
    // while 1x followed by nines is an invalid digit. A minus sign is not accepted in front of any
    // number.
    for (auto c : {
             Case{R"({"specialties": {"0": []}})", "ok"},
             Case{R"({"specialties": {"42": ["builder"]}})", "ok"},
             Case{R"({"specialties": {"07": ["builder"]}})", "Noncanonical agent map key"},
             Case{R"({"specialties": {"+7": ["builder"]}})", "Noncanonical agent map key"},
             Case{R"({"specialties": {"x": []}})", "invalid digit found in string"},
             Case{R"({"specialties": {"7 ": []}})", "invalid digit found in string"},
             Case{R"({"specialties": {" 7": []}})", "invalid digit found in string"},
             Case{R"({"specialties": {"-7": []}})", "invalid digit found in string"},
             Case{R"({"specialties": {"+": []}})", "invalid digit found in string"},
             Case{R"({"specialties": {"-": []}})", "invalid digit found in string"},
             Case{R"({"specialties": {"": []}})", "cannot parse integer from empty string"},
             Case{R"({"specialties": {"18446744073709551615": []}})", "ok"},
             Case{R"({"specialties": {"18446744073709551616": []}})", "number too large to fit in target type"},
             Case{R"({"specialties": {"99999999999999999999x": []}})", "number too large to fit in target type"},
             Case{R"({"specialties": {"1x99999999999999999999": []}})", "invalid digit found in string"},
             // Values are read before any key is converted.
             Case{R"({"specialties": {"x": 1}})", "invalid type: integer `1`, expected a sequence"},
             // Keys are converted in ascending byte order: "+1" comes before "07".
             Case{R"({"specialties": {"07": [], "+1": []}})", "Noncanonical agent map key"},
             Case{R"({"specialties": {"x": [], "": []}})", "cannot parse integer from empty string"},
             Case{R"({"specialties": []})", "invalid type: sequence, expected a map"},
         }) {
        EXPECT_EQ(value_error<Graph>(c.input), c.error) << c.input;
        // The text reader appends a line and column to the message, so only the leading part, as
        // long as the expected message, is compared. The exact position is checked separately
        // after the loop.
        std::string text = text_error<Graph>(c.input);
        EXPECT_EQ(text.substr(0, std::string(c.error).size()), c.error) << c.input;
    }
    // Key errors surface when the whole map has been read, so the position is that of its closing
    // brace at column 29. The empty key sorts before "x", which makes its error the one reported.
    EXPECT_EQ(text_error<Graph>(R"({"names": {"x": "a", "": "b"}})"),
              "cannot parse integer from empty string at line 1 column 29");
}

// The key "10" is given twice and the later value "c" wins, leaving two entries. The text writer
// follows the map's numeric order, 9 before 10, while the written value sorts its keys as strings,
// where "10" comes before "9".
TEST(DecimalKeyMap, OrderDuplicatesAndWriters) {
    auto r = read_record_from_text<Graph>(R"({"names": {"10": "a", "9": "b", "10": "c"}})");
    ASSERT_TRUE(r.ok()) << r.error();
    ASSERT_EQ(r->names.size(), 2u);
    EXPECT_EQ(r->names.begin()->first, 9u);
    EXPECT_EQ(r->names[10], "c");
    EXPECT_EQ(write_to_text(*r, TextForm::Compact), R"({"specialties":{},"names":{"9":"b","10":"c"}})");
    EXPECT_EQ(write_compact(write_to_value(*r)), R"({"names":{"10":"c","9":"b"},"specialties":{}})");
    auto v = read_from_value<Graph>(write_to_value(*r));
    ASSERT_TRUE(v.ok()) << v.error();
    EXPECT_EQ(v->names, r->names);
}

// Tests the key conversion by itself. "+0" and "00" both mean zero but are refused, because "0" is
// its one canonical spelling. "-0" fails earlier, at the minus sign.
TEST(DecimalKeyMap, KeyParser) {
    EXPECT_EQ(*parse_decimal_key("0"), 0u);
    EXPECT_EQ(*parse_decimal_key("42"), 42u);
    EXPECT_EQ(parse_decimal_key("042").error(), "Noncanonical agent map key");
    EXPECT_EQ(parse_decimal_key("+42").error(), "Noncanonical agent map key");
    EXPECT_EQ(parse_decimal_key("+0").error(), "Noncanonical agent map key");
    EXPECT_EQ(parse_decimal_key("00").error(), "Noncanonical agent map key");
    EXPECT_EQ(*parse_decimal_key("18446744073709551615"), 18446744073709551615ull);
    struct Bad {
        std::string_view key, error;
    };
    for (const Bad& c : {Bad{"", "cannot parse integer from empty string"}, Bad{" 42", "invalid digit found in string"},
                         Bad{"42 ", "invalid digit found in string"}, Bad{"+", "invalid digit found in string"},
                         Bad{"-", "invalid digit found in string"}, Bad{"-1", "invalid digit found in string"},
                         Bad{"-0", "invalid digit found in string"}, Bad{"4x", "invalid digit found in string"},
                         Bad{"18446744073709551616", "number too large to fit in target type"},
                         Bad{"99999999999999999999", "number too large to fit in target type"}})
        EXPECT_EQ(parse_decimal_key(c.key).error(), c.error) << c.key;
}

// ---- flattened records and omitted fields

struct PluginServer {
    std::string name;
    std::string command;
    std::vector<std::string> args;
    std::map<std::string, std::string> env;
};
// A reader of this record needs name and command, while args and env may be missing. PluginEntry
// flattens the record, so these names must not clash with the entry's own keys.
const RecordDesc& json_record(PluginServer*) {
    static const FieldDesc fields[] = {
        field<&PluginServer::name>("name"),
        field<&PluginServer::command>("command"),
        defaulted<&PluginServer::args>("args"),
        defaulted<&PluginServer::env>("env"),
    };
    static const RecordDesc desc{"struct PluginServer", fields};
    return desc;
}

struct PluginEntry {
    std::string id;
    bool enabled = false;
    std::optional<std::string> url;
    std::vector<std::string> tools;
    // The server's keys stand directly beside id and enabled in the JSON; no "server" key is read
    // or written.
    PluginServer server;
};
// omit_empty affects writing: an unset url and an empty tools leave no key behind, while enabled
// and the server's args are written even when false or empty. The flattened member has no name of
// its own, and its position in the table decides where its keys appear in the text.
const RecordDesc& json_record(PluginEntry*) {
    static const FieldDesc fields[] = {
        field<&PluginEntry::id>("id"),
        defaulted<&PluginEntry::enabled>("enabled"),
        omit_empty(field<&PluginEntry::url>("url", Presence::Optional)),
        omit_empty(defaulted<&PluginEntry::tools>("tools")),
        flattened<&PluginEntry::server>(),
    };
    static const RecordDesc desc{"struct PluginEntry", fields, false, false};
    return desc;
}

TEST(Flatten, UnknownKeysGoToTheFlattenedRecord) {
    // A key the entry does not know is passed on to the server record, so a missing command is
    // reported just as a missing id is. A key that neither record knows, such as note, is
    // accepted. An array is refused for this record, even one that begins with a fitting id.
    for (auto c : {
             Case{R"({"id": "p", "name": "x", "command": "node"})", "ok"},
             Case{R"({"id": "p", "name": "x", "command": "node", "note": 1})", "ok"},
             Case{R"({"id": "p", "name": "x"})", "missing field `command`"},
             Case{R"({"id": "p", "command": "node"})", "missing field `name`"},
             Case{R"({"name": "x", "command": "node"})", "missing field `id`"},
             Case{R"({"id": "p", "name": "x", "command": "node", "args": "a b"})",
                  "invalid type: string \"a b\", expected a sequence"},
             Case{R"({"id": "p", "name": "x", "command": "node", "env": {"A": 1}})",
                  "invalid type: integer `1`, expected a string"},
             Case{R"(["p", true])", "invalid type: sequence, expected struct PluginEntry"},
         }) {
        EXPECT_EQ(value_error<PluginEntry>(c.input), c.error) << c.input;
        std::string text = text_error<PluginEntry>(c.input);
        EXPECT_EQ(text.substr(0, std::string(c.error).size()), c.error) << c.input;
    }
    // The keys meant for the server are kept until the entry's object ends and are then read as a
    // record. The repeated name is therefore reported at the closing brace, column 53, and not at
    // its second occurrence.
    EXPECT_EQ(text_error<PluginEntry>(R"({"id": "p", "name": "x", "name": "y", "command": "c"})"),
              "duplicate field `name` at line 1 column 53");
    // The keys of the two records may be mixed in any order: here the entry's id stands between
    // two server keys.
    auto r = read_record_from_text<PluginEntry>(R"({"name": "srv", "id": "p", "args": ["-v"], "command": "node"})");
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(r->server.name, "srv");
    EXPECT_EQ(r->server.args, std::vector<std::string>{"-v"});
    EXPECT_TRUE(r->server.env.empty());
}

// The entry is first written with url and tools empty, then with both filled. In the text the
// server's keys follow the entry's own, because the flattened field is declared last; in the
// written value all keys are sorted together.
TEST(Flatten, WritersPutServerKeysBesideAndOmitEmptyFields) {
    PluginEntry e;
    e.id = "p";
    e.server.name = "srv";
    e.server.command = "node";
    EXPECT_EQ(write_to_text(e, TextForm::Compact),
              R"({"id":"p","enabled":false,"name":"srv","command":"node","args":[],"env":{}})");
    EXPECT_EQ(write_compact(write_to_value(e)), R"({"args":[],"command":"node","enabled":false,"env":{},"id":"p","name":"srv"})");
    e.url = "http://x";
    e.tools = {"t"};
    std::string text = write_to_text(e, TextForm::Compact);
    EXPECT_EQ(text, R"({"id":"p","enabled":false,"url":"http://x","tools":["t"],"name":"srv","command":"node","args":[],"env":{}})");
    auto back = read_record_from_text<PluginEntry>(text);
    ASSERT_TRUE(back.ok()) << back.error();
    EXPECT_EQ(back->tools, e.tools);
    EXPECT_EQ(back->server.command, "node");
}

// ---- a flattened tagged enum: an id beside a command's keys

struct Move {
    std::uint64_t to = 0;
};
const RecordDesc& json_record(Move*) {
    static const FieldDesc fields[] = {field<&Move::to>("to")};
    static const RecordDesc desc{"struct variant Step::Move", fields};
    return desc;
}
// which is the index into the variant table of json_enum: 0 is stop and 1 is move. The member move
// carries meaning only while which is 1.
struct Step {
    std::size_t which = 0;
    Move move;
};
// The key "op" holds the variant's name beside its content. The two lambdas read and set the
// active index through untyped pointers, so they must be handed a Step. The order of the table has
// to match the numbers kept in which; inserting a variant in front of the others would shift their
// meaning.
const EnumDesc& json_enum(Step*) {
    static const VariantDesc variants[] = {
        "stop",
        member_variant<&Step::move>("move", Shape::Struct),
    };
    static const EnumDesc desc{"Step", variants, "op", [](const void* e) { return static_cast<const Step*>(e)->which; },
                               [](void* e, std::size_t i) { static_cast<Step*>(e)->which = i; }};
    return desc;
}
struct Numbered {
    std::string id;
    Step step;
};
// The enum is flattened as a record would be, so op and the variant's own keys land next to id.
const RecordDesc& json_record(Numbered*) {
    static const FieldDesc fields[] = {field<&Numbered::id>("id"), flattened<&Numbered::step>()};
    static const RecordDesc desc{"struct Numbered", fields, false, false};
    return desc;
}

TEST(Flatten, TaggedEnumBesideTheRecordsKeys) {
    // The tag may follow the content, as in the second case, so the content keys are held until
    // the variant is known. A number also selects a variant by index: 1 is move, and 2 is out of
    // range for two variants. An extra key is ignored by stop, which has no content, but refused
    // by move. With both id and to missing, the outer record's id is the one reported.
    for (auto c : {
             Case{R"({"id": "a", "op": "move", "to": 3})", "ok"},
             Case{R"({"to": 3, "op": "move", "id": "a"})", "ok"},
             Case{R"({"id": "a", "op": 1, "to": 3})", "ok"},
             Case{R"({"id": "a", "op": "stop", "extra": 1})", "ok"},
             Case{R"({"id": "a", "op": "move", "to": 3, "extra": 1})", "unknown field `extra`, expected `to`"},
             Case{R"({"id": "a", "to": 3})", "missing field `op`"},
             Case{R"({"op": "move"})", "missing field `id`"},
             Case{R"({"id": "a", "op": "jump"})", "unknown variant `jump`, expected `stop` or `move`"},
             Case{R"({"id": "a", "op": 2})", "invalid value: integer `2`, expected variant index 0 <= i < 2"},
             Case{R"(["a", "move", 3])", "invalid type: sequence, expected struct Numbered"},
         }) {
        EXPECT_EQ(value_error<Numbered>(c.input), c.error) << c.input;
        std::string text = text_error<Numbered>(c.input);
        EXPECT_EQ(text.substr(0, std::string(c.error).size()), c.error) << c.input;
    }
    // As with a flattened record, the duplicate is reported at the closing brace, here column 48.
    EXPECT_EQ(text_error<Numbered>(R"({"id": "a", "op": "move", "op": "move", "to": 3})"),
              "duplicate field `op` at line 1 column 48");
    auto r = read_record_from_text<Numbered>(R"({"to": 3, "op": "move", "id": "a"})");
    ASSERT_TRUE(r.ok()) << r.error();
    // The text and the written value agree here only because id, op and to are already in byte
    // order.
    EXPECT_EQ(write_to_text(*r, TextForm::Compact), R"({"id":"a","op":"move","to":3})");
    EXPECT_EQ(write_compact(write_to_value(*r)), R"({"id":"a","op":"move","to":3})");
}

// ---- a tagged newtype variant, and declarations with only the readers' accessors

struct Note {
    std::string text;
    std::uint64_t line = 0;
};
// The text is declared before the line on purpose of order checks further down: the tagged writer
// does not keep this order.
const RecordDesc& json_record(Note*) {
    static const FieldDesc fields[] = {field<&Note::text>("text"), field<&Note::line>("line")};
    static const RecordDesc desc{"struct Note", fields};
    return desc;
}
// The index of the active alternative doubles as the index of the enum variant: 0 is none, 1 is a
// note and 2 is a count.
struct Mark {
    std::variant<std::monostate, Note, std::uint64_t> value;
};
// The number given to alternative_variant must equal the entry's position in this table, because
// the getter returns the index of the std::variant unchanged. Reordering either list alone would
// pair a name with the wrong content.
const EnumDesc& json_enum(Mark*) {
    static const VariantDesc variants[] = {
        "none",
        alternative_variant<&Mark::value, 1>("note", Shape::Newtype),
        alternative_variant<&Mark::value, 2>("count", Shape::Newtype),
    };
    static const EnumDesc desc{"Mark", variants, "kind",
                               [](const void* e) { return static_cast<const Mark*>(e)->value.index(); },
                               [](void* e, std::size_t i) {
                                   auto& v = static_cast<Mark*>(e)->value;
                                   // Selecting a variant replaces the held alternative with a
                                   // fresh, empty one, so the old content is gone. This has to
                                   // happen before the content is read, or the accessor for that
                                   // alternative would have nothing to point at.
                                   if (i == 0) v = std::monostate{};
                                   else if (i == 1) v = Note{};
                                   else v = std::uint64_t{0};
                               }};
    return desc;
}

// Under a tag, a newtype's keys are written sorted by both writers: line comes before text,
// although Note declares them the other way round. The result still reads back, since keys are
// matched by name.
TEST(Writers, TaggedNewtypeContentStandsBesideTheTagInBothWriters) {
    Mark m{Note{"n", 3}};
    EXPECT_EQ(write_to_text(m, TextForm::Compact), R"({"kind":"note","line":3,"text":"n"})");
    EXPECT_EQ(write_compact(write_to_value(m)), R"({"kind":"note","line":3,"text":"n"})");
    auto back = read_record_from_text<Mark>(write_to_text(m, TextForm::Compact));
    ASSERT_TRUE(back.ok()) << back.error();
    EXPECT_EQ(std::get<Note>(back->value).text, "n");
    EXPECT_EQ(std::get<Note>(back->value).line, 3u);
    // Content that is not an object leaves only the tag.
    Mark count{std::uint64_t{7}};
    // The 7 does not appear in the output, so a count cannot be restored from what is written
    // here.
    EXPECT_EQ(write_to_text(count, TextForm::Compact), R"({"kind":"count"})");
    EXPECT_EQ(write_compact(write_to_value(count)), R"({"kind":"count"})");
}

// A variant declared by hand, with its reading and writing accessors.
struct Held {
    std::size_t which = 0;
    Move move;
};
// The move entry spells out what a helper such as member_variant otherwise supplies: the name, the
// shape, the operations of the content type, an accessor for reading and a const one for writing.
// Both accessors must return the same member. The enum has no tag key, so a variant with content
// is written as an object with one key, {"move":{"to":5}}.
const EnumDesc& json_enum(Held*) {
    static const VariantDesc variants[] = {
        "idle",
        {"move", Shape::Newtype, &ops_of<Move>(), [](void* e) -> void* { return &static_cast<Held*>(e)->move; },
         [](const void* e) -> const void* { return &static_cast<const Held*>(e)->move; }},
    };
    static const EnumDesc desc{"Held", variants, {}, [](const void* e) { return static_cast<const Held*>(e)->which; },
                               [](void* e, std::size_t i) { static_cast<Held*>(e)->which = i; }};
    return desc;
}

TEST(Writers, HandDeclaredVariantsAreWrittenAndReadBack) {
    // Index 1 selects move in the table above, and the content is the Move holding 5.
    Held h{1, Move{5}};
    EXPECT_EQ(write_to_text(h, TextForm::Compact), R"({"move":{"to":5}})");
    EXPECT_EQ(write_compact(write_to_value(h)), R"({"move":{"to":5}})");
    auto back = read_record_from_text<Held>(R"({"move":{"to":5}})");
    ASSERT_TRUE(back.ok()) << back.error();
    EXPECT_EQ(back->which, 1u);
    EXPECT_EQ(back->move.to, 5u);
}

// ---- writer failures

struct Request {
    std::size_t which = 0;
};
// The sample variant can be read but not written. The string given to refused_in_writing is the
// name used in the failure, Request::Sample, while "sample" remains the name in JSON.
const EnumDesc& json_enum(Request*) {
    static constexpr VariantDesc variants[] = {"unsubscribe", VariantDesc("sample").refused_in_writing("Sample")};
    static const EnumDesc desc{"Request", variants, "operation",
                               [](const void* e) { return static_cast<const Request*>(e)->which; },
                               [](void* e, std::size_t i) { static_cast<Request*>(e)->which = i; }};
    return desc;
}

struct Identity {
    std::string root;
    std::vector<Request> requests;
};
// root is an ordinary string in memory, but path_field makes the writers check that it is valid
// UTF-8 and fail otherwise. On reading it is treated as a string, so a number gives the usual
// message.
const RecordDesc& json_record(Identity*) {
    static const FieldDesc fields[] = {path_field<&Identity::root>("root"), defaulted<&Identity::requests>("requests")};
    static const RecordDesc desc{"struct Identity", fields};
    return desc;
}

TEST(WriterFailures, RefusedVariantAndBadPath) {
    // The request member is the variant index put into the single Request of the record, so 1 asks
    // for the variant that refuses to be written.
    struct W {
        const char* root;
        std::size_t request;
        const char* text;   // compact text in declaration order, or the failure
        const char* value;  // the value rendered (keys sorted), or the failure
    };
    // The byte 0xFF never occurs in UTF-8, so the third path cannot be written as JSON text. Both
    // writers must give the same message, and a fault inside the nested list must fail the whole
    // record.
    for (auto c : {
             W{"/home/a", 0, R"({"root":"/home/a","requests":[{"operation":"unsubscribe"}]})",
               R"({"requests":[{"operation":"unsubscribe"}],"root":"/home/a"})"},
             W{"/home/a", 1, "the enum variant Request::Sample cannot be serialized",
               "the enum variant Request::Sample cannot be serialized"},
             W{"/home/\xFF", 0, "path contains invalid UTF-8 characters", "path contains invalid UTF-8 characters"},
         }) {
        Identity id{c.root, {Request{c.request}}};
        // The try_ forms hand the failure back as a result whose error can be compared with the
        // table.
        auto text = try_write_to_text(id, TextForm::Compact);
        EXPECT_EQ(text ? *text : text.error(), c.text) << c.root;
        auto value = try_write_to_value(id);
        EXPECT_EQ(value ? write_compact(*value) : value.error(), c.value) << c.root;
    }
    // The sample variant still reads.
    EXPECT_EQ(value_error<Request>(R"({"operation": "sample"})"), "ok");
    EXPECT_EQ(value_error<Identity>(R"({"root": 1})"), "invalid type: integer `1`, expected a string");
}

// ---- up-front room of a list

// A list reserves room for its array's length, but never for more than 1 MiB
// of elements, whatever the element's size and the array's length.
TEST(ListReserve, BoundedToOneMebibyteOfElements) {
    // Static, so that the lambda below can store into it without a capture.
    static std::size_t asked = 0;
    struct Case {
        std::size_t element_size;
        std::size_t length;
        std::size_t reserved;
    };
    // One MiB is 1048576 bytes. With 8-byte elements that allows 131072, so a list of 200000
    // reserves only that many; with 4096-byte elements it allows 256. An element of 2 MiB exceeds
    // the bound by itself, which leaves a reservation of 0.
    for (const Case& c : {
             Case{8, 3, 3},
             Case{8, 200000, 131072},
             Case{4096, 100, 100},
             Case{4096, 300, 256},
             Case{1 << 21, 5, 0},
         }) {
        // A copy of the real list operations is altered. Only the stated element size changes,
        // while the vector still holds 8-byte numbers, so large elements can be tested without
        // allocating any.
        TypeOps o = ops_of<std::vector<std::uint64_t>>();
        o.element_size = c.element_size;
        o.reserve = [](void* p, std::size_t n) {
            asked = n;
            static_cast<std::vector<std::uint64_t>*>(p)->reserve(n);
        };
        std::string text = "[";
        for (std::size_t i = 0; i < c.length; ++i) text += i ? ",1" : "1";
        text += "]";
        // Cleared for each case, so that a number left by the previous one cannot pass for this
        // one's reservation.
        asked = 0;
        std::vector<std::uint64_t> out;
        Value value = parse(text).value();
        ASSERT_TRUE(core::read_value(o, value, false, &out).ok());
        EXPECT_EQ(asked, c.reserved) << c.element_size << " x " << c.length;
        // The bound limits the early reservation and not the list: all 200000 elements arrive even
        // though room for 131072 was asked for.
        EXPECT_EQ(out.size(), c.length);
        out.clear();
        // The text reader is checked for its result alone; the number asked for is not compared on
        // this path.
        ASSERT_TRUE(core::read_text(o, text, false, &out).ok());
        EXPECT_EQ(out.size(), c.length);
    }
}

// ---- depth limit on the record readers

// A list nested `levels` deep around inner, built at run time: every level reads
// into the same object (the inner value), so only the nesting is exercised.
const TypeOps& nested_lists(const TypeOps& inner, int levels) {
    // Each level keeps a pointer to the one inside it, and the outermost is returned by reference.
    // A deque does not move its elements when it grows at the end, so these stay valid where a
    // vector could invalidate them. The entries are kept for the life of the program.
    static std::deque<TypeOps> made;
    const TypeOps* at = &inner;
    for (int i = 0; i < levels; ++i) {
        TypeOps o{TypeKind::List};
        o.inner = at;
        // Handing back the same pointer makes each list level pass the innermost object on as its
        // element. The empty reset and reserve keep the outer levels from treating that object as
        // a vector.
        o.emplace = [](void* p) { return p; };
        o.reset = [](void*) {};
        o.reserve = [](void*, std::size_t) {};
        at = &made.emplace_back(o);
    }
    return *at;
}

// Wraps the inner text in as many brackets as there are list levels in the type, so the two always
// match: two levels around [1] give [[[1]]]. The result is "ok" or the reader's message.
template <class T> std::string nested_error(const std::string& inner, int levels) {
    std::string text = std::string(static_cast<std::size_t>(levels), '[') + inner +
                       std::string(static_cast<std::size_t>(levels), ']');
    T out{};
    auto r = core::read_text(nested_lists(ops_of<T>(), levels), text, false, &out);
    return r ? "ok" : r.error();
}

TEST(DepthLimit, EveryContainerReaderNamesTheBracketOneLevelTooDeep) {
    struct D {
        const char* name;
        // The instantiations of nested_error share one signature, which lets readers of different
        // types stand in the same table.
        std::string (*read)(const std::string& inner, int levels);
        const char* inner;  // a well-formed value of the innermost type, opening with a bracket
    };
    for (const auto& c : {
             D{"list", &nested_error<std::vector<std::uint64_t>>, "[1]"},
             D{"record object", &nested_error<Move>, R"({"to": 1})"},
             D{"record array", &nested_error<Move>, "[1]"},
             D{"text map", &nested_error<std::map<std::string, std::uint64_t>>, R"({"a": 1})"},
             D{"u64 map", &nested_error<std::map<std::uint64_t, std::uint64_t>>, R"({"1": 1})"},
             D{"tuple", &nested_error<std::pair<std::uint64_t, std::uint64_t>>, "[1, 2]"},
             D{"fixed array", &nested_error<std::array<std::uint8_t, 1>>, "[1]"},
             D{"plain enum", &nested_error<PlanStatus>, R"({"active": null})"},
             D{"tagged enum object", &nested_error<Step>, R"({"op": "stop"})"},
             D{"tagged enum array", &nested_error<Step>, R"(["stop"])"},
             D{"any value", &nested_error<Value>, "{}"},
         }) {
        // With 126 lists the inner value's own bracket is the 127th, the deepest that is accepted.
        // Running both depths on each row shows that the limit is exact for that reader, including
        // the second form of records and tagged enums written as arrays.
        EXPECT_EQ(c.read(c.inner, 126), "ok") << c.name;
        // 127 lists around it: the inner value's bracket is the 128th.
        EXPECT_EQ(c.read(c.inner, 127), "recursion limit exceeded at line 1 column 128") << c.name;
    }
    // The map's own brace is the first level: the 127th bracket inside is at column 133.
    using Members = std::map<std::string, Value>;
    const std::string deep = R"({"x": )" + std::string(127, '[') + "1" + std::string(127, ']') + "}";
    EXPECT_EQ(text_error<Members>(deep), "recursion limit exceeded at line 1 column 133");
}

// ---- display names and lossy key texts

TEST(DisplayNames, DifferFromJsonNames) {
    // A display name is separate from the name used in JSON. The writer emits the JSON name, and
    // the reader refuses the display name even though it denotes the same value.
    EXPECT_EQ(display_name(TaskField::AcceptanceCriteria), "AcceptanceCriteria");
    EXPECT_EQ(write_to_text(TaskField::AcceptanceCriteria, TextForm::Compact), "\"acceptance_criteria\"");
    EXPECT_FALSE(read_record_from_text<TaskField>(R"("AcceptanceCriteria")").ok());
    EXPECT_EQ(display_name(HandoffState::Waiting), "Waiting");
    EXPECT_EQ(display_name(PlanLinkRequirement::Supporting), "Supporting");
    EXPECT_EQ(display_name(ManagerRunState::NeedsAttention), "NeedsAttention");
    EXPECT_EQ(display_name(ManagedTaskState::ChangesRequested), "ChangesRequested");
    EXPECT_EQ(display_name(ControlTurnEnd::LimitReached), "LimitReached");
    EXPECT_EQ(display_name(TaskStepState::NotStarted), "NotStarted");
    EXPECT_EQ(write_to_text(TaskStepState::NotStarted, TextForm::Compact), "\"not_started\"");
    // Without a display table the JSON name is shown.
    EXPECT_EQ(display_name(PlanStatus::Complete), "complete");
}

TEST(DisplayNames, EveryValueInDeclarationOrder) {
    // Collects the display names of the given values in argument order, so a whole enum can be
    // compared with one list.
    auto names = [](auto... values) { return std::vector<std::string>{std::string(display_name(values))...}; };
    using S = ManagedTaskState;
    EXPECT_EQ(names(HandoffState::Waiting, HandoffState::Delivered, HandoffState::Escalated, HandoffState::Cancelled),
              (std::vector<std::string>{"Waiting", "Delivered", "Escalated", "Cancelled"}));
    EXPECT_EQ(names(PlanLinkRequirement::Required, PlanLinkRequirement::Supporting),
              (std::vector<std::string>{"Required", "Supporting"}));
    EXPECT_EQ(names(TaskField::Description, TaskField::AcceptanceCriteria),
              (std::vector<std::string>{"Description", "AcceptanceCriteria"}));
    EXPECT_EQ(names(ManagerRunState::Paused, ManagerRunState::Running, ManagerRunState::NeedsAttention),
              (std::vector<std::string>{"Paused", "Running", "NeedsAttention"}));
    EXPECT_EQ(names(ControlTurnEnd::Completed, ControlTurnEnd::Cancelled, ControlTurnEnd::Failed,
                    ControlTurnEnd::LimitReached, ControlTurnEnd::Unknown),
              (std::vector<std::string>{"Completed", "Cancelled", "Failed", "LimitReached", "Unknown"}));
    EXPECT_EQ(names(S::Todo, S::Queued, S::Running, S::AwaitingReview, S::ChangesRequested, S::Done, S::Blocked,
                    S::Failed, S::Cancelled, S::Cancelling, S::Uncertain),
              (std::vector<std::string>{"Todo", "Queued", "Running", "AwaitingReview", "ChangesRequested", "Done",
                                        "Blocked", "Failed", "Cancelled", "Cancelling", "Uncertain"}));
    // HandoffState is written as it is shown; the others are not, and a shown name does not read.
    EXPECT_EQ(write_to_text(HandoffState::Escalated, TextForm::Compact), "\"Escalated\"");
    EXPECT_FALSE(read_record_from_text<ManagedTaskState>(R"("AwaitingReview")").ok());
    EXPECT_FALSE(read_record_from_text<PlanLinkRequirement>(R"("Supporting")").ok());
}

TEST(LossyText, InvalidSequencesBecomeReplacementCharacters) {
    // The three bytes are U+FFFD, the replacement character, in UTF-8.
    const std::string r = "\xEF\xBF\xBD";
    struct L {
        std::string in;
        std::string out;
    };
    // A sequence that starts correctly but is cut short becomes one replacement, however many of
    // its bytes were present. Where the second byte is not allowed after the first, as with A0
    // after ED or 90 after F4, the first byte is replaced alone and each following continuation
    // byte gets its own replacement. The split literal before "b" is needed because b is a hex
    // digit and would otherwise be taken into the escape.
    for (const auto& c : {
             L{"plain", "plain"},
             L{"\xC3\xA9t\xC3\xA9", "\xC3\xA9t\xC3\xA9"},
             L{"a\xFF" "b", "a" + r + "b"},
             L{"\xC3", r},
             L{"\xE2\x82", r},                      // truncated three-byte sequence: one replacement
             L{"\xE2\x82x", r + "x"},
             L{"\xF0\x9F\x98", r},                  // truncated four-byte sequence
             L{"\xED\xA0\x80", r + r + r},          // surrogate: each byte replaced
             L{"\xC0\xAF", r + r},                  // overlong
             L{"\xF4\x90\x80\x80", r + r + r + r},  // above U+10FFFF
             L{"\x80\x80", r + r},
         }) {
        EXPECT_EQ(lossy_utf8(c.in), c.out) << c.in;
    }
    // The message shows the replacement character, while the column counts the input's bytes: the
    // bad byte counts once, and the closing quote of the key is at column 7.
    EXPECT_EQ(text_error<Shapes>("{\"ke\xFFy\": 1}"),
              "unknown field `ke" + r + "y`, expected one of `models`, `size`, `key`, `cursor`, `bytes`, `limit` at line 1 "
                                        "column 7");
    // 21 bytes cover the 17 up to the opening backquote, the three of the replacement character
    // and the closing backquote; the list of expected names after them is not compared.
    EXPECT_EQ(text_error<ManagedTaskState>("\"\xFF\"").substr(0, 21), "unknown variant `" + r + "`");
}

}  // namespace
}  // namespace vantoril::json
