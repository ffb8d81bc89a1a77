// Accepting a panel tool's answer: the size refusal, the plain-text fallback, the
// bounds of every list and text, and non-finite numbers kept out of accepted views.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "features/plugins/plugin_view_model.h"
#include "json/text_reader.h"
#include "json/writer.h"

namespace vantoril::plugins {
namespace {

// Feeds panel answers through parse_plugin_view and checks what comes out: an error text, or a
// View whose lists, texts and numbers have been brought within their limits. Most tests paste JSON
// together, read it through accepted or with_block, and pick the block apart with first. Values
// that are easier to build as records go straight to normalize_view_blocks, which edits a block
// list in place. Each test builds its own data, so their order does not matter. The ellipsis is
// three bytes in UTF-8 and comes after the kept part, so a cut text can be 32771 bytes long.
const std::string kEllipsis = "\u2026";

// Uses EXPECT, since the fatal ASSERT forms cannot return a value from a helper. On a refusal the
// test is marked failed with the reader's message and goes on with an empty View.
View accepted(const std::string& text) {
    auto view = parse_plugin_view(text);
    EXPECT_TRUE(view) << view.error();
    return view ? *view : View{};
}
// The block is pasted in as raw JSON, so the caller passes a complete object or array, or several
// joined by commas.
View with_block(const std::string& block) { return accepted(R"({"blocks":[)" + block + "]}"); }
// Throws if the view has no blocks or the first one is of another type, which fails the test. The
// result refers into the view, so callers keep the View in a named variable for as long as they
// use it.
template <class B> const B& first(const View& view) { return std::get<B>(view.blocks.at(0).value); }

// n copies of `item` joined by commas.
std::string repeat(const std::string& item, std::size_t n) {
    std::string out;
    // The comma goes before every item but the first, so there is no trailing comma, which JSON
    // would refuse. With n at 0 the result is empty.
    for (std::size_t i = 0; i < n; ++i) out += (i ? "," : "") + item;
    return out;
}
// Nothing is escaped, so the text must hold no quotes, backslashes or control characters.
std::string quoted(const std::string& text) { return "\"" + text + "\""; }

TEST(PluginViewModel, AnswersThatAreNotDocuments) {
    // Blank and empty answers are no error: both give a view equal to a default one.
    EXPECT_EQ(accepted(" \n\t "), View{});
    EXPECT_EQ(accepted(""), View{});

    const View words = accepted("  Build finished: 3 warnings \n");
    ASSERT_EQ(words.blocks.size(), 1u);
    // Blanks around plain text are trimmed before it becomes a single text block; size, mono and
    // accent keep their defaults.
    EXPECT_EQ(first<TextBlock>(words), (TextBlock{"Build finished: 3 warnings", "", false, ""}));
    EXPECT_TRUE(words.title.empty());

    // A document that does not read and does not begin with "{" is shown as text.
    const View six = accepted(R"(["Title", [], 5, "", "", 1])");
    // Five elements are all the fields a view has. The sixth makes the reading fail, and because
    // the answer starts with a bracket and not a brace, the whole text is shown word for word
    // instead of an error.
    EXPECT_EQ(first<TextBlock>(six).text, R"(["Title", [], 5, "", "", 1])");

    // An answer that begins with a brace is taken as a document, so a failed read is reported. The
    // column counts from the trimmed text: the nine characters of {"title": remain once the blanks
    // at both ends are gone, and reading ends at column 9.
    auto broken = parse_plugin_view(R"(  {"title": )");
    ASSERT_FALSE(broken);
    EXPECT_EQ(broken.error(), "The plugin's view is not valid: EOF while parsing a value at line 1 column 9");
    auto bad_block = parse_plugin_view(R"({"blocks":[{"type":"heading"}]})");
    ASSERT_FALSE(bad_block);
    // Column 29 is the closing brace of the block: 11 characters open the view and its list, and
    // the block takes 18. The missing text is only known once the block ends.
    EXPECT_EQ(bad_block.error(), "The plugin's view is not valid: missing field `text` at line 1 column 29");

    // Long plain text is cut like any text block.
    const View long_words = accepted(std::string(40000, 'w'));
    EXPECT_EQ(first<TextBlock>(long_words).text, std::string(32768, 'w') + kEllipsis);
}

TEST(PluginViewModel, ViewsOverFourMiBAreRefused) {
    // The limit is inclusive: 4194304 bytes are accepted and 4194305 are refused.
    const std::size_t limit = 4 * 1024 * 1024;
    // A document of exactly 4 MiB: a title padded with blanks after the value.
    std::string exact = R"({"title":"t"})";
    // The document itself is 13 bytes and the rest is blanks, so the one byte added below tests
    // the size alone. Its refusal also shows that the size is taken before blanks are trimmed.
    exact.resize(limit, ' ');
    EXPECT_EQ(accepted(exact).title, "t");
    exact.push_back(' ');
    auto over = parse_plugin_view(exact);
    ASSERT_FALSE(over);
    EXPECT_EQ(over.error(), "The plugin's view is larger than 4 MiB");
}

TEST(PluginViewModel, PagesAreCheckedAfterReading) {
    // The \n here is a JSON escape, which becomes a line break only after reading. The url is
    // therefore trimmed as a decoded string, before its start is checked.
    EXPECT_EQ(accepted(R"({"url": "  https://example.test/dash \n"})").url, "https://example.test/dash");
    EXPECT_EQ(accepted(R"({"url": "http://127.0.0.1:5173"})").url, "http://127.0.0.1:5173");
    for (const char* url : {"file:///etc/passwd", "HTTPS://example.test", "javascript:alert(1)", "example.test"}) {
        auto view = parse_plugin_view(std::string(R"({"url": ")") + url + "\"}");
        ASSERT_FALSE(view) << url;
        EXPECT_EQ(view.error(), "The plugin's page url must start with http:// or https://");
    }
    // Exactly 2097152 bytes of html are kept. The whole answer stays under 4 MiB here, so the page
    // limit is tested apart from the answer limit.
    std::string page(2 * 1024 * 1024, 'h');
    EXPECT_EQ(accepted(R"({"html":")" + page + "\"}").html.size(), page.size());
    // One byte more refuses the whole view; unlike an ordinary text, a page is not cut.
    auto big = parse_plugin_view(R"({"html":")" + page + "h\"}");
    ASSERT_FALSE(big);
    EXPECT_EQ(big.error(), "The plugin's page is larger than 2 MiB");
}

TEST(PluginViewModel, TextsAreCutAtACharacterBoundary) {
    std::string text(40000, 'a');
    cut_text(text);
    EXPECT_EQ(text, std::string(32768, 'a') + kEllipsis);

    // "é" is two bytes; one that would straddle byte 32768 is dropped whole.
    std::string straddling = std::string(32767, 'a') + "\u00e9" + "tail";
    // The input is 32773 bytes. Keeping 32768 would split the two-byte letter, so the cut falls
    // back to 32767 and the result, with the ellipsis, is 32770 bytes.
    cut_text(straddling);
    EXPECT_EQ(straddling, std::string(32767, 'a') + kEllipsis);

    // A text of exactly the limit is left alone and gets no ellipsis.
    std::string exact(32768, 'a');
    cut_text(exact);
    EXPECT_EQ(exact.size(), 32768u);

    // One byte over is enough for a cut. The title then ends up longer than it came, 32771 bytes
    // against 32769, because the limit covers the kept part and not the ellipsis.
    const View view = accepted(R"({"title":")" + std::string(32769, 't') + "\"}");
    EXPECT_EQ(view.title, std::string(32768, 't') + kEllipsis);
}

TEST(PluginViewModel, ListsKeepTheirFirstEntries) {
    // Each list in this test is sent longer than its limit and must keep its leading entries; the
    // view is still accepted. Here 250 blocks become 200.
    const View blocks = accepted(R"({"blocks":[)" + repeat(R"({"type":"divider"})", 250) + "]}");
    EXPECT_EQ(blocks.blocks.size(), 200u);

    // The same 20 cells serve as the column captions and as each row's cells. Captions, widths and
    // the cells of a row share the limit of 16, while rows stop at 500.
    const std::string cells = "[" + repeat(quoted("c"), 20) + "]";
    const View table = with_block(R"({"type":"table","columns":)" + cells + R"(,"widths":[)" + repeat("1", 20) +
                                  R"(],"rows":[)" + repeat(R"({"cells":)" + cells + "}", 600) + "]}");
    const auto& t = first<TableBlock>(table);
    EXPECT_EQ(t.columns.size(), 16u);
    EXPECT_EQ(t.widths.size(), 16u);
    ASSERT_EQ(t.rows.size(), 500u);
    EXPECT_EQ(t.rows[0].cells.size(), 16u);

    // A cell is cut like any text even when its table is within every list limit.
    const View long_cell = with_block(R"({"type":"table","rows":[{"cells":[")" + std::string(40000, 'x') + "\"]}]}");
    EXPECT_EQ(first<TableBlock>(long_cell).rows[0].cells[0], std::string(32768, 'x') + kEllipsis);

    // Both bounds act on one form: 30 fields become 24, and the kept fields still have their long
    // values cut.
    const View form = with_block(R"({"type":"form","id":"f","fields":[)" +
                                 repeat(R"({"name":"n","value":")" + std::string(40000, 'v') + "\"}", 30) + "]}");
    ASSERT_EQ(first<FormBlock>(form).fields.size(), 24u);
    EXPECT_EQ(first<FormBlock>(form).fields[0].value, std::string(32768, 'v') + kEllipsis);

    const View badges = with_block(R"({"type":"badges","items":[)" + repeat(R"({"text":"b"})", 40) + "]}");
    EXPECT_EQ(first<BadgesBlock>(badges).items.size(), 32u);

    // The 70 arguments come to about 2.8 million bytes, which stays under the 4 MiB answer limit,
    // so only the list limit of 64 is at work.
    const View terminal = with_block(R"({"type":"terminal","id":"dev","command":"npm","args":[)" +
                                     repeat(quoted(std::string(40000, 'a')), 70) + "]}");
    ASSERT_EQ(first<TerminalBlock>(terminal).args.size(), 64u);
    EXPECT_EQ(first<TerminalBlock>(terminal).args[0].size(), 40000u);  // arguments are not cut

    // One series with 5000 values and 5000 points, to show that the two lists are each bounded at
    // 4096.
    const std::string big_series = R"({"values":[)" + repeat("1", 5000) + R"(],"points":[)" + repeat("[1,2]", 5000) + "]}";
    // The long series stands first among 20, so it survives the cut to 16 and its own lists can be
    // checked. Labels have the same 4096 limit as values and points.
    const View chart = with_block(R"({"type":"chart","labels":[)" + repeat(quoted("l"), 5000) + R"(],"series":[)" +
                                  big_series + "," + repeat("{}", 19) + "]}");
    const auto& c = first<ChartBlock>(chart);
    EXPECT_EQ(c.labels.size(), 4096u);
    ASSERT_EQ(c.series.size(), 16u);
    EXPECT_EQ(c.series[0].values.size(), 4096u);
    EXPECT_EQ(c.series[0].points.size(), 4096u);

    // The line with 5000 points is first of 2500 shapes, so it is among the 2000 kept. The others
    // use the array form, where a bare tag is a complete line with default fields.
    const View canvas = with_block(std::string(R"({"type":"canvas","width":10,"height":10,"shapes":[)") +
                                   R"({"type":"line","points":[)" + repeat("[1,2]", 5000) + "]}," +
                                   repeat(R"(["line"])", 2499) + "]}");
    const auto& shapes = first<CanvasBlock>(canvas).shapes;
    ASSERT_EQ(shapes.size(), 2000u);
    EXPECT_EQ(std::get<LineShape>(shapes[0].value).points.size(), 4096u);

    // Columns and their widths are both held to 6, so the two lists stay the same length here.
    const View columns = with_block(R"({"type":"columns","columns":[)" + repeat("[]", 8) + R"(],"widths":[)" +
                                    repeat("1", 8) + "]}");
    EXPECT_EQ(first<ColumnsBlock>(columns).columns.size(), 6u);
    EXPECT_EQ(first<ColumnsBlock>(columns).widths.size(), 6u);
}

// A view that lost entries to a limit says so; one within every limit, or one
// whose long texts were only cut, does not.
TEST(PluginViewModel, AViewCutToItsLimitsSaysSo) {
    struct Case {
        std::string text;
        bool cut;
    } cases[] = {
        {R"({"blocks":[)" + repeat(R"({"type":"divider"})", 200) + "]}", false},
        {R"({"blocks":[)" + repeat(R"({"type":"divider"})", 201) + "]}", true},
        {R"({"blocks":[{"type":"table","rows":[)" + repeat(R"({"cells":["c"]})", 500) + "]}]}", false},
        {R"({"blocks":[{"type":"card","blocks":[{"type":"table","rows":[)" + repeat(R"({"cells":["c"]})", 501) +
             "]}]}]}",
         true},
        {R"({"blocks":[{"type":"badges","items":[)" + repeat(R"({"text":"b"})", 33) + "]}]}", true},
        {R"({"blocks":[{"type":"card","blocks":[{"type":"card","blocks":[{"type":"card","blocks":[)"
         R"({"type":"divider"}]}]}]}]})",
         true},
        {R"({"blocks":[{"type":"card","blocks":[{"type":"card","blocks":[{"type":"card","blocks":[]}]}]}]})", false},
        {R"({"blocks":[{"type":"text","text":")" + std::string(40000, 'x') + "\"}]}", false},
        {"plain words", false},
    };
    // The loss may lie deep: a table with 501 rows inside a card marks the whole view. Three
    // nested cards count as a loss only when the innermost one held a block; an empty one has
    // nothing to lose. Only the first 120 characters of the answer are printed on failure, since
    // some are tens of thousands long.
    for (const Case& c : cases) EXPECT_EQ(accepted(c.text).cut, c.cut) << c.text.substr(0, 120);
    // The return value tells whether this pass dropped entries. The first pass takes 201 blocks to
    // 200 and returns true; the second finds nothing to drop and returns false. The 0 is the depth
    // of a top-level list.
    std::vector<Block> blocks(201, Block{DividerBlock{}});
    EXPECT_TRUE(normalize_view_blocks(blocks, 0));
    EXPECT_FALSE(normalize_view_blocks(blocks, 0));
}

TEST(PluginViewModel, ContainersBelowTheSecondLevelAreEmptied) {
    // Cards 1 and 2 are the two levels that keep their content. Card 3 and the columns beside it
    // stand inside card 2, on the third level, and lose theirs.
    const View view = with_block(
        R"({"type":"card","title":"1","blocks":[{"type":"card","title":"2","blocks":[{"type":"card","title":"3",)"
        R"("blocks":[{"type":"divider"}]},{"type":"columns","columns":[[{"type":"divider"}]],"widths":[3]}]}]})");
    const auto& level1 = first<CardBlock>(view);
    const auto& level2 = std::get<CardBlock>(level1.blocks.at(0).value);
    // The third-level containers stay in place; only what they hold is removed.
    ASSERT_EQ(level2.blocks.size(), 2u);
    const auto& level3 = std::get<CardBlock>(level2.blocks[0].value);
    EXPECT_EQ(level3.title, "3");
    EXPECT_TRUE(level3.blocks.empty());
    const auto& columns3 = std::get<ColumnsBlock>(level2.blocks[1].value);
    // The list of columns itself is emptied, not just each column, while the widths are kept.
    EXPECT_TRUE(columns3.columns.empty());
    EXPECT_EQ(columns3.widths, std::vector<float>{3});

    // Lists inside kept containers are bounded too.
    const View inner = with_block(R"({"type":"card","blocks":[{"type":"columns","columns":[[)" +
                                  repeat(R"({"type":"divider"})", 250) + "]]}]}");
    // The columns stand on the second level here, so they keep their one column, whose 250 blocks
    // are cut to 200.
    const auto& cols = std::get<ColumnsBlock>(first<CardBlock>(inner).blocks.at(0).value);
    EXPECT_EQ(cols.columns.at(0).size(), 200u);
}

TEST(PluginViewModel, NumbersAreBroughtIntoTheirRanges) {
    struct Case {
        std::string block;
        std::string written;  // the accepted block, written
    };
    // A value out of range moves to the nearest bound: a terminal height of 10 becomes 80 and 9000
    // becomes 4000. An absent height stays absent and is written as null. 1e39 is beyond single
    // precision and reads as infinity, which becomes 0 before the range applies: a meter shows 0.0
    // and not 1.0, and a canvas side then rises to its least size, 1.0.
    const std::vector<Case> cases = {
        {R"({"type":"terminal","id":"t","command":"c","height":10})", R"("height":80)"},
        {R"({"type":"terminal","id":"t","command":"c","height":9000})", R"("height":4000)"},
        {R"({"type":"terminal","id":"t","command":"c"})", R"("height":null)"},
        {R"({"type":"chart","height":10})", R"("height":60)"},
        {R"({"type":"chart","height":5000})", R"("height":2000)"},
        {R"({"type":"chart","height":300})", R"("height":300)"},
        {R"({"type":"image","width":3})", R"("width":16)"},
        {R"({"type":"image","width":20000})", R"("width":4096)"},
        {R"({"type":"meter","label":"m","fraction":1.5})", R"("fraction":1.0)"},
        {R"({"type":"meter","label":"m","fraction":-2})", R"("fraction":0.0)"},
        {R"({"type":"meter","label":"m","fraction":1e39})", R"("fraction":0.0)"},
        {R"({"type":"meter","label":"m","fraction":-1e39})", R"("fraction":0.0)"},
        {R"({"type":"canvas","width":0,"height":10000})", R"("height":8192.0,"shapes":[],"type":"canvas","width":1.0)"},
        {R"({"type":"canvas","width":1e39,"height":-1e39})", R"("height":1.0,"shapes":[],"type":"canvas","width":1.0)"},
    };
    for (const auto& c : cases) {
        const View view = with_block(c.block);
        // Written keys come out sorted, so height, shapes, type and width stand next to each other
        // and one fragment can check both sides of a canvas.
        const std::string written = json::write_compact(write_panel_block_to_value(view.blocks.at(0)));
        EXPECT_NE(written.find(c.written), std::string::npos) << c.block << " -> " << written;
    }
}

// JSON text cannot carry them, but a value that is not finite is never plotted.
TEST(PluginViewModel, ChartValuesThatAreNotFiniteAreRemoved) {
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Built as records to bring in NaN and infinities directly. A bad value is removed alone,
    // while a point goes as a whole if either coordinate is bad: the points starting with inf and
    // 3 both vanish.
    std::vector<Block> blocks{Block{ChartBlock{{}, {Series{"", {1, nan, 3, -inf}, {{0, 1}, {inf, 2}, {3, nan}, {4, 5}}, ""}},
                                               {}, {}, std::nullopt, {}}}};
    normalize_view_blocks(blocks, 0);
    const Series& s = std::get<ChartBlock>(blocks[0].value).series.at(0);
    // The value 3 moves from position 2 to position 1. Position matters, because series_points
    // uses it as x when a series has no points.
    EXPECT_EQ(s.values, (std::vector<double>{1, 3}));
    EXPECT_EQ(s.points, (std::vector<std::array<double, 2>>{{0, 1}, {4, 5}}));
    // 1e400 is too large even for double precision, so reading refuses the whole view before the
    // values could be filtered.
    EXPECT_FALSE(parse_plugin_view(R"({"blocks":[{"type":"chart","series":[{"values":[1e400]}]}]})"));
}

// A number that reads as infinite would be written as null, which no reader takes
// back: accepted views hold finite numbers only, so a remote viewer can read them.
TEST(PluginViewModel, AcceptedViewsHoldOnlyFiniteNumbers) {
    const View view = accepted(
        R"({"blocks":[{"type":"canvas","width":100,"height":100,"shapes":[)"
        R"({"type":"rect","x":1e39,"y":-1e39,"w":1e39,"h":5,"radius":1e39},)"
        R"({"type":"line","points":[[1e39,2],[3,-1e39]],"width":1e39},)"
        R"({"type":"circle","x":4,"y":1e39,"r":1e39},)"
        R"({"type":"text","x":1e39,"y":7,"text":"t","size":1e39}]},)"
        R"({"type":"table","widths":[1e39,2]},)"
        R"({"type":"card","blocks":[{"type":"columns","widths":[-1e39,0.5]}]}]})");
    const auto& shapes = first<CanvasBlock>(view).shapes;
    EXPECT_EQ(std::get<RectShape>(shapes[0].value), (RectShape{0, 0, 0, 5, "", "", 0}));
    // Unlike chart points, the points of a line are kept and only the bad coordinate becomes 0:
    // [1e39,2] turns into (0, 2) and [3,-1e39] into (3, 0).
    EXPECT_EQ(std::get<LineShape>(shapes[1].value), (LineShape{{{0, 2}, {3, 0}}, "", 0}));
    EXPECT_EQ(std::get<CircleShape>(shapes[2].value), (CircleShape{4, 0, 0, "", ""}));
    EXPECT_EQ(std::get<TextShape>(shapes[3].value), (TextShape{0, 7, "t", 0, "", ""}));
    // A width that is not finite becomes 1, not 0, and the widths after it keep their places.
    EXPECT_EQ(std::get<TableBlock>(view.blocks[1].value).widths, (std::vector<float>{1, 2}));
    const auto& card = std::get<CardBlock>(view.blocks[2].value);
    EXPECT_EQ(std::get<ColumnsBlock>(card.blocks.at(0).value).widths, (std::vector<float>{1, 0.5}));

    const json::Value written = write_panel_view_to_value(view);
    // None of the blocks used here has an optional number, which would be written as null when
    // absent, so a null in this text could only come from a number that is not finite.
    EXPECT_EQ(json::write_compact(written).find("null"), std::string::npos);
    auto mirrored = read_plugin_panel_view_from_value(written);
    ASSERT_TRUE(mirrored) << mirrored.error();
    EXPECT_EQ(*mirrored, view);
}

TEST(PluginViewModel, OversizedImageDataIsDroppedWithItsAltText) {
    // The longest data that is kept; one more character below is over the limit.
    const std::string kept(2796206, 'A');
    const View small = with_block(R"({"type":"image","data":")" + kept + R"(","alt":"Logo"})");
    EXPECT_EQ(first<ImageBlock>(small).data.size(), kept.size());
    EXPECT_EQ(first<ImageBlock>(small).alt, "Logo");

    // Data that is too long is emptied and not cut, and the message replaces the alt text that was
    // sent. The path is untouched and the view is still accepted.
    const View big = with_block(R"({"type":"image","data":")" + kept + R"(A","alt":"Logo","path":"p.png"})");
    EXPECT_TRUE(first<ImageBlock>(big).data.empty());
    EXPECT_EQ(first<ImageBlock>(big).alt, "image larger than 2 MiB");
    EXPECT_EQ(first<ImageBlock>(big).path, "p.png");

    const View long_alt = with_block(R"({"type":"image","alt":")" + std::string(40000, 'a') + "\"}");
    EXPECT_EQ(first<ImageBlock>(long_alt).alt, std::string(32768, 'a') + kEllipsis);
}

TEST(PluginViewModel, WhichTextsAreCut) {
    const std::string long_text(40000, 'x');
    const std::string cut = std::string(32768, 'x') + kEllipsis;
    // The short document gives valid blocks of known types at known positions; the long texts are
    // put in afterwards.
    const View view = accepted(
        R"({"blocks":[{"type":"button","label":"L","action":"A","accent":"C","prompt":"P","agent":"G"},)"
        R"({"type":"file","path":"P","kind":"K","title":"T"},{"type":"terminal","id":"I","command":"C"},)"
        R"({"type":"meter","label":"L","fraction":0,"detail":"D"},{"type":"status","text":"S","tone":"T"}]})");
    // Replace every one-letter text with a long one and bound the list again.
    View long_view = view;
    // These references are read again after normalizing. They stay valid because the blocks are
    // edited in place and a list of five is under the limit of 200, so nothing is removed.
    auto& button = std::get<ButtonBlock>(long_view.blocks[0].value);
    button = {long_text, long_text, long_text, long_text, long_text};
    auto& file = std::get<FileBlock>(long_view.blocks[1].value);
    file = {long_text, long_text, long_text};
    auto& terminal = std::get<TerminalBlock>(long_view.blocks[2].value);
    // Only these two are replaced; the arguments and the optional numbers stay as they were read.
    terminal.id = terminal.command = long_text;
    auto& meter = std::get<MeterBlock>(long_view.blocks[3].value);
    meter.label = meter.detail = long_text;
    auto& status = std::get<StatusBlock>(long_view.blocks[4].value);
    status = {long_text, long_text};
    normalize_view_blocks(long_view.blocks, 0);

    EXPECT_EQ(button.label, cut);
    EXPECT_EQ(button.prompt, cut);
    EXPECT_EQ(button.agent, cut);
    // Action and accent pass whole at 40000 bytes, as do the file's kind and the status tone
    // below.
    EXPECT_EQ(button.action, long_text);
    EXPECT_EQ(button.accent, long_text);
    EXPECT_EQ(file.path, cut);
    EXPECT_EQ(file.title, cut);
    EXPECT_EQ(file.kind, long_text);
    EXPECT_EQ(terminal.id, cut);
    EXPECT_EQ(terminal.command, cut);
    EXPECT_EQ(meter.label, cut);
    EXPECT_EQ(meter.detail, cut);
    EXPECT_EQ(status.text, cut);
    EXPECT_EQ(status.tone, long_text);
}

// In tables, forms, charts and canvases only cells, submit texts, field values and
// text labels are cut; names, captions, actions and colour words are kept whole.
TEST(PluginViewModel, WhichTextsOfStructuredBlocksAreCut) {
    const std::string l(40000, 'x');
    const std::string cut = std::string(32768, 'x') + kEllipsis;
    // Each text member gets the same long string, so a text cut by mistake, or one left whole,
    // shows up in the comparison of whole records.
    std::vector<Block> blocks{
        Block{TableBlock{{l}, {Row{{l}, l, l}}, {}}},
        Block{FormBlock{l, {Field{l, l, l, l}}, l}},
        Block{ChartBlock{l, {Series{l, {1}, {}, l}}, l, l, std::nullopt, {l}}},
        Block{CanvasBlock{10, 10, {Shape{TextShape{1, 2, l, 0, l, l}}, Shape{RectShape{1, 2, 3, 4, l, l, 0}},
                                   Shape{LineShape{{}, l, 0}}, Shape{CircleShape{1, 2, 3, l, l}}}}},
    };
    normalize_view_blocks(blocks, 0);
    // The caption, the row's action and its tone stay whole; only the cell is cut.
    EXPECT_EQ(std::get<TableBlock>(blocks[0].value), (TableBlock{{l}, {Row{{cut}, l, l}}, {}}));
    EXPECT_EQ(std::get<FormBlock>(blocks[1].value), (FormBlock{l, {Field{l, l, l, cut}}, cut}));
    // Nothing in a chart is cut, not even its labels: the record must come back unchanged.
    EXPECT_EQ(std::get<ChartBlock>(blocks[2].value), (ChartBlock{l, {Series{l, {1}, {}, l}}, l, l, std::nullopt, {l}}));
    const auto& shapes = std::get<CanvasBlock>(blocks[3].value).shapes;
    EXPECT_EQ(std::get<TextShape>(shapes[0].value), (TextShape{1, 2, cut, 0, l, l}));
    EXPECT_EQ(std::get<RectShape>(shapes[1].value), (RectShape{1, 2, 3, 4, l, l, 0}));
    EXPECT_EQ(std::get<LineShape>(shapes[2].value), (LineShape{{}, l, 0}));
    EXPECT_EQ(std::get<CircleShape>(shapes[3].value), (CircleShape{1, 2, 3, l, l}));
}

TEST(PluginViewModel, PanelRequestsAndHelpers) {
    // A request without an action gives an empty object, while an empty action below is still
    // written, so the two can be told apart.
    EXPECT_EQ(json::write_compact(panel_request_arguments(PanelRequest{})), "{}");
    EXPECT_EQ(json::write_compact(panel_request_arguments(panel_action_request("refresh"))), R"({"action":"refresh"})");
    EXPECT_EQ(json::write_compact(panel_request_arguments(panel_action_request(""))), R"({"action":""})");
    // The form's keys are written sorted, so mode comes before name although it was given second.
    EXPECT_EQ(json::write_compact(panel_request_arguments(PanelRequest{"settings", {{"name", "ada"}, {"mode", "fast"}}})),
              R"({"action":"settings","form":{"mode":"fast","name":"ada"}})");

    // Without points, each value is paired with its position from 0: the value 2.5 at position 1
    // becomes (1, 2.5).
    EXPECT_EQ(series_points(Series{"", {1, 2.5, 3}, {}, ""}),
              (std::vector<std::array<double, 2>>{{0, 1}, {1, 2.5}, {2, 3}}));
    // Points win over values as soon as there are any; the two lists are not merged.
    EXPECT_EQ(series_points(Series{"", {1, 2}, {{5, 6}}, ""}), (std::vector<std::array<double, 2>>{{5, 6}}));

    View view = accepted(R"({"blocks":[{"type":"terminal","id":"a","command":"x"},)"
                         R"({"type":"card","blocks":[{"type":"terminal","id":"b","command":"x"},)"
                         R"({"type":"columns","columns":[[{"type":"terminal","id":"c","command":"x"}]]}]},)"
                         R"({"type":"terminal","id":"d","command":"x"}]})");
    std::vector<std::string> ids;
    // Terminals are collected in document order, going into cards and columns where they stand, so
    // b and c come before d.
    for (TerminalBlock* t : collect_terminal_blocks(view)) ids.push_back(t->id);
    EXPECT_EQ(ids, (std::vector<std::string>{"a", "b", "c", "d"}));
    // The pointers refer into the view, so writing through one changes the view itself. Index 1 is
    // terminal b, the first block in the card.
    collect_terminal_blocks(view)[1]->terminal_id = 7;
    EXPECT_EQ(std::get<TerminalBlock>(std::get<CardBlock>(view.blocks[1].value).blocks[0].value).terminal_id, 7u);
}

// A panel's text, line by line, as the panel draws it.
TEST(PanelTextLines, EachLineIsClassifiedByItsStart) {
    using Kind = PanelTextLine::Kind;
    struct Case {
        std::string text;
        std::vector<PanelTextLine> want;
    } cases[] = {
        {"### Title  ", {{Kind::Heading, 3, "Title"}}},
        {"# One\n## Two", {{Kind::Heading, 1, "One"}, {Kind::Heading, 2, "Two"}}},
        {"#### Four", {{Kind::Paragraph, 0, "#### Four"}}},
        {"#Word", {{Kind::Paragraph, 0, "#Word"}}},
        {"  - item", {{Kind::Bullet, 0, "item"}}},
        {"* star", {{Kind::Bullet, 0, "star"}}},
        {"10. ten", {{Kind::Numbered, 0, "ten"}}},
        {"1.", {{Kind::Paragraph, 0, "1."}}},
        {"  indented  \t", {{Kind::Paragraph, 0, "  indented"}}},
        {"para\n", {{Kind::Paragraph, 0, "para"}}},
        {"one\r\n\r\ntwo", {{Kind::Paragraph, 0, "one"}, {Kind::Blank, 0, ""}, {Kind::Paragraph, 0, "two"}}},
        {"one\n \u00A0\ntwo\u3000", {{Kind::Paragraph, 0, "one"}, {Kind::Blank, 0, ""}, {Kind::Paragraph, 0, "two"}}},
        {"", {}},
    };
    // A heading needs one to three hash signs and then a blank; four, or none after the hash, give
    // a paragraph. Bullets and numbers lose their marker and indent, while a paragraph keeps its
    // leading blanks. Blanks at the end go, the wide and the no-break space included. A final line
    // break adds no blank line, and empty text gives no lines.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(classify_panel_text_lines(c.text), c.want);
    }
}

}  // namespace
}  // namespace vantoril::plugins
