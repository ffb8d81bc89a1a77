// The desk's saved terminal profiles seen from the laptop: the shared view's
// "Saved agents" lists the desk's "Ledger", and its "×" makes the desk forget
// the profile while its terminal keeps running. The laptop's wall clock runs
// ten minutes ahead of the desk's (libfaketime): its command is still run.
#include <gtest/gtest.h>

#include "json/text_reader.h"
#include "sharing_fixture.h"
#include "shell/window_chrome.h"
#include "support/files.h"
#include "support/secret_service.h"
#include "window_drive.h"

namespace vantoril {
namespace {

class RemoteSavedAgentsEndToEnd : public test::WorkspaceSharingTest {};

// The desk's saved profiles, as its settings file holds them; none when it does not read.
std::optional<std::size_t> saved_profiles(const std::filesystem::path& desk_root) {
    auto saved = json::parse(test::read_file(desk_root / "profile" / "config" / "workspaces.json"));
    if (!saved) return std::nullopt;
    const json::Value* profiles = saved->find("profiles");
    if (!profiles || !profiles->is_array()) return std::size_t{0};
    return profiles->as_array().size();
}

TEST_F(RemoteSavedAgentsEndToEnd, TheLaptopListsTheDesksSavedTerminalAndForgetsItWithItsClockAhead) {
    ASSERT_TRUE(test::require_secret_service());
    use_stand_ins();
    test::Drive desk;
    auto host = start_sharing_desk(
        R"({"version": 1, "workspaces": [{"name": "Harbour", "directory": "/tmp", "groups": ["Docks", "Mill"]}]})",
        desk,
        R"({"remote_administration": true,
            "profiles": [{"id": 0, "own_history": false, "account_id": null, "name": "Ledger", "workspace": 0,
                          "group": 0, "executable": "/bin/cat", "args": [], "startup": true}]})");
    EXPECT_EQ(desk.program_code, 0) << desk.err;
    ASSERT_TRUE(host);
    ASSERT_EQ(saved_profiles(desk_root), std::size_t{1});

    become_laptop();
    const std::filesystem::path faketime = "/usr/lib/x86_64-linux-gnu/faketime/libfaketime.so.1";
    ASSERT_TRUE(std::filesystem::exists(faketime)) << "libfaketime (Debian package faketime) is needed";
    env_["LD_PRELOAD"] = faketime.string();
    env_["FAKETIME"] = "+10m";
    env_["FAKETIME_DONT_FAKE_MONOTONIC"] = "1";
    env_["NO_FAKE_STAT"] = "1";
    // The controls beside the campus: the link's state, the Team block, the
    // workspace's name, "Launch on host", the running terminal with its
    // "Terminal name and room", then "Saved agents"; opened, the profile's
    // row with "×" and the startup marker at its right end.
    const window::FrameLayout remote = window::frame_layout(test::kScreen, true);
    const float controls = remote.central.right - 400.0f + 16.0f;
    const ui::Vec2 saved_header{controls + 84.0f, remote.central.top + 287};
    const ui::Vec2 forget{controls + 324.0f, remote.central.top + 318};
    const ui::Color32 header_bar = ui::Color32::rgb(0x512870);
    const ui::Rect saved_band{controls + 20.0f, remote.central.top + 278, controls + 300.0f, remote.central.top + 296};
    auto listed = [&](const ui::RgbaImage& shot) { return test::count_near(shot, saved_band, header_bar, 12) > 500; };
    // The row showed the profile's name; once forgotten, the section has
    // nothing to list and the row is empty ("Rooms" takes the header's place).
    const ui::Rect row{controls, remote.central.top + 312, controls + 300.0f, remote.central.top + 336};
    const ui::Color32 text = ui::Color32::rgb(0xE6E6E6);
    // The desk dropped the profile and the laptop drew the host's next document.
    auto forgotten = [&](const ui::RgbaImage& shot) {
        return saved_profiles(desk_root) == std::size_t{0} && test::count_near(shot, row, text, 50) < 5;
    };
    std::vector<test::Step> steps = test::open_shared_harbour();
    steps.push_back(test::watch_screen(listed, "saved-header"));
    steps.push_back(test::click(saved_header, "saved-open"));
    steps.push_back(test::move_to(forget, "saved-hover"));
    steps.push_back(test::click(forget, "saved-forget"));
    steps.push_back(test::watch_screen(forgotten, "saved-forgotten"));
    const test::Drive laptop = drive(std::move(steps), "remote-saved-agents");
    const std::string host_err = host->stop();
    EXPECT_EQ(laptop.program_code, 0) << laptop.err;
    ASSERT_TRUE(laptop.shots.count("saved-forgotten")) << "the desk kept its profile\n" << laptop.err << host_err;
    // The desk forgot the profile; its terminal "Ledger" still runs there.
    EXPECT_EQ(saved_profiles(desk_root), std::size_t{0});
    EXPECT_EQ(host_err.find("Refused"), std::string::npos) << host_err;
    EXPECT_GT(test::count_near(laptop.shots.at("saved-hover"), row, text, 50), 20);
    EXPECT_LT(test::count_near(laptop.shots.at("saved-forgotten"), row, text, 50), 5);
}

}  // namespace
}  // namespace vantoril
