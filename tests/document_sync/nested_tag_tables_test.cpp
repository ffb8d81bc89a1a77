// The tags of enums that stand inside buffered content (a command's action, a
// stream message's change and record, a delta's patches, a sync request): the tag
// key, the variant names in index order, a name matched exactly and an index
// below the count.
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "document_sync/document_batch.h"
#include "document_sync/document_patch.h"
#include "document_sync/document_selector.h"
#include "document_sync/stream_records.h"
#include "json/record.h"
#include "json/text_reader.h"
#include "manager/command_records.h"
#include "manager/manager_records.h"
#include "workspace_net/remote_actions.h"

namespace vantoril::document_sync::nested_tag_tables {
namespace {

// Pairs the descriptor the reader really uses with a hand-written expectation. The descriptor is
// held by reference, so it has to outlive the row.
struct Table {
    const char* enumeration;
    const json::EnumDesc& desc;
    std::string_view tag;
    std::vector<std::string_view> names;
};

// The null pointer carries nothing but a type: it selects the json_enum overload for E, so an
// overload found this way must not dereference its argument.
template <class E> const json::EnumDesc& desc_of() { return json_enum(static_cast<E*>(nullptr)); }

// The position of a name is its expected wire index. RoomAction lists "create" first and "delete"
// sixth, so index 5 has to mean "delete". Reordering names here, or variants in an enum, changes
// what a numeric tag selects.
std::vector<Table> tables() {
    using namespace workspace_net;
    // The number of names in a row has to agree with the count passed by hand to check_tag_values
    // further down, for example 40 for Action and 3 for PlanAction.
    return {
        {"Action", desc_of<Action>(), "operation",
         {"agent_specialties", "agent_placement", "collaboration", "account_policy", "agent_startup", "saved_agent",
          "forget_terminal_profile", "provider_session", "delete_workspace", "agent_presentation",
          "archive_completed", "recover_field_plan", "link_existing_plan", "task_field", "pause_workspace",
          "template_from_agent", "register_connection", "switch_account", "provider_maintenance",
          "enable_queued_work", "retire_agent", "workspace_settings", "start_terminal", "delivery", "cancel_launch",
          "resume_history", "start_agent", "connection", "room", "plan", "plugin_panel", "provider_setting",
          "terminal", "message", "manager", "role", "role_running", "agent_control", "task_control", "approval"}},
        {"ProviderSessionAction", desc_of<ProviderSessionAction>(), "action",
         {"acp_create", "acp_retry", "retry_resume", "create", "disable_coordination"}},
        {"ConnectionAction", desc_of<ConnectionAction>(), "action",
         {"pair", "reconnect", "disconnect", "forget", "close_session", "deny", "remove", "regrant"}},
        {"RoomAction", desc_of<RoomAction>(), "action", {"create", "rename", "seats", "place", "tidy", "delete"}},
        {"PlanAction", desc_of<PlanAction>(), "action", {"write", "append", "delete"}},
        {"TerminalAction", desc_of<TerminalAction>(), "action",
         {"activity", "metadata", "restart", "remove", "input", "resize", "stop"}},
        {"ManagerCommand", desc_of<manager::ManagerCommand>(), "op",
         {"create_task", "assign_task", "launch_worker", "send_message", "submit_result", "review_result",
          "request_help", "cancel_task", "amend_task", "task_lifecycle", "plan_link", "plan_status"}},
        {"ManagerScope", desc_of<manager::ManagerScope>(), "scope", {"workspace", "group"}},
        {"Document", desc_of<Document>(), "surface",
         {"notifications", "git_changes", "git_diff", "manager", "workspace", "conversation", "diagnostics",
          "provider", "approvals", "plans", "plan", "terminal", "connections", "folders", "plugin", "image"}},
        {"Change", desc_of<Change>(), "operation", {"upsert", "remove"}},
        {"Record", desc_of<Record>(), "kind", {"room", "agent", "task", "manager"}},
        {"Patch", desc_of<Patch>(), "op", {"set", "delete", "splice", "text"}},
        {"Request", desc_of<SyncRequest>(), "operation", {"subscribe", "ack", "unsubscribe", "history"}},
    };
}

// Rebuilds the tail of the unknown-variant message. Two names give `upsert` or `remove`, while
// three give one of `write`, `append`, `delete`. It is meant for two names or more, as the tables
// have.
std::string listed(const std::vector<std::string_view>& names) {
    if (names.size() == 2) return "`" + std::string(names[0]) + "` or `" + std::string(names[1]) + "`";
    std::string out = "one of ";
    // The opening backtick travels with the separator, so the first name gets no comma before it.
    for (std::size_t i = 0; i < names.size(); ++i) out += (i ? ", `" : "`") + std::string(names[i]) + "`";
    return out;
}

// The tag read the way a nested enum is read inside buffered content.
template <class E> std::string held_outcome(const std::string& text) {
    // The prefix keeps malformed test input apart from a refused tag, which would otherwise both
    // come back as plain error text.
    auto parsed = json::parse(text);
    if (!parsed) return "parse: " + parsed.error();
    auto read = json::read_held_value<E>(std::move(*parsed));
    return read ? std::string("ok") : read.error();
}

// Checks each table in both directions: the descriptor's names against the list, then each listed
// name back to its index.
TEST(NestedTagTables, TagKeysAndVariantsInIndexOrder) {
    for (const Table& t : tables()) {
        SCOPED_TRACE(t.enumeration);
        EXPECT_EQ(t.desc.tag, t.tag);
        // Comparing the whole vector catches a variant that was added to the enum but not listed
        // here; the lookup loop below walks the listed names alone and would miss it.
        std::vector<std::string_view> names;
        for (const json::VariantDesc& v : t.desc.variants) names.push_back(v.name);
        EXPECT_EQ(names, t.names);
        for (std::size_t i = 0; i < t.names.size(); ++i)
            EXPECT_EQ(json::match_variant(t.desc, t.names[i]), static_cast<int>(i)) << t.names[i];
        // Exact names only: no case folding, no trimming.
        std::string upper(t.names[0]);
        // Works because the first name in each row starts with a lowercase ASCII letter: "create"
        // becomes "Create".
        upper[0] = static_cast<char>(upper[0] - 'a' + 'A');
        // A result of -1 means that no variant matched.
        EXPECT_EQ(json::match_variant(t.desc, upper), -1);
        EXPECT_EQ(json::match_variant(t.desc, std::string(t.names[0]) + " "), -1);
        // The refused word is quoted as it was given, followed by the names in index order, so
        // this also pins the order in the message.
        EXPECT_EQ(json::unknown_variant(t.desc, upper),
                  "unknown variant `" + upper + "`, expected " + listed(t.names));
    }
}

// Takes the number of variants, which is also the first index out of range. With 3 variants, index
// 3 must be refused with "0 <= i < 3".
template <class E> void check_tag_values(std::string_view tag, std::size_t count) {
    SCOPED_TRACE(json_enum(static_cast<E*>(nullptr)).name);
    // Left open on purpose: each check appends a value and the closing brace, as in {"action":
    // followed by 3 and }.
    const std::string key = "{\"" + std::string(tag) + "\":";
    const std::string n = std::to_string(count);
    EXPECT_EQ(held_outcome<E>(key + n + "}"),
              "invalid value: integer `" + n + "`, expected variant index 0 <= i < " + n);
    // In the array form the tag is the first element, and it must meet the same bound as in the
    // object form.
    EXPECT_EQ(held_outcome<E>("[" + n + "]"),
              "invalid value: integer `" + n + "`, expected variant index 0 <= i < " + n);
    // None of these is a name or an unsigned index. The start of the message differs with the kind
    // of value found, so just the shared ending is compared.
    for (const char* other : {"-1", "1.0", "true", "null", "[]", "{}"}) {
        const std::string got = held_outcome<E>(key + other + "}");
        EXPECT_NE(got.find(", expected variant identifier"), std::string::npos) << other << ": " << got;
    }
    // An empty object and an empty array both lack the tag and must name the same missing field.
    EXPECT_EQ(held_outcome<E>("{}"), "missing field `" + std::string(tag) + "`");
    EXPECT_EQ(held_outcome<E>("[]"), "missing field `" + std::string(tag) + "`");
}

// The counts are written out rather than taken from the descriptors, so a variant added to one of
// these enums fails here until its number is updated.
TEST(NestedTagTables, AnIndexAtTheCountOrANonIdentifierIsRefused) {
    using namespace workspace_net;
    check_tag_values<Action>("operation", 40);
    check_tag_values<ProviderSessionAction>("action", 5);
    check_tag_values<ConnectionAction>("action", 8);
    check_tag_values<RoomAction>("action", 6);
    check_tag_values<PlanAction>("action", 3);
    check_tag_values<TerminalAction>("action", 7);
    check_tag_values<manager::ManagerCommand>("op", 12);
    // A role command's scope takes an index through its own table (remote actions
    // test); the stored scope's word is a name on every path.
    check_tag_values<Document>("surface", 16);
    check_tag_values<Change>("operation", 2);
    check_tag_values<Record>("kind", 4);
    check_tag_values<Patch>("op", 4);
    check_tag_values<SyncRequest>("operation", 4);
}

// Decoding must end in equal values whichever way the tag was written, not merely succeed both
// times.
TEST(NestedTagTables, IndexAndNameSelectTheSameVariant) {
    using workspace_net::RoomAction;
    // Index 5 is the sixth RoomAction name, "delete", whose other field here is the group.
    EXPECT_EQ(held_outcome<RoomAction>(R"({"action":5,"group":4})"), "ok");
    auto by_index = json::read_held_value<RoomAction>(json::parse(R"({"action":5,"group":4})").value());
    auto by_name = json::read_held_value<RoomAction>(json::parse(R"({"action":"delete","group":4})").value());
    ASSERT_TRUE(by_index && by_name);
    EXPECT_EQ(*by_index, *by_name);
    // The complete text for -1, of which check_tag_values compares the ending alone.
    EXPECT_EQ(held_outcome<RoomAction>(R"({"action":-1})"), "invalid type: integer `-1`, expected variant identifier");

    // After the tag, the array's elements fill the fields in order: 3 is the workspace and 8 the
    // group.
    auto scope = json::read_held_value<manager::ManagerScope>(json::parse(R"(["group",3,8])").value());
    ASSERT_TRUE(scope) << scope.error();
    // get_if yields null when another alternative is held, so the assertion has to come before the
    // reads through the pointer.
    const auto* group = std::get_if<manager::GroupScope>(&scope->value);
    ASSERT_NE(group, nullptr);
    EXPECT_EQ(group->workspace_id, 3u);
    EXPECT_EQ(group->group_id, 8u);
    // A two-variant enum takes the "or" wording, the same special case that `listed` handles.
    EXPECT_EQ(held_outcome<Change>(R"({"operation":"Upsert"})"),
              "unknown variant `Upsert`, expected `upsert` or `remove`");
}

}  // namespace
}  // namespace vantoril::document_sync::nested_tag_tables
