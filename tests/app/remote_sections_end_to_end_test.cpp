// One desk-and-laptop run through the sections of the desk's shared
// "Harbour": each stage drives one section from the laptop's window and
// checks what the desk and the laptop's pictures show. VANTORIL_REMOTE_STAGES
// (stage names, comma separated) runs only those stages.
#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>

#include "agents/codex/codex_model_server.h"
#include "manager/manager_persistence.h"
#include "remote_stages.h"
#include "sharing_fixture.h"
#include "storage/settings_json.h"
#include "support/peers.h"
#include "support/secret_service.h"

namespace vantoril {
namespace {

namespace fs = std::filesystem;

using vantoril::test::codex_cli;

std::vector<test::RemoteStage> chosen_stages() {
    // In this order: the conversation's agent keeps its name until the agent card renames it, and
    // its inspector stays open beside the records' campus.
    std::vector<test::RemoteStage> all = {
        test::remote_team_stage(),         test::remote_tasks_stage(),   test::remote_plans_stage(),
        test::remote_plugin_stage(),       test::remote_connections_stage(), test::remote_conversation_stage(),
        test::remote_changes_stage(),      test::remote_agent_card_stage(),  test::remote_records_stage()};
    const char* only = std::getenv("VANTORIL_REMOTE_STAGES");
    if (!only || !*only) return all;
    std::vector<std::string> names;
    std::stringstream list(only);
    for (std::string name; std::getline(list, name, ',');) names.push_back(name);
    std::vector<test::RemoteStage> out;
    for (test::RemoteStage& stage : all)
        if (std::find(names.begin(), names.end(), stage.name) != names.end()) out.push_back(std::move(stage));
    return out;
}

class RemoteSectionsEndToEnd : public test::WorkspaceSharingTest {};

TEST_F(RemoteSectionsEndToEnd, TheLaptopWorksInEachSectionOfTheDesksWorkspace) {
    ASSERT_TRUE(test::require_secret_service());
    ASSERT_TRUE(test::require_peer(codex_cli.string()));
    use_stand_ins();
    drive_seconds_ = 1000;  // every stage in one run; the test's own limit is 1100

    test::ScriptedModelServer model{"Hello from the desk's model"};
    test::RemoteDeskSeed seed;
    seed.root = root_;
    seed.model_address = "127.0.0.1:" + std::to_string(model.port());
    seed.project = use_scripted_codex(seed.model_address, "approval_policy = \"never\"\nsandbox_mode = \"read-only\"\n");
    seed.settings = test::harbour_with_kept_agents(seed.project, {{7, "Scout"}});
    seed.settings.remote_administration = true;
    seed.settings.workspaces[0].groups = {"Docks", "Mill"};
    seed.settings.workspaces[0].group_ids = {storage::GroupId{11}, storage::GroupId{12}};
    seed.settings.workspaces[0].seats = {4, 4};
    seed.manager = manager::default_manager_state();
    seed.manager.next_id = 100;
    seed.manager.groups = {manager::GroupRecord{11, 10, "Docks"}, manager::GroupRecord{12, 10, "Mill"}};

    const std::vector<test::RemoteStage> stages = chosen_stages();
    ASSERT_FALSE(stages.empty()) << "no stage of that name";
    for (const test::RemoteStage& stage : stages)
        if (stage.seed) stage.seed(seed);
    for (const auto& [key, value] : seed.env) env_[key] = value;
    test::write_file(root_ / "profile" / "config" / "manager-state.json", manager::write_manager_snapshot(seed.manager));

    // The desk signs in without its agents (so that its window closes without asking), then runs as the
    // host with all of its settings.
    storage::Settings signing_in = seed.settings;
    signing_in.conversations.clear();
    signing_in.profiles.clear();
    test::Drive desk;
    auto host = start_sharing_desk(storage::write_settings_text(signing_in), desk,
                                   storage::write_settings_text(seed.settings));
    EXPECT_EQ(desk.program_code, 0) << desk.err;
    ASSERT_TRUE(host);

    become_laptop();
    std::vector<test::Step> steps = test::open_shared_harbour();
    for (const test::RemoteStage& stage : stages)
        if (stage.steps)
            for (test::Step& step : stage.steps()) steps.push_back(std::move(step));
    steps.push_back(test::handled(test::press_key("shift", "end")));
    const test::Drive laptop = drive(std::move(steps), "remote-sections");
    const std::string host_err = host->stop();
    EXPECT_EQ(laptop.program_code, 0) << laptop.err;
    ASSERT_TRUE(laptop.shots.count("end")) << "the laptop did not finish its steps\n" << laptop.err;

    const test::RemoteStageRun run{laptop, desk_root, host_err};
    for (const test::RemoteStage& stage : stages) {
        SCOPED_TRACE("stage " + stage.name);
        if (stage.check) stage.check(run);
    }
    // No session id or token reaches standard error.
    for (const std::string& err : {host_err, laptop.err}) {
        EXPECT_EQ(err.find("access-"), std::string::npos);
        EXPECT_EQ(err.find("refresh-"), std::string::npos);
        EXPECT_EQ(err.find("\"s-"), std::string::npos);
    }
}

}  // namespace
}  // namespace vantoril
