// The remote action forms on their two read paths: an action read from text on its
// own (its tag must be a name) and the buffered `action` member of a command (its
// tag may be a variant index). Nested enums are buffered content on both paths.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "json/text_reader.h"
#include "workspace_net/remote_actions.h"
#include "workspace_net/remote_protocol_names.h"

namespace vantoril::workspace_net {
namespace {

// Success and error text share one string column in the rows below, so this word stands for a read
// that worked. It must not equal any error message, and none of the expected errors in the rows is
// this bare word.
constexpr const char* kOk = "ok";

std::string strip_position(const std::string& error) {
    // Searching from the end cuts at the last match. If a quoted input name held the same words
    // earlier in the message, that earlier part would stay in the result.
    auto at = error.rfind(" at line ");
    return at == std::string::npos ? error : error.substr(0, at);
}

// Reduces a read from text to one comparable string: the success word, or the error without its
// position. The action that was read is dropped here, so a row proves acceptance and says nothing
// of the values; the ReadValues tests cover those.
std::string text_outcome(const std::string& input) {
    auto r = read_action_from_text(input);
    return r ? std::string(kOk) : strip_position(r.error());
}
// Follows the path of a buffered command member: the whole text becomes a JSON value first, and
// the action is then read from that value. Differences such as lost repeats of a key come from
// this first step.
std::string value_outcome(const std::string& input) {
    auto parsed = json::parse(input);
    // The prefix marks input that failed before the action reader ran. Since no row expects it,
    // broken JSON in a row shows up as a mismatch and can't pass for a refusal by the reader.
    if (!parsed) return "parse: " + parsed.error();
    // The parsed value is handed over by move and isn't looked at again, so nothing after this
    // line may rely on the contents of `parsed`.
    auto r = read_action_from_value(std::move(*parsed));
    return r ? std::string(kOk) : r.error();
}

// One input with the outcome expected on each read path. Both outcomes hold either the success
// word or the full error message, so the exact wording and the order of names in a message are
// part of what a row checks.
struct Row {
    // Passed to both readers byte for byte and printed when an expectation fails, which identifies
    // the row without a separate label.
    std::string input;
    std::string text;   // read from text
    std::string value;  // read as the buffered member of a command
};
// The outcome fills two members, so it is copied into each. Moving it into the first would leave
// the second with unspecified contents.
Row both(std::string input, std::string outcome) { return Row{std::move(input), outcome, outcome}; }
// A tag given as an index, or a repeated key, reads differently on the two paths.
Row split(std::string input, std::string text, std::string value) {
    // All three arguments are strings, so the compiler can't notice a swap: the text outcome comes
    // second and the value outcome third, matching the member order of the row.
    return Row{std::move(input), std::move(text), std::move(value)};
}

// Runs each row through both paths. The expectations are non-fatal, so one wrong row doesn't hide
// those after it, and the "text" or "value" prefix in the failure output tells which path
// disagreed.
void check(const std::vector<Row>& rows) {
    for (const auto& row : rows) {
        // Compares after the position has been cut off, so a row pins the message but not where in
        // the text the reader stopped.
        EXPECT_EQ(text_outcome(row.input), row.text) << "text: " << row.input;
        EXPECT_EQ(value_outcome(row.input), row.value) << "value: " << row.input;
    }
}

// Reads on both paths, which must agree.
Action read_both(const std::string& input) {
    auto text = read_action_from_text(input);
    // ASSERT macros need a function returning void, so a helper that returns a value has to use
    // EXPECT and carry on after a failure. The error is fetched only when there is one, since a
    // successful result has none to show.
    EXPECT_TRUE(text.ok()) << input << ": " << (text ? "" : text.error());
    auto parsed = json::parse(input);
    EXPECT_TRUE(parsed.ok()) << input;
    // If parsing failed, the text result takes the place of the value result. The failure is
    // already recorded on the line before, and the comparison below then adds no second,
    // misleading report.
    auto value = parsed ? read_action_from_value(std::move(*parsed)) : text;
    EXPECT_TRUE(value.ok()) << input << ": " << (value ? "" : value.error());
    // Both results must hold an action before either is dereferenced, because the expectations
    // above don't stop the function.
    if (text && value) {
        EXPECT_EQ(*text, *value) << input;
    }
    // After a failed read the caller gets a default action so that it can go on. The test has
    // failed by then, so further mismatches from this placeholder are only follow-up noise.
    return text ? *text : Action{};
}

// Reads on both paths and then demands one particular variant, so tests can compare its fields
// directly. The variant type must be default constructible, because an empty one is returned when
// something else was read.
template <class V>
V read_variant(const std::string& input) {
    Action a = read_both(input);
    // The pointer refers into the local action, so the function returns a copy of the variant and
    // must not hand out the pointer itself.
    const V* v = std::get_if<V>(&a.value);
    // The printed index is a position in the table of operation names below; 20, for instance,
    // means that `retire_agent` was read.
    EXPECT_NE(v, nullptr) << input << " read as operation " << a.value.index();
    return v ? *v : V{};
}

// The expected names, written out here rather than taken from the table under test, so that a
// rename or reorder there makes the tests fail. Position matters as much as spelling: an operation
// can be selected by its index, and the unknown-variant message lists the names in this order.
// Counting from 0, `archive_completed` is 10, `retire_agent` is 20 and `approval` is 39.
const std::vector<std::string_view> kSpecNames = {
    "agent_specialties", "agent_placement",     "collaboration",      "account_policy",     "agent_startup",
    "saved_agent",       "forget_terminal_profile", "provider_session", "delete_workspace", "agent_presentation",
    "archive_completed", "recover_field_plan",  "link_existing_plan", "task_field",         "pause_workspace",
    "template_from_agent", "register_connection", "switch_account",   "provider_maintenance", "enable_queued_work",
    "retire_agent",      "workspace_settings",  "start_terminal",     "delivery",           "cancel_launch",
    "resume_history",    "start_agent",         "connection",         "room",               "plan",
    "plugin_panel",      "provider_setting",    "terminal",           "message",            "manager",
    "role",              "role_running",        "agent_control",      "task_control",       "approval"};

// Builds the tail of an unknown-variant message: the names a, b and c give "one of `a`, `b`, `c`".
// It fits lists of three or more. Messages that offer two names use "or", and those that offer one
// name it alone, so such rows spell the text out by hand.
std::string listed(const std::vector<std::string_view>& names) {
    std::string out = "one of ";
    // Each name is turned into a std::string first because a string view can't be appended to a
    // character pointer with plus. The first name gets no leading comma.
    for (std::size_t i = 0; i < names.size(); ++i) out += (i ? ", `" : "`") + std::string(names[i]) + "`";
    return out;
}

// ---- the envelope: tag key, forms and the forty names

TEST(RemoteActionEnvelope, NamesFollowTheTableOrder) {
    // Fatal on purpose of the loop below, which indexes the variant table by the size of the
    // expected list and would run past a shorter table.
    ASSERT_EQ(kActionNames.variants.size(), kSpecNames.size());
    EXPECT_EQ(kActionNames.name, "Action");
    EXPECT_EQ(kActionNames.tag, "operation");
    for (std::size_t i = 0; i < kSpecNames.size(); ++i) {
        EXPECT_EQ(kActionNames.variants[i], kSpecNames[i]) << i;
        // The cast ties the enumerators to the same numbering: value i must name the i-th entry.
        // Inserting an enumerator in the middle without moving its name would fail here.
        EXPECT_EQ(operation_name(static_cast<ActionOperation>(i)), kSpecNames[i]) << i;
    }
    // Checks the opposite direction, from the variant held to its enumerator, at position 10 and
    // at the last position, 39. A shift in the variant list would show at one of these.
    EXPECT_EQ(operation_of(Action{Action::ArchiveCompleted{}}), ActionOperation::ArchiveCompleted);
    EXPECT_EQ(operation_of(Action{Action::Approval{}}), ActionOperation::Approval);
}

// Covers the outer shape of an action, with `archive_completed` as the variant because it has no
// fields and so leaves only the tag to go wrong.
TEST(RemoteActionEnvelope, TagAndForms) {
    // The same message is expected from the object form and the array form, so the way the tag is
    // found must not change how a wrong one is reported.
    const std::string unknown = "unknown variant `archive`, expected " + listed(kSpecNames);
    // An object and an array are both accepted; a bare string, a number and null are not. A
    // variant without fields ignores other members of an object, yet it still counts array
    // elements. The tag isn't part of that count: with one extra element after the tag, the error
    // speaks of length 1, not 2.
    check({
        both(R"({"operation":"archive_completed","reason":"x"})", kOk),
        both(R"(["archive_completed"])", kOk),
        both(R"(["archive_completed",1])", "invalid length 1, expected 0 elements in sequence"),
        both(R"("archive_completed")",
             "invalid type: string \"archive_completed\", expected internally tagged enum Action"),
        both("7", "invalid type: integer `7`, expected internally tagged enum Action"),
        both("null", "invalid type: unit value, expected internally tagged enum Action"),
        both("{}", "missing field `operation`"),
        both("[]", "missing field `operation`"),
        both(R"({"reason":"x"})", "missing field `operation`"),
        both(R"({"operation":"archive"})", unknown),
        both(R"(["archive"])", unknown),
        both(R"({"operation":"Archive_Completed"})",
             "unknown variant `Archive_Completed`, expected " + listed(kSpecNames)),
        // Inside a command a number selects the variant by index; read on its own it is refused.
        split(R"({"operation":10})", "invalid type: integer `10`, expected variant identifier", kOk),
        split(R"([10])", "invalid type: integer `10`, expected variant identifier", kOk),
        split(R"({"operation":40})", "invalid type: integer `40`, expected variant identifier",
              "invalid value: integer `40`, expected variant index 0 <= i < 40"),
        both(R"({"operation":-1})", "invalid type: integer `-1`, expected variant identifier"),
        both(R"({"operation":10.0})", "invalid type: floating point `10.0`, expected variant identifier"),
        both(R"({"operation":null})", "invalid type: unit value, expected variant identifier"),
        // A parsed object keeps one value per key, so only the text sees the second tag.
        split(R"({"operation":"archive_completed","operation":"archive_completed"})",
              "duplicate field `operation`", kOk),
    });
    // The rows above show acceptance only. This shows that the extra `reason` member leaves no
    // trace: the result equals a plain ArchiveCompleted on both paths.
    EXPECT_EQ(read_both(R"({"operation":"archive_completed","reason":"x"})"), Action{Action::ArchiveCompleted{}});
}

// Uses the value reader directly instead of the two-path helper, because an index as the outer tag
// is refused when the action is read from text on its own.
TEST(RemoteActionEnvelope, IndexTagsSelectInTableOrder) {
    // Index 20 selects `retire_agent`, so agent 7 and generation 2 must arrive in that variant's
    // fields.
    auto parsed = json::parse(R"({"operation":20,"agent":7,"generation":2})");
    // Fatal, because the next line dereferences the parsed value.
    ASSERT_TRUE(parsed.ok());
    auto a = read_action_from_value(std::move(*parsed));
    ASSERT_TRUE(a.ok()) << a.error();
    // The extra parentheses keep the preprocessor from splitting the macro argument at the comma
    // inside the braces. The same wrapping appears wherever an expected value holds a comma.
    EXPECT_EQ(*a, (Action{Action::RetireAgent{7, 2}}));
    // In the array form the index takes the tag's place and the fields follow by position: 39 is
    // `approval`, then agent 1, generation 2, request "r", binding "b" and choice "accept".
    auto array = json::parse(R"([39,1,2,"r","b","accept"])");
    ASSERT_TRUE(array.ok());
    auto approval = read_action_from_value(std::move(*array));
    ASSERT_TRUE(approval.ok()) << approval.error();
    EXPECT_EQ(*approval, (Action{Action::Approval{1, 2, "r", "b", "accept"}}));
}

// The text reader must consume its entire input as exactly one value, which sets it apart from a
// reader that stops after the first closing brace.
TEST(RemoteActionEnvelope, TextMustBeOneValue) {
    // Whitespace before and after the value doesn't count as further input.
    EXPECT_TRUE(read_action_from_text(" {\"operation\":\"archive_completed\"} \n").ok());
    // The first object is a valid action by itself, so the refusal comes from the second value
    // after it.
    EXPECT_FALSE(read_action_from_text(R"({"operation":"archive_completed"} {})").ok());
    // The byte 0xFF can't occur in valid UTF-8, so a string that holds it is refused. An ordinary
    // literal is needed here, since a raw string would keep the escape as four separate
    // characters.
    EXPECT_FALSE(read_action_from_text("{\"operation\":\"message\",\"agent\":1,\"generation\":2,\"text\":\"\xff\"}").ok());
}

// One value of each variant, in declaration order.
std::vector<Action> one_of_each() {
    // Specialties, links, rules and positions each get at least one entry, so losing any of the
    // four parts in writing or reading changes the graph and breaks the round trip.
    storage::Graph graph;
    graph.specialties[storage::AgentId{7}] = storage::SpecialtySet{storage::Specialty::Planner, storage::Specialty::Writer};
    // An agent with an empty set is different from an agent that is absent. The entry has to
    // survive the round trip with its empty list.
    graph.specialties[storage::AgentId{12}] = storage::SpecialtySet{};
    // Has a role on the sending side and none on the receiving side, so one optional role is
    // written as a value and the other as missing in the same link.
    graph.links.push_back(storage::Link{storage::AgentId{7}, storage::AgentId{12}, "handoff", storage::LinkKind::Handoff, storage::Specialty::Planner, {}});
    // The link inside this rule runs the other way and isn't among the graph's own links, so the
    // rule has to carry it complete.
    graph.rules.push_back(
        storage::LinkRule{storage::Link{storage::AgentId{12}, storage::AgentId{7}, "back", {}, {}, {}}, "when done", storage::RuleTrigger::Approved, 3});
    graph.positions[storage::AgentId{3}] = storage::Placement{storage::GroupId{1}, 10, 20};
    // Members that aren't set below keep the defaults of the type and are still written and
    // compared.
    manager::ManagerPolicy policy;
    policy.instructions = "keep going";
    policy.mode = manager::ManagerMode::UntilComplete;
    policy.objective_task_id = 5;
    // A list, so its order is part of the value and has to come back unchanged.
    policy.allowed_templates = {1, 2};
    policy.max_active_workers = 3;
    policy.schedule_minutes = 15;
    policy.require_review = true;
    // Differs from 8, the value a policy gets when this key is left out. If the writer dropped the
    // key, the reader would fill in 8 and the comparison would fail.
    policy.max_peer_hops = 4;
    // A connection's configuration is carried as free-form JSON, so any object will do here; its
    // keys aren't checked against a field list.
    json::Object config;
    config.set("name", json::Value("app"));
    // The order must follow the variant's declaration, since the round-trip test compares each
    // position with the variant index. Several values sit on edges: 65535 is the largest 16-bit
    // coordinate, a repeated 4 in the eligible accounts must stay repeated, an empty title is not
    // the same as no title, and the message text needs its quotes and newline escaped. The height
    // 200.5 is exact in binary, so float equality is reliable.
    return {
        Action{Action::AgentSpecialties{7, {storage::Specialty::Builder, storage::Specialty::Advisor}, "r1"}},
        Action{Action::AgentPlacement{7, 2, 65535, 0, "r1"}},
        Action{Action::Collaboration{"r1", graph}},
        Action{Action::AccountPolicy{7, 2, "rev", true, false, {4, 4, 9}, true}},
        Action{Action::AgentStartup{7, "p1", true}},
        Action{Action::SavedAgent{7, "p1", false}},
        Action{Action::ForgetTerminalProfile{"dev", "p2"}},
        Action{Action::ProviderSession{7, 2, "rev", ProviderSessionAction{ProviderSessionAction::Create{"", true, false}}}},
        Action{Action::DeleteWorkspace{"r1"}},
        Action{Action::AgentPresentation{7, 2, "old", "", 4, 4}},
        Action{Action::ArchiveCompleted{}},
        Action{Action::RecoverFieldPlan{"orphan", "pr", true}},
        Action{Action::LinkExistingPlan{5, 6, "spec", manager::PlanLinkRole::Evidence,
                                        manager::PlanLinkRequirement::Supporting}},
        Action{Action::TaskField{5, 6, manager::TaskField::AcceptanceCriteria, std::string()}},
        Action{Action::PauseWorkspace{{{1, 2}, {3, 4}}}},
        Action{Action::TemplateFromAgent{7, 2, "worker", "rev"}},
        Action{Action::RegisterConnection{json::Value(std::move(config))}},
        Action{Action::SwitchAccount{7, 2, 4}},
        Action{Action::ProviderMaintenance{7, 2, true}},
        Action{Action::EnableQueuedWork{7, 2}},
        Action{Action::RetireAgent{7, 2}},
        Action{Action::WorkspaceSettings{"ws", "/home/p", "r1"}},
        Action{Action::StartTerminal{1, "shell", "sh", {"-l", ""}, true, "r1"}},
        Action{Action::Delivery{9, manager::DeliveryState::Cancelling, std::nullopt, false, "why"}},
        Action{Action::CancelLaunch{0}},
        Action{Action::ResumeHistory{std::string(64, 'a')}},
        Action{Action::StartAgent{4, providers::ProviderCli::OpenCode, 3, "r1"}},
        Action{Action::Connection{"c1", "r1", ConnectionAction{ConnectionAction::Pair{"e", "t", "soon"}}}},
        Action{Action::Room{"r1", RoomAction{RoomAction::Place{4, {10, 20, 300, 200.5f}}}}},
        Action{Action::Plan{"notes", std::nullopt, PlanAction{PlanAction::Append{"more"}}}},
        Action{Action::PluginPanel{3, "go", {{"size", json::Value(2)}, {"on", json::Value(true)}}}},
        Action{Action::ProviderSetting{7, 2, "rev", "config:reasoning", "high"}},
        Action{Action::Terminal{7, TerminalAction{TerminalAction::Input{{108, 115, 13}}}}},
        Action{Action::Message{7, 2, "hello \"there\"\n"}},
        Action{Action::Manager{manager::ManagerCommand{manager::RequestHelpCommand{7, "stuck"}}}},
        Action{Action::Role{manager::ManagerScope{manager::GroupScope{4, 9}}, 2, 11, policy}},
        Action{Action::RoleRunning{11, 2, true}},
        Action{Action::AgentControl{7, 2, false}},
        Action{Action::TaskControl{7, 2, "", true}},
        Action{Action::Approval{7, 2, "42", "ab12", "decline"}},
    };
}

// Writes and rereads each variant as text and as a JSON value. The two writers are both used, so a
// field that only one of them handles is caught.
TEST(RemoteActionEnvelope, EachVariantRoundTrips) {
    const auto actions = one_of_each();
    // Ties the sample list to the declared number of operations: a new variant without a sample
    // stops the test here, before the loop can pass with a gap.
    ASSERT_EQ(actions.size(), kActionOperationCount);
    for (std::size_t i = 0; i < actions.size(); ++i) {
        const Action& a = actions[i];
        // Makes sure that sample i holds variant i. Without this a swapped pair of samples would
        // be checked against the wrong names and field lists.
        ASSERT_EQ(a.value.index(), i);
        const std::string text = write_action_compact(a);
        // The closing quote belongs to the prefix. Without it the head for `role` would also match
        // text that starts with `role_running`.
        const std::string head = "{\"operation\":\"" + std::string(kSpecNames[i]) + "\"";
        // Comparing the start of the text also fixes the tag as the first key written.
        EXPECT_EQ(text.substr(0, head.size()), head) << text;
        auto from_text = read_action_from_text(text);
        ASSERT_TRUE(from_text.ok()) << text << ": " << from_text.error();
        EXPECT_EQ(*from_text, a) << text;
        // The value comes straight from the value writer and not from parsing the text, so this
        // half of the loop doesn't depend on the text writer.
        auto from_value = read_action_from_value(write_action_value(a));
        ASSERT_TRUE(from_value.ok()) << text << ": " << from_value.error();
        EXPECT_EQ(*from_value, a) << text;
        // Writing once more has to give the same bytes. This catches a difference that equality of
        // two actions might not look at, such as the order of keys.
        EXPECT_EQ(write_action_compact(*from_value), text);
    }
}

// The keys of the outermost object of compact text, in written order.
std::vector<std::string> top_keys(const std::string& text) {
    // A small scanner instead of the JSON parser, because the written order is what the test is
    // about and shouldn't depend on how a parsed object stores its keys. In {"a":{"b":1},"c":"x"}
    // it finds a and c: b sits at depth 2, and "x" isn't followed by a colon. Keys are returned as
    // written, with escapes left in place.
    std::vector<std::string> keys;
    // Arrays and objects both raise the depth, so depth 1 means directly inside the outermost
    // container, and a key of an object within an array isn't mistaken for a top-level one.
    int depth = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '{' || c == '[') ++depth;
        else if (c == '}' || c == ']') --depth;
        else if (c == '"') {
            // Steps from the opening quote to its closing partner. A backslash takes the following
            // character with it, so an escaped quote doesn't end the string early.
            std::size_t end = i + 1;
            while (text[end] != '"') end += text[end] == '\\' ? 2 : 1;
            // The colon directly after the closing quote tells a key from a string value. This
            // relies on compact output, which puts no space before the colon.
            if (depth == 1 && text[end + 1] == ':') keys.push_back(text.substr(i + 1, end - i - 1));
            // Continues after the closing quote. Brackets and quotes inside the string are thereby
            // skipped and can't disturb the depth count.
            i = end;
        }
    }
    return keys;
}

TEST(RemoteActionEnvelope, FieldsInTableOrderInBothForms) {
    // One row per operation, in the order of the operation names, listing the fields after the
    // tag. Each row serves twice: as the key order of the object form and as the element order of
    // the array form. The empty row at position 10 belongs to `archive_completed`, which is
    // written as its tag alone.
    const std::vector<std::string> fields[] = {
        {"agent", "roles", "expected_revision"},
        {"agent", "group", "x", "y", "expected_revision"},
        {"expected_revision", "graph"},
        {"agent", "generation", "expected_revision", "automatic", "allow_paid", "eligible", "reset_attempts"},
        {"agent", "expected_profile", "enabled"},
        {"agent", "expected_profile", "remove"},
        {"name", "expected_profile"},
        {"agent", "generation", "expected_revision", "action"},
        {"expected_revision"},
        {"agent", "generation", "expected_name", "name", "expected_group", "group"},
        {},
        {"name", "plan_revision", "relink"},
        {"task", "expected_revision", "name", "role", "requirement"},
        {"task", "expected_revision", "field", "title"},
        {"roles"},
        {"agent", "generation", "name", "expected_revision"},
        {"config"},
        {"agent", "generation", "account"},
        {"agent", "generation", "restart"},
        {"agent", "generation"},
        {"agent", "generation"},
        {"name", "directory", "expected_revision"},
        {"group", "name", "executable", "args", "save", "expected_revision"},
        {"delivery", "expected_state", "expected_task_revision", "retry", "reason"},
        {"launch"},
        {"record"},
        {"group", "provider", "account", "expected_revision"},
        {"connection", "expected_revision", "action"},
        {"expected_revision", "action"},
        {"name", "expected_revision", "action"},
        {"plugin", "action", "form"},
        {"agent", "generation", "expected_revision", "setting", "value"},
        {"terminal", "action"},
        {"agent", "generation", "text"},
        {"command"},
        {"scope", "expected_revision", "agent", "policy"},
        {"agent", "expected_revision", "running"},
        {"agent", "generation", "interrupt"},
        {"agent", "generation", "task", "background"},
        {"agent", "generation", "request", "binding", "choice"},
    };
    const auto actions = one_of_each();
    // Both lists are walked with one index, so their lengths must agree before the loop starts.
    ASSERT_EQ(std::size(fields), actions.size());
    for (std::size_t i = 0; i < actions.size(); ++i) {
        const std::string text = write_action_compact(actions[i]);
        // The tag isn't in the rows of the table, so it is put in front here and its position is
        // checked along with the fields.
        std::vector<std::string> expected{"operation"};
        expected.insert(expected.end(), fields[i].begin(), fields[i].end());
        EXPECT_EQ(top_keys(text), expected) << text;
        // The array form: the tag, then the field values in the same order.
        auto parsed = json::parse(text);
        ASSERT_TRUE(parsed.ok()) << text;
        // The tag becomes the first element. In this form the other elements have no names, so
        // their order alone decides which field each one fills.
        json::Array array{json::Value(kSpecNames[i])};
        // Takes the values by name from the parsed object and lays them out in table order.
        // Optional fields without a value are present as null, as with the plan sample's missing
        // revision, and that null must keep its place or the later elements would shift.
        for (const auto& key : fields[i]) array.push_back(*parsed->find(key));
        auto from_array = read_action_from_value(json::Value(std::move(array)));
        ASSERT_TRUE(from_array.ok()) << text << ": " << from_array.error();
        // Equality with the original action shows that the table order is also the order the array
        // reader expects. Two fields of the same type in the wrong order, such as name and
        // directory, would read without an error but differ here.
        EXPECT_EQ(*from_array, actions[i]) << text;
    }
}

// ---- connection and plugin-panel actions

std::string connection(const std::string& action) {
    // Splices the given JSON text in unquoted, so callers pass a complete value: an object, an
    // array, or a string with its own quotes. The key order equals the written order, which lets
    // the same helper supply the expected output in the write tests.
    return R"({"operation":"connection","connection":"c1","expected_revision":"r1","action":)" + action + "}";
}

// Covers what these two operations refuse and, next to it, the nearest input that they still
// accept.
TEST(RemoteConnectionActions, Refusals) {
    // The eight names in variant order, as the message lists them. The same order gives the index
    // tags: `pair` is 0 and `regrant` is 7.
    const std::string tags =
        "expected one of `pair`, `reconnect`, `disconnect`, `forget`, `close_session`, `deny`, `remove`, `regrant`";
    // Left out and null are different things here. A configuration may be null but not missing,
    // while a panel's action and form may be missing but not null. Too few array elements name the
    // variant and its size; too many give only the allowed count. The inner tag 7 is accepted as
    // `regrant` and then lacks its agent, whereas 8 is past the end. `forget` has no fields and
    // ignores extra members; `regrant` has one and refuses others.
    check({
        both(R"({"operation":"register_connection","config":null})", kOk),
        both(R"({"operation":"register_connection"})", "missing field `config`"),
        both(R"(["register_connection"])",
             "invalid length 0, expected struct variant Action::RegisterConnection with 1 element"),
        both(R"({"operation":"plugin_panel","plugin":3})", kOk),
        both(R"({"operation":"plugin_panel","plugin":3,"action":null})",
             "invalid type: unit value, expected a string"),
        both(R"({"operation":"plugin_panel","plugin":3,"form":null})", "invalid type: unit value, expected a map"),
        both(R"({"operation":"plugin_panel","plugin":3,"form":[]})", "invalid type: sequence, expected a map"),
        both(R"({"operation":"plugin_panel","plugin":3,"form":"x"})",
             "invalid type: string \"x\", expected a map"),
        both(R"({"operation":"plugin_panel","action":"go"})", "missing field `plugin`"),
        both(R"(["plugin_panel"])", "invalid length 0, expected struct variant Action::PluginPanel with 3 elements"),
        both(R"(["plugin_panel",3,"go",{},1])", "invalid length 4, expected 3 elements in sequence"),
        both(connection(R"({"action":"forget","agent":1})"), kOk),
        both(connection(R"("forget")"),
             "invalid type: string \"forget\", expected internally tagged enum ConnectionAction"),
        both(connection(R"({"action":"deny"})"), "missing field `agent`"),
        both(connection(R"({"action":"deny","agent":-1})"), "invalid value: integer `-1`, expected u64"),
        both(connection(R"({"action":"deny","agent":"1"})"), "invalid type: string \"1\", expected u64"),
        both(connection(R"({"action":7})"), "missing field `agent`"),
        both(connection(R"({"action":8,"agent":1})"), "invalid value: integer `8`, expected variant index 0 <= i < 8"),
        both(connection(R"({"action":"Pair","endpoint":"e","token":"t"})"), "unknown variant `Pair`, " + tags),
        both(connection(R"({"agent":1})"), "missing field `action`"),
        both(connection(R"({"action":"pair","token":"t"})"), "missing field `endpoint`"),
        both(connection(R"({"action":"pair","endpoint":"e"})"), "missing field `token`"),
        both(connection(R"({"action":"pair","endpoint":"e","token":"t","expires":1})"),
             "invalid type: integer `1`, expected a string"),
        both(connection(R"(["pair","e","t"])"),
             "invalid length 2, expected struct variant ConnectionAction::Pair with 3 elements"),
        both(connection(R"(["deny"])"),
             "invalid length 0, expected struct variant ConnectionAction::Deny with 1 element"),
        both(connection(R"(["close_session"])"),
             "invalid length 0, expected struct variant ConnectionAction::CloseSession with 1 element"),
        both(connection(R"(["reconnect",1])"), "invalid length 1, expected 0 elements in sequence"),
        both(connection(R"({"action":"regrant","agent":1,"note":1})"),
             "unknown field `note`, expected `agent`"),
        both(R"({"operation":"connection","connection":"c1","action":{"action":"forget"}})",
             "missing field `expected_revision`"),
        both(R"(["connection","c1","r1"])", "invalid length 2, expected struct variant Action::Connection with 3 elements"),
    });
}

// Names are matched whole and case-sensitively; variants that share one field
// list refuse any other key alike.
TEST(RemoteActionNames, StrictFieldAndVariantNames) {
    // The rows are gathered first and checked in a single call, which lets the loop add the same
    // pair of rows for several names.
    std::vector<Row> rows;
    // These four variants share the single field `agent`. The first row of each pair shows that
    // the name and field are accepted, so the second can fail for nothing but the extra key.
    for (const char* single : {"close_session", "deny", "remove", "regrant"}) {
        rows.push_back(both(connection(std::string(R"({"action":")") + single + R"(","agent":1})"), kOk));
        rows.push_back(both(connection(std::string(R"({"action":")") + single + R"(","agent":1,"device":"d"})"),
                            "unknown field `device`, expected `agent`"));
    }
    // Stops right after the `action` key, so each row supplies the inner object and also the brace
    // that closes the whole command.
    const std::string room = R"({"operation":"room","expected_revision":"r1","action":)";
    rows.push_back(both(room + R"({"action":"create","name":"a"}})", kOk));
    rows.push_back(both(room + R"({"action":"create","name":"a","group":1}})",
                        "unknown field `group`, expected `name`"));
    // The inner action is valid, so the capital letter in the outer tag is the sole cause of the
    // refusal.
    rows.push_back(both(R"({"operation":"Room","expected_revision":"r1","action":{"action":"tidy"}})",
                        "unknown variant `Room`, expected " + listed(kSpecNames)));
    // The trailing space is kept and counts as part of the name; it isn't trimmed before matching,
    // and the message shows it inside the backquotes.
    rows.push_back(both(R"({"operation":"room ","expected_revision":"r1","action":{"action":"tidy"}})",
                        "unknown variant `room `, expected " + listed(kSpecNames)));
    // Inner tags follow the same rule as the outer one, but the message lists the six names of the
    // inner enum.
    rows.push_back(both(room + R"({"action":"Tidy"}})",
                        "unknown variant `Tidy`, expected one of `create`, `rename`, `seats`, `place`, `tidy`, `delete`"));
    check(rows);
}

// Checks the values behind the accepted forms, which the refusal rows reduce to a single word.
TEST(RemoteConnectionActions, ReadValues) {
    // A missing action reads as an empty string and a missing form as an empty map, so neither is
    // told apart from one given empty.
    EXPECT_EQ(read_variant<Action::PluginPanel>(R"({"operation":"plugin_panel","plugin":3})"),
              (Action::PluginPanel{3, "", {}}));
    // The form's keys are data, not fields, so a repeat isn't refused even from text. The last
    // value wins, and both paths have to agree on 2.
    EXPECT_EQ(read_variant<Action::PluginPanel>(R"({"operation":"plugin_panel","plugin":3,"form":{"size":1,"size":2}})")
                  .form.at("size"),
              json::Value(2));
    // Fields that may be missing can also be cut from the end of the array. With the tag and the
    // plugin alone, the action and form get the same values as in the object form; the next line
    // cuts only the form.
    EXPECT_EQ(read_variant<Action::PluginPanel>(R"(["plugin_panel",3])"), (Action::PluginPanel{3, "", {}}));
    EXPECT_EQ(read_variant<Action::PluginPanel>(R"(["plugin_panel",3,"go"])"), (Action::PluginPanel{3, "go", {}}));
    EXPECT_EQ(read_variant<Action::PluginPanel>(R"(["plugin_panel",3,"go",{"a":[1]}])").form.size(), 1u);
    // The null is kept as the configuration itself. It doesn't count as a missing field.
    EXPECT_EQ(read_variant<Action::RegisterConnection>(R"({"operation":"register_connection","config":null})").config,
              json::Value());
    EXPECT_EQ(read_variant<Action::Connection>(connection(R"({"action":"forget","agent":1})")).action,
              ConnectionAction{ConnectionAction::Forget{}});
    // Index 7 selects `regrant`. As the action is nested, its content is buffered on both paths,
    // so the number works even when the command is read from text.
    EXPECT_EQ(read_variant<Action::Connection>(connection(R"({"action":7,"agent":3})")).action,
              ConnectionAction{ConnectionAction::Regrant{3}});
    // The tag stands after the field here, so the reader may not depend on finding it first. Agent
    // 0 is an ordinary value, not a sign that the field is missing.
    EXPECT_EQ(read_variant<Action::Connection>(connection(R"({"agent":0,"action":"close_session"})")).action,
              ConnectionAction{ConnectionAction::CloseSession{0}});
    const ConnectionAction no_expiry{ConnectionAction::Pair{"e", "t", std::nullopt}};
    // Three spellings of a pairing without an expiry: the key left out, the key set to null, and
    // null in the last array place. The array form needs that null; with two elements it is
    // refused for its length.
    for (const char* pair : {R"({"action":"pair","endpoint":"e","token":"t"})",
                             R"({"action":"pair","endpoint":"e","token":"t","expires":null})", R"(["pair","e","t",null])"}) {
        const auto read = read_variant<Action::Connection>(connection(pair));
        EXPECT_EQ(read.action, no_expiry) << pair;
        // Whichever spelling was read, the writer gives the object form with an explicit null. A
        // command may therefore be written differently from how it arrived, though it means the
        // same.
        EXPECT_EQ(write_action_compact(Action{read}),
                  connection(R"({"action":"pair","endpoint":"e","token":"t","expires":null})"));
    }
}

TEST(RemoteConnectionActions, WrittenForms) {
    EXPECT_EQ(write_action_compact(Action{Action::Connection{"c1", "r1", ConnectionAction{ConnectionAction::Deny{7}}}}),
              connection(R"({"action":"deny","agent":7})"));
    // A variant without fields is written as an object that holds the tag alone, not as a bare
    // string, which the reader would refuse.
    EXPECT_EQ(
        write_action_compact(Action{Action::Connection{"c1", "r1", ConnectionAction{ConnectionAction::Reconnect{}}}}),
        connection(R"({"action":"reconnect"})"));
    // Empty values are written as well. The reader would fill them in if they were missing, but
    // the written form keeps the full set of keys.
    EXPECT_EQ(write_action_compact(Action{Action::PluginPanel{3, "", {}}}),
              R"({"operation":"plugin_panel","plugin":3,"action":"","form":{}})");
    // The mixed-case key comes out exactly as it went in, because the configuration isn't mapped
    // to the names of a record.
    json::Object config;
    config.set("displayName", json::Value("App"));
    EXPECT_EQ(write_action_compact(Action{Action::RegisterConnection{json::Value(std::move(config))}}),
              R"({"operation":"register_connection","config":{"displayName":"App"}})");
}

// ---- agent actions

TEST(RemoteAgentActions, Refusals) {
    // The accepted spellings in the order the message lists them. `claude` is the written form of
    // the enumerator ClaudeCode, so the two names shouldn't be expected to match.
    const std::string providers = "expected one of `codex`, `kiro`, `cursor`, `opencode`, `claude`";
    const std::string specialties =
        "expected one of `orchestrator`, `planner`, `builder`, `writer`, `reviewer`, `explorer`, `watcher`, `advisor`";
    // This and the prefixes below leave out the one member under test. Rows add it at the end with
    // the closing brace, which works because the object form takes its members in any order.
    const std::string start = R"({"operation":"start_agent","group":4,"expected_revision":"r1",)";
    const std::string roles = R"({"operation":"agent_specialties","agent":7,"expected_revision":"r1","roles":)";
    // Holds everything but `x`, so the boundary rows differ in a single number.
    const std::string place = R"({"operation":"agent_placement","agent":7,"group":1,"y":0,"expected_revision":"r",)";
    const std::string presentation = R"({"operation":"agent_presentation","agent":7,"generation":2,)";
    // Numbers, words and booleans aren't converted into one another: "3" is no number, and neither
    // 1 nor "true" is a boolean. Coordinates are 16-bit, so 65535 passes and 65536 fails. In the
    // array form a missing account still needs its null; without it the revision "r1" lands in the
    // account's place and is refused as a non-number. A provider may be a string or a map with a
    // single key whose value is null or an empty map, but not a number.
    check({
        both(R"({"operation":"retire_agent","agent":7,"generation":2})", kOk),
        both(R"({"generation":2,"agent":7,"operation":"retire_agent"})", kOk),
        both(R"(["retire_agent",7,2])", kOk),
        both(R"(["retire_agent",7])", "invalid length 1, expected struct variant Action::RetireAgent with 2 elements"),
        both(R"(["retire_agent",7,2,0])", "invalid length 3, expected 2 elements in sequence"),
        both(R"({"operation":"cancel_launch"})", "missing field `launch`"),
        both(R"(["cancel_launch"])", "invalid length 0, expected struct variant Action::CancelLaunch with 1 element"),
        both(R"({"operation":"cancel_launch","launch":0})", kOk),
        both(R"({"operation":"retire_agent","agent":7,"generation":2,"reason":"x"})",
             "unknown field `reason`, expected `agent` or `generation`"),
        both(R"({"operation":"forget_terminal_profile","name":"dev","expected_profile":"r1","agent":3})",
             "unknown field `agent`, expected `name` or `expected_profile`"),
        both(R"({"operation":"retire_agent","Agent":7,"generation":2})",
             "unknown field `Agent`, expected `agent` or `generation`"),
        both(start + R"("provider":"codex"})", kOk),
        both(start + R"("provider":"codex","account":-1})", "invalid value: integer `-1`, expected u64"),
        both(start + R"("provider":"codex","account":"3"})", "invalid type: string \"3\", expected u64"),
        split(start + R"("provider":"codex","account":null,"account":3})", "duplicate field `account`", kOk),
        both(R"(["start_agent",4,"codex",null,"r1"])", kOk),
        both(R"(["start_agent",4,"codex","r1"])", "invalid type: string \"r1\", expected u64"),
        both(R"(["start_agent",4,"codex",null])",
             "invalid length 3, expected struct variant Action::StartAgent with 4 elements"),
        both(start + R"("provider":"Claude"})", "unknown variant `Claude`, " + providers),
        both(start + R"("provider":1})", "invalid type: integer `1`, expected string or map"),
        both(start + R"("provider":null})", "invalid type: unit value, expected string or map"),
        both(start + R"("provider":{"codex":null,"kiro":null}})",
             "invalid value: map, expected map with a single key"),
        both(start + R"("provider":{}})", "invalid value: map, expected map with a single key"),
        both(start + R"("provider":{"claude":1}})", "invalid type: integer `1`, expected unit"),
        both(roles + "[]}", kOk),
        both(roles + R"("planner"})", "invalid type: string \"planner\", expected a sequence"),
        both(roles + "null}", "invalid type: unit value, expected a sequence"),
        both(roles + R"(["planner","manager"]})", "unknown variant `manager`, " + specialties),
        both(place + R"("x":65535})", kOk),
        both(place + R"("x":65536})", "invalid value: integer `65536`, expected u16"),
        both(place + R"("x":-1})", "invalid value: integer `-1`, expected u16"),
        both(place + R"("x":1.5})", "invalid type: floating point `1.5`, expected u16"),
        both(R"({"operation":"agent_startup","agent":7,"expected_profile":"p","enabled":1})",
             "invalid type: integer `1`, expected a boolean"),
        both(R"({"operation":"agent_startup","agent":7,"expected_profile":"p","enabled":"true"})",
             "invalid type: string \"true\", expected a boolean"),
        both(R"({"operation":"saved_agent","agent":7,"expected_profile":"p","remove":null})",
             "invalid type: unit value, expected a boolean"),
        both(presentation + R"("expected_name":"a","name":"b","group":1})", "missing field `expected_group`"),
        both(R"({"operation":"agent_presentation","generation":2,"expected_name":"a","expected_group":1,"group":1})",
             "missing field `agent`"),
        both(presentation + R"("expected_name":"a","name":"","expected_group":4,"group":4})", kOk),
    });
}

TEST(RemoteAgentActions, ReadValues) {
    // The tag comes last here, which must make no difference to the values read.
    EXPECT_EQ(read_variant<Action::RetireAgent>(R"({"generation":2,"agent":7,"operation":"retire_agent"})"),
              (Action::RetireAgent{7, 2}));
    // Ends without the closing brace, so each use adds either the brace alone or a comma, a member
    // and the brace.
    const std::string start = R"({"operation":"start_agent","group":4,"provider":"codex","expected_revision":"r1")";
    // A missing account and a null account both give no value. The number 3 is kept, so the three
    // lines together separate "none given" from "given".
    EXPECT_EQ(read_variant<Action::StartAgent>(start + "}").account, std::nullopt);
    EXPECT_EQ(read_variant<Action::StartAgent>(start + R"(,"account":null})").account, std::nullopt);
    EXPECT_EQ(read_variant<Action::StartAgent>(start + R"(,"account":3})").account, 3u);
    // The null holds the account's place between the provider and the revision, so "r1" reaches
    // the revision field.
    EXPECT_EQ(read_variant<Action::StartAgent>(R"(["start_agent",4,"codex",null,"r1"])"),
              (Action::StartAgent{4, providers::ProviderCli::Codex, std::nullopt, "r1"}));
    // The plain word, the word as a key with null, and the word as a key with an empty map must
    // all give the same enumerator.
    const std::string claude = R"({"operation":"start_agent","group":4,"expected_revision":"r1","provider":)";
    EXPECT_EQ(read_variant<Action::StartAgent>(claude + R"("claude"})").provider, providers::ProviderCli::ClaudeCode);
    EXPECT_EQ(read_variant<Action::StartAgent>(claude + R"({"claude":null}})").provider, providers::ProviderCli::ClaudeCode);
    EXPECT_EQ(read_variant<Action::StartAgent>(claude + R"({"claude":{}}})").provider, providers::ProviderCli::ClaudeCode);

    const std::string roles = R"({"operation":"agent_specialties","agent":7,"expected_revision":"r1","roles":)";
    EXPECT_TRUE(read_variant<Action::AgentSpecialties>(roles + "[]}").roles.empty());
    // The roles form a set. "writer", "planner", "writer" collapses to two members, and the repeat
    // isn't an error.
    const auto set = read_variant<Action::AgentSpecialties>(roles + R"(["writer","planner","writer"]})");
    EXPECT_EQ(set.roles, (storage::SpecialtySet{storage::Specialty::Planner, storage::Specialty::Writer}));
    // Written in the set's own order, which puts planner before writer although the input named
    // writer first. Text that is read and written again can differ from the original in this list.
    EXPECT_EQ(write_action_compact(Action{set}),
              R"({"operation":"agent_specialties","agent":7,"roles":["planner","writer"],"expected_revision":"r1"})");

    // Checks that the largest coordinate is stored whole and that `x` and `y` aren't exchanged;
    // 65535 and 0 can't be confused.
    EXPECT_EQ(read_variant<Action::AgentPlacement>(
                  R"({"operation":"agent_placement","agent":7,"group":1,"x":65535,"y":0,"expected_revision":"r"})"),
              (Action::AgentPlacement{7, 1, 65535, 0, "r"}));
}

TEST(RemoteAgentActions, WrittenForm) {
    // Leaves the account empty, the one optional field of this variant, to show how a missing
    // value is written.
    const Action start{Action::StartAgent{4, providers::ProviderCli::Codex, std::nullopt, "r1"}};
    const std::string text = write_action_compact(start);
    // The null is written out instead of the key being dropped. This keeps the object's members in
    // step with the array form, where the place must be filled.
    EXPECT_EQ(text,
              R"({"operation":"start_agent","group":4,"provider":"codex","account":null,"expected_revision":"r1"})");
    EXPECT_EQ(read_both(text), start);
}

// ---- conversation, provider and account actions

std::string provider_session(const std::string& action) {
    // Wraps an inner action given as raw JSON text. The quoting rule is the same as for the
    // connection helper: a string action needs its own quotes.
    return R"({"operation":"provider_session","agent":7,"generation":2,"expected_revision":"r","action":)" + action +
           "}";
}

TEST(RemoteProviderActions, Refusals) {
    // Already a complete set of fields, so whatever a row appends is one member too many.
    const std::string message = R"({"operation":"message","agent":7,"generation":2,"text":"hi",)";
    const std::string task = R"({"operation":"task_control","agent":7,"generation":2,"task":"t","background":)";
    // Every field but the list is filled in, and the list comes last so that rows can supply any
    // JSON value in its place.
    const std::string policy = R"({"operation":"account_policy","agent":7,"generation":2,"expected_revision":"r",)"
                               R"("automatic":true,"allow_paid":false,"reset_attempts":true,"eligible":)";
    // The order gives the indexes used in the rows: `acp_create` is 0, `create` is 3 and 5 is the
    // first number out of range.
    const std::string tags =
        "expected one of `acp_create`, `acp_retry`, `retry_resume`, `create`, `disable_coordination`";
    // An unsigned 64-bit field takes 18446744073709551615, the largest value, but not 1e3, which
    // counts as floating point although it is whole. When several fields are missing, the first in
    // field order is reported: without agent and text, the message names `agent`. `acp_retry` has
    // no fields and tolerates an extra `note`, while `create` refuses unknown members. Index tags
    // must be whole numbers from 0, so 3 works, while 3.0 and -1 are refused as the wrong type.
    check({
        both(R"({"operation":"message","agent":7,"generation":2,"text":""})", kOk),
        both(R"({"text":"","generation":2,"operation":"message","agent":7})", kOk),
        both(R"({"operation":"message","agent":7,"generation":2})", "missing field `text`"),
        both(R"({"operation":"message","generation":2})", "missing field `agent`"),
        both(message + R"("Text":"x"})", "unknown field `Text`, expected one of `agent`, `generation`, `text`"),
        both(message + R"("priority":1})", "unknown field `priority`, expected one of `agent`, `generation`, `text`"),
        both(R"({"operation":"message","agent":-1,"generation":2,"text":""})",
             "invalid value: integer `-1`, expected u64"),
        both(R"({"operation":"message","agent":7.5,"generation":2,"text":""})",
             "invalid type: floating point `7.5`, expected u64"),
        both(R"({"operation":"message","agent":"7","generation":2,"text":""})",
             "invalid type: string \"7\", expected u64"),
        both(R"({"operation":"message","agent":null,"generation":2,"text":""})",
             "invalid type: unit value, expected u64"),
        both(R"({"operation":"message","agent":1e3,"generation":2,"text":""})",
             "invalid type: floating point `1000.0`, expected u64"),
        both(R"({"operation":"message","agent":18446744073709551615,"generation":2,"text":""})", kOk),
        both(R"(["message",7,2,"hi"])", kOk),
        both(R"(["message",7,2])", "invalid length 2, expected struct variant Action::Message with 3 elements"),
        both(R"(["message",7,2,"hi",1])", "invalid length 4, expected 3 elements in sequence"),
        both(task + "1}", "invalid type: integer `1`, expected a boolean"),
        both(task + R"("true"})", "invalid type: string \"true\", expected a boolean"),
        both(policy + "[]}", kOk),
        both(policy + "[4,4]}", kOk),
        both(policy + "null}", "invalid type: unit value, expected a sequence"),
        both(policy + "4}", "invalid type: integer `4`, expected a sequence"),
        both(policy + "[-1]}", "invalid value: integer `-1`, expected u64"),
        both(R"(["account_policy",7,2,"r",true,false,[4,9],true])", kOk),
        both(R"(["account_policy",7,2,"r",true,false,[4,9]])",
             "invalid length 6, expected struct variant Action::AccountPolicy with 7 elements"),
        both(R"({"operation":"resume_history","record":""})", kOk),
        both(R"({"operation":"resume_history","record":"","agent":7})", "unknown field `agent`, expected `record`"),
        both(provider_session(R"({"action":"acp_retry","note":1})"), kOk),
        both(provider_session(R"("acp_retry")"),
             "invalid type: string \"acp_retry\", expected internally tagged enum ProviderSessionAction"),
        both(provider_session(R"(["create","",true,false])"), kOk),
        both(provider_session(R"({"action":"terminal"})"), "unknown variant `terminal`, " + tags),
        both(provider_session(R"({"action":"Create","model":"m","allow_edits":true,"coordination":false})"),
             "unknown variant `Create`, " + tags),
        both(provider_session(R"({"action":"acp_create"})"), kOk),
        both(provider_session(R"({"action":"create","model":"m","allow_edits":true,"coordination":false,"x":null})"),
             "unknown field `x`, expected one of `model`, `allow_edits`, `coordination`"),
        both(provider_session(R"({"action":3,"model":"m","allow_edits":true,"coordination":false})"), kOk),
        both(provider_session(R"({"action":5})"), "invalid value: integer `5`, expected variant index 0 <= i < 5"),
        both(provider_session(R"({"action":-1})"), "invalid type: integer `-1`, expected variant identifier"),
        both(provider_session(R"(["acp_retry",1])"), "invalid length 1, expected 0 elements in sequence"),
        both(provider_session("[]"), "missing field `action`"),
        both(provider_session(R"({"action":"create","model":"m","allow_edits":true})"),
             "missing field `coordination`"),
        both(provider_session(R"({"action":"create","model":"m","allow_edits":true,"coordination":false,"agent":1})"),
             "unknown field `agent`, expected one of `model`, `allow_edits`, `coordination`"),
        // Escaped key and tag bytes match as their text. Invalid UTF-8 fails the
        // text reader's own check; in buffered content the refused name shows
        // U+FFFD in place of each invalid sequence.
        both(provider_session(R"({"action":"cre\u0061te","model":"m","allow\u005fedits":true,"coordination":false})"),
             kOk),
        split(provider_session("{\"action\":\"create\",\"model\":\"m\",\"allow_edits\":true,\"coordination\":false,"
                               "\"x\xFF\xC3\":1}"),
              "invalid unicode code point",
              "unknown field `x\xEF\xBF\xBD\xEF\xBF\xBD`, expected one of `model`, `allow_edits`, `coordination`"),
        split(provider_session("{\"action\":\"acp\xFF\"}"), "invalid unicode code point",
              "unknown variant `acp\xEF\xBF\xBD`, " + tags),
        both(provider_session(R"({"action":"create_acp"})"), "unknown variant `create_acp`, " + tags),
        both(provider_session(R"(["create","m",true])"),
             "invalid length 2, expected struct variant ProviderSessionAction::Create with 3 elements"),
        both(R"(["provider_session",7,2,"r"])",
             "invalid length 3, expected struct variant Action::ProviderSession with 4 elements"),
        both(provider_session(R"({"action":true})"), "invalid type: boolean `true`, expected variant identifier"),
        both(provider_session(R"({"action":3.0,"model":"m","allow_edits":true,"coordination":false})"),
             "invalid type: floating point `3.0`, expected variant identifier"),
        both(provider_session(R"({"model":"m"})"), "missing field `action`"),
        both(provider_session("null"), "invalid type: unit value, expected internally tagged enum ProviderSessionAction"),
        both(R"(["enable_queued_work",7,2])", kOk),
        both(R"(["enable_queued_work",7])",
             "invalid length 1, expected struct variant Action::EnableQueuedWork with 2 elements"),
        both(R"({"operation":"enable_queued_work","agent":7,"generation":2,"text":""})",
             "unknown field `text`, expected `agent` or `generation`"),
        both(R"(["resume_history"])", "invalid length 0, expected struct variant Action::ResumeHistory with 1 element"),
        both(R"({"operation":"approval","agent":7,"generation":2,"request":"5","binding":"ab"})",
             "missing field `choice`"),
        both(R"(["approval",7,2,"5","ab"])", "invalid length 4, expected struct variant Action::Approval with 5 elements"),
        both(R"({"operation":"provider_setting","agent":7,"generation":2,"expected_revision":"r","setting":"model"})",
             "missing field `value`"),
        both(R"({"operation":"provider_maintenance","agent":7,"generation":2,"restart":0})",
             "invalid type: integer `0`, expected a boolean"),
        both(R"({"operation":"switch_account","agent":7,"generation":2,"account":-4})",
             "invalid value: integer `-4`, expected u64"),
        both(R"({"operation":"agent_control","agent":7,"generation":2,"interrupt":null})",
             "invalid type: unit value, expected a boolean"),
        split(R"({"operation":"message","agent":7,"agent":7,"generation":2,"text":""})", "duplicate field `agent`", kOk),
    });
}

TEST(RemoteProviderActions, ReadValues) {
    // An empty message text is a valid value and arrives as an empty string.
    EXPECT_EQ(read_variant<Action::Message>(R"({"text":"","generation":2,"operation":"message","agent":7})"),
              (Action::Message{7, 2, ""}));
    // The largest unsigned 64-bit number has to arrive exactly. A detour through a double would
    // round it and fail here.
    EXPECT_EQ(read_variant<Action::Message>(R"({"operation":"message","agent":18446744073709551615,"generation":2,"text":""})")
                  .agent,
              18446744073709551615u);
    // Seven fields by position, with two booleans next to each other. They differ, so exchanging
    // `automatic` and `allow_paid` would be noticed.
    EXPECT_EQ(read_variant<Action::AccountPolicy>(R"(["account_policy",7,2,"r",true,false,[4,9],true])"),
              (Action::AccountPolicy{7, 2, "r", true, false, {4, 9}, true}));
    // The extra `note` is dropped, and the result equals a plain AcpRetry.
    EXPECT_EQ(read_variant<Action::ProviderSession>(provider_session(R"({"action":"acp_retry","note":1})")).action,
              ProviderSessionAction{ProviderSessionAction::AcpRetry{}});
    EXPECT_EQ(read_variant<Action::ProviderSession>(provider_session(R"({"action":"acp_create"})")).action,
              ProviderSessionAction{ProviderSessionAction::AcpCreate{}});
    EXPECT_EQ(read_variant<Action::ProviderSession>(provider_session(R"(["create","",true,false])")).action,
              (ProviderSessionAction{ProviderSessionAction::Create{"", true, false}}));
    // Index 3 counts from 0 through `acp_create`, `acp_retry` and `retry_resume` to `create`,
    // whose three fields are then filled as usual.
    EXPECT_EQ(read_variant<Action::ProviderSession>(
                  provider_session(R"({"action":3,"model":"m","allow_edits":true,"coordination":false})"))
                  .action,
              (ProviderSessionAction{ProviderSessionAction::Create{"m", true, false}}));
}

TEST(RemoteProviderActions, WrittenForms) {
    EXPECT_EQ(write_action_compact(Action{Action::SwitchAccount{7, 2, 4}}),
              R"({"operation":"switch_account","agent":7,"generation":2,"account":4})");
    // A nested action without fields, written inside a variant that has fields of its own.
    const Action disable{
        Action::ProviderSession{7, 2, "r", ProviderSessionAction{ProviderSessionAction::DisableCoordination{}}}};
    const std::string text = write_action_compact(disable);
    // The nested action becomes an object with just its tag, the same shape as at the outer level.
    EXPECT_EQ(text, provider_session(R"({"action":"disable_coordination"})"));
    EXPECT_EQ(read_both(text), disable);

    const Action policy{Action::AccountPolicy{7, 2, "r", true, false, {4, 9}, true}};
    // The array of accounts stays in its place between the two booleans, so this fixes the
    // position of each key as well as its value.
    EXPECT_EQ(write_action_compact(policy),
              R"({"operation":"account_policy","agent":7,"generation":2,"expected_revision":"r","automatic":true,)"
              R"("allow_paid":false,"eligible":[4,9],"reset_attempts":true})");
    const Action approval{Action::Approval{7, 2, "5", "ab", "accept"}};
    EXPECT_EQ(write_action_compact(approval),
              R"({"operation":"approval","agent":7,"generation":2,"request":"5","binding":"ab","choice":"accept"})");
    // The model is an empty string, which is a value like any other. The expected text below shows
    // it written as "" and not left out.
    const Action create{
        Action::ProviderSession{7, 2, "r", ProviderSessionAction{ProviderSessionAction::Create{"", true, false}}}};
    EXPECT_EQ(write_action_compact(create),
              provider_session(R"({"action":"create","model":"","allow_edits":true,"coordination":false})"));
    // The exact texts above fix the written form of the first three; this loop shows that each
    // written text also reads back to the same action. An empty task and a setting name with a
    // colon are among the samples.
    for (const Action& a : {policy, approval, create, Action{Action::EnableQueuedWork{7, 2}},
                            Action{Action::ResumeHistory{"abc"}}, Action{Action::TaskControl{7, 2, "", true}},
                            Action{Action::ProviderSetting{7, 2, "r", "config:x", "y"}}})
        EXPECT_EQ(read_both(write_action_compact(a)), a);
}

// ---- workspace, room and terminal actions

std::string room(const std::string& action) {
    // Has the same shape as the prefix in the name test, but closes the command itself, so the
    // argument is just the inner action.
    return R"({"operation":"room","expected_revision":"r1","action":)" + action + "}";
}
// The outer key `terminal` and the tag's value are the same word. They don't clash, since the tag
// is looked up under `operation`.
std::string terminal(const std::string& action) {
    return R"({"operation":"terminal","terminal":7,"action":)" + action + "}";
}

TEST(RemoteWorkspaceActions, Refusals) {
    // Leaves out `args` and `save`, which each row adds together, so one of the two can be wrong
    // while the other is valid.
    const std::string start = R"({"operation":"start_terminal","group":1,"name":"n","executable":"sh",)"
                              R"("expected_revision":"r",)";
    // The frame needs exactly four numbers. 3.4e38 still fits a 32-bit float, while 1e39 doesn't
    // and is refused for both signs. Input bytes are a list of numbers from 0 to 255, not a
    // string. A role in `pause_workspace` is a pair: one element is too short, three are too many,
    // and a bare number isn't a pair. Inner variants without fields, such as `tidy` and `stop`,
    // ignore extra members but refuse extra array elements.
    check({
        both(room(R"({"action":"tidy"})"), kOk),
        both(room(R"({"action":"tidy","note":1})"), kOk),
        both(room(R"({"action":"rename","group":4})"), "missing field `name`"),
        both(room(R"({"action":"Rename","group":4,"name":"x"})"),
             "unknown variant `Rename`, expected one of `create`, `rename`, `seats`, `place`, `tidy`, `delete`"),
        both(room(R"({"action":2,"group":4,"count":6})"), kOk),
        both(room(R"({"action":6,"group":4})"), "invalid value: integer `6`, expected variant index 0 <= i < 6"),
        split(room(R"({"action":"tidy","action":"tidy"})"), "duplicate field `action`", kOk),
        both(room(R"("tidy")"), "invalid type: string \"tidy\", expected internally tagged enum RoomAction"),
        both(room(R"({"group":4})"), "missing field `action`"),
        both(room("[]"), "missing field `action`"),
        both(room(R"({"action":true})"), "invalid type: boolean `true`, expected variant identifier"),
        both(R"(["room","r1",["place",4,[10,20,300,200.5]]])", kOk),
        both(room(R"(["place",4,[10,20,300]])"), "invalid length 3, expected an array of length 4"),
        both(room(R"(["place",4,[10,20,300,200,1]])"), "invalid length 5, expected 4 elements in sequence"),
        both(room(R"(["place",4,[10,20,"300",200]])"), "invalid type: string \"300\", expected f32"),
        // A frame beyond a float's range would be kept as infinity and written as null.
        both(room(R"(["place",4,[10,20,1e39,200]])"), "Room frame must be finite"),
        both(room(R"(["place",4,[-1e39,20,300,200]])"), "Room frame must be finite"),
        both(room(R"(["place",4,[3.4e38,20,300,200]])"), kOk),
        both(room(R"(["place",4])"), "invalid length 1, expected struct variant RoomAction::Place with 2 elements"),
        both(room(R"({"action":"seats","group":4,"count":-1})"), "invalid value: integer `-1`, expected usize"),
        both(room(R"({"action":"create","name":null})"), "invalid type: unit value, expected a string"),
        both(room(R"(["create"])"), "invalid length 0, expected struct variant RoomAction::Create with 1 element"),
        both(room(R"(["tidy",1])"), "invalid length 1, expected 0 elements in sequence"),
        both(terminal(R"({"action":"input","bytes":[108,115,13]})"), kOk),
        both(terminal(R"({"action":"input","bytes":[]})"), kOk),
        both(terminal(R"({"action":"input","bytes":"ls"})"), "invalid type: string \"ls\", expected a sequence"),
        both(terminal(R"({"action":"input","bytes":[256]})"), "invalid value: integer `256`, expected u8"),
        both(terminal(R"({"action":"input","bytes":[-1]})"), "invalid value: integer `-1`, expected u8"),
        both(terminal(R"({"action":"resize","rows":65535,"cols":80})"), kOk),
        both(terminal(R"({"action":"resize","rows":65536,"cols":80})"), "invalid value: integer `65536`, expected u16"),
        both(terminal(R"({"action":"resize","rows":24.5,"cols":80})"), "invalid type: floating point `24.5`, expected u16"),
        both(terminal(R"({"action":7})"), "invalid value: integer `7`, expected variant index 0 <= i < 7"),
        both(terminal(R"({"action":"metadata","expected_name":"a","name":"b","expected_group":1})"),
             "missing field `group`"),
        both(terminal(R"(["stop",1])"), "invalid length 1, expected 0 elements in sequence"),
        both(terminal(R"({"action":"stop","rows":1})"), kOk),
        both(start + R"("args":[],"save":1})", "invalid type: integer `1`, expected a boolean"),
        both(start + R"("args":[],"save":"true"})", "invalid type: string \"true\", expected a boolean"),
        both(start + R"("args":["-l",3],"save":true})", "invalid type: integer `3`, expected a string"),
        both(start + R"("args":null,"save":true})", "invalid type: unit value, expected a sequence"),
        both(R"({"operation":"pause_workspace","roles":[]})", kOk),
        both(R"({"operation":"pause_workspace","roles":[[5,2],[6,0]]})", kOk),
        both(R"({"operation":"pause_workspace","roles":[[5]]})", "invalid length 1, expected a tuple of size 2"),
        both(R"({"operation":"pause_workspace","roles":[[5,2,1]]})", "invalid length 3, expected 2 elements in sequence"),
        both(R"({"operation":"pause_workspace","roles":[5]})", "invalid type: integer `5`, expected a tuple of size 2"),
        both(R"({"operation":"delete_workspace","expected_revision":"r1","force":true})",
             "unknown field `force`, expected `expected_revision`"),
        split(R"({"operation":"terminal","terminal":7,"terminal":8,"action":{"action":"stop"}})",
              "duplicate field `terminal`", kOk),
        both(R"(["terminal",7])", "invalid length 1, expected struct variant Action::Terminal with 2 elements"),
        both(R"(["workspace_settings","n","d"])",
             "invalid length 2, expected struct variant Action::WorkspaceSettings with 3 elements"),
        both(R"(["start_terminal",1,"n","sh",[],true])",
             "invalid length 5, expected struct variant Action::StartTerminal with 6 elements"),
    });
}

TEST(RemoteWorkspaceActions, ReadValues) {
    EXPECT_EQ(read_variant<Action::Room>(room(R"({"action":"tidy","note":1})")).action, RoomAction{RoomAction::Tidy{}});
    // Index 2 is `seats` after `create` and `rename`. Group 4 and count 6 differ, so an exchange
    // of the two would show.
    EXPECT_EQ(read_variant<Action::Room>(room(R"({"action":2,"group":4,"count":6})")).action,
              (RoomAction{RoomAction::Seats{4, 6}}));
    // The array form may be nested: the outer array holds an inner one for the action, and that
    // one holds the frame. Whole numbers in the frame are read as floats.
    EXPECT_EQ(read_variant<Action::Room>(R"(["room","r1",["place",4,[10,20,300,200.5]]])"),
              (Action::Room{"r1", RoomAction{RoomAction::Place{4, {10.0f, 20.0f, 300.0f, 200.5f}}}}));
    EXPECT_EQ(read_variant<Action::Terminal>(terminal(R"({"action":"input","bytes":[108,115,13]})")).action,
              (TerminalAction{TerminalAction::Input{{108, 115, 13}}}));
    // The largest 16-bit size is kept whole, with rows before columns.
    EXPECT_EQ(read_variant<Action::Terminal>(terminal(R"({"action":"resize","rows":65535,"cols":80})")).action,
              (TerminalAction{TerminalAction::Resize{65535, 80}}));
    // Each pair keeps its order, and a second number of 0 is accepted like any other.
    EXPECT_EQ(read_variant<Action::PauseWorkspace>(R"({"operation":"pause_workspace","roles":[[5,2],[6,0]]})").roles,
              (std::vector<std::pair<std::uint64_t, std::uint64_t>>{{5, 2}, {6, 0}}));
}

TEST(RemoteWorkspaceActions, WrittenForms) {
    const Action stop{Action::Terminal{7, TerminalAction{TerminalAction::Stop{}}}};
    // Three levels use similar words: the operation `terminal`, the field `terminal` with the
    // number 7, and the inner tag under `action`. The expected text fixes which goes where.
    EXPECT_EQ(write_action_compact(stop), R"({"operation":"terminal","terminal":7,"action":{"action":"stop"}})");
    EXPECT_EQ(read_both(write_action_compact(stop)), stop);
    // Empty arguments and a false flag are both values that could be taken for missing; the text
    // below has to show them.
    const Action start{Action::StartTerminal{1, "n", "sh", {}, false, "r"}};
    // The empty list is written as [] and false as false. The reader needs both keys, so leaving
    // them out would make the written command unreadable.
    EXPECT_EQ(write_action_compact(start),
              R"({"operation":"start_terminal","group":1,"name":"n","executable":"sh","args":[],"save":false,)"
              R"("expected_revision":"r"})");
    EXPECT_EQ(read_both(write_action_compact(start)), start);
    // A pair is written as a two-element array, the same form the reader demands.
    EXPECT_EQ(write_action_compact(Action{Action::PauseWorkspace{{{5, 2}}}}),
              R"({"operation":"pause_workspace","roles":[[5,2]]})");
    // Frame numbers are written as floating point, so 10 comes out as 10.0. Reading accepts either
    // spelling.
    EXPECT_EQ(write_action_compact(Action{Action::Room{"r", RoomAction{RoomAction::Place{4, {10, 20, 300, 200.5f}}}}}),
              R"({"operation":"room","expected_revision":"r","action":{"action":"place","group":4,)"
              R"("frame":[10.0,20.0,300.0,200.5]}})");
}

// ---- manager, task, plan and collaboration actions

std::string role_with(const std::string& members) {
    // Takes one or more members as raw text and closes the object. Callers separate several
    // members with commas but add no brace.
    return R"({"operation":"role","expected_revision":2,)" + members + "}";
}
// The scope is the only member given, so the agent and policy are missing. Both are optional in
// the object form, which is why the rows built with this can succeed.
std::string role_scope(const std::string& scope) { return role_with(R"("scope":)" + scope); }
// Gives no revision, which the object form allows; the command then reads with none.
std::string plan(const std::string& action) {
    return R"({"operation":"plan","name":"notes","action":)" + action + "}";
}
// Leaves out the optional task revision and puts the state last, so that a row can supply it as a
// word, a number or a map.
std::string delivery(const std::string& state) {
    return R"({"operation":"delivery","delivery":9,"retry":false,"reason":"r","expected_state":)" + state + "}";
}

TEST(RemoteManagerActions, Refusals) {
    // The nine state names in the order the message lists them. A state is a plain word and not a
    // tagged record, so these positions can't be used as numbers.
    const std::string states =
        "expected one of `queued`, `dispatching`, `sent`, `accepted`, `finished`, `failed`, `cancelled`, "
        "`uncertain`, `cancelling`";
    const std::string task_field = R"({"operation":"task_field","task":5,"expected_revision":6,"field":)";
    const std::string link = R"({"operation":"link_existing_plan","task":5,"expected_revision":6,"name":"p",)";
    // A complete manager command, used once alone and once beside an extra member. The extra
    // member belongs to the outer action, so the error names `command` as the expected field.
    const std::string help = R"({"op":"request_help","task_id":7,"reason":"stuck"})";
    // Scopes, plan actions and manager commands are tagged records, so their tag may be an index;
    // a delivery state is a plain word, and the number 3 is refused for it. A scope ignores
    // unknown members, as the accepted `note` shows, but `append` names its one field and refuses
    // others. A delivery needs its reason whether `retry` is true or false. Scope and plan indexes
    // start at 0, so 2 is the first bad scope and 3 the first bad plan action.
    check({
        both(R"({"operation":"role_running","agent":7,"expected_revision":3,"running":true})", kOk),
        both(R"({"operation":"role_running","agent":7,"expected_revision":3})", "missing field `running`"),
        both(R"({"operation":"role_running","expected_revision":3})", "missing field `agent`"),
        both(role_scope(R"({"scope":"workspace","workspace_id":4})"), kOk),
        both(role_with(R"("scope":{"scope":"workspace","workspace_id":4},"agent":null,"policy":null)"), kOk),
        both(role_scope(R"({"scope":"group","workspace_id":4})"), "missing field `group_id`"),
        both(role_scope(R"({"scope":"group","workspace_id":4,"group_id":9,"note":"x"})"), kOk),
        both(role_scope(R"(["group",4,9])"), kOk),
        both(role_scope(R"({"scope":1,"workspace_id":4,"group_id":9})"), kOk),
        both(role_scope(R"({"scope":2,"workspace_id":4})"),
             "invalid value: integer `2`, expected variant index 0 <= i < 2"),
        both(role_scope(R"("workspace")"),
             "invalid type: string \"workspace\", expected internally tagged enum ManagerScope"),
        both(role_scope(R"({"scope":"room","workspace_id":4})"),
             "unknown variant `room`, expected `workspace` or `group`"),
        both(role_scope(R"(["group",4])"),
             "invalid length 1, expected struct variant ManagerScope::Group with 2 elements"),
        both(R"(["role",{"scope":"workspace","workspace_id":4},2])",
             "invalid length 2, expected struct variant Action::Role with 4 elements"),
        both(R"(["role",{"scope":"workspace","workspace_id":4},2,null,null])", kOk),
        both(delivery(R"("queued")"), kOk),
        both(delivery(R"({"queued":null})"), kOk),
        both(delivery(R"("Queued")"), "unknown variant `Queued`, " + states),
        both(delivery("3"), "invalid type: integer `3`, expected string or map"),
        both(delivery(R"({"queued":null,"sent":null})"), "invalid value: map, expected map with a single key"),
        both(R"({"operation":"delivery","delivery":9,"expected_state":"sent","retry":true})", "missing field `reason`"),
        both(R"({"operation":"delivery","delivery":9,"expected_state":"sent","retry":false})", "missing field `reason`"),
        both(task_field + R"("description"})", kOk),
        both(task_field + R"("acceptance_criteria","title":""})", kOk),
        both(task_field + R"("criteria"})", "unknown variant `criteria`, expected `description` or `acceptance_criteria`"),
        both(plan(R"({"action":"delete"})"), kOk),
        both(plan(R"({"action":"delete","content":"x"})"), kOk),
        both(plan(R"({"action":"write"})"), "missing field `content`"),
        both(plan(R"({"action":"append","content":"x","extra":1})"), "unknown field `extra`, expected `content`"),
        both(plan(R"(["append","x"])"), kOk),
        both(plan(R"(["delete","x"])"), "invalid length 1, expected 0 elements in sequence"),
        both(plan(R"({"action":2})"), kOk),
        both(plan(R"({"action":3})"), "invalid value: integer `3`, expected variant index 0 <= i < 3"),
        both(plan(R"("delete")"), "invalid type: string \"delete\", expected internally tagged enum PlanAction"),
        both(plan(R"({"action":"move"})"), "unknown variant `move`, expected one of `write`, `append`, `delete`"),
        both(plan(R"(["write"])"), "invalid length 0, expected struct variant PlanAction::Write with 1 element"),
        both(R"({"operation":"plan"})", "missing field `name`"),
        both(R"({"operation":"plan","name":"notes"})", "missing field `action`"),
        both(link + R"("role":"evidence","requirement":"supporting"})", kOk),
        both(link + R"("role":"evidence","requirement":"optional"})",
             "unknown variant `optional`, expected `required` or `supporting`"),
        both(link + R"("role":"evidence"})", "missing field `requirement`"),
        both(link + R"("requirement":"required"})", "missing field `role`"),
        both(R"({"operation":"link_existing_plan","expected_revision":6,"name":"p","role":"evidence","requirement":"required"})",
             "missing field `task`"),
        both(R"({"operation":"recover_field_plan","name":"p","plan_revision":"r","relink":1})",
             "invalid type: integer `1`, expected a boolean"),
        both(R"({"operation":"collaboration","expected_revision":5,"graph":{}})",
             "invalid type: integer `5`, expected a string"),
        both(R"({"operation":"collaboration","expected_revision":"r","graph":{}})", kOk),
        // The graph's links and rules keep their own key rules inside an action.
        both(R"({"operation":"collaboration","expected_revision":"r","graph":{"links":[{"from":1,"to":2,"label":"l"}],)"
             R"("rules":[{"link":{"from":1,"to":2,"label":"l"},"text":"t","trigger":"approved"}]}})",
             kOk),
        both(R"({"operation":"collaboration","expected_revision":"r","graph":{"links":[{"from":1,"to":2,"label":"l"},)"
             R"({"from":2,"to":1,"label":"m","weight":3}]}})",
             "unknown field `weight`, expected one of `from`, `to`, `label`, `kind`, `from_role`, `to_role`"),
        both(R"({"operation":"collaboration","expected_revision":"r","graph":{"rules":[)"
             R"({"link":{"from":1,"to":2,"label":"l"},"text":"t","trigger":"approved","note":1}]}})",
             "unknown field `note`, expected one of `link`, `text`, `trigger`, `max_attempts`"),
        both(R"({"operation":"collaboration","expected_revision":"r","graph":{"links":null}})",
             "invalid type: unit value, expected a sequence"),
        both(R"({"operation":"manager","command":)" + help + "}", kOk),
        both(R"({"operation":"manager","command":)" + help + R"(,"note":1})", "unknown field `note`, expected `command`"),
        both(R"(["manager"])", "invalid length 0, expected struct variant Action::Manager with 1 element"),
        both(R"({"operation":"manager","command":"request_help"})",
             "invalid type: string \"request_help\", expected internally tagged enum ManagerCommand"),
        both(R"({"operation":"manager","command":{"op":6,"task_id":7,"reason":"stuck"}})", kOk),
    });
}

// The shared value rules of these variants: unsigned 64-bit integers, booleans,
// optional fields in the array form, repeated keys and extra elements.
TEST(RemoteManagerActions, ValueRulesOfTheFields) {
    // The agent comes last without a value, so a row supplies the raw number and the closing
    // brace.
    const std::string running = R"({"operation":"role_running","expected_revision":3,"running":true,"agent":)";
    // Optional fields can be missing in an object but not in an array. A delivery without its null
    // puts `true` where a task revision is expected, and a plan without its null puts the inner
    // action where the revision string belongs; the errors speak of those types and not of a
    // missing element. 1.0 is refused for an unsigned field just as 1.5 is.
    check({
        both(running + "18446744073709551615}", kOk),
        both(running + "0}", kOk),
        both(running + "-1}", "invalid value: integer `-1`, expected u64"),
        both(running + "1.5}", "invalid type: floating point `1.5`, expected u64"),
        both(running + R"("7"})", "invalid type: string \"7\", expected u64"),
        both(running + "null}", "invalid type: unit value, expected u64"),
        // A parsed value holds each key once; only the text sees the repeat.
        Row{R"({"operation":"role_running","agent":7,"agent":8,"expected_revision":3,"running":true})",
            "duplicate field `agent`", kOk},
        both(R"({"operation":"role_running","agent":7,"expected_revision":3,"running":"true"})",
             "invalid type: string \"true\", expected a boolean"),
        both(R"({"operation":"role_running","agent":7,"expected_revision":3,"running":true,"Agent":1})",
             "unknown field `Agent`, expected one of `agent`, `expected_revision`, `running`"),
        both(R"(["role_running",7,3,true])", kOk),
        both(R"(["role_running",7,3,true,1])", "invalid length 4, expected 3 elements in sequence"),
        both(R"(["delivery",9,"sent",null,true,""])", kOk),
        both(R"(["delivery",9,"sent",true,""])", "invalid type: boolean `true`, expected u64"),
        both(R"(["delivery",9,"sent",null,true])",
             "invalid length 4, expected struct variant Action::Delivery with 5 elements"),
        both(R"(["task_field",5,6,"description"])",
             "invalid length 3, expected struct variant Action::TaskField with 4 elements"),
        both(R"(["plan","notes",null,["delete"]])", kOk),
        both(R"(["link_existing_plan",5,6,"p","evidence"])",
             "invalid length 4, expected struct variant Action::LinkExistingPlan with 5 elements"),
        both(R"(["recover_field_plan","p","r",false])", kOk),
        both(R"({"operation":"recover_field_plan","name":"p","plan_revision":"r","relink":null})",
             "invalid type: unit value, expected a boolean"),
        both(R"(["collaboration","r",{}])", kOk),
        both(R"(["collaboration","r"])", "invalid length 1, expected struct variant Action::Collaboration with 2 elements"),
        both(running + "1e3}", "invalid type: floating point `1000.0`, expected u64"),
        both(running + "1.0}", "invalid type: floating point `1.0`, expected u64"),
        both(delivery(R"({"queued":{}})"), kOk),
        both(delivery(R"({"queued":1})"), "invalid type: integer `1`, expected unit"),
        both(R"({"operation":"link_existing_plan","task":5,"expected_revision":6,"name":"p","role":"spec",)"
             R"("requirement":"required"})",
             "unknown variant `spec`, expected one of `implementation_spec`, `deliverable`, `evidence`"),
        // The optional revision still holds its place, so the plan action stands where it is read.
        both(R"(["plan","notes",["delete"]])", "invalid type: sequence, expected a string"),
    });
}

TEST(RemoteManagerActions, ReadValues) {
    // Shares workspace 4 with the group scope below, so the two differ by variant and group number
    // and not by workspace.
    const manager::ManagerScope workspace{manager::WorkspaceScope{4}};
    const manager::ManagerScope group{manager::GroupScope{4, 9}};
    EXPECT_EQ(read_variant<Action::Role>(role_scope(R"({"scope":"workspace","workspace_id":4})")),
              (Action::Role{workspace, 2, std::nullopt, std::nullopt}));
    // Explicit nulls must give the same result as the missing members in the check before.
    EXPECT_EQ(read_variant<Action::Role>(
                  role_with(R"("scope":{"scope":"workspace","workspace_id":4},"agent":null,"policy":null)")),
              (Action::Role{workspace, 2, std::nullopt, std::nullopt}));
    // Three spellings of one scope: by name with an ignored extra member, as an array, and by
    // index 1. Each must give workspace 4 and group 9.
    for (const char* scope : {R"({"scope":"group","workspace_id":4,"group_id":9,"note":"x"})", R"(["group",4,9])",
                              R"({"scope":1,"workspace_id":4,"group_id":9})"}) {
        EXPECT_EQ(read_variant<Action::Role>(role_scope(scope)).scope, group) << scope;
    }
    // The state is given as a map with one key, and the task revision is missing. The comparison
    // covers the whole record, so both must come out right.
    EXPECT_EQ(read_variant<Action::Delivery>(delivery(R"({"queued":null})")),
              (Action::Delivery{9, manager::DeliveryState::Queued, std::nullopt, false, "r"}));
    const std::string task_field = R"({"operation":"task_field","task":5,"expected_revision":6,"field":)";
    // No title was sent, so there is none. The next check sends an empty title, and that has to
    // stay distinct: a value is present although it has no characters.
    EXPECT_EQ(read_variant<Action::TaskField>(task_field + R"("description"})").title, std::nullopt);
    EXPECT_EQ(read_variant<Action::TaskField>(task_field + R"("acceptance_criteria","title":""})"),
              (Action::TaskField{5, 6, manager::TaskField::AcceptanceCriteria, std::string()}));
    // `delete` has no fields, so the `content` sent with it is dropped and not kept anywhere.
    EXPECT_EQ(read_variant<Action::Plan>(plan(R"({"action":"delete","content":"x"})")),
              (Action::Plan{"notes", std::nullopt, PlanAction{PlanAction::Delete{}}}));
    // Counting from 0, `write` is 0, `append` is 1 and `delete` is 2.
    EXPECT_EQ(read_variant<Action::Plan>(plan(R"({"action":2})")).action, PlanAction{PlanAction::Delete{}});
    EXPECT_EQ(read_variant<Action::Plan>(plan(R"(["append","x"])")).action, PlanAction{PlanAction::Append{"x"}});
    // The command's own tag is `op`, and it may also be given as a number: 6 selects the help
    // request.
    EXPECT_EQ(read_variant<Action::Manager>(R"({"operation":"manager","command":{"op":6,"task_id":7,"reason":"s"}})")
                  .command,
              (manager::ManagerCommand{manager::RequestHelpCommand{7, "s"}}));
}

TEST(RemoteManagerActions, WrittenForms) {
    const Action role{Action::Role{manager::ManagerScope{manager::WorkspaceScope{4}}, 2, std::nullopt, std::nullopt}};
    // Inside the member `scope` the tag is again called `scope`, so the word appears twice in a
    // row. The two empty optional members are written as null at the end.
    EXPECT_EQ(write_action_compact(role),
              R"({"operation":"role","scope":{"scope":"workspace","workspace_id":4},"expected_revision":2,)"
              R"("agent":null,"policy":null})");
    const Action write{Action::Plan{"notes", std::nullopt, PlanAction{PlanAction::Write{"text"}}}};
    // The revision is written as null before the action, in the same place that the array form
    // keeps for it.
    EXPECT_EQ(write_action_compact(write),
              R"({"operation":"plan","name":"notes","expected_revision":null,"action":{"action":"write","content":"text"}})");
    EXPECT_EQ(write_action_compact(Action{Action::Manager{manager::ManagerCommand{manager::RequestHelpCommand{7, "s"}}}}),
              R"({"operation":"manager","command":{"op":"request_help","task_id":7,"reason":"s"}})");
}

// Each variant reader takes what follows the tag: the other members in their
// order (a repeat is still there to refuse) or the further elements.
TEST(RemoteManagerActions, VariantReadersTakeTheContentAfterTheTag) {
    // Builds objects that may hold a key twice. Parsing can't supply these, because a parsed
    // object keeps one value per key, and the refusal of repeats in buffered content would then go
    // untested.
    auto held = [](std::vector<std::pair<std::string, json::Value>> members) {
        std::vector<json::Object::Entry> entries;
        // The list was passed by value, so its values can be moved out. The keys are copied into
        // the entries.
        for (auto& [key, value] : members) entries.emplace_back(key, std::move(value));
        return json::Value(json::Object::from_sorted(std::move(entries)));
    };
    // Generic because each reader returns its own result type; all are reduced to the success word
    // or the error text. Nothing is cut off, since these readers work on values and give no
    // position.
    auto outcome = [](const auto& read) { return read ? std::string(kOk) : read.error(); };
    // Dereferences without a check, so the texts passed in must be valid JSON. What is wrong with
    // them must be wrong for the reader and not for the parser.
    auto parsed = [](const char* text) { return *json::parse(text); };
    // Holds the outcome already turned into a string, not the input. The readers run while the
    // table is built, and the loop below only compares.
    struct Case {
        std::string read;
        std::string expected;
    };
    // The tag has been taken off before these readers run, so "[7,3]" has length 2 of the 3 fields
    // wanted, and the shape error names the variant instead of the tagged enum. The functions that
    // read a whole plan action are the exception: they get the tag and must find it themselves. A
    // repeat is refused in nested content too, as the double `content` inside a plan shows.
    const Case cases[] = {
        {outcome(read_action_role_running_variant(parsed(R"({"agent":7,"expected_revision":3,"running":true})"))), kOk},
        {outcome(read_action_role_running_variant(parsed("[7,3,true]"))), kOk},
        {outcome(read_action_role_running_variant(parsed("[7,3]"))),
         "invalid length 2, expected struct variant Action::RoleRunning with 3 elements"},
        {outcome(read_action_role_running_variant(held({{"agent", 7}, {"agent", 8}, {"expected_revision", 3},
                                                        {"running", true}}))),
         "duplicate field `agent`"},
        {outcome(read_action_role_running_variant(parsed(R"("x")"))),
         "invalid type: string \"x\", expected struct variant Action::RoleRunning"},
        {outcome(read_action_role_variant(parsed(R"({"scope":["group",4,9],"expected_revision":2})"))), kOk},
        {outcome(read_action_role_variant(parsed(R"([{"scope":"workspace","workspace_id":4},2])"))),
         "invalid length 2, expected struct variant Action::Role with 4 elements"},
        {outcome(read_action_delivery_variant(parsed(R"({"delivery":9,"expected_state":"sent","retry":true})"))),
         "missing field `reason`"},
        {outcome(read_action_task_field_variant(parsed(R"({"task":5,"expected_revision":6,"field":"criteria"})"))),
         "unknown variant `criteria`, expected `description` or `acceptance_criteria`"},
        {outcome(read_action_plan_variant(parsed(R"({"name":"notes"})"))), "missing field `action`"},
        {outcome(read_action_plan_variant(held({{"name", "n"}, {"action", held({{"action", "write"}, {"content", "a"},
                                                                              {"content", "b"}})}}))),
         "duplicate field `content`"},
        {outcome(read_action_link_existing_plan_variant(
             parsed(R"({"task":5,"expected_revision":6,"name":"p","role":"evidence","requirement":"optional"})"))),
         "unknown variant `optional`, expected `required` or `supporting`"},
        {outcome(read_action_recover_field_plan_variant(parsed(R"(["p","r",1])"))),
         "invalid type: integer `1`, expected a boolean"},
        {outcome(read_action_collaboration_variant(parsed(R"({"expected_revision":5,"graph":{}})"))),
         "invalid type: integer `5`, expected a string"},
        {outcome(read_action_manager_variant(parsed(R"({"command":{"op":6,"task_id":7,"reason":"s"},"note":1})"))),
         "unknown field `note`, expected `command`"},
        {outcome(read_manager_scope_workspace_variant(parsed(R"({"workspace_id":4,"note":"x"})"))), kOk},
        {outcome(read_manager_scope_group_variant(parsed(R"({"workspace_id":4})"))), "missing field `group_id`"},
        {outcome(read_manager_scope_group_variant(parsed("[4,9,1]"))), "invalid length 3, expected 2 elements in sequence"},
        {outcome(read_plan_action(parsed(R"({"action":2})"))), kOk},
        {outcome(read_plan_action(parsed(R"("delete")"))),
         "invalid type: string \"delete\", expected internally tagged enum PlanAction"},
        {outcome(read_plan_action(held({{"action", "delete"}, {"action", "delete"}}))), "duplicate field `action`"},
        {outcome(read_plan_action_write_variant(parsed("[]"))),
         "invalid length 0, expected struct variant PlanAction::Write with 1 element"},
        {outcome(read_plan_action_append_variant(parsed(R"({"content":"x","extra":1})"))),
         "unknown field `extra`, expected `content`"},
    };
    for (const Case& c : cases) EXPECT_EQ(c.read, c.expected);

    // The scope comes after the revision and carries its tag as index 1, yet the result has
    // workspace 4, group 9 and revision 2. The missing agent and policy stay empty.
    EXPECT_EQ(*read_action_role_variant(parsed(R"({"expected_revision":2,"scope":{"scope":1,"workspace_id":4,"group_id":9}})")),
              (Action::Role{manager::ManagerScope{manager::GroupScope{4, 9}}, 2, std::nullopt, std::nullopt}));
    EXPECT_EQ(*read_plan_action(parsed(R"(["append","x"])")), PlanAction{PlanAction::Append{"x"}});
    // This reader gets no tag at all, so the first element is already the workspace.
    EXPECT_EQ(*read_manager_scope_group_variant(parsed("[4,9]")), (manager::GroupScope{4, 9}));
}

// A repeated key deep inside a command read from its text is refused wherever it stands.
TEST(RemoteManagerActions, RepeatsInsideNestedRecordsAreRefusedFromText) {
    // In each row the text path stops at the repeat, while the value path succeeds because parsing
    // has merged the two. The scope row repeats the same number, 9, so even an equal value isn't
    // excused. The last row has the repeat at the outer level for comparison.
    check({
        split(plan(R"({"action":"write","content":"a","content":"b"})"), "duplicate field `content`", kOk),
        split(plan(R"({"action":"delete","action":"delete"})"), "duplicate field `action`", kOk),
        split(role_scope(R"({"scope":"group","workspace_id":4,"group_id":9,"group_id":9})"),
              "duplicate field `group_id`", kOk),
        split(R"({"operation":"task_field","task":5,"task":5,"expected_revision":6,"field":"description"})",
              "duplicate field `task`", kOk),
    });
}

// ---- the manager policy and the collaboration graph inside commands

std::string policy_of(const std::string& policy) {
    // Places a policy in an otherwise valid role command, so an error can come from the policy
    // alone. The helper that it calls adds the closing brace.
    return role_with(R"("scope":{"scope":"workspace","workspace_id":4},"policy":)" + policy);
}
// Takes the graph as raw JSON, which lets rows pass arrays, null or a string where an object is
// usual.
std::string graph_of(const std::string& graph) {
    return R"({"operation":"collaboration","expected_revision":"r","graph":)" + graph + "}";
}
// Eleven of the twelve policy members, without braces and without `max_peer_hops`. Rows can close
// it as it is to test the missing member, or add a twelfth of their own.
const std::string kPolicyHead =
    R"("instructions":"i","mode":"on_demand","objective_task_id":5,"allowed_templates":[1],"max_active_workers":2,)"
    R"("max_turns_per_run":3,"max_turns_per_minute":4,"retry_attempts":1,"daily_turn_allowance":9,)"
    R"("schedule_minutes":null,"require_review":false)";
// The same eleven fields by position, with the bracket left open. The objective is null and the
// template list empty here, unlike in the object text above, so the two can be told apart in the
// results.
const std::string kPolicyArray = R"(["i","on_demand",null,[],2,3,4,1,9,null,false)";

TEST(RemoteCommandRecords, PolicyRefusals) {
    // The full list of names is part of the unknown-field message, so adding or moving a policy
    // field means changing this text as well.
    const std::string keys =
        "expected one of `instructions`, `mode`, `objective_task_id`, `allowed_templates`, `max_active_workers`, "
        "`max_turns_per_run`, `max_turns_per_minute`, `retry_attempts`, `daily_turn_allowance`, `schedule_minutes`, "
        "`require_review`, `max_peer_hops`";
    // Lacks both `instructions` and `mode`. The error names `instructions`, because the first
    // missing field in order is reported, whatever order the members came in.
    const std::string without_mode =
        R"("objective_task_id":5,"allowed_templates":[1],"max_active_workers":2,"max_turns_per_run":3,)"
        R"("max_turns_per_minute":4,"retry_attempts":1,"daily_turn_allowance":9,"require_review":false)";
    // Only the last field, `max_peer_hops`, may be cut from the array: eleven elements pass, ten
    // fail and thirteen are too many. It may be missing but not null, since it is a plain 8-bit
    // number with a fallback; 255 is its largest value. The two optional fields
    // `objective_task_id` and `schedule_minutes` may be missing from an object, yet need their
    // null in an array. 4294967296 is one more than a 32-bit number can hold.
    check({
        both(policy_of("{" + kPolicyHead + R"(,"max_peer_hops":255})"), kOk),
        both(policy_of("{" + kPolicyHead + R"(,"max_peer_hops":256})"), "invalid value: integer `256`, expected u8"),
        both(policy_of("{" + kPolicyHead + "}"), kOk),
        both(policy_of("{" + without_mode + "}"), "missing field `instructions`"),
        both(policy_of(R"(["i","on_demand",null,[],4294967296,3,4,1,9,null,false])"),
             "invalid value: integer `4294967296`, expected u32"),
        both(policy_of("{" + kPolicyHead + R"(,"label":"x"})"), "unknown field `label`, " + keys),
        // A key of invalid UTF-8 is refused by the text reader; in buffered content its name shows U+FFFD.
        split(policy_of("{" + kPolicyHead + ",\"hops\xFF\":1}"), "invalid unicode code point",
              "unknown field `hops\xEF\xBF\xBD`, " + keys),
        both(policy_of(kPolicyArray + "]"), kOk),
        both(policy_of(kPolicyArray + ",8]"), kOk),
        both(policy_of(R"(["i","on_demand",null,[],2,3,4,1,9,null])"),
             "invalid length 10, expected struct ManagerPolicy with 12 elements"),
        both(policy_of(kPolicyArray + ",8,1]"), "invalid length 13, expected 12 elements in sequence"),
        both(policy_of(R"("policy")"), "invalid type: string \"policy\", expected struct ManagerPolicy"),
        both(policy_of(R"(["i","sometimes",null,[],2,3,4,1,9,null,false])"),
             "unknown variant `sometimes`, expected one of `on_demand`, `until_complete`, `always_available`"),
        both(policy_of(R"(["i",1,null,[],2,3,4,1,9,null,false])"), "invalid type: integer `1`, expected string or map"),
        both(policy_of(R"(["i",{"on_demand":null,"until_complete":null},null,[],2,3,4,1,9,null,false])"),
             "invalid value: map, expected map with a single key"),
        both(policy_of(R"(["i",{"on_demand":{}},null,null,2,3,4,1,9,null,false])"),
             "invalid type: unit value, expected a sequence"),
        both(policy_of(R"(["i","on_demand",null,[],-1,3,4,1,9,null,false])"),
             "invalid value: integer `-1`, expected u32"),
        both(policy_of(R"(["i","on_demand",null,[],2,3,4,1,9,null,1])"), "invalid type: integer `1`, expected a boolean"),
        both(policy_of(R"({"instructions":"i","mode":"on_demand","allowed_templates":[],"max_active_workers":2,)"
                       R"("max_turns_per_run":3,"max_turns_per_minute":4,"retry_attempts":1,"daily_turn_allowance":9,)"
                       R"("require_review":false})"),
             kOk),
        both(policy_of("{" + kPolicyHead + R"(,"max_peer_hops":null})"), "invalid type: unit value, expected u8"),
        both(policy_of(R"(["i","on_demand",null,[],2,3,4,1,9,null,false,null])"),
             "invalid type: unit value, expected u8"),
        both(policy_of(R"({"instructions":"i"})"), "missing field `mode`"),
        both(policy_of("true"), "invalid type: boolean `true`, expected struct ManagerPolicy"),
    });
}

TEST(RemoteCommandRecords, PolicyValues) {
    const auto full = read_variant<Action::Role>(policy_of("{" + kPolicyHead + "}"));
    // Fatal, because each line after it reaches into the optional policy.
    ASSERT_TRUE(full.policy.has_value());
    // The key wasn't sent, so the reader supplies 8. The objective on the next line was sent as 5,
    // and the schedule was sent as null.
    EXPECT_EQ(full.policy->max_peer_hops, 8);
    EXPECT_EQ(full.policy->objective_task_id, 5u);
    EXPECT_EQ(full.policy->schedule_minutes, std::nullopt);
    const auto eleven = read_variant<Action::Role>(policy_of(kPolicyArray + "]"));
    ASSERT_TRUE(eleven.policy.has_value());
    // The eleven-element array gets the same fallback of 8 as the object with the missing key.
    EXPECT_EQ(eleven.policy->max_peer_hops, 8);
    EXPECT_EQ(eleven.policy->objective_task_id, std::nullopt);
    EXPECT_TRUE(eleven.policy->allowed_templates.empty());
    // Gives each of the last three fields a value unlike the other samples: schedule 7, review
    // required and 0 hops. The mode is a map with an empty map as its value.
    const auto word = read_variant<Action::Role>(policy_of(R"(["i",{"always_available":{}},null,[],2,3,4,1,9,7,true,0])"));
    ASSERT_TRUE(word.policy.has_value());
    EXPECT_EQ(word.policy->mode, manager::ManagerMode::AlwaysAvailable);
    EXPECT_EQ(word.policy->schedule_minutes, 7u);
    // A 0 that was sent stays 0. The fallback of 8 applies to a missing field, not to a zero.
    EXPECT_EQ(word.policy->max_peer_hops, 0);

    // Leaves out the objective, the schedule and the hops altogether, where the earlier samples
    // sent null for some of them.
    const auto absent = read_variant<Action::Role>(policy_of(
        R"({"instructions":"i","mode":"until_complete","allowed_templates":[3,1],"max_active_workers":2,)"
        R"("max_turns_per_run":3,"max_turns_per_minute":4,"retry_attempts":1,"daily_turn_allowance":9,)"
        R"("require_review":true})"));
    ASSERT_TRUE(absent.policy.has_value());
    EXPECT_EQ(absent.policy->objective_task_id, std::nullopt);
    EXPECT_EQ(absent.policy->schedule_minutes, std::nullopt);
    EXPECT_EQ(absent.policy->max_peer_hops, 8);
    // Every key is written, in order, a missing value as null.
    const std::string written = write_action_compact(Action{absent});
    // Looks for the policy's complete text within the command. The two braces after the 8 close
    // the policy and the command, which fixes the hops as the last member. The templates stay in
    // the order 3, 1 and aren't sorted.
    EXPECT_NE(written.find(R"("policy":{"instructions":"i","mode":"until_complete","objective_task_id":null,)"
                           R"("allowed_templates":[3,1],"max_active_workers":2,"max_turns_per_run":3,)"
                           R"("max_turns_per_minute":4,"retry_attempts":1,"daily_turn_allowance":9,)"
                           R"("schedule_minutes":null,"require_review":true,"max_peer_hops":8}})"),
              std::string::npos)
        << written;
    // The written text has nulls and an 8 where the input had nothing, and it still reads as the
    // same action.
    EXPECT_EQ(read_both(written), Action{absent});
}

TEST(RemoteCommandRecords, GraphRefusals) {
    // Used for agent specialties and for the roles at both ends of a link, which read the same set
    // of words.
    const std::string specialties =
        "expected one of `orchestrator`, `planner`, `builder`, `writer`, `reviewer`, `explorer`, `watcher`, `advisor`";
    // Agent ids appear as map keys, so they are text that must be the plain decimal form: "0" and
    // "7" pass, "07" and "+7" are refused although they denote a number, and 18446744073709551616
    // is one too large. All four parts of the graph may be missing, even in the array form, but
    // none may be null. A link's kind may be a number, while a rule's trigger may not. With the
    // keys "x" and "07" the error is about "07", because the digit 0 sorts before x.
    check({
        both(graph_of("{}"), kOk),
        both(graph_of("[]"), kOk),
        both(graph_of(R"([{"7":["planner"]}])"), kOk),
        both(graph_of("[{},[],[],{},1]"), "invalid length 5, expected 4 elements in sequence"),
        both(graph_of(R"({"specialties":{"7":[]}})"), kOk),
        both(graph_of(R"({"specialties":{"07":["builder"]}})"), "Noncanonical agent map key"),
        both(graph_of(R"({"specialties":{"+7":["builder"]}})"), "Noncanonical agent map key"),
        both(graph_of(R"({"specialties":{"x":[]}})"), "invalid digit found in string"),
        both(graph_of(R"({"specialties":{"-1":[]}})"), "invalid digit found in string"),
        both(graph_of(R"({"specialties":{"":[]}})"), "cannot parse integer from empty string"),
        both(graph_of(R"({"specialties":{"18446744073709551616":[]}})"), "number too large to fit in target type"),
        both(graph_of(R"({"specialties":{"0":[]}})"), kOk),
        both(graph_of(R"({"specialties":{"7":"builder"}})"), "invalid type: string \"builder\", expected a sequence"),
        both(graph_of(R"({"specialties":null})"), "invalid type: unit value, expected a map"),
        both(graph_of(R"({"links":null})"), "invalid type: unit value, expected a sequence"),
        both(graph_of(R"({"specialties":{"7":["architect"]}})"), "unknown variant `architect`, " + specialties),
        both(graph_of(R"({"positions":{"3":{"group":1,"x":10,"y":20}}})"), kOk),
        both(graph_of(R"({"positions":{"3":{"group":1,"x":70000,"y":20}}})"),
             "invalid value: integer `70000`, expected u16"),
        both(graph_of(R"({"positions":{"3":{"group":1,"x":10,"y":20},"03":{"group":1,"x":0,"y":0}}})"),
             "Noncanonical agent map key"),
        both(graph_of(R"({"layout":{}})"),
             "unknown field `layout`, expected one of `specialties`, `links`, `rules`, `positions`"),
        both(graph_of(R"("graph")"), "invalid type: string \"graph\", expected struct Graph"),
        both(graph_of(R"({"links":[{"from":1,"to":2,"label":"","kind":2}]})"),
             "invalid value: integer `2`, expected variant index 0 <= i < 2"),
        both(graph_of(R"({"links":[[1,2,"",true]]})"), "invalid type: boolean `true`, expected string or map"),
        // A word in buffered content: a string, or a map of one key whose value is null or an empty map.
        both(graph_of(R"({"links":[[1,2,"",{"handoff":{}}],[1,3,"",{"handoff":null}],[1,4,"","handoff"]]})"), kOk),
        both(graph_of(R"({"links":[[1,2,"",{"handoff":1}]]})"), "invalid type: integer `1`, expected unit"),
        both(graph_of(R"({"links":[[1,2,"",{"handoff":[]}]]})"), "invalid type: sequence, expected unit"),
        both(graph_of(R"({"links":[[1,2,"",{}]]})"), "invalid value: map, expected map with a single key"),
        both(graph_of(R"({"links":[[1,2,"",{"handoff":null,"collaborate":null}]]})"),
             "invalid value: map, expected map with a single key"),
        both(graph_of(R"({"links":[[1,2,"","handoffs"]]})"),
             "unknown variant `handoffs`, expected `collaborate` or `handoff`"),
        both(graph_of(R"({"links":[{"from":1,"to":2,"label":"","to_role":{"reviewer":{}}}]})"), kOk),
        both(graph_of(R"({"links":[{"from":1,"to":2,"label":"","from_role":{"Reviewer":null}}]})"),
             "unknown variant `Reviewer`, " + specialties),
        both(graph_of(R"({"rules":[{"link":[1,2,""],"text":"t","trigger":{"approved":{}}}]})"), kOk),
        both(graph_of(R"({"rules":[{"link":[1,2,""],"text":"t","trigger":{"approved":false}}]})"),
             "invalid type: boolean `false`, expected unit"),
        both(graph_of(R"({"rules":[{"link":[1,2,"",1],"text":"t","trigger":1}]})"),
             "invalid type: integer `1`, expected string or map"),
        both(R"({"operation":"collaboration","expected_revision":"r"})", "missing field `graph`"),
        both(graph_of(R"({"rules":null})"), "invalid type: unit value, expected a sequence"),
        both(graph_of(R"({"positions":null})"), "invalid type: unit value, expected a map"),
        both(graph_of(R"({"positions":[]})"), "invalid type: sequence, expected a map"),
        both(graph_of("null"), "invalid type: unit value, expected struct Graph"),
        split(graph_of(R"({"specialties":{"7":["builder"]},"specialties":{"8":[]}})"), "duplicate field `specialties`",
              kOk),
        both(graph_of(R"([null])"), "invalid type: unit value, expected a map"),
        // Values are read before any key, and keys are then taken in byte order.
        both(graph_of(R"({"specialties":{"x":[],"7":["architect"]}})"), "unknown variant `architect`, " + specialties),
        both(graph_of(R"({"specialties":{"x":[],"07":[]}})"), "Noncanonical agent map key"),
        both(graph_of(R"({"specialties":{"9":[],"+":[]}})"), "invalid digit found in string"),
        both(graph_of(R"({"specialties":{"7":[],"":[]}})"), "cannot parse integer from empty string"),
        both(graph_of(R"({"specialties":{"18446744073709551615":[]}})"), kOk),
        both(graph_of(R"({"specialties":{"7":[{"builder":null},{"writer":{}}]}})"), kOk),
        both(graph_of(R"({"specialties":{"7":[{}]}})"), "invalid value: map, expected map with a single key"),
        both(graph_of(R"({"specialties":{"7":[1]}})"), "invalid type: integer `1`, expected string or map"),
    });
}

TEST(RemoteCommandRecords, GraphValues) {
    using storage::Specialty;
    // An empty array equals a default graph, so each missing part is simply empty.
    EXPECT_EQ(read_variant<Action::Collaboration>(graph_of("[]")).graph, storage::Graph{});
    // A single array element fills the first part, the specialties; the check below shows that the
    // other three stay empty.
    const auto first = read_variant<Action::Collaboration>(graph_of(R"([{"7":["planner"]}])")).graph;
    EXPECT_EQ(first.specialties.at(storage::AgentId{7}), storage::SpecialtySet{Specialty::Planner});
    EXPECT_TRUE(first.links.empty() && first.rules.empty() && first.positions.empty());

    // The repeated builder collapses into one entry, as with the roles of an agent action.
    const auto twice =
        read_variant<Action::Collaboration>(graph_of(R"({"specialties":{"7":["builder","reviewer","builder"]}})"));
    EXPECT_EQ(twice.graph.specialties.at(storage::AgentId{7}), (storage::SpecialtySet{Specialty::Builder, Specialty::Reviewer}));
    // The collapsed set is also what gets written, so the repeat doesn't come back.
    EXPECT_NE(write_action_compact(Action{twice}).find(R"("7":["builder","reviewer"])"), std::string::npos);
    // The agent is stored with an empty set and isn't dropped. Looking it up with at() would throw
    // if the entry were missing.
    EXPECT_TRUE(read_variant<Action::Collaboration>(graph_of(R"({"specialties":{"7":[]}})")).graph.specialties.at(storage::AgentId{7}).empty());

    // Written as text, "12" sorts before "5", but the stored map is ordered by number. Agent 5
    // therefore comes first.
    const auto ordered = read_variant<Action::Collaboration>(graph_of(R"({"specialties":{"5":[],"12":["writer"]}})"));
    ASSERT_EQ(ordered.graph.specialties.size(), 2u);
    EXPECT_EQ(ordered.graph.specialties.begin()->first, storage::AgentId{5});
    EXPECT_EQ(std::next(ordered.graph.specialties.begin())->first, storage::AgentId{12});

    // A link's kind may be given by its number: 0 collaborate, 1 handoff.
    const auto numbered = read_variant<Action::Collaboration>(
        graph_of(R"({"links":[{"from":1,"to":2,"label":"a","kind":1},[1,3,"b",0]],"rules":[[[1,2,"a",1],"t","approved",null]]})"));
    // The checks below index the list, so the count must be right first. The first link is given
    // as an object and the second as an array.
    ASSERT_EQ(numbered.graph.links.size(), 2u);
    EXPECT_EQ(numbered.graph.links[0].kind, storage::LinkKind::Handoff);
    EXPECT_EQ(numbered.graph.links[1].kind, storage::LinkKind::Collaborate);
    ASSERT_EQ(numbered.graph.rules.size(), 1u);
    // The rule's link is an array of four elements and the graph's link an object with four
    // members. Both leave out the two roles, and they must be equal.
    EXPECT_EQ(numbered.graph.rules[0].link, numbered.graph.links[0]);
    // Although the kind was read as the number 1, it is written as a word. Numbers are an accepted
    // input form, not an output form.
    EXPECT_NE(write_action_compact(Action{numbered}).find(R"("label":"a","kind":"handoff")"), std::string::npos);

    // The position's key is text and its group a number; both end up as typed ids. The coordinates
    // 10 and 20 differ so that an exchange would be seen.
    const auto placed =
        read_variant<Action::Collaboration>(graph_of(R"({"positions":{"3":{"group":1,"x":10,"y":20}}})"));
    EXPECT_EQ(placed.graph.positions.at(storage::AgentId{3}), (storage::Placement{storage::GroupId{1}, 10, 20}));
}

}  // namespace
}  // namespace vantoril::workspace_net
