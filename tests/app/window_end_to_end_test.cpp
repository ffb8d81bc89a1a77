// The real program under a virtual X server: title, size, minimum size and a
// screenshot of the window's frame. The manager smoke run closes the window by
// itself (it fails after 8 seconds while the manager is not part of the build).
#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "support/files.h"
#include "support/peers.h"
#include "support/run_program.h"
#include "ui/image.h"
#include "shell/notification_strip.h"
#include "shell/window_chrome.h"

namespace vantoril {
namespace {

using test::read_file;

// Starts the program, reads its window's properties while it runs, waits for it.
constexpr const char* kProbeScript = R"(
cd "$2" || exit 90
shift 2
"$PROGRAM" "$@" > program.out 2> program.err &
pid=$!
wid=""
# Until the window shows or the program ends; the outer time limit bounds it.
while [ -z "$wid" ] && kill -0 $pid 2>/dev/null; do
  wid=$(xwininfo -root -tree 2>/dev/null | grep 'Brinmarsh Vantoril' | head -n 1 | awk '{print $1}')
  [ -z "$wid" ] && sleep 0.1
done
if [ -n "$wid" ]; then
  xprop -id "$wid" _NET_WM_NAME > title.txt
  xwininfo -id "$wid" > geometry.txt
  # The size limits may be set just after the window first shows.
  while kill -0 $pid 2>/dev/null; do
    xprop -id "$wid" WM_NORMAL_HINTS > hints.txt
    grep -q "minimum size" hints.txt && break
    sleep 0.1
  done
fi
wait $pid
echo $? > program.code
)";

struct WindowRun {
    int program_code = -1;
    std::string title, geometry, hints, err;
    std::filesystem::path screenshot;
};

WindowRun run_window(const test::TempDir& dir, std::vector<std::string> extra_args,
                     std::map<std::string, std::string> env) {
    std::filesystem::create_directories(std::filesystem::path(dir.path()) / "target");
    std::filesystem::path script = std::filesystem::path(dir.path()) / "probe.sh";
    std::ofstream(script) << kProbeScript;
    env["PROGRAM"] = VANTORIL_PROGRAM;
    // Keep the program away from the real user's folders.
    const std::filesystem::path home = std::filesystem::path(dir.path()) / "home";
    std::filesystem::create_directories(home);
    env["HOME"] = home.string();
    env["XDG_CONFIG_HOME"] = (home / ".config").string();
    env["XDG_DATA_HOME"] = (home / ".local" / "share").string();
    env["LANG"] = "C.UTF-8";
    env["LC_ALL"] = "C.UTF-8";
    // The outer time limit bounds every wait, the program's included.
    std::vector<std::string> argv = {"/usr/bin/timeout", "-k", "5", "60", VANTORIL_XVFB_RUN, "-a",
                                     "-s",               "-screen 0 1920x1200x24", "/bin/sh", script.string(),
                                     "probe",            dir.path()};
    argv.insert(argv.end(), extra_args.begin(), extra_args.end());
    auto run = test::run_program(argv, env);
    EXPECT_EQ(run.exit_code, 0) << run.err;
    WindowRun out;
    std::filesystem::path root = dir.path();
    std::string code = read_file(root / "program.code");
    out.program_code = code.empty() ? -1 : std::stoi(code);
    out.title = read_file(root / "title.txt");
    out.geometry = read_file(root / "geometry.txt");
    out.hints = read_file(root / "hints.txt");
    out.err = read_file(root / "program.err");
    out.screenshot = root / "target" / "quarryden-coordination-smoke.png";
    return out;
}

class WindowEndToEnd : public ::testing::Test {
protected:
    void SetUp() override {
        // xvfb and x11-utils, from the system's packages.
        for (const char* tool : {"/usr/bin/Xvfb", "/usr/bin/xauth", "/usr/bin/xwininfo", "/usr/bin/xprop"})
            if (!test::require_peer(tool, test::PeerSource::System)) return;
    }
};

TEST_F(WindowEndToEnd, DefaultWindowIsTitledSizedAndFramed) {
    test::TempDir dir;
    auto run = run_window(dir, {"--coordination-smoke"}, {{"QUARRYDEN_SMOKE_WIDTH", ""}, {"QUARRYDEN_SMOKE_HEIGHT", ""}});
    EXPECT_NE(run.title.find("_NET_WM_NAME(UTF8_STRING) = \"Brinmarsh Vantoril\""), std::string::npos) << run.title;
    EXPECT_NE(run.geometry.find("Width: 1380"), std::string::npos) << run.geometry;
    EXPECT_NE(run.geometry.find("Height: 850"), std::string::npos) << run.geometry;
    EXPECT_NE(run.hints.find("minimum size: 960 by 600"), std::string::npos) << run.hints;

    // The run closes itself with its verdict (the smoke runs' own tests check which).
    EXPECT_TRUE(run.program_code == 0 || run.program_code == 1) << run.program_code << run.err;

    std::ifstream png(run.screenshot, std::ios::binary);
    ASSERT_TRUE(png) << "no screenshot at " << run.screenshot;
    std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(png)), std::istreambuf_iterator<char>());
    auto image = ui::decode_image(bytes);
    ASSERT_TRUE(image.ok()) << image.error();
    EXPECT_EQ(image->width, 1380);
    EXPECT_EQ(image->height, 850);
    auto at = [&](int x, int y) {
        const std::uint8_t* p = &image->pixels[(static_cast<std::size_t>(y) * image->width + x) * 4];
        return std::array<int, 3>{p[0], p[1], p[2]};
    };
    // The violet rule under the 41-point title bar, on the dark frame.
    const auto rule = at(1000, static_cast<int>(window::kTitleBarHeight) - 1);
    EXPECT_NEAR(rule[0], 137, 12);
    EXPECT_NEAR(rule[1], 62, 12);
    EXPECT_NEAR(rule[2], 191, 12);
}

TEST_F(WindowEndToEnd, CandidateTitleAndSmokeSizeFromTheEnvironment) {
    test::TempDir dir;
    std::string profile = dir.path() + "/profile";
    auto run = run_window(dir, {"--candidate-profile-root", profile, "--coordination-smoke"},
                          {{"QUARRYDEN_SMOKE_WIDTH", "1600"}, {"QUARRYDEN_SMOKE_HEIGHT", "900"}});
    EXPECT_NE(run.title.find("\"Brinmarsh Vantoril \u2014 isolated candidate\""), std::string::npos)
        << run.title << "\nprogram exit " << run.program_code << ", its errors:\n" << run.err;
    EXPECT_NE(run.geometry.find("Width: 1600"), std::string::npos) << run.geometry;
    EXPECT_NE(run.geometry.find("Height: 900"), std::string::npos) << run.geometry;
    // The run closes itself with its verdict.
    EXPECT_TRUE(run.program_code == 0 || run.program_code == 1) << run.program_code;
}

TEST_F(WindowEndToEnd, SizeBelowTheMinimumOpensAtTheMinimum) {
    test::TempDir dir;
    auto run = run_window(dir, {"--coordination-smoke"}, {{"QUARRYDEN_SMOKE_WIDTH", "500"}, {"QUARRYDEN_SMOKE_HEIGHT", "abc"}});
    EXPECT_NE(run.geometry.find("Width: 960"), std::string::npos) << run.geometry;
    EXPECT_NE(run.geometry.find("Height: 850"), std::string::npos) << run.geometry;
}

}  // namespace
}  // namespace vantoril
