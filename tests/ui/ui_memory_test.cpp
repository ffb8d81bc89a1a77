// The toolkit's window memory across restarts of the toolkit.
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <filesystem>
#include <string>

#include "support/files.h"
#include "support/run_program.h"
#include "shared_fonts.h"
#include "ui/ui_memory.h"

namespace vantoril::ui {
namespace {

namespace fs = std::filesystem;

// One toolkit context, as a run of the program has it.
class ToolkitRun {
public:
    ToolkitRun() {
        // A new context becomes current only if no other one is, so two runs must not overlap: the
        // first has to be destroyed before the next is made.
        context_ = ImGui::CreateContext(&testing::shared_fonts().atlas);
        ImGuiIO& io = ImGui::GetIO();
        io.DisplaySize = ImVec2(1200, 800);
        io.DeltaTime = 1.0f / 60.0f;
    }
    ~ToolkitRun() { ImGui::DestroyContext(context_); }
    // A copy would destroy the same context a second time.
    ToolkitRun(const ToolkitRun&) = delete;
    ToolkitRun& operator=(const ToolkitRun&) = delete;

    // One frame with a remembered window and one that is never remembered;
    // `change` runs inside the first.
    void frame(float seconds = 1.0f / 60.0f, const std::function<void()>& change = {}) {
        ImGui::GetIO().DeltaTime = seconds;
        ImGui::NewFrame();
        // FirstUseEver gives way to a remembered place, so (40, 40) shows up only when nothing was
        // loaded for this window.
        ImGui::SetNextWindowPos(ImVec2(40, 40), ImGuiCond_FirstUseEver);
        ImGui::SetNextWindowSize(ImVec2(300, 200), ImGuiCond_FirstUseEver);
        ImGui::Begin("Viewer");
        if (change) change();
        viewer_pos = ImGui::GetWindowPos();
        viewer_size = ImGui::GetWindowSize();
        ImGui::End();
        ImGui::SetNextWindowPos(ImVec2(60, 60), ImGuiCond_FirstUseEver);
        ImGui::Begin("Dialog", nullptr, ImGuiWindowFlags_NoSavedSettings);
        // The change is applied to the dialog too. Its absence from the saved file therefore comes
        // from NoSavedSettings, not from its having stayed put.
        if (change) change();
        dialog_pos = ImGui::GetWindowPos();
        ImGui::End();
        ImGui::Render();
    }

    ImVec2 viewer_pos, viewer_size, dialog_pos;

private:
    ImGuiContext* context_ = nullptr;
};

// Acts on the current window, so it has to be called between Begin and End.
void move_and_resize_viewer() {
    ImGui::SetWindowPos(ImVec2(210, 130));
    ImGui::SetWindowSize(ImVec2(420, 260));
}

class UiMemoryTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(testing::shared_fonts().built) << "DejaVu fonts (fonts-dejavu-core) are needed"; }
    // Declared before file_, whose initialiser reads this path; members are initialised in order
    // of declaration.
    test::TempDir dir_;
    // In a folder that does not exist yet: the first save makes it.
    fs::path file_ = fs::path(dir_.path()) / "config" / "window-memory.ini";
};

TEST_F(UiMemoryTest, AMovedAndResizedWindowIsWhereItWasAfterARestart) {
    {
        // The block ends the first run, and with it its context, before the restarted one is
        // created below.
        ToolkitRun toolkit;
        UiMemory memory(file_);
        ASSERT_TRUE(memory.load().ok());
        // With no file name the toolkit does no file access of its own. It would read its default
        // file in the first NewFrame, so load has to come before any frame.
        EXPECT_EQ(ImGui::GetIO().IniFilename, nullptr);
        EXPECT_FLOAT_EQ(ImGui::GetIO().IniSavingRate, 30.0f);
        toolkit.frame();
        toolkit.frame(1.0f / 60.0f, move_and_resize_viewer);
        ASSERT_TRUE(memory.save().ok());
    }
    const std::string saved = test::read_file(file_);
    EXPECT_NE(saved.find("[Window][Viewer]"), std::string::npos) << saved;
    EXPECT_EQ(saved.find("[Window][Dialog]"), std::string::npos) << saved;
    // The folder made by the save is open to its owner alone. The mask drops bits outside the
    // ordinary permissions, such as set-group-ID.
    EXPECT_EQ(fs::status(file_.parent_path()).permissions() & fs::perms::all, fs::perms::owner_all);

    ToolkitRun restarted;
    UiMemory memory(file_);
    ASSERT_TRUE(memory.load().ok());
    restarted.frame();
    EXPECT_FLOAT_EQ(restarted.viewer_pos.x, 210);
    EXPECT_FLOAT_EQ(restarted.viewer_pos.y, 130);
    EXPECT_FLOAT_EQ(restarted.viewer_size.x, 420);
    EXPECT_FLOAT_EQ(restarted.viewer_size.y, 260);
    // The dialog opens where its code puts it.
    EXPECT_FLOAT_EQ(restarted.dialog_pos.x, 60);
    EXPECT_FLOAT_EQ(restarted.dialog_pos.y, 60);
    // Nothing changed: the file is not written again.
    const auto stamp = fs::last_write_time(file_);
    // Moving the time back an hour makes any rewrite visible, even where file times are coarse.
    fs::last_write_time(file_, stamp - std::chrono::hours(1));
    ASSERT_TRUE(memory.save().ok());
    EXPECT_EQ(fs::last_write_time(file_), stamp - std::chrono::hours(1));
}

TEST_F(UiMemoryTest, ChangesAreWrittenOnceTheSavingRateHasPassed) {
    ToolkitRun toolkit;
    UiMemory memory(file_);
    ASSERT_TRUE(memory.load().ok());
    // The change starts the toolkit's 30 second countdown; marking the settings again while it
    // runs does not restart it.
    toolkit.frame(1.0f / 60.0f, [] {
        move_and_resize_viewer();
        ImGui::MarkIniSettingsDirty();
    });
    ASSERT_TRUE(memory.save_if_changed().ok());
    toolkit.frame(29.0f);
    ASSERT_TRUE(memory.save_if_changed().ok());
    EXPECT_FALSE(fs::exists(file_));
    // After the 29 second frame 1 second was left; 1.5 more takes the countdown below zero, and
    // the toolkit raises WantSaveIniSettings.
    toolkit.frame(1.5f);
    EXPECT_TRUE(ImGui::GetIO().WantSaveIniSettings);
    ASSERT_TRUE(memory.save_if_changed().ok());
    // The toolkit leaves this flag for the application to clear. If it stayed set, every later
    // check would find a save due.
    EXPECT_FALSE(ImGui::GetIO().WantSaveIniSettings);
    EXPECT_NE(test::read_file(file_).find("Pos=210,130"), std::string::npos) << test::read_file(file_);
    // Written whole: no temporary file stays beside it.
    for (const auto& entry : fs::directory_iterator(file_.parent_path()))
        EXPECT_EQ(entry.path().filename(), "window-memory.ini");
}

TEST_F(UiMemoryTest, AnUnreadableFileIsKeptAsideAndTheRunStartsWithoutMemory) {
    struct Case {
        const char* name;
        std::function<void(const fs::path&)> plant;
        const char* why;
    };
    // The zero byte case needs its explicit length, as a plain C string would end at that byte.
    // The 27 bytes are 17 for the header line, 7 for the position, the zero, the x and the
    // literal's own terminator. The folder case matches just an opening bracket, so it does not
    // depend on the wording of the reason.
    const Case cases[] = {
        {"a zero byte", [](const fs::path& f) { test::write_file(f, std::string("[Window][Viewer]\nPos=1,1\0x", 27)); },
         "not text"},
        {"bytes that are not UTF-8", [](const fs::path& f) { test::write_file(f, "[Window][Viewer]\nPos=\xff\xfe\n"); },
         "not text"},
        {"more than 1 MiB", [](const fs::path& f) { test::write_file(f, std::string(kUiMemoryLimit + 1, 'x')); },
         "larger than 1 MiB"},
        {"a folder", [](const fs::path& f) { fs::create_directory(f); }, "("},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Clears the previous case's file and the copy kept aside, so neither can satisfy this
        // case's checks.
        fs::remove_all(file_.parent_path());
        fs::create_directories(file_.parent_path());
        c.plant(file_);
        fs::path aside = file_;
        // Appends to the file name itself; the / operator would make a path below it.
        aside += kUnreadableSuffix;
        const bool folder = fs::is_directory(file_);
        // Read before load, which moves the file away. A folder has no bytes to compare.
        const std::string planted = folder ? std::string() : test::read_file(file_);

        ToolkitRun toolkit;
        UiMemory memory(file_);
        const Result<void> loaded = memory.load();
        ASSERT_FALSE(loaded.ok());
        EXPECT_NE(loaded.error().find(c.why), std::string::npos) << loaded.error();
        EXPECT_NE(loaded.error().find("kept as " + aside.string()), std::string::npos) << loaded.error();
        ASSERT_TRUE(fs::exists(aside));
        if (!folder) EXPECT_EQ(test::read_file(aside), planted);
        toolkit.frame();
        // The first-use position shows that nothing from the refused file reached the toolkit.
        EXPECT_FLOAT_EQ(toolkit.viewer_pos.x, 40);
        toolkit.frame(1.0f / 60.0f, move_and_resize_viewer);
        // With the bad file out of the way its name is free again, so saving works although load
        // failed.
        ASSERT_TRUE(memory.save().ok());
        EXPECT_NE(test::read_file(file_).find("Pos=210,130"), std::string::npos);
    }
}

TEST_F(UiMemoryTest, AnUnreadableFileThatCannotBeMovedAsideIsNeverWrittenOver) {
    fs::path aside = file_;
    aside += kUnreadableSuffix;
    // A folder with something in it holds the name the file would be moved to, so the rename
    // fails.
    fs::create_directories(aside / "taken");
    const std::string planted("\xff\xfe\0", 3);
    test::write_file(file_, planted);

    ToolkitRun toolkit;
    UiMemory memory(file_);
    const Result<void> loaded = memory.load();
    ASSERT_FALSE(loaded.ok());
    EXPECT_NE(loaded.error().find("(not text) and is left as it is: "), std::string::npos) << loaded.error();
    toolkit.frame(1.0f / 60.0f, [] {
        move_and_resize_viewer();
        ImGui::MarkIniSettingsDirty();
    });
    // 31 seconds is past the 30 second rate, so a save is due and save_if_changed has a reason to
    // write.
    toolkit.frame(31.0f);
    ASSERT_TRUE(memory.save_if_changed().ok());
    // Both kinds of save report success while writing nothing; the failure was already reported by
    // load.
    ASSERT_TRUE(memory.save().ok());
    EXPECT_EQ(test::read_file(file_), planted);
}

TEST_F(UiMemoryTest, TextTheToolkitDoesNotKnowIsSkipped) {
    fs::create_directories(file_.parent_path());
    // A broken header and an unknown section come before a good entry, so the test also shows that
    // reading carries on after them. Since the file is valid text, load succeeds and leaves it in
    // place.
    test::write_file(file_, "[Window][\nPos=oops\n[Nonsense][x]\nSize=1\n[Window][Viewer]\nPos=300,200\nSize=500,400\n");
    ToolkitRun toolkit;
    UiMemory memory(file_);
    ASSERT_TRUE(memory.load().ok());
    toolkit.frame();
    EXPECT_FLOAT_EQ(toolkit.viewer_pos.x, 300);
    EXPECT_FLOAT_EQ(toolkit.viewer_size.y, 400);
}

TEST_F(UiMemoryTest, WithoutAFileNothingIsRemembered) {
    ToolkitRun toolkit;
    UiMemory memory{fs::path()};
    ASSERT_TRUE(memory.load().ok());
    // Moves the window first, so that the save has a change it could write.
    toolkit.frame(1.0f / 60.0f, move_and_resize_viewer);
    ASSERT_TRUE(memory.save().ok());
    EXPECT_FALSE(fs::exists(file_.parent_path()));
}

}  // namespace
}  // namespace vantoril::ui
