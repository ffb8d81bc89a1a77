// An agent's quarryden_plugin register sent again under the same request ID,
// as a CLI re-sends a call it saw no answer to: over the desk's real
// loopback endpoint, with the plugins' real tool host and the manager's real
// state file, in the same window and after the window starts again.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <string>
#include <thread>

#include "core/window_state.h"
#include "desks/desk_board.h"
#include "desks/manager_service.h"
#include "desks/tool_dispatch.h"
#include "features/plugins/plugin_tool_service.h"
#include "json/text_reader.h"
#include "json/writer.h"
#include "manager/manager_persistence.h"
#include "manager/manager_receipts.h"
#include "manager/runtime/manager_runtime.h"
#include "storage/settings_json.h"
#include "storage/settings_store.h"
#include "support/files.h"
#include "support/harbour_manager.h"
#include "support/json_text.h"
#include "support/run_program.h"
#include "tools/execution/tool_receipts.h"
#include "tools/local_tool_endpoint.h"
#include "ui/repaint.h"
#include "../../desks/endpoint_desks.h"

namespace vantoril::plugins {
namespace {
namespace register_receipts_test {

namespace fs = std::filesystem;

constexpr std::uint64_t kAgent = 7;
constexpr const char* kRegister = R"({"operation":"register","name":"krame00","command":"/bin/true"})";

// One window: its settings, its agent desk and manager, its plugin host.
struct Window {
    fs::path settings_file;
    storage::Settings settings;
    window::WindowState window_state;
    std::string status;
    manager::ManagerSnapshot shown = manager::default_manager_state();
    window::DeskBoard board;
    window::DeskEndpoint endpoint;
    std::unique_ptr<app::ManagerRuntime> manager;
    std::unique_ptr<PluginToolService> plugins;
    std::unique_ptr<window::WorkspaceEditor> editor;
    ui::RepaintScheduler repaint;
    window::ToolDispatchState dispatch;

    explicit Window(fs::path file) : settings_file(std::move(file)) {
        settings = *storage::read_settings(vantoril::test::read_file(settings_file));
        endpoint = window::add_endpoint_desk(board, {.name = "Keeper", .agent = kAgent, .handle = 1});
        manager = app::make_manager_service(&board);
        manager->open(true);
        plugins = register_plugin_tools([this] { return std::optional<fs::path>(settings_file); });
        editor = std::make_unique<window::WorkspaceEditor>(
            window::WorkspaceEditor{settings, window_state, status, shown, {}, true, false, {}, nullptr});
        editor->write = [this](const storage::Settings& s) { return storage::save_settings_file(settings_file, s); };
    }
    ~Window() { window::set_plugin_tool_host(nullptr); }

    void frame() {
        manager->frame_step(settings, repaint);
        window::ToolDispatchContext context{board, manager->live_runtime(), settings, status, repaint, {}, {}};
        context.editor = editor.get();
        context.manager_accepts_writes = true;
        window::dispatch_agent_app_tool_calls(dispatch, context);
    }

    // Frames until the agent's namespace for its session is saved.
    bool namespace_saved() {
        for (int i = 0; i < 2000; ++i) {
            frame();
            const auto* rt = manager->live_runtime();
            if (rt && manager::find_receipt_namespace_by_session(rt->durable_state, kAgent, "thread-7") &&
                !rt->save_in_flight && !rt->dirty)
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return false;
    }

    // The call from the agent's own thread; frames run until it is answered.
    std::string call(const std::string& id, const std::string& arguments = kRegister) {
        std::atomic<bool> done = false;
        Result<std::string> line = fail("unsent");
        std::thread caller([&] {
            line = tools::send_local_tool_request(endpoint.address, endpoint.token, "quarryden_plugin",
                                                  vantoril::test::parse_json(arguments), id);
            done = true;
        });
        while (!done) frame();
        caller.join();
        return line ? *line : "transport: " + line.error();
    }

    std::size_t plugins_named(const std::string& name) const {
        auto stored = storage::read_settings(vantoril::test::read_file(settings_file));
        std::size_t n = 0;
        if (stored)
            for (const auto& p : stored->workspaces.at(0).plugins) n += p.server.name == name;
        return n;
    }
};

// Harbour's settings and manager state in `dir`, with the configuration
// folders there; the settings file.
fs::path seed_harbour(const vantoril::test::TempDir& dir, vantoril::test::ScopedEnv& env) {
    env.set("XDG_CONFIG_HOME", dir.path() + "/config");
    env.set("XDG_DATA_HOME", dir.path() + "/data");
    const fs::path project = fs::path(dir.path()) / "harbour";
    fs::create_directories(project);
    const fs::path settings_file = fs::path(dir.path()) / "workspaces.json";
    EXPECT_TRUE(storage::save_settings_file(settings_file, vantoril::test::harbour_settings(project, 4)).ok());
    auto path = manager::manager_state_path();
    if (!path) {
        ADD_FAILURE() << path.error();
        return settings_file;
    }
    vantoril::test::write_file_with_folders(*path, manager::write_manager_snapshot(vantoril::test::harbour_manager_state(1)));
    return settings_file;
}

// The answer's success flag and its result or error, as the agent reads it.
std::string answer_of(const std::string& line) {
    auto reply = json::parse(line);
    if (!reply || !reply->find("success")) return "unreadable: " + line;
    const bool ok = reply->find("success")->as_bool();
    const json::Value* body = reply->find(ok ? "result" : "error");
    return std::string(ok ? "ok " : "failed ") + (body ? json::write_compact(*body) : std::string());
}

TEST(PluginRegisterReceipts, ARegistrationSentAgainIsAnsweredFromItsReceiptBeforeAndAfterARestart) {
    vantoril::test::TempDir dir;
    vantoril::test::ScopedEnv env;
    const fs::path settings_file = seed_harbour(dir, env);
    if (HasFailure()) return;

    std::string first;
    {
        Window w(settings_file);
        ASSERT_TRUE(w.namespace_saved());
        first = answer_of(w.call("req-krame00"));
        ASSERT_EQ(first.rfind("ok ", 0), 0u) << first;
        EXPECT_EQ(answer_of(w.call("req-krame00")), first) << "the same window";
        EXPECT_EQ(w.plugins_named("krame00"), 1u);
        // A new request ID is a new registration, refused as a duplicate.
        EXPECT_NE(answer_of(w.call("req-other")).find("already exists"), std::string::npos);
        // A list only reads: the same request ID lists what is there now.
        constexpr const char* kList = R"({"operation":"list"})";
        const std::string listed = answer_of(w.call("req-list", kList));
        EXPECT_NE(listed.find("krame00"), std::string::npos) << listed;
        w.settings.workspaces.at(0).plugins.clear();  // in the window only; the file keeps it
        EXPECT_EQ(answer_of(w.call("req-list", kList)).find("krame00"), std::string::npos);
        auto saved = storage::read_settings(vantoril::test::read_file(w.settings_file));
        ASSERT_TRUE(saved.ok());
        w.settings = *saved;
    }
    Window again(settings_file);
    ASSERT_TRUE(again.namespace_saved());
    EXPECT_EQ(answer_of(again.call("req-krame00")), first) << "after the restart";
    EXPECT_EQ(again.plugins_named("krame00"), 1u);

    // Calls cut off once their intents were saved, before their outcomes
    // were: sent again after the restart, the settings tell whether each
    // landed. One that did not is carried out once; one that did is answered
    // as applied and runs nothing; one the settings cannot tell (the name
    // held by a plugin of another command) stays uncertain.
    auto& runtime = *again.manager->live_runtime();
    const std::string ns = *manager::find_receipt_namespace_by_session(runtime.state, kAgent, "thread-7");
    const std::string intent = manager::write_tool_intent_body(
        {"plugin change admitted; its outcome was not recorded", json::Value(), json::Value()});
    auto cut_off = [&](const char* id, const char* arguments) {
        const std::string canonical =
            R"(["quarryden_plugin",)" + json::write_compact(vantoril::test::parse_json(arguments)) + "]";
        for (manager::ManagerSnapshot* s : {&runtime.state, &runtime.durable_state})
            manager::record_tool_receipt(*s, kAgent, ns, id, canonical, manager::ReceiptClass::Uncertain, intent);
    };
    constexpr const char* kCut = R"({"operation":"register","name":"krame01","command":"/bin/true"})";
    cut_off("req-cut", kCut);
    const std::string carried = answer_of(again.call("req-cut", kCut));
    EXPECT_EQ(carried.rfind("ok ", 0), 0u) << carried;
    EXPECT_EQ(again.plugins_named("krame01"), 1u);
    EXPECT_EQ(answer_of(again.call("req-cut", kCut)), carried) << "then answered from its receipt";
    EXPECT_EQ(again.plugins_named("krame01"), 1u);

    constexpr const char* kLanded = R"({"operation":"register","name":"krame00","command":"/bin/true"})";
    cut_off("req-landed", kLanded);
    const std::string landed = answer_of(again.call("req-landed", kLanded));
    EXPECT_EQ(landed.rfind("ok ", 0), 0u) << landed;
    EXPECT_NE(landed.find("\"registered\":true"), std::string::npos) << landed;
    EXPECT_EQ(again.plugins_named("krame00"), 1u);

    constexpr const char* kOther = R"({"operation":"register","name":"krame00","command":"/bin/false"})";
    cut_off("req-other-command", kOther);
    EXPECT_NE(answer_of(again.call("req-other-command", kOther)).find("uncertain, effect may exist"),
              std::string::npos);
    EXPECT_EQ(again.plugins_named("krame00"), 1u);

    // A change held for its intent's save whose desk stopped meanwhile never
    // ran: its intent is settled as failed, not left uncertain.
    constexpr const char* kHeld = R"({"operation":"register","name":"krame02","command":"/bin/true"})";
    const std::string held_canonical =
        R"(["quarryden_plugin",)" + json::write_compact(vantoril::test::parse_json(kHeld)) + "]";
    for (manager::ManagerSnapshot* s : {&runtime.state, &runtime.durable_state})
        manager::record_tool_receipt(*s, kAgent, ns, "req-held", held_canonical, manager::ReceiptClass::Uncertain,
                                     intent);
    runtime.intents_recorded.insert(tools::make_receipt_id(ns, "req-held"));
    const tools::ToolCall held{"req-held", "quarryden_plugin", json::Value("req-held"),
                               vantoril::test::parse_json(kHeld)};
    again.dispatch.held_calls.push_back(window::HeldToolCall{window::CodexRoute{held, kAgent, 99}, held, kAgent, 99});
    for (int i = 0; i < 200 && !again.dispatch.held_calls.empty(); ++i) again.frame();
    ASSERT_TRUE(again.dispatch.held_calls.empty());
    const auto settled = manager::find_tool_receipt(runtime.state, kAgent, ns, "req-held");
    ASSERT_TRUE(std::holds_alternative<manager::ToolReceipt>(settled.found));
    EXPECT_EQ(std::get<manager::ToolReceipt>(settled.found).class_, manager::ReceiptClass::Failed);
    EXPECT_EQ(again.plugins_named("krame02"), 0u);

    // A registration, then its removal, both pushed out of the records by the
    // agent's later calls: the registration sent again says its effect may
    // exist and registers nothing.
    constexpr const char* kGone = R"({"operation":"register","name":"krame03","command":"/bin/true"})";
    ASSERT_EQ(answer_of(again.call("req-gone", kGone)).rfind("ok ", 0), 0u);
    ASSERT_EQ(answer_of(again.call("req-gone-remove", R"({"operation":"remove","name":"krame03"})")).rfind("ok ", 0),
              0u);
    ASSERT_EQ(again.plugins_named("krame03"), 0u);
    for (std::size_t i = 0; i < manager::kReceiptLimit + manager::kTombstoneLimit + 64; ++i)
        for (manager::ManagerSnapshot* s : {&runtime.state, &runtime.durable_state})
            manager::record_tool_receipt(*s, kAgent, ns, "filler-" + std::to_string(i), "[]",
                                         manager::ReceiptClass::Applied, "{}");
    ASSERT_TRUE(manager::is_forgotten_tool_call(runtime.state, kAgent, "req-gone"));
    const std::string forgotten = answer_of(again.call("req-gone", kGone));
    EXPECT_NE(forgotten.find(tools::kForgottenReceipt), std::string::npos) << forgotten;
    EXPECT_EQ(again.plugins_named("krame03"), 0u);
}

// A registration whose check ends while the manager state cannot take its
// receipt waits for it, and is then answered as applied, not as uncertain.
TEST(PluginRegisterReceipts, AnEffectDuringAStorageHoldIsAnsweredOnceItsReceiptIsFiled) {
    vantoril::test::TempDir dir;
    vantoril::test::ScopedEnv env;
    const fs::path settings_file = seed_harbour(dir, env);
    if (HasFailure()) return;
    Window w(settings_file);
    ASSERT_TRUE(w.namespace_saved());
    auto& runtime = *w.manager->live_runtime();

    std::atomic<bool> done = false;
    Result<std::string> line = fail("unsent");
    std::thread caller([&] {
        line = tools::send_local_tool_request(w.endpoint.address, w.endpoint.token, "quarryden_plugin",
                                              vantoril::test::parse_json(kRegister), "req-during");
        done = true;
    });
    const auto frames_until = [&](const std::function<bool()>& reached) {
        for (int i = 0; i < 5000 && !reached(); ++i) {
            w.frame();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return reached();
    };
    EXPECT_TRUE(frames_until([&] { return !w.dispatch.receipted_plugin_calls.empty() || done.load(); }));
    runtime.storage_error = "held by the test";
    EXPECT_TRUE(frames_until([&] { return !w.dispatch.unfiled_effects.empty() || done.load(); }));
    EXPECT_FALSE(done.load()) << "no answer while the receipt cannot be filed";
    runtime.storage_error.clear();
    EXPECT_TRUE(frames_until([&] { return done.load(); }));
    caller.join();
    ASSERT_TRUE(line.ok()) << line.error();
    const std::string answer = answer_of(*line);
    EXPECT_EQ(answer.rfind("ok ", 0), 0u) << answer;
    EXPECT_EQ(w.plugins_named("krame00"), 1u);
}

}  // namespace register_receipts_test
}  // namespace
}  // namespace vantoril::plugins
