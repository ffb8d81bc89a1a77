/*
 * Fixes the JSON forms of a batch and of the parts it is made of: deltas, patches, cursors, sync
 * requests and row identities. Most tests run a table of texts through a reader and compare only
 * whether each one reads; where the wording of a refusal matters, it is compared too. Deltas are
 * read alone as well as inside a batch, and sync requests are taken out of a full control message.
 * Written text is compared with fixed strings, so the order of keys is part of what is tested.
 */
#include "document_sync/document_batch.h"

#include <gtest/gtest.h>

#include "document_sync/remote_messages.h"
#include "json/record.h"
#include "json/text_reader.h"
#include "document_sync/batch_json.h"

namespace vantoril::document_sync {
namespace {

const char* const kBindingText = R"({"workspace":"w","host_incarnation":"h"})";

// With the default arguments this must equal the writer's output byte for byte, so the keys stand
// in written order, without spaces and with absent values as null. The version goes in as raw
// text, which lets a case pass one that does not fit the field; the tail is put after the closing
// brace.
std::string batch_text(std::string_view overrides_version = "1", std::string_view tail = "") {
    return std::string(R"({"version":)") + std::string(overrides_version) + R"(,"binding":)" + kBindingText +
           R"(,"document":{"surface":"plans"},"reset":true,"base":null,"base_lower":null,"cursor":{"epoch":"h:1","sequence":3},"lower":null,"more":false,"total":0,"changes":[]})" +
           std::string(tail);
}

TEST(DocumentBatch, WrittenFormAndReaderEdgeCases) {
    Batch batch;
    batch.binding = {"w", "h"};
    batch.document = Document{Document::Plans{}};
    batch.reset = true;
    batch.cursor = {"h:1", 3};
    EXPECT_EQ(batch_json(batch), batch_text());
    EXPECT_EQ(*read_document_batch(batch_text()), batch);

    struct Case {
        std::string text;
        bool reads;
    };
    const std::string b = kBindingText;
    const std::string cursor = R"({"epoch":"e","sequence":1})";
    // The version is held to the range of an unsigned 16-bit number, not to a known value: 2 and
    // 65535 read, 65536 and -1 do not. An object may leave out base, base_lower and lower, but an
    // array needs all eleven elements, so the one that ends at the total is refused. A patch's
    // "op" may be given as a number, a delta's "change" may not. Space after the batch is
    // accepted, a second value is not.
    const Case cases[] = {
        {batch_text("2"), true},
        {batch_text("65535"), true},
        {batch_text("65536"), false},
        {batch_text("-1"), false},
        {batch_text("1", "\n"), true},
        {batch_text("1", " {}"), false},
        {R"({"version":1,"binding":)" + b + R"(,"document":{"surface":"plans"},"reset":false,"cursor":)" + cursor +
             R"(,"more":false,"total":0,"changes":[]})",
         true},
        {R"([1,)" + b + R"(,{"surface":"plans"},false,null,null,)" + cursor + R"(,null,false,0,[]])", true},
        {R"([1,)" + b + R"(,{"surface":"plans"},false,null,null,)" + cursor + R"(,null,false,0])", false},
        {R"({"version":1,"binding":)" + b + R"(,"document":{"surface":4},"reset":true,"cursor":)" + cursor +
             R"(,"more":false,"total":0,"changes":[]})",
         false},
        {R"({"version":1,"binding":)" + b + R"(,"document":{"surface":"plans"},"reset":true,"cursor":)" + cursor +
             R"(,"more":false,"total":0,"changes":[],"extra":1})",
         false},
        {R"({"version":1,"binding":)" + b + R"(,"document":{"surface":"plans"},"reset":true,"cursor":)" + cursor +
             R"(,"more":false,"total":0,"changes":[{"change":0,"patches":[]}]})",
         false},
        {R"({"version":1,"binding":)" + b + R"(,"document":{"surface":"plans"},"reset":true,"cursor":)" + cursor +
             R"(,"more":false,"total":0,"changes":[{"change":"root","patches":[{"op":3,"path":["a",1],"at":0,"delete":0,"text":""}]}]})",
         true},
        {R"({"version":1,"binding":)" + b + R"(,"document":{"surface":"plans"},"reset":true,"cursor":)" + cursor +
             R"(,"more":false,"total":0,"changes":[{"change":"root","patches":[{"op":"set","path":[-1],"value":1}]}]})",
         false},
        {R"({"version":1,"binding":)" + b + R"(,"document":{"surface":"plans"},"reset":true,"base_lower":[1,2,3],"cursor":)" +
             cursor + R"(,"more":false,"total":0,"changes":[]})",
         false},
    };
    for (const Case& c : cases) EXPECT_EQ(read_document_batch(c.text).ok(), c.reads) << c.text;

    // The base cursor refuses keys of its own beyond its two.
    auto with_base = [&](const std::string& base) {
        return R"({"version":1,"binding":)" + b + R"(,"document":{"surface":"plans"},"reset":false,"base":)" + base +
               R"(,"cursor":)" + cursor + R"(,"more":false,"total":0,"changes":[]})";
    };
    auto based = read_document_batch(with_base(R"({"epoch":"e","sequence":0})"));
    ASSERT_TRUE(based.ok()) << based.error();
    EXPECT_EQ(based->base, (Cursor{"e", 0}));
    auto extra = read_document_batch(with_base(R"({"epoch":"e","sequence":0,"x":1})"));
    ASSERT_FALSE(extra.ok());
    // Searched for rather than compared whole, so the check does not depend on what the reader
    // puts around this part.
    EXPECT_NE(extra.error().find("unknown field `x`, expected `epoch` or `sequence`"), std::string::npos)
        << extra.error();

    // Nesting of 127 levels, the batch's own object counted, reads; 128 does not.
    auto nested = [&](std::size_t levels) {
        // The batch, its changes and the delta: 3 levels; the row adds the rest.
        const std::string inner = std::string(levels - 3, '[') + std::string(levels - 3, ']');
        return R"({"version":1,"binding":)" + b + R"(,"document":{"surface":"plans"},"reset":true,"cursor":)" + cursor +
               R"(,"more":false,"total":0,"changes":[{"change":"put","row":)" + inner + "}]}";
    };
    EXPECT_TRUE(read_document_batch(nested(127)));
    // The message is checked as well, since a slip in the built text would also make the read
    // fail.
    EXPECT_NE(read_document_batch(nested(128)).error().find("recursion limit exceeded"), std::string::npos);
}

TEST(DocumentBatch, DeltaForms) {
    struct Case {
        const char* text;
        bool reads;
    };
    // The tag may stand after the other keys. A put needs its row, but null counts as one. Keys
    // may not be repeated, not even the tag with the same word, and the words are case-sensitive.
    // In array form the tag comes first and the count must be exact: a row delta without patches
    // is too short, and a remove with a third element too long.
    const Case cases[] = {
        {R"({"change":"root","patches":[]})", true},
        {R"({"patches":[],"change":"root"})", true},
        {R"({"change":"put","row":null})", true},
        {R"({"change":"put"})", false},
        {R"({"change":"row","id":"r"})", false},
        {R"({"change":"row","id":"r","patches":[]})", true},
        {R"({"change":"row","id":5,"patches":[]})", false},
        {R"({"change":"remove","id":"r"})", true},
        {R"({"change":"remove","id":"r","id":"s"})", false},
        {R"({"change":"remove","id":"r","patches":[]})", false},
        {R"({"change":"remove","change":"remove","id":"r"})", false},
        {R"({"change":"Remove","id":"r"})", false},
        {R"({"change":3,"id":"r"})", false},
        {R"({"id":"r"})", false},
        {R"(["row","r",[]])", true},
        {R"(["row","r"])", false},
        {R"(["remove","r",[]])", false},
        {R"([])", false},
        {R"("remove")", false},
    };
    for (const Case& c : cases) EXPECT_EQ(json::read_record_from_bytes<Delta>(c.text).ok(), c.reads) << c.text;
    // The null is kept as the row's value, so the delta compares equal to a put that holds a JSON
    // null.
    EXPECT_EQ(*json::read_record_from_bytes<Delta>(R"({"change":"put","row":null})"), (Delta{PutDelta{json::Value()}}));
    // An unknown change word is refused with the four words in their declared order.
    for (const char* text : {R"({"change":"Root","patches":[]})", R"(["patch"])"}) {
        auto wrong = json::read_record_from_bytes<Delta>(text);
        ASSERT_FALSE(wrong) << text;
        // rfind with position 0 tests whether the message starts with this text. The refused word
        // and the column differ between the two inputs, so the fixed parts around them are checked
        // separately.
        EXPECT_EQ(wrong.error().rfind("unknown variant `", 0), 0u) << wrong.error();
        EXPECT_NE(wrong.error().find("`, expected one of `root`, `put`, `row`, `remove` at line 1 column "),
                  std::string::npos)
            << wrong.error();
    }
    EXPECT_EQ(json::read_record_from_bytes<Delta>("7").error(),
              "invalid type: integer `7`, expected internally tagged enum Delta at line 1 column 1");

    // Written with the tag first and the keys in their declared order.
    Batch batch;
    batch.binding = {"w", "h"};
    batch.document = Document{Document::Plans{}};
    batch.reset = true;
    batch.cursor = {"h:1", 3};
    // The order of the changes differs from the order in which the kinds are declared, and the row
    // has "z" before "id". A writer that grouped changes by kind would fail the checks below.
    batch.changes = {Delta{RowDelta{"r", {}}}, Delta{PutDelta{*json::parse(R"({"z":1,"id":"a"})")}},
                     Delta{RemoveDelta{"q"}}, Delta{RootDelta{}}};
    const std::string text = batch_json(batch);
    // The expected text stops at the row's opening brace, so the order of keys inside a row is
    // left open here. The next check picks up after the row.
    EXPECT_NE(text.find(R"("changes":[{"change":"row","id":"r","patches":[]},{"change":"put","row":{)"), std::string::npos)
        << text;
    EXPECT_NE(text.find(R"({"change":"remove","id":"q"},{"change":"root","patches":[]}])"), std::string::npos) << text;
    EXPECT_EQ(*read_document_batch(text), batch);
}

// A change of one key refuses any other key, naming that one key; the
// whole batch that holds it fails.
TEST(DocumentBatch, OneKeyChangesRefuseOtherKeys) {
    struct Case {
        const char* text;
        const char* message;
    };
    // The unknown key is reported even where the required one is missing: with "rows" the message
    // names "rows" and does not say that "row" is absent. The last two cases show the same rule
    // one level down, in a patch inside a row delta.
    for (const Case& c : {
             Case{R"({"change":"put","rows":{}})", "unknown field `rows`, expected `row`"},
             Case{R"({"change":"put","row":{},"Row":1})", "unknown field `Row`, expected `row`"},
             Case{R"({"change":"remove","ids":"r"})", "unknown field `ids`, expected `id`"},
             Case{R"({"change":"row","id":"r","patches":[{"op":"delete","paths":["a"]}]})",
                  "unknown field `paths`, expected `path`"},
             Case{R"({"change":"row","id":"r","patches":[{"op":"delete","path":["a"],"value":1}]})",
                  "unknown field `value`, expected `path`"},
         }) {
        auto r = json::read_record_from_bytes<Delta>(c.text);
        ASSERT_FALSE(r) << c.text;
        // Cuts off the position, which depends on the text of each case. If a message had no
        // position, find would return npos and the whole message would be compared.
        EXPECT_EQ(r.error().substr(0, r.error().find(" at line")), c.message) << c.text;
    }
    // The op may come after the path. The path's parts are JSON values rather than strings, since
    // a path can also hold array indexes.
    auto patched = json::read_record_from_bytes<Delta>(R"({"change":"row","id":"r","patches":[{"path":["a"],"op":"delete"}]})");
    ASSERT_TRUE(patched) << patched.error();
    EXPECT_EQ(*patched, (Delta{RowDelta{"r", {Patch{DeletePatch{{json::Value("a")}}}}}}));
}

// Requests are read from the "request" of a sync control message.
TEST(DocumentBatch, SyncRequestReadingRules) {
    // Wraps the request in a control message of type "sync", so the envelope is valid in each case
    // and a refusal comes from the request. The fixed type is also what makes std::get right here;
    // it throws for another alternative.
    const auto read = [](std::string_view request) -> Result<SyncRequest> {
        auto message = read_client_control(R"({"type":"sync","id":"s","request":)" + std::string(request) + "}");
        if (!message) return message.failure();
        return std::get<ClientControl::Sync>(message->value).request;
    };
    struct Case {
        std::string text;
        bool reads;
    };
    // The operation may be a word or a whole number, where 0 stands for subscribe, 2 for
    // unsubscribe and 3 for history; 4, -1 and 1.0 are refused. Unsubscribe passes over other keys
    // in an object, but not a repeated operation or a second array element. The other operations
    // refuse unknown keys. Subscribe may leave out cursor and lower as an object, while its array
    // form must hold four elements, with null for what is absent. A chronology has four numbers
    // and refuses a negative one.
    const Case cases[] = {
        {R"({"operation":"unsubscribe","document":5})", true},
        {R"(["unsubscribe"])", true},
        {R"(["unsubscribe",1])", false},
        {R"({"operation":2})", true},
        {R"({"operation":4})", false},
        {R"({"operation":-1})", false},
        {R"({"operation":"Subscribe","document":{"surface":"plans"}})", false},
        {R"({"operation":"subscribe","document":{"surface":"plans"}})", true},
        {R"({"operation":"subscribe","operation":"subscribe","document":{"surface":"plans"}})", false},
        {R"({"operation":"history","before":[1,2,3,4]})", true},
        {R"(["history",[1,2,3,4]])", true},
        {R"({"operation":"history","before":[1,2,3,4],"extra":0})", false},
        {R"({"operation":"history","before":[1,2,3,4],"before":[1,2,3,4]})", false},
        {R"({"operation":"history","before":[1,2,3]})", false},
        {R"({"operation":"history","before":[1,2,3,4,5]})", false},
        {R"({"operation":"history","before":[1,2,-3,4]})", false},
        {R"({"operation":"ack","delivery":1,"lower":null})", false},
        {R"({"operation":"ack","delivery":1,"cursor":{"epoch":"e","sequence":1},"lower":null})", true},
        {R"({"operation":"ack","delivery":1.5,"cursor":{"epoch":"e","sequence":1}})", false},
        {R"({"operation":"ack","delivery":-1,"cursor":{"epoch":"e","sequence":1}})", false},
        {R"({"operation":"ack","delivery":"1","cursor":{"epoch":"e","sequence":1}})", false},
        {R"({"operation":"ack","delivery":1,"cursor":{"epoch":"e","sequence":1},"extra":0})", false},
        {R"({"document":{"surface":"plans"},"cursor":null,"operation":"subscribe"})", true},
        {R"({"operation":"subscribe","document":{"surface":"plans"},"lower":[1,2,3,4],"cursor":null})", true},
        {R"({"operation":"subscribe","cursor":null,"lower":null})", false},
        {R"({"operation":"subscribe","document":{"surface":"plans"},"extra":0})", false},
        {R"({"operation":"subscribe","document":{"surface":"plans"},"lower":[1,2,3]})", false},
        {R"({"operation":"unsubscribe","operation":"unsubscribe"})", false},
        {R"({"document":{"surface":"plans"}})", false},
        {R"({"operation":"sample"})", false},
        {R"({"operation":0,"document":{"surface":"plans"}})", true},
        {R"({"operation":3,"before":[1,2,3,4]})", true},
        {R"({"operation":1.0,"delivery":1,"cursor":{"epoch":"e","sequence":1}})", false},
        {R"(["subscribe",{"surface":"plans"},null,null])", true},
        {R"(["subscribe",{"surface":"plans"},null])", false},
        {R"(["subscribe",{"surface":"plans"},null,null,null])", false},
        {R"(["ack",1,{"epoch":"e","sequence":1},null])", true},
        {R"(["ack",1,{"epoch":"e","sequence":1}])", false},
        {R"(["history"])", false},
        {R"(["history",[1,2,3,4],null])", false},
        {R"([])", false},
    };
    for (const Case& c : cases) EXPECT_EQ(read(c.text).ok(), c.reads) << c.text;

    // The number in the text is the same as the alternative's index in the variant, so reordering
    // the alternatives would change what numbers from a peer mean.
    EXPECT_EQ(read(R"({"operation":2})")->value.index(), 2u);
    const auto subscribe = read(R"({"operation":"subscribe","document":{"surface":"plans"}})");
    ASSERT_TRUE(subscribe.ok());
    const auto& s = std::get<SubscribeRequest>(subscribe->value);
    EXPECT_FALSE(s.cursor.has_value());
    EXPECT_FALSE(s.lower.has_value());
    // The reader accepts a subscribe without cursor and lower, but the writer puts both in as
    // null. Text that is read and written again can therefore grow.
    EXPECT_EQ(json::write_to_text(*subscribe, json::TextForm::Compact),
              R"({"operation":"subscribe","document":{"surface":"plans"},"cursor":null,"lower":null})");
    EXPECT_EQ(json::write_to_text(SyncRequest{UnsubscribeRequest{}}, json::TextForm::Compact),
              R"({"operation":"unsubscribe"})");

    // What the read variants hold.
    EXPECT_EQ(*read(R"({"operation":"ack","delivery":7,"cursor":{"epoch":"e","sequence":1},"lower":null})"),
              (SyncRequest{AckRequest{7, Cursor{"e", 1}, std::nullopt}}));
    // The fourth element fills lower. In the object above it was null and became an empty
    // optional, so both states of the field are covered.
    EXPECT_EQ(*read(R"(["ack",7,{"epoch":"e","sequence":1},[0,0,2,3]])"),
              (SyncRequest{AckRequest{7, Cursor{"e", 1}, RowChronology{0, 0, 2, 3}}}));
    EXPECT_EQ(*read(R"(["history",[1,2,3,4]])"), (SyncRequest{HistoryRequest{RowChronology{1, 2, 3, 4}}}));
    // The values run downwards here and upwards in the case before, so a reader that sorted them
    // would fail one of the two.
    EXPECT_EQ(*read(R"({"operation":3,"before":[4,3,2,1]})"), (SyncRequest{HistoryRequest{RowChronology{4, 3, 2, 1}}}));
    EXPECT_EQ(*read(R"(["unsubscribe"])"), SyncRequest{UnsubscribeRequest{}});
    EXPECT_EQ(*read(R"(["subscribe",{"surface":"plans"},{"epoch":"e","sequence":9},null])"),
              (SyncRequest{SubscribeRequest{Document{Document::Plans{}}, Cursor{"e", 9}, std::nullopt}}));
}

TEST(DocumentBatch, RowIdentityChecks) {
    // The arguments are pieces of JSON text, not plain strings, so a case can pass a number as the
    // id or as the output. A string has to bring its own quotes; the default output is an empty
    // JSON string.
    auto row = [](std::string id_json, std::string key, std::string output = R"("")") {
        return *json::parse(R"({"id":)" + id_json + R"(,"key":)" + key + R"(,"output":)" + output + "}");
    };
    struct Case {
        json::Value row;
        const char* failure;
    };
    // The quotes are not counted: the ids themselves are 192 and 193 characters long, on either
    // side of the limit.
    const std::string id192 = "\"" + std::string(192, 'a') + "\"";
    const std::string id193 = "\"" + std::string(193, 'a') + "\"";
    // An empty failure means that the row is accepted. The third number of the key may go up to
    // 255, and a larger one is a bounds error, while a wrong count or a negative number is a
    // chronology error. The output must be present, must be a string and may have 262400
    // characters but not 262401. A row that is not an object fails as a bad identity.
    const Case cases[] = {
        {row(id192, "[1,2,255,3]"), ""},
        {row(id193, "[1,2,3,4]"), "Invalid row identity"},
        {row(R"("")", "[1,2,3,4]"), "Invalid row identity"},
        {row(R"("é")", "[1,2,3,4]"), "Invalid row identity"},
        {row("5", "[1,2,3,4]"), "Invalid row identity"},
        {row(R"("a")", "[1,2,256,3]"), "Invalid transcript row bounds"},
        {row(R"("a")", "[1,2,3]"), "Invalid row chronology"},
        {row(R"("a")", "[1,-2,3,4]"), "Invalid row chronology integer"},
        {row(R"("a")", "[1,2,3,4]", "1"), "Invalid transcript row bounds"},
        {*json::parse(R"({"id":"a","key":[1,2,3,4]})"), "Invalid transcript row bounds"},
        {row(R"("a")", "[1,2,3,4]", "\"" + std::string(262400, 'o') + "\""), ""},
        {row(R"("a")", "[1,2,3,4]", "\"" + std::string(262401, 'o') + "\""), "Invalid transcript row bounds"},
        {json::Value(), "Invalid row identity"},
    };
    for (const Case& c : cases) {
        auto identity = read_row_identity(c.row);
        // An accepted row is turned into an empty string, so one comparison serves both outcomes.
        // The row itself is not printed on failure, only the two messages.
        EXPECT_EQ(identity ? std::string() : identity.error(), c.failure);
    }
}

}  // namespace
}  // namespace vantoril::document_sync
