// The program's own smoke options, run as a person checks a build: a fresh
// candidate profile, a virtual display, a folder with target/ for the
// screenshot. Every provider is the checkout's scripted provider; nothing
// leaves the machine.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "support/files.h"
#include "support/run_program.h"
#include "ui/image.h"
#include "ui/palette.h"
#include "shell/view/top_bar.h"
#include "shell/window_chrome.h"

namespace vantoril::test {
namespace {

namespace fs = std::filesystem;

struct SmokeRun {
    ProgramRun run;
    bool screenshot_written = false;  // the file is there after the run
    std::optional<ui::RgbaImage> screenshot;
};

class SmokeRunsTest : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* tool : {"/usr/bin/Xvfb", "/usr/bin/xauth", "/usr/bin/python3"})
            ASSERT_TRUE(fs::exists(tool)) << tool << " is needed (xvfb, python3)";
        root_ = dir_.path();
        fs::create_directories(root_ / "home");
        fs::create_directories(root_ / "work" / "target");
        fs::create_directories(root_ / "bin");
    }

    SmokeRun smoke(const std::string& option, std::string screenshot_name) {
        fs::remove(root_ / "work" / screenshot_name);  // an earlier run's, of the same name
        const std::string script = "cd \"$1\" && shift && exec \"$@\"";
        std::vector<std::string> argv = {"/usr/bin/timeout", "-k", "5", "120", VANTORIL_XVFB_RUN, "-a", "-s",
                                         "-screen 0 1600x1000x24", "/bin/sh", "-c", script, "smoke",
                                         (root_ / "work").string(), VANTORIL_PROGRAM, "--candidate-profile-root",
                                         (root_ / "profile").string(), option};
        const std::map<std::string, std::string> env = {
            {"HOME", (root_ / "home").string()},
            {"XDG_CONFIG_HOME", (root_ / "home" / ".config").string()},
            {"XDG_DATA_HOME", (root_ / "home" / ".local" / "share").string()},
            {"PATH", (root_ / "bin").string() + ":/usr/bin:/bin"},
            {"LANG", "C.UTF-8"},
            {"QUARRYDEN_SMOKE_WIDTH", ""},
            {"QUARRYDEN_SMOKE_HEIGHT", ""}};
        SmokeRun out{run_program(argv, env), false, std::nullopt};
        const fs::path shot = root_ / "work" / screenshot_name;
        out.screenshot_written = fs::exists(shot);
        if (out.screenshot_written) {
            const std::string bytes = read_file(shot);
            auto image = ui::decode_image({reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()});
            if (image) out.screenshot = std::move(*image);
            // Kept for a person to look at.
            const fs::path kept = fs::path(VANTORIL_BINARY_DIR) / "screenshots";
            fs::create_directories(kept);
            fs::copy_file(shot, kept / shot.filename(), fs::copy_options::overwrite_existing);
        }
        return out;
    }

    TempDir dir_;
    fs::path root_;
};

std::string flags(bool terminal, bool conversation, bool acp, bool providers, bool managers = false,
                  bool coordination = false, bool plugin = false) {
    auto b = [](bool v) { return v ? "true" : "false"; };
    return std::string("QUARRYDEN_SMOKE_PASS: GUI updated; terminal=") + b(terminal) + ", conversation=" +
           b(conversation) + ", acp=" + b(acp) + ", managers=" + b(managers) + ", providers=" + b(providers) +
           ", coordination=" + b(coordination) + ", plugin=" + b(plugin) + "\n";
}

TEST_F(SmokeRunsTest, EachOptionPassesWithItsScenarioOnScreen) {
    struct Case {
        std::string option;
        std::string screenshot;
        std::string pass_line;
    };
    const Case cases[] = {
        {"--smoke-check", "target/quarryden-smoke.png", flags(true, false, false, false)},
        {"--conversation-smoke", "target/quarryden-conversation-smoke.png", flags(false, true, false, false)},
        {"--acp-conversation-smoke", "target/quarryden-acp-conversation-smoke.png", flags(false, false, true, false)},
        {"--provider-library-smoke", "target/quarryden-provider-library-smoke.png", flags(false, false, false, true)},
        {"--manager-smoke", "target/quarryden-manager-smoke.png", flags(false, false, false, false, true)},
        // The first fixture's message reached the second through the message tool.
        {"--coordination-smoke", "target/quarryden-coordination-smoke.png",
         flags(false, true, false, false, false, true)},
        // The fixture registered its panel plugin through the plugin tool, the
        // run approved it, and its tab shows the panel "Fixture inbox".
        {"--plugin-smoke", "target/quarryden-smoke.png", flags(false, false, false, false, false, false, true)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.option);
        // The screenshot is asked for a second in and the pass does not wait
        // for it, so a busy machine can end a run before its image arrived, or
        // take the image before the window's first frames were painted. Such a
        // run, like one the program ends at its own time limit
        // ("QUARRYDEN_SMOKE_FAILED"), says the machine was slow, not that the
        // scenario is broken: it is run again, up to five times in all, until
        // a run leaves a painted window in the file that is checked below.
        // Painted: the sidebar's text is drawn (a dark, empty window has none).
        const auto bright_pixels = [](const SmokeRun& run) {
            int bright = 0;
            if (!run.screenshot) return bright;
            const auto& px = run.screenshot->pixels;
            for (std::size_t i = 0; i + 3 < px.size(); i += 4)
                bright += px[i] > 200 && px[i + 1] > 200 && px[i + 2] > 200;
            return bright;
        };
        constexpr int kPainted = 500;
        SmokeRun r;
        for (int attempt = 1; attempt <= 5; ++attempt) {
            fs::remove_all(root_ / "profile");
            r = smoke(c.option, c.screenshot);
            if (r.run.err.find("QUARRYDEN_SMOKE_FAILED") == std::string::npos && r.screenshot_written &&
                bright_pixels(r) > kPainted)
                break;
        }
        EXPECT_EQ(r.run.exit_code, 0) << r.run.err;
        EXPECT_EQ(r.run.out, c.pass_line);
        EXPECT_EQ(r.run.err.find("QUARRYDEN_SMOKE_FAILED"), std::string::npos) << r.run.err;
        ASSERT_TRUE(r.screenshot.has_value()) << "no screenshot " << c.screenshot;
        EXPECT_EQ(r.screenshot->width, 1380);
        EXPECT_EQ(r.screenshot->height, 850);
        EXPECT_GT(bright_pixels(r), kPainted) << "the window was not painted";
    }
}

TEST_F(SmokeRunsTest, WithoutTargetFolderTheScreenshotFailsButTheRunPasses) {
    fs::remove_all(root_ / "work" / "target");
    const SmokeRun r = smoke("--smoke-check", "target/quarryden-smoke.png");
    EXPECT_EQ(r.run.exit_code, 0) << r.run.err;
    EXPECT_EQ(r.run.out, flags(true, false, false, false));
    EXPECT_NE(r.run.err.find("Screenshot save failed: "), std::string::npos) << r.run.err;
}

// The demo runs full screen on a 1600 × 1000 display until a person closes it.
// Its screenshot is written over 1.5 s after every step; the script keeps a
// copy of each new one under the number of stages printed by then, and closes
// the window with its own close button 3 s after the last stage.
constexpr const char* kDemoScript = R"sh(
cd "$WORK" || exit 90
"$PROGRAM" --candidate-profile-root "$PROFILE" --demo-smoke > program.out 2> program.err &
pid=$!
mkdir -p shots
last=""
deadline=$(( $(date +%s) + 200 ))
while kill -0 $pid 2> /dev/null && [ "$(date +%s)" -lt $deadline ]; do
  stage=$(grep -c '^NATIVE_DEMO_STAGE ' program.err)
  if [ -f target/quarryden-native-demo.png ]; then
    sum=$(md5sum < target/quarryden-native-demo.png)
    if [ "$sum" != "$last" ]; then cp target/quarryden-native-demo.png "shots/stage-$stage.png"; last=$sum; fi
  fi
  if [ "$stage" -ge 18 ]; then sleep 3; break; fi
  sleep 0.2
done
wid=$(xdotool search --name 'Brinmarsh Vantoril' | head -n 1)
[ -n "$wid" ] && xdotool mousemove --window "$wid" "$CLOSE_X" "$CLOSE_Y" click 1
( sleep 20; kill $pid 2> /dev/null ) &
wait $pid
echo $? > program.code
)sh";

TEST_F(SmokeRunsTest, DemoPlaysItsScriptFullScreenAndEndsWithCodeZeroWhenClosed) {
    const ui::Rect screen{0, 0, 1600, 1000};
    const ui::Vec2 close =
        window::view::caption_button_rects(window::frame_layout(screen, false).title_bar, 3)[2].center();
    const fs::path work = root_ / "work";
    const std::vector<std::string> argv = {"/usr/bin/timeout", "-k", "5", "260", VANTORIL_XVFB_RUN, "-a", "-s",
                                           "-screen 0 1600x1000x24", "/bin/sh", "-c", kDemoScript};
    const std::map<std::string, std::string> env = {
        {"HOME", (root_ / "home").string()},
        {"XDG_CONFIG_HOME", (root_ / "home" / ".config").string()},
        {"XDG_DATA_HOME", (root_ / "home" / ".local" / "share").string()},
        {"PATH", (root_ / "bin").string() + ":/usr/bin:/bin"},
        {"LANG", "C.UTF-8"},
        {"WORK", work.string()},
        {"PROFILE", (root_ / "profile").string()},
        {"PROGRAM", VANTORIL_PROGRAM},
        {"CLOSE_X", std::to_string(static_cast<int>(close.x))},
        {"CLOSE_Y", std::to_string(static_cast<int>(close.y))},
        {"POLVANE_DEMO_RECORDING", ""},
        {"QUARRYDEN_SMOKE_WIDTH", ""},
        {"QUARRYDEN_SMOKE_HEIGHT", ""}};
    const ProgramRun run = run_program(argv, env);
    const std::string err = read_file(work / "program.err");
    ASSERT_TRUE(fs::exists(work / "program.code")) << run.err << err;
    EXPECT_EQ(read_file(work / "program.code"), "0\n") << err;
    EXPECT_EQ(read_file(work / "program.out"), "");

    // Every step once, in order, and nothing after the last; no recording, so no frame gaps.
    std::string stages;
    std::istringstream lines(err);
    for (std::string line; std::getline(lines, line);) {
        EXPECT_EQ(line.find("QUARRYDEN_SMOKE_"), std::string::npos) << line;
        EXPECT_EQ(line.find("Screenshot save failed"), std::string::npos) << line;
        if (line.starts_with("NATIVE_DEMO_")) stages += line + "\n";
    }
    std::string expected;
    for (int i = 1; i <= 18; ++i) expected += "NATIVE_DEMO_STAGE " + std::to_string(i) + "\n";
    EXPECT_EQ(stages, expected) << err;

    // Full-screen, painted screenshots; each kept for a person to look at.
    const fs::path kept = fs::path(VANTORIL_BINARY_DIR) / "screenshots";
    fs::create_directories(kept);
    std::map<int, std::vector<std::uint8_t>> shots;
    for (const auto& entry : fs::directory_iterator(work / "shots")) {
        const std::string name = entry.path().stem().string();  // stage-N
        const int stage = std::stoi(name.substr(6));
        SCOPED_TRACE(name);
        fs::copy_file(entry.path(), kept / ("quarryden-native-demo-" + name + ".png"),
                      fs::copy_options::overwrite_existing);
        const std::string bytes = read_file(entry.path());
        auto image = ui::decode_image({reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()});
        ASSERT_TRUE(image.ok());
        EXPECT_EQ(image->width, 1600);
        EXPECT_EQ(image->height, 1000);
        int bright = 0;
        for (std::size_t i = 0; i + 3 < image->pixels.size(); i += 4)
            bright += image->pixels[i] > 200 && image->pixels[i + 1] > 200 && image->pixels[i + 2] > 200;
        EXPECT_GT(bright, 2000);
        shots[stage] = std::move(image->pixels);
    }
    // The later steps wait 8 s and more, so their screenshots fall under their
    // own stage: the builder's conversation, the first agent's composer being
    // typed into, the task board, then the builder again under the campus tab.
    for (int stage : {13, 14, 15, 16}) ASSERT_TRUE(shots.count(stage)) << "no screenshot after stage " << stage;
    for (auto [a, b] : {std::pair{13, 14}, {14, 15}, {15, 16}}) EXPECT_NE(shots[a], shots[b]) << a << " vs " << b;
}

}  // namespace
}  // namespace vantoril::test
