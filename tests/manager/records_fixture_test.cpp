// A manager-state.json holding every record kind reads and writes back byte for
// byte; remote command receipts digest one canonical text.
#include <gtest/gtest.h>

#include <string>

#include "json/record.h"
#include "json/text_reader.h"
#include "json/writer.h"
#include "manager/manager_records.h"
#include "support/files.h"

namespace vantoril::manager {
namespace {

std::string fixture(const char* name) {
    return test::read_file(std::string(VANTORIL_SOURCE_DIR) + "/tests/manager/fixtures/" + name);
}

TEST(ManagerStateFixture, ReadsAndWritesBackByteIdentical) {
    const std::string text = fixture("manager-state.json");
    ASSERT_FALSE(text.empty());
    auto r = read_manager_snapshot(text);
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(write_manager_snapshot(*r), text);
    const ManagerSnapshot& s = *r;
    // Every section and every variant the fixture is meant to hold.
    EXPECT_FALSE(s.peer_inboxes.empty() || s.handoffs.receipts.empty() || s.handoffs.cursors.empty() ||
                 s.remote_commands.empty() || s.groups.empty() || s.managers.empty() || s.agents.empty() ||
                 s.templates.empty() || s.tasks.empty() || s.task_step_journals.empty() || s.deliveries.empty() ||
                 s.outcomes.empty() || s.pending_events.empty() || s.audit.empty() || s.quarantined.empty() ||
                 s.launches.empty() || s.peer_hops.empty() || s.receipts.empty() || s.receipt_tombstones.empty() ||
                 s.receipt_namespaces.empty() || s.payload_diagnostics.empty());
    ASSERT_EQ(s.tasks.size(), 3u);
    EXPECT_EQ(s.tasks[0].result->provenance.value.index(), 0u);
    EXPECT_EQ(s.tasks[1].result->provenance.value.index(), 1u);
    EXPECT_EQ(s.tasks[2].result->provenance.value.index(), 2u);
    ASSERT_EQ(s.launches.size(), 3u);
    const std::size_t effects[] = {1, 0, 2};  // LaunchWorker, Dispatch, NeedsAttention
    for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(s.launches[i].effect.value.index(), effects[i]) << i;
    EXPECT_EQ(s.managers[0].scope.value.index(), 1u);
    EXPECT_EQ(s.managers[1].scope.value.index(), 0u);
    EXPECT_EQ(s.next_audit_sequence, 18446744073709551615ULL);
    EXPECT_EQ(s.managers[0].utc_day, -1);
    EXPECT_EQ(s.remote_commands[0].digest, command_digest(s.remote_commands[0].command));
    // The user's review is stored as reviewer 0 and reads as no reviewer agent.
    EXPECT_EQ(s.tasks[0].last_review->reviewer_id, std::nullopt);
    // Pretty and compact forms of the same snapshot agree.
    auto again = json::read_record_from_text<ManagerSnapshot>(json::write_to_text(s, json::TextForm::Compact));
    ASSERT_TRUE(again.ok()) << again.error();
    EXPECT_EQ(write_manager_snapshot(*again), text);
}

TEST(ManagerStateFixture, ParsedValuePathReadsTheSameSnapshot) {
    const std::string text = fixture("manager-state.json");
    auto from_text = read_manager_snapshot(text);
    ASSERT_TRUE(from_text.ok()) << from_text.error();
    auto value = json::parse(text);
    ASSERT_TRUE(value.ok()) << value.error();
    auto from_value = json::read_from_value<ManagerSnapshot>(*value);
    ASSERT_TRUE(from_value.ok()) << from_value.error();
    from_value->plans = PlanIndex{};
    EXPECT_EQ(*from_value, *from_text);
    // The value writer gives the same document with its keys sorted.
    EXPECT_EQ(json::write_to_value(*from_text), *value);
}

TEST(RemoteCommandReceipt, DigestIsTakenOverOneCanonicalText) {
    const char* received[] = {
        R"({"version":1,"id":"cmd-1","workspace":"ws-remote","incarnation":"inc-2",)"
        R"("action":{"operation":"pause_workspace","workspace_id":1,"roles":[[5,2]]}})",
        " {\n  \"action\": { \"roles\": [ [5, 2] ], \"workspace_id\": 1, \"operation\": \"pause_workspace\" },\n"
        "  \"incarnation\": \"inc-2\", \"workspace\": \"ws-remote\", \"id\": \"cmd-1\", \"version\": 1 }\n",
        R"([1 , "cmd-1", "ws-remote", "inc-2", {"workspace_id": 1, "operation": "pause_workspace", "roles": [[5, 2]]}])",
    };
    const std::string canonical =
        R"({"action":{"operation":"pause_workspace","roles":[[5,2]],"workspace_id":1},"id":"cmd-1",)"
        R"("incarnation":"inc-2","version":1,"workspace":"ws-remote"})";
    const std::string digest = "d3cb92aabb8ec32ad7d3dc38230c48f4cfe6f23fb6b11ff22369259b5fa4af51";  // its SHA-256
    for (int i = 0; i < 3; ++i) {
        auto c = json::read_record_from_text<Command>(received[i]);
        ASSERT_TRUE(c.ok()) << c.error();
        EXPECT_EQ(canonical_command_text(*c), canonical) << received[i];
        EXPECT_EQ(command_digest(*c), digest) << received[i];
    }
    // The fixture's receipt was made from the same command.
    auto s = read_manager_snapshot(fixture("manager-state.json"));
    ASSERT_TRUE(s.ok()) << s.error();
    EXPECT_EQ(s->remote_commands[0].digest, digest);
}

TEST(RemoteCommandReceipt, CommandAndReceiptForms) {
    struct Case {
        std::string input;
        std::string error;
    };
    auto command_error = [](const std::string& text) {
        auto r = json::read_record_from_text<Command>(text);
        return r ? std::string("ok") : r.error().substr(0, r.error().rfind(" at line "));
    };
    for (const auto& c : {
             Case{R"({"version": 65535, "id": "i", "workspace": "w", "incarnation": "n", "action": {}})", "ok"},
             Case{R"({"version": 65536, "id": "i", "workspace": "w", "incarnation": "n", "action": {}})",
                  "invalid value: integer `65536`, expected u16"},
             Case{R"({"version": 1, "id": "i", "workspace": "w", "action": {}})", "missing field `incarnation`"},
             Case{R"({"version": 1, "incarnation": "n", "action": {}})", "missing field `id`"},
             Case{R"({"version": 1, "id": "i", "workspace": "w", "incarnation": "n", "action": {}, "x": 1})",
                  "unknown field `x`, expected one of `version`, `id`, `workspace`, `incarnation`, `action`"},
             Case{R"([1, "i", "w", "n"])", "invalid length 4, expected struct Command with 5 elements"},
             Case{R"([1, "i", "w", "n", {}, 1])", "trailing characters"},
         }) {
        EXPECT_EQ(command_error(c.input), c.error) << c.input;
    }
    auto receipt_error = [](const std::string& text) {
        auto r = json::read_record_from_text<Receipt>(text);
        return r ? std::string("ok") : r.error().substr(0, r.error().rfind(" at line "));
    };
    const std::string head = R"("principal": "p", "device": "d", "workspace": 1, "remote_workspace": "r", "id": "i",)"
                             R"( "digest": "x", "command": [1, "i", "w", "n", null])";
    for (const auto& c : {
             Case{"{" + head + R"(, "outcome": "accepted", "detail": "Durable acceptance pending"})", "ok"},
             Case{"{" + head + R"(, "outcome": {"queued": null}, "detail": "", "prompt_binding": null})", "ok"},
             Case{"{" + head + R"(, "outcome": "Accepted", "detail": ""})",
                  "unknown variant `Accepted`, expected one of `accepted`, `executing`, `queued`, `completed`, "
                  "`refused`, `failed`, `uncertain`"},
             Case{"{" + head + R"(, "outcome": "accepted", "detail": "", "note": 1})",
                  "unknown field `note`, expected one of `principal`, `device`, `workspace`, `remote_workspace`, "
                  "`id`, `digest`, `command`, `payload_retained`, `prompt_binding`, `outcome`, `detail`"},
             Case{"{" + head + R"(, "outcome": "accepted", "detail": null})", "invalid type: null, expected a string"},
             Case{R"(["p", "d", 1, "r", "i", "x", [1, "i", "w", "n", null], true, null])",
                  "invalid length 9, expected struct Receipt with 11 elements"},
             Case{R"(["p", "d", 1, "r", "i", "x", [1, "i", "w", "n", null], false, "b", "failed", "d"])", "ok"},
             Case{R"(["p", "d", 1, "r", "i", "x", [1, "i", "w", "n", null], true, null, "failed", "d", 1])",
                  "trailing characters"},
             Case{R"({"workspace": -1, "principal": "p"})", "invalid value: integer `-1`, expected u64"},
             Case{R"({"workspace": 1.5})", "invalid type: floating point `1.5`, expected u64"},
             Case{R"({"workspace": "1"})", "invalid type: string \"1\", expected u64"},
             Case{"{" + head + R"(, "outcome": "accepted", "detail": "", "device": "e"})", "duplicate field `device`"},
             Case{"{" + head + R"(, "outcome": "accepted", "detail": "", "payload_retained": null})",
                  "invalid type: null, expected a boolean"},
             Case{"{" + head + R"(, "command": [1, "i", "w", "n"], "outcome": "accepted", "detail": ""})",
                  "duplicate field `command`"},
             Case{R"({"principal": "p", "device": "d", "workspace": 1, "remote_workspace": "r", "id": "i",)"
                  R"( "digest": "x", "command": [1, "i", "w", "n"], "outcome": "accepted", "detail": ""})",
                  "invalid length 4, expected struct Command with 5 elements"},
             // Several keys missing: the first in written order is named.
             Case{R"({"detail": "", "outcome": "accepted", "id": "i", "device": "d"})", "missing field `principal`"},
             Case{"{" + head + R"(, "detail": ""})", "missing field `outcome`"},
         }) {
        EXPECT_EQ(receipt_error(c.input), c.error) << c.input;
    }
    auto r = json::read_record_from_text<Receipt>("{" + head + R"(, "outcome": "accepted", "detail": ""})");
    ASSERT_TRUE(r.ok());
    EXPECT_TRUE(r->payload_retained);
    EXPECT_NE(json::write_to_text(*r, json::TextForm::Compact).find(R"("payload_retained":true,"prompt_binding":null,)"),
              std::string::npos);
    // A missing prompt binding and a null one read alike, and both write null.
    auto null_binding =
        json::read_record_from_text<Receipt>("{" + head + R"(, "prompt_binding": null, "outcome": "accepted", "detail": ""})");
    ASSERT_TRUE(null_binding.ok());
    EXPECT_EQ(*null_binding, *r);
    auto queued = json::read_record_from_text<Receipt>("{" + head + R"(, "outcome": {"queued": null}, "detail": ""})");
    ASSERT_TRUE(queued.ok());
    EXPECT_EQ(queued->outcome, ReceiptState::Queued);
}

}  // namespace
}  // namespace vantoril::manager
