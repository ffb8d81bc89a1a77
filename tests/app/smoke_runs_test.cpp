// The program's own smoke options, run as a person checks a build: a fresh
// candidate profile, a virtual display, a folder with target/ for the
// screenshot. Every provider is the checkout's scripted provider; nothing
// leaves the machine.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/files.h"
#include "support/run_program.h"
#include "ui/image.h"
#include "ui/palette.h"

namespace vantoril::test {
namespace {

namespace fs = std::filesystem;

struct SmokeRun {
    ProgramRun run;
    std::optional<ui::RgbaImage> screenshot;
};

class SmokeRunsTest : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* tool : {"/usr/bin/xvfb-run", "/usr/bin/python3"})
            ASSERT_TRUE(fs::exists(tool)) << tool << " is needed (xvfb, python3)";
        root_ = dir_.path();
        fs::create_directories(root_ / "home");
        fs::create_directories(root_ / "work" / "target");
        // The provider library forms the PowerShell installers' plans; the
        // shell is looked up, never run.
        fs::create_directories(root_ / "bin");
        write_file(root_ / "bin" / "pwsh", "#!/bin/sh\nexit 1\n");
        fs::permissions(root_ / "bin" / "pwsh", fs::perms::owner_all);
    }

    SmokeRun smoke(const std::string& option, std::string screenshot_name) {
        const std::string script = "cd \"$1\" && shift && exec \"$@\"";
        std::vector<std::string> argv = {"/usr/bin/timeout", "-k", "5", "120", "/usr/bin/xvfb-run", "-a", "-s",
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
        SmokeRun out{run_program(argv, env), std::nullopt};
        const fs::path shot = root_ / "work" / screenshot_name;
        if (fs::exists(shot)) {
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
                  bool coordination = false) {
    auto b = [](bool v) { return v ? "true" : "false"; };
    return std::string("QUARRYDEN_SMOKE_PASS: GUI updated; terminal=") + b(terminal) + ", conversation=" +
           b(conversation) + ", acp=" + b(acp) + ", managers=" + b(managers) + ", providers=" + b(providers) +
           ", coordination=" + b(coordination) + ", plugin=false\n";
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
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.option);
        fs::remove_all(root_ / "profile");
        const SmokeRun r = smoke(c.option, c.screenshot);
        EXPECT_EQ(r.run.exit_code, 0) << r.run.err;
        EXPECT_EQ(r.run.out, c.pass_line);
        EXPECT_EQ(r.run.err.find("QUARRYDEN_SMOKE_FAILED"), std::string::npos) << r.run.err;
        ASSERT_TRUE(r.screenshot.has_value()) << "no screenshot " << c.screenshot;
        EXPECT_EQ(r.screenshot->width, 1380);
        EXPECT_EQ(r.screenshot->height, 850);
        // A painted window, not an empty dark one: the sidebar's text is drawn.
        int bright = 0;
        for (std::size_t i = 0; i + 3 < r.screenshot->pixels.size(); i += 4)
            bright += r.screenshot->pixels[i] > 200 && r.screenshot->pixels[i + 1] > 200 && r.screenshot->pixels[i + 2] > 200;
        EXPECT_GT(bright, 2000);
    }
}

// Runs whose behaviour is not reachable in this build end with their failure
// line and exit code 1, never a pass: workspace plugins are not part of it.
TEST_F(SmokeRunsTest, RunsWithoutTheirSubsystemFailAfterTheTimeLimit) {
    struct Case {
        std::string option;
        std::string screenshot;
        std::string reason;
    };
    const Case cases[] = {
        {"--plugin-smoke", "target/quarryden-smoke.png", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.option);
        fs::remove_all(root_ / "profile");
        const SmokeRun r = smoke(c.option, c.screenshot);
        EXPECT_EQ(r.run.exit_code, 1);
        EXPECT_EQ(r.run.out.find("QUARRYDEN_SMOKE_PASS"), std::string::npos) << r.run.out;
        EXPECT_NE(r.run.err.find("QUARRYDEN_SMOKE_FAILED: " + c.reason), std::string::npos) << r.run.err;
        // A failed run leaves its screenshot too.
        EXPECT_TRUE(r.screenshot.has_value());
    }
}

TEST_F(SmokeRunsTest, WithoutTargetFolderTheScreenshotFailsButTheRunPasses) {
    fs::remove_all(root_ / "work" / "target");
    const SmokeRun r = smoke("--smoke-check", "target/quarryden-smoke.png");
    EXPECT_EQ(r.run.exit_code, 0) << r.run.err;
    EXPECT_EQ(r.run.out, flags(true, false, false, false));
    EXPECT_NE(r.run.err.find("Screenshot save failed: "), std::string::npos) << r.run.err;
}

}  // namespace
}  // namespace vantoril::test
