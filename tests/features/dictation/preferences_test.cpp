/*
 * Checks how the dictation preferences are parsed, loaded, validated and saved. The file tests
 * point the XDG folders at a private temporary folder, place a settings.json where the loader
 * looks for it, or none, and compare the whole loaded record with an expected one. Loading hands
 * back a record and no error, so a refused file shows up as the defaults; the refused cases
 * therefore hold values that differ from the defaults. Saving does return an error, and its tests
 * also look at what is left in the folder.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>

#include <filesystem>
#include <fstream>

#include "features/dictation/preferences.h"
#include "support/files.h"

namespace vantoril::dictation {
namespace {

namespace fs = std::filesystem;

// Gives each test its own data folder, so the user's real settings are neither read nor
// overwritten. SetUp does not create dir_, so a test that writes nothing starts without a settings
// folder.
class VoicePreferencesFile : public ::testing::Test {
protected:
    void SetUp() override {
        home_ = fs::temp_directory_path() / ("voice-prefs-" + std::to_string(::getpid()) + "-" +
                                             ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // A folder left by an earlier run with the same process id and test name would bring its
        // settings.json into this test.
        fs::remove_all(home_);
        fs::create_directories(home_);
        ::setenv("XDG_DATA_HOME", home_.c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", (home_ / "config").c_str(), 1);
        // This has to match the path the preferences code builds under XDG_DATA_HOME. With another
        // path the loader would miss the files written here and return the defaults.
        dir_ = home_ / "Brinmarsh" / "AgentQuarryden" / "data" / "dictation";
    }
    void TearDown() override { fs::remove_all(home_); }
    void write(const std::string& text) {
        fs::create_directories(dir_);
        // The temporary stream is closed at the end of the statement, so the next load sees the
        // whole text. An existing file is truncated, and binary mode keeps the byte count exact
        // for the size cases.
        std::ofstream(dir_ / "settings.json", std::ios::binary) << text;
    }
    fs::path home_, dir_;
};

// The record's thirteen keys, in their declared order in the array form; any
// other key is skipped with its value, whatever it holds.
TEST(VoicePreferencesRecord, KeysInDeclaredOrderAndOthersSkipped) {
    // Position alone decides the field here: the third value, 9, becomes silence_seconds and the
    // seventh, 1, is engine_defaults_revision, the same order as in the saved form.
    auto listed = json::read_record_from_text<Preferences>(
        R"([false, false, 9, true, "small", "streaming-en", 1, "pt", "mic", "F9", false, true, true])");
    ASSERT_TRUE(listed) << listed.error();
    EXPECT_FALSE(listed->enabled);
    EXPECT_EQ(listed->silence_seconds, 9);
    EXPECT_TRUE(listed->allow_remote);
    EXPECT_EQ(listed->model, "small");
    EXPECT_EQ(listed->engine, "streaming-en");
    EXPECT_EQ(listed->language, "pt");
    EXPECT_EQ(listed->device, "mic");
    EXPECT_EQ(listed->push_key, "F9");
    EXPECT_FALSE(listed->ctrl);
    EXPECT_TRUE(listed->shift && listed->alt);

    const Preferences d = default_voice_preferences();
    // Names must match exactly. "Ctrl" with a capital and "alt " with a trailing space count as
    // other keys, so their numbers are skipped and cause no type error for the booleans ctrl and
    // alt.
    auto skipped = json::read_record_from_text<Preferences>(
        R"({"theme": {"a": [1, {"b": null}]}, "Ctrl": 7, "alt ": 1, "push_key": "F9", "x": "y"})");
    ASSERT_TRUE(skipped) << skipped.error();
    Preferences want = d;
    want.push_key = "F9";
    want.engine_defaults_revision = 0;  // absent: a file from before the engine defaults
    EXPECT_EQ(*skipped, want);

    for (const char* text : {"5", R"("prefs")", "true"}) {
        auto wrong = json::read_record_from_text<Preferences>(text);
        ASSERT_FALSE(wrong) << text;
        EXPECT_NE(wrong.error().find("expected struct Preferences"), std::string::npos) << wrong.error();
    }
}

TEST_F(VoicePreferencesFile, NoFileGivesTheDefaults) {
    const Preferences p = load_voice_preferences();
    EXPECT_EQ(p, default_voice_preferences());
    // The literal values pin the defaults themselves; the comparison above would still pass if a
    // default changed in both functions.
    EXPECT_TRUE(p.enabled);
    EXPECT_TRUE(p.auto_send);
    EXPECT_EQ(p.silence_seconds, 15);
    EXPECT_FALSE(p.allow_remote);  // off until the user allows viewers
    EXPECT_EQ(p.model, "base");
    EXPECT_EQ(p.engine, "whisper");
    EXPECT_EQ(p.push_key, "F8");
}

TEST_F(VoicePreferencesFile, FilesThatGiveTheDefaultsOrTheirOwnChoices) {
    const Preferences d = default_voice_preferences();
    Preferences streaming_small = d;
    streaming_small.engine = "streaming-en";
    streaming_small.model = "small";
    // Taken from the defaults, so it expects the current revision even for the case whose file has
    // none: loading fills in the revision and still keeps auto_send.
    Preferences with_unknown = d;
    with_unknown.auto_send = false;
    struct Case {
        const char* what;
        std::string text;
        Preferences want;
    };
    // A refused file is dropped whole: silence 2 also loses the valid auto_send beside it. The
    // size cases sit on either side of the limit: the fixed text takes 57 bytes, so 8,135 letters
    // make 8,192 bytes, which are read, and 8,136 make 8,193, which are not.
    const Case cases[] = {
        {"no revision: engine and model reset", R"({"engine":"streaming-en","model":"small"})", d},
        {"revision 1 keeps them", R"({"engine":"streaming-en","model":"small","engine_defaults_revision":1})",
         streaming_small},
        {"unknown keys skipped", R"({"theme":{"x":[1,2]},"auto_send":false,"Ctrl":true})", with_unknown},
        {"a key twice", R"({"auto_send":false,"auto_send":false})", d},
        {"silence 300", R"({"silence_seconds":300})", d},
        {"silence as text", R"({"silence_seconds":"5"})", d},
        {"silence 2 fails validation", R"({"silence_seconds":2,"auto_send":false,"engine_defaults_revision":1})", d},
        {"text after the object", R"({"auto_send":false} x)", d},
        {"8,193 bytes of valid JSON", R"({"auto_send":false,"engine_defaults_revision":1,"pad":")" + std::string(8136, 'a') + R"("})", d},
        {"8,192 bytes are read", R"({"auto_send":false,"engine_defaults_revision":1,"pad":")" + std::string(8135, 'a') + R"("})", with_unknown},
    };
    for (const Case& c : cases) {
        write(c.text);
        EXPECT_EQ(load_voice_preferences(), c.want) << c.what;
    }
}

TEST_F(VoicePreferencesFile, ALinkedFileGivesTheDefaults) {
    fs::create_directories(dir_);
    // The target holds a valid record with auto_send off, so following the link would give a
    // result different from the defaults.
    std::ofstream(home_ / "real.json") << R"({"auto_send":false,"engine_defaults_revision":1})";
    fs::create_symlink(home_ / "real.json", dir_ / "settings.json");
    EXPECT_EQ(load_voice_preferences(), default_voice_preferences());
}

TEST_F(VoicePreferencesFile, SaveWritesTheCompactFormAndRefusesInvalidRecords) {
    Preferences p = default_voice_preferences();
    p.language = "pt-br";
    p.push_key = "F10";
    ASSERT_TRUE(save_voice_preferences(p));
    std::ifstream in(dir_ / "settings.json");
    std::string text((std::istreambuf_iterator<char>(in)), {});
    // Compares the exact bytes: no white space, the declared key order, and every field written
    // even when it has its default value.
    EXPECT_EQ(text,
              R"({"enabled":true,"auto_send":true,"silence_seconds":15,"allow_remote":false,"model":"base",)"
              R"("engine":"whisper","engine_defaults_revision":1,"language":"pt-br","device":"","push_key":"F10",)"
              R"("ctrl":false,"shift":false,"alt":false})");
    EXPECT_EQ(load_voice_preferences(), p);
    Preferences bad = p;
    bad.silence_seconds = 2;
    auto refused = save_voice_preferences(bad);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "Silence wait must be 3 to 16 seconds");
    EXPECT_EQ(load_voice_preferences(), p);  // nothing written
    // A leftover temporary file would show up here as a second name.
    for (const auto& entry : fs::directory_iterator(dir_)) EXPECT_EQ(entry.path().filename(), "settings.json");
}

// A save that fails while writing or renaming names that step and leaves the
// old file and no temporary file behind.
TEST_F(VoicePreferencesFile, AFailedSaveNamesItsStepAndKeepsTheOldFile) {
    Preferences old = default_voice_preferences();
    old.push_key = "F9";
    ASSERT_TRUE(save_voice_preferences(old));
    Preferences next = old;
    // Long enough to push the record past the 64-byte limit set below, yet still a valid device
    // name, so the save gets beyond validation.
    next.device = std::string(400, 'm');
    {
        SCOPED_TRACE("the write is cut short");
        // Writes past the size limit fail with EFBIG once the signal is ignored.
        struct rlimit before {};
        ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &before), 0);
        // The default action of SIGXFSZ ends the process, which would take the whole test run with
        // it.
        auto* signal_before = ::signal(SIGXFSZ, SIG_IGN);
        struct rlimit small = before;
        // Lowering just the soft limit lets the process raise it again afterwards without
        // privileges. Limit and signal are put back before the first assertion on the result,
        // because a failed ASSERT returns at once.
        small.rlim_cur = 64;
        ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
        auto saved = save_voice_preferences(next);
        ::setrlimit(RLIMIT_FSIZE, &before);
        ::signal(SIGXFSZ, signal_before);
        ASSERT_FALSE(saved);
        EXPECT_EQ(saved.error(), "Cannot encode Voice settings");
        EXPECT_EQ(load_voice_preferences(), old);
        for (const auto& entry : fs::directory_iterator(dir_)) EXPECT_EQ(entry.path().filename(), "settings.json");
    }
    {
        SCOPED_TRACE("the rename is refused");
        // The regular file has to go first, since a directory cannot be created over it. A file
        // cannot be renamed onto a directory, so the save now gets through its write and fails at
        // the last step.
        fs::remove(dir_ / "settings.json");
        fs::create_directories(dir_ / "settings.json" / "held");
        auto saved = save_voice_preferences(next);
        ASSERT_FALSE(saved);
        EXPECT_EQ(saved.error(), "Cannot activate Voice settings");
        EXPECT_TRUE(fs::is_directory(dir_ / "settings.json" / "held"));
        for (const auto& entry : fs::directory_iterator(dir_)) EXPECT_EQ(entry.path().filename(), "settings.json");
    }
}

TEST(VoicePreferences, ValidationReportsTheFirstFailingRule) {
    // Starts from the valid defaults, so a case can fail just for the fields it changes.
    auto with = [](auto change) {
        Preferences p = default_voice_preferences();
        change(p);
        return p;
    };
    struct Case {
        const char* what;
        Preferences p;
        const char* failure;  // nullptr: valid
    };
    // The case with two bad fields shows the order: the engine is checked before the silence wait,
    // so its message is the one returned. The other cases probe the edges, such as silence 3
    // accepted and 17 refused, or pt-br accepted and pt-BR refused for its capitals.
    const Case cases[] = {
        {"defaults", default_voice_preferences(), nullptr},
        {"unknown engine and silence 20", with([](Preferences& p) { p.engine = "x"; p.silence_seconds = 20; }),
         "Unknown speech engine"},
        {"silence 17", with([](Preferences& p) { p.silence_seconds = 17; }), "Silence wait must be 3 to 16 seconds"},
        {"silence 3", with([](Preferences& p) { p.silence_seconds = 3; }), nullptr},
        {"model large-v3-turbo", with([](Preferences& p) { p.model = "large-v3-turbo"; }),
         "Choose multilingual base, small or large-v3-turbo"},
        {"language pt-BR", with([](Preferences& p) { p.language = "pt-BR"; }),
         "Use an ISO language code such as pt, ja, en, or leave it empty for automatic detection"},
        {"language pt-br", with([](Preferences& p) { p.language = "pt-br"; }), nullptr},
        {"language of 17 bytes", with([](Preferences& p) { p.language = std::string(17, 'a'); }),
         "Use an ISO language code such as pt, ja, en, or leave it empty for automatic detection"},
        {"push key F11", with([](Preferences& p) { p.push_key = "F11"; }), "Invalid microphone/shortcut preference"},
        {"device of 513 bytes", with([](Preferences& p) { p.device = std::string(513, 'm'); }),
         "Invalid microphone/shortcut preference"},
        {"streaming keeps a whisper model", with([](Preferences& p) { p.engine = "streaming-en"; }), nullptr},
    };
    for (const Case& c : cases) {
        auto r = validate_voice_preferences(c.p);
        if (c.failure) {
            // Stops before error() is read from a result that holds none.
            ASSERT_FALSE(r) << c.what;
            EXPECT_EQ(r.error(), c.failure) << c.what;
        } else {
            EXPECT_TRUE(r) << c.what << ": " << r.error();
        }
    }
}

}  // namespace
}  // namespace vantoril::dictation
