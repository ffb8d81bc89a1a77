/*
 * Gives handler tests an in-memory host and a started manager runtime that describe the same
 * workspace, rooms and agents. The host answers from plain containers, records the requests it
 * accepts and fires hooks through which a test can change state in the middle of a call. The
 * fixture seeds a snapshot, starts the runtime, opens a receipt namespace for each agent and then
 * fills the host to match. Calls it builds carry a key made from that namespace, so a test can run
 * a handler and then look up its receipt by actor and call id.
 */
#pragma once
// A window stand-in and a manager runtime for the tool handlers: workspace 1
// with rooms North (2) and South (3); agent 9 manages the workspace, agent 12
// room North; workers Ann (10, North) and Bob (11, South).
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "../../manager/runtime/runtime_support.h"
#include "base/digests.h"
#include "json/writer.h"
#include "manager/manager_receipts.h"
#include "storage/settings_json.h"
#include "support/json_text.h"
#include "tools/handlers/tool_commits.h"
#include "tools/handlers/tool_host.h"

namespace vantoril::tools::handlers::testing {

struct FakeHost : ToolHost {
    std::vector<DeskEntry> desk_list;
    std::vector<storage::Workspace> workspaces;
    bool writable = true;
    std::string save_refusal;
    int saves = 0;
    std::function<void()> on_save;
    EffectOutcome move_outcome;
    std::vector<MoveDeskCommand> moves;
    std::vector<AgentRun> interrupted, stopped;
    std::string interrupt_refusal;
    std::function<void()> before_request;  // before an interrupt or stop is carried out
    std::function<void()> on_request;      // after an interrupt or stop was asked for
    std::map<std::uint64_t, KeptAgent> kept;

    std::vector<DeskEntry> desks() const override { return desk_list; }
    // The pointer leads into the vector, so adding a workspace while a caller holds it may leave
    // it dangling.
    storage::Workspace* workspace(WorkspaceId id) override {
        for (storage::Workspace& w : workspaces)
            if (w.id.value() == id.value()) return &w;
        return nullptr;
    }
    bool settings_writable() const override { return writable; }
    Result<void> save_workspace_settings() override {
        // An empty refusal means the save succeeds. A refused save returns before the count, so
        // saves counts successes, and on_save already sees the new count.
        if (!save_refusal.empty()) return fail(save_refusal);
        ++saves;
        if (on_save) on_save();
        return {};
    }
    std::string workspace_revision(const storage::Workspace& w) const override {
        // The digest covers the collaboration block alone: renaming the workspace keeps the
        // revision.
        return base::fnv1a_hex_digest(json::write_compact(json::write_to_value(w.collaboration)));
    }
    EffectOutcome execute_move_desk_command(WorkspaceId, const MoveDeskCommand& command) override {
        // Recorded before the outcome is known, so a move that is answered with a failure is still
        // listed.
        moves.push_back(command);
        return move_outcome;
    }
    DeskEntry* find_desk(AgentRun run) {
        for (DeskEntry& d : desk_list)
            if (d.run() == run) return &d;
        return nullptr;
    }
    Result<void> interrupt_desk_turn(AgentRun desk) override {
        // The hook runs before the lookup, so a test can remove the desk here and have the request
        // end as not_found.
        if (before_request) before_request();
        if (!find_desk(desk)) return fail(FailureCode::not_found, "gone");
        if (!interrupt_refusal.empty()) return fail(interrupt_refusal);
        interrupted.push_back(desk);
        if (on_request) on_request();
        return {};
    }
    std::optional<KeptAgent> kept_agent(AgentId agent) const override {
        const auto found = kept.find(agent.value());
        return found == kept.end() ? std::nullopt : std::optional(found->second);
    }
    Result<void> stop_desk_session(AgentRun desk) override {
        if (before_request) before_request();
        // Looked up after the hook, because a hook that edits desk_list could invalidate an
        // earlier pointer.
        DeskEntry* at = find_desk(desk);
        if (!at) return fail(FailureCode::not_found, "gone");
        stopped.push_back(desk);
        // The desk stays in the list with its flag set, so a later lookup still finds it.
        at->stopped = true;
        if (on_request) on_request();
        return {};
    }
};

inline manager::AgentRecord named_agent(std::uint64_t id, std::uint64_t room, std::string name) {
    manager::AgentRecord a = manager::testing::live_agent(id, 1, room);
    a.display_name = std::move(name);
    return a;
}

struct HandlerFixture : manager::runtime::testing::RuntimeFixture {
    FakeHost host;
    std::map<std::uint64_t, std::string> namespaces;

    HandlerFixture() {
        manager::ManagerSnapshot s = manager::testing::base_state();
        s.groups = {{2, 1, "North"}, {3, 1, "South"}};
        s.agents = {named_agent(9, 2, "Boss"), named_agent(10, 2, "Ann"), named_agent(11, 3, "Bob"),
                    named_agent(12, 2, "Room boss")};
        s.managers = {manager::testing::workspace_manager(9), manager::testing::room_manager(12, 1, 2)};
        // Set before start takes the snapshot, so the runtime begins with both managers running.
        for (auto& m : s.managers) m.state = manager::ManagerRunState::Running;
        start(s);
        for (std::uint64_t agent : {9, 10, 11, 12})
            namespaces[agent] = *manager::open_receipt_namespace(rt->state, agent, "session-" + std::to_string(agent));
        // Copied after the namespaces are opened, so they count as already saved when the first
        // call arrives.
        rt->durable_state = rt->state;

        storage::Workspace w;
        w.id = storage::WorkspaceId{1};
        w.name = "Main";
        w.directory = (std::filesystem::path(dir.path()) / "workspace").string();
        std::filesystem::create_directories(w.directory);
        w.groups = {"North", "South"};
        // Same order as the names and same ids as the snapshot's groups: North is 2, South is 3.
        w.group_ids = {storage::GroupId{2}, storage::GroupId{3}};
        w.seats = {4, 4};
        host.workspaces.push_back(w);
        host.desk_list = {desk(9, "Boss"), desk(10, "Ann"), desk(11, "Bob"), desk(12, "Room boss")};
    }
    static DeskEntry desk(std::uint64_t agent, std::string name) {
        return DeskEntry{AgentId{agent}, 1, WorkspaceId{1}, false, std::move(name), providers::ProviderCli::Codex};
    }
    HandlerCaller caller(std::uint64_t agent = 9) const {
        // An agent that was not seeded has no namespace, and at() throws for it.
        return HandlerCaller{AgentId{agent}, 1, WorkspaceId{1}, namespaces.at(agent)};
    }
    HandlerCall call(std::string tool, std::string arguments, std::string call_id = "call-1",
                     std::uint64_t agent = 9) const {
        const std::string& ns = namespaces.at(agent);
        json::Value args = test::parse_json(arguments);
        // Written before args is moved into the call. Tool "t" with arguments {} gives ["t",{}].
        std::string canonical =
            json::write_compact(json::Value(json::Array{json::Value(tool), args}));
        return HandlerCall{call_id, tool, std::move(args), canonical, "native:" + ns + ":" + call_id};
    }
    bool has_receipt(std::uint64_t actor, const std::string& call_id) const {
        return std::holds_alternative<manager::ToolReceipt>(
            manager::find_tool_receipt(rt->state, actor, namespaces.at(actor), call_id).found);
    }
    // A change outside the manager state runs once its intent is saved, as
    // the window's dispatch runs it: again after each save.
    template <class Run>
    Result<json::Value> until_saved(Run run) {
        // Calls run at most four times with three settles between. Success or any other failure
        // returns at once, and the fourth busy answer is returned as it is, so a save that never
        // lands cannot loop forever.
        for (int saves = 0;; ++saves) {
            Result<json::Value> result = run();
            if (result || result.code() != FailureCode::busy || result.error() != kIntentSaving || saves == 3)
                return result;
            settle();
        }
    }
    std::optional<manager::ReceiptClass> receipt_class(std::uint64_t actor, const std::string& call_id) const {
        const auto found = manager::find_tool_receipt(rt->state, actor, namespaces.at(actor), call_id);
        // Yields null when the lookup holds something other than a receipt, which becomes an empty
        // optional.
        const auto* receipt = std::get_if<manager::ToolReceipt>(&found.found);
        return receipt ? std::optional(receipt->class_) : std::nullopt;
    }
    // Closes the storage gate as a recorded storage error does.
    void close_gate() { rt->storage_error = "disk full"; }
};

}  // namespace vantoril::tools::handlers::testing
