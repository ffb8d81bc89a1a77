// File and image blocks resolved against a workspace folder: only regular files
// beneath it are read, never through a symbolic link, never more than the limit.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "features/plugins/panel_files.h"
#include "features/plugins/plugin_view_model.h"
#include "support/files.h"

namespace vantoril::plugins {
namespace {

namespace fs = std::filesystem;

std::vector<Block> one(Block block) { return {std::move(block)}; }
// An empty size with mono false is how plain text is expected; "small" with mono true is how code
// and JSON are expected.
Block text_block(std::string text, std::string size, bool mono) { return Block{TextBlock{std::move(text), std::move(size), mono, ""}}; }
Block status_block(std::string text) { return Block{StatusBlock{std::move(text), "error"}}; }

// A workspace folder with a sibling folder outside it.
class PanelFiles : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id and the test name keep folders apart when several test processes share
        // the temporary directory. The name can be read here because SetUp runs as part of the
        // current test.
        base_ = fs::temp_directory_path() / ("panel-files-" + std::to_string(::getpid()) + "-" +
                                             ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // A leftover folder with the same name would make the later symlink and mkfifo calls fail
        // on existing entries.
        fs::remove_all(base_);
        fs::create_directories(root() / "docs");
        fs::create_directories(outside());
        test::write_file(root() / "README.md", "# Title\n");
        test::write_file(root() / "docs" / "notes.txt", "notes");
        // This file really exists, so a refusal to read it cannot be mistaken for a missing file.
        test::write_file(outside() / "secret.txt", "secret");
    }
    void TearDown() override { fs::remove_all(base_); }

    fs::path root() const { return base_ / "workspace"; }
    fs::path outside() const { return base_ / "outside"; }
    // Folds both outcomes into one string so that a table can compare them. The "ok " prefix keeps
    // file contents from passing for an error text, and adds three bytes to the size of a
    // successful read.
    std::string read(const std::string& path, std::size_t limit = kMaxPanelFileBytes) const {
        auto bytes = read_workspace_file(root(), path, limit);
        return bytes ? "ok " + *bytes : bytes.error();
    }
    // Goes through the real parser, so defaults for absent fields such as kind and title are
    // covered too. The argument must be the JSON of a file block, since std::get throws on another
    // type.
    std::vector<Block> expand(const std::string& block) const {
        auto view = parse_plugin_view(R"({"blocks":[)" + block + "]}");
        EXPECT_TRUE(view) << view.error();
        // ASSERT_TRUE cannot be used in a function that returns a value, so the failure is
        // recorded above and an empty list is returned before the view is dereferenced.
        if (!view) return {};
        return expand_file_block(root(), std::get<FileBlock>(view->blocks.at(0).value));
    }

    fs::path base_;
};

TEST_F(PanelFiles, OnlyRegularFilesInsideTheWorkspaceAreRead) {
    fs::create_symlink(outside() / "secret.txt", root() / "link-out.txt");
    // The target lies inside the workspace, yet the link is still expected to be refused: what
    // counts is being a link, not where it leads.
    fs::create_symlink(root() / "README.md", root() / "link-in.md");
    fs::create_directory_symlink(outside(), root() / "linked-dir");
    // A plain blocking open of a FIFO for reading waits for a writer, so a reader that opened it
    // that way before checking its type would hang this test.
    ASSERT_EQ(::mkfifo((root() / "pipe").c_str(), 0600), 0);

    struct Case {
        std::string path;
        std::string outcome;
    };
    // Location is judged before existence: "../outside/missing.txt" is reported as outside, not as
    // missing. Absolute paths are accepted when they lead into the workspace. A trailing slash
    // matters for a file, as "README.md/" is not found, while "docs/" gives the same answer as
    // "docs".
    const std::vector<Case> cases = {
        {"README.md", "ok # Title\n"},
        {"docs/notes.txt", "ok notes"},
        {"./docs/../docs/notes.txt", "ok notes"},
        {(root() / "docs" / "notes.txt").string(), "ok notes"},
        {"../outside/secret.txt", "outside the workspace"},
        {"docs/../../outside/secret.txt", "outside the workspace"},
        {"../outside/missing.txt", "outside the workspace"},
        {(outside() / "secret.txt").string(), "outside the workspace"},
        {"/etc/passwd", "outside the workspace"},
        {"missing.md", "not found"},
        {"README.md/x", "not found"},
        {"README.md/", "not found"},
        {"docs", "not a file"},
        {"docs/", "not a file"},
        {"", "not a file"},
        {".", "not a file"},
        {"pipe", "not a file"},
        {"link-out.txt", "not a file"},
        {"link-in.md", "not a file"},
        {"linked-dir/secret.txt", "not a file"},
    };
    for (const auto& c : cases) EXPECT_EQ(read(c.path), c.outcome) << c.path;
}

TEST_F(PanelFiles, TheWorkspaceFolderMayItselfBeReachedThroughALink) {
    // The ban on links covers what lies beneath the root, not the root itself.
    fs::create_directory_symlink(root(), base_ / "workspace-link");
    auto bytes = read_workspace_file(base_ / "workspace-link", "README.md");
    ASSERT_TRUE(bytes) << bytes.error();
    EXPECT_EQ(*bytes, "# Title\n");
    // An absolute path spelled through the link must still count as inside, even though the real
    // folder has another name.
    auto absolute = read_workspace_file(base_ / "workspace-link", (base_ / "workspace-link" / "README.md").string());
    EXPECT_TRUE(absolute) << absolute.error();

    // A missing root yields the system's own message, unlike a missing entry beneath it, which
    // reads "not found".
    auto missing_root = read_workspace_file(base_ / "nowhere", "README.md");
    ASSERT_FALSE(missing_root);
    EXPECT_EQ(missing_root.error(), "No such file or directory");
}

TEST_F(PanelFiles, FilesOverTheLimitAreRefused) {
    // The limit is inclusive: 2097152 bytes pass and one more is refused.
    test::write_file(root() / "exact.bin", std::string(2 * 1024 * 1024, 'x'));
    test::write_file(root() / "over.bin", std::string(2 * 1024 * 1024 + 1, 'x'));
    EXPECT_EQ(read("exact.bin").size(), 3 + 2u * 1024 * 1024);
    EXPECT_EQ(read("over.bin"), "larger than 2 MiB");
    // rfind with position 0 can match only at the start, so this checks a prefix and leaves the
    // wording for a 4-byte limit open.
    EXPECT_NE(read("docs/notes.txt", 4).rfind("larger than", 0), std::string::npos);
    EXPECT_EQ(read("docs/notes.txt", 5), "ok notes");
}

TEST_F(PanelFiles, FileBlocksBecomeTheBlocksThatShowTheFile) {
    // The two blank lines at the top are skipped, so the third line becomes the header. "1,2,"
    // gives three cells with the last one empty, and "3" stays a row of one cell instead of being
    // padded to the header's width.
    test::write_file(root() / "table.CSV", "\n  \r\nname,\"a, b\",\"say \"\"hi\"\"\"\r\n1,2,\n\n3\n");
    test::write_file(root() / "blank.csv", "\n \n\t\n");
    test::write_file(root() / "data.json", R"({"b":[1,2],"a":"x"})");
    test::write_file(root() / "broken.json", "{nope");
    test::write_file(root() / "main.rs", "fn main() {}");
    test::write_file(root() / "log.LOG", "line");
    test::write_file(root() / "pic.png", "\x89PNG");
    // The literal is split because b is a hex digit and would otherwise be taken into the \xff
    // escape.
    test::write_file(root() / "bad.txt", "a\xff" "b");

    const Block markdown{MarkdownBlock{"# Title\n"}};
    const Block code{TextBlock{"# Title\n", "small", true, ""}};
    EXPECT_EQ(expand(R"({"type":"file","path":"README.md"})"), one(markdown));
    EXPECT_EQ(expand(R"({"type":"file","path":"README.md","kind":"auto"})"), one(markdown));
    EXPECT_EQ(expand(R"({"type":"file","path":"README.md","kind":"markdown"})"), one(markdown));
    // Kinds are matched by exact case. These values do not fall back to the extension, which would
    // have given markdown for README.md.
    for (const char* kind : {"md", "Markdown", "code", "Image"})
        EXPECT_EQ(expand(std::string(R"({"type":"file","path":"README.md","kind":")") + kind + "\"}"),
                  one(code))
            << kind;
    EXPECT_EQ(expand(R"({"type":"file","path":"README.md","kind":"text"})"),
              one(text_block("# Title\n", "", false)));

    const TableBlock table{{"name", "a, b", "say \"hi\""}, {Row{{"1", "2", ""}, std::nullopt, ""}, Row{{"3"}, std::nullopt, ""}}, {}};
    EXPECT_EQ(expand(R"({"type":"file","path":"table.CSV"})"), one(Block{table}));
    EXPECT_EQ(expand(R"({"type":"file","path":"blank.csv"})"), one(Block{TableBlock{}}));

    // Valid JSON is laid out again with two-space indents and sorted keys, so "a" comes before "b"
    // although the file has them the other way round. JSON that does not parse is shown unchanged.
    EXPECT_EQ(expand(R"({"type":"file","path":"data.json"})"),
              one(text_block("{\n  \"a\": \"x\",\n  \"b\": [\n    1,\n    2\n  ]\n}", "small", true)));
    EXPECT_EQ(expand(R"({"type":"file","path":"broken.json"})"),
              one(text_block("{nope", "small", true)));
    EXPECT_EQ(expand(R"({"type":"file","path":"main.rs"})"),
              one(text_block("fn main() {}", "small", true)));
    EXPECT_EQ(expand(R"({"type":"file","path":"log.LOG"})"), one(text_block("line", "", false)));
    // The byte 0xff is not valid UTF-8 and becomes one U+FFFD, while the text around it survives.
    EXPECT_EQ(expand(R"({"type":"file","path":"bad.txt"})"),
              one(text_block("a\uFFFDb", "", false)));
    // With no title or alt text given, the path also serves as the alt text.
    EXPECT_EQ(expand(R"({"type":"file","path":"pic.png"})"),
              one(Block{ImageBlock{"pic.png", encode_base64("\x89PNG"), "pic.png", std::nullopt}}));

    // The heading is kept when the read fails, and the status names the path as the block gave it.
    // An empty title adds no heading.
    EXPECT_EQ(expand(R"({"type":"file","path":"gone.md","title":"Notes"})"),
              (std::vector<Block>{Block{HeadingBlock{"Notes", ""}}, status_block("gone.md: not found")}));
    EXPECT_EQ(expand(R"({"type":"file","path":"../outside/secret.txt"})"),
              one(status_block("../outside/secret.txt: outside the workspace")));
    EXPECT_EQ(expand(R"({"type":"file","path":"docs","title":""})"),
              one(status_block("docs: not a file")));
}

TEST_F(PanelFiles, FileBlocksAreExpandedInPlaceWithinTwoLevels) {
    auto view = parse_plugin_view(
        R"({"blocks":[{"type":"divider"},{"type":"file","path":"docs/notes.txt","kind":"text","title":"T"},)"
        R"({"type":"card","blocks":[{"type":"columns","columns":[[{"type":"file","path":"missing"}]]}]},)"
        R"({"type":"divider"}]})");
    ASSERT_TRUE(view) << view.error();
    expand_file_blocks(*view, root());
    // Four blocks were parsed; the titled file becomes a heading plus its text, which moves the
    // card from index 2 to 3 and the last divider to 4.
    ASSERT_EQ(view->blocks.size(), 5u);
    EXPECT_EQ(view->blocks[1], (Block{HeadingBlock{"T", ""}}));
    EXPECT_EQ(view->blocks[2], (Block{TextBlock{"notes", "", false, ""}}));
    EXPECT_EQ(view->blocks[4], (Block{DividerBlock{}}));
    const auto& card = std::get<CardBlock>(view->blocks[3].value);
    // The file block here sits inside columns inside a card, and its failure is reported in that
    // same column.
    const auto& columns = std::get<ColumnsBlock>(card.blocks.at(0).value);
    EXPECT_EQ(columns.columns.at(0), one(status_block("missing: not found")));
}

TEST_F(PanelFiles, ImageBlocksGetTheirDataFromTheirPath) {
    test::write_file(root() / "logo.png", "PNGDATA");
    fs::create_symlink(outside() / "secret.txt", root() / "linked.png");
    auto view = parse_plugin_view(
        R"({"blocks":[{"type":"image","path":"logo.png"},{"type":"image","path":"gone.png","alt":" Logo "},)"
        R"({"type":"image","path":"gone.png"},{"type":"image","path":"logo.png","data":"AAAA"},)"
        R"({"type":"image","path":"../outside/secret.txt"},{"type":"image","path":"linked.png"},)"
        R"({"type":"card","blocks":[{"type":"card","blocks":[{"type":"card","blocks":[]},{"type":"image","path":"logo.png"}]}]}]})");
    ASSERT_TRUE(view) << view.error();
    load_image_files(*view, root());
    // Returns a copy taken at the time of the call, so it must be used after load_image_files to
    // see the loaded data.
    auto image = [&](std::size_t i) { return std::get<ImageBlock>(view->blocks[i].value); };
    EXPECT_EQ(image(0).data, encode_base64("PNGDATA"));
    // The spaces around " Logo " are gone before the reason is appended; without alt text the
    // reason stands alone.
    EXPECT_EQ(image(1).alt, "Logo (image unavailable: not found)");
    EXPECT_TRUE(image(1).data.empty());
    EXPECT_EQ(image(2).alt, "(image unavailable: not found)");
    // Data already given inline wins, even though logo.png exists and could be read.
    EXPECT_EQ(image(3).data, "AAAA");
    EXPECT_EQ(image(4).alt, "(image unavailable: outside the workspace)");
    EXPECT_EQ(image(5).alt, "(image unavailable: not a file)");
    const auto& inner = std::get<CardBlock>(std::get<CardBlock>(view->blocks[6].value).blocks[0].value);
    EXPECT_EQ(std::get<ImageBlock>(inner.blocks.at(1).value).data, encode_base64("PNGDATA"));

    test::write_file(root() / "huge.png", std::string(2 * 1024 * 1024 + 1, 'x'));
    // Built by hand instead of parsed, with empty data so that the loader has to turn to the file.
    View huge{{}, {Block{ImageBlock{"huge.png", "", "Logo", std::nullopt}}}, 0, {}, {}};
    load_image_files(huge, root());
    EXPECT_EQ(std::get<ImageBlock>(huge.blocks[0].value).alt, "Logo (image unavailable: larger than 2 MiB)");
}

TEST(PanelIoErrors, SystemErrorsReadAsThePlatformSaysThem) {
    EXPECT_EQ(io_error_text(std::make_error_code(std::errc::no_such_file_or_directory)), "No such file or directory");
    EXPECT_EQ(io_error_text(std::make_error_code(std::errc::permission_denied)), "Permission denied");
}

TEST(PanelBase64, EncodesPaddedAndDecodesByGroups) {
    EXPECT_EQ(encode_base64(""), "");
    EXPECT_EQ(encode_base64("f"), "Zg==");
    EXPECT_EQ(encode_base64("fo"), "Zm8=");
    EXPECT_EQ(encode_base64("foo"), "Zm9v");
    std::string bytes;
    // Since 7 is odd, each run of 256 steps yields every byte value once. The 10240 bytes leave a
    // remainder of 1 when divided by 3, so the encoding also ends in padding.
    for (int i = 0; i < 256 * 40; ++i) bytes.push_back(static_cast<char>(i * 7));
    const std::string encoded = encode_base64(bytes);
    EXPECT_EQ(encoded.size(), (bytes.size() + 2) / 3 * 4);
    EXPECT_EQ(decode_base64(encoded), bytes);

    std::string wrapped;
    // 76 is a multiple of 4, so these breaks fall between groups; the next case puts whitespace
    // inside a group.
    for (std::size_t i = 0; i < encoded.size(); i += 76) wrapped += encoded.substr(i, 76) + "\r\n";
    EXPECT_EQ(decode_base64(wrapped), bytes);
    EXPECT_EQ(decode_base64(" Zm 9v\tZg==\f"), "foof");
    EXPECT_EQ(decode_base64("Zg==Zm8="), "ffo");  // padding may close a group mid-input

    // Refused are an incomplete group, padding in the first two places of a group, a character
    // after padding within the same group, and characters outside the alphabet, which rules out a
    // whole data URL.
    for (const char* bad : {"Zm9", "=Zm9", "Z=m9", "Z===", "====", "Zm9v!A==", "data:image/png;base64,Zm9v", "Zm=v"})
        EXPECT_FALSE(decode_base64(bad)) << bad;
}

TEST(PanelCsv, SplitsAtCommasOutsideQuotes) {
    using Cells = std::vector<std::string>;
    // An empty line is one empty cell, not zero cells.
    EXPECT_EQ(split_csv_line(""), Cells{""});
    EXPECT_EQ(split_csv_line("a,b,"), (Cells{"a", "b", ""}));
    EXPECT_EQ(split_csv_line(R"("a, b",c)"), (Cells{"a, b", "c"}));
    EXPECT_EQ(split_csv_line(R"("say ""hi""",x)"), (Cells{"say \"hi\"", "x"}));
    // Quotes may open in the middle of a cell and are dropped, while spaces around a cell are
    // kept.
    EXPECT_EQ(split_csv_line(R"(a"b"c, d )"), (Cells{"abc", " d "}));
    // An unclosed quote runs to the end of the line, so the comma stays in the cell and no error
    // is raised.
    EXPECT_EQ(split_csv_line(R"("open,end)"), (Cells{"open,end"}));
}

}  // namespace
}  // namespace vantoril::plugins
