// The panel view records on both of their reading paths: the panel tool's JSON
// text, and an already parsed value (a remote viewer's copy). Each row is read both
// ways; the texts must agree (apart from the position ending of text reading), and
// an accepted document must give the same written form on both.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <string_view>
#include <vector>

#include "features/plugins/panel_view.h"
#include "json/record.h"
#include "json/text_reader.h"
#include "json/writer.h"

namespace vantoril::plugins {
namespace {

// Reads panel views along two paths, from JSON text and from a parsed value, and compares the
// written result or the exact error message. Most tests are tables of rows: block, nested and both
// build a row from an input and its outcome, and check runs each row through text_outcome and
// value_outcome. Where the paths differ by design, as for repeated keys or the order in which
// faults are found, a row spells out both outcomes. The later tests call the writers and the
// smaller readers directly. Ranges and list limits are not applied here, so odd numbers come
// through as sent.
constexpr const char* kBlockWords =
    "`heading`, `text`, `markdown`, `status`, `table`, `button`, `terminal`, `file`, `chart`, `canvas`, "
    "`form`, `divider`, `card`, `columns`, `image`, `meter`, `badges`";

// Searches from the end, since the position is the last part of a message. A message without one
// is returned whole, so it can be used on each error from text.
std::string strip_position(const std::string& error) {
    const auto at = error.rfind(" at line ");
    return at == std::string::npos ? error : error.substr(0, at);
}

// "ok " and the written view, or the reader's message.
std::string text_outcome(const std::string& input) {
    // The position is removed only on this path; a parsed value has no line or column to report.
    auto view = read_panel_view(input);
    if (!view) return strip_position(view.error());
    return "ok " + json::write_compact(write_panel_view_to_value(*view));
}
std::string value_outcome(const std::string& input) {
    auto parsed = json::parse(input);
    // The prefix keeps a fault in the JSON itself apart from a message of the view reader, so a
    // row cannot match the one by accident of the other.
    if (!parsed) return "parse: " + parsed.error();
    // By now the text has become a value: of a repeated key only the last is left, and keys are
    // visited sorted. The rows where the two paths differ come from this.
    auto view = read_plugin_panel_view_from_value(*parsed);
    if (!view) return view.error();
    return "ok " + json::write_compact(write_panel_view_to_value(*view));
}

// Inside this unnamed namespace the plain name Row means this test row. The table row record of
// the same name has to be written plugins::Row, as the key table test does.
struct Row {
    std::string input;
    std::string text;   // outcome from text
    std::string value;  // outcome from a parsed value
};
// For inputs where the two paths must agree word for word. The outcome is used twice, so it is
// copied and not moved.
Row both(std::string input, std::string outcome) { return Row{std::move(input), outcome, outcome}; }

// Both checks are EXPECT, so a failing row does not hide the rows after it, and the message tells
// which path failed and on what input.
void check(const std::vector<Row>& rows) {
    for (const auto& row : rows) {
        EXPECT_EQ(text_outcome(row.input), row.text) << "text: " << row.input;
        EXPECT_EQ(value_outcome(row.input), row.value) << "value: " << row.input;
    }
}

// A view whose only block is `block`, and the written form of such a view.
std::string in_view(const std::string& block) { return R"({"blocks":[)" + block + "]}"; }
// Puts the block one list deeper, where it is read from buffered content and a tag may also be a
// number.
std::string in_card(const std::string& block) { return in_view(R"({"type":"card","blocks":[)" + block + "]}"); }
std::string written(const std::string& block) {
    // Every field is written, defaults included, with the keys sorted, so an expected text must
    // list them all in this order.
    return R"(ok {"blocks":[)" + block + R"(],"html":"","refresh_every":0,"title":"","url":""})";
}
std::string written_in_card(const std::string& block) {
    return written(R"({"accent":"","blocks":[)" + block + R"(],"title":"","type":"card"})");
}
Row block(const std::string& input, const std::string& outcome) {
    // An outcome that starts with "ok " holds the written block alone; the three characters are
    // taken off and the block is wrapped in the written view. An error is compared as it stands,
    // because messages do not say where in the view they arose.
    return both(in_view(input), outcome.rfind("ok ", 0) == 0 ? written(outcome.substr(3)) : outcome);
}
Row nested(const std::string& input, const std::string& outcome) {
    // The same for a block in a card: a success gets both wrappings, while an error reads the same
    // at any depth.
    return both(in_card(input), outcome.rfind("ok ", 0) == 0 ? written_in_card(outcome.substr(3)) : outcome);
}

// A view may come as an object or as an array in the fixed order title, blocks, refresh_every,
// html, url. Elements left off at the end take their defaults, so ["Title", [], 5] sets three
// fields and leaves two empty.
TEST(PanelViewRecords, ViewDocument) {
    // The written form of a default view, shared by the rows where nothing usable was sent: an
    // empty object, an empty array, and keys that differ in case or are unknown.
    const std::string empty = R"(ok {"blocks":[],"html":"","refresh_every":0,"title":"","url":""})";
    // refresh_every takes whole numbers from 0 to 4294967295. A number with a fraction part or an
    // exponent is refused even if its value is whole, as 1.0 and 1e2 show, and one step over the
    // top is an invalid value, not an invalid type. Key names are compared with case, so Title is
    // skipped like any unknown key. A repeated title is refused from text, while a parsed value
    // has only the last.
    check({
        both("{}", empty),
        both("[]", empty),
        both(R"(["Title"])", R"(ok {"blocks":[],"html":"","refresh_every":0,"title":"Title","url":""})"),
        both(R"(["Title", [], 5])", R"(ok {"blocks":[],"html":"","refresh_every":5,"title":"Title","url":""})"),
        Row{R"(["Title", [], 5, "", "", 1])", "trailing characters", "invalid length 6, expected fewer elements in array"},
        // The view's own elements are read before its length is refused.
        Row{R"(["Title", 7, 5, "", "", 1])", "invalid type: integer `7`, expected a sequence",
            "invalid type: integer `7`, expected a sequence"},
        both(R"({"refresh_every": 2.5})", "invalid type: floating point `2.5`, expected u32"),
        both(R"({"refresh_every": 1.0})", "invalid type: floating point `1.0`, expected u32"),
        both(R"({"refresh_every": -1})", "invalid value: integer `-1`, expected u32"),
        both(R"({"refresh_every": 4294967296})", "invalid value: integer `4294967296`, expected u32"),
        both(R"({"refresh_every": null})", "invalid type: null, expected u32"),
        both(R"({"refresh_every": 2.0})", "invalid type: floating point `2.0`, expected u32"),
        both(R"({"refresh_every": "5"})", R"(invalid type: string "5", expected u32)"),
        both(R"({"refresh_every": 1e2})", "invalid type: floating point `100.0`, expected u32"),
        both(R"({"refresh_every": true})", "invalid type: boolean `true`, expected u32"),
        both(R"({"refresh_every": []})", "invalid type: sequence, expected u32"),
        both(R"({"refresh_every": {}})", "invalid type: map, expected u32"),
        both(R"({"refresh_every": 4294967295})",
             R"(ok {"blocks":[],"html":"","refresh_every":4294967295,"title":"","url":""})"),
        // A default stands in for a missing key only, never for a null.
        both(R"({"title": null})", "invalid type: null, expected a string"),
        both(R"({"html": null})", "invalid type: null, expected a string"),
        both(R"({"blocks": {}})", "invalid type: map, expected a sequence"),
        both("null", "invalid type: null, expected struct View"),
        both(R"({"blocks": null})", "invalid type: null, expected a sequence"),
        both(R"({"title": 5})", "invalid type: integer `5`, expected a string"),
        both("5", "invalid type: integer `5`, expected struct View"),
        both(R"("view")", R"(invalid type: string "view", expected struct View)"),
        both(R"({"Title": "skipped", "other": {"deep": [1, [2]]}})", empty),
        Row{R"({"title": "a", "title": "b"})", "duplicate field `title`",
            R"(ok {"blocks":[],"html":"","refresh_every":0,"title":"b","url":""})"},
    });
}

TEST(PanelViewRecords, TextOnlyFaults) {
    // Text after the end of the document is a fault of its own; a parsed value cannot have any.
    EXPECT_EQ(text_outcome("{} x"), "trailing characters");
    // 130 levels are over the limit by themselves, before the view around them is counted.
    const std::string deep = std::string(130, '[') + std::string(130, ']');
    EXPECT_EQ(text_outcome(in_view(R"({"type":"divider","x":)" + deep + "}")), "recursion limit exceeded");
    // The view, its list and the block are three levels: 124 more make 127, which
    // read; one more is the 128th level.
    const auto nest = [](int n) { return std::string(n, '[') + std::string(n, ']'); };
    // The key x is unknown and its value is thrown away, but the levels inside it still count.
    // Once read, nothing of x is left in the written block.
    EXPECT_EQ(text_outcome(in_view(R"({"type":"divider","x":)" + nest(124) + "}")), written(R"({"type":"divider"})"));
    EXPECT_EQ(text_outcome(in_view(R"({"type":"divider","x":)" + nest(125) + "}")), "recursion limit exceeded");
    auto view = read_panel_view(R"({"title": 5})");
    ASSERT_FALSE(view);
    // Called directly to see the position that text_outcome removes. The 5 stands in column 11,
    // and the reported column is the one after it.
    EXPECT_EQ(view.error(), "invalid type: integer `5`, expected a string at line 1 column 12");
    // The byte ff cannot occur in UTF-8, so the string is refused.
    EXPECT_FALSE(read_panel_view("{\"title\": \"\xff\"}"));
}

// Text is read in its own order at every depth, so of two failing members the
// first in the text is reported; a parsed value visits its keys sorted.
TEST(PanelViewRecords, TextFailsAtTheFirstFailingMemberInItsOrder) {
    const std::string bad_tone = "invalid type: integer `5`, expected a string";
    const std::string bad_text = "invalid type: integer `6`, expected a string";
    // Both members are wrong, with tone before text. The text path stops at tone, 5, while the
    // sorted path meets text first, 6, so the number in the message tells which member was read
    // first.
    const std::string badges = R"({"type":"badges","items":[{"tone":5,"text":6}]})";
    // Order has to survive buffering too. A block in a card is held back until its tag is known,
    // and the rows with the tag last or a member after a nested list show that the members are
    // still tried in the order of the text. In the sorted path blocks comes before title, so a
    // fault inside the nested list is reported ahead of a wrong title.
    check({
        Row{in_view(badges), bad_tone, bad_text},
        both(in_view(R"({"type":"badges","items":[{"text":6,"tone":5}]})"), bad_text),
        Row{in_view(R"({"type":"badges","items":[{"text":"a"},{"tone":5,"x":0,"text":6}]})"), bad_tone, bad_text},
        // Two levels down, in a card and in the second column of columns.
        Row{in_card(badges), bad_tone, bad_text},
        Row{in_view(R"({"type":"columns","columns":[[],[)" + badges + "]]}"), bad_tone, bad_text},
        // A nested block's tag after its members, and a member after a nested list.
        Row{in_card(R"({"items":[{"tone":5,"text":6}],"type":"badges"})"), bad_tone, bad_text},
        Row{in_card(R"({"type":"card","title":5,"blocks":[{"type":"badges","items":[{"text":6}]}]})"), bad_tone,
            bad_text},
        both(in_card(R"({"type":"card","blocks":[{"type":"badges","items":[{"text":6}]}],"title":5})"), bad_text),
        Row{in_card(R"({"type":"card","title":"t","title":"u"})"), "duplicate field `title`",
            written_in_card(R"({"accent":"","blocks":[],"title":"u","type":"card"})")},
    });
}

// An object block names its type under the key type, at any place among the members; an array
// block has the tag as its first element. Lengths in the messages leave the tag out, so
// ["heading","A","cyan","x"] is reported as length 3.
TEST(PanelViewRecords, TagsAndCommonBlocks) {
    // An absent required field reads differently in the two forms: an object misses a field, an
    // array has an invalid length. Unknown keys in an object are skipped, but extra elements in an
    // array are refused. Tags are compared with case. Inside a nested list a number picks the type
    // by its place in the list of names, counted from 0, so 0 is heading and 11 is divider, and 17
    // is the first one out of range. At the top level numbers are refused.
    check({
        block(R"({"type":"divider","text":"ignored"})", R"(ok {"type":"divider"})"),
        block(R"(["divider"])", R"(ok {"type":"divider"})"),
        block(R"(["divider", 1])", "invalid length 1, expected 0 elements in sequence"),
        block(R"({"type":"Heading","text":"A"})", std::string("unknown variant `Heading`, expected one of ") + kBlockWords),
        block(R"(["Heading","A"])", std::string("unknown variant `Heading`, expected one of ") + kBlockWords),
        block(R"({"text":"A"})", "missing field `type`"),
        block("[]", "missing field `type`"),
        block("5", "invalid type: integer `5`, expected internally tagged enum Block"),
        block("null", "invalid type: null, expected internally tagged enum Block"),
        block(R"({"type":null})", "invalid type: null, expected variant identifier"),
        block(R"({"type":"heading"})", "missing field `text`"),
        block(R"(["heading"])", "invalid length 0, expected struct variant Block::Heading with 2 elements"),
        block(R"(["heading","A","cyan","x"])", "invalid length 3, expected 2 elements in sequence"),
        block(R"(["heading","A"])", R"(ok {"accent":"","text":"A","type":"heading"})"),
        block(R"({"accent":" CYAN ","text":"A","type":"heading","Text":"B","x":{"y":[1]}})",
              R"(ok {"accent":" CYAN ","text":"A","type":"heading"})"),
        block(R"({"type":"text","text":"A","accent":null})", "invalid type: null, expected a string"),
        block(R"({"type":"text","text":"A","mono":"yes"})", R"(invalid type: string "yes", expected a boolean)"),
        block(R"({"type":"text","text":"A","size":"Large"})",
              R"(ok {"accent":"","mono":false,"size":"Large","text":"A","type":"text"})"),
        block(R"(["text","A","small",true])", R"(ok {"accent":"","mono":true,"size":"small","text":"A","type":"text"})"),
        block(R"({"type":"text","text":"A","mono":null})", "invalid type: null, expected a boolean"),
        block(R"(["text","A","",false,"",1])", "invalid length 5, expected 4 elements in sequence"),
        // Colour words are kept as sent, whether or not they name a colour.
        block(R"(["heading","A","teal"])", R"(ok {"accent":"teal","text":"A","type":"heading"})"),
        block(R"({"type":"text","text":"A","accent":"#00ff8"})",
              R"(ok {"accent":"#00ff8","mono":false,"size":"","text":"A","type":"text"})"),
        block(R"({"type":[]})", "invalid type: sequence, expected variant identifier"),
        block(R"([true])", "invalid type: boolean `true`, expected variant identifier"),
        nested(R"({"type":1e1})", "invalid type: floating point `10.0`, expected variant identifier"),
        nested(R"([4294967296])", "invalid value: integer `4294967296`, expected variant index 0 <= i < 17"),
        // A variant position is taken only inside nested lists.
        block(R"({"type":0,"text":"A"})", "invalid type: integer `0`, expected variant identifier"),
        block(R"([0,"A"])", "invalid type: integer `0`, expected variant identifier"),
        nested(R"({"type":0,"text":"A"})", R"(ok {"accent":"","text":"A","type":"heading"})"),
        nested(R"([11])", R"(ok {"type":"divider"})"),
        nested(R"({"type":17})", "invalid value: integer `17`, expected variant index 0 <= i < 17"),
        nested(R"({"type":-1})", "invalid type: integer `-1`, expected variant identifier"),
        nested(R"({"type":1.0,"text":"A"})", "invalid type: floating point `1.0`, expected variant identifier"),
        nested(R"({"type":"Heading","text":"A"})", std::string("unknown variant `Heading`, expected one of ") + kBlockWords),
    });
    // Text reading checks the tag where it stands: a second one is refused.
    EXPECT_EQ(text_outcome(in_view(R"({"type":"heading","type":"heading","text":"A"})")), "duplicate field `type`");
    // A repeated field is refused in the same way as a repeated tag, even though the first value
    // was usable.
    EXPECT_EQ(text_outcome(in_view(R"({"type":"heading","text":"A","text":"B"})")), "duplicate field `text`");
}

// These blocks show which fields are required: text for markdown, status and badge items, label
// and fraction for a meter. Cards, columns and the badge list itself can be given by their tag
// alone.
TEST(PanelViewRecords, TextAndSummaryBlocks) {
    // The readers set no depth: columns inside a card inside a card keep their divider, where the
    // acceptance step would empty them. Numbers are not limited either, so a width of -3 and a
    // fraction of 1.5 are kept. Each column must itself be a list, and a block put there directly
    // is refused as a map. A block in a column may use a number as its tag, and 3 gives a status.
    check({
        block(R"({"type":"markdown","text":""})", R"(ok {"text":"","type":"markdown"})"),
        block(R"({"type":"markdown","Text":"x"})", "missing field `text`"),
        block(R"(["markdown"])", "invalid length 0, expected struct variant Block::Markdown with 1 element"),
        block(R"(["markdown","a","b"])", "invalid length 2, expected 1 element in sequence"),
        block(R"({"type":"status","text":"ok"})", R"(ok {"text":"ok","tone":"","type":"status"})"),
        block(R"({"type":"status","text":"ok","tone":null})", "invalid type: null, expected a string"),
        block(R"(["status"])", "invalid length 0, expected struct variant Block::Status with 2 elements"),
        block(R"({"type":"badges"})", R"(ok {"items":[],"type":"badges"})"),
        block(R"({"type":"badges","items":[{"text":"a"},{"text":"b","tone":"warn"},["c","red"],["d"]]})",
              R"(ok {"items":[{"text":"a","tone":""},{"text":"b","tone":"warn"},{"text":"c","tone":"red"},)"
              R"({"text":"d","tone":""}],"type":"badges"})"),
        block(R"({"type":"badges","items":[[]]})", "invalid length 0, expected struct Badge with 2 elements"),
        block(R"({"type":"badges","items":[["a","b","c"]]})", "invalid length 3, expected 2 elements in sequence"),
        block(R"({"type":"badges","items":["x"]})", R"(invalid type: string "x", expected struct Badge)"),
        block(R"({"type":"badges","items":[{"tone":"warn"}]})", "missing field `text`"),
        block(R"({"type":"badges","items":null})", "invalid type: null, expected a sequence"),
        block(R"(["badges",[],1])", "invalid length 2, expected 1 element in sequence"),
        block(R"({"type":"card"})", R"(ok {"accent":"","blocks":[],"title":"","type":"card"})"),
        block(R"(["card","T","cyan",[],1])", "invalid length 4, expected 3 elements in sequence"),
        block(R"({"type":"card","blocks":[{"type":"card","blocks":[{"type":"columns","columns":[[["divider"]]]}]}]})",
              R"(ok {"accent":"","blocks":[{"accent":"","blocks":[{"columns":[[{"type":"divider"}]],"type":"columns",)"
              R"("widths":[]}],"title":"","type":"card"}],"title":"","type":"card"})"),
        block(R"({"type":"columns"})", R"(ok {"columns":[],"type":"columns","widths":[]})"),
        block(R"({"type":"columns","columns":[[],[{"type":"markdown","text":"x"}]],"widths":[2]})",
              R"(ok {"columns":[[],[{"text":"x","type":"markdown"}]],"type":"columns","widths":[2.0]})"),
        block(R"({"type":"columns","columns":[{"type":"markdown","text":"x"}]})",
              "invalid type: map, expected a sequence"),
        block(R"({"type":"columns","widths":[1,2.5,-3]})", R"(ok {"columns":[],"type":"columns","widths":[1.0,2.5,-3.0]})"),
        block(R"({"type":"columns","columns":[[{"type":3,"text":"s"}]]})",
              R"(ok {"columns":[[{"text":"s","tone":"","type":"status"}]],"type":"columns","widths":[]})"),
        block(R"({"type":"meter"})", "missing field `label`"),
        block(R"({"type":"meter","fraction":1})", "missing field `label`"),
        block(R"({"type":"meter","label":"L"})", "missing field `fraction`"),
        block(R"(["meter","L"])", "invalid length 1, expected struct variant Block::Meter with 3 elements"),
        block(R"(["meter","L",1])", R"(ok {"detail":"","fraction":1.0,"label":"L","type":"meter"})"),
        block(R"({"type":"meter","label":"L","fraction":1.5})", R"(ok {"detail":"","fraction":1.5,"label":"L","type":"meter"})"),
        block(R"({"type":"meter","label":"L","fraction":"0.5"})", R"(invalid type: string "0.5", expected f32)"),
        block(R"(["meter","L",1,"d","x"])", "invalid length 4, expected 3 elements in sequence"),
    });
}

TEST(PanelViewRecords, TextAndSummaryBlockEdges) {
    // Null does not stand for a default in a plain field: it is refused as a string, a list, a
    // badge or a fraction. Fractions and widths are single precision, so 16777217, which needs one
    // bit more than that holds, reads as 16777216. Whole numbers too large for 64 bits are taken
    // as approximate numbers. 1e39 is accepted, reads as infinity and is written as null.
    check({
        block(R"({"type":"markdown"})", "missing field `text`"),
        block(R"({"type":"status","text":"s","tone":""})", R"(ok {"text":"s","tone":"","type":"status"})"),
        block(R"({"type":"card","title":null})", "invalid type: null, expected a string"),
        block(R"({"type":"card","accent":3})", "invalid type: integer `3`, expected a string"),
        block(R"({"type":"card","blocks":"x"})", R"(invalid type: string "x", expected a sequence)"),
        block(R"({"type":"card","blocks":[{"type":"markdown"}]})", "missing field `text`"),
        block(R"({"type":"columns","columns":[[{"type":"meter","label":"L"}]]})", "missing field `fraction`"),
        block(R"({"type":"columns","columns":["x"]})", R"(invalid type: string "x", expected a sequence)"),
        block(R"({"type":"columns","widths":5})", "invalid type: integer `5`, expected a sequence"),
        block(R"({"type":"columns","widths":[1,"2"]})", R"(invalid type: string "2", expected f32)"),
        block(R"({"type":"columns","widths":[0,1e39]})",
              R"(ok {"columns":[],"type":"columns","widths":[0.0,null]})"),
        block(R"({"type":"badges","items":[3]})", "invalid type: integer `3`, expected struct Badge"),
        block(R"({"type":"badges","items":[null]})", "invalid type: null, expected struct Badge"),
        block(R"({"type":"badges","items":[true]})", "invalid type: boolean `true`, expected struct Badge"),
        block(R"({"type":"badges","items":[{"text":"a","tone":null}]})", "invalid type: null, expected a string"),
        block(R"({"type":"meter","label":"L","fraction":-2})",
              R"(ok {"detail":"","fraction":-2.0,"label":"L","type":"meter"})"),
        block(R"({"type":"meter","label":"L","fraction":1e39})",
              R"(ok {"detail":"","fraction":null,"label":"L","type":"meter"})"),
        block(R"({"type":"meter","label":"L","fraction":0,"detail":3})", "invalid type: integer `3`, expected a string"),
        block(R"({"type":"meter","label":"L","fraction":null})", "invalid type: null, expected f32"),
        // Any number is a fraction, taken to the nearest single-precision value.
        block(R"({"type":"meter","label":"L","fraction":16777217})",
              R"(ok {"detail":"","fraction":16777216.0,"label":"L","type":"meter"})"),
        block(R"({"type":"meter","label":"L","fraction":123456789012345678901234567890})",
              R"(ok {"detail":"","fraction":1.2345678918272927e29,"label":"L","type":"meter"})"),
        block(R"({"type":"meter","label":"L","fraction":true})", "invalid type: boolean `true`, expected f32"),
    });
    // Beyond single precision reads as infinity on both paths; only the clamp makes it 0.
    for (const auto& read : {read_panel_view(in_view(R"({"type":"meter","label":"L","fraction":-1e39})")),
                             read_plugin_panel_view_from_value(
                                 *json::parse(in_view(R"({"type":"meter","label":"L","fraction":-1e39})")))}) {
        // Stops the test if a path refuses the number, since the next line looks into the view.
        ASSERT_TRUE(read.ok()) << read.error();
        // Asking by pointer gives null for another type instead of throwing, so the check below
        // can report it.
        const auto* meter = std::get_if<MeterBlock>(&read->blocks.at(0).value);
        ASSERT_NE(meter, nullptr);
        // The sign is kept, so -1e39 gives minus infinity.
        EXPECT_TRUE(std::isinf(meter->fraction) && meter->fraction < 0);
    }
}

// An image and a button need no field at all, a file needs its path, and a terminal needs id and
// then command. When both are missing, as in a terminal with only its type, id is the one
// reported.
TEST(PanelViewRecords, MediaFileButtonAndTerminalBlocks) {
    // An image with nothing set. It is the expected form both for an absent width and for a width
    // of null, since an optional number treats the two alike.
    const std::string image = R"({"alt":"","data":"","path":"","type":"image","width":null})";
    // Optional numbers accept null but are otherwise strict: 320.5, -1 and the string "320" are
    // refused. A repeated width is refused from text even when the first one is null. terminal_id
    // takes the full 64-bit range and must come back exactly, so 18446744073709551615 may not pass
    // through a floating number on the way. A terminal height of 9 is kept here; raising it to 80
    // belongs to the acceptance step.
    check({
        block(R"({"type":"image"})", "ok " + image),
        block(R"({"type":"image","width":null})", "ok " + image),
        block(R"({"type":"image","width":320.5})", "invalid type: floating point `320.5`, expected u32"),
        block(R"({"type":"image","width":-1})", "invalid value: integer `-1`, expected u32"),
        block(R"({"type":"image","width":"320"})", R"(invalid type: string "320", expected u32)"),
        block(R"(["image","logo.png"])", R"(ok {"alt":"","data":"","path":"logo.png","type":"image","width":null})"),
        block(R"(["image","a","b","c",null])", R"(ok {"alt":"c","data":"b","path":"a","type":"image","width":null})"),
        block(R"(["image","a","b","c",10,1])", "invalid length 5, expected 4 elements in sequence"),
        Row{in_view(R"({"type":"image","width":null,"width":200})"), "duplicate field `width`",
            written(R"({"alt":"","data":"","path":"","type":"image","width":200})")},
        block(R"({"type":"file"})", "missing field `path`"),
        block(R"(["file"])", "invalid length 0, expected struct variant Block::File with 3 elements"),
        block(R"(["file","notes.md"])", R"(ok {"kind":"","path":"notes.md","title":"","type":"file"})"),
        block(R"(["file","a","b","c","d"])", "invalid length 4, expected 3 elements in sequence"),
        block(R"({"type":"button"})",
              R"(ok {"accent":"","action":"","agent":"","label":"","prompt":"","type":"button"})"),
        block(R"(["button","Deploy","deploy","green"])",
              R"(ok {"accent":"green","action":"deploy","agent":"","label":"Deploy","prompt":"","type":"button"})"),
        block(R"(["button","a","b","c","d","e","f"])", "invalid length 6, expected 5 elements in sequence"),
        block(R"({"type":"button","Label":"Go"})",
              R"(ok {"accent":"","action":"","agent":"","label":"","prompt":"","type":"button"})"),
        block(R"({"type":"terminal"})", "missing field `id`"),
        block(R"({"type":"terminal","command":"npm"})", "missing field `id`"),
        block(R"({"type":"terminal","id":"dev"})", "missing field `command`"),
        block(R"(["terminal","dev"])", "invalid length 1, expected struct variant Block::Terminal with 5 elements"),
        block(R"(["terminal"])", "invalid length 0, expected struct variant Block::Terminal with 5 elements"),
        block(R"(["terminal","dev","npm"])",
              R"(ok {"args":[],"command":"npm","height":null,"id":"dev","terminal_id":null,"type":"terminal"})"),
        block(R"({"type":"terminal","id":"dev","command":"npm","args":"run dev"})",
              R"(invalid type: string "run dev", expected a sequence)"),
        block(R"({"type":"terminal","id":"dev","command":"npm","args":["run",1]})",
              "invalid type: integer `1`, expected a string"),
        block(R"({"type":"terminal","id":"dev","command":"npm","args":null})", "invalid type: null, expected a sequence"),
        block(R"({"type":"terminal","id":"dev","command":"npm","terminal_id":-1})",
              "invalid value: integer `-1`, expected u64"),
        block(R"({"type":"terminal","id":"dev","command":"npm","terminal_id":1.5})",
              "invalid type: floating point `1.5`, expected u64"),
        block(R"({"type":"terminal","id":"dev","command":"npm","terminal_id":18446744073709551615,"height":9})",
              R"(ok {"args":[],"command":"npm","height":9,"id":"dev","terminal_id":18446744073709551615,)"
              R"("type":"terminal"})"),
        block(R"(["terminal","a","b",[],null,null,1])", "invalid length 6, expected 5 elements in sequence"),
    });
}

// Tables, charts, rows and series can be empty because all their fields have defaults. A form
// needs its id and a form field its name, so an empty array is a valid row but not a valid field.
TEST(PanelViewRecords, TableFormAndChartBlocks) {
    // A row's action is optional text: an empty string is written back as an action, while null or
    // a missing key leaves the key out. A point is exactly two numbers, and the message differs by
    // direction: [3] is an array too short for length 2, and [1,2,3] has three elements where 2
    // were expected. In the array form of a chart, null can fill the place of the height so that
    // labels can follow.
    check({
        block(R"({"type":"table"})", R"(ok {"columns":[],"rows":[],"type":"table","widths":[]})"),
        block(R"(["table"])", R"(ok {"columns":[],"rows":[],"type":"table","widths":[]})"),
        block(R"({"type":"table","widths":["2"]})", R"(invalid type: string "2", expected f32)"),
        block(R"({"type":"table","rows":[{"cells":["a"],"action":""},{"cells":["b"],"action":null},{},[]]})",
              R"(ok {"columns":[],"rows":[{"action":"","cells":["a"],"tone":""},{"cells":["b"],"tone":""},)"
              R"({"cells":[],"tone":""},{"cells":[],"tone":""}],"type":"table","widths":[]})"),
        block(R"({"type":"table","rows":[[["a"],"go","warn"]]})",
              R"(ok {"columns":[],"rows":[{"action":"go","cells":["a"],"tone":"warn"}],"type":"table","widths":[]})"),
        block(R"({"type":"table","rows":[[["a"],null,"warn","x"]]})", "invalid length 4, expected 3 elements in sequence"),
        block(R"({"type":"table","rows":[{"cells":[1]}]})", "invalid type: integer `1`, expected a string"),
        block(R"({"type":"table","rows":[{"cells":"x"}]})", R"(invalid type: string "x", expected a sequence)"),
        block(R"({"type":"table","rows":[{"action":5}]})", "invalid type: integer `5`, expected a string"),
        block(R"({"type":"table","rows":[5]})", "invalid type: integer `5`, expected struct Row"),
        block(R"({"type":"table","rows":[{"cells":["a"],"style":1}]})",
              R"(ok {"columns":[],"rows":[{"cells":["a"],"tone":""}],"type":"table","widths":[]})"),
        block(R"(["table",[],[],[],1])", "invalid length 4, expected 3 elements in sequence"),
        block(R"({"type":"form"})", "missing field `id`"),
        block(R"(["form"])", "invalid length 0, expected struct variant Block::Form with 3 elements"),
        block(R"({"type":"form","id":"f"})", R"(ok {"fields":[],"id":"f","submit":"","type":"form"})"),
        block(R"({"type":"form","id":"f","fields":[{"label":"X"}]})", "missing field `name`"),
        block(R"({"type":"form","id":"f","fields":[["n"]]})",
              R"(ok {"fields":[{"kind":"","label":"","name":"n","value":""}],"id":"f","submit":"","type":"form"})"),
        block(R"({"type":"form","id":"f","fields":[[]]})", "invalid length 0, expected struct Field with 4 elements"),
        block(R"({"type":"form","id":"f","fields":[["a","b","c","d","e"]]})",
              "invalid length 5, expected 4 elements in sequence"),
        block(R"({"type":"form","id":"f","fields":["name"]})", R"(invalid type: string "name", expected struct Field)"),
        block(R"({"type":"chart"})",
              R"(ok {"height":null,"kind":"","labels":[],"series":[],"type":"chart","x_label":"","y_label":""})"),
        block(R"({"type":"chart","height":300.5})", "invalid type: floating point `300.5`, expected u32"),
        block(R"({"type":"chart","height":-1})", "invalid value: integer `-1`, expected u32"),
        block(R"({"type":"chart","series":[{},[],{"values":[1,2.5,-3],"points":[[0,1],[2,3.5]]}]})",
              R"(ok {"height":null,"kind":"","labels":[],"series":[{"accent":"","name":"","points":[],"values":[]},)"
              R"({"accent":"","name":"","points":[],"values":[]},{"accent":"","name":"","points":[[0.0,1.0],[2.0,3.5]],)"
              R"("values":[1.0,2.5,-3.0]}],"type":"chart","x_label":"","y_label":""})"),
        block(R"({"type":"chart","series":[{"points":[[1,2],[3]]}]})", "invalid length 1, expected an array of length 2"),
        block(R"({"type":"chart","series":[{"points":[[1,2,3]]}]})", "invalid length 3, expected 2 elements in sequence"),
        block(R"({"type":"chart","series":[{"points":[5]}]})", "invalid type: integer `5`, expected an array of length 2"),
        block(R"({"type":"chart","series":[{"points":[[1,"2"]]}]})", R"(invalid type: string "2", expected f64)"),
        block(R"({"type":"chart","series":[{"values":["1"]}]})", R"(invalid type: string "1", expected f64)"),
        block(R"({"type":"chart","series":[["n",[],[],"a","x"]]})", "invalid length 5, expected 4 elements in sequence"),
        block(R"({"type":"chart","series":[true]})", "invalid type: boolean `true`, expected struct Series"),
        block(R"(["chart","bar",[],"x","y",null,["a","b"]])",
              R"(ok {"height":null,"kind":"bar","labels":["a","b"],"series":[],"type":"chart","x_label":"x","y_label":"y"})"),
        block(R"(["chart","bar",[],"x","y",null,["a","b"],1])", "invalid length 7, expected 6 elements in sequence"),
    });
    // A known key twice inside a block's body is refused from text; a parsed value
    // holds only its last one.
    const std::string twice = in_view(R"({"type":"table","rows":[{"cells":["a"],"cells":[]}]})");
    // The same text on both paths: refused here, and read with the second, empty list of cells
    // below.
    EXPECT_EQ(text_outcome(twice), "duplicate field `cells`");
    EXPECT_EQ(value_outcome(twice), written(R"({"columns":[],"rows":[{"cells":[],"tone":""}],"type":"table","widths":[]})"));
    // The rule covers only keys the record knows. An unknown key may be repeated, as its value is
    // skipped each time.
    EXPECT_EQ(text_outcome(in_view(R"({"type":"table","rows":[{"cells":["a"],"style":1,"style":2}]})")),
              written(R"({"columns":[],"rows":[{"cells":["a"],"tone":""}],"type":"table","widths":[]})"));
}

// Shapes are tagged like blocks, under type or as the first element of an array, but with their
// own four names, counted from 0: rect, line, circle, text.
TEST(PanelViewRecords, CanvasAndShapes) {
    const std::string shape_words = "unknown variant `Rect`, expected one of `rect`, `line`, `circle`, `text`";
    // Wraps a shape in a 10 by 10 canvas, so each row shows only the shape; the matching writer
    // below gives the sides as 10.0 because they are floating numbers.
    auto canvas = [](const std::string& shape) {
        return in_view(R"({"type":"canvas","width":10,"height":10,"shapes":[)" + shape + "]}");
    };
    auto canvas_written = [](const std::string& shape) {
        return written(R"({"height":10.0,"shapes":[)" + shape + R"(],"type":"canvas","width":10.0})");
    };
    // Shapes sit in a list inside a block, so a number works as a tag even when the canvas is at
    // the top level: 2 is a circle. 4 is out of range, but -1 is refused as the wrong type. A line
    // needs no field, a rect needs x, y, w and h, a circle x, y and r, and a text x, y and text.
    // Lengths for short arrays leave out the tag and name the full number of fields, optional ones
    // included.
    check({
        block(R"({"type":"canvas","width":300,"height":200})", R"(ok {"height":200.0,"shapes":[],"type":"canvas","width":300.0})"),
        block(R"({"type":"canvas","width":300,"height":200,"shapes":null})", "invalid type: null, expected a sequence"),
        block(R"({"type":"canvas"})", "missing field `width`"),
        block(R"({"type":"canvas","width":300})", "missing field `height`"),
        block(R"({"type":"canvas","width":"300","height":1})", R"(invalid type: string "300", expected f32)"),
        block(R"(["canvas",1])", "invalid length 1, expected struct variant Block::Canvas with 3 elements"),
        both(canvas(R"({"type":"line"})"), canvas_written(R"({"points":[],"stroke":"","type":"line","width":0.0})")),
        both(canvas(R"(["line"])"), canvas_written(R"({"points":[],"stroke":"","type":"line","width":0.0})")),
        both(canvas(R"({"type":"rect","x":1,"y":2,"w":3})"), "missing field `h`"),
        both(canvas(R"({"type":"rect","x":1,"y":2,"w":3,"h":4})"),
             canvas_written(R"({"fill":"","h":4.0,"radius":0.0,"stroke":"","type":"rect","w":3.0,"x":1.0,"y":2.0})")),
        both(canvas(R"({"type":"text","x":1,"y":2})"), "missing field `text`"),
        both(canvas(R"({"type":"text","x":1,"y":2,"text":"t","size":"large"})"), R"(invalid type: string "large", expected f32)"),
        both(canvas(R"({"type":"Rect","x":1,"y":2,"w":3,"h":4})"), shape_words),
        both(canvas(R"({"type":2,"x":10,"y":20,"r":5})"),
             canvas_written(R"({"fill":"","r":5.0,"stroke":"","type":"circle","x":10.0,"y":20.0})")),
        both(canvas(R"({"type":4})"), "invalid value: integer `4`, expected variant index 0 <= i < 4"),
        both(canvas(R"({"type":-1})"), "invalid type: integer `-1`, expected variant identifier"),
        both(canvas(R"(["circle",10,20,5])"),
             canvas_written(R"({"fill":"","r":5.0,"stroke":"","type":"circle","x":10.0,"y":20.0})")),
        both(canvas(R"(["rect",1,2])"), "invalid length 2, expected struct variant Shape::Rect with 7 elements"),
        both(canvas(R"(["circle",1])"), "invalid length 1, expected struct variant Shape::Circle with 5 elements"),
        both(canvas(R"(["text",1,2])"), "invalid length 2, expected struct variant Shape::Text with 6 elements"),
        both(canvas(R"(["line",[],"",1,2])"), "invalid length 4, expected 3 elements in sequence"),
        both(canvas(R"({"type":"line","points":[[1,2,3]]})"), "invalid length 3, expected 2 elements in sequence"),
        both(canvas(R"({"type":"line","points":[[1]]})"), "invalid length 1, expected an array of length 2"),
        both(canvas(R"({"type":"line","points":[7]})"), "invalid type: integer `7`, expected an array of length 2"),
        both(canvas("5"), "invalid type: integer `5`, expected internally tagged enum Shape"),
        both(canvas(R"({"x":1})"), "missing field `type`"),
    });
}

TEST(PanelViewRecords, WrittenForms) {
    // Reads one block from text and prints it alone, without the view around it. A block that
    // fails to read marks the test failed and gives an empty string, so the comparison fails as
    // well and nothing is looked up in a view that is not there.
    auto printed = [](const std::string& block_text) {
        auto view = read_panel_view(in_view(block_text));
        EXPECT_TRUE(view) << view.error();
        if (!view) return std::string();
        return json::write_compact(write_panel_block_to_value(view->blocks.at(0)));
    };
    EXPECT_EQ(printed(R"({"type":"heading","text":"Build"})"), R"({"accent":"","text":"Build","type":"heading"})");
    // 0.1 has no exact single-precision value. It is held as the nearest one and written with
    // enough digits to show it, so the written text differs from what was sent.
    EXPECT_EQ(printed(R"({"type":"meter","label":"L","fraction":0.1})"),
              R"({"detail":"","fraction":0.10000000149011612,"label":"L","type":"meter"})");
    // A view made in code, with its fields in order: title, blocks, refresh_every, html, url. The
    // written form has just these five keys; the cut flag of a view is not among them.
    EXPECT_EQ(json::write_compact(write_panel_view_to_value(View{{}, {Block{DividerBlock{}}}, 0, {}, {}})),
              R"({"blocks":[{"type":"divider"}],"html":"","refresh_every":0,"title":"","url":""})");

    // A canvas with one shape of each kind and blanks between the parts, as a panel tool might
    // print it; the blanks do not reach the written form.
    const std::string canvas =
        R"({"type": "canvas", "width": 240, "height": 120, "shapes": [{"type": "rect", "x": 8, "y": 8, "w": 100, "h": 40, )"
        R"("fill": "cyan", "radius": 6}, {"type": "line", "points": [[8, 100], [120, 60], [232, 90]], "stroke": "pink", )"
        R"("width": 2}, {"type": "circle", "x": 200, "y": 30, "r": 16, "stroke": "white"}, {"type": "text", "x": 120, )"
        R"("y": 104, "text": "load", "size": 14, "color": "dim", "align": "center"}]})";
    auto view = read_panel_view(in_view(canvas));
    ASSERT_TRUE(view) << view.error();
    const auto& shapes = std::get<CanvasBlock>(view->blocks.at(0).value).shapes;
    // The lookups below go up to index 3, so a shorter list has to stop the test here.
    ASSERT_EQ(shapes.size(), 4u);
    // Shapes can be written on their own. Whole numbers come out as 8.0 because the fields are
    // floating numbers, and the stroke that was not sent is written as an empty string.
    EXPECT_EQ(json::write_compact(json::write_to_value(shapes[0])),
              R"({"fill":"cyan","h":40.0,"radius":6.0,"stroke":"","type":"rect","w":100.0,"x":8.0,"y":8.0})");
    // Keys are sorted in shapes as well, so align comes first although it was sent last.
    EXPECT_EQ(json::write_compact(json::write_to_value(shapes[3])),
              R"({"align":"center","color":"dim","size":14.0,"text":"load","type":"text","x":120.0,"y":104.0})");
}

// Both paths give equal records, and a written view reads back equal from its
// value and from its printed text.
TEST(PanelViewRecords, PathsAgreeAndWritingRoundTrips) {
    // Mixes the forms on purpose: blocks as objects and arrays, a row given as an array, a nested
    // block with the number 2 as its tag, which is markdown, and a canvas text as an array. The
    // point with 1e300 fits only in double precision, and the width 0.1 is rounded to single, so
    // the comparisons below also cover both number sizes.
    const std::string document = R"j({
      "title": "Deploy", "refresh_every": 5, "html": "", "url": "",
      "blocks": [
        {"type": "heading", "text": "Build", "accent": "#00ff80"},
        ["text", "Para", "small", true],
        {"type": "table", "columns": ["A", "B"], "rows": [{"cells": ["1", "2"], "action": "open"}, [["3"]]], "widths": [2, 0.1]},
        {"type": "button", "label": "Go", "prompt": "Run the tests", "agent": "reviewer"},
        {"type": "terminal", "id": "dev", "command": "npm", "args": ["run", "dev"], "height": 300, "terminal_id": 7},
        {"type": "chart", "kind": "bar", "series": [{"name": "s", "values": [1, 2.5], "points": [[0.5, 1e300]]}], "height": 250},
        {"type": "card", "title": "C", "blocks": [{"type": 2, "text": "md"}, {"type": "columns", "columns": [[{"type": "divider"}], []], "widths": [1]}]},
        {"type": "image", "path": "logo.png", "width": 320},
        {"type": "meter", "label": "CPU", "fraction": 0.25, "detail": "4 cores"},
        {"type": "badges", "items": [{"text": "ok", "tone": "green"}]},
        {"type": "form", "id": "settings", "fields": [{"name": "mode", "kind": "secret", "value": "fast"}], "submit": "Save"},
        {"type": "canvas", "width": 240.5, "height": 120, "shapes": [["text", 1, 2, "t", 9.5, "dim", "right"]]}
      ]})j";
    // Checked first, so the parse two lines down, whose result is used without a test, is known to
    // work on this document.
    auto from_text = read_panel_view(document);
    ASSERT_TRUE(from_text) << from_text.error();
    auto from_value = read_plugin_panel_view_from_value(*json::parse(document));
    ASSERT_TRUE(from_value) << from_value.error();
    // Compares the records themselves and not their written forms, so a difference that writing
    // would hide is still found.
    EXPECT_EQ(*from_text, *from_value);

    const json::Value written_value = write_panel_view_to_value(*from_text);
    // The way back through the value alone, without printing.
    auto again = read_plugin_panel_view_from_value(written_value);
    ASSERT_TRUE(again) << again.error();
    EXPECT_EQ(*again, *from_text);
    // The way back through printed text. It also tests the digits: 0.1 is printed as the widened
    // single-precision value and must round to the same number again.
    auto printed = read_panel_view(json::write_compact(written_value));
    ASSERT_TRUE(printed) << printed.error();
    EXPECT_EQ(*printed, *from_text);

    // This reader takes a single block from a parsed value, with no view around it.
    auto one = read_block_from_content(*json::parse(R"({"type":"status","text":"s"})"));
    ASSERT_TRUE(one) << one.error();
    EXPECT_EQ(*one, (Block{StatusBlock{"s", ""}}));
    auto numbered = read_block_from_content(*json::parse(R"({"type":3,"text":"s"})"));
    ASSERT_FALSE(numbered);
    // Inside a card 3 would mean status. This reader follows the rule for top-level blocks, where
    // the tag has to be a name.
    EXPECT_EQ(numbered.error(), "invalid type: integer `3`, expected variant identifier");
}

// What the readers alone do with a number beyond f32: it reads as infinity and is
// written as null, which no reader takes back (the acceptance step replaces it).
TEST(PanelViewRecords, NumberBeyondSinglePrecisionIsNotWrittenBackReadable) {
    // 1e39 is over the single-precision maximum of about 3.4e38 but well within double, so reading
    // does not refuse it.
    auto view = read_panel_view(in_view(R"({"type":"canvas","width":10,"height":10,"shapes":[)"
                                        R"({"type":"circle","x":1e39,"y":0,"r":1}]})"));
    ASSERT_TRUE(view) << view.error();
    const auto& circle = std::get<CircleShape>(std::get<CanvasBlock>(view->blocks[0].value).shapes[0].value);
    EXPECT_TRUE(std::isinf(circle.x));
    const json::Value written_value = write_panel_view_to_value(*view);
    // JSON has no way to write infinity, so the number becomes null.
    EXPECT_NE(json::write_compact(written_value).find(R"("x":null)"), std::string::npos);
    auto back = read_plugin_panel_view_from_value(written_value);
    ASSERT_FALSE(back);
    // x is a required plain number, and null is only accepted for optional ones. The view cannot
    // be read back, although it came from a successful read.
    EXPECT_EQ(back.error(), "invalid type: null, expected f32");
}

// Each element reader alone, on the buffered content of one list element: the
// written element, or the reader's message.
template <class T>
std::string element_outcome(Result<T> (*reader)(json::Value), const std::string& input) {
    // A fault in the test's own JSON gets its own prefix, so it cannot be taken for a message of
    // the reader under test.
    auto parsed = json::parse(input);
    if (!parsed) return "parse: " + parsed.error();
    auto read = reader(*parsed);
    if (!read) return read.error();
    // Writing goes through the general writer, so the same helper serves all four element types.
    return "ok " + json::write_compact(json::write_to_value(*read));
}

// The key tables of the panel nodes: keys in field order, every other key skipped.
TEST(PanelViewRecords, NodeKeyTables) {
    // Holds the record's description by reference, so it looks at the table the readers use and
    // not at a copy. The name is only for the failure message.
    struct Table {
        const char* record;
        const json::RecordDesc& desc;
        std::vector<std::string_view> keys;
    };
    // The null pointer carries nothing but a type, which picks the json_record overload; no record
    // has to be built.
    const auto of = [](auto* record) -> const json::RecordDesc& { return json_record(record); };
    // The order of the keys is part of the format, because an array gives its fields by position.
    // A chart sent as ["chart","bar",[],"x","y",null,["a","b"]] is read as kind, series, x_label,
    // y_label, height, labels, so moving a key here would change the meaning of such arrays.
    const Table tables[] = {
        {"Button", of(static_cast<ButtonBlock*>(nullptr)), {"label", "action", "accent", "prompt", "agent"}},
        {"Canvas", of(static_cast<CanvasBlock*>(nullptr)), {"width", "height", "shapes"}},
        {"Card", of(static_cast<CardBlock*>(nullptr)), {"title", "accent", "blocks"}},
        {"Chart", of(static_cast<ChartBlock*>(nullptr)), {"kind", "series", "x_label", "y_label", "height", "labels"}},
        {"Form", of(static_cast<FormBlock*>(nullptr)), {"id", "fields", "submit"}},
        {"Image", of(static_cast<ImageBlock*>(nullptr)), {"path", "data", "alt", "width"}},
        {"Meter", of(static_cast<MeterBlock*>(nullptr)), {"label", "fraction", "detail"}},
        {"Table", of(static_cast<TableBlock*>(nullptr)), {"columns", "rows", "widths"}},
        {"Terminal", of(static_cast<TerminalBlock*>(nullptr)), {"id", "command", "args", "height", "terminal_id"}},
        {"Text", of(static_cast<TextBlock*>(nullptr)), {"text", "size", "mono", "accent"}},
        {"Rect", of(static_cast<RectShape*>(nullptr)), {"x", "y", "w", "h", "fill", "stroke", "radius"}},
        {"Line", of(static_cast<LineShape*>(nullptr)), {"points", "stroke", "width"}},
        {"TextShape", of(static_cast<TextShape*>(nullptr)), {"x", "y", "text", "size", "color", "align"}},
        {"Series", of(static_cast<Series*>(nullptr)), {"name", "values", "points", "accent"}},
        {"Field", of(static_cast<Field*>(nullptr)), {"name", "label", "kind", "value"}},
        {"Row", of(static_cast<plugins::Row*>(nullptr)), {"cells", "action", "tone"}},
    };
    for (const Table& t : tables) {
        SCOPED_TRACE(t.record);
        std::vector<std::string_view> keys;
        // Gathered in the order of the table and compared as a list, so a missing, extra or moved
        // key fails.
        for (const json::FieldDesc& f : t.desc.fields) keys.push_back(f.key);
        EXPECT_EQ(keys, t.keys);
        // An open record skips keys it does not know; the other tests rely on this whenever they
        // send an unknown key.
        EXPECT_TRUE(t.desc.open);
        // The lookup gives the position of the key in the table, for label in a button 0 and for
        // agent 4. The result is signed because -1 stands for no match, as the empty key shows.
        for (std::size_t i = 0; i < t.keys.size(); ++i) EXPECT_EQ(json::match_field(t.desc, t.keys[i]), static_cast<int>(i));
        EXPECT_EQ(json::match_field(t.desc, ""), -1);
    }
    // A card given a table's key drops it and reads its own.
    check({
        block(R"({"type":"card","title":"T","rows":[["a"]],"blocks":[]})",
              R"(ok {"accent":"","blocks":[],"title":"T","type":"card"})"),
    });
}

// A view's blocks given as an array, each block an object or an array.
TEST(PanelViewRecords, BlockListsAndBlocksGivenAsArrays) {
    // Stops with an exception on bad JSON, as these inputs are fixed. The result is returned by
    // value, and a temporary used in a call lives until that call has ended.
    const auto parsed = [](const std::string& text) { return json::parse(text).value(); };
    // Each list either reads completely or fails as a whole: one bad block after a good one gives
    // only its error. The tags follow the top-level rule, so the number 7 is refused as the wrong
    // type and not looked up.
    const struct {
        std::string input, outcome;
        std::size_t count;
    } lists[] = {
        {"[]", "ok", 0},
        {R"([["divider"],{"type":"divider"}])", "ok", 2},
        {R"([["divider"],[]])", "missing field `type`", 0},
        {R"([{"type":"divider"},[7]])", "invalid type: integer `7`, expected variant identifier", 0},
        {R"([["Heading","A"]])", std::string("unknown variant `Heading`, expected one of ") + kBlockWords, 0},
    };
    for (const auto& c : lists) {
        auto read = read_panel_block_list_from_array(parsed(c.input).as_array());
        EXPECT_EQ(read ? "ok" : read.error(), c.outcome) << c.input;
        // The count is compared only after a success, so the 0 in the failing cases has no
        // meaning.
        if (read) EXPECT_EQ(read->size(), c.count) << c.input;
    }
    auto empty = read_panel_block_from_array(json::Array{});
    ASSERT_FALSE(empty);
    // An empty array has no first element to serve as the tag, and is reported just like an object
    // without the key type.
    EXPECT_EQ(empty.error(), "missing field `type`");
    // An array is ambiguous by itself, being either a list of blocks or a single block. This
    // reader takes it as one block, so its first element is the tag.
    auto divider = read_panel_block_from_array(parsed(R"(["divider"])").as_array());
    ASSERT_TRUE(divider) << divider.error();
    auto again = read_panel_block_list_from_array(parsed(R"([{"type":"divider"}])").as_array());
    ASSERT_TRUE(again) << again.error();
    // The divider given as an object in a list equals the one given as an array on its own: the
    // form in which a block was sent leaves no trace in the record.
    EXPECT_EQ(again->at(0), *divider);
}

TEST(PanelViewRecords, ElementReadersOnTheirOwn) {
    // Each function below ties one element reader to a list of these cases and prints the input on
    // failure, so the cases themselves need not name the reader.
    struct Case {
        std::string input;
        std::string outcome;
    };
    // The reader is called without a table, block or view around it, so a failure here points to
    // the row reader itself and not to one of the layers above.
    const auto rows = [](std::initializer_list<Case> cases) {
        for (const Case& c : cases) EXPECT_EQ(element_outcome(&read_table_row_from_content, c.input), c.outcome) << c.input;
    };
    const auto series = [](std::initializer_list<Case> cases) {
        for (const Case& c : cases)
            EXPECT_EQ(element_outcome(&read_chart_series_from_content, c.input), c.outcome) << c.input;
    };
    const auto badges = [](std::initializer_list<Case> cases) {
        for (const Case& c : cases) EXPECT_EQ(element_outcome(&read_badge_from_content, c.input), c.outcome) << c.input;
    };
    const auto fields = [](std::initializer_list<Case> cases) {
        for (const Case& c : cases) EXPECT_EQ(element_outcome(&read_form_field_from_content, c.input), c.outcome) << c.input;
    };
    // All three fields have defaults, so {} and [] both give an empty row. An action that is
    // absent or null is not written, while an empty one is. In the array form the order is cells,
    // action, tone, so [["a"],"open"] sets the action and leaves the tone empty.
    rows({
        {"{}", R"(ok {"cells":[],"tone":""})"},
        {"[]", R"(ok {"cells":[],"tone":""})"},
        {R"({"cells":["a","b"],"action":null})", R"(ok {"cells":["a","b"],"tone":""})"},
        {R"({"cells":["a"],"action":"","tone":"warn"})", R"(ok {"action":"","cells":["a"],"tone":"warn"})"},
        {R"([["a"],"open"])", R"(ok {"action":"open","cells":["a"],"tone":""})"},
        {R"({"cells":["a"],"style":{"deep":[1]}})", R"(ok {"cells":["a"],"tone":""})"},
        {R"({"cells":[5]})", "invalid type: integer `5`, expected a string"},
        {R"({"cells":"a"})", R"(invalid type: string "a", expected a sequence)"},
        {R"([[],null,"",1])", "invalid length 4, expected 3 elements in sequence"},
        {"5", "invalid type: integer `5`, expected struct Row"},
    });
    // Values and points are double-precision numbers and come back as 1.0 or 3.5; a number in
    // quotes is refused. A bad point fails the whole series. Missing values and points are both
    // written as empty lists.
    series({
        {"{}", R"(ok {"accent":"","name":"","points":[],"values":[]})"},
        {"[]", R"(ok {"accent":"","name":"","points":[],"values":[]})"},
        {R"({"values":[1,2.5,-3]})", R"(ok {"accent":"","name":"","points":[],"values":[1.0,2.5,-3.0]})"},
        {R"({"values":["1"]})", R"(invalid type: string "1", expected f64)"},
        {R"({"points":[[0,1],[2,3.5]]})", R"(ok {"accent":"","name":"","points":[[0.0,1.0],[2.0,3.5]],"values":[]})"},
        {R"({"points":[[0]]})", "invalid length 1, expected an array of length 2"},
        {R"({"points":[[0,1,2]]})", "invalid length 3, expected 2 elements in sequence"},
        {R"({"points":[5]})", "invalid type: integer `5`, expected an array of length 2"},
        {R"(["s",[],[],"cyan","x"])", "invalid length 5, expected 4 elements in sequence"},
        {"\"s\"", R"(invalid type: string "s", expected struct Series)"},
    });
    // The text is required in both forms, which gives two messages: an object without it misses
    // the field, and an empty array has length 0. A tone is any text, so a word that names no
    // colour is kept, and the unknown key icon is dropped.
    badges({
        {R"({"tone":"warn"})", "missing field `text`"},
        {R"(["Ready"])", R"(ok {"text":"Ready","tone":""})"},
        {R"(["Ready","warn","x"])", "invalid length 3, expected 2 elements in sequence"},
        {"[]", "invalid length 0, expected struct Badge with 2 elements"},
        {R"({"text":"Ready","tone":"no-such-colour","icon":1})", R"(ok {"text":"Ready","tone":"no-such-colour"})"},
    });
    // The order in an array is name, label, kind, value, and only the name is required, so two
    // elements are enough for a field with a label. The unknown hint is skipped even though its
    // value is null, which a known text field would refuse.
    fields({
        {R"(["a","b","c","d","e"])", "invalid length 5, expected 4 elements in sequence"},
        {"\"name\"", R"(invalid type: string "name", expected struct Field)"},
        {"[]", "invalid length 0, expected struct Field with 4 elements"},
        {R"({"label":"X"})", "missing field `name`"},
        {R"(["mode","Mode"])", R"(ok {"kind":"","label":"Mode","name":"mode","value":""})"},
        {R"({"name":"n","kind":"secret","value":"v","hint":null})", R"(ok {"kind":"secret","label":"","name":"n","value":"v"})"},
    });
}

// A view in array form from a parsed value. Missing elements take their defaults, but an element
// that is there must have the right type: null does not skip a place, neither the first nor the
// last.
TEST(PanelViewRecords, ArrayReaderTakesZeroToFiveElements) {
    auto empty = read_plugin_panel_view_from_array(json::Array{});
    ASSERT_TRUE(empty.ok()) << empty.error();
    // No elements at all is the extreme case: each of the five fields falls back to its default.
    EXPECT_EQ(*empty, View{});
    const struct {
        const char* input;
        const char* result;
    } cases[] = {
        {R"(["t",[],0,"",null])", "invalid type: null, expected a string"},
        {R"(["t",[],0,"","https://x"])", "ok"},
        {R"([null])", "invalid type: null, expected a string"},
        {R"(["t",[],0,"","u",1])", "invalid length 6, expected fewer elements in array"},
    };
    for (const auto& c : cases) {
        // Six elements are one more than a view has fields. The length is refused in the message
        // with the full count, 6, and not by naming the extra element.
        auto r = read_plugin_panel_view_from_array(json::parse(c.input).value().as_array());
        EXPECT_EQ(r ? "ok" : r.error(), std::string(c.result)) << c.input;
    }
}

}  // namespace
}  // namespace vantoril::plugins
