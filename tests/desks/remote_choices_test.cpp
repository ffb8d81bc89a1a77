// What the remote controls offer, read from host documents given as JSON text.
#include "desks/remote_choices.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "json/text_reader.h"
#include "support/json_text.h"
#include "workspace_net/remote_documents.h"

namespace vantoril::window {
namespace {

// The Provider document's record as a viewer reads it from the host's text.
workspace_net::ProviderDocument provider_of(std::string_view text) {
    // A text that cannot be read as a record fails the test and gives an empty record, so the
    // comparisons after it still run.
    auto read = workspace_net::read_document<workspace_net::ProviderDocument>(vantoril::test::parse_json(text));
    EXPECT_TRUE(read.ok()) << read.error();
    return read.ok() ? std::move(read).value() : workspace_net::ProviderDocument{};
}

// The session's members of a document whose "state" is the text.
workspace_net::ProviderSessionMembers session_of(std::string_view state) {
    // The text is pasted in as it stands, so it has to be a complete JSON value, such as "{}" for
    // an empty state.
    return provider_of("{\"state\": " + std::string(state) + "}").own.state;
}

// Ids and names are paired by index, up to the end of the shorter list. A bad id drops its own row
// without moving the others: with ids -1, 2.5 and 6, the 6 at index 2 still gets "c". A name of
// the wrong kind costs only the name, which becomes "Room", but without an array of names there
// are no rows at all. This function takes the raw JSON value, not the record.
TEST(RemoteRoomChoices, PairIdsWithNamesAndSkipWhatIsNotARoomId) {
    struct Row {
        const char* why;
        const char* workspace;
        std::vector<RoomChoice> rooms;
    } rows[] = {
        {"paired", R"({"workspace": {"group_ids": [4, 9], "groups": ["Docks", "Mill"]}})", {{4, "Docks"}, {9, "Mill"}}},
        {"three ids, two names: two rows", R"({"workspace": {"group_ids": [1, 2, 3], "groups": ["A", "B"]}})",
         {{1, "A"}, {2, "B"}}},
        {"a name that is not a text", R"({"workspace": {"group_ids": [5], "groups": [7]}})", {{5, "Room"}}},
        {"negative and fractional ids", R"({"workspace": {"group_ids": [-1, 2.5, 6], "groups": ["a", "b", "c"]}})",
         {{6, "c"}}},
        {"no names array", R"({"workspace": {"group_ids": [1]}})", {}},
        {"names not an array", R"({"workspace": {"group_ids": [1], "groups": "A"}})", {}},
        {"no workspace", R"({})", {}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.why);
        EXPECT_EQ(workspace_room_choices(vantoril::test::parse_json(r.workspace)), r.rooms);
    }
}

TEST(TerminalMetadataDraft, KeepsItsTargetWhenTheHostChangesAndReloadsOnRequest) {
    // Fills the expected name and room and the edited ones with the same values, "shell" and 4.
    // The edits below touch only the second pair.
    TerminalMetadataDraft draft = TerminalMetadataDraft::from_terminal("shell", 4);
    EXPECT_FALSE(terminal_metadata_changed(draft, "shell", 4));
    draft.name = "builder";
    draft.room = 9;
    // The host renamed the terminal meanwhile: the notice shows, the draft keeps its target.
    EXPECT_TRUE(terminal_metadata_changed(draft, "console", 4));
    EXPECT_TRUE(terminal_metadata_changed(draft, "shell", 9));
    // Saving anyway sends the old expected name and room.
    const workspace_net::Action saved = terminal_metadata_command(draft, 31);
    // std::get throws when the action holds another alternative, which ends the test as a failure.
    const auto& terminal = std::get<workspace_net::Action::Terminal>(saved.value);
    EXPECT_EQ(terminal.terminal, 31u);
    EXPECT_EQ(std::get<workspace_net::TerminalAction::Metadata>(terminal.action.value),
              (workspace_net::TerminalAction::Metadata{"shell", "builder", 4, 9}));
    // Compares the written text itself, so the names of the members and their order are fixed here
    // too.
    EXPECT_EQ(workspace_net::write_action_compact(saved),
              R"({"operation":"terminal","terminal":31,"action":{"action":"metadata","expected_name":"shell",)"
              R"("name":"builder","expected_group":4,"group":9}})");
    // Reloading gives up the edits: "builder" and room 9 are gone, and all four values come from
    // the host.
    reload_terminal_metadata(draft, "console", 4);
    EXPECT_EQ(draft, (TerminalMetadataDraft{"console", "console", 4, 4}));
    EXPECT_FALSE(terminal_metadata_changed(draft, "console", 4));
}

TEST(RemoteProviderControls, ChoiceRowsAndClosedTexts) {
    // The list mixes good entries with bad ones. 7 is no array and [3, "x"] has an id that is no
    // text, so both are left out. ["gpt-b"] has no label and shows its id instead. An empty id is
    // still a text, so "Nameless" stays in the list.
    const workspace_net::ProviderSessionMembers state = session_of(
        R"({"models": [["gpt-a", "Model A"], ["gpt-b"], 7, [3, "x"], ["", "Nameless"]],
            "selected_model": "gpt-a",
            "efforts": [["low", "Fast and brief"], ["high"]], "effort": "high"})");
    EXPECT_EQ(remote_choice_rows(remote_model_picker(state).choices, "model"),
              (std::vector<RemoteChoiceRow>{{"gpt-a", "Model A", "Model A"},
                                            {"gpt-b", "gpt-b", "gpt-b"},
                                            {"", "Nameless", "Nameless"}}));
    // Efforts are labelled with their value; the description is the hover text.
    EXPECT_EQ(remote_choice_rows(remote_effort_picker(state).choices, "effort"),
              (std::vector<RemoteChoiceRow>{{"low", "low", "Fast and brief"}, {"high", "high", "high"}}));

    // What the closed picker shows. A model shows its label if it has one that is not empty,
    // otherwise its id; an effort shows its value even when it has a description. A selection that
    // is not in the list is shown as it is, so "gpt-z" stays visible. A selection that is no text
    // counts as none: the number 3 is not matched with the entry "3".
    struct Row {
        const char* why;
        const char* document;
        const char* kind;
        const char* shown;
    } rows[] = {
        {"model by its label", R"({"state": {"models": [["gpt-a", "Model A"]], "selected_model": "gpt-a"}})", "model",
         "Model A"},
        {"model without a label", R"({"state": {"models": [["gpt-a"]], "selected_model": "gpt-a"}})", "model", "gpt-a"},
        {"model with an empty label", R"({"state": {"models": [["gpt-a", ""]], "selected_model": "gpt-a"}})", "model",
         "gpt-a"},
        {"unlisted model", R"({"state": {"models": [], "selected_model": "gpt-z"}})", "model", "gpt-z"},
        {"effort by its value", R"({"state": {"efforts": [["low", "Fast"]], "effort": "low"}})", "effort", "low"},
        {"no state", R"({})", "model", "Default"},
        {"no state, effort", R"({})", "effort", "Default"},
        {"selected not a text", R"({"state": {"effort": 3}})", "effort", "Default"},
        {"selected model not a text", R"({"state": {"models": [["3", "Three"]], "selected_model": 3}})", "model",
         "Default"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.why);
        const workspace_net::ProviderSessionMembers session = provider_of(r.document).own.state;
        // The picker and the kind given to remote_choice_display have to belong together, since
        // the kind decides between label and value.
        const RemoteChoicePicker picker =
            std::string_view(r.kind) == "model" ? remote_model_picker(session) : remote_effort_picker(session);
        EXPECT_EQ(remote_choice_display(picker, r.kind), r.shown);
    }
    EXPECT_TRUE(remote_choice_rows(remote_model_picker(session_of("{}")).choices, "model").empty());
    EXPECT_TRUE(remote_choice_rows(remote_model_picker(provider_of("{}").own.state).choices, "model").empty());

    // Picking the selected value changes nothing; another value is one change of its kind.
    EXPECT_EQ(remote_choice_change("model", "gpt-a", std::string("gpt-a")), std::nullopt);
    EXPECT_EQ(remote_choice_change("model", "gpt-a", std::nullopt), std::nullopt);
    EXPECT_EQ(remote_choice_change("model", "gpt-a", std::string("gpt-b")),
              (RemoteSettingChange{"model", "gpt-b"}));
}

// Modes are numbers in the choice and names in the document. From the checks at the end,
// "read_only" is 0 and "full_access" is 3, so the first row reads as mode 2, "auto", with the
// options 3 and 0 in the document's order. The present mode need not be among the options. One
// unknown or misspelt name takes away the whole picker and not just that option.
TEST(RemoteProviderControls, ThePermissionPickerNeedsExactModeNames) {
    struct Row {
        const char* why;
        const char* state;
        std::optional<RemotePermissionChoice> choice;
    } rows[] = {
        {"offered in order", R"({"permissions": "auto", "permission_options": ["full_access", "read_only"]})",
         RemotePermissionChoice{2, {3, 0}}},
        {"capital letter", R"({"permissions": "Auto", "permission_options": ["auto"]})", std::nullopt},
        {"options missing", R"({"permissions": "auto"})", std::nullopt},
        {"an unknown option", R"({"permissions": "auto", "permission_options": ["auto", "root"]})", std::nullopt},
        {"an option not a text", R"({"permissions": "auto", "permission_options": ["auto", 1]})", std::nullopt},
        {"mode missing", R"({"permission_options": ["auto"]})", std::nullopt},
        {"mode not a text", R"({"permissions": 2, "permission_options": ["auto"]})", std::nullopt},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.why);
        EXPECT_EQ(remote_permission_choice(session_of(r.state)), r.choice);
    }
    EXPECT_EQ(remote_permission_change(3), (RemoteSettingChange{"permissions", "full_access"}));
    EXPECT_EQ(remote_permission_change(0), (RemoteSettingChange{"permissions", "read_only"}));
    // 4 lies past the last mode, so there is no name to send and no change is made.
    EXPECT_EQ(remote_permission_change(4), std::nullopt);
}

// The providers of a Workspace document, read through its record.
Result<workspace_net::WorkspaceDocument> workspace_with_providers(std::string_view providers) {
    // The providers are pasted in as they stand, also when they are no array. The result is handed
    // back unopened, so each test checks for itself whether the document was read.
    return workspace_net::read_document<workspace_net::WorkspaceDocument>(
        vantoril::test::parse_json(std::string(R"({"providers": )") + std::string(providers) + "}"));
}

TEST(HostProviderButtons, LabelEnableAndFillTheForm) {
    // A button holds the label, whether it is enabled, the executable and the arguments as JSON
    // text. Missing arguments become "null", which stays distinct from the "[]" of an empty list.
    // The third entry has no name and is labelled "Provider".
    const Result<workspace_net::WorkspaceDocument> read = workspace_with_providers(R"([
        {"name": "Codex", "available": true, "executable": "codex", "args": ["--x", "y"]},
        {"name": "Claude Code", "available": false, "executable": "claude", "args": []},
        {"available": false},
        {"name": "Kiro CLI", "available": true, "executable": "kiro"}
    ])");
    ASSERT_TRUE(read.ok()) << read.error();
    EXPECT_EQ(host_provider_buttons(read.value().providers),
              (std::vector<HostProviderButton>{{"Codex", true, "codex", R"(["--x","y"])"},
                                               {"Claude Code", false, "claude", "[]"},
                                               {"Provider", false, "", "null"},
                                               {"Kiro CLI", true, "kiro", "null"}}));
    EXPECT_TRUE(host_provider_buttons({}).empty());
    // An entry of the wrong kinds disables its own button and hides nothing else of the document.
    const Result<workspace_net::WorkspaceDocument> mixed = workspace_net::read_document<workspace_net::WorkspaceDocument>(
        vantoril::test::parse_json(R"({"providers": [{"name": "Claude Code", "available": "yes"},
                                                     {"name": 7, "available": true, "executable": 3, "args": "--x"},
                                                     "codex",
                                                     {"name": "Codex", "available": true, "executable": "codex",
                                                      "args": []}],
                                       "revision": "r7"})"));
    ASSERT_TRUE(mixed.ok()) << mixed.error();
    EXPECT_EQ(host_provider_buttons(mixed.value().providers),
              (std::vector<HostProviderButton>{{"Claude Code", false, "", "null"},
                                               {"Provider", true, "", R"("--x")"},
                                               {"Codex", true, "codex", "[]"}}));
    // Shows that the members after the faulty list were read as well.
    EXPECT_EQ(mixed.value().revision, "r7");
    // A list that is no array gives no buttons.
    const Result<workspace_net::WorkspaceDocument> single = workspace_with_providers(R"({"name": "Codex"})");
    ASSERT_TRUE(single.ok()) << single.error();
    // The read itself succeeds here: a wrong kind of list empties the list and does not fail the
    // document.
    EXPECT_TRUE(single.value().providers.empty());
}

TEST(ConfigChoiceButtons, ChoicesOfAnOptionAndTheirSettingKey) {
    // The option as the document gives it: missing texts are empty, a list that is no array has no choices.
    auto option_of = [](std::string_view option) {
        const workspace_net::ProviderSessionMembers session =
            session_of("{\"config_options\": [" + std::string(option) + "]}");
        // The optional is tested before its size, because a state without a list of options leaves
        // it unset.
        EXPECT_TRUE(session.config_options && session.config_options->size() == 1);
        return session.config_options && !session.config_options->empty() ? session.config_options->front()
                                                                           : agents::ConfigOption{};
    };
    // A button holds name, description and value. A choice with only a value still gets its
    // button, with empty texts, since the value is what will be sent.
    EXPECT_EQ(config_choice_buttons(option_of(R"({"id": "sandbox", "choices": [
                  {"name": "Strict", "description": "No network", "value": "strict"},
                  {"value": "open"}]})")),
              (std::vector<ConfigChoiceButton>{{"Strict", "No network", "strict"}, {"", "", "open"}}));
    EXPECT_TRUE(config_choice_buttons(option_of(R"({"id": "sandbox"})")).empty());
    EXPECT_TRUE(config_choice_buttons(option_of(R"({"id": "sandbox", "choices": {}})")).empty());
    // The prefix keeps an option's key apart from fixed keys such as "mode": an option with the id
    // "mode" would become "config:mode". An empty id is not refused and leaves the bare prefix.
    EXPECT_EQ(config_setting_key("sandbox"), "config:sandbox");
    EXPECT_EQ(config_setting_key(""), "config:");
}

// A list is shown when its member is an array, even an empty one, and always in the order model,
// mode, effort. The model list has two more conditions: a settings view or a selected model of
// null hides it although "models" has entries. An object in place of an array hides only its own
// list, so the efforts in the fourth row remain.
TEST(RemoteProviderSettings, FixedListsAndTheirEntries) {
    struct Row {
        const char* why;
        const char* document;
        std::vector<std::string> titles;
    } rows[] = {
        {"all three", R"({"state": {"models": [], "modes": [], "efforts": []}})", {"Model", "Mode", "Reasoning effort"}},
        {"a settings view hides the model list",
         R"({"state": {"settings": {"busy": false, "config_options": [], "models": [], "modes": [], "current_model": "",
                                    "current_mode": "", "pending_settings": {}, "setting_error": ""},
                       "models": [["m"]], "modes": [["plan"]]}})",
         {"Mode"}},
        {"a null selected model hides the model list", R"({"state": {"selected_model": null, "models": [["m"]]}})", {}},
        {"a list that is not an array", R"({"state": {"models": {"a": 1}, "efforts": [["low"]]}})",
         {"Reasoning effort"}},
        {"no state", R"({})", {}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.why);
        std::vector<std::string> titles;
        for (const RemoteSettingsList& list : remote_settings_lists(provider_of(r.document))) titles.push_back(list.title);
        EXPECT_EQ(titles, r.titles);
    }
    // Four entries give two choices: 3 is no text and "y" is no array. "plan" has no label and is
    // shown by its value.
    const auto lists = remote_settings_lists(provider_of(R"({"state": {"modes": [["plan"], ["edit", "Edit files"], [3, "x"], "y"]}})"));
    // Fatal on purpose, because the next lines index the first list.
    ASSERT_EQ(lists.size(), 1u);
    EXPECT_EQ(lists[0].key, "mode");
    EXPECT_EQ(lists[0].choices, (std::vector<HostSettingChoice>{{"plan", "plan"}, {"edit", "Edit files"}}));
}

// Options that the fixed model, mode and effort controls already cover get no second picker. Case
// does not matter, so "Model" and "REASONING_EFFORT" are caught, and an id such as "EFFORT" is
// enough when the category says something else. The whole word has to match: "modes" is not "mode"
// and keeps its picker.
TEST(RemoteProviderSettings, ConfigurationOptionsThatGetTheirOwnPicker) {
    const workspace_net::ProviderSessionMembers state = session_of(R"({"config_options": [
        {"id": "a", "category": "REASONING_EFFORT", "name": "Effort A"},
        {"id": "EFFORT", "category": "speed", "name": "Effort B"},
        {"id": "c", "category": "Model", "name": "Model C"},
        {"id": "d", "category": "mode", "name": "Mode D"},
        {"id": "e", "category": "modes", "name": "Modes E", "choices": [{"name": "One", "value": "1"}]},
        {"id": "f", "choices": []},
        {"id": "g", "category": "Thinking_Level"},
        {"name": "No id"}
    ]})");
    std::vector<std::pair<std::string, std::string>> shown;
    for (const RemoteConfigPicker& p : remote_config_pickers(state)) shown.emplace_back(p.id, p.title);
    // Three of eight remain. Option "f" has no name and takes its id as title; the last one has no
    // id and is kept with an empty one.
    EXPECT_EQ(shown, (std::vector<std::pair<std::string, std::string>>{{"e", "Modes E"}, {"f", "f"}, {"", "No id"}}));
    EXPECT_EQ(remote_config_pickers(state)[0].choices, (std::vector<ConfigChoiceButton>{{"One", "", "1"}}));
    EXPECT_TRUE(remote_config_pickers(session_of(R"({"config_options": {"id": "x"}})")).empty());
    // Either the category or the id is enough. "ReasoningEffort" matches without a separator,
    // while "efforts" does not, because a longer word around a known one does not count.
    EXPECT_TRUE(effort_like_option("thought_level", "x"));
    EXPECT_TRUE(effort_like_option("other", "ReasoningEffort"));
    EXPECT_FALSE(effort_like_option("efforts", "x"));
}

TEST(RemoteProviderSettings, APendingChangeBecomesAProviderSettingCommand) {
    // The agent 7 and the generation 3 come from the caller, the expected revision from the
    // document. The change is a pair of setting key and value, here a key in the form that
    // config_setting_key builds.
    const auto with_revision = provider_setting_command(provider_of(R"({"revision": "abc"})"), 7, 3,
                                                        {"config:sandbox", "strict"});
    EXPECT_EQ(workspace_net::write_action_compact(with_revision),
              R"({"operation":"provider_setting","agent":7,"generation":3,"expected_revision":"abc",)"
              R"("setting":"config:sandbox","value":"strict"})");
    // A missing revision does not hold the command back; it goes out with an empty text in its
    // place.
    const auto without = provider_setting_command(provider_of(R"({})"), 7, 3, {"mode", "plan"});
    EXPECT_EQ(std::get<workspace_net::Action::ProviderSetting>(without.value).expected_revision, "");
    // A revision that is no text counts as absent: the command carries an empty revision.
    const auto number_revision = provider_setting_command(provider_of(R"({"revision": 5})"), 7, 3, {"mode", "plan"});
    EXPECT_EQ(std::get<workspace_net::Action::ProviderSetting>(number_revision.value).expected_revision, "");
}

TEST(RemoteProviderSettings, ProviderDefaultComesFirstAndSelectsTheEmptyValue) {
    // The added row has the empty text as its value, so choosing it sends an empty setting value
    // instead of a model id. The host's own choices follow unchanged.
    EXPECT_EQ(provider_default_choices({{"gpt-a", "Model A"}}),
              (std::vector<HostSettingChoice>{{"", "Provider default"}, {"gpt-a", "Model A"}}));
}

// The two readers differ in the second flag. The ACP one takes it from "has_session", which is the
// text "yes" here and so counts as false; the Codex one takes it from "has_thread", which is true.
// Only a real boolean sets a flag, so "yes" and 1 in the last check leave all flags at their
// defaults, the same as an empty document.
TEST(RemoteSessionSetup, FlagsComeFromTheDocument) {
    const workspace_net::ProviderDocument doc = provider_of(
        R"({"has_resume": true, "state": {"ready": true, "has_session": "yes", "has_thread": true}})");
    EXPECT_EQ(remote_acp_session_flags(doc), (RemoteSessionFlags{true, false, true}));
    EXPECT_EQ(remote_codex_session_flags(doc), (RemoteSessionFlags{true, true, true}));
    EXPECT_EQ(remote_codex_session_flags(provider_of("{}")), RemoteSessionFlags{});
    EXPECT_EQ(remote_acp_session_flags(provider_of(R"({"has_resume": "yes", "state": {"ready": 1}})")),
              RemoteSessionFlags{});
}

}  // namespace
}  // namespace vantoril::window
