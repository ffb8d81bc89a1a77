/*
 * Pins the limits, the messages and the order of the checks that a plugin definition passes: its
 * name, its server, its environment, the workspace entry around them, and finally a whole settings
 * document. Cases compare complete messages, so they fix the wording as well as which rule wins
 * when several are broken. The record tests read the same JSON straight from text and through a
 * parsed value, and expect the same result. The last test installs a check that is shared by the
 * whole process and takes it out again at its end.
 */
#include "features/plugins/plugin_definitions.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "json/record.h"
#include "json/text_reader.h"
#include "storage/settings_json.h"
#include "storage/settings_store.h"
#include "storage/settings_validation.h"

namespace vantoril::plugins {
namespace {

// The messages are written out here, so a change of wording in the checks shows up as a failure.
constexpr const char* kNameLength = "Plugin names are 1 to 32 characters";
constexpr const char* kNameBytes = "Plugin names use lower-case letters, digits, - and _";
constexpr const char* kNameStart = "Plugin names start with a letter or digit";
constexpr const char* kNameReserved = "The name \"quarryden\" is reserved for Quarryden's own tools";
constexpr const char* kNoCommand = "Enter the command that starts the plugin";
constexpr const char* kSizes = "Plugin command, arguments or environment exceed the size limits";
constexpr const char* kEnvNames = "Environment variable names use letters, digits and _";
constexpr const char* kPage = "A web page tab needs an http:// or https:// address";

// Turns success and refusal into one string, so both fit the same table column. The comparison
// with a const char* is then by text and not by pointer.
std::string outcome(const Result<void>& r) { return r ? "ok" : r.error(); }

// Arguments and environment start empty, so a server made here can break only the rules its test
// sets out to break.
storage::PluginServer server(std::string name, std::string command = "node") {
    return {std::move(name), std::move(command), {}, {}};
}

// The limit of 32 is inclusive and counts bytes. The letter é (C3 A9) is refused although it is
// lower case, because only ASCII letters pass. The reserved name is matched as a whole, so
// "quarryden2" is allowed.
TEST(PluginDefinitions, NamesAreCheckedLengthFirstThenBytesThenTheFirstByte) {
    struct Case {
        std::string name;
        const char* expected;
    } cases[] = {
        {"a", "ok"},
        {std::string(32, 'b'), "ok"},
        {"", kNameLength},
        {std::string(33, 'b'), kNameLength},
        {std::string(33, 'B'), kNameLength},  // the length before any character
        {"Board", kNameBytes},
        {"board tool", kNameBytes},
        {"b\xc3\xa9", kNameBytes},
        {"-board", kNameStart},
        {"_board", kNameStart},
        {"-Board", kNameBytes},  // every byte is looked at before the first
        {"9lives", "ok"},
        {"my-board_2", "ok"},
        {"quarryden", kNameReserved},
        {"quarryden2", "ok"},
    };
    for (const auto& c : cases) EXPECT_EQ(outcome(validate_plugin_name(c.name)), c.expected) << c.name;
}

TEST(PluginDefinitions, ServersAreCheckedInTheirRulesOrder) {
    // The same limit of 4096 bytes holds for the command, for an argument and for a variable's
    // value, so this string sits exactly on it and one more byte goes over.
    const std::string big(4096, 'x');
    struct Case {
        const char* label;
        storage::PluginServer server;
        const char* expected;
    };
    // Blank means more than ASCII spaces: C2 A0 is the no-break space in UTF-8 and counts as no
    // command. Leading spaces before a real command are no reason to refuse it.
    std::vector<Case> cases = {
        {"plain", server("board"), "ok"},
        {"bad name before a blank command", server("Board", " "), kNameBytes},
        {"spaces only", server("board", "   "), kNoCommand},
        {"a no-break space only", server("board", "\xc2\xa0"), kNoCommand},
        {"empty command", server("board", ""), kNoCommand},
        {"leading spaces pass", server("board", "  node"), "ok"},
        {"command of 4096 bytes", server("board", big), "ok"},
        {"command of 4097 bytes", server("board", big + "x"), kSizes},
    };
    // Repeats one argument n times, which keeps the two limits apart: 65 arguments of one byte
    // break only the count, and one argument of 4097 bytes breaks only the length.
    auto with_args = [&](std::size_t n, std::string arg) {
        auto s = server("board");
        s.args.assign(n, arg);
        return s;
    };
    cases.push_back({"64 arguments", with_args(64, "a"), "ok"});
    cases.push_back({"65 arguments", with_args(65, "a"), kSizes});
    cases.push_back({"an argument of 4096 bytes", with_args(1, big), "ok"});
    cases.push_back({"an argument of 4097 bytes", with_args(1, big + "x"), kSizes});
    auto with_env = [&](std::map<std::string, std::string> env) {
        auto s = server("board");
        s.env = std::move(env);
        return s;
    };
    // A variable's name has 1 to 256 bytes. The empty name is therefore reported as a size problem
    // and not as a problem with its characters.
    cases.push_back({"empty variable name", with_env({{"", "1"}}), kSizes});
    cases.push_back({"name of 256 bytes", with_env({{std::string(256, 'A'), "1"}}), "ok"});
    cases.push_back({"name of 257 bytes", with_env({{std::string(257, 'A'), "1"}}), kSizes});
    cases.push_back({"value of 4096 bytes", with_env({{"A", big}}), "ok"});
    cases.push_back({"value of 4097 bytes", with_env({{"A", big + "x"}}), kSizes});
    cases.push_back({"hyphen in a name", with_env({{"API-KEY", "1"}}), kEnvNames});
    // Unlike a plugin's name, a variable's name has no rule for its first character.
    cases.push_back({"leading digit", with_env({{"1PASS", "1"}}), "ok"});
    cases.push_back({"underscore and digit", with_env({{"_1", "1"}}), "ok"});
    // "A-B" comes first in the map and has a bad name, while the oversized value belongs to "C".
    // Getting the size message shows that the sizes of all variables are checked before the
    // characters of any name.
    cases.push_back({"size before names", with_env({{"A-B", "1"}, {"C", big + "x"}}), kSizes});
    std::map<std::string, std::string> many;
    // Makes V0 to V64, which is 65 variables and one too many; erasing V0 below leaves exactly the
    // 64 allowed.
    for (int i = 0; i < 65; ++i) many["V" + std::to_string(i)] = "1";
    cases.push_back({"65 variables", with_env(many), kSizes});
    many.erase("V0");
    cases.push_back({"64 variables", with_env(many), "ok"});
    for (const auto& c : cases) EXPECT_EQ(outcome(validate_plugin_server(c.server)), c.expected) << c.label;
}

TEST(PluginDefinitions, EnvironmentChecksOnTheirOwn) {
    using Env = std::map<std::string, std::string>;
    EXPECT_FALSE(plugin_env_exceeds_limits(Env{}));
    // One variable is enough to exceed the limits when its name is empty.
    EXPECT_TRUE(plugin_env_exceeds_limits(Env{{"", ""}}));
    EXPECT_FALSE(plugin_env_has_invalid_names(Env{{"", ""}}));  // the size check refuses it first
    // A single bad name is enough, here the one with a space, even beside a good one.
    EXPECT_TRUE(plugin_env_has_invalid_names(Env{{"OK", "1"}, {"NOT OK", "1"}}));
    // Only names are looked at: the value holds a hyphen and a space, which a name could not.
    EXPECT_FALSE(plugin_env_has_invalid_names(Env{{"Mixed_Case_9", "a-b c"}}));
}

// An empty command is accepted only together with an address. Two spaces are not empty, so that
// entry is held to the server rules and refused for its blank command, even though its address is
// good. The name is checked before the address, as "Board" with an ftp address shows.
TEST(PluginDefinitions, WorkspaceEntriesAreServersOrPagesOrBoth) {
    auto entry = [](std::string name, std::string command, std::string url) {
        storage::WorkspacePlugin p;
        p.id = 1;
        p.server = server(std::move(name), std::move(command));
        p.url = std::move(url);
        return p;
    };
    struct Case {
        const char* label;
        storage::WorkspacePlugin plugin;
        const char* expected;
    } cases[] = {
        {"a server", entry("board", "node", ""), "ok"},
        {"a server without a command", entry("board", "", ""), kNoCommand},
        {"a page of exactly http://", entry("board", "", "http://"), "ok"},
        {"a page over https", entry("board", "", "https://localhost:5173/"), "ok"},
        {"a page in capitals", entry("board", "", "HTTP://example.test"), kPage},
        {"another scheme", entry("board", "", "ftp://example.test"), kPage},
        {"an address of 4096 bytes", entry("board", "", "https://" + std::string(4088, 'a')), "ok"},
        {"an address of 4097 bytes", entry("board", "", "https://" + std::string(4089, 'a')), kPage},
        {"a page with a bad name", entry("Board", "", "ftp://x"), kNameBytes},
        {"a page with a reserved name", entry("quarryden", "", "https://x"), kNameReserved},
        {"a page and a blank command", entry("board", "  ", "https://x"), kNoCommand},
        {"a page and a server", entry("board", "node", "https://x"), "ok"},
    };
    for (const auto& c : cases) EXPECT_EQ(outcome(validate_workspace_plugin_entry(c.plugin)), c.expected) << c.label;

    // Having an address does not excuse the server part: its environment names are still checked.
    auto page_with_bad_env = entry("board", "node", "https://x");
    page_with_bad_env.server.env = {{"A-B", "1"}};
    EXPECT_EQ(outcome(validate_workspace_plugin_entry(page_with_bad_env)), kEnvNames);
}

// The reader's message without its position.
template <class T>
std::string text_outcome(std::string_view text) {
    auto r = json::read_record_from_text<T>(text);
    if (r) return "ok";
    // Cuts at the last " at line ". Without one, rfind gives npos and substr keeps the whole
    // message.
    return r.error().substr(0, r.error().rfind(" at line "));
}

template <class T>
std::string value_outcome(std::string_view text) {
    // value() needs a successful parse, so the case texts must be well-formed JSON even where the
    // record in them is wrong.
    auto r = json::read_from_value<T>(json::parse(text).value());
    return r ? "ok" : r.error();
}

template <class T>
void expect_same_on_both_paths(std::initializer_list<std::pair<const char*, const char*>> cases) {
    for (const auto& [text, expected] : cases) {
        EXPECT_EQ(text_outcome<T>(text), expected) << text;
        EXPECT_EQ(value_outcome<T>(text), expected) << text;
        auto from_text = json::read_record_from_text<T>(text);
        auto from_value = json::read_from_value<T>(json::parse(text).value());
        // Two successes are not enough: the records must also be equal, which catches a field that
        // only one of the paths fills in.
        if (from_text && from_value) {
            EXPECT_EQ(*from_text, *from_value) << text;
        }
    }
}

TEST(PluginDefinitions, PluginRecordsReadAlikeFromTextAndFromParsedValues) {
    // The command is required even though a workspace entry may leave it empty; being present and
    // being acceptable are separate questions. An extra "type" key does not stop the record from
    // being read.
    expect_same_on_both_paths<storage::PluginServer>({
        {R"({"name":"n","command":"c"})", "ok"},
        {R"({"name":"n","command":"c","args":["a","b"],"env":{"B":"2","A":"1"},"type":"stdio"})", "ok"},
        {R"({"name":"n"})", "missing field `command`"},
        {R"({"command":"c"})", "missing field `name`"},
        {R"({"name":"n","command":"c","args":"a"})", "invalid type: string \"a\", expected a sequence"},
        {R"({"name":"n","command":"c","args":[1]})", "invalid type: integer `1`, expected a string"},
        {R"({"name":"n","command":"c","env":{"A":1}})", "invalid type: integer `1`, expected a string"},
    });
    // Reading accepts any JSON as input_schema, such as this array. Whether a tool with that
    // schema is offered to agents is decided later.
    expect_same_on_both_paths<storage::Tool>({
        {R"({"name":"t"})", "ok"},
        {R"({"name":"t","input_schema":[1,{"a":null}]})", "ok"},
        {R"({"description":"d"})", "missing field `name`"},
    });
    // The id is unsigned, so -1 is refused instead of wrapping round to a huge number. A fault
    // inside a listed tool names just the missing field, with no hint that it lies within "tools".
    expect_same_on_both_paths<storage::WorkspacePlugin>({
        {R"({"id":1,"name":"n","command":"c"})", "ok"},
        {R"({"id":1,"name":"n","command":"","url":"https://x","panel":true,"tools":[{"name":"t"}]})", "ok"},
        {R"({"name":"n","command":"c"})", "missing field `id`"},
        {R"({"id":-1,"name":"n","command":"c"})", "invalid value: integer `-1`, expected u64"},
        {R"({"id":1,"name":"n","command":"c","private":"yes"})", "invalid type: string \"yes\", expected a boolean"},
        {R"({"id":1,"name":"n","command":"c","tools":[{"description":"d"}]})", "missing field `name`"},
    });
    // A parsed object holds a key once (the later value); only the text still shows the repeat.
    EXPECT_EQ(text_outcome<storage::PluginServer>(R"({"name":"n","command":"c","name":"m"})"), "duplicate field `name`");
}

// A settings document with one workspace whose plugin list is `plugins`.
std::string settings_with_plugins(const std::string& plugins) {
    // next_identity is 100, above all the ids used below, which reach 43 in the case with 33
    // plugins.
    return R"({"version":1,"next_identity":100,"workspaces":[{"id":1,"name":"Harbour","directory":"/work/harbour",)"
           R"("groups":["Room"],"group_ids":[2],"seats":[4],"plugins":[)" +
           plugins + "]}]}";
}

// The name and `more` are pasted in as they are, so they must already be valid inside JSON; `more`
// brings its own quotes but no comma at either end.
std::string plugin_json(int id, const std::string& name, const std::string& more = R"("command":"node")") {
    return R"({"id":)" + std::to_string(id) + R"(,"name":")" + name + R"(",)" + more + "}";
}

TEST(PluginDefinitions, SettingsWithAnInvalidPluginAreRefusedOnceTheCheckIsInstalled) {
    const std::string upper_case = settings_with_plugins(plugin_json(5, "Board"));
    // With no check installed the upper-case name loads. This shows that the refusal of the same
    // document below comes from the installed check.
    storage::set_workspace_plugin_entry_check(nullptr);
    ASSERT_TRUE(storage::parse_workspace_settings(upper_case).ok());

    install_workspace_plugin_entry_check();
    std::string many;
    // The ids run from 11 to 43 and the names from p1 to p33, all different, so it is the limit of
    // 32 that refuses this list and not the uniqueness rule.
    for (int i = 1; i <= 33; ++i) many += (i > 1 ? "," : "") + plugin_json(10 + i, "p" + std::to_string(i));
    struct Case {
        const char* label;
        std::string settings;
        const char* expected;
    } cases[] = {
        {"an upper-case name", upper_case, "Invalid plugin: Plugin names use lower-case letters, digits, - and _"},
        {"a server without a command", settings_with_plugins(plugin_json(5, "board", R"("command":"  ")")),
         "Invalid plugin: Enter the command that starts the plugin"},
        {"a page of another scheme", settings_with_plugins(plugin_json(5, "page", R"("command":"","url":"file:///x")")),
         "Invalid plugin: A web page tab needs an http:// or https:// address"},
        {"the reserved name", settings_with_plugins(plugin_json(5, "quarryden")),
         "Invalid plugin: The name \"quarryden\" is reserved for Quarryden's own tools"},
        {"two plugins of one name",
         settings_with_plugins(plugin_json(5, "board") + "," + plugin_json(6, "board")),
         "Plugin ids and names must be unique within a workspace"},
        {"33 plugins", settings_with_plugins(many), "Each workspace supports up to 32 plugins"},
        {"a valid server and page",
         settings_with_plugins(plugin_json(5, "board") + "," +
                               plugin_json(6, "page", R"("command":"","url":"http://localhost:5173")")),
         "ok"},
    };
    // Messages about one entry carry the prefix "Invalid plugin: ", while those about the list as
    // a whole, for repeated names and for the count, do not.
    for (const auto& c : cases) {
        auto loaded = storage::parse_workspace_settings(c.settings);
        EXPECT_EQ(loaded ? "ok" : loaded.error(), c.expected) << c.label;
    }
    // The check stays set for the process, so later tests in the same run would otherwise parse
    // settings under it.
    storage::set_workspace_plugin_entry_check(nullptr);
}

}  // namespace
}  // namespace vantoril::plugins
