/*
 * Pins down the JSON form of the stored settings: which texts are read, the exact refusal for
 * others, and the bytes written back. Many tests run tables of input and expected message through
 * check_reads and read_message; others read a record, write it and compare. Records are read along
 * two paths, straight from text and from an already parsed value, and these differ in places such
 * as repeated keys, overlong arrays and the integer type named in an error. A revision is the
 * digest of the compact text, so one changed byte there changes it.
 */
#include "storage/settings_json.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <utility>


#include "json/text_reader.h"
#include "json/writer.h"
#include "storage/settings_values.h"
#include "support/files.h"

namespace vantoril::storage {
namespace {

std::string fixture(const char* name) {
    return test::read_file(std::string(VANTORIL_SOURCE_DIR) + "/tests/storage/fixtures/" + name);
}

TEST(SettingsJson, FixtureReadsAndWritesBackByteIdentical) {
    std::string text = fixture("workspaces.json");
    // Stops on an empty text, so that a problem with the fixture is not reported as a refusal by
    // the reader.
    ASSERT_FALSE(text.empty());
    auto settings = read_settings(text);
    ASSERT_TRUE(settings.ok()) << settings.error();
    // The comparison is on bytes, so the fixture must be kept just as the writer lays it out, with
    // its key order, indentation and number spelling.
    EXPECT_EQ(write_settings_text(*settings), text);
}

}  // namespace
}  // namespace vantoril::storage

namespace vantoril::storage {
namespace {

// The reader's message without its position.
template <class T>
std::string read_message(const std::string& text) {
    auto r = json::read_record_from_text<T>(text);
    if (r) return "ok";
    auto at = r.error().rfind(" at line ");
    return at == std::string::npos ? r.error() : r.error().substr(0, at);
}

// Both members are borrowed pointers. Rows built from a temporary string with c_str() work because
// that string lives until the whole check_reads call has finished.
struct ReadCase {
    const char* input;
    const char* message;  // "ok" or the reader's message
};

template <class T>
void check_reads(std::initializer_list<ReadCase> cases) {
    // EXPECT rather than ASSERT, so one wrong row does not hide the rows after it; the input is
    // printed to tell them apart.
    for (const auto& c : cases) EXPECT_EQ(read_message<T>(c.input), c.message) << c.input;
}

// Of a workspace's members, name, directory and groups must be given and the others have defaults.
// An unknown key is skipped in the workspace itself, whatever its value holds, but refused inside
// collaboration. Leaving a list out is fine, while giving it as null is an error.
TEST(SettingsJson, WorkspaceForm) {
    // JSON map keys are text, so a room key is judged in two steps: "-1" and "1.5" are numbers of
    // the wrong kind, while "a", "+1" and the empty key are no numbers at all. A frame is exactly
    // four numbers: three give a length error, a fifth gives trailing characters. A seat count of
    // 129 passes, since reading checks the form and not the limits.
    check_reads<Workspace>({
        {R"({"name":"a","directory":"d","groups":["x"]})", "ok"},
        {R"({"name":"a","groups":["x"]})", "missing field `directory`"},
        {R"({"directory":"d"})", "missing field `name`"},
        {R"({"name":"a","directory":"d","groups":[],"extra":{"deep":[1,{}]}})", "ok"},
        {R"({"name":"a","directory":"d","groups":[],"name":"b"})", "duplicate field `name`"},
        {R"({"name":"a","directory":"d","groups":[],"collaboration":{"version":1}})",
         "unknown field `version`, expected one of `specialties`, `links`, `rules`, `positions`"},
        {R"({"name":"a","directory":"d","groups":[],"room_frames":{"1":[10,20,300,250]}})", "ok"},
        {R"({"name":"a","directory":"d","groups":[],"room_frames":{"-1":[10,20,300,250]}})",
         "invalid value: integer `-1`, expected u64"},
        {R"({"name":"a","directory":"d","groups":[],"room_frames":{"1.5":[10,20,300,250]}})",
         "invalid type: floating point `1.5`, expected u64"},
        {R"({"name":"a","directory":"d","groups":[],"room_frames":{"a":[10,20,300,250]}})",
         "invalid value: expected key to be a number in quotes"},
        {R"({"name":"a","directory":"d","groups":[],"room_frames":{"0":[10,20,300]}})",
         "invalid length 3, expected an array of length 4"},
        {R"({"name":"a","directory":"d","groups":[],"room_frames":{"0":[10,20,300,250,1]}})", "trailing characters"},
        {R"({"name":"a","directory":"d","groups":[],"seats":[2,0,129]})", "ok"},
        {R"({"name":"a","directory":"d","groups":[],"room_frames":{"+1":[10,20,300,250]}})",
         "invalid value: expected key to be a number in quotes"},
        {R"({"name":"a","directory":"d","groups":[],"room_frames":{"":[10,20,300,250]}})",
         "invalid value: expected key to be a number in quotes"},
        {R"({"name":"a","directory":"d","groups":[],"room_frames":{"1":[1,"2",300,250]}})",
         "invalid type: string \"2\", expected f32"},
        {R"({"name":"a","directory":"d","groups":[],"room_frames":{"1":[1,null,300,250]}})",
         "invalid type: null, expected f32"},
        {R"({"name":"a","directory":"d","groups":[],"room_frames":null})", "invalid type: null, expected a map"},
        {R"({"name":"a","directory":"d","groups":null})", "invalid type: null, expected a sequence"},
        {R"({"name":"a","directory":"d","groups":[],"plugins":[{"id":1,"name":"n","command":"c","tools":[{"name":"t","x":1}]}]})",
         "ok"},
        {R"({"name":"a","directory":"d","groups":[],"id":-1})", "invalid value: integer `-1`, expected u64"},
        {R"("ws")", "invalid type: string \"ws\", expected struct Workspace"},
    });
}

// Room frame numbers round once to the nearest f32, from text and from a parsed value.
TEST(SettingsJson, RoomFrameNumbersRoundOnceToF32) {
    // 16777217 is 2^24 + 1, halfway between two f32 values, and the tie goes to the even one,
    // 2^24. Near 2^60 neighbouring f32 values lie 2^37 apart and doubles 256 apart, so a double
    // loses the final 1 and turns a number above the midpoint into an exact tie.
    const struct {
        const char* number;
        float want;
    } cases[] = {
        {"16777217", 16777216.0f},
        // 2^60 + 2^36 + 1 lies just above the midpoint of two f32 values; a
        // double in between would round it down to 2^60.
        {"1152921573326323713", 1152921642045800448.0f},
        {"-16777217", -16777216.0f},
        {"-0.0", -0.0f},
        {"0.1", 0.1f},
    };
    for (const auto& c : cases) {
        // The number under test is the first of the four in room 0's frame; the other three are
        // plain zeros.
        const std::string text = std::string(R"({"name":"a","directory":"d","groups":[],"room_frames":{"0":[)") +
                                 c.number + ",0,0,0]}}";
        auto from_text = json::read_record_from_text<Workspace>(text);
        ASSERT_TRUE(from_text.ok()) << from_text.error();
        auto parsed = json::parse(text);
        ASSERT_TRUE(parsed.ok());
        auto from_value = json::read_from_value<Workspace>(std::move(*parsed));
        ASSERT_TRUE(from_value.ok()) << from_value.error();
        // Both reading paths have to arrive at the same float, so neither may go through a
        // rounding step that the other lacks.
        for (const Workspace* w : {&*from_text, &*from_value}) {
            const float got = w->room_frames.at(0)[0];
            EXPECT_EQ(got, c.want) << c.number;
            // -0.0 and 0.0 compare equal, so the sign needs a check of its own.
            EXPECT_EQ(std::signbit(got), std::signbit(c.want)) << c.number;
        }
    }
}

// `label_authors` stands beside the nine members: object form only, and in that
// lenient record a value that does not read is dropped rather than refused.
TEST(SettingsJson, WorkspaceLabelAuthorsAreKeptOutOfTheArrayForm) {
    // The nine positional values in order: collaboration, id, room_frames, name, directory,
    // groups, group_ids, seats and plugins.
    const std::string nine = R"({"specialties":{},"links":[],"rules":[],"positions":{}},0,{},"a","d",["x"],[],[],[])";
    // Spelled in the writer's own key order and without spaces, because a later check searches the
    // written text for this exact string.
    const std::string author =
        R"([{"link":{"from":1,"to":2,"label":"l","kind":"handoff","from_role":null,"to_role":null},"agent":1}])";
    // The empty array reports length 3, not 0: the first three positions have defaults and are
    // passed over, and name at the fourth is the first one missed. A dropped label_authors value
    // does not excuse the rest of the record: a bad id after it is still refused, and so is a
    // value that breaks off in the middle.
    check_reads<Workspace>({
        {"[]", "invalid length 3, expected struct Workspace with 9 elements"},
        {R"([{},0,{}])", "invalid length 3, expected struct Workspace with 9 elements"},
        {R"([{},0,{},"a","d"])", "invalid length 5, expected struct Workspace with 9 elements"},
        {("[" + nine + "]").c_str(), "ok"},
        {("[" + nine + "," + author + "]").c_str(), "trailing characters"},
        {R"({"name":"a","directory":"d","groups":[],"label_authors":5})", "ok"},
        {R"({"name":"a","directory":"d","groups":[],"label_authors":[{"link":{},"agent":1}]})", "ok"},
        {R"({"name":"a","directory":"d","groups":[],"label_authors":[],"label_authors":[]})", "ok"},
        {R"({"name":"a","directory":"d","groups":[],"label_authors":5,"id":-1})",
         "invalid value: integer `-1`, expected u64"},
        {R"({"name":"a","directory":"d","groups":[],"label_authors":[1,)", "EOF while parsing a value"},
    });
    const struct {
        std::string members;
        std::size_t authors;        // kept after a read from text
        std::size_t parsed_authors;  // after a read from a parsed value, which keeps the last of a repeated key
    } kept[] = {
        {R"("label_authors":)" + author, 1, 1},
        {R"("label_authors":5)", 0, 0},
        {R"("label_authors":null)", 0, 0},
        {R"("label_authors":[{"link":{"from":1,"to":2,"label":"l"},"agent":-1}])", 0, 0},
        {R"("label_authors":[{"link":{"from":1,"to":2,"label":"l","note":1},"agent":1}])", 0, 0},
        {R"("label_authors":)" + author + R"(,"label_authors":)" + author, 0, 1},
    };
    // A negative agent or an unknown key inside the link leaves the list empty without failing the
    // workspace. In the last row the member comes twice: the text reader ends with no authors,
    // while the parsed value has kept the second list and gives one.
    for (const auto& c : kept) {
        const std::string text = R"({"name":"a","directory":"d","groups":[],)" + c.members + "}";
        auto from_text = json::read_record_from_text<Workspace>(text);
        ASSERT_TRUE(from_text.ok()) << text << ": " << from_text.error();
        EXPECT_EQ(from_text->label_authors.size(), c.authors) << text;
        auto parsed = json::parse(text);
        ASSERT_TRUE(parsed.ok()) << text;
        auto from_value = json::read_from_value<Workspace>(std::move(parsed).value());
        ASSERT_TRUE(from_value.ok()) << text << ": " << from_value.error();
        EXPECT_EQ(from_value->label_authors.size(), c.parsed_authors) << text;
    }
    // Written in the object form, and read back.
    auto w = json::read_record_from_text<Workspace>(R"({"name":"a","directory":"d","groups":[],"label_authors":)" + author + "}");
    ASSERT_TRUE(w.ok()) << w.error();
    const std::string written = compact_text(*w);
    // The list is written in full, null roles included, so what was read and what is stored have
    // the same spelling.
    EXPECT_NE(written.find(R"("label_authors":)" + author), std::string::npos) << written;
    auto back = json::read_record_from_text<Workspace>(written);
    ASSERT_TRUE(back.ok()) << back.error();
    EXPECT_EQ(*back, *w);
}

// Room frame keys of a parsed workspace: decimal room numbers in quotes.
TEST(SettingsJson, WorkspaceRoomFrameKeysFromAParsedValue) {
    // Here the text has been parsed before the workspace is read, which shows in the messages: a
    // bad room key is measured against usize where the text path says u64, and a fifth frame
    // number gives a length error instead of trailing characters.
    const struct {
        const char* frames;
        const char* result;  // "ok" or the refusal
    } cases[] = {
        {R"({"7":[0,0,100,50]})", "ok"},
        {R"({"x7":[0,0,100,50]})", "invalid value: expected key to be a number in quotes"},
        {R"({"7a":[0,0,100,50]})", "invalid value: expected key to be a number in quotes"},
        {R"({"7 ":[0,0,100,50]})", "invalid value: expected key to be a number in quotes"},
        {R"({"-7":[0,0,100,50]})", "invalid value: integer `-7`, expected usize"},
        {R"({"7.5":[0,0,100,50]})", "invalid type: floating point `7.5`, expected usize"},
        {R"({"7":[0,0,100]})", "invalid length 3, expected an array of length 4"},
        {R"({"7":[0,0,100,50,1]})", "invalid length 5, expected fewer elements in array"},
        {R"([])", "invalid type: sequence, expected a map"},
    };
    for (const auto& c : cases) {
        const std::string text = std::string(R"({"name":"a","directory":"d","groups":[],"room_frames":)") + c.frames + "}";
        auto parsed = json::parse(text);
        ASSERT_TRUE(parsed.ok()) << text;
        auto read = json::read_from_value<Workspace>(std::move(parsed).value());
        EXPECT_EQ(read ? std::string("ok") : read.error(), c.result) << c.frames;
        // The accepted row uses "7" as its key, and it must arrive as the number 7 rather than as
        // a position in the list.
        if (read) EXPECT_TRUE(read->room_frames.contains(7)) << c.frames;
    }
}

// Covers what a workspace gets for members that are left out, and the exact compact text it is
// written as.
TEST(SettingsJson, WorkspaceDefaultsAndWrittenForm) {
    auto w = json::read_record_from_text<Workspace>(R"({"name":"a","directory":"d","groups":["x"],"junk":1})");
    ASSERT_TRUE(w.ok());
    // An absent id reads as kNoWorkspace, which is written as 0 below.
    EXPECT_EQ(w->id, kNoWorkspace);
    EXPECT_TRUE(w->group_ids.empty() && w->seats.empty() && w->plugins.empty() && w->room_frames.empty());
    // Members are written in a fixed order that begins with collaboration, id and room_frames, the
    // same order as the array form. The unknown key junk is gone, and an empty label_authors list
    // is not written at all.
    EXPECT_EQ(compact_text(*w),
              R"({"collaboration":{"specialties":{},"links":[],"rules":[],"positions":{}},"id":0,"room_frames":{},)"
              R"("name":"a","directory":"d","groups":["x"],"group_ids":[],"seats":[],"plugins":[]})");

    // Room 0 is given twice and after room 1. A map takes the later entry without complaint, and
    // the written text has room 0 first.
    auto framed = json::read_record_from_text<Workspace>(
        R"({"name":"a","directory":"d","groups":[],"room_frames":{"1":[10,20,300,250],"0":[1,1,1,1],"0":[0.1,2,3,4]}})");
    ASSERT_TRUE(framed.ok());
    std::string text = compact_text(*framed);
    // Whole numbers get a decimal part, 10 becoming 10.0, and 0.1 is written short, not as the
    // longer decimal its f32 value would have as a double.
    EXPECT_NE(text.find(R"("room_frames":{"0":[0.1,2.0,3.0,4.0],"1":[10.0,20.0,300.0,250.0]})"), std::string::npos)
        << text;
    // A SHA-256 digest has 32 bytes, hence 64 hex digits.
    EXPECT_EQ(revision(*framed).size(), 64u);
    EXPECT_EQ(base::sha256_hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    // A pinned digest: a change in key order or number spelling fails here even where the searches
    // above would still match.
    EXPECT_EQ(revision(*framed), "dc74c96874e6e5999bf699ee7a9733adc5a183c79d5df7d2bde0c91c8b45d69c");
}

// The graph's four members all have defaults, so an empty object is a valid graph. Inside it the
// records are strict: a link needs its label, a rule its trigger, a placement all three of its
// members, and a placement with an unknown key is refused.
TEST(SettingsJson, GraphForm) {
    // An agent key must be spelled as its number is written: "07" and "+7" come to 7 but are
    // refused as noncanonical, while " 7" does not parse. 18446744073709551616 is 2^64, one past
    // the largest u64. Coordinates and attempt counts are u16, so 65535 is the last coordinate
    // accepted and 65536 is refused.
    check_reads<Graph>({
        {R"({})", "ok"},
        {R"({"specialties":{"0":[]}})", "ok"},
        {R"({"specialties":{"07":[]}})", "Noncanonical agent map key"},
        {R"({"specialties":{"+7":[]}})", "Noncanonical agent map key"},
        {R"({"specialties":{" 7":[]}})", "invalid digit found in string"},
        {R"({"specialties":{"18446744073709551616":[]}})", "number too large to fit in target type"},
        {R"({"specialties":{"7":["Writer"]}})",
         "unknown variant `Writer`, expected one of `orchestrator`, `planner`, `builder`, `writer`, `reviewer`, "
         "`explorer`, `watcher`, `advisor`"},
        {R"({"links":[{"from":1,"to":2}]})", "missing field `label`"},
        {R"({"rules":[{"link":{"from":1,"to":2,"label":"l"},"text":"t"}]})", "missing field `trigger`"},
        {R"({"rules":[{"link":{"from":1,"to":2,"label":"l"},"text":"t","trigger":"approved","max_attempts":70000}]})",
         "invalid value: integer `70000`, expected u16"},
        {R"({"rules":[{"link":{"from":1,"to":2,"label":"l"},"text":"t","trigger":"approved","max_attempts":-1}]})",
         "invalid value: integer `-1`, expected u16"},
        {R"({"rules":[{"link":{"from":1,"to":2,"label":"l"},"text":"t","trigger":"Approved"}]})",
         "unknown variant `Approved`, expected one of `custom`, `work_ready`, `approved`, `changes_requested`, "
         "`blocked`"},
        {R"({"positions":{"7":{"group":1,"x":65535,"y":0}}})", "ok"},
        {R"({"positions":{"7":{"group":1,"x":65536,"y":0}}})", "invalid value: integer `65536`, expected u16"},
        {R"({"positions":{"7":{"group":1,"x":1.5,"y":0}}})", "invalid type: floating point `1.5`, expected u16"},
        {R"({"positions":{"7":{"group":1,"x":1}}})", "missing field `y`"},
        {R"({"positions":{"7":{"group":1,"x":1,"y":2,"z":3}}})",
         "unknown field `z`, expected one of `group`, `x`, `y`"},
    });
}

// A key twice in a record fails; twice in one of the maps, the later entry holds.
// Rules and plugins given as arrays in parsed values: in order, the first
// element that fails gives the error, and the graph and workspace read them so.
TEST(SettingsJson, RuleAndPluginListsFromParsedValues) {
    // max_attempts is left out, which a rule given as an object may do.
    const std::string rule = R"({"link":{"from":1,"to":2,"label":"l"},"text":"t","trigger":"approved"})";
    const struct {
        std::string rules, result;
        std::size_t count;
    } rules[] = {
        {"[]", "ok", 0},
        {"[" + rule + "," + rule + "]", "ok", 2},
        {"[" + rule + R"(,{"link":{"from":1,"to":2,"label":"l"},"text":"t"},7])", "missing field `trigger`", 0},
    };
    for (const auto& c : rules) {
        auto list = read_link_rule_list_from_array(json::parse(c.rules)->as_array());
        EXPECT_EQ(list ? "ok" : list.error(), c.result) << c.rules;
        if (list) EXPECT_EQ(list->size(), c.count);
        // The same list inside a graph must give the same message, with nothing added about where
        // the list stood.
        auto graph = json::read_from_value<Graph>(*json::parse(R"({"rules":)" + c.rules + "}"));
        EXPECT_EQ(graph ? "ok" : graph.error(), c.result) << c.rules;
    }
    const struct {
        std::string plugins, result;
        // The ids in the order given. 4 comes before 2, so a reader that sorted the plugins would
        // be noticed.
        std::vector<std::uint64_t> ids;
    } plugins[] = {
        {"[]", "ok", {}},
        {R"([{"id":4,"name":"a","command":"c"},{"id":2,"enabled":false,"name":"b","command":"c"}])", "ok", {4, 2}},
        {R"([{"id":4,"name":"a","command":"c"},{"name":"b","command":"c"},7])", "missing field `id`", {}},
        {R"([{"id":4,"name":"a","command":"c"},7])", "invalid type: integer `7`, expected struct WorkspacePlugin", {}},
    };
    for (const auto& c : plugins) {
        auto list = read_workspace_plugin_list_from_array(json::parse(c.plugins)->as_array());
        EXPECT_EQ(list ? "ok" : list.error(), c.result) << c.plugins;
        // The surrounding workspace is valid by itself, so a refusal can come from its plugin list
        // alone.
        auto workspace = json::read_from_value<Workspace>(
            *json::parse(R"({"name":"a","directory":"d","groups":["x"],"plugins":)" + c.plugins + "}"));
        EXPECT_EQ(workspace ? "ok" : workspace.error(), c.result) << c.plugins;
        // A refused row has no workspace to take ids from, and its message has been compared
        // already.
        if (!workspace) continue;
        std::vector<std::uint64_t> ids;
        for (const WorkspacePlugin& p : workspace->plugins) ids.push_back(p.id);
        EXPECT_EQ(ids, c.ids);
    }
}

TEST(SettingsJson, GraphRepeatedKeys) {
    // The rule holds at each level of record shown: links twice in the graph, from twice in a
    // link, y twice in a placement. A null max_attempts is no repeat and no error; it reads as no
    // limit given.
    check_reads<Graph>({
        {R"({"links":[],"links":[]})", "duplicate field `links`"},
        {R"({"links":[{"from":1,"to":2,"label":"l","from":3}]})", "duplicate field `from`"},
        {R"({"positions":{"7":{"group":1,"x":1,"y":2,"y":3}}})", "duplicate field `y`"},
        {R"({"rules":[{"link":{"from":1,"to":2,"label":"l"},"text":"t","trigger":"blocked","max_attempts":null}]})", "ok"},
    });
    auto g = json::read_record_from_text<Graph>(
        R"({"specialties":{"7":["writer"],"7":["reviewer"]},"positions":{"3":{"group":1,"x":1,"y":2},"3":{"group":4,"x":5,"y":6}}})");
    ASSERT_TRUE(g.ok()) << g.error();
    // The later entry replaces the earlier one and is not merged with it: writer is gone and
    // reviewer alone remains.
    EXPECT_EQ(g->specialties.at(storage::AgentId{7}), (SpecialtySet{Specialty::Reviewer}));
    EXPECT_EQ(g->positions.at(storage::AgentId{3}), (Placement{storage::GroupId{4}, 5, 6}));
}

TEST(SettingsJson, GraphWrittenForm) {
    // The specialties list repeats writer and names builder after it. It is held as a set, so the
    // repeat vanishes and the written order is the set's own, builder first.
    auto g = json::read_record_from_text<Graph>(
        R"({"specialties":{"7":["writer","builder","writer"]},"links":[{"from":1,"to":2,"label":"l"}],)"
        R"("rules":[{"link":{"from":1,"to":2,"label":"l"},"text":"t","trigger":{"approved":null}}]})");
    ASSERT_TRUE(g.ok()) << g.error();
    EXPECT_EQ(g->specialties.at(storage::AgentId{7}), (SpecialtySet{Specialty::Builder, Specialty::Writer}));
    // Defaults are spelled out on writing: a link without a kind becomes collaborate, its roles
    // and max_attempts become null, and the empty positions map is kept. The trigger given as an
    // object comes back as a plain word.
    EXPECT_EQ(json::write_to_text(*g, json::TextForm::Compact),
              R"({"specialties":{"7":["builder","writer"]},)"
              R"("links":[{"from":1,"to":2,"label":"l","kind":"collaborate","from_role":null,"to_role":null}],)"
              R"("rules":[{"link":{"from":1,"to":2,"label":"l","kind":"collaborate","from_role":null,"to_role":null},)"
              R"("text":"t","trigger":"approved","max_attempts":null}],"positions":{}})");
}

// The settings file spells provider kinds capitalised, "OpenCode" in camel case;
// the manager's lower-case words are refused here.
TEST(SettingsJson, ProviderKindsRoundTripInTheSettingsFile) {
    struct Row {
        ProviderCli kind;
        const char* stored;
        const char* manager_word;
    };
    for (const Row& r : {Row{ProviderCli::Codex, "Codex", "codex"}, Row{ProviderCli::KiroCli, "Kiro", "kiro"},
                         Row{ProviderCli::Cursor, "Cursor", "cursor"}, Row{ProviderCli::OpenCode, "OpenCode", "opencode"},
                         Row{ProviderCli::ClaudeCode, "Claude", "claude"}}) {
        // The smallest document that reads, used as a base so that the fields set below are the
        // ones under test.
        auto s = read_settings(R"({"version":1,"workspaces":[]})");
        ASSERT_TRUE(s.ok());
        // The kind is stored in two places, an account and a session record, and both must use the
        // same spelling.
        s->accounts = {ProviderAccount{false, 3, "n", r.kind}};
        s->session_history = {ProviderSessionRecord{r.kind, 3, "s", "l", 1, "", "", std::nullopt}};
        const std::string text = write_settings_text(*s);
        EXPECT_NE(text.find(std::string("\"provider\": \"") + r.stored + "\""), std::string::npos) << r.stored;
        auto back = read_settings(text);
        ASSERT_TRUE(back.ok()) << back.error();
        EXPECT_EQ(*back, *s) << r.stored;
        // Equal records could still be written differently, so the second writing is compared as
        // text as well.
        EXPECT_EQ(write_settings_text(*back), text) << r.stored;

        std::string manager_spelled = text;
        const std::string stored_word = std::string("\"") + r.stored + "\"";
        // The search starts from the beginning after each replacement. It comes to an end because
        // the lower-case word does not match the capitalised one it replaced.
        for (auto at = manager_spelled.find(stored_word); at != std::string::npos; at = manager_spelled.find(stored_word))
            manager_spelled.replace(at, stored_word.size(), std::string("\"") + r.manager_word + "\"");
        auto refused = read_settings(manager_spelled);
        ASSERT_FALSE(refused.ok()) << r.manager_word;
        // The message names the first lower-case word met and lists the accepted spellings in
        // their fixed order.
        EXPECT_NE(refused.error().find(std::string("unknown variant `") + r.manager_word +
                                       "`, expected one of `Codex`, `Kiro`, `Cursor`, `OpenCode`, `Claude`"),
                  std::string::npos)
            << refused.error();
    }
}

// The settings file lets a link rule's array form leave max_attempts off; the
// record read on its own (as the manager reads it) needs all four values.
TEST(SettingsJson, LinkRuleArrayFormsInTheSettingsFile) {
    // The link has three values and the rule's own link four; the rule stops after its trigger,
    // which leaves max_attempts off.
    const std::string graph = R"({"links":[[1,2,"l"]],"rules":[[[1,2,"l","handoff"],"t","approved"]]})";
    const std::string document = R"({"version":1,"workspaces":[{"name":"a","directory":"d","groups":[],)"
                                 R"("collaboration":)" + graph + "}]}";
    auto s = read_settings(document);
    ASSERT_TRUE(s.ok()) << s.error();
    const Graph& g = s->workspaces[0].collaboration;
    ASSERT_EQ(g.rules.size(), 1u);
    EXPECT_EQ(g.rules[0].link.kind, LinkKind::Handoff);
    EXPECT_EQ(g.rules[0].trigger, RuleTrigger::Approved);
    EXPECT_EQ(g.rules[0].max_attempts, std::nullopt);
    // The values left off the end of a link's array take their defaults: collaborate for the kind
    // and no roles.
    EXPECT_EQ(g.links[0], (Link{storage::AgentId{1}, storage::AgentId{2}, "l", LinkKind::Collaborate, std::nullopt, std::nullopt}));
    EXPECT_EQ(json::write_to_text(g, json::TextForm::Compact),
              R"({"specialties":{},"links":[{"from":1,"to":2,"label":"l","kind":"collaborate","from_role":null,"to_role":null}],)"
              R"("rules":[{"link":{"from":1,"to":2,"label":"l","kind":"handoff","from_role":null,"to_role":null},)"
              R"("text":"t","trigger":"approved","max_attempts":null}],"positions":{}})");
    // With a fourth value the settings file reads it as max_attempts, so the short form is allowed
    // beside the full one.
    auto whole = read_settings(R"({"version":1,"workspaces":[{"name":"a","directory":"d","groups":[],)"
                               R"("collaboration":{"rules":[[[1,2,"l"],"t","approved",4]]}}]})");
    ASSERT_TRUE(whole.ok()) << whole.error();
    EXPECT_EQ(whole->workspaces[0].collaboration.rules[0].max_attempts, std::uint16_t{4});
    // The very text that was accepted inside the settings document is refused when the graph is
    // read by itself.
    EXPECT_EQ(read_message<Graph>(graph), "invalid length 3, expected struct LinkRule with 4 elements");
    EXPECT_EQ(read_message<LinkRule>(R"([[1,2,"l"],"t"])"), "invalid length 2, expected struct LinkRule with 4 elements");
    // The leniency covers the last value alone: without a trigger the rule is too short for the
    // settings file as well.
    auto too_short = read_settings(R"({"version":1,"workspaces":[{"name":"a","directory":"d","groups":[],)"
                                   R"("collaboration":{"rules":[[[1,2,"l"],"t"]]}}]})");
    ASSERT_FALSE(too_short.ok());
    // read_settings keeps the position in its error, so it is cut off here before the message is
    // compared.
    EXPECT_EQ(too_short.error().substr(0, too_short.error().find(" at line ")),
              "invalid length 2, expected struct LinkRule with 4 elements");
}

// A plugin is read as an object and not as an array, even when all the values are there. Its
// required members are id, name and command. A repeated key fails both for the plugin's own
// members and for the launch keys such as args, and an unknown key such as type is skipped.
TEST(SettingsJson, WorkspacePluginForm) {
    check_reads<WorkspacePlugin>({
        {R"({"id":1,"name":"n","command":"c","type":"stdio"})", "ok"},
        {R"({"id":1,"name":"n"})", "missing field `command`"},
        {R"({"name":"n","command":"c"})", "missing field `id`"},
        {R"([1,true,false,"","",false,[],"n","c"])", "invalid type: sequence, expected struct WorkspacePlugin"},
        // The id is looked for before the launch keys.
        {R"({})", "missing field `id`"},
        {R"({"enabled":true})", "missing field `id`"},
        {R"({"id":1,"command":"c"})", "missing field `name`"},
        {R"({"id":1,"name":"n","command":"c","enabled":false,"enabled":true})", "duplicate field `enabled`"},
        {R"({"id":1,"name":"n","command":"c","name":"m"})", "duplicate field `name`"},
        {R"({"id":1,"name":"n","command":"c","args":["a"],"args":[]})", "duplicate field `args`"},
        {R"({"id":1,"name":"n","command":"c","id":2})", "duplicate field `id`"},
        // An unknown key is dropped, but its value must still be JSON.
        {R"({"id":1,"name":"n","command":"c","future":{"deep":[1,{}]}})", "ok"},
        {R"({"id":1,"name":"n","command":"c","future":tru})", "expected ident"},
        {R"({"id":-1,"name":"n","command":"c"})", "invalid value: integer `-1`, expected u64"},
        {R"({"id":1.5,"name":"n","command":"c"})", "invalid type: floating point `1.5`, expected u64"},
        {R"({"id":1,"name":"n","command":"c","enabled":"yes"})", R"(invalid type: string "yes", expected a boolean)"},
        {R"(5)", "invalid type: integer `5`, expected struct WorkspacePlugin"},
    });
    // In the file the launch keys stand beside id and enabled, but in memory name, command, args
    // and env are gathered in the nested server.
    auto off = json::read_record_from_text<WorkspacePlugin>(
        R"({"id":2,"enabled":false,"name":"n","command":"c","args":["x"],"env":{"K":"v"},"type":"stdio"})");
    ASSERT_TRUE(off.ok()) << off.error();
    EXPECT_FALSE(off->enabled);
    EXPECT_EQ(off->server, (PluginServer{"n", "c", {"x"}, {{"K", "v"}}}));
    auto p = json::read_record_from_text<WorkspacePlugin>(R"({"id":1,"name":"n","command":"c"})");
    ASSERT_TRUE(p.ok());
    // A plugin without an enabled key is on, so it takes an explicit false to switch one off.
    EXPECT_TRUE(p->enabled);
    EXPECT_FALSE(p->panel || p->private_);
    // Defaults are written out, while an empty tools list leaves no key behind. The member
    // private_ is stored as "private", which C++ reserves as a keyword.
    EXPECT_EQ(json::write_to_text(*p, json::TextForm::Compact),
              R"({"id":1,"enabled":true,"panel":false,"url":"","manifest":"","private":false,"name":"n","command":"c",)"
              R"("args":[],"env":{}})");
}

// name, workspace, group, executable and args are required. When several are missing, the first in
// member order is reported: the second row lacks executable too, but the message names workspace.
// A repeated last_session fails even when the first one was null.
TEST(SettingsJson, LaunchProfileForm) {
    // workspace and id accept the largest u64, because reading does not compare the position with
    // the number of workspaces. A number in quotes is not taken for a number, and startup may be
    // left out but not given as null.
    check_reads<LaunchProfile>({
        {R"({"name":"n","workspace":0,"group":0,"executable":"e"})", "missing field `args`"},
        {R"({"name":"n","group":0,"args":[]})", "missing field `workspace`"},
        {R"({"name":"n","workspace":-1,"group":0,"executable":"e","args":[]})",
         "invalid value: integer `-1`, expected usize"},
        {R"({"name":"n","workspace":0.5,"group":0,"executable":"e","args":[]})",
         "invalid type: floating point `0.5`, expected usize"},
        {R"({"name":"n","workspace":0,"group":0,"executable":"e","args":[],"last_session":null,"last_session":"s"})",
         "duplicate field `last_session`"},
        {R"({"name":"n","workspace":0,"group":0,"executable":"e","args":[],"account_id":"4"})",
         "invalid type: string \"4\", expected u64"},
        {R"({"name":"n","workspace":0,"group":0,"executable":"e","args":[],"startup":null})",
         "invalid type: null, expected a boolean"},
        {R"({"name":"n","workspace":18446744073709551615,"group":0,"executable":"e","args":[],"id":18446744073709551615})",
         "ok"},
    });
    // An absent session and an empty one are kept apart: null or no key writes nothing, while an
    // empty text is written as "". account_id is treated differently and is written as null when
    // there is none.
    struct Case {
        const char* input;
        const char* written;
    } cases[] = {
        {R"({"name":"n","workspace":7,"group":0,"executable":"e","args":[],"x":{}})",
         R"({"id":0,"own_history":false,"account_id":null,"name":"n","workspace":7,"group":0,"executable":"e","args":[],"startup":false})"},
        {R"({"name":"n","workspace":0,"group":0,"executable":"e","args":[],"last_session":null,"account_id":null})",
         R"({"id":0,"own_history":false,"account_id":null,"name":"n","workspace":0,"group":0,"executable":"e","args":[],"startup":false})"},
        {R"({"name":"n","workspace":0,"group":0,"executable":"e","args":[],"last_session":""})",
         R"({"id":0,"own_history":false,"account_id":null,"name":"n","workspace":0,"group":0,"executable":"e","args":[],"startup":false,"last_session":""})"},
        // Where its desk was dragged on the campus: written only when there is one.
        {R"({"name":"n","workspace":0,"group":0,"executable":"e","args":[],"campus_place":{"group":71,"x":200,"y":65535}})",
         R"({"id":0,"own_history":false,"account_id":null,"name":"n","workspace":0,"group":0,"executable":"e","args":[],"startup":false,"campus_place":{"group":71,"x":200,"y":65535}})"},
        {R"({"name":"n","workspace":0,"group":0,"executable":"e","args":[],"campus_place":null})",
         R"({"id":0,"own_history":false,"account_id":null,"name":"n","workspace":0,"group":0,"executable":"e","args":[],"startup":false})"},
    };
    for (const auto& c : cases) {
        auto p = json::read_record_from_text<LaunchProfile>(c.input);
        ASSERT_TRUE(p.ok()) << c.input;
        EXPECT_EQ(compact_text(*p), c.written);
    }
}

// A saved terminal's campus place stands beside its ten members: the array
// form has no place for it, and a place that does not read is dropped, so
// that neither an older file nor a bad place costs the saved terminal.
TEST(SettingsJson, LaunchProfileCampusPlaceIsKeptOutOfTheArrayForm) {
    // Left without its closing bracket so that a row can either close it at ten values or add an
    // eleventh first. The object text below is left open for the same reason.
    const std::string ten = R"([7,true,null,"n",1,2,"sh",["-l"],true,"s-1")";
    const std::string members = R"({"name":"n","workspace":1,"group":2,"executable":"sh","args":[])";
    check_reads<LaunchProfile>({
        {(ten + "]").c_str(), "ok"},
        {(ten + R"(,{"group":71,"x":1,"y":2}])").c_str(), "trailing characters"},
    });
    const struct {
        std::string place;
        std::optional<Placement> kept;
    } kept[] = {
        {R"("campus_place":{"group":71,"x":1,"y":2})", Placement{GroupId{71}, 1, 2}},
        {R"("campus_place":[71,1,2])", Placement{GroupId{71}, 1, 2}},
        {R"("campus_place":{"group":71,"x":70000,"y":2})", std::nullopt},
        {R"("campus_place":{"group":71,"x":1})", std::nullopt},
        {R"("campus_place":5)", std::nullopt},
    };
    // A place may be an object or an array of three. 70000 does not fit a u16, the next row lacks
    // y and 5 is no place at all; each of these leaves the member empty.
    for (const auto& c : kept) {
        const std::string text = members + "," + c.place + "}";
        auto read = json::read_record_from_text<LaunchProfile>(text);
        ASSERT_TRUE(read.ok()) << text << ": " << read.error();
        EXPECT_EQ(read->campus_place, c.kept) << text;
        // executable is checked to show that the rest of the record was kept when the place was
        // dropped.
        EXPECT_EQ(read->executable, "sh") << text;
    }
    LaunchProfile placed;
    placed.name = "n";
    placed.campus_place = Placement{GroupId{71}, 1, 2};
    auto back = json::read_record_from_text<LaunchProfile>(compact_text(placed));
    ASSERT_TRUE(back.ok()) << back.error();
    // Equality covers the place as well, so it has to survive the trip through the compact text.
    EXPECT_EQ(*back, placed);
}

// The records a viewer reads from the host's parsed values: an object by its
// keys, a launch profile also by its positions, any other value refused.
TEST(SettingsJson, WorkspaceAndLaunchProfileFromParsedValues) {
    // A text that does not parse marks the test as failed and yields a null value, so the
    // remaining rows still run.
    const auto value = [](std::string_view text) {
        auto parsed = json::parse(text);
        EXPECT_TRUE(parsed.ok()) << text;
        return parsed.ok() ? std::move(parsed).value() : json::Value();
    };
    const auto workspace_result = [&](std::string_view text) {
        auto r = read_workspace_record_from_value(value(text));
        return r ? std::string("ok") : r.error();
    };
    const struct {
        const char* input;
        const char* result;
    } workspaces[] = {
        {R"({"name":"w","directory":"/w","groups":[]})", "ok"},
        {R"({"name":"w","directory":"/w"})", "missing field `groups`"},
        {"{}", "missing field `name`"},
        {R"({"name":"w","directory":"/w","groups":[],"rooms":7})", "ok"},
        {R"({"name":"w","directory":"/w","groups":[],"room_frames":{"x7":[0,0,1,1]}})",
         "invalid value: expected key to be a number in quotes"},
        {R"({"name":"w","directory":"/w","groups":[],"collaboration":null})", "invalid type: null, expected struct Graph"},
        {"null", "invalid type: null, expected struct Workspace"},
        {R"("w")", "invalid type: string \"w\", expected struct Workspace"},
        // Room frames: decimal room ids, each with four numbers.
        {R"({"name":"w","directory":"/w","groups":[],"room_frames":{"7":5}})",
         "invalid type: integer `5`, expected an array of length 4"},
        {R"({"name":"w","directory":"/w","groups":[],"room_frames":{"7":[0,0,1,1,1]}})",
         "invalid length 5, expected fewer elements in array"},
        {R"({"name":"w","directory":"/w","groups":[],"room_frames":{"7":[0,0,"1",1]}})",
         "invalid type: string \"1\", expected f32"},
        {R"({"name":"w","directory":"/w","groups":[],"room_frames":{"7x":[0,0,1,1]}})",
         "invalid value: expected key to be a number in quotes"},
        {R"({"name":"w","directory":"/w","groups":[],"room_frames":{"-1":[0,0,1,1]}})",
         "invalid value: integer `-1`, expected usize"},
        {R"({"name":"w","directory":"/w","groups":[],"room_frames":{"1.5":[0,0,1,1]}})",
         "invalid type: floating point `1.5`, expected usize"},
        {R"({"name":"w","directory":"/w","groups":[],"room_frames":[]})", "invalid type: sequence, expected a map"},
        {R"({"name":"w","directory":"/w","groups":[],"plugins":[[1]]})",
         "invalid type: sequence, expected struct WorkspacePlugin"},
        // Keys in byte order: the bad `directory` is met before the bad `name`.
        {R"({"name":7,"directory":5,"groups":[]})", "invalid type: integer `5`, expected a string"},
        {R"({"name":"w","directory":"/w","groups":[],"id":1.5})", "invalid type: floating point `1.5`, expected u64"},
    };
    // An unknown key such as rooms is skipped on this path too, and a plugin given as an array is
    // refused here as it is from text. null and a bare string are refused with the name of the
    // expected record.
    for (const auto& c : workspaces) EXPECT_EQ(workspace_result(c.input), c.result) << c.input;

    auto minimal = read_workspace_record_from_value(value(R"({"name":"w","directory":"/w","groups":[]})"));
    ASSERT_TRUE(minimal.ok()) << minimal.error();
    // Built with defaults and two names, then compared as a whole, so a default that changes for
    // any member the comparison covers shows up here.
    Workspace expected;
    expected.name = "w";
    expected.directory = "/w";
    EXPECT_EQ(*minimal, expected) << "id 0, no frames, an empty graph, no ids, seats or plugins";
    auto framed = read_workspace_record_from_value(
        value(R"({"name":"w","directory":"/w","groups":["A"],"room_frames":{"7":[0,0,100.5,80]}})"));
    ASSERT_TRUE(framed.ok()) << framed.error();
    // 100.5 is exact in binary, so this row checks the placing of the numbers and not their
    // rounding.
    EXPECT_EQ(framed->room_frames, (std::map<std::uint64_t, RoomFrame>{{7, {0, 0, 100.5f, 80}}}));
    auto rooms = read_workspace_record_from_value(
        value(R"({"name":"w","directory":"/w","groups":["A","B"],"room_frames":{"1":[16777217,0,0.1,2]}})"));
    ASSERT_TRUE(rooms.ok()) << rooms.error();
    EXPECT_EQ(rooms->groups, (std::vector<std::string>{"A", "B"}));
    EXPECT_TRUE(rooms->group_ids.empty()) << "the room lists' lengths are not compared";
    EXPECT_TRUE(rooms->seats.empty());
    EXPECT_EQ(rooms->room_frames.at(1), (RoomFrame{16777216.0f, 0, 0.1f, 2}))
        << "an integer is taken to the nearest float, a fraction narrowed";

    // Five values from name to args. The rows put id, own_history and account_id before them and
    // may add startup and last_session after them, so a row has eight, nine or ten values.
    const std::string args = R"("n",1,2,"sh",["-l"])";
    const struct {
        std::string input;
        const char* result;
    } profiles[] = {
        {R"({"name":"n","workspace":1,"group":2,"executable":"sh","args":["-l"],"account_id":null})", "ok"},
        {R"({"name":"n","workspace":1,"group":2,"executable":"sh","args":[],"own_history":null})",
         "invalid type: null, expected a boolean"},
        {"[7,true,null," + args + "]", "ok"},
        {"[7,true,null," + args + ",true]", "ok"},
        {"[7,true,null," + args + R"(,true,"s-1"])", "ok"},
        {R"([7,true,null,"n",1])", "invalid length 5, expected struct LaunchProfile with 10 elements"},
        {"[]", "invalid length 3, expected struct LaunchProfile with 10 elements"},
        {"[7,true,null," + args + R"(,true,"s-1",0])", "invalid length 11, expected fewer elements in array"},
        {"[7,null,null," + args + "]", "invalid type: null, expected a boolean"},
        {"3", "invalid type: integer `3`, expected struct LaunchProfile"},
    };
    // The empty array again reports length 3, because the three leading members have defaults.
    // Own_history may be missing in an object, but a null in its place is refused in both forms.
    // An eleventh value is too many.
    for (const auto& c : profiles) {
        auto r = read_launch_profile_from_value(value(c.input));
        EXPECT_EQ(r ? std::string("ok") : r.error(), c.result) << c.input;
    }
    auto eight = read_launch_profile_from_value(value("[7,true,null," + args + "]"));
    ASSERT_TRUE(eight.ok()) << eight.error();
    // The two members left off the end read as not started automatically and without a session.
    EXPECT_EQ(*eight, (LaunchProfile{7, true, std::nullopt, "n", 1, 2, "sh", {"-l"}, false, std::nullopt}));
    // All ten values are given here, so the last two are read from the array instead of being
    // filled in.
    auto ten = read_launch_profile_from_value(value("[7,false,4," + args + R"(,true,"s-1"])"));
    ASSERT_TRUE(ten.ok()) << ten.error();
    EXPECT_EQ(ten->account_id, std::optional<std::uint64_t>{4});
    EXPECT_TRUE(ten->startup);
    EXPECT_EQ(ten->last_session, std::optional<std::string>{"s-1"});
    // In the object form a null account and a missing session both end as empty optionals.
    auto object = read_launch_profile_from_value(
        value(R"({"name":"n","workspace":1,"group":2,"executable":"sh","args":["-l"],"account_id":null})"));
    ASSERT_TRUE(object.ok()) << object.error();
    EXPECT_EQ(object->account_id, std::nullopt);
    EXPECT_EQ(object->last_session, std::nullopt);
}

TEST(SettingsJson, ConversationForms) {
    // Six members are required: name, workspace, group, thread_id, allow_edits and coordination.
    // runtime may be left out but not given as null, and once given it needs its own restore and
    // model. The workspace position is checked as u64 here, whereas a launch profile names usize
    // in the same error.
    check_reads<ConversationProfile>({
        {R"({"name":"n","workspace":0,"group":0,"thread_id":"","allow_edits":true,"coordination":false})", "ok"},
        {R"({"name":"n","workspace":0,"group":0,"allow_edits":true,"coordination":false})", "missing field `thread_id`"},
        {R"({"workspace":0,"group":0,"allow_edits":true,"coordination":false})", "missing field `name`"},
        {R"({"name":"n","workspace":0,"group":0,"thread_id":"","allow_edits":true,"coordination":false,"runtime":{"restore":true}})",
         "missing field `model`"},
        {R"({"name":"n","workspace":0,"group":0,"thread_id":"","allow_edits":true,"coordination":false,"provider":"codex"})",
         "unknown variant `codex`, expected one of `Codex`, `Kiro`, `Cursor`, `OpenCode`, `Claude`"},
        {R"({"name":"n","workspace":0,"group":0,"thread_id":"","allow_edits":true,"coordination":false,"agent_id":1.5})",
         "invalid type: floating point `1.5`, expected u64"},
        {R"({"name":"n","workspace":0,"group":0,"thread_id":"","allow_edits":true,"coordination":false,)"
         R"("runtime":{"restore":true,"model":"","codex_permissions":"Auto"}})",
         "unknown variant `Auto`, expected one of `read_only`, `workspace`, `auto`, `full_access`"},
        {R"(3)", "invalid type: integer `3`, expected struct ConversationProfile"},
        {R"({"name":"n","workspace":0,"group":0,"thread_id":"","allow_edits":true,"coordination":false,"runtime":null})",
         "invalid type: null, expected struct ConversationRuntime"},
        {R"({"name":"n","workspace":-1,"group":0,"thread_id":"","allow_edits":true,"coordination":false})",
         "invalid value: integer `-1`, expected u64"},
        {R"({"name":"n","workspace":0,"group":0,"thread_id":"","allow_edits":true,"coordination":false,)"
         R"("runtime":{"restore":true,"model":"","codex_permissions":{"read_only":null}}})",
         "ok"},
        {R"({"name":"n","workspace":0,"group":0,"thread_id":"","allow_edits":true,"coordination":false,"name":"m"})",
         "duplicate field `name`"},
        {R"("profile")", "invalid type: string \"profile\", expected struct ConversationProfile"},
    });
    // Only the required keys: identities 0, Codex, the default runtime.
    auto minimal = json::read_record_from_text<ConversationProfile>(
        R"({"name":"n","workspace":1,"group":2,"thread_id":"t","allow_edits":false,"coordination":true})");
    ASSERT_TRUE(minimal.ok()) << minimal.error();
    // allow_edits is not set, because the text's false is also the default; the identities and the
    // runtime stay as constructed.
    ConversationProfile expected;
    expected.name = "n";
    expected.workspace = 1;
    expected.group = 2;
    expected.thread_id = "t";
    expected.coordination = true;
    EXPECT_EQ(*minimal, expected);
    // A newer version's key is skipped, and gone once written; the written text reads back to itself.
    auto newer = json::read_record_from_text<ConversationProfile>(
        R"({"future":{"a":[1,{"b":null}]},"name":"n","workspace":0,"group":0,"thread_id":"","allow_edits":true,)"
        R"("coordination":false,"runtime":{"model":"m","restore":true,"account_id":null,"codex_permissions":null}})");
    ASSERT_TRUE(newer.ok()) << newer.error();
    // The input had its keys in another order and one unknown key, so its own text cannot be the
    // yardstick. What is compared from here on is the first written form with the second.
    const std::string written = json::write_to_text(*newer, json::TextForm::Compact);
    EXPECT_EQ(written.find("future"), std::string::npos);
    EXPECT_NE(written.find(R"("codex_permissions":null)"), std::string::npos);
    // The closing brace in the search pins account_id as the last member of the runtime, after
    // model.
    EXPECT_NE(written.find(R"("account_id":null})"), std::string::npos);
    auto again = json::read_record_from_text<ConversationProfile>(written);
    ASSERT_TRUE(again.ok()) << again.error();
    EXPECT_EQ(json::write_to_text(*again, json::TextForm::Compact), written);
    // The revision depends on the written text alone, so it stays the same although the two inputs
    // were spelled differently.
    EXPECT_EQ(revision(*again), revision(*newer));
    // Of this record's members, rollout_path and previous_session may be absent or null and the
    // other six are required. In the third row both automatic and eligible are missing, and the
    // first in member order is named. Account ids are plain u64 numbers, so quoted, negative and
    // fractional ones are refused inside the lists as well.
    check_reads<AccountSwitch>({
        {R"({"automatic":false,"allow_paid":false,"eligible":[],"attempted":[],"handoff":"","new_session_pending":false})", "ok"},
        {R"({"automatic":false,"allow_paid":false,"eligible":[],"attempted":[],"new_session_pending":false})",
         "missing field `handoff`"},
        {R"({"allow_paid":false,"attempted":[],"handoff":"","new_session_pending":false})", "missing field `automatic`"},
        {R"({"automatic":false,"allow_paid":false,"eligible":null,"attempted":[],"handoff":"","new_session_pending":false})",
         "invalid type: null, expected a sequence"},
        {R"({"automatic":false,"allow_paid":false,"eligible":["1"],"attempted":[],"handoff":"","new_session_pending":false})",
         "invalid type: string \"1\", expected u64"},
        {R"(true)", "invalid type: boolean `true`, expected struct AccountSwitch"},
        {R"(null)", "invalid type: null, expected struct AccountSwitch"},
        {R"({"automatic":false,"allow_paid":false,"eligible":[-1],"attempted":[],"handoff":"","new_session_pending":false})",
         "invalid value: integer `-1`, expected u64"},
        {R"({"automatic":false,"allow_paid":false,"eligible":[],"attempted":[1.5],"handoff":"","new_session_pending":false})",
         "invalid type: floating point `1.5`, expected u64"},
        {R"({"automatic":false,"allow_paid":false,"eligible":[],"attempted":[],"handoff":"","handoff":"",)"
         R"("new_session_pending":false})",
         "duplicate field `handoff`"},
        {R"({"automatic":false,"allow_paid":false,"eligible":[],"attempted":[],"handoff":"","new_session_pending":false,)"
         R"("rollout_path":null,"previous_session":null,"later":{"x":[1]}})",
         "ok"},
    });
    auto runtime = json::read_record_from_text<ConversationRuntime>(
        R"({"restore":false,"model":"m","codex_permissions":null,"switch":{"automatic":true,"allow_paid":false,)"
        R"("eligible":[3,1,2],"attempted":[9],"handoff":"","new_session_pending":false}})");
    ASSERT_TRUE(runtime.ok()) << runtime.error();
    // The order of the list is kept as 3, 1, 2 and not sorted, so a reader of the record can rely
    // on it.
    EXPECT_EQ(runtime->switch_.eligible, (std::vector<std::uint64_t>{3, 1, 2}));
    // The member switch_ is stored as "switch", a word C++ reserves. The members left out of the
    // input appear with their defaults, such as startup_disabled as false.
    EXPECT_EQ(json::write_to_text(*runtime, json::TextForm::Compact),
              R"({"codex_permissions":null,"startup_disabled":false,"reasoning_effort":"","switch":{"rollout_path":null,)"
              R"("automatic":true,"allow_paid":false,"eligible":[3,1,2],"attempted":[9],"previous_session":null,)"
              R"("handoff":"","new_session_pending":false},"restore":false,"model":"m","account_id":null})");
}

TEST(SettingsJson, AccountsSessionsBindingsAndTasks) {
    // Provider words match by exact case, so one written all in capitals is refused. The object
    // form needs exactly one key, which is why an empty object gives "expected value".
    check_reads<ProviderAccount>({
        {R"({"id":1,"name":"n"})", "missing field `provider`"},
        {R"({"provider":"Claude"})", "missing field `id`"},
        {R"({"id":1,"name":"n","provider":"CLAUDE"})",
         "unknown variant `CLAUDE`, expected one of `Codex`, `Kiro`, `Cursor`, `OpenCode`, `Claude`"},
        {R"({"id":1,"name":"n","provider":{"OpenCode":null},"key":"secret"})", "ok"},
        {R"({"id":1,"name":"n","provider":{}})", "expected value"},
        {R"(null)", "invalid type: null, expected struct ProviderAccount"},
    });
    auto account = json::read_record_from_text<ProviderAccount>(R"({"id":1,"name":"n","provider":"Claude","key":"secret"})");
    ASSERT_TRUE(account.ok());
    // api_key is a flag and is written even when false; the unknown key and its text are not
    // carried over into the written form.
    EXPECT_EQ(json::write_to_text(*account, json::TextForm::Compact),
              R"({"api_key":false,"id":1,"name":"n","provider":"Claude"})");

    // reasoning_effort must be given even if it is empty, while account_id and rollout_path may be
    // absent.
    check_reads<ProviderSessionRecord>({
        {R"({"provider":"Codex","session_id":"s","label":"l","workspace_id":1,"model":""})",
         "missing field `reasoning_effort`"},
        {R"("x")", "invalid type: string \"x\", expected struct ProviderSessionRecord"},
    });
    auto session = json::read_record_from_text<ProviderSessionRecord>(
        R"({"provider":"Codex","session_id":"s","label":"l","workspace_id":1,"model":"","reasoning_effort":""})");
    ASSERT_TRUE(session.ok());
    // Both optional members are written as null rather than left out, so the set of keys is the
    // same for any session.
    EXPECT_EQ(compact_text(*session),
              R"({"provider":"Codex","account_id":null,"session_id":"s","label":"l","workspace_id":1,"model":"",)"
              R"("reasoning_effort":"","rollout_path":null})");

    // A binding has no default state in its object form: without the key the record is refused
    // instead of being taken as pending.
    check_reads<RemoteWorkspaceBinding>({
        {R"({"local_workspace_id":1,"operation_id":"o","installation_id":"i","host_device_id":"h","product_principal_ref":"p"})",
         "missing field `state`"},
        {R"({"local_workspace_id":1,"operation_id":"o","installation_id":"i","host_device_id":"h","product_principal_ref":"p","state":"Published"})",
         "unknown variant `Published`, expected one of `registration_pending`, `published`, `unpublished`, `conflict`, "
         "`recovery_required`"},
    });
    auto binding = json::read_record_from_text<RemoteWorkspaceBinding>(
        R"({"local_workspace_id":1,"operation_id":"o","installation_id":"i","host_device_id":"h","product_principal_ref":"p","state":"registration_pending"})");
    ASSERT_TRUE(binding.ok());
    // An absent local_revision reads as 1, since 0 is not a valid revision.
    EXPECT_EQ(binding->local_revision, 1u);
    // This writer gives the indented form with two spaces and no newline at the end, and it writes
    // absent members as null.
    EXPECT_EQ(write_remote_workspace_binding(*binding),
              "{\n  \"local_workspace_id\": 1,\n  \"operation_id\": \"o\",\n  \"installation_id\": \"i\",\n"
              "  \"host_device_id\": \"h\",\n  \"product_principal_ref\": \"p\",\n  \"remote_workspace_id\": null,\n"
              "  \"registration_revision\": null,\n  \"local_revision\": 1,\n  \"state\": \"registration_pending\",\n"
              "  \"issue\": null\n}");

    check_reads<Task>({
        {R"({"id":1,"workspace":0,"title":"t","description":"","state":"todo"})",
         "unknown variant `todo`, expected one of `Todo`, `Queued`, `Done`"},
        {R"({"id":1,"workspace":0,"title":"t","description":"","state":"Todo"})", "ok"},
        // The array form must reach `assignee`, if only as null; `assignee_id` may be left off.
        {R"([1,0,"t","","Todo",null])", "ok"},
        {R"([1,0,"t","","Queued","Ana",7])", "ok"},
        {R"([1,0,"t","","Todo"])", "invalid length 5, expected struct Task with 7 elements"},
        {R"([1,0,"t"])", "invalid length 3, expected struct Task with 7 elements"},
        {R"([1,0,"t","","Todo",null,null,1])", "trailing characters"},
    });
    auto six = json::read_record_from_text<Task>(R"([1,0,"t","d","Queued","Ana"])");
    ASSERT_TRUE(six.ok()) << six.error();
    EXPECT_EQ(six->assignee, "Ana");
    EXPECT_EQ(six->assignee_id, std::nullopt);
    // The same five values are read again through a parsed value, where the refusal must have the
    // same wording.
    auto parsed = json::parse(R"([1,0,"t","d","Todo"])");
    ASSERT_TRUE(parsed.ok());
    auto five = json::read_from_value<Task>(std::move(parsed).value());
    ASSERT_FALSE(five.ok());
    EXPECT_EQ(five.error(), "invalid length 5, expected struct Task with 7 elements");
}

TEST(SettingsJson, NamedReadersOfPluginServersToolsAndTabManifests) {
    // For valid JSON only, since the result is unwrapped without a check; the rows below are wrong
    // in their content, not in their syntax.
    auto value = [](const char* text) { return json::parse(text).value(); };
    const struct {
        const char* text;
        const char* result;  // "ok" or the refusal
    } servers[] = {
        {R"({"name":"docs","command":"node"})", "ok"},
        {R"({"name":"docs","command":"node","type":"stdio"})", "ok"},
        {R"(["docs","node",["a"],{"K":"v"}])", "ok"},
        {R"({"name":"docs"})", "missing field `command`"},
        {R"(["docs"])", "invalid length 1, expected struct PluginServer with 4 elements"},
        {R"(["docs","node"])", "ok"},
        {R"(["docs","node",[],{},1])", "invalid length 5, expected fewer elements in array"},
        {R"({"name":"docs","command":"node","args":"a b"})", "invalid type: string \"a b\", expected a sequence"},
        {R"({"name":"docs","command":"node","env":{"K":1}})", "invalid type: integer `1`, expected a string"},
        {R"("docs")", "invalid type: string \"docs\", expected struct PluginServer"},
    };
    // A server may also be given as an array, in which args and env can be left off the end but
    // command cannot. A fifth value is too many, and args has to be a list, so "a b" is not split
    // at the space.
    for (const auto& c : servers) {
        auto read = read_plugin_server(value(c.text));
        EXPECT_EQ(read ? std::string("ok") : read.error(), c.result) << c.text;
    }
    // One element is an object and the other an array, as the two forms may be mixed in a list.
    auto list = read_plugin_servers(R"([{"name":"a","command":"x"},["b","y"]])");
    ASSERT_TRUE(list.ok()) << list.error();
    ASSERT_EQ(list->size(), 2u);
    EXPECT_EQ((*list)[1].name, "b");
    EXPECT_TRUE((*list)[1].args.empty());
    auto broken = read_plugin_servers(R"([{"name":"a","command":"x"},{"name":"b"}])");
    ASSERT_FALSE(broken.ok());
    // Column 40 is the closing brace of the second object, the point at which the missing member
    // is noticed.
    EXPECT_EQ(broken.error(), "missing field `command` at line 1 column 40");
    // A single server outside a list is refused, and so is a name with the byte 0xff, which cannot
    // occur in UTF-8.
    EXPECT_FALSE(read_plugin_servers(R"({"name":"a","command":"x"})").ok());
    EXPECT_FALSE(read_plugin_servers("[{\"name\":\"a\xff\",\"command\":\"x\"}]").ok());

    auto tool = read_tool(value(R"({"name":"t","input_schema":{"type":"object","properties":{"a":{}}}})"));
    ASSERT_TRUE(tool.ok()) << tool.error();
    EXPECT_EQ(tool->description, "");
    // The schema was given with type first. A parsed object keeps its keys sorted, so it is
    // written with properties first.
    EXPECT_EQ(json::write_to_text(tool->input_schema, json::TextForm::Compact),
              R"({"properties":{"a":{}},"type":"object"})");
    // As text in declared order; as a value in key order.
    EXPECT_EQ(json::write_to_text(*tool, json::TextForm::Compact),
              R"({"name":"t","description":"","input_schema":{"properties":{"a":{}},"type":"object"}})");
    // Through a value the record's own keys are sorted too, which moves description ahead of name.
    EXPECT_EQ(json::write_compact(json::write_to_value(*tool)),
              R"({"description":"","input_schema":{"properties":{"a":{}},"type":"object"},"name":"t"})");
    // The array form needs the name alone; a schema that was not given is held as null, not as an
    // empty object.
    auto bare = read_tool(value(R"(["t"])"));
    ASSERT_TRUE(bare.ok()) << bare.error();
    EXPECT_TRUE(bare->input_schema.is_null());
    const struct {
        const char* text;
        const char* refusal;
    } tools[] = {
        {R"({"description":"d"})", "missing field `name`"},
        {R"([])", "invalid length 0, expected struct Tool with 3 elements"},
        {R"(["t","d",null,1])", "invalid length 4, expected fewer elements in array"},
        {R"({"name":null})", "invalid type: null, expected a string"},
        {R"(7)", "invalid type: integer `7`, expected struct Tool"},
    };
    // A tool is lenient about unknown keys, as the check after this loop shows, but not about
    // extra array values or a name of the wrong type.
    for (const auto& c : tools) {
        auto read = read_tool(value(c.text));
        ASSERT_FALSE(read.ok()) << c.text;
        EXPECT_EQ(read.error(), c.refusal) << c.text;
    }
    EXPECT_TRUE(read_tool(value(R"({"name":"t","kind":"mcp"})")).ok());

    // White space around the document is accepted. panel is on by default in a manifest, whereas a
    // stored plugin without that key has it off.
    auto manifest = read_tab_manifest(R"( {"name":"notes"} )");
    ASSERT_TRUE(manifest.ok()) << manifest.error();
    EXPECT_TRUE(manifest->panel);
    EXPECT_FALSE(manifest->private_);
    const struct {
        const char* text;
        const char* refusal;
    } manifests[] = {
        {R"({"name":"notes","icon":"x"})",
         "unknown field `icon`, expected one of `name`, `description`, `command`, `args`, `env`, `panel`, `url`, "
         "`private` at line 1 column 22"},
        {R"({"name":"notes","panel":"true"})", "invalid type: string \"true\", expected a boolean at line 1 column 31"},
        {R"({"name":"notes"} x)", "trailing characters at line 1 column 18"},
    };
    // Unlike a plugin, a manifest refuses an unknown key, and does so as soon as the key is read:
    // column 22 is the closing quote of "icon". Text after the object is refused at its first
    // character, the x in column 18.
    for (const auto& c : manifests) {
        auto read = read_tab_manifest(c.text);
        ASSERT_FALSE(read.ok()) << c.text;
        EXPECT_EQ(read.error(), c.refusal) << c.text;
    }
}

TEST(SettingsJson, LinkKindNamedByABufferedValue) {
    const struct {
        json::Value value;
        // Empty when the value must be refused, in which case refusal holds the message.
        std::optional<LinkKind> kind;
        const char* refusal;
    } cases[] = {
        {json::Value("collaborate"), LinkKind::Collaborate, ""},
        {json::Value("handoff"), LinkKind::Handoff, ""},
        {json::Value(std::uint64_t{0}), LinkKind::Collaborate, ""},
        {json::Value(std::uint64_t{1}), LinkKind::Handoff, ""},
        {json::Value(std::uint64_t{2}), std::nullopt, "invalid value: integer `2`, expected variant index 0 <= i < 2"},
        {json::Value("Handoff"), std::nullopt, "unknown variant `Handoff`, expected `collaborate` or `handoff`"},
        {json::Value(-1), std::nullopt, "invalid type: integer `-1`, expected variant identifier"},
        {json::Value(json::Array{}), std::nullopt, "invalid type: sequence, expected variant identifier"},
    };
    // A kind can be named by its word or by its index, 0 or 1. An index of 2 is a number out of
    // range, while -1 is not accepted as an identifier in the first place. Words match by exact
    // case.
    for (const auto& c : cases) {
        auto kind = match_link_kind_from_buffered(c.value);
        if (c.kind) {
            ASSERT_TRUE(kind.ok()) << kind.error();
            EXPECT_EQ(*kind, *c.kind);
        } else {
            ASSERT_FALSE(kind.ok()) << c.refusal;
            EXPECT_EQ(kind.error(), c.refusal);
        }
    }
}

// The local board's task: keys in any order, unknown keys dropped, an array form
// that may end only before assignee_id, and capitalised state words.
TEST(SettingsJson, LocalBoardTaskForm) {
    // Four members without braces, so that each row can add its state and close the object. Rows
    // that need one of these four missing or wrong are spelled out in full.
    const std::string head = R"("id":1,"workspace":2,"title":"t","description":"d")";
    const std::string states = "expected one of `Todo`, `Queued`, `Done`";
    for (const auto& [input, message] : std::initializer_list<std::pair<std::string, std::string>>{
             {"{" + head + R"(,"state":"Queued"})", "ok"},
             {"{" + head + R"(,"state":"queued"})", "unknown variant `queued`, " + states},
             {"{" + head + R"(,"state":"done"})", "unknown variant `done`, " + states},
             {"{" + head + R"(,"state":{"Done":null}})", "ok"},
             {"{" + head + R"(,"state":{"Done":1}})", "invalid type: integer `1`, expected unit"},
             {"{" + head + R"(,"state":{"Done":null,"Todo":null}})", "expected value"},
             {"{" + head + R"(,"state":null})", "expected value"},
             {"{" + head + R"(,"state":"Done","assignee":null,"assignee_id":null})", "ok"},
             {"{" + head + R"(,"state":"Done","assignee_id":-3})", "invalid value: integer `-3`, expected u64"},
             {"{" + head + R"(,"state":"Done","assignee":7})", "invalid type: integer `7`, expected a string"},
             {"{" + head + R"(,"state":"Done","id":1})", "duplicate field `id`"},
             {R"({"id":1,"title":"t","description":"d","state":"Done"})", "missing field `workspace`"},
             {R"({"state":"Done","title":"t"})", "missing field `id`"},
             {R"({"id":1,"workspace":2,"state":"Done"})", "missing field `title`"},
             {R"({"id":"1","workspace":2,"title":"t","description":"d","state":"Done"})",
              "invalid type: string \"1\", expected u64"},
             {R"({"id":1,"workspace":null,"title":"t","description":"d","state":"Done"})",
              "invalid type: null, expected u64"},
             {R"({"id":1,"workspace":2,"title":null,"description":"d","state":"Done"})",
              "invalid type: null, expected a string"},
             {R"({"id":1,"workspace":2,"title":"t","description":3,"state":"Done"})",
              "invalid type: integer `3`, expected a string"},
             {R"({"id":-1,"workspace":2,"title":"t","description":"d","state":"Done"})",
              "invalid value: integer `-1`, expected u64"},
             {R"({"id":1,"workspace":2.5,"title":"t","description":"d","state":"Done"})",
              "invalid type: floating point `2.5`, expected u64"},
             {R"([1,2,"t","d","Done",null])", "ok"},
             {R"([1,2,"t","d","Done","a",5])", "ok"},
             {R"([1,2,"t","d","Done"])", "invalid length 5, expected struct Task with 7 elements"},
             {R"([1,2,"t","d"])", "invalid length 4, expected struct Task with 7 elements"},
             {R"([1,2,"t","d","Done",null,5,6])", "trailing characters"},
         }) {
        // The object form of a state takes one key with null as its value: a 1 there is a type
        // error and a second key is a syntax error. Missing members are named in member order, so
        // a task with state and title alone is told about id. The array may end after assignee but
        // not before it.
        EXPECT_EQ(read_message<Task>(input), message) << input;
    }
    // A failed read records the failure and gives an empty text, which cannot match the expected
    // one.
    const auto written = [](const std::string& text) {
        auto r = json::read_record_from_text<Task>(text);
        EXPECT_TRUE(r.ok()) << text;
        return r ? json::write_to_text(*r, json::TextForm::Compact) : std::string();
    };
    // Stops right after the state key, so each expectation adds the state and the two assignee
    // members.
    const std::string bare = R"({"id":1,"workspace":2,"title":"t","description":"d","state":)";
    EXPECT_EQ(written("{" + head + R"(,"note":{"a":[1]},"state":"Queued"})"),
              bare + R"("Queued","assignee":null,"assignee_id":null})");
    // The state given as an object comes back as a plain word, and a null assignee_id stays null
    // beside an assignee that is set.
    EXPECT_EQ(written("{" + head + R"(,"state":{"Done":null},"assignee":"Ada","assignee_id":null})"),
              bare + R"("Done","assignee":"Ada","assignee_id":null})");
    EXPECT_EQ(written(R"([1,2,"t","d","Todo",null])"), bare + R"("Todo","assignee":null,"assignee_id":null})");
    EXPECT_EQ(written(R"([1,2,"t","d","Queued","Ada",9])"), bare + R"("Queued","assignee":"Ada","assignee_id":9})");

    // Inside the settings document: every key, two-space indentation; a short task fails the document.
    Settings settings;
    settings.version = 1;
    settings.tasks = {Task{3, 0, "Paint", "walls", LegacyTaskState::Queued, "Ada", std::nullopt}};
    const std::string text = write_settings_text(settings);
    // The searched text includes the indentation, four spaces for the task and six for its
    // members, so it checks the layout as well as the values.
    EXPECT_NE(text.find("  \"tasks\": [\n    {\n      \"id\": 3,\n      \"workspace\": 0,\n      \"title\": \"Paint\",\n"
                        "      \"description\": \"walls\",\n      \"state\": \"Queued\",\n      \"assignee\": \"Ada\",\n"
                        "      \"assignee_id\": null\n    }\n  ]"),
              std::string::npos)
        << text;
    auto back = read_settings(text);
    ASSERT_TRUE(back.ok()) << back.error();
    EXPECT_EQ(back->tasks, settings.tasks);
    // One short task makes the whole read fail; it is not dropped from the list.
    auto refused = read_settings(R"({"version":1,"workspaces":[],"tasks":[[1,0,"t","d","Todo"]]})");
    ASSERT_FALSE(refused.ok());
    EXPECT_TRUE(refused.error().starts_with("invalid length 5, expected struct Task with 7 elements at line"))
        << refused.error();
}

// Covers the settings document as a whole: which keys it needs, its positional form and the checks
// on the keys and values of its maps.
TEST(SettingsJson, SettingsForm) {
    // version and workspaces are the required members. In the array form version is at index 7 and
    // workspaces at index 9, with a default for next_identity between them. Seven values therefore
    // report length 7, and eight or nine report 9. Ten values are enough, fifteen are all of them
    // and a sixteenth gives trailing characters. 4294967296 is 2^32, one past the largest u32.
    check_reads<Settings>({
        {R"({"version":1,"workspaces":[]})", "ok"},
        {R"({})", "missing field `version`"},
        {R"({"workspaces":[]})", "missing field `version`"},
        {R"({"version":1})", "missing field `workspaces`"},
        {R"({"version":4294967296,"workspaces":[]})", "invalid value: integer `4294967296`, expected u32"},
        {R"({"version":1,"workspaces":[],"accounts":null})", "invalid type: null, expected a sequence"},
        {R"({"version":1,"workspaces":[],"future":{"a":[1,2]}})", "ok"},
        {R"({"version":1,"workspaces":[],"future":{"a":[1,2}})", "expected `,` or `]`"},
        {R"({"version":1,"workspaces":[],"tasks":[],"tasks":[]})", "duplicate field `tasks`"},
        {R"({"version":1,"workspaces":[],"campus_provider_colors":{"Codex":[255,0,0]}})", "ok"},
        {R"({"version":1,"workspaces":[],"campus_provider_colors":{"Codex":[255,0]}})",
         "invalid length 2, expected an array of length 3"},
        {R"({"version":1,"workspaces":[],"campus_provider_colors":{"Codex":[255,0,0,0]}})", "trailing characters"},
        {R"({"version":1,"workspaces":[],"campus_provider_colors":{"Codex":[256,0,0]}})",
         "invalid value: integer `256`, expected u8"},
        {R"({"version":1,"workspaces":[],"account_environments":{"7":"windows"}})", "ok"},
        {R"({"version":1,"workspaces":[],"account_environments":{"02":"windows"}})", "invalid number"},
        {R"({"version":1,"workspaces":[],"remote_workspace_bindings":{"x":{}}})",
         "invalid value: expected key to be a number in quotes"},
        {R"([false,false,{},[],{},false,""])", "invalid length 7, expected struct Settings with 15 elements"},
        {R"([false,false,{},[],{},false,"",1,1])", "invalid length 9, expected struct Settings with 15 elements"},
        {R"([false,false,{},[],{},false,"",1,1,[]])", "ok"},
        {R"([false,false,{},[],{},false,"",1,1,[],{},[],[],[],[],1])", "trailing characters"},
        {R"("s")", "invalid type: string \"s\", expected struct Settings"},
        {R"(null)", "invalid type: null, expected struct Settings"},
        {"", "EOF while parsing a value"},
        {R"({"Version":1,"workspaces":[]})", "missing field `version`"},  // keys match case-sensitively
        {R"({"version":1,"workspaces":[],"release_notes_seen":null})", "invalid type: null, expected a string"},
        {R"({"version":1,"workspaces":[],"version":1})", "duplicate field `version`"},
        {R"({"version":1,"workspaces":[],"campus_provider_colors":{"Codex":[-1,0,0]}})",
         "invalid value: integer `-1`, expected u8"},
        {R"({"version":1,"workspaces":[],"account_environments":{"seven":"windows"}})",
         "invalid value: expected key to be a number in quotes"},
        {R"([])", "invalid length 7, expected struct Settings with 15 elements"},
        {R"([false,false,{},[],{},false,"",1])", "invalid length 9, expected struct Settings with 15 elements"},
        {R"([false,false,{},[],{},false,"",1,1,[],{},[],[],[],[]])", "ok"},
    });
    // A skipped value is checked for syntax only: its nesting has no limit.
    const std::string deep(300, '[');
    EXPECT_TRUE(read_settings(R"({"version":1,"workspaces":[],"later":)" + deep + std::string(300, ']') + "}").ok());
    // One closing bracket is missing. The text before the brackets has 37 characters, then come
    // 300 opening and 299 closing ones, so column 637 is the brace found in place of the last
    // bracket.
    EXPECT_EQ(read_settings(R"({"version":1,"workspaces":[],"later":)" + deep + std::string(299, ']') + "}").error(),
              "expected `,` or `]` at line 1 column 637");
    // An explicit 0 is kept as it was given, whereas a missing next_identity becomes 1.
    auto s = read_settings(R"({"version":1,"workspaces":[],"next_identity":0})");
    ASSERT_TRUE(s.ok());
    EXPECT_EQ(s->next_identity, 0u);
    auto defaults = read_settings(R"({"version":1,"workspaces":[]})");
    ASSERT_TRUE(defaults.ok());
    EXPECT_EQ(defaults->next_identity, 1u);
    EXPECT_FALSE(defaults->restore_agents);
    // A default-built record with its version set has to equal the one read from the two required
    // keys.
    Settings expected;
    expected.version = 1;
    EXPECT_EQ(*defaults, expected);  // every flag false, every text, map and list empty

    // The input names Zed before the other colour and 10 before 9, so the order found afterwards
    // is that of the maps and not of the text.
    auto colors = read_settings(
        R"({"version":1,"workspaces":[],"campus_provider_colors":{"Zed":[1,2,3],"Codex":[9,9,9],"Codex":[255,0,0]},
            "account_environments":{"10":"b","9":"a"}})");
    ASSERT_TRUE(colors.ok());
    // The later of two equal keys is kept; the maps are in key order.
    EXPECT_EQ(colors->campus_provider_colors,
              (std::map<std::string, Rgb>{{"Codex", Rgb{255, 0, 0}}, {"Zed", Rgb{1, 2, 3}}}));
    // The keys are numbers: 9 comes before 10, although "10" sorts before "9" as text.
    EXPECT_EQ(colors->account_environments.begin()->first, 9u);
}

// Each of the fifteen keys given twice fails at the second key, before its
// value is read; a value of the wrong kind fails with its reader's type error.
TEST(SettingsJson, EveryKeyGivenTwiceFailsAtTheSecondKey) {
    // Each key is paired with a value that is valid for it, so the first use reads well and the
    // failure can come from the second.
    const std::pair<const char*, const char*> members[] = {
        {"remote_administration", "false"}, {"campus_reduced_motion", "false"}, {"campus_provider_colors", "{}"},
        {"accounts", "[]"},      {"account_environments", "{}"},     {"restore_agents", "false"},
        {"release_notes_seen", "\"\""}, {"version", "1"},         {"next_identity", "1"},
        {"workspaces", "[]"},    {"remote_workspace_bindings", "{}"}, {"profiles", "[]"},
        {"conversations", "[]"}, {"session_history", "[]"},          {"tasks", "[]"},
    };
    for (const auto& [key, value] : members) {
        const std::string name = key;
        std::string text = R"({"version":1,"workspaces":[])";
        // version and workspaces are in the base text already, so what is appended below is their
        // second use. Any other key is first added once here.
        if (name != "version" && name != "workspaces") text += ",\"" + name + "\":" + value;
        auto again = read_settings(text + ",\"" + name + "\":" + value + "}");
        ASSERT_FALSE(again.ok()) << name;
        EXPECT_EQ(again.error().rfind("duplicate field `" + name + "`", 0), 0u) << again.error();
        // nonsense is not JSON. That the error still speaks of a duplicate shows that the value
        // after the second key is not read.
        auto unread = read_settings(text + ",\"" + name + "\": nonsense}");
        ASSERT_FALSE(unread.ok()) << name;
        EXPECT_EQ(unread.error().rfind("duplicate field `" + name + "`", 0), 0u) << unread.error();
    }
    // A scalar of the wrong kind is placed one column after its end: "1" ends in column 14 and
    // gives 15. A map is placed at its opening brace, column 27.
    for (const auto& [text, message] : {
             std::pair{R"({"version":1,"workspaces":[],"release_notes_seen":5})",
                       "invalid type: integer `5`, expected a string at line 1 column 52"},
             std::pair{R"({"version":1,"workspaces":[],"restore_agents":"true"})",
                       "invalid type: string \"true\", expected a boolean at line 1 column 53"},
             std::pair{R"({"version":"1","workspaces":[]})", "invalid type: string \"1\", expected u32 at line 1 column 15"},
             std::pair{R"({"version":1,"workspaces":{}})", "invalid type: map, expected a sequence at line 1 column 27"},
         })
        EXPECT_EQ(read_settings(text).error(), message) << text;
}

// Identity-keyed objects are written in numeric key order, not byte order;
// a key that is not a canonical decimal text fails the read.
TEST(SettingsJson, IdentityKeyedObjectsWrittenInNumericOrder) {
    Settings settings;
    settings.account_environments = {{10, "wsl:debian"}, {2, "windows"}};
    // 10 goes in before 2, so neither insertion order nor byte order would put 2 first in the
    // written text.
    for (const std::uint64_t id : {10u, 2u}) {
        RemoteWorkspaceBinding binding;
        binding.local_workspace_id = WorkspaceId{id};
        binding.operation_id = "op" + std::to_string(id);
        settings.remote_workspace_bindings[WorkspaceId{id}] = binding;
    }
    const std::string text = write_settings_text(settings);
    for (const char* object : {"\"account_environments\"", "\"remote_workspace_bindings\""}) {
        SCOPED_TRACE(object);
        // Each search starts at the object's own key, so that an entry of account_environments is
        // not taken for one of the bindings.
        const std::size_t at = text.find(object);
        ASSERT_NE(at, std::string::npos);
        const std::size_t two = text.find("\"2\":", at);
        const std::size_t ten = text.find("\"10\":", at);
        ASSERT_NE(two, std::string::npos);
        ASSERT_NE(ten, std::string::npos);
        EXPECT_LT(two, ten);
    }
    auto back = read_settings(text);
    ASSERT_TRUE(back.ok()) << back.error();
    // Equality shows that the keys written as text come back as the same numbers.
    EXPECT_EQ(*back, settings);

    const std::string binding =
        R"({"local_workspace_id":2,"operation_id":"o","installation_id":"i","host_device_id":"h",)"
        R"("product_principal_ref":"p","state":"published"})";
    // The binding inside names workspace 2, which is what "02" would come to as a number, but the
    // spelling of the key is refused.
    auto zero_led = read_settings(R"({"version":1,"workspaces":[],"remote_workspace_bindings":{"02":)" + binding + "}}");
    ASSERT_FALSE(zero_led.ok());
    EXPECT_TRUE(zero_led.error().starts_with("invalid number")) << zero_led.error();
}

TEST(SettingsJson, RevisionsFollowTheCompactText) {
    auto settings = read_settings(fixture("workspaces.json"));
    ASSERT_TRUE(settings.ok()) << settings.error();
    const Settings& s = *settings;
    // SHA-256 of each record's compact text: the fixture's record without white space.
    EXPECT_EQ(revision(s.workspaces[0]), "593b737fbdce857824ed719b503a5d6923ee101d701f97a5c1dc88be78849cd9");
    EXPECT_EQ(revision(s.profiles[0]), "5698be018399604102bf1ef896225cfa897953a6aa55a90b128dc6d33921f15e");
    EXPECT_EQ(revision(s.conversations[0]), "d51237dddbb5567eccea0b81ce5d0c592bf08530d5565011d45b493312cc509c");
    EXPECT_EQ(revision(s.session_history[0]), "3db3a3c1ca4ecd41cbc961f345708d706a8b6c76c25bdc6a2a288311a103fe5b");
    // Compact text reads back to the same record and the same text.
    auto again = json::read_record_from_text<Workspace>(compact_text(s.workspaces[0]));
    ASSERT_TRUE(again.ok());
    EXPECT_EQ(*again, s.workspaces[0]);
    EXPECT_EQ(compact_text(*again), compact_text(s.workspaces[0]));
    // last_session is the final member when there is no campus place, and that member with its
    // comma and the closing brace makes 25 characters.
    EXPECT_EQ(compact_text(s.profiles[0]).substr(compact_text(s.profiles[0]).size() - 25), R"(,"last_session":"sess-1"})");
}

// The written bytes that revisions digest: maps in key order whatever the order
// they were filled in, null for a frame number that is not finite, escapes, and
// a plugin's tools before its launch keys.
TEST(SettingsJson, CompactTextBytesBehindRevisions) {
    Workspace a;
    a.name = "tab\there\x01";
    a.directory = "d";
    a.groups = {"r"};
    // Copied before the plugins and frames are added, so that both workspaces can be given the
    // same content in opposite orders.
    Workspace b = a;
    WorkspacePlugin plugin;
    plugin.id = 3;
    plugin.server = {"board", "node", {}, {}};
    WorkspacePlugin plugin_b = plugin;
    // One plugin gets B before A and the other A before B; the written env must not show the
    // difference.
    plugin.server.env.emplace("B", "1");
    plugin.server.env.emplace("A", "2");
    plugin_b.server.env.emplace("A", "2");
    plugin_b.server.env.emplace("B", "1");
    a.plugins = {plugin};
    b.plugins = {plugin_b};
    a.room_frames.emplace(2, RoomFrame{1, 2, 3, 4});
    // Infinity and NaN have no spelling in JSON, so these two numbers are written as null while
    // their neighbours stay numbers.
    a.room_frames.emplace(1, RoomFrame{0, std::numeric_limits<float>::infinity(), 100, std::nanf("")});
    b.room_frames.emplace(1, a.room_frames.at(1));
    b.room_frames.emplace(2, a.room_frames.at(2));
    const std::string text = compact_text(a);
    // Equal text for both fill orders is what keeps a revision from changing when nothing but the
    // order of insertion did.
    EXPECT_EQ(text, compact_text(b));
    EXPECT_EQ(revision(a), revision(b));
    // Ties the revision to its definition: the hex SHA-256 of the compact text and nothing else.
    EXPECT_EQ(revision(a), base::sha256_hex(text));
    EXPECT_NE(text.find(R"("name":"tab\there\u0001")"), std::string::npos) << text;
    EXPECT_NE(text.find(R"("room_frames":{"1":[0.0,null,100.0,null],"2":[1.0,2.0,3.0,4.0]})"), std::string::npos) << text;
    EXPECT_NE(text.find(R"("env":{"A":"2","B":"1"})"), std::string::npos) << text;

    // The tools key appears once the list has an entry. It stands before name and command, and a
    // schema that was never set is written as null.
    plugin.tools = {Tool{"draw", "Draws", json::Value()}};
    EXPECT_EQ(json::write_to_text(plugin, json::TextForm::Compact),
              R"({"id":3,"enabled":true,"panel":false,"url":"","manifest":"","private":false,)"
              R"("tools":[{"name":"draw","description":"Draws","input_schema":null}],)"
              R"("name":"board","command":"node","args":[],"env":{"A":"2","B":"1"}})");
    // The object value holds the same members; printed from it they come sorted.
    const json::Value value = json::write_to_value(plugin);
    ASSERT_TRUE(value.is_object());
    EXPECT_EQ(json::write_compact(value),
              R"({"args":[],"command":"node","enabled":true,"env":{"A":"2","B":"1"},"id":3,"manifest":"","name":"board",)"
              R"("panel":false,"private":false,"tools":[{"description":"Draws","input_schema":null,"name":"draw"}],"url":""})");

    // A settings provider word is capitalised; the manager's lower-case word is refused here.
    auto account = json::read_record_from_text<ProviderAccount>(R"({"id":1,"name":"n","provider":"codex","api_key":true})");
    ASSERT_FALSE(account.ok());
    EXPECT_NE(account.error().find("unknown variant `codex`"), std::string::npos) << account.error();
}

}  // namespace
}  // namespace vantoril::storage

namespace vantoril::storage {
namespace {

// Every kind of id a workspace holds, the largest among them: the bytes written
// to workspaces.json, the compact text its revision digests, and the graph as a
// tool result carries it to an agent.
TEST(SettingsJson, IdsKeepTheirStoredAndWireBytes) {
    // The ids run down from 18446744073709551615, the largest u64: that one is an agent, the next
    // a room and the next the workspace. Numbers of this size lose digits in a double, so any such
    // step on the way would change the text. Agent 7 stands beside them as a small id.
    const std::string workspace =
        R"({"collaboration":{"specialties":{"7":["writer"],"18446744073709551615":["builder"]},)"
        R"("links":[{"from":18446744073709551615,"to":7,"label":"l","kind":"handoff","from_role":null,"to_role":null}],)"
        R"("rules":[],"positions":{"7":{"group":18446744073709551614,"x":1,"y":2}}},)"
        R"("id":18446744073709551613,"room_frames":{},"name":"Ops","directory":"/w","groups":["Build"],)"
        R"("group_ids":[18446744073709551614],"seats":[4],"plugins":[],)"
        R"("label_authors":[{"link":{"from":18446744073709551615,"to":7,"label":"l","kind":"handoff",)"
        R"("from_role":null,"to_role":null},"agent":18446744073709551615}]})";
    auto read = json::read_record_from_text<Workspace>(workspace);
    ASSERT_TRUE(read.ok()) << read.error();
    // The input is already in the writer's form, so reading and writing it has to give back the
    // same bytes.
    EXPECT_EQ(compact_text(*read), workspace);
    EXPECT_EQ(revision(*read), "d8aee1f3454eaa51e9445b0a08f478deee0da296541f38e52b1ae3489358a72a");
    // Through a value the map keys are sorted as text, which puts the long id before "7". In the
    // stored form above the same keys are in numeric order, with 7 first.
    EXPECT_EQ(json::write_compact(json::write_to_value(read->collaboration)),
              R"({"links":[{"from":18446744073709551615,"from_role":null,"kind":"handoff","label":"l","to":7,)"
              R"("to_role":null}],"positions":{"7":{"group":18446744073709551614,"x":1,"y":2}},"rules":[],)"
              R"("specialties":{"18446744073709551615":["builder"],"7":["writer"]}})");

    Settings settings;
    settings.workspaces.push_back(*read);
    const std::string file = write_settings_text(settings);
    // The whole file is compared, so this text fixes the order of the fifteen members, the
    // two-space indentation and the spelling of empty lists and maps. Version 1 and next_identity
    // 1 come from the defaults, as the test does not set them. Label_authors is written after
    // plugins.
    EXPECT_EQ(file, R"({
  "remote_administration": false,
  "campus_reduced_motion": false,
  "campus_provider_colors": {},
  "accounts": [],
  "account_environments": {},
  "restore_agents": false,
  "release_notes_seen": "",
  "version": 1,
  "next_identity": 1,
  "workspaces": [
    {
      "collaboration": {
        "specialties": {
          "7": [
            "writer"
          ],
          "18446744073709551615": [
            "builder"
          ]
        },
        "links": [
          {
            "from": 18446744073709551615,
            "to": 7,
            "label": "l",
            "kind": "handoff",
            "from_role": null,
            "to_role": null
          }
        ],
        "rules": [],
        "positions": {
          "7": {
            "group": 18446744073709551614,
            "x": 1,
            "y": 2
          }
        }
      },
      "id": 18446744073709551613,
      "room_frames": {},
      "name": "Ops",
      "directory": "/w",
      "groups": [
        "Build"
      ],
      "group_ids": [
        18446744073709551614
      ],
      "seats": [
        4
      ],
      "plugins": [],
      "label_authors": [
        {
          "link": {
            "from": 18446744073709551615,
            "to": 7,
            "label": "l",
            "kind": "handoff",
            "from_role": null,
            "to_role": null
          },
          "agent": 18446744073709551615
        }
      ]
    }
  ],
  "remote_workspace_bindings": {},
  "profiles": [],
  "conversations": [],
  "session_history": [],
  "tasks": []
})");
    // The file is read again to show that the large ids survive as numbers and as map keys.
    auto back = read_settings(file);
    ASSERT_TRUE(back.ok()) << back.error();
    EXPECT_EQ(*back, settings);

    // A remote binding is keyed by its workspace's id and names it again inside.
    std::map<WorkspaceId, RemoteWorkspaceBinding> bindings;
    // The index operator creates the binding with its defaults, which is why the text below shows
    // local_revision 1, the pending state and empty identifiers.
    bindings[read->id].local_workspace_id = read->id;
    const std::string bound = json::write_compact(json::write_to_value(bindings));
    EXPECT_EQ(bound, R"({"18446744073709551613":{"host_device_id":"","installation_id":"","issue":null,"local_revision":1,)"
                     R"("local_workspace_id":18446744073709551613,"operation_id":"","product_principal_ref":"",)"
                     R"("registration_revision":null,"remote_workspace_id":null,"state":"registration_pending"}})");
    // The map is read by itself here, without a settings document, so the id in the key has to be
    // turned back into a number by the map's own reader.
    auto bound_back = json::read_record_from_text<std::map<WorkspaceId, RemoteWorkspaceBinding>>(bound);
    ASSERT_TRUE(bound_back.ok()) << bound_back.error();
    EXPECT_EQ(*bound_back, bindings);
}

}  // namespace
}  // namespace vantoril::storage

namespace vantoril::storage {
namespace {

// A workspace by its positions: the three leading defaults never shorten the array.
TEST(SettingsJson, WorkspaceFromParsedArray) {
    // Hands the array straight to the array reader, so a row that did not parse to an array has no
    // place in this table.
    const auto read = [](std::string_view text) {
        auto parsed = json::parse(text);
        EXPECT_TRUE(parsed.ok()) << text;
        auto r = read_workspace_record_from_array(std::move(parsed.value().as_array()));
        return r ? std::string("ok") : r.error();
    };
    // Two values report length 3 just as none do, because id and room_frames have defaults and
    // name is the first position that must be filled. Six values are enough, and the tenth is one
    // too many. The content of a frame is checked as in the object form.
    const struct {
        const char* input;
        const char* result;
    } cases[] = {
        {"[]", "invalid length 3, expected struct Workspace with 9 elements"},
        {R"([{},5])", "invalid length 3, expected struct Workspace with 9 elements"},
        {R"([{},5,{},"w","/w",[]])", "ok"},
        {R"([{},5,{"7":[0,0,1]},"w","/w",[]])", "invalid length 3, expected an array of length 4"},
        {R"([{},5,{"x":[0,0,1,1]},"w","/w",[]])", "invalid value: expected key to be a number in quotes"},
        {R"([{},5,{},"w","/w",[],[],[],[],1])", "invalid length 10, expected fewer elements in array"},
    };
    for (const auto& c : cases) EXPECT_EQ(read(c.input), c.result) << c.input;

    // The same array goes through the general reader here, which has to see that the value is an
    // array and read it by position.
    auto six = read_workspace_record_from_value(json::parse(R"([{},5,{"2":[1,2,3,4]},"w","/w",["A"]])").value());
    ASSERT_TRUE(six.ok()) << six.error();
    // 5 is the second position, the id. The frame key "2" becomes the number 2, and the three
    // lists left off the end stay empty.
    EXPECT_EQ(six->id, WorkspaceId(5));
    EXPECT_EQ(six->room_frames.at(2), (RoomFrame{1, 2, 3, 4}));
    EXPECT_EQ(six->groups, (std::vector<std::string>{"A"}));
    EXPECT_TRUE(six->group_ids.empty() && six->seats.empty() && six->plugins.empty());
}

}  // namespace
}  // namespace vantoril::storage
