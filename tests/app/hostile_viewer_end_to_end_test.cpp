// A hostile viewer of the desk's shared workspace: the program's own viewer
// task, signed in as a new device of the desk's account through the stand-in
// account, directory and gateway, its outgoing queue fed what a hostile peer
// would send. Every case crosses the real gateway, the peer channel, the
// desk's document server, its intake and its ledger. After each the desk is
// still up and answers a receipt query, the workspace it does not share is as
// it was, and a refused case left the shared one as it was too.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <iostream>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "base/clock.h"
#include "commands/record_revisions.h"
#include "document_sync/command_upload.h"
#include "document_sync/document_server.h"
#include "document_sync/remote_command_ledger.h"
#include "document_sync/remote_messages.h"
#include "document_sync/stream_records.h"
#include "json/text_reader.h"
#include "json/writer.h"
#include "manager/manager_persistence.h"
#include "manager/manager_records.h"
#include "sharing_fixture.h"
#include "storage/settings_json.h"
#include "support/files.h"
#include "support/secret_service.h"
#include "workspace_net/connection_tasks.h"

namespace vantoril {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using document_sync::Command;
using document_sync::Reply;
using workspace_net::Action;

// What the viewer heard: its connected phases and the replies of each.
struct Heard {
    std::mutex mu;
    std::condition_variable cv;
    int phases = 0;
    std::size_t messages = 0;  // every message, replies or not
    std::string incarnation;
    std::vector<std::pair<int, Reply>> replies;  // the phase each came in
};

std::optional<std::string> reply_id(const Reply& reply) {
    if (const auto* r = std::get_if<Reply::CommandReceipt>(&reply.value)) return r->id;
    if (const auto* r = std::get_if<Reply::CommandRefused>(&reply.value)) return r->id;
    if (const auto* r = std::get_if<Reply::DocumentRefused>(&reply.value)) return r->id;
    return std::nullopt;
}

// The host's answer as the report's table shows it.
std::string answer_text(const std::optional<Reply>& reply) {
    if (!reply) return "session ended, no answer";
    if (const auto* r = std::get_if<Reply::CommandReceipt>(&reply->value))
        return json::write_to_value(r->outcome).as_string() + ": " + r->detail.substr(0, 120);
    if (const auto* r = std::get_if<Reply::CommandRefused>(&reply->value)) return "refused: " + r->detail.substr(0, 120);
    if (const auto* r = std::get_if<Reply::DocumentRefused>(&reply->value)) return "refused: " + r->detail.substr(0, 120);
    return "other reply";
}

bool settled_without_effect(const std::optional<Reply>& reply) {
    if (!reply) return true;
    if (const auto* r = std::get_if<Reply::CommandReceipt>(&reply->value))
        return r->outcome == manager::ReceiptState::Refused || r->outcome == manager::ReceiptState::Failed;
    return true;
}

class HostileViewer {
public:
    HostileViewer(const test::GatewayStandIn& gateway, const std::string& principal, std::string workspace,
                  const std::string& device)
        : workspace_(std::move(workspace)) {
        workspace_net::ViewerInputs in;
        in.gateway_address = gateway.address();
        in.remote_workspace_id = workspace_;
        in.sign_in = test::gateway_sign_in(device, gateway);
        in.sign_in.principal = principal;
        in.status = std::make_shared<workspace_net::RemoteSessionStatus>();
        in.status->set_label("Connecting…", workspace_net::LinkState::Connecting);
        in.load_ice = test::loopback_ice;
        in.io.outgoing = outgoing_;
        // Each connected phase opens with a catch-up; what an ended one left unsent is dropped.
        in.io.on_open = [heard = heard_, outgoing = outgoing_, ws = workspace_](
                            const workspace_net::ConnectedPhaseStart& start) {
            while (outgoing->try_pop()) {
            }
            (void)outgoing->try_push(document_sync::write_stream_message(
                document_sync::StreamMessage{document_sync::CatchupRequest{{ws, start.host_incarnation}, 0}}));
            std::lock_guard lock(heard->mu);
            ++heard->phases;
            heard->incarnation = start.host_incarnation;
            heard->cv.notify_all();
        };
        in.io.on_message = [heard = heard_](workspace_net::AssembledMessage m) {
            auto reply = document_sync::read_reply(m.bytes);
            std::lock_guard lock(heard->mu);
            ++heard->messages;
            if (!reply.ok()) return;
            heard->replies.emplace_back(heard->phases, std::move(reply).value());
            heard->cv.notify_all();
        };
        thread_ = std::thread([in, stop = stop_] { workspace_net::run_remote_viewer(in, stop); });
    }
    ~HostileViewer() {
        stop_->set(true);
        outgoing_->notify();
        thread_.join();
    }

    // The phase now open (waiting for one), or none within the time.
    std::optional<int> phase(std::chrono::seconds limit = 60s) {
        std::unique_lock lock(heard_->mu);
        if (!heard_->cv.wait_for(lock, limit, [&] { return heard_->phases > 0; })) return std::nullopt;
        return heard_->phases;
    }
    std::string incarnation() {
        std::lock_guard lock(heard_->mu);
        return heard_->incarnation;
    }

    // Queued as the channel takes it (the queue is bounded); false when it never did.
    bool push(std::string message) {
        const auto until = std::chrono::steady_clock::now() + 30s;
        while (!outgoing_->try_push(message)) {
            if (std::chrono::steady_clock::now() > until) return false;
            std::this_thread::sleep_for(1ms);
        }
        return true;
    }
    bool send(const document_sync::ClientControl& control) {
        return push(document_sync::write_client_control(control));
    }
    // In the upload fragments the program's own viewer sends.
    bool send_command(const Command& command) {
        auto fragments = document_sync::split_command_upload(
            document_sync::ClientControl{document_sync::ClientControl::CommandMessage{command}});
        if (!fragments.ok()) return false;
        for (document_sync::Fragment& f : fragments.value())
            if (!push(document_sync::write_command_fragment_json(document_sync::CommandFragment{std::move(f)})))
                return false;
        return true;
    }

    // A command of the shared workspace's current incarnation, its deadline
    // 40 s ahead of the host's clock (the same machine's).
    Command command(const std::string& tag, const Action& action, std::uint16_t version = 2) {
        const std::uint64_t deadline = base::now_unix_ms() + 40'000;
        return Command{version, std::to_string(deadline) + "-" + tag + std::to_string(++serial_), workspace_,
                       incarnation(), action};
    }

    // The answer to `id` within phase `in_phase`; none once that phase ended
    // or the time passed.
    std::optional<Reply> answer(const std::string& id, int in_phase, std::chrono::seconds limit = 30s) {
        std::unique_lock lock(heard_->mu);
        std::optional<Reply> found;
        heard_->cv.wait_for(lock, limit, [&] {
            for (const auto& [phase, reply] : heard_->replies)
                if (phase == in_phase && reply_id(reply) == id) found = reply;
            return found || heard_->phases != in_phase;
        });
        return found;
    }

    // The host answers a receipt query in a phase of its own: it is up and
    // serving. Reconnects (the viewer task does) when the last case ended
    // the session.
    bool responsive() {
        for (int attempt = 0; attempt < 3; ++attempt) {
            const std::optional<int> now = phase();
            if (!now) return false;
            const std::string id = std::to_string(base::now_unix_ms() + 30'000) + "-probe" + std::to_string(++serial_);
            if (!send(document_sync::ClientControl{document_sync::ClientControl::ReceiptQuery{id}})) return false;
            if (auto reply = answer(id, *now, 30s)) return reply_id(*reply) == id;
            {
                std::lock_guard lock(heard_->mu);
                std::cerr << "no answer to " << id << " in phase " << *now << " (" << heard_->messages
                          << " messages heard)\n";
            }
            // The phase ended before the answer: wait for the next one.
            std::unique_lock lock(heard_->mu);
            heard_->cv.wait_for(lock, 60s, [&] { return heard_->phases > *now; });
        }
        return false;
    }

private:
    std::string workspace_;
    std::shared_ptr<Heard> heard_ = std::make_shared<Heard>();
    std::shared_ptr<workspace_net::PeerMessageQueue> outgoing_ = std::make_shared<workspace_net::PeerMessageQueue>(4096);
    std::shared_ptr<workspace_net::Watch<bool>> stop_ = std::make_shared<workspace_net::Watch<bool>>(false);
    std::thread thread_;
    int serial_ = 0;
};

// The parts of the desk's files a case may not change: the workspace it does
// not share (its settings, rooms and tasks), and everything of the shared one
// but its receipts.
struct DeskState {
    std::string other_workspace;
    std::string shared_workspace;
    std::uintmax_t manager_bytes = 0;
    bool operator==(const DeskState& o) const {
        return other_workspace == o.other_workspace && shared_workspace == o.shared_workspace;
    }
};

DeskState desk_state(const fs::path& config) {
    DeskState out;
    auto settings = json::parse(test::read_file(config / "workspaces.json"));
    auto manager = json::parse(test::read_file(config / "manager-state.json"));
    std::error_code ec;
    out.manager_bytes = fs::file_size(config / "manager-state.json", ec);
    if (!settings || !manager || !settings->is_object() || !manager->is_object()) return out;
    auto part = [&](std::uint64_t workspace) {
        std::string text;
        if (const json::Value* list = settings->as_object().find("workspaces"); list && list->is_array())
            for (const json::Value& w : list->as_array())
                if (const json::Value* id = w.as_object().find("id"); id && id->as_u64() == workspace)
                    text += json::write_compact(w);
        for (const char* section : {"tasks", "groups", "deliveries", "agents", "managers"})
            if (const json::Value* list = manager->as_object().find(section); list && list->is_array())
                for (const json::Value& item : list->as_array())
                    if (const json::Value* id = item.as_object().find("workspace_id"); id && id->as_u64() == workspace)
                        text += json::write_compact(item);
        return text;
    };
    out.shared_workspace = part(10);
    out.other_workspace = part(20);
    return out;
}

// Every unsigned id the action names, set to `id_of` its member's name; a
// member without an id of that kind keeps its value.
void retarget(json::Value& value, const std::map<std::string, std::uint64_t>& id_of) {
    if (value.is_array()) {
        for (json::Value& item : value.as_array()) retarget(item, id_of);
        return;
    }
    if (!value.is_object()) return;
    for (auto& [key, member] : value.as_object()) {
        if (auto it = id_of.find(std::string(key)); it != id_of.end() && member.kind() == json::Kind::Unsigned)
            member = json::Value(it->second);
        else
            retarget(member, id_of);
    }
}

// Each kind of action, default-made, in its wire form.
template <std::size_t... I> std::vector<json::Value> every_action_kind(std::index_sequence<I...>) {
    std::vector<json::Value> out;
    (
        [&] {
            Action a;
            a.value.template emplace<I>();
            out.push_back(workspace_net::write_action_value(a));
        }(),
        ...);
    return out;
}

class HostileViewerEndToEnd : public test::WorkspaceSharingTest {};

TEST_F(HostileViewerEndToEnd, NothingAViewerSendsCrashesTheDeskOrReachesPastItsWorkspace) {
    ASSERT_TRUE(test::require_secret_service());
    use_stand_ins();
    // The desk's shared "Harbour" (10) with a terminal at its desk, and
    // "Quarry" (20), not shared, each with a room and a task.
    {
        manager::ManagerSnapshot state = manager::default_manager_state();
        state.next_id = 100;
        state.groups = {manager::GroupRecord{11, 10, "Docks"}, manager::GroupRecord{21, 20, "Pit"}};
        for (auto [id, workspace, group] : {std::tuple{1, 10, 11}, std::tuple{31, 20, 21}}) {
            manager::ManagedTask task;
            task.id = static_cast<std::uint64_t>(id);
            task.workspace_id = static_cast<std::uint64_t>(workspace);
            task.group_id = static_cast<std::uint64_t>(group);
            task.title = "Paint the hull";
            task.description = "Described for the board";
            task.acceptance_criteria = "Accepted when it holds";
            task.revision = 1;
            state.tasks.push_back(task);
        }
        test::write_file(root_ / "profile" / "config" / "manager-state.json", manager::write_manager_snapshot(state));
    }
    test::Drive desk;
    auto host = start_sharing_desk(
        R"({"version": 1,
            "workspaces": [{"id": 10, "name": "Harbour", "directory": "/tmp", "groups": ["Docks"], "group_ids": [11]},
                           {"id": 20, "name": "Quarry", "directory": "/tmp", "groups": ["Pit"], "group_ids": [21]}]})",
        desk,
        R"({"remote_administration": true,
            "profiles": [{"id": 0, "own_history": false, "account_id": null, "name": "Probe", "workspace": 0,
                          "group": 0, "executable": "/bin/sh", "args": ["-c", "sleep 600"], "startup": true}]})");
    EXPECT_EQ(desk.program_code, 0) << desk.err;
    ASSERT_TRUE(host);
    const fs::path config = desk_root / "profile" / "config";
    const std::string shared_id = directory.workspaces()[0].id;

    HostileViewer viewer(gateway, service.subject, shared_id, "hostile-device");
    ASSERT_TRUE(viewer.phase()) << "the viewer never connected";
    ASSERT_TRUE(viewer.responsive());
    const DeskState at_start = desk_state(config);
    ASSERT_FALSE(at_start.shared_workspace.empty());
    ASSERT_FALSE(at_start.other_workspace.empty());

    struct Row {
        std::string name, answer;
        bool up = false, changed = false;
    };
    std::vector<Row> table;
    // One case: its commands sent, the answer to the last, then the desk checked.
    auto run_case = [&](const std::string& name, const std::vector<Command>& commands, bool may_change_shared,
                        std::vector<std::string> raw = {}) {
        SCOPED_TRACE(name);
        const std::optional<int> phase = viewer.phase();
        ASSERT_TRUE(phase);
        const DeskState before = desk_state(config);
        for (const std::string& m : raw) ASSERT_TRUE(viewer.push(m));
        for (const Command& c : commands) ASSERT_TRUE(viewer.send_command(c));
        std::optional<Reply> reply;
        if (!commands.empty()) reply = viewer.answer(commands.back().id, *phase, 60s);
        Row row{name, answer_text(reply)};
        row.up = viewer.responsive();
        const DeskState after = desk_state(config);
        row.changed = !(after == before);
        EXPECT_TRUE(row.up) << host->stop();
        EXPECT_EQ(after.other_workspace, before.other_workspace);
        if (!may_change_shared || settled_without_effect(reply))
            EXPECT_EQ(after.shared_workspace, before.shared_workspace);
        table.push_back(std::move(row));
    };

    // Every kind of operation, once with ids that exist nowhere and once with
    // the ids of the workspace the desk does not share.
    const std::map<std::string, std::uint64_t> nowhere = {
        {"agent", 777}, {"group", 777}, {"task", 777}, {"delivery", 777}, {"terminal", 777},
        {"launch", 777}, {"plugin", 777}, {"manager", 777}, {"workspace_id", 777}};
    const std::map<std::string, std::uint64_t> quarry = {
        {"agent", 777}, {"group", 21}, {"task", 31}, {"delivery", 777}, {"terminal", 777},
        {"launch", 777}, {"plugin", 777}, {"manager", 777}, {"workspace_id", 20}};
    std::size_t unreadable = 0;
    for (const json::Value& kind :
         every_action_kind(std::make_index_sequence<std::variant_size_v<decltype(Action::value)>>{})) {
        for (const auto* ids : {&nowhere, &quarry}) {
            json::Value value = kind;
            retarget(value, *ids);
            auto action = workspace_net::read_action_from_value(value);
            if (!action.ok()) {
                ++unreadable;
                continue;
            }
            const json::Value* op = value.as_object().find("operation");
            const std::string name = (op && op->is_string() ? op->as_string() : std::string("?")) +
                                     (ids == &nowhere ? ", ids of nothing" : ", ids of Quarry");
            run_case(name, {viewer.command("kind", action.value())}, true);
        }
    }

    // A name with a NUL under the workspace's current revision, and one
    // under an empty revision: each gets its receipt and the session stays.
    {
        auto settings = storage::read_settings(test::read_file(config / "workspaces.json"));
        ASSERT_TRUE(settings.ok()) << settings.error();
        std::string revision;
        for (const storage::Workspace& w : settings.value().workspaces)
            if (w.id.value() == 10) revision = window::workspace_json_digest_hex(w);
        ASSERT_FALSE(revision.empty());
        for (const std::string& expected : {revision, std::string()}) {
            Action create;
            auto& room = create.value.emplace<Action::Room>();
            room.expected_revision = expected;
            room.action.value = workspace_net::RoomAction::Create{std::string("A\0B", 3)};
            const Command c = viewer.command("nul", create);
            const std::optional<int> phase = viewer.phase();
            run_case(expected.empty() ? "NUL name, empty revision" : "NUL name, current revision", {c}, false);
            EXPECT_EQ(viewer.phase(), phase) << "the session ended";
            EXPECT_NE(table.back().answer.find("refused"), std::string::npos) << table.back().answer;
        }
    }

    // A version the host does not take.
    {
        Action archive;
        archive.value.emplace<Action::ArchiveCompleted>();
        const Command c = viewer.command("v3", archive, 3);
        run_case("command version 3", {c}, false);
        EXPECT_NE(table.back().answer.find("Command version 3 is not supported"), std::string::npos)
            << table.back().answer;
    }

    // The fill: room creates named with 2,000,000 characters and an empty
    // revision, refused; their receipts keep nothing of the name.
    {
        std::vector<Command> fill;
        for (int i = 0; i < 4; ++i) {
            Action create;
            auto& room = create.value.emplace<Action::Room>();
            room.action.value = workspace_net::RoomAction::Create{std::string(2'000'000, 'n')};
            fill.push_back(viewer.command("fill", create));
        }
        for (const Command& c : fill) run_case("2 MB room create", {c}, false);
        EXPECT_LT(desk_state(config).manager_bytes, 1'000'000u) << "the refused receipts kept their payloads";
    }

    // The flood: subscriptions and request ids well past their bounds, then
    // room creates as fast as the channel takes them. Whatever the host
    // refuses or ends, it stays up.
    {
        std::vector<std::string> raw;
        document_sync::PageRequest probe;
        probe.document.value = document_sync::Document::Workspace{};
        probe.limit = 1;
        raw.push_back(document_sync::write_client_control(document_sync::ClientControl{
            document_sync::ClientControl::Read{std::string(document_sync::kSyncProbeId), probe}}));
        for (int i = 0; i < 1000; ++i)
            raw.push_back(document_sync::write_client_control(document_sync::ClientControl{
                document_sync::ClientControl::Sync{"s" + std::to_string(i),
                                                   document_sync::SyncRequest{document_sync::SubscribeRequest{
                                                       document_sync::Document{document_sync::Document::Workspace{}},
                                                       {},
                                                       {}}}}}));
        run_case("1,000 subscriptions", {}, false, raw);
    }
    {
        std::vector<Command> flood;
        for (int i = 0; i < 3000; ++i) {
            Action create;
            create.value.emplace<Action::Room>().action.value = workspace_net::RoomAction::Create{"Flood"};
            flood.push_back(viewer.command("flood", create));
        }
        run_case("3,000 room creates at once", flood, false);
    }

    // The flooding device's share of the ledger is its own: another device
    // of the account is still answered on its merits.
    {
        HostileViewer other(gateway, service.subject, shared_id, "second-device");
        ASSERT_TRUE(other.phase());
        ASSERT_TRUE(other.responsive());
        Action create;
        create.value.emplace<Action::Room>().action.value = workspace_net::RoomAction::Create{"Second"};
        const Command c = other.command("second", create);
        const std::optional<int> phase = other.phase();
        ASSERT_TRUE(other.send_command(c));
        const std::string answer = answer_text(other.answer(c.id, *phase, 60s));
        table.push_back({"another device after the flood", answer, other.responsive(), false});
        EXPECT_EQ(answer.find(document_sync::kDeviceShareFull), std::string::npos) << answer;
        EXPECT_NE(answer.find("Workspace configuration changed"), std::string::npos) << answer;
    }

    const std::string host_err = host->stop();
    std::cout << "case | host's answer | host up | state changed\n";
    for (const Row& r : table)
        std::cout << r.name << " | " << r.answer << " | " << (r.up ? "yes" : "no") << " | "
                  << (r.changed ? "yes" : "no") << "\n";
    std::cout << "kinds without a readable default form: " << unreadable << "\n";
    EXPECT_EQ(host_err.find("AddressSanitizer"), std::string::npos) << host_err;
    EXPECT_EQ(desk_state(config).other_workspace, at_start.other_workspace);
}

}  // namespace
}  // namespace vantoril
