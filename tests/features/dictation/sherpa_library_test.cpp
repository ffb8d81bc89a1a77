// The streaming recognizer's real library, the npm peer's sherpa-onnx C API,
// loaded from beside the program as live dictation loads it. No speech model
// can be had here: the recognizer is refused for a missing and for a wrong
// model, with the library's own reason.
#include "features/dictation/sherpa.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/files.h"
#include "support/peers.h"

namespace vantoril::dictation {
namespace {

namespace fs = std::filesystem;

const fs::path kBesideTheProgram = fs::path(VANTORIL_PROGRAM).parent_path() / "libsherpa-onnx-c-api.so";

class SherpaLibrary : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(test::require_peer(test::npm_modules() + "/sherpa-onnx-linux-x64/libsherpa-onnx-c-api.so"));
        // The library's table is kept for the life of the process: load it once.
        static const Result<const SherpaApi*> api = load_sherpa_api_from(kBesideTheProgram);
        ASSERT_TRUE(api.ok()) << api.error() << " (" << kBesideTheProgram << ")";
        api_ = *api;
    }
    const SherpaApi* api_ = nullptr;
    test::TempDir dir_;
};

TEST_F(SherpaLibrary, ItLoadsFromBesideTheProgramAndSaysItsVersion) {
    const std::string version = sherpa_version(*api_);
    ASSERT_FALSE(version.empty());
    EXPECT_NE(version.find('.'), std::string::npos) << version;
}

TEST_F(SherpaLibrary, AMissingOrWrongModelIsRefusedWithTheLibrarysReason) {
    const fs::path folder = dir_.path();
    test::write_file(folder / "garbage.onnx", std::string(4096, '\x5a'));
    test::write_file(folder / "tokens.txt", "<blk> 0\na 1\n");
    const std::string garbage = (folder / "garbage.onnx").string(), tokens = (folder / "tokens.txt").string();
    struct Case {
        const char* name;
        StreamingModelFiles files;
        std::string reason;  // a part of the library's own sentence
    };
    const Case cases[] = {
        {"missing tokens", {garbage, garbage, garbage, (folder / "none.txt").string()}, "does not exist"},
        {"missing encoder", {(folder / "none.onnx").string(), garbage, garbage, tokens}, "does not exist"},
        {"not a model", {garbage, garbage, garbage, tokens}, "garbage.onnx"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto made = StreamingRecognizer::create(api_, c.files);
        ASSERT_FALSE(made.ok());
        EXPECT_TRUE(made.error().starts_with("Cannot initialize streaming speech recognition: ")) << made.error();
        EXPECT_NE(made.error().find(c.reason), std::string::npos) << made.error();
        EXPECT_EQ(made.error().find("/sherpa-onnx/"), std::string::npos) << "no source place: " << made.error();
    }
}

TEST(SherpaLibraryReason, TheFirstLineWithoutItsSourcePlace) {
    struct Case {
        const char* said;
        const char* reason;
    };
    const Case cases[] = {
        {"/shared/sherpa-onnx/csrc/online-model-config.cc:Validate:156 tokens: 'x' does not exist\n"
         "/shared/sherpa-onnx/c-api/c-api.cc:SherpaOnnxCreateOnlineRecognizer:223 Errors in config!\n",
         "tokens: 'x' does not exist"},
        {"\n\nplain words \r\n", "plain words"},
        {"/no-space-here", "/no-space-here"},
        {"/path with space but no colon", "/path with space but no colon"},
        {"", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(first_library_reason(c.said), c.reason) << c.said;
}

}  // namespace
}  // namespace vantoril::dictation
