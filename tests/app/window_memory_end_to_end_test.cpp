// The toolkit's window memory in the profile: a file the program cannot read
// does not stop it; it is kept aside and a new one is written at exit, which
// the next start reads.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "storage/profile.h"
#include "ui/ui_memory.h"
#include "window_drive.h"

namespace vantoril {
namespace {

namespace fs = std::filesystem;

class WindowMemoryEndToEnd : public test::WindowDriveTest {};

TEST_F(WindowMemoryEndToEnd, AnUnreadableFileIsKeptAsideAndTheNextStartReadsTheNewOne) {
    const fs::path file = root_ / "profile" / "config" / storage::kWindowMemoryFile;
    fs::path aside = file;
    aside += ui::kUnreadableSuffix;
    const std::string planted("[Window][Viewer]\nPos=\xff\xfe\n\0", 25);
    test::write_file(file, planted);

    const test::Drive first = drive({}, "window_memory_unreadable");
    EXPECT_EQ(first.program_code, 0) << first.err;
    EXPECT_TRUE(first.shots.contains("start"));
    EXPECT_NE(first.err.find("Window memory " + file.string() + " was not read (not text); it is kept as " +
                             aside.string()),
              std::string::npos)
        << first.err;
    EXPECT_EQ(test::read_file(aside), planted);
    const std::string written = test::read_file(file);
    EXPECT_NE(written.find("[Window]["), std::string::npos) << written;

    // A remembered window the run does not open is kept for a later one: the
    // toolkit read it and wrote it back under its identity alone.
    const std::string remembered = written + "\n[Window][Voice dictation###voice-dictation-settings]\nPos=200,150\n"
                                             "Size=520,333\nCollapsed=0\n";
    test::write_file(file, remembered);
    const test::Drive second = drive({}, "window_memory_read");
    EXPECT_EQ(second.program_code, 0) << second.err;
    EXPECT_EQ(second.err.find("Window memory"), std::string::npos) << second.err;
    EXPECT_NE(test::read_file(file).find("[Window][###voice-dictation-settings]\nPos=200,150\nSize=520,333"),
              std::string::npos)
        << test::read_file(file);
    EXPECT_EQ(test::read_file(aside), planted);
}

}  // namespace
}  // namespace vantoril
