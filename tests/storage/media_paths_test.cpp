// Media paths in conversation text: which spans the scanner finds, how a
// named path resolves, and which files the media test lets through.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "storage/media_paths.h"
#include "support/run_program.h"

namespace vantoril::storage {
namespace {

// Checks image paths along the route they take from text to disk: found as spans, resolved against
// a folder, then tested and read as files. The span and resolution tests are tables of inputs and
// exact results with no files behind them. The file tests share a fixture that supplies a
// directory to write into. Resolving a path does not make it acceptable: some forms that
// resolution keeps unchanged are refused by the file check.
struct SpanCase {
    const char* text;
    std::vector<MediaPathSpan> spans;
};

TEST(MediaPathSpans, QuotedBareAndRefusedForms) {
    // Spans are half-open and leave out the quotes: in the first row the quote is at 4, the path
    // starts at 5 and its 16 characters end at 21. In the accented row the name starts at
    // character 6, though in UTF-8 that is byte 10.
    const std::vector<SpanCase> cases = {
        {"see \"C:\\shots\\a b.png\" now", {{5, 21, "C:\\shots\\a b.png"}}},
        {"saved to out/diagram.PNG, then done", {{9, 24, "out/diagram.PNG"}}},
        {"open `shot.jpeg` and 'x y.gif'", {{6, 15, "shot.jpeg"}, {22, 29, "x y.gif"}}},
        {"(see [img/a.webp]) | b.bmp?", {{6, 16, "img/a.webp"}, {21, 26, "b.bmp"}}},
        // URLs are not media paths, nor is a name that is only an extension.
        {"https://example.com/a.png and .png and dir/.png", {}},
        {"file://host/x.png", {}},
        // An unclosed quote: the words after it are scanned one by one.
        {"\"a.png b.png", {{1, 6, "a.png"}, {7, 12, "b.png"}}},
        // A quote closed on the next line does not pair up.
        {"'a.png\nb.png'", {{1, 6, "a.png"}, {7, 12, "b.png"}}},
        // Spaces at the ends of quoted text: scanned word by word.
        {"\" a.png \"", {{2, 7, "a.png"}}},
        // Positions count characters, not bytes.
        {"\u00e9t\u00e9 \u2192 r\u00e9sum\u00e9.png", {{6, 16, "r\u00e9sum\u00e9.png"}}},
        {"notes.txt and archive.png.zip", {}},
    };
    for (const SpanCase& c : cases) EXPECT_EQ(find_image_paths(c.text), c.spans) << c.text;
}

TEST(MediaPathResolution, HomeAbsoluteJoinedAndKeptForms) {
    // Building a std::string from a null pointer is undefined, so an unset HOME becomes empty and
    // the assertion stops the test.
    const std::string home = getenv("HOME") ? getenv("HOME") : "";
    ASSERT_FALSE(home.empty());
    struct Case {
        const char* path;
        const char* folder;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"~/shots/a.png", "/work/p", home + "/shots/a.png"},
        {"  /tmp/a.png\n", "/work/p", "/tmp/a.png"},
        {"img/a.png", "/work/p/", "/work/p/img/a.png"},
        {"img/a.png", "/work/p///", "/work/p/img/a.png"},
        {"img/a.png", "", "img/a.png"},
        {"\\\\server\\share\\a.png", "/work/p", "\\\\server\\share\\a.png"},
        {"C:\\shots\\a.png", "/work/p", "C:\\shots\\a.png"},
        {"/mnt/c/Users/me/a.png", "/work/p", "/mnt/c/Users/me/a.png"},
    };
    // Comparing native() checks the exact text. Path equality goes element by element and would
    // accept a doubled slash, hiding a failure in the trailing-slash rows.
    for (const Case& c : cases) EXPECT_EQ(resolve_media_path(c.path, c.folder).native(), c.expected) << c.path;
}

class MediaFileTest : public ::testing::Test {
protected:
    // The temporary stream closes at the end of its statement, so the file has its full size
    // before the path is returned.
    std::filesystem::path write(const std::string& name, std::size_t bytes) {
        const std::filesystem::path p = std::filesystem::path(dir_.path()) / name;
        std::ofstream(p, std::ios::binary) << std::string(bytes, 'x');
        return p;
    }
    test::TempDir dir_;
};

TEST_F(MediaFileTest, OnlyLocalRegularImageFilesPass) {
    // The content is just 16 'x' characters, so passing depends on name, kind and size, not on
    // image data.
    const auto image = write("a.png", 16);
    EXPECT_TRUE(check_local_media_file(image).ok());
    auto bytes = read_local_media_file(image);
    ASSERT_TRUE(bytes.ok()) << bytes.error();
    EXPECT_EQ(bytes->size(), 16u);

    const auto text = write("notes.txt", 4);
    EXPECT_FALSE(check_local_media_file(text).ok());

    // The .png ending makes the directory fail for its kind rather than its name.
    const auto folder = std::filesystem::path(dir_.path()) / "shots.png";
    std::filesystem::create_directory(folder);
    EXPECT_EQ(check_local_media_file(folder).error(), "Image must be a regular file of at most 32 MiB");

    const auto link = std::filesystem::path(dir_.path()) / "link.png";
    // The target passed above, so this refusal shows that links are not followed.
    std::filesystem::create_symlink(image, link);
    EXPECT_EQ(check_local_media_file(link).error(), "Image must be a regular file of at most 32 MiB");
    EXPECT_FALSE(read_local_media_file(link).ok());

    const auto big = std::filesystem::path(dir_.path()) / "big.png";
    { std::ofstream(big, std::ios::binary); }
    // One byte over the limit is the smallest size that must fail.
    std::filesystem::resize_file(big, kMediaFileLimit + 1);
    EXPECT_EQ(check_local_media_file(big).error(), "Image must be a regular file of at most 32 MiB");

    EXPECT_FALSE(check_local_media_file(std::filesystem::path(dir_.path()) / "missing.png").ok());
}

TEST_F(MediaFileTest, NetworkAndForeignFormsAreRefusedWithoutLookup) {
    const std::vector<std::string> refused = {
        "\\\\server\\share\\a.png", "\\\\wsl.localhost\\Ubuntu\\home\\a.png", "//server/share/a.png",
        "https://example.com/a.png", "C:\\shots\\a.png", "relative/a.png",
    };
    for (const std::string& p : refused) {
        auto checked = check_local_media_file(p);
        // Stops here on an unexpected pass, because error() is read next.
        ASSERT_FALSE(checked.ok()) << p;
        EXPECT_TRUE(checked.error().starts_with("refused, no effect: ")) << p << ": " << checked.error();
    }
}

}  // namespace
}  // namespace vantoril::storage
