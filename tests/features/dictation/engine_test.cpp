/*
 * Checks the Whisper engine and its GPU choice: parsing of log lines and switch words, assembly of
 * segments, the quiet-input rule, the Vulkan entry points, and whole runs with a small generated
 * model. The rule tests walk tables of cases and print the failing one. Backend state gathered
 * from log lines outlives a call, so it is reset between cases. The GPU switch is cached per
 * process, so tests that need it off run in a freshly started child. The model tests share one
 * file on disk, written before the first of them and removed after the last.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>

#include "features/dictation/engine.h"
#include "features/dictation/gpu.h"
#include "tiny_whisper_model.h"

// The program's own entry points, under their Vulkan names.
extern "C" void (*vkGetInstanceProcAddr(void* instance, const char* name) noexcept)();
extern "C" void vkGetPhysicalDeviceFeatures2(void* device, void* features) noexcept;

namespace vantoril::dictation {
namespace {

namespace fs = std::filesystem;

TEST(VoiceGpuSwitch, OnlyTheOffWordsTurnItOff) {
    struct Case {
        std::optional<std::string> value;
        bool allowed;
    };
    // The value is trimmed and compared without regard to case, so " OFF " counts as off. It must
    // match as a whole: "off please" leaves the GPU on, as do an unset variable and a byte that is
    // not UTF-8.
    const Case cases[] = {
        {std::nullopt, true}, {" OFF ", false}, {"0", false},  {"No", false},   {"FALSE", false},
        {"1", true},          {"yes", true},    {"gpu", true}, {"\xff", true}, {"off please", true},
    };
    for (const Case& c : cases) EXPECT_EQ(voice_gpu_allowed(c.value), c.allowed) << c.value.value_or("(unset)");
}

TEST(BackendFromLog, ReadsDeviceAndBackendLines) {
    struct Case {
        const char* what;
        std::vector<std::string> lines;
        std::string label;
    };
    // A "ggml_vulkan" line fills a table from index to device name, and the later "using VulkanN"
    // line looks its index up there. Indexes are compared as numbers: "00000000002" and "+02" both
    // become 2, which yields "NVIDIA T4". 4294967296 is 2^32, one past the 32-bit range, so the
    // label falls back to the raw backend name. Just the last parenthesised part is cut, so "New
    // (driver) (x)" becomes "New (driver)".
    const Case cases[] = {
        {"no GPU found", {"whisper_backend_init_gpu: no GPU found\n"}, "CPU"},
        {"a Vulkan device by its table entry",
         {"ggml_vulkan: 0 = AMD Radeon RX 7600 (RADV NAVI33) | uma: 0 | fp16: 1 | warp size: 64",
          "whisper_backend_init_gpu: using Vulkan0 backend"},
         "GPU · AMD Radeon RX 7600"},
        {"a device the table lacks", {"whisper_backend_init_gpu: using Vulkan7 backend"}, "GPU · Vulkan7"},
        {"a line without fields is ignored",
         {"ggml_vulkan: 0 = Device without fields", "whisper_backend_init_gpu: using Vulkan0 backend"},
         "GPU · Vulkan0"},
        {"control characters dropped from labels",
         {"ggml_vulkan: +1 = Intel\x01 Arc | uma: 1", "whisper_backend_init_gpu: using Vulkan1 backend"},
         "GPU · Intel Arc"},
        {"other lines ignored", {"whisper_init_state: kv self size = 1 MB"}, "GPU if available"},
        {"indexes with leading zeros",
         {"ggml_vulkan: 00000000002 = NVIDIA T4 (NVIDIA 535) | uma: 0", "whisper_backend_init_gpu: using Vulkan+02 backend"},
         "GPU · NVIDIA T4"},
        {"an index past 32 bits names no device",
         {"ggml_vulkan: 4294967296 = Big | uma: 0", "whisper_backend_init_gpu: using Vulkan4294967296 backend"},
         "GPU · Vulkan4294967296"},
        {"a later device line replaces the entry",
         {"ggml_vulkan: 0 = Old | uma: 0", "ggml_vulkan: 0 = New (driver) (x) | uma: 0",
          "whisper_backend_init_gpu: using Vulkan0 backend"},
         "GPU · New (driver)"},
    };
    for (const Case& c : cases) {
        // The callback adds to process-wide state, so without this reset a device from one case
        // could name the backend of the next.
        reset_backend_for_tests();
        for (const std::string& line : c.lines) dictation_engine_log_callback(0, line.c_str(), nullptr);
        EXPECT_EQ(recognizer_backend_label(), c.label) << c.what;
    }
    // A null line and a line with invalid UTF-8 are both ignored. The second would otherwise read
    // as "no GPU found" and turn the label into "CPU".
    reset_backend_for_tests();
    dictation_engine_log_callback(0, nullptr, nullptr);
    dictation_engine_log_callback(0, "whisper_backend_init_gpu: no GPU found\xff", nullptr);
    EXPECT_EQ(recognizer_backend_label(), "GPU if available");
    // Labels are cut at 80 bytes, so 100 characters shrink to 80.
    EXPECT_EQ(sanitize_device_label(std::string(100, 'x')).size(), 80u);
}

TEST(Segments, NoSpeechAndSizeRules) {
    struct Case {
        const char* what;
        std::vector<Segment> segments;
        const char* want;     // when it succeeds
        const char* failure;  // nullptr: succeeds
    };
    // With its leading space this text is 16,384 bytes, exactly the limit. Adding "b" makes
    // 16,385, which is refused although trimming would bring it back to 16,384, so the limit
    // applies before the trim.
    const std::string full(16'383, 'a');
    const Case cases[] = {
        {"segments joined as they are and trimmed", {{" Hello", 0.1f}, {" world.", 0.2f}}, "Hello world.", nullptr},
        {"0.81 no-speech left out, 0.8 kept", {{" a", 0.81f}, {" b", 0.8f}}, "b", nullptr},
        {"invalid UTF-8", {{"\xc3", 0.0f}}, nullptr, "Invalid transcription text: invalid UTF-8 sequence"},
        {"16,384 bytes accepted", {{" " + full, 0.0f}}, nullptr, nullptr},
        {"16,385 bytes refused", {{" " + full, 0.0f}, {"b", 0.0f}}, nullptr, "Transcription exceeds the text limit"},
    };
    for (const Case& c : cases) {
        auto r = assemble_segments(c.segments);
        if (c.failure) {
            ASSERT_FALSE(r) << c.what;
            EXPECT_EQ(r.error(), c.failure) << c.what;
        } else {
            ASSERT_TRUE(r) << c.what << ": " << r.error();
            // A case with neither a wanted text nor a failure checks success alone, which spares
            // the table a 16 KB literal.
            if (c.want) {
                EXPECT_EQ(*r, c.want) << c.what;
            }
        }
    }
}

TEST(QuietInput, IsNotDecoded) {
    struct Case {
        const char* what;
        std::vector<float> samples;
        bool quiet;
    };
    // At 0.5 these 8,000 samples are long and loud enough to decode, so the single NaN is what
    // makes the input unusable.
    std::vector<float> nan_inside(8'000, 0.5f);
    nan_inside[7] = std::nanf("");
    // Two limits apply: at least 4,000 samples, and a mean square of at least 4e-6. For a constant
    // level the mean square is the level squared: 0.0019999 gives about 3.9996e-6 and is quiet,
    // 0.0020001 gives about 4.0004e-6 and is not.
    const Case cases[] = {
        {"3,999 loud samples", std::vector<float>(3'999, 0.5f), true},
        {"4,000 loud samples", std::vector<float>(4'000, 0.5f), false},
        {"mean square just under 4e-6", std::vector<float>(4'000, 0.0019999f), true},
        {"mean square just over 4e-6", std::vector<float>(4'000, 0.0020001f), false},
        {"a NaN", nan_inside, true},
    };
    for (const Case& c : cases) EXPECT_EQ(is_quiet_or_unusable(c.samples), c.quiet) << c.what;
}

TEST(VulkanLoader, WithoutALoaderTheEntryPointsAnswerAsAnEmptyInstallation) {
    const fs::path empty = fs::temp_directory_path() / "no-vulkan-here";
    fs::create_directories(empty);
    const fs::path folders[] = {empty};
    // The second argument permits the GPU, so the refusal here comes from the empty folder and not
    // from the switch.
    EXPECT_FALSE(load_vulkan_loader_from(folders, true).loaded());
    std::uint32_t version = 0;
    EXPECT_EQ(enumerate_instance_version_unavailable(&version), -3);
    EXPECT_EQ(version, 0u);
    // A relative folder (the working directory) is never searched.
    const fs::path relative[] = {"."};
    EXPECT_FALSE(load_vulkan_loader_from(relative, true).loaded());
}

TEST(VulkanLoader, TheSwitchKeepsAnInstalledLoaderUnloaded) {
    bool installed = false;
    for (const fs::path& f : system_library_folders()) installed = installed || fs::exists(f / "libvulkan.so.1");
    if (!installed) GTEST_SKIP() << "no system Vulkan loader on this machine";
    // Loading with the GPU permitted comes first: it proves that the installed loader works, so
    // the refusal on the next line can be put down to the flag.
    EXPECT_TRUE(load_vulkan_loader_from(system_library_folders(), true).loaded());
    EXPECT_FALSE(load_vulkan_loader_from(system_library_folders(), false).loaded());
}

// The switch is read once per process: in a fresh one, set off before the
// first read, the backend reads "CPU" before any model is loaded, and
// changing the variable afterwards changes nothing.
TEST(VoiceGpuSwitch, SwitchedOffTheBackendIsTheCpuBeforeAnyLoad) {
    // The threadsafe style starts the test binary again for the child instead of just forking it,
    // so a switch value cached by an earlier test is not inherited. The flag is global to the run,
    // which is why the old style is saved and put back.
    const std::string style = GTEST_FLAG_GET(death_test_style);
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The block runs in the child, so its changes to the environment never reach this process. The
    // result travels back as the exit code, 0 when every check held; _Exit leaves at once, without
    // running static destructors.
    EXPECT_EXIT(
        {
            ::setenv("BRINMARSH_VOICE_GPU", "\tOff ", 1);
            reset_backend_for_tests();
            bool ok = !read_voice_gpu_switch() && recognizer_backend_label() == "CPU";
            ::setenv("BRINMARSH_VOICE_GPU", "1", 1);
            ok = ok && !read_voice_gpu_switch();
            std::_Exit(ok ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
    GTEST_FLAG_SET(death_test_style, style);
}

// With the GPU switched off the entry points answer as an empty installation,
// even where a loader is installed. Run in a fresh process: the switch is read
// once per process.
TEST(VulkanLoader, SwitchedOffTheEntryPointsAnswerAsAnEmptyInstallation) {
    const std::string style = GTEST_FLAG_GET(death_test_style);
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The out values start at 7 and 5 and must still hold those numbers afterwards, which shows
    // that the entry points write nothing when they have no loader. The version query is still
    // handed out and answers -3, while "vkCreateInstance" and a null name get a null pointer.
    EXPECT_EXIT(
        {
            ::setenv("BRINMARSH_VOICE_GPU", " OFF ", 1);
            bool ok = !vulkan_loader().loaded() && !load_vulkan_loader().loaded();
            const auto version = vkGetInstanceProcAddr(nullptr, "vkEnumerateInstanceVersion");
            std::uint32_t out = 7;
            ok = ok && version && reinterpret_cast<int (*)(std::uint32_t*)>(version)(&out) == -3 && out == 7;
            ok = ok && !vkGetInstanceProcAddr(nullptr, "vkCreateInstance") && !vkGetInstanceProcAddr(nullptr, nullptr);
            int features = 5;
            vkGetPhysicalDeviceFeatures2(nullptr, &features);
            std::_Exit(ok && features == 5 ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
    GTEST_FLAG_SET(death_test_style, style);
}

// Owns the model file for the whole suite, so it is generated once and the tests only read it.
class TinyModel : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        test::limit_to_two_processors();
        // The process id in the name keeps test processes running side by side from overwriting or
        // deleting each other's file.
        path_ = new fs::path(fs::temp_directory_path() / ("tiny-whisper-" + std::to_string(::getpid()) + ".bin"));
        // The stream is a temporary that is destroyed at the end of this statement, so the file is
        // flushed and closed before a test opens it.
        std::ofstream(*path_, std::ios::binary) << test::tiny_whisper_model();
    }
    static void TearDownTestSuite() {
        fs::remove(*path_);
        delete path_;
    }
    static fs::path* path_;
};
fs::path* TinyModel::path_ = nullptr;

// A sine with noise on top. Its mean square is roughly 0.075, far above the quiet limit, so the
// samples do reach the decoder. The fixed seed makes every run use the same input.
std::vector<float> tone(std::size_t n) {
    std::vector<float> s(n);
    std::mt19937 random(3);
    std::uniform_real_distribution<float> d(-0.3f, 0.3f);
    for (std::size_t i = 0; i < n; ++i) s[i] = 0.3f * std::sin(static_cast<float>(i) * 0.05f) + d(random);
    return s;
}

TEST_F(TinyModel, LoadsAndTranscribesOnTheCpu) {
    auto context = load_whisper_model(path_->string());
    ASSERT_TRUE(context) << context.error();
    auto state = create_decoding_state(*context);
    ASSERT_TRUE(state) << state.error();
    auto session = make_dictation_session("transcribing", kNoLimit);
    auto text = transcribe_samples(**state, *session, tone(16'000), "en");
    ASSERT_TRUE(text) << text.error();
    // The generated model always says its one word.
    EXPECT_EQ(*text, "w3");
    // The same decoding state serves three calls in a row: a refused language must not spoil it
    // for the next one.
    auto unknown = transcribe_samples(**state, *session, tone(16'000), "xx");
    ASSERT_FALSE(unknown);
    EXPECT_EQ(unknown.error(), "Unsupported language; use auto detection or a Whisper language code");
    // Input that is too short is a success with empty text, not an error; callers have to tell the
    // two apart.
    auto quiet = transcribe_samples(**state, *session, std::vector<float>(3'999, 0.5f), "en");
    ASSERT_TRUE(quiet);
    EXPECT_EQ(*quiet, "");
}

TEST_F(TinyModel, ACancelledSessionStopsDecodingWithItsSentence) {
    auto context = load_whisper_model(path_->string());
    ASSERT_TRUE(context) << context.error();
    auto state = create_decoding_state(*context);
    ASSERT_TRUE(state);
    auto session = make_dictation_session("transcribing", kNoLimit);
    // Cancelled before the call, so decoding has to notice the flag by itself; otherwise the model
    // would return its word.
    cancel_dictation_session(*session);
    auto text = transcribe_samples(**state, *session, tone(16'000), "en");
    ASSERT_FALSE(text);
    EXPECT_EQ(text.error(), "Cancelled");
}

TEST(WhisperModel, AFileThatIsNoModelDoesNotLoad) {
    const fs::path junk = fs::temp_directory_path() / ("junk-model-" + std::to_string(::getpid()) + ".bin");
    std::ofstream(junk, std::ios::binary) << "not a model";
    auto context = load_whisper_model(junk.string());
    // Removed before the assertions, because a failing ASSERT returns from the test and would
    // leave the file behind.
    fs::remove(junk);
    ASSERT_FALSE(context);
    EXPECT_EQ(context.error(), "Cannot load model; verify installation and available memory");
}

}  // namespace
}  // namespace vantoril::dictation
