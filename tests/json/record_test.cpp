/*
 * Exercises the table-driven JSON layer: fixture structs and enums are described by static
 * descriptors, then read from parsed values, raw text, raw bytes and buffered values, and written
 * back out. The reading entry points pick a descriptor by overload, through json_record or
 * json_enum taking a pointer to the type. Most tests are tables that pair an input with "ok" or
 * the exact refusal text, so wording and column numbers are part of what is checked. The value
 * path and the text path differ on purpose in several places: text errors carry a line and column,
 * and the two treat repeated keys, surplus array elements and array bodies of variants
 * differently. Changing a fixture's field order, names or strictness changes the expected messages
 * further down.
 */
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "json/record.h"
#include "json/text_reader.h"
#include "json/writer.h"
#include "manager/manager_records.h"
#include "record_cases.h"
#include "storage/settings.h"

namespace vantoril::json {
namespace {

// Product words and records serve as the fixtures of the generic forms.
using manager::CommandEffect;
using manager::DeliveryState;
using manager::HandoffState;
using manager::ManagedTaskState;
using manager::ManagerTriggerKind;
using manager::PlanLinkRole;
using manager::PlanStatus;
using manager::ProgressKnowledge;
using manager::Role;
using manager::StatusQuality;
using manager::TaskField;
using storage::LegacyTaskState;
using providers::ProviderCli;

// A provider kind in the manager records' spelling.
Result<ProviderCli> read_manager_provider_kind(std::string_view text) {
    // The text is a whole JSON document, quotes included, as in "codex" with its quotation marks.
    // The value arrives through the out pointer, and it is returned only once the read has
    // succeeded.
    ProviderCli out{};
    auto r = core::read_text(storage::lower_case_provider_kind_ops(), text, false, &out);
    if (!r) return r.failure();
    return out;
}

// Fixture with three required fields and no defaults. Their order in the descriptor is also the
// order of the array form, so [3, 1, "Ops"] reads as id 3, workspace 1, name Ops.
struct GroupRecord {
    std::uint64_t id = 0;
    std::uint64_t workspace_id = 0;
    std::string display_name;
};
// The pointer parameter exists to select the overload and is never read. The tables are static
// because the function returns a reference, which must stay valid after the call.
const RecordDesc& json_record(GroupRecord*) {
    static const FieldDesc fields[] = {field<&GroupRecord::id>("id"), field<&GroupRecord::workspace_id>("workspace_id"),
                                       field<&GroupRecord::display_name>("display_name")};
    // The last argument makes the record lenient: a key such as "color" is passed over. Leaving it
    // out, as Sample does, makes an unknown key an error.
    static const RecordDesc desc{"struct GroupRecord", fields, true};
    return desc;
}

// Used as the default source for a missing `limit`. It is deliberately different from the member's
// own initializer of 0, so a test can tell a default filled in by the reader (8) from a field that
// was never touched (0).
std::uint32_t default_limit() { return 8; }

// Closed record with every presence rule and the scalar types.
struct Sample {
    // The narrow type makes the range check easy to reach: 255 fits, while 256 and -1 are integers
    // of the wrong range, not of the wrong type.
    std::uint8_t small = 0;
    std::optional<std::string> note;
    std::uint32_t limit = 0;
    std::int64_t day = 0;
    std::vector<std::uint64_t> ids;
    float ratio = 0;
    std::optional<bool> flag;
};
// Field order here drives three things: positions in the array form, the list in unknown-field
// messages, and the order in which the text writer emits keys. With `small`, `note`, `limit`,
// `day`, the field `day` sits at position 3, which the short-array tests rely on.
const RecordDesc& json_record(Sample*) {
    static const FieldDesc fields[] = {
        field<&Sample::small>("small"),
        field<&Sample::note>("note", Presence::Optional),
        defaulted<&Sample::limit, &default_limit>("limit"),
        field<&Sample::day>("day"),
        defaulted<&Sample::ids>("ids"),
        defaulted<&Sample::ratio>("ratio"),
        defaulted<&Sample::flag>("flag", true),
    };
    static const RecordDesc desc{"struct Sample", fields};
    return desc;
}

// Covers the containers: a map whose numeric keys appear as quoted strings in JSON, and a fixed
// array of three bytes that refuses both two and four elements.
struct Keyed {
    std::map<std::uint64_t, std::string> by_id;
    std::map<std::string, std::array<std::uint8_t, 3>> colors;
    std::optional<PlanStatus> status;
};
const RecordDesc& json_record(Keyed*) {
    static const FieldDesc fields[] = {defaulted<&Keyed::by_id>("by_id"), defaulted<&Keyed::colors>("colors"),
                                       field<&Keyed::status>("status", Presence::Optional)};
    static const RecordDesc desc{"struct Keyed", fields};
    return desc;
}

struct Launch {
    std::string group;
    std::string task;
};
// The third argument of a field is a second key accepted for the same member. The first one stays
// the field's name in messages, so a clash between "group" and "room" is reported as a duplicate
// of `room`.
const RecordDesc& json_record(Launch*) {
    static const FieldDesc fields[] = {field<&Launch::group>("room", Presence::Required, "group"),
                                       field<&Launch::task>("task", Presence::Required, "prompt")};
    static const RecordDesc desc{"struct Launch", fields};
    return desc;
}

struct Empty {};
const RecordDesc& json_record(Empty*) {
    // A strict record with no fields refuses every key, and the message then says there are no
    // fields instead of giving a list.
    static const RecordDesc desc{"struct Empty", {}};
    return desc;
}

// An internally tagged enum with a struct and a unit variant.
struct Scope {
    struct Group {
        std::uint64_t group_id = 0;
        std::optional<std::string> label;
    };
    // Index into the variant table of json_enum(Scope*): 0 is workspace, 1 is group. Reordering
    // that table changes the meaning of this number.
    std::size_t which = 0;
    // This member exists whichever variant is chosen, but its content belongs to the value only
    // when `which` is 1.
    Group group;
};
// The descriptor is strict, so inside the group variant an unknown key is refused. Its name is
// quoted verbatim when an array form is too short.
const RecordDesc& json_record(Scope::Group*) {
    static const FieldDesc fields[] = {field<&Scope::Group::group_id>("group_id"),
                                       field<&Scope::Group::label>("label", Presence::Optional)};
    static const RecordDesc desc{"struct variant ManagerScope::group", fields};
    return desc;
}
// The string after the variant table is the key that carries the variant name inside the object
// itself. The two lambdas get and set the active index through an untyped pointer, so this
// descriptor may be used with Scope objects only.
const EnumDesc& json_enum(Scope*) {
    static const VariantDesc variants[] = {
        "workspace",
        member_variant<&Scope::group>("group", Shape::Struct),
    };
    static const EnumDesc desc{"ManagerScope", variants, "scope",
                               [](const void* e) { return static_cast<const Scope*>(e)->which; },
                               [](void* e, std::size_t i) { static_cast<Scope*>(e)->which = i; }};
    return desc;
}

using record_cases::Case;
using record_cases::text_error;
using record_cases::value_error;

// When several fields are missing, the first in declaration order is named, so an object holding
// just a display name complains about `id`. In the array form the elements are read before surplus
// ones are counted: [3, "x", "Ops", 9] reports the bad string, not the length of 4.
TEST(RecordFromValue, GroupRecordRules) {
    for (auto c : {
             Case{R"({"id": 3, "workspace_id": 1, "display_name": "Ops", "color": [1, {}]})", "ok"},
             Case{R"({})", "missing field `id`"},
             Case{R"({"display_name": "Ops"})", "missing field `id`"},
             Case{R"({"id": 3, "display_name": "Ops"})", "missing field `workspace_id`"},
             Case{R"([3, 1, "Ops"])", "ok"},
             Case{R"([3, 1])", "invalid length 2, expected struct GroupRecord with 3 elements"},
             Case{R"([])", "invalid length 0, expected struct GroupRecord with 3 elements"},
             Case{R"([3, 1, "Ops", 9])", "invalid length 4, expected fewer elements in array"},
             Case{R"([3, "x", "Ops", 9])", "invalid type: string \"x\", expected u64"},
             Case{R"(true)", "invalid type: boolean `true`, expected struct GroupRecord"},
             Case{R"(null)", "invalid type: null, expected struct GroupRecord"},
             Case{R"("Ops")", "invalid type: string \"Ops\", expected struct GroupRecord"},
         }) {
        // The input is streamed into the assertion so that a failing row can be told from the
        // others in the same loop.
        EXPECT_EQ(value_error<GroupRecord>(c.input), c.error) << c.input;
    }
    auto r = read_from_value<GroupRecord>(*parse(R"({"id": 3, "workspace_id": 1, "display_name": "Ops"})"));
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(r->id, 3u);
    EXPECT_EQ(r->display_name, "Ops");
}

// An integer outside the range gives "invalid value", while another kind of token gives "invalid
// type"; 2.0 is refused for u8 although it is a whole number. A default covers an absent key only,
// so an explicit null for `limit` is still an error. Unknown keys are refused before missing ones
// are looked for: {"zz": 1} names `zz`, not `small`.
TEST(RecordFromValue, ScalarsAndPresence) {
    for (auto c : {
             Case{R"({"small": 255, "day": -5})", "ok"},
             Case{R"({"small": 256, "day": 0})", "invalid value: integer `256`, expected u8"},
             Case{R"({"small": -1, "day": 0})", "invalid value: integer `-1`, expected u8"},
             Case{R"({"small": 2.0, "day": 0})", "invalid type: floating point `2.0`, expected u8"},
             Case{R"({"small": "1", "day": 0})", "invalid type: string \"1\", expected u8"},
             Case{R"({"small": 1, "day": 9223372036854775807, "limit": 4294967295})", "ok"},
             Case{R"({"small": 1, "day": 9223372036854775808})",
                  "invalid value: integer `9223372036854775808`, expected i64"},
             Case{R"({"small": 1, "day": 0, "limit": 4294967296})",
                  "invalid value: integer `4294967296`, expected u32"},
             Case{R"({"small": 1, "day": 0, "limit": null})", "invalid type: null, expected u32"},
             Case{R"({"small": 1, "day": 0, "ids": {}})", "invalid type: map, expected a sequence"},
             Case{R"({"small": 1, "day": 0, "ids": [1, -2]})", "invalid value: integer `-2`, expected u64"},
             Case{R"({"small": 1, "day": 0, "ratio": "x"})", "invalid type: string \"x\", expected f32"},
             Case{R"({"small": 1, "day": 0, "Small": 1})",
                  "unknown field `Small`, expected one of `small`, `note`, `limit`, `day`, `ids`, `ratio`, `flag`"},
             // Entries in key order: the unknown key "a" comes before the bad "small".
             Case{R"({"small": 300, "a": 1})",
                  "unknown field `a`, expected one of `small`, `note`, `limit`, `day`, `ids`, `ratio`, `flag`"},
             Case{R"({"zz": 1})",
                  "unknown field `zz`, expected one of `small`, `note`, `limit`, `day`, `ids`, `ratio`, `flag`"},
             Case{R"([1, null])", "invalid length 3, expected struct Sample with 7 elements"},
             Case{R"([1, null, 7, 0])", "ok"},
             Case{R"([1])", "invalid length 1, expected struct Sample with 7 elements"},
             Case{R"([1, null, 7, 0, [], 1.5, true, 0])", "invalid length 8, expected fewer elements in array"},
         }) {
        EXPECT_EQ(value_error<Sample>(c.input), c.error) << c.input;
    }
    // Takes one path per presence rule: `limit` is absent and filled in, `note` is an explicit
    // null and stays empty, and `ratio` is an integer literal that a float field accepts.
    auto r = read_from_value<Sample>(*parse(R"({"small": 1, "day": -5, "note": null, "ratio": 3})"));
    ASSERT_TRUE(r.ok()) << r.error();
    // The 8 comes from default_limit; the member's initializer would have given 0.
    EXPECT_EQ(r->limit, 8u);
    EXPECT_FALSE(r->note.has_value());
    EXPECT_EQ(r->ratio, 3.0f);
    EXPECT_FALSE(r->flag.has_value());
}

TEST(RecordFromValue, ShortArrayNamesThePositionPastDefaults) {
    // Position 2 (limit) is defaulted, so the missing `day` at position 3 is named.
    EXPECT_EQ(value_error<Sample>("[1, null]"), "invalid length 3, expected struct Sample with 7 elements");
    // With `limit` supplied the array really has three elements, yet the message is the same as
    // for two, because the reported number is the position of the missing required field and not
    // the element count.
    EXPECT_EQ(value_error<Sample>("[1, null, 5]"), "invalid length 3, expected struct Sample with 7 elements");
}

TEST(RecordFromValue, AlternativeKeysAndEmptyRecords) {
    EXPECT_EQ(value_error<Launch>(R"({"room": "a", "prompt": "b"})"), "ok");
    // Both spellings lead to the same member, so supplying the two together counts as a duplicate
    // even though the keys differ.
    EXPECT_EQ(value_error<Launch>(R"({"group": "a", "room": "a", "task": "b"})"), "duplicate field `room`");
    // The list of expected keys includes the alternative spellings, here each placed ahead of the
    // key the field declares.
    EXPECT_EQ(value_error<Launch>(R"({"x": 1})"), "unknown field `x`, expected one of `group`, `room`, `prompt`, `task`");
    EXPECT_EQ(value_error<Empty>(R"({"x": 1})"), "unknown field `x`, there are no fields");
}

// Lenient: unknown keys are skipped unread.
struct Loose {
    std::optional<std::string> note;
    std::uint32_t limit = 0;
};
// Neither field is required, so even an object made up entirely of unknown keys reads
// successfully. That makes this the fixture for showing that skipped keys leave no trace.
const RecordDesc& json_record(Loose*) {
    static const FieldDesc fields[] = {field<&Loose::note>("note", Presence::Optional),
                                       defaulted<&Loose::limit, &default_limit>("limit")};
    static const RecordDesc desc{"struct Loose", fields, true};
    return desc;
}

struct Named {
    std::string name;
};
// The single required field lets a test tell an absent key from a key that is present with the
// wrong type.
const RecordDesc& json_record(Named*) {
    static const FieldDesc fields[] = {field<&Named::name>("name")};
    static const RecordDesc desc{"struct Named", fields, true};
    return desc;
}

enum class Nothing : std::uint8_t {};
const EnumDesc& json_enum(Nothing*) {
    // The variant table is empty, so names are refused before an index matters. The getter
    // therefore returns a constant 0 and the setter ignores what it is given.
    static const EnumDesc desc{"Nothing", {}, {}, [](const void*) { return std::size_t{0}; }, [](void*, std::size_t) {}};
    return desc;
}

TEST(RecordFromValue, LenientRecordsSkipUnknownKeysUnread) {
    // "Note" and "limit2" come close to declared names but do not match, since keys are compared
    // exactly. Their values have mismatched types, which shows that a skipped value is not checked
    // against the similar field.
    auto loose = read_from_value<Loose>(*parse(R"({"Note": "x", "zz": [1, {"deep": null}], "limit2": "no"})"));
    ASSERT_TRUE(loose.ok()) << loose.error();
    EXPECT_FALSE(loose->note);
    EXPECT_EQ(loose->limit, 8u);
    EXPECT_EQ(value_error<Named>(R"({"Name": "x"})"), "missing field `name`");
    // The key "Name" is skipped and "name" is found, so the null is judged as a value of the wrong
    // type and not reported as a missing field.
    EXPECT_EQ(value_error<Named>(R"({"Name": "x", "name": null})"), "invalid type: null, expected a string");
    // A strict record names the first unknown key in byte order, whatever the text's order.
    EXPECT_EQ(value_error<Sample>(R"({"b_x": 1, "a_x": 1})"),
              "unknown field `a_x`, expected one of `small`, `note`, `limit`, `day`, `ids`, `ratio`, `flag`");
    EXPECT_EQ(value_error<Nothing>(R"("x")"), "unknown variant `x`, there are no variants");
}

// A plain enum may be written as its name, or as an object with that name as the only key and null
// as the content. The number of keys is checked before any name: {"bogus": 1, "other": 2} fails
// for having two keys, while {"bogus": 1} fails for the unknown name. On this path an empty object
// is not accepted in place of null.
TEST(UnitEnumFromValue, FormsAndTexts) {
    for (auto c : {
             Case{R"("active")", "ok"},
             Case{R"({"active": null})", "ok"},
             Case{R"("Active")", "unknown variant `Active`, expected `active` or `complete`"},
             Case{R"({"Active": null})", "unknown variant `Active`, expected `active` or `complete`"},
             Case{R"({})", "invalid value: map, expected map with a single key"},
             Case{R"({"active": null, "complete": null})", "invalid value: map, expected map with a single key"},
             Case{R"({"bogus": 1, "other": 2})", "invalid value: map, expected map with a single key"},
             Case{R"({"bogus": 1})", "unknown variant `bogus`, expected `active` or `complete`"},
             Case{R"({"complete": 0})", "invalid type: integer `0`, expected unit"},
             Case{R"({"complete": []})", "invalid type: sequence, expected unit"},
             Case{R"({"complete": {}})", "invalid type: map, expected unit"},
             Case{R"({"complete": "yes"})", "invalid type: string \"yes\", expected unit"},
             Case{R"(null)", "invalid type: null, expected string or map"},
             Case{R"(false)", "invalid type: boolean `false`, expected string or map"},
             Case{R"(1)", "invalid type: integer `1`, expected string or map"},
             Case{R"(1.5)", "invalid type: floating point `1.5`, expected string or map"},
             Case{R"(["active"])", "invalid type: sequence, expected string or map"},
         }) {
        EXPECT_EQ(value_error<PlanStatus>(c.input), c.error) << c.input;
    }
    EXPECT_EQ(*read_from_value<DeliveryState>(Value("cancelling")), DeliveryState::Cancelling);
    // Pins the number behind the enumerator as well as its spelling, so inserting or reordering
    // enumerators ahead of it fails here.
    EXPECT_EQ(static_cast<int>(*read_from_value<DeliveryState>(Value("uncertain"))), 7);
    // With more than two variants the message reads "expected one of" and a comma list; with
    // exactly two, as for TaskField, the names are joined by "or".
    EXPECT_EQ(value_error<Role>(R"("x")"), "unknown variant `x`, expected one of `Worker`, `GroupManager`, `WorkspaceManager`");
    EXPECT_EQ(value_error<TaskField>(R"("")"), "unknown variant ``, expected `description` or `acceptance_criteria`");
    // Buffered content also takes an empty object as unit content.
    EXPECT_TRUE(read_from_buffered<PlanStatus>(*parse(R"({"complete": {}})")).ok());
}

// Several enums have names that differ by a suffix or by the case of one letter. Each is checked
// against its neighbour's spelling, so a table wired to the wrong type, or a comparison that
// ignores case, is noticed.
TEST(EnumTable, NamesAreCaseSensitiveAndDistinct) {
    EXPECT_TRUE(read_record_from_text<ManagerTriggerKind>(R"("worker_report")").ok());
    // Column 17 is the closing quote: 15 letters and underscores plus two quotation marks. An
    // unknown name is thus reported once the whole string has been read.
    EXPECT_EQ(text_error<ManagerTriggerKind>(R"("worker_reported")"),
              "unknown variant `worker_reported`, expected one of `message_received`, `worker_report`, "
              "`task_state_changed`, `delivery_failed` at line 1 column 17");
    EXPECT_TRUE(read_record_from_text<ProgressKnowledge>(R"("worker_reported")").ok());
    EXPECT_FALSE(read_record_from_text<ProgressKnowledge>(R"("worker_report")").ok());
    // The same provider type has two spellings. The lower-case one is accepted through the helper
    // above and refused by the type's own table on the next check, while "Opencode" matches
    // neither.
    EXPECT_TRUE(read_manager_provider_kind(R"("codex")").ok());
    EXPECT_EQ(text_error<ProviderCli>(R"("codex")"),
              "unknown variant `codex`, expected one of `Codex`, `Kiro`, `Cursor`, `OpenCode`, `Claude` at line 1 column 7");
    EXPECT_FALSE(read_record_from_text<ProviderCli>(R"("Opencode")").ok());
    EXPECT_FALSE(read_manager_provider_kind(R"("Opencode")").ok());
    EXPECT_TRUE(read_record_from_text<HandoffState>(R"("Waiting")").ok());
    EXPECT_FALSE(read_record_from_text<HandoffState>(R"("waiting")").ok());
    // The older task state uses capitalised names and the managed one lower-case names. The four
    // checks make sure that neither type reads the other's spelling.
    EXPECT_FALSE(read_record_from_text<LegacyTaskState>(R"("todo")").ok());
    EXPECT_TRUE(read_record_from_text<ManagedTaskState>(R"("todo")").ok());
    EXPECT_TRUE(read_record_from_text<LegacyTaskState>(R"("Todo")").ok());
    EXPECT_FALSE(read_record_from_text<ManagedTaskState>(R"("Todo")").ok());
}

TEST(EnumFromText, PlainEnumForms) {
    for (auto c : {
             Case{R"("deliverable")", "ok"},
             Case{R"({"deliverable":null})", "ok"},
             Case{" { \"deliverable\" : null } ", "ok"},
             Case{R"("\u0064eliverable")", "ok"},
             Case{R"({"deliverable": 0})", "invalid type: integer `0`, expected unit at line 1 column 18"},
             Case{R"({"deliverable": null, "evidence": null})", "expected value at line 1 column 20"},
             Case{R"({})", "expected value at line 1 column 2"},
             Case{R"([])", "expected value at line 1 column 1"},
             Case{R"({"deliverable": nul})", "expected ident at line 1 column 20"},
             Case{R"({"deliverable" null})", "expected `:` at line 1 column 16"},
             Case{R"({"deliverable": null)", "EOF while parsing an object at line 1 column 20"},
             Case{R"({1: null})", "key must be a string at line 1 column 2"},
             Case{R"("Deliverable")",
                  "unknown variant `Deliverable`, expected one of `implementation_spec`, `deliverable`, `evidence` "
                  "at line 1 column 13"},
         }) {
        EXPECT_EQ(text_error<PlanLinkRole>(c.input), c.error) << c.input;
    }
    EXPECT_EQ(text_error<StatusQuality>(R"("x")"), "unknown variant `x`, expected `canonical` or `legacy` at line 1 column 3");
}

// Covers variants that carry content: `Dispatch` wraps a single number, while `LaunchWorker` and
// `NeedsAttention` hold records. On this path a record body may be an object or an array. The
// object form may leave out `task_id`, but the array form must have all four positions, so [1, 2,
// "w"] fails and [1, 2, "w", null] reads. A duplicate is reported at the closing quote of the
// second key, column 49 in the `template_id` row.
TEST(CommandEffect, TextForms) {
    for (auto c : {
             Case{R"({"Dispatch": 7})", "ok"},
             Case{R"("Dispatch")", "invalid type: unit variant, expected newtype variant at line 1 column 10"},
             Case{R"({"Dispatch": -1})", "invalid value: integer `-1`, expected u64 at line 1 column 15"},
             Case{R"("LaunchWorker")", "invalid type: unit variant, expected struct variant at line 1 column 14"},
             Case{R"({"NeedsAttention": {"message": "m"}})", "ok"},
             Case{R"({"NeedsAttention": [null, "m"]})", "ok"},
             Case{R"({"NeedsAttention": {"manager_id": 2}})", "missing field `message` at line 1 column 36"},
             Case{R"({"LaunchWorker": [1, 2, "w"]})",
                  "invalid length 3, expected struct variant CommandEffect::LaunchWorker with 4 elements at line 1 "
                  "column 28"},
             Case{R"({"LaunchWorker": [1, 2, "w", null]})", "ok"},
             Case{R"({"LaunchWorker": [1, 2, "w", null, 5]})", "trailing characters at line 1 column 36"},
             Case{R"({"LaunchWorker": {"template_id": 1, "x": [[{}]], "group_id": 2, "display_name": "w"}})", "ok"},
             Case{R"({"LaunchWorker": {"template_id": 1, "template_id": 2}})",
                  "duplicate field `template_id` at line 1 column 49"},
             Case{R"({"LaunchWorker": {"group_id": 2}})", "missing field `template_id` at line 1 column 32"},
         }) {
        EXPECT_EQ(text_error<CommandEffect>(c.input), c.error) << c.input;
    }
    auto d = read_record_from_text<CommandEffect>(R"({"Dispatch": 7})");
    ASSERT_TRUE(d.ok());
    // The held alternative is fetched by type, so the test also confirms that the variant chosen
    // by name is the one stored.
    EXPECT_EQ(std::get<CommandEffect::Dispatch>(d->value).value, 7u);
    auto a = read_record_from_text<CommandEffect>(R"({"NeedsAttention": {"manager_id": null, "message": "m"}})");
    auto b = read_record_from_text<CommandEffect>(R"({"NeedsAttention": {"message": "m"}})");
    ASSERT_TRUE(a.ok() && b.ok());
    // An optional member given as null and one left out must end up equal, otherwise the two
    // spellings of the same effect would compare as different.
    EXPECT_EQ(*a, *b);
}

// The very body that the text path accepts as an array is refused here, so a caller switching from
// text to parsed values loses the array form of struct variants.
TEST(CommandEffect, ValuePathRefusesArrayBodies) {
    EXPECT_EQ(value_error<CommandEffect>(R"({"LaunchWorker": [1, 2, "w", null]})"),
              "invalid type: sequence, expected struct variant");
    EXPECT_EQ(value_error<CommandEffect>(R"({"Dispatch": 12})"), "ok");
}

// In the array form the first element is the tag and the rest are the variant's fields, and
// lengths in messages leave the tag out: ["group", 4, null, 1] is reported as length 3. The unit
// variant ignores extra keys in an object, yet refuses extra elements in an array. For the strict
// group variant the list of expected keys holds its own fields and not the tag.
TEST(TaggedEnum, ValueAndTextForms) {
    for (auto c : {
             Case{R"({"scope": "workspace", "extra": 1})", "ok"},
             Case{R"({"scope": "group", "group_id": 4})", "ok"},
             Case{R"(["group", 4, null])", "ok"},
             Case{R"(["group", 4, null, 1])", "invalid length 3, expected 2 elements in sequence"},
             Case{R"(["group"])", "invalid length 0, expected struct variant ManagerScope::group with 2 elements"},
             Case{R"(["workspace", 1])", "invalid length 1, expected 0 elements in sequence"},
             Case{R"([])", "missing field `scope`"},
             Case{R"({"group_id": 4})", "missing field `scope`"},
             Case{R"({"scope": 5})", "invalid type: integer `5`, expected variant identifier"},
             Case{R"({"scope": "Workspace"})", "unknown variant `Workspace`, expected `workspace` or `group`"},
             Case{R"(7)", "invalid type: integer `7`, expected internally tagged enum ManagerScope"},
             Case{R"({"scope": "group", "group_id": 4, "x": 1})", "unknown field `x`, expected `group_id` or `label`"},
         }) {
        EXPECT_EQ(value_error<Scope>(c.input), c.error) << c.input;
    }
    auto r = read_record_from_text<Scope>(R"(["group", 4, "L"])");
    ASSERT_TRUE(r.ok()) << r.error();
    // Index 1 is the position of `group` in the variant table.
    EXPECT_EQ(r->which, 1u);
    EXPECT_EQ(r->group.group_id, 4u);
    // Column 26 is the closing quote of the second "scope" key. The repetition is refused as soon
    // as the key is read, even though both values agree.
    EXPECT_EQ(text_error<Scope>(R"({"scope": "group", "scope": "group"})"), "duplicate field `scope` at line 1 column 26");
    EXPECT_EQ(text_error<Scope>(R"({"scope": 5})"), "invalid type: integer `5`, expected variant identifier at line 1 column 11");
    // Buffered content takes a variant index as tag.
    EXPECT_TRUE(read_from_buffered<Scope>(*parse(R"({"scope": 0})")).ok());
    // There are two variants, so 2 is the first index out of range.
    EXPECT_EQ(read_from_buffered<Scope>(*parse(R"({"scope": 2})")).error(),
              "invalid value: integer `2`, expected variant index 0 <= i < 2");
}

TEST(RecordFromText, PositionsAndSyntax) {
    for (auto c : {
             Case{"{\"id\": 3, \"workspace_id\": 1, \"display_name\": \"Ops\"} \t\r\n", "ok"},
             Case{"{\"id\": 3, \"workspace_id\": 1, \"display_name\": \"Ops\"} x",
                  "trailing characters at line 1 column 53"},
             Case{"{\"id\": 3, \"id\": 3}", "duplicate field `id` at line 1 column 14"},
             Case{"{\"id\": 3,}", "trailing comma at line 1 column 10"},
             Case{"{\"id\": 3 \"x\": 1}", "expected `,` or `}` at line 1 column 10"},
             Case{"{\"id\": 3,\n\"workspace_id\": 1}", "missing field `display_name` at line 2 column 18"},
             Case{"[3, 1]", "invalid length 2, expected struct GroupRecord with 3 elements at line 1 column 6"},
             Case{"[3, 1, \"a\", 4]", "trailing characters at line 1 column 13"},
             Case{"[3, 1, \"a\",]", "trailing comma at line 1 column 12"},
             Case{"[3, 1, \"a\"", "EOF while parsing a list at line 1 column 10"},
             Case{"\"x\"", "invalid type: string \"x\", expected struct GroupRecord at line 1 column 3"},
             Case{"{\"id\": 2.0}", "invalid type: floating point `2.0`, expected u64 at line 1 column 10"},
             Case{"{\"id\": null}", "invalid type: null, expected u64 at line 1 column 12"},
             Case{"", "EOF while parsing a value at line 1 column 0"},
             Case{"\f{}", "expected value at line 1 column 1"},
         }) {
        EXPECT_EQ(text_error<GroupRecord>(c.input), c.error) << c.input;
    }
}

TEST(RecordFromText, OnlyFourBytesAreWhiteSpaceAroundTheRecord) {
    // The length matters to the rows below: a form feed directly after the record is byte 12, and
    // after one space the first stray byte is 13.
    const std::string record = R"([3, 1, "a"])";  // 11 bytes
    // Holds std::string members because the inputs are put together at run time from the record
    // and its surroundings.
    struct Row {
        std::string input;
        std::string error;
    };
    for (const auto& c : {
             Row{" \t\r\n" + record + "\n\t\r ", "ok"},
             Row{" \t\r\n ", "EOF while parsing a value at line 2 column 1"},
             Row{"\n\n", "EOF while parsing a value at line 3 column 0"},
             Row{"\xEF\xBB\xBF" + record, "expected value at line 1 column 1"},
             Row{"/* c */" + record, "expected value at line 1 column 1"},
             Row{record + "\f", "trailing characters at line 1 column 12"},
             Row{record + " // c", "trailing characters at line 1 column 13"},
             Row{"\n" + record + "\n x", "trailing characters at line 3 column 2"},
         }) {
        EXPECT_EQ(text_error<GroupRecord>(c.input), c.error) << c.input;
        // The bytes entry must agree with the text entry on each row, the positions included.
        auto bytes = read_record_from_bytes<GroupRecord>(c.input);
        EXPECT_EQ(bytes ? std::string("ok") : bytes.error(), c.error) << c.input;
    }
}

TEST(RecordFromText, IgnoredValuesAreSkippedWithoutDepthLimit) {
    std::string deep = "{\"id\": 1, \"workspace_id\": 2, \"display_name\": \"a\", \"x\": ";
    // The nesting sits under the undeclared key "x", which a lenient record skips. A skipper that
    // recursed once per bracket would need 200000 stack frames here.
    for (int i = 0; i < 200000; ++i) deep += '[';
    for (int i = 0; i < 200000; ++i) deep += ']';
    deep += '}';
    auto r = read_record_from_text<GroupRecord>(deep);
    EXPECT_TRUE(r.ok()) << r.error();
    // Skipping a value still checks its syntax: the comma before the bracket at column 10 is
    // refused although nothing would have used the array.
    std::string bad = "{\"x\": [1,]}";
    EXPECT_EQ(text_error<GroupRecord>(bad.c_str()), "trailing comma at line 1 column 10");
}

// Number keys are parsed inside their quotes, and the position shows how far parsing got. A key
// that does not begin as a number is refused at its opening quote, column 12. In "7 " the digit is
// read and the closing quote is then missing at column 14, and in "07" the digit after the leading
// zero is the invalid one.
TEST(KeyedCollections, TextRules) {
    for (auto c : {
             Case{R"({"by_id": {"7": "a"}})", "ok"},
             Case{R"({"by_id": {" 7": "a"}})", "invalid value: expected key to be a number in quotes at line 1 column 12"},
             Case{R"({"by_id": {"ab": "a"}})", "invalid value: expected key to be a number in quotes at line 1 column 12"},
             Case{R"({"by_id": {"": "a"}})", "invalid value: expected key to be a number in quotes at line 1 column 12"},
             Case{R"({"by_id": {"7 ": "a"}})", "expected `\"` at line 1 column 14"},
             Case{R"({"by_id": {"07": "a"}})", "invalid number at line 1 column 14"},
             Case{R"({"by_id": {"-7": "a"}})", "invalid value: integer `-7`, expected u64 at line 1 column 14"},
             Case{R"({"colors": {"a": [1, 2, 3, 4]}})", "trailing characters at line 1 column 28"},
             Case{R"({"colors": {"a": [1, 2, 3,]}})", "trailing comma at line 1 column 27"},
             Case{R"({"colors": {"a": [1, 2]}})", "invalid length 2, expected an array of length 3 at line 1 column 23"},
             Case{R"({"colors": {"a": [1, 2, 256]}})", "invalid value: integer `256`, expected u8 at line 1 column 27"},
         }) {
        EXPECT_EQ(text_error<Keyed>(c.input), c.error) << c.input;
    }
    // A repeated map key replaces the earlier entry, so [4, 5, 6] remains, whereas a repeated
    // record field in text is an error.
    auto r = read_record_from_text<Keyed>(R"({"colors": {"a": [1, 2, 3], "a": [4, 5, 6]}, "by_id": {"10": "x", "9": "y"}})");
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(r->colors.size(), 1u);
    EXPECT_EQ(r->colors["a"][0], 4);
    // The map orders its keys as numbers, so 9 comes first although "10" is first in the input and
    // would also sort first as a string.
    EXPECT_EQ(r->by_id.begin()->first, 9u);
}

// The same refusals without positions, and with coarser detail: a key with trailing junk such as
// "7x" gets the general message for keys that are not numbers. A fourth array element is reported
// by length instead of as trailing characters.
TEST(KeyedCollections, ValueRules) {
    EXPECT_EQ(value_error<Keyed>(R"({"by_id": {"-7": "a"}})"), "invalid value: integer `-7`, expected u64");
    EXPECT_EQ(value_error<Keyed>(R"({"by_id": {"7x": "a"}})"), "invalid value: expected key to be a number in quotes");
    EXPECT_EQ(value_error<Keyed>(R"({"colors": {"a": [1, 2, 3, 4]}})"),
              "invalid length 4, expected fewer elements in array");
    EXPECT_EQ(value_error<Keyed>(R"({"colors": {"a": [1, 2]}})"), "invalid length 2, expected an array of length 3");
}

TEST(Utf8, BytesEntryValidatesStrings) {
    // The byte C3 opens a two-byte sequence that 28 cannot continue. They are bytes 19 and 20, and
    // the error is placed at the closing quote, column 21, not at the bad byte.
    EXPECT_EQ(read_record_from_bytes<GroupRecord>("{\"display_name\": \"\xC3\x28\"}").error(),
              "invalid unicode code point at line 1 column 21");
    // At any offset of a long string, before or after an escape.
    for (std::size_t k = 0; k <= 40; ++k) {
        // The surrounding piece is either nothing or the two characters of a tab escape, so the
        // bad bytes are tried both in a string without escapes and in one with an escape on either
        // side.
        for (const std::string& around : {std::string(), std::string("\\t")}) {
            // E2 82 is the start of a three-byte sequence that lacks its last byte. Appending AC
            // further down completes it, so the good and the bad input differ by that one byte.
            const std::string text = "{\"display_name\": \"" + around + std::string(k, 'a') + "\xE2\x82";
            // The expected column is again the closing quote: everything before it, the second
            // escape included, plus one. With k at 0 and no escape, that is 18 + 2 + 1 = 21.
            EXPECT_EQ(read_record_from_bytes<GroupRecord>(text + around + "\"}").error(),
                      "invalid unicode code point at line 1 column " + std::to_string(text.size() + around.size() + 1))
                << k;
            auto good = read_record_from_bytes<GroupRecord>(text + "\xAC" + around + "\", \"id\": 1, \"workspace_id\": 2}");
            ASSERT_TRUE(good.ok()) << good.error();
            // The size is counted in decoded bytes: k letters, three for the completed sequence,
            // and one tab for each of the two escapes.
            EXPECT_EQ(good->display_name.size(), k + 3 + (around.empty() ? 0 : 2));
        }
    }
}

// Keys come out in string order, which puts "10" ahead of "9" in a numeric map. No field is left
// out: empty optionals become null, and so does a ratio that is not a number, as JSON cannot
// express it. `limit` is written as 0, because defaults apply to reading and not to writing.
TEST(Writers, ValueWriterSortsKeysAndWritesEveryField) {
    Sample s;
    s.small = 1;
    s.day = -1;
    s.ratio = std::nanf("");
    s.ids = {};
    EXPECT_EQ(write_compact(write_to_value(s)),
              R"({"day":-1,"flag":null,"ids":[],"limit":0,"note":null,"ratio":null,"small":1})");
    // The largest 64-bit value must keep all its digits; passing it through a double would change
    // it.
    GroupRecord g{3, 18446744073709551615u, "Ops"};
    EXPECT_EQ(write_compact(write_to_value(g)), R"({"display_name":"Ops","id":3,"workspace_id":18446744073709551615})");
    Keyed k;
    k.by_id = {{9, "a"}, {10, "b"}};
    EXPECT_EQ(write_compact(write_to_value(k)), R"({"by_id":{"10":"b","9":"a"},"colors":{},"status":null})");
    // Comparing with a parsed document shows that the writer builds the same value kinds as the
    // parser, not merely the same text.
    EXPECT_EQ(write_to_value(g), *parse(R"({"display_name":"Ops","id":3,"workspace_id":18446744073709551615})"));
}

// Unlike the value writer, this one follows the descriptor's field order and the map's own numeric
// order, so "9" precedes "10" here.
TEST(Writers, TextWriterKeepsDeclarationOrder) {
    Keyed k;
    k.by_id = {{9, "a"}, {10, "b"}};
    k.status = PlanStatus::Complete;
    EXPECT_EQ(write_to_text(k, TextForm::Compact), R"({"by_id":{"9":"a","10":"b"},"colors":{},"status":"complete"})");
    GroupRecord g{3, 1, "Ops"};
    EXPECT_EQ(write_to_text(g, TextForm::Pretty), "{\n  \"id\": 3,\n  \"workspace_id\": 1,\n  \"display_name\": \"Ops\"\n}");
    Sample s;
    // The float is written with the shortest digits that identify it as a float. Widening it to
    // double first would print 0.10000000149011612.
    s.ratio = 0.1f;
    EXPECT_NE(write_to_text(s, TextForm::Compact).find("\"ratio\":0.1,"), std::string::npos);
}

TEST(Writers, EnumsRoundTrip) {
    CommandEffect d{CommandEffect::Dispatch{12}};
    EXPECT_EQ(write_to_text(d, TextForm::Compact), R"({"Dispatch":12})");
    CommandEffect w{CommandEffect::LaunchWorker{1, 2, "w", std::nullopt}};
    std::string text = write_to_text(w, TextForm::Compact);
    // Struct variants are written in the object form, with an empty optional as null, although the
    // text reader would take an array as well.
    EXPECT_EQ(text, R"({"LaunchWorker":{"template_id":1,"group_id":2,"display_name":"w","task_id":null}})");
    EXPECT_EQ(*read_record_from_text<CommandEffect>(text), w);
    // The value path gets its own round trip, since it has its own reader and writer code for
    // variants.
    EXPECT_EQ(*read_from_value<CommandEffect>(write_to_value(w)), w);
    Scope s;
    s.which = 1;
    s.group.group_id = 4;
    // The text writer puts the tag first, ahead of the variant's fields. In the value form on the
    // next check the tag is sorted in among them and ends up last.
    EXPECT_EQ(write_to_text(s, TextForm::Compact), R"({"scope":"group","group_id":4,"label":null})");
    EXPECT_EQ(write_compact(write_to_value(s)), R"({"group_id":4,"label":null,"scope":"group"})");
}

TEST(Describe, FoundValues) {
    // The fraction is kept for a whole-number double, so a message can show that the input was a
    // floating point number and not an integer.
    EXPECT_EQ(describe(Value(2.0)), "floating point `2.0`");
    EXPECT_EQ(describe(Value(-7)), "integer `-7`");
    EXPECT_EQ(describe(Value("a\"b\\c\n\x01")), "string \"a\\\"b\\\\c\\n\\u{1}\"");
}

// Two members its record declares under keys of their own, one it leaves out.
struct KeyedRecord {
    std::string name;
    std::uint64_t count = 0;
    std::string scratch;
};

// Both keys differ from the member names, so a lookup that fell back on the C++ name would be
// noticed. `scratch` has no field on purpose.
const RecordDesc& json_record(KeyedRecord*) {
    static const FieldDesc fields[] = {field<&KeyedRecord::name>("display_name"),
                                       defaulted<&KeyedRecord::count>("n")};
    static const RecordDesc desc{"struct KeyedRecord", fields, true};
    return desc;
}

TEST(RecordFieldKey, IsTheKeyTheRecordDeclaresForTheMember) {
    EXPECT_EQ(field_key<&KeyedRecord::name>(), "display_name");
    EXPECT_EQ(field_key<&KeyedRecord::count>(), "n");
    EXPECT_EQ(field_key<&KeyedRecord::scratch>(), "") << "no field holds it";
    // The key a writer writes the member under.
    EXPECT_EQ(write_compact(write_to_value(KeyedRecord{"a", 2, "x"})), R"({"display_name":"a","n":2})");
}

// The group record again, its ids typed: the same bytes on disk and on the wire.
struct GroupTag;
// The tag types are declared without a body, as they serve only as template arguments that make
// the group id and the workspace id different types.
struct WorkspaceTag;
struct TypedGroupRecord {
    Id<GroupTag> id;
    Id<WorkspaceTag> workspace_id;
    std::string display_name;
    std::optional<Id<GroupTag>> parent;
    std::vector<Id<GroupTag>> members;
};
const RecordDesc& json_record(TypedGroupRecord*) {
    static const FieldDesc fields[] = {
        field<&TypedGroupRecord::id>("id"), field<&TypedGroupRecord::workspace_id>("workspace_id"),
        field<&TypedGroupRecord::display_name>("display_name"),
        field<&TypedGroupRecord::parent>("parent", Presence::Optional),
        defaulted<&TypedGroupRecord::members>("members")};
    // The name is the same as in the plain twin's descriptor because it appears in error messages,
    // and the test compares those messages word for word.
    static const RecordDesc desc{"struct GroupRecord", fields, true};
    return desc;
}
// The same shape with bare 64-bit numbers in place of ids. Members, keys, presence rules and field
// order have to stay in step with the typed record, or the comparison of the two stops meaning
// anything.
struct PlainGroupRecord {
    std::uint64_t id = 0;
    std::uint64_t workspace_id = 0;
    std::string display_name;
    std::optional<std::uint64_t> parent;
    std::vector<std::uint64_t> members;
};
const RecordDesc& json_record(PlainGroupRecord*) {
    static const FieldDesc fields[] = {
        field<&PlainGroupRecord::id>("id"), field<&PlainGroupRecord::workspace_id>("workspace_id"),
        field<&PlainGroupRecord::display_name>("display_name"),
        field<&PlainGroupRecord::parent>("parent", Presence::Optional),
        defaulted<&PlainGroupRecord::members>("members")};
    static const RecordDesc desc{"struct GroupRecord", fields, true};
    return desc;
}

TEST(IdFields, ReadAndWriteAsTheirNumber) {
    // Every input reads alike, and what reads writes the same bytes, as a plain u64 record does.
    for (const char* input : {
             R"({"id": 18446744073709551615, "workspace_id": 1, "display_name": "Ops", "parent": 4, "members": [2, 3]})",
             R"({"id": 0, "workspace_id": 1, "display_name": "Ops", "parent": null})",
             R"([7, 1, "Ops", 2, []])",
             R"({"id": -1, "workspace_id": 1, "display_name": "Ops"})",
             R"({"id": 1.5, "workspace_id": 1, "display_name": "Ops"})",
             R"({"id": 18446744073709551616, "workspace_id": 1, "display_name": "Ops"})",
             R"({"id": "3", "workspace_id": 1, "display_name": "Ops"})",
             R"({"id": 3, "display_name": "Ops", "members": [1, true]})",
         }) {
        // No error text is spelled out here: whatever the plain record reports, the typed one must
        // report too, for good and bad input alike.
        EXPECT_EQ(text_error<TypedGroupRecord>(input), text_error<PlainGroupRecord>(input)) << input;
        EXPECT_EQ(value_error<TypedGroupRecord>(input), value_error<PlainGroupRecord>(input)) << input;
        auto typed = read_record_from_text<TypedGroupRecord>(input);
        auto plain = read_record_from_text<PlainGroupRecord>(input);
        // Rows that are meant to fail stop here, after their messages have been compared. If just
        // one of the two records had read, the text comparison above would already have failed.
        if (!typed || !plain) continue;
        EXPECT_EQ(typed->id.value(), plain->id) << input;
        for (TextForm form : {TextForm::Compact, TextForm::Pretty})
            EXPECT_EQ(write_to_text(*typed, form), write_to_text(*plain, form)) << input;
        EXPECT_EQ(write_compact(write_to_value(*typed)), write_compact(write_to_value(*plain))) << input;
    }
    // Uses the largest 64-bit number as an id, so both the written text and the round trip would
    // show a loss of precision.
    const TypedGroupRecord group{Id<GroupTag>(18446744073709551615u), Id<WorkspaceTag>(1), "Ops", Id<GroupTag>(4),
                                 {Id<GroupTag>(2), Id<GroupTag>(3)}};
    EXPECT_EQ(write_to_text(group, TextForm::Compact),
              R"({"id":18446744073709551615,"workspace_id":1,"display_name":"Ops","parent":4,"members":[2,3]})");
    auto back = read_record_from_text<TypedGroupRecord>(write_to_text(group, TextForm::Compact));
    ASSERT_TRUE(back.ok()) << back.error();
    EXPECT_EQ(back->id, group.id);
    EXPECT_EQ(back->parent, group.parent);
    EXPECT_EQ(back->members, group.members);
}

// Maps keyed by ids: their keys are the ids' numbers, plain or canonical decimal.
struct IdKeyedRecord {
    std::map<Id<GroupTag>, std::string> names;
    std::map<Id<GroupTag>, std::uint64_t> counts;
};
// The two maps go through different field helpers: `names` takes the ordinary defaulted one,
// `counts` the one for decimal keys. Both are optional in the input, and the record is strict.
const RecordDesc& json_record(IdKeyedRecord*) {
    static const FieldDesc fields[] = {defaulted<&IdKeyedRecord::names>("names"),
                                       decimal_key_map_field<&IdKeyedRecord::counts>("counts", Presence::Defaulted)};
    static const RecordDesc desc{"struct IdKeyedRecord", fields, false};
    return desc;
}

TEST(IdFields, KeyMapsByTheirNumber) {
    // Both maps are given with their larger key first, so the expected output below shows that
    // keys are written in numeric order: 2 before 18446744073709551615, although a string order
    // would reverse them.
    const std::string text = R"({"names":{"18446744073709551615":"a","2":"b"},"counts":{"9":1,"3":2}})";
    auto read = read_record_from_text<IdKeyedRecord>(text);
    ASSERT_TRUE(read.ok()) << read.error();
    EXPECT_EQ(read->names.at(Id<GroupTag>(18446744073709551615u)), "a");
    EXPECT_EQ(read->counts.at(Id<GroupTag>(9)), 1u);
    EXPECT_EQ(write_to_text(*read, TextForm::Compact),
              R"({"names":{"2":"b","18446744073709551615":"a"},"counts":{"3":2,"9":1}})");
    // A leading zero is refused, so one id cannot appear under two different keys.
    EXPECT_FALSE(read_record_from_text<IdKeyedRecord>(R"({"counts":{"03":1}})").ok());
    EXPECT_FALSE(read_record_from_text<IdKeyedRecord>(R"({"names":{"x":"a"}})").ok());
}


// A member kept beside the positional fields, and a defaulted field the array
// form must still reach.
struct Beside {
    std::string name;
    std::optional<std::string> note;
    std::uint64_t count = 0;
    std::optional<bool> flag;
};
// Three of the fields have array positions: `name`, `note` and `count`. `flag` is an extra member
// that only an object can supply, and `note` may be absent from an object but not from an array.
const RecordDesc& json_record(Beside*) {
    static const FieldDesc fields[] = {
        field<&Beside::name>("name"),
        required_in_array(defaulted<&Beside::note>("note", true)),
        defaulted<&Beside::count>("count"),
        extra_member(defaulted<&Beside::flag>("flag", true)),
    };
    static const RecordDesc desc{"struct Beside", fields, false};
    return desc;
}

// ["a"] stops at `note`, position 1, even though the field has a default, while ["a", null] reads
// because `count` may still be left off. A fourth element is surplus, since `flag` has no
// position. The repeated `flag` passes on the value path and is refused as a duplicate on the text
// path below.
TEST(RecordFromValue, ExtraMembersAndFieldsRequiredInTheArrayForm) {
    for (auto c : {
             Case{R"({"name": "a"})", "ok"},
             Case{R"({"name": "a", "flag": true})", "ok"},
             // Strict: the extra member reads as any field, but no list names it.
             Case{R"({"name": "a", "flag": 1})", "invalid type: integer `1`, expected a boolean"},
             Case{R"({"name": "a", "flag": true, "flag": true})", "ok"},
             Case{R"({"name": "a", "other": 1})", "unknown field `other`, expected one of `name`, `note`, `count`"},
             Case{R"(["a", null])", "ok"},
             Case{R"(["a", "n", 2])", "ok"},
             Case{R"(["a"])", "invalid length 1, expected struct Beside with 3 elements"},
             Case{R"([])", "invalid length 0, expected struct Beside with 3 elements"},
             Case{R"(["a", null, 2, true])", "invalid length 4, expected fewer elements in array"},
         }) {
        EXPECT_EQ(value_error<Beside>(c.input), c.error) << c.input;
    }
    EXPECT_EQ(text_error<Beside>(R"({"name": "a", "flag": true, "flag": true})"),
              "duplicate field `flag` at line 1 column 34");
    EXPECT_EQ(text_error<Beside>(R"(["a"])"), "invalid length 1, expected struct Beside with 3 elements at line 1 column 5");
    auto read = read_from_value<Beside>(*parse(R"(["a", "n", 2])"));
    ASSERT_TRUE(read.ok()) << read.error();
    EXPECT_EQ(read->note, "n");
    EXPECT_EQ(read->count, 2u);
    // The array form has no way to set the extra member, so it keeps its default of no value.
    EXPECT_EQ(read->flag, std::nullopt);
    read = read_from_value<Beside>(*parse(R"({"name": "a", "flag": false})"));
    ASSERT_TRUE(read.ok()) << read.error();
    EXPECT_EQ(read->flag, false);
    // The extra member is written like the other fields, in its declared place, and an absent
    // `note` comes out as null.
    EXPECT_EQ(write_to_text(*read, TextForm::Compact), R"({"name":"a","note":null,"count":0,"flag":false})");
}

// The variant a buffered value names: a name, or an index below the count.
TEST(UnitEnumFromValue, VariantNamedByABufferedValue) {
    // The null pointer only selects the json_enum overload for the type; the function takes no
    // value from it.
    const EnumDesc& e = json_enum(static_cast<PlanLinkRole*>(nullptr));
    const struct {
        Value value;
        std::string result;  // the index, or the refusal
    } cases[] = {
        {Value("deliverable"), "1"},
        {Value(std::uint64_t{2}), "2"},
        {Value(std::uint64_t{3}), "invalid value: integer `3`, expected variant index 0 <= i < 3"},
        {Value("Deliverable"), "unknown variant `Deliverable`, expected one of `implementation_spec`, `deliverable`, `evidence`"},
        {Value(true), "invalid type: boolean `true`, expected variant identifier"},
        {Value(), "invalid type: null, expected variant identifier"},
    };
    // A match is turned into the text of its index so that one string column can hold successes
    // and refusals. The three variants have indices 0 to 2: "deliverable" gives 1, the number 2
    // stands for itself, and 3 is refused.
    for (const auto& c : cases) {
        auto matched = match_variant_from_buffered(e, c.value);
        EXPECT_EQ(matched ? std::to_string(*matched) : matched.error(), c.result) << c.result;
    }
}

}  // namespace
}  // namespace vantoril::json

namespace vantoril::json {
namespace {

// An internally tagged enum whose struct variant holds a plain enum field.
struct Tagged {
    // Pairs an enum with an optional number, so the test can see how both kinds of field behave
    // when their reading has to wait for the tag.
    struct Marked {
        PlanLinkRole role = PlanLinkRole::Deliverable;
        std::optional<std::uint64_t> count;
    };
    std::size_t which = 0;
    Marked marked;
};
const RecordDesc& json_record(Tagged::Marked*) {
    static const FieldDesc fields[] = {field<&Tagged::Marked::role>("role"),
                                       field<&Tagged::Marked::count>("count", Presence::Optional)};
    static const RecordDesc desc{"struct variant Tagged::marked", fields};
    return desc;
}
// The tag key is "kind". Index 0 is the unit variant `plain` and index 1 is `marked`, whose fields
// live in the member of that name.
const EnumDesc& json_enum(Tagged*) {
    static const VariantDesc variants[] = {"plain", member_variant<&Tagged::marked>("marked", Shape::Struct)};
    static const EnumDesc desc{"Tagged", variants, "kind",
                               [](const void* e) { return static_cast<const Tagged*>(e)->which; },
                               [](void* e, std::size_t i) { static_cast<Tagged*>(e)->which = i; }};
    return desc;
}

// The tag may come after the fields, as in the second row, so fields are held until the variant is
// known and are checked afterwards. Their errors therefore point to the closing brace of the whole
// object: the bad role 3 stands at column 28 but is reported at 29, and the oversized count at 69.
// Held content also follows the buffered rules, which is why an empty object passes as unit
// content.
TEST(TaggedEnum, HeldEnumFieldsFromText) {
    for (auto c : {
             Case{R"({"kind": "marked", "role": "evidence"})", "ok"},
             Case{R"({"role": {"evidence": null}, "kind": "marked"})", "ok"},
             Case{R"({"kind": "marked", "role": {"evidence": {}}})", "ok"},  // empty object as unit content
             Case{R"({"kind": "marked", "role": 3})",
                  "invalid type: integer `3`, expected string or map at line 1 column 29"},
             Case{R"({"kind": "marked", "role": {}})",
                  "invalid value: map, expected map with a single key at line 1 column 30"},
             Case{R"({"kind": "marked", "role": {"evidence": null, "deliverable": null}})",
                  "invalid value: map, expected map with a single key at line 1 column 67"},
             Case{R"({"kind": "marked", "role": "Evidence"})",
                  "unknown variant `Evidence`, expected one of `implementation_spec`, `deliverable`, `evidence` at "
                  "line 1 column 38"},
             Case{R"(["marked", "evidence", null])", "ok"},
             Case{R"(["marked", "evidence"])",
                  "invalid length 1, expected struct variant Tagged::marked with 2 elements at line 1 column 22"},
             Case{R"({"kind": "marked", "role": "evidence", "count": 18446744073709551616})",
                  "invalid type: floating point `1.8446744073709552e19`, expected u64 at line 1 column 69"},
             Case{R"({"kind": "plain", "x": [1, {}]})", "ok"},
         }) {
        EXPECT_EQ(text_error<Tagged>(c.input), c.error) << c.input;
    }
    // Combines the hard parts: the tag comes last, the variant name contains an escape that has to
    // be decoded before it is held, and the unit content is an empty object.
    auto r = read_record_from_text<Tagged>(R"({"role": {"\u0065vidence": {}}, "count": 4, "kind": "marked"})");
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(r->which, 1u);
    EXPECT_EQ(r->marked.role, PlanLinkRole::Evidence);
    EXPECT_EQ(r->marked.count, 4u);
}

// 18446744073709551616 is one more than a 64-bit unsigned integer can hold, so it is read as a
// floating point number and refused for its type. A value that fits such an integer but not the
// field, like -1 for u64, is refused for its range. 1e3 counts as floating point as well, although
// it equals a whole number.
TEST(RecordFromText, EmptyDeclarationsAndNumberEdges) {
    EXPECT_EQ(text_error<Empty>(R"({"x": 1})"), "unknown field `x`, there are no fields at line 1 column 4");
    // With no fields to fill, the first element is already surplus and is refused where it stands,
    // at column 2; the empty array is the one array this record accepts.
    EXPECT_EQ(text_error<Empty>(R"([1])"), "trailing characters at line 1 column 2");
    EXPECT_EQ(text_error<Empty>(R"([])"), "ok");
    EXPECT_EQ(text_error<Nothing>(R"("x")"), "unknown variant `x`, there are no variants at line 1 column 3");
    EXPECT_EQ(text_error<Nothing>(R"({"x": null})"), "unknown variant `x`, there are no variants at line 1 column 4");
    for (auto c : {
             Case{R"({"id": 18446744073709551616, "workspace_id": 1, "display_name": "a"})",
                  "invalid type: floating point `1.8446744073709552e19`, expected u64 at line 1 column 27"},
             Case{R"({"id": 18446744073709551615, "workspace_id": -1, "display_name": "a"})",
                  "invalid value: integer `-1`, expected u64 at line 1 column 47"},
             Case{R"({"id": 1e3, "workspace_id": 1, "display_name": "a"})",
                  "invalid type: floating point `1000.0`, expected u64 at line 1 column 10"},
             Case{R"({"id": "1", "workspace_id": 1, "display_name": "a"})",
                  "invalid type: string \"1\", expected u64 at line 1 column 11"},
             Case{R"({"id": 1, "workspace_id": 1, "display_name": tru})", "expected ident at line 1 column 49"},
             Case{R"({"id": 1, "workspace_id": 1, "display_name": "a")", "EOF while parsing an object at line 1 column 48"},
         }) {
        EXPECT_EQ(text_error<GroupRecord>(c.input), c.error) << c.input;
    }
    // 9223372036854775808 still fits an unsigned 64-bit integer, so it is a range error for i64
    // and not a type error. Its negative counterpart on the next check is the smallest i64 and
    // reads.
    EXPECT_EQ(text_error<Sample>(R"({"small": 1, "day": 9223372036854775808})"),
              "invalid value: integer `9223372036854775808`, expected i64 at line 1 column 39");
    EXPECT_EQ(text_error<Sample>(R"({"small": 1, "day": -9223372036854775808})"), "ok");
    // Column 27 is the closing quote of the unknown key: a strict record stops there, before it
    // reads the key's value.
    EXPECT_EQ(text_error<Sample>(R"({"small": 1, "day": 0, "zz": 1})"),
              "unknown field `zz`, expected one of `small`, `note`, `limit`, `day`, `ids`, `ratio`, `flag` at line 1 "
              "column 27");
    // The same number edges inside a variant's content. After the 7 that ends at column 14 the
    // outer object must close, so a second key is refused there. A number where a struct body is
    // expected names the full variant in the message.
    for (auto c : {
             Case{R"({"Dispatch": 18446744073709551615})", "ok"},
             Case{R"({"Dispatch": 18446744073709551616})",
                  "invalid type: floating point `1.8446744073709552e19`, expected u64 at line 1 column 33"},
             Case{R"({"Dispatch": 7.5})", "invalid type: floating point `7.5`, expected u64 at line 1 column 16"},
             Case{R"({"Dispatch": 7, "x": 1})", "expected value at line 1 column 14"},
             Case{R"({"NeedsAttention": 3})",
                  "invalid type: integer `3`, expected struct variant CommandEffect::NeedsAttention at line 1 column 21"},
         }) {
        EXPECT_EQ(text_error<CommandEffect>(c.input), c.error) << c.input;
    }
}

}  // namespace
}  // namespace vantoril::json
