/*
 * Checks the JSON form of stream messages, records and changes, and the size limits of a
 * document's rows. Most tests feed literal text to a reader and compare either success alone or
 * the error up to " at line", where the position begins. Others build a value, write it and
 * compare the exact text, so key order and number form are part of what is checked. Tables of
 * cases share one loop per table, and the row's text is streamed into failures to tell rows apart.
 * The limits test uses the writer itself to measure sizes, so its boundaries follow the real
 * output.
 */
#include "document_sync/stream_records.h"

#include <gtest/gtest.h>

#include "document_sync/record_stream.h"
#include "json/text_reader.h"
#include "json/writer.h"

namespace vantoril::document_sync {
namespace {

// Starts from an empty buffer because write_record_json appends. The size of the result also
// serves as a byte count in StateLimits.
std::string record_text(const Record& record) {
    std::string out;
    write_record_json(record, out);
    return out;
}

// The written form of the binding {"w", "h"}. It is spliced into larger texts, so its key order
// must stay the order the writer produces: the write test compares against it literally.
const std::string kBindingJson = R"({"workspace":"w","host_incarnation":"h"})";

TEST(StreamRecords, SnapshotBeginIsWrittenInItsKeyOrder) {
    // The four values after the binding land in the text as cursor 7, pages 2, bytes 12289 and the
    // digest, so swapping two members of the struct would show up here as swapped numbers.
    StreamMessage begin{SnapshotBegin{{"w", "h"}, 7, 2, 12289, std::string(64, 'a')}};
    EXPECT_EQ(write_stream_message(begin), R"({"type":"snapshot_begin","binding":)" + kBindingJson +
                                               R"(,"cursor":7,"pages":2,"bytes":12289,"digest":")" +
                                               std::string(64, 'a') + "\"}");
    // 0 and 255 are the two ends of a byte. The page's bytes are written as an array of plain
    // numbers, not as a string.
    StreamMessage page{SnapshotPage{{"w", "h"}, 9, 2, {0, 1, 255}}};
    EXPECT_EQ(write_stream_message(page),
              R"({"type":"snapshot_page","binding":)" + kBindingJson + R"(,"cursor":9,"index":2,"bytes":[0,1,255]})");
    // This message has no fields besides the binding, so the object closes straight after it.
    EXPECT_EQ(write_stream_message(StreamMessage{ResyncRequired{{"w", "h"}}}),
              R"({"type":"resync_required","binding":)" + kBindingJson + "}");
    // Reading the written text must give back an equal message, which covers a string digest in
    // one and a byte array in the other.
    for (const StreamMessage& m : {begin, page}) EXPECT_EQ(*read_stream_message(write_stream_message(m)), m);
}

TEST(StreamRecords, MessageReaderEdgeCases) {
    const std::string b = kBindingJson;
    struct Case {
        std::string text;
        // Only success or refusal is compared here; the wording of errors is checked in the next
        // test.
        bool reads;
    };
    // The tag may stand anywhere in the object, and a message may also be an array of the tag
    // followed by an array of its fields, with no field missing or left over. Repeated tags, keys
    // of another variant and a "type" inside the binding are refused. Numbers must be written as
    // whole numbers: 1.0 and 1e3 fail even though their values are whole. The ranges end at 2^64 -
    // 1 for a cursor, 2^32 - 1 for pages and 255 for a byte, each shown with the first value
    // beyond it where the row fails.
    const Case cases[] = {
        {R"({"binding":)" + b + R"(,"cursor":5,"type":"cursor"})", true},
        {R"(["resync_required",["w","h"]])", true},
        {R"(["resync_required"])", false},
        {R"(["resync_required",["w","h"],1])", false},
        {R"({"type":"snapshot_end","binding":)" + b + R"(,"cursor":1,"extra":1})", false},
        {R"({"type":"resync_required","binding":{"workspace":"w","host_incarnation":"h","type":"x"}})", false},
        {R"({"type":"resync_required","binding":{"host_incarnation":"h","workspace":"w"}})", true},
        {R"({"type":"cursor","type":"cursor","binding":)" + b + R"(,"cursor":1})", false},
        {R"({"type":"Cursor","binding":)" + b + R"(,"cursor":1})", false},
        {R"({"type":5,"binding":)" + b + R"(,"cursor":1})", false},
        {R"({"type":"event","binding":)" + b + R"(,"sequence":1})", false},
        {R"({"type":"event","binding":)" + b + R"(,"sequence":null,"change":{"operation":"remove","key":"a"}})", false},
        {R"({"type":"cursor","binding":)" + b + R"(,"cursor":18446744073709551615})", true},
        {R"({"type":"cursor","binding":)" + b + R"(,"cursor":18446744073709551616})", false},
        {R"({"type":"cursor","binding":)" + b + R"(,"cursor":-1})", false},
        {R"({"type":"cursor","binding":)" + b + R"(,"cursor":1.0})", false},
        {R"({"type":"cursor","binding":)" + b + R"(,"cursor":1e3})", false},
        {R"({"type":"cursor","binding":)" + b + R"(,"cursor":"5"})", false},
        {R"({"type":"snapshot_begin","binding":)" + b + R"(,"cursor":1,"pages":4294967295,"bytes":1,"digest":""})", true},
        {R"({"type":"snapshot_begin","binding":)" + b + R"(,"cursor":1,"pages":4294967296,"bytes":1,"digest":""})", false},
        {R"({"type":"snapshot_page","binding":)" + b + R"(,"cursor":1,"index":0,"bytes":[]})", true},
        {R"({"type":"snapshot_page","binding":)" + b + R"(,"cursor":1,"index":0,"bytes":[256]})", false},
        {R"({"type":"snapshot_page","binding":)" + b + R"(,"cursor":1,"index":0,"bytes":"AAE="})", false},
        {R"({"type":"snapshot_page","binding":)" + b + R"(,"cursor":1,"index":0,"pages":1,"bytes":[]})", false},
        {R"({"type":"event","binding":)" + b + R"(,"sequence":1,"cursor":1,"change":{"operation":"remove","key":"a"}})", false},
        {R"({"type":"resync_required","binding":)" + b + R"(,"cursor":1})", false},
        {R"({"type":"resync_required","binding":)" + b + "} \t\r\n", true},
        {R"({"type":"resync_required","binding":)" + b + "}x", false},
        // Inside an event the change's and record's tags may be variant indexes.
        {R"({"type":"event","binding":)" + b + R"(,"sequence":1,"change":{"operation":1,"key":"task:7"}})", true},
        {R"({"type":"event","binding":)" + b +
             R"(,"sequence":1,"change":{"operation":"upsert","record":{"kind":2,"id":1,"room":1,"title":"t","revision":1,"state":"todo","assignee":null,"attempt":0}}})",
         true},
        {R"({"type":"event","binding":)" + b + R"(,"sequence":1,"change":{"operation":2,"key":"a"}})", false},
        {R"({"type":"event","binding":)" + b + R"(,"sequence":1,"change":{"operation":"upsert"}})", false},
        {R"({"type":"event","binding":)" + b +
             R"(,"sequence":1,"change":{"operation":"upsert","key":"a","record":{"kind":"room","id":1,"name":"n"}}})",
         false},
    };
    // Whitespace after the closing brace is accepted and any other character is not, so the reader
    // has to look at the whole text and not stop at the end of the object. In an event, operation
    // 1 means remove and 2 is past the last variant, while a number as the message's own tag is
    // refused.
    for (const Case& c : cases) EXPECT_EQ(read_stream_message(c.text).ok(), c.reads) << c.text;

    EXPECT_TRUE(read_stream_message(R"({"type":"resync_required","binding":)" + b + "}").ok());
    // The count must be at least 2, since a smaller one would turn into a huge size in the cast.
    // nested(128) holds 2 objects and 126 arrays.
    auto nested = [&](int levels) {
        // The message's own object, the change's object and levels - 2 arrays inside a string-typed key.
        return R"({"type":"event","binding":)" + b + R"(,"sequence":1,"change":{"operation":"remove","key":)" +
               std::string(static_cast<std::size_t>(levels - 2), '[') + "1" +
               std::string(static_cast<std::size_t>(levels - 2), ']') + "}}";
    };
    // At 128 levels the depth limit is what stops the read.
    EXPECT_NE(read_stream_message(nested(128)).error().find("recursion limit exceeded"), std::string::npos);
    // One level less still fails, because an array is not a string key, but with a different
    // error. Together the two lines pin the limit between 127 and 128 levels.
    EXPECT_EQ(read_stream_message(nested(127)).error().find("recursion limit exceeded"), std::string::npos);
}

// An unknown key names itself and the accepted keys in declared order; an
// unknown tag lists the seven tags; letter case counts.
TEST(StreamRecords, UnknownKeysAndTagsNameWhatIsAccepted) {
    const std::string b = kBindingJson;
    // An unknown key is reported as soon as it is met: the snapshot_begin row also lacks pages,
    // bytes and digest, yet the error names `index`.
    const struct {
        std::string text;
        // The complete error without its position, so both the list of accepted names and its
        // order are compared.
        const char* failure;
    } cases[] = {
        {R"({"type":"snapshot_page","binding":)" + b + R"(,"cursor":1,"index":0,"pages":1,"bytes":[]})",
         "unknown field `pages`, expected one of `binding`, `cursor`, `index`, `bytes`"},
        {R"({"type":"snapshot_begin","binding":)" + b + R"(,"cursor":1,"index":0})",
         "unknown field `index`, expected one of `binding`, `cursor`, `pages`, `bytes`, `digest`"},
        {R"({"type":"event","binding":)" + b + R"(,"sequence":1,"cursor":1})",
         "unknown field `cursor`, expected one of `binding`, `sequence`, `change`"},
        {R"({"type":"resync_required","binding":)" + b + R"(,"cursor":1})", "unknown field `cursor`, expected `binding`"},
        {R"({"type":"resync_required","binding":{"workspace":"w","Host_incarnation":"h"}})",
         "unknown field `Host_incarnation`, expected `workspace` or `host_incarnation`"},
        {R"({"type":"Snapshot_begin","binding":)" + b + "}",
         "unknown variant `Snapshot_begin`, expected one of `snapshot_begin`, `snapshot_page`, `snapshot_end`, `event`, "
         "`catchup_request`, `cursor`, `resync_required`"},
        // Read from bytes, every string must be UTF-8, keys too.
        {"{\"type\":\"resync_required\",\"binding\":" + b + ",\"x\xff\":1}", "invalid unicode code point"},
    };
    // The assertion has to stop the test on an unexpected success, since the next line takes the
    // error.
    for (const auto& c : cases) {
        auto r = read_stream_message(c.text);
        ASSERT_FALSE(r) << c.text;
        // If the error holds no " at line", find gives npos and substr keeps the entire text, so
        // the comparison works for errors without a position too.
        EXPECT_EQ(r.error().substr(0, r.error().find(" at line")), c.failure) << c.text;
    }
    // Read as text, keys pass as bytes: an invalid sequence is named as U+FFFD.
    for (const auto& [text, failure] : {
             // The pair type is spelled out because a bare braced list gives the loop nothing to
             // deduce its element type from.
             std::pair<std::string, std::string>{"{\"workspace\":\"w\",\"x\xff\":1}",
                                                 "unknown field `x\xef\xbf\xbd`, expected `workspace` or `host_incarnation`"},
         }) {
        // This entry point takes the text without the UTF-8 check on keys, so the stray byte 0xff
        // reaches the key matcher and shows up in its error as the three bytes EF BF BD.
        auto binding = json::read_record_from_text<StreamBinding>(text);
        ASSERT_FALSE(binding);
        EXPECT_EQ(binding.error().substr(0, binding.error().find(" at line")), failure);
    }
    // The same text as the last row of the table above. There the bad byte itself is the error;
    // here the read gets far enough to call the key unknown.
    auto message = json::read_record_from_text<StreamMessage>("{\"type\":\"resync_required\",\"binding\":" + b +
                                                              ",\"x\xff\":1}");
    ASSERT_FALSE(message);
    EXPECT_EQ(message.error().substr(0, message.error().find(" at line")), "unknown field `x\xef\xbf\xbd`, expected `binding`");
}

TEST(StreamRecords, RecordsAndTheirMatchers) {
    struct Case {
        const char* text;
        // "?" means the read must fail but the wording is not compared; other text is the exact
        // error without its position.
        const char* failure;  // empty: reads
    };
    // In the array form the elements after the tag follow the declared order and none may be left
    // out, so a task needs its null assignee. The object form may omit assignee, and a manager's
    // room. The length in an error does not count the tag: ["room",4] has length 1. A state is a
    // name, or an object with that name as its single key and null as its value; for a manager's
    // state {} passes as well. An index is refused as a state. An attempt ends at 4294967295.
    const Case cases[] = {
        {R"({"id":4,"name":"North","kind":"room"})", ""},
        {R"(["room",4,"North"])", ""},
        {R"(["room",4])", "invalid length 1, expected struct variant Record::Room with 2 elements"},
        {R"(["room",4,"North",1])", "?"},
        {R"(["task",1,1,"t",1,"todo",null,0])", ""},
        {R"(["task",1,1,"t",1,"todo",0])", "?"},
        {R"(["manager",1,null,1,"paused"])", ""},
        {R"(["manager",1,1,"paused"])", "?"},
        {R"({"kind":"manager","id":1,"room":5,"revision":1,"state":"Paused"})", "?"},
        {R"({"kind":"task","id":1,"room":1,"title":"t","revision":1,"state":"todo","assignee":-1,"attempt":0})", "?"},
        {R"({"kind":"task","id":1,"room":1,"title":"t","revision":1,"state":"todo","attempt":1.0})", "?"},
        {R"({"kind":"task","id":1,"room":1,"title":"t","revision":1,"state":"todo","attempt":-1})", "?"},
        {R"({"kind":"agent","id":1,"room":1,"name":"a","generation":1,"revision":1,"active":"true","busy":false})", "?"},
        {R"({"kind":"task","id":1,"room":1,"title":"t","revision":1,"state":"todo","attempt":0})", ""},
        {R"({"kind":"task","id":1,"room":1,"title":"t","revision":1,"state":{"todo":null},"attempt":0})", ""},
        {R"({"kind":"task","id":1,"room":1,"title":"t","revision":1,"state":"Todo","attempt":0})", "?"},
        {R"({"kind":"task","id":1,"room":1,"title":"t","revision":1,"state":"to_do","attempt":0})", "?"},
        {R"({"kind":"task","id":1,"room":1,"title":"t","revision":1,"state":0,"attempt":0})", "?"},
        {R"({"kind":"task","id":1,"room":1,"title":"t","revision":1,"state":{"todo":null,"done":null},"attempt":0})", "?"},
        {R"({"kind":"task","id":1,"room":1,"title":"t","revision":1,"state":"todo","attempt":4294967295})", ""},
        {R"({"kind":"task","id":1,"room":1,"title":"t","revision":1,"state":"todo","attempt":4294967296})", "?"},
        {R"({"kind":"agent","id":1,"room":1,"name":"a","generation":1,"revision":1,"active":1,"busy":false})", "?"},
        {R"({"kind":"agent","busy":false,"active":true,"revision":1,"generation":1,"name":"a","room":1,"id":1})", ""},
        {R"({"kind":"agent","id":1,"room":1,"name":"a","generation":1,"revision":1,"active":true})", "?"},
        {R"({"kind":"manager","id":1,"revision":1,"state":"running"})", ""},
        {R"({"kind":"manager","id":1,"room":null,"revision":1,"state":"needs_attention"})", ""},
        {R"({"kind":"manager","id":1,"revision":1,"state":{"paused":{}}})", ""},
        {R"({"kind":"manager","id":1,"revision":1,"state":{"paused":null}})", ""},
        {R"({"kind":"manager","id":1,"revision":1,"state":"Paused"})", "?"},
        {R"({"kind":"room","id":1,"name":"n","kind":"room"})", "?"},
        {R"({"kind":"room","id":1,"title":"n"})", "unknown field `title`, expected `id` or `name`"},
        {R"({"kind":"desk","id":1})", "unknown variant `desk`, expected one of `room`, `agent`, `task`, `manager`"},
        {R"({"kind":"Room","id":1,"name":"n"})", "?"},
        {R"({"kind":2,"id":1})", "?"},
    };
    for (const Case& c : cases) {
        auto r = read_record(c.text);
        // An empty string has the terminating zero as its first character.
        if (*c.failure == 0) {
            EXPECT_TRUE(r) << c.text << ": " << (r ? "" : r.error());
        } else {
            ASSERT_FALSE(r) << c.text;
            // Wrapped in a string_view so that the characters are compared; comparing two const
            // char* would compare addresses.
            if (std::string_view(c.failure) != "?") {
                EXPECT_EQ(r.error().substr(0, r.error().find(" at line")), c.failure);
            }
        }
    }
    // This reader takes an already parsed value, which carries no text position, so the error is
    // compared whole. `record` belongs to upsert and is unknown to remove.
    auto remove = read_change_from_content(*json::parse(R"({"operation":"remove","record":1})"));
    EXPECT_EQ(remove.error(), "unknown field `record`, expected `key`");
    auto move = read_change_from_content(*json::parse(R"({"operation":"move"})"));
    EXPECT_EQ(move.error(), "unknown variant `move`, expected `upsert` or `remove`");
    // The tagged object is collected as parsed text first, so a key that is not
    // UTF-8 is refused before any key is matched.
    auto bad = read_record(std::string("{\"kind\":\"room\",\"id\":1,\"name\":\"n\",\"x\xff\":1}"));
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error().substr(0, bad.error().find(" at line")), "invalid unicode code point");

    // The members are id, room, title, revision, state, assignee and attempt, in the order they
    // are written.
    const Record task{TaskRow{7, 1, "t", 2, manager::ManagedTaskState::Todo, std::nullopt, 0}};
    // An empty assignee is written as null instead of being left out, although the object reader
    // accepts either.
    EXPECT_EQ(record_text(task),
              R"({"kind":"task","id":7,"room":1,"title":"t","revision":2,"state":"todo","assignee":null,"attempt":0})");
    // The manager's empty room is likewise written as null.
    EXPECT_EQ(record_text(Record{ManagerRow{3, std::nullopt, 1, manager::ManagerRunState::Running}}),
              R"({"kind":"manager","id":3,"room":null,"revision":1,"state":"running"})");
    // The bracket stands for text already in the buffer; a writer that cleared or assigned the
    // buffer would lose it.
    std::string buffer = "[";
    write_record_json(Record{RoomRow{4, "a \"b\"\n"}}, buffer);
    EXPECT_EQ(buffer, R"([{"kind":"room","id":4,"name":"a \"b\"\n"})") << "appends to what the buffer holds";
    // Dropping the bracket leaves a complete record, and the escaped quotes and newline must come
    // back as the original characters.
    EXPECT_EQ(*read_record(buffer.substr(1)), (Record{RoomRow{4, "a \"b\"\n"}}));
    EXPECT_EQ(record_text(Record{AgentRow{2, 1, "n", 3, 4, true, false}}),
              R"({"kind":"agent","id":2,"room":1,"name":"n","generation":3,"revision":4,"active":true,"busy":false})");
    // The largest 64-bit id, to show that the key prints the number as unsigned and in full.
    EXPECT_EQ(format_document_row_key(Record{AgentRow{18446744073709551615ull}}), "agent:18446744073709551615");
    // Listed out of key order on purpose, so that the order in the written map cannot come from
    // the order of insertion.
    DocumentRows rows{{"task:1", Record{TaskRow{1}}}, {"agent:2", Record{AgentRow{2}}}, {"agent:10", Record{AgentRow{10}}}};
    const std::string map = json::write_to_text(rows, json::TextForm::Compact);
    // Keys are ordered as text, not by id: "agent:10" comes before "agent:2" because '1' sorts
    // before '2'.
    EXPECT_LT(map.find("agent:10"), map.find("agent:2"));
    EXPECT_LT(map.find("agent:2"), map.find("task:1"));
    EXPECT_EQ(*read_record_map(map), rows);
    // A numeric kind is refused in a map of records, even though 0 would be the index of room and
    // a record inside an event may use an index.
    EXPECT_FALSE(read_record_map(R"({"room:1":{"kind":0,"id":1,"name":"n"}})"));
}

// Names match exactly; every variant refuses the keys of the others; a tag or a
// binding of the wrong kind names what was expected.
TEST(StreamRecords, VariantAndKeyMatchersReportExactly) {
    // All seven fields of an agent without braces or kind, so a row can place the tag in front and
    // add a surplus key behind.
    const std::string agent = R"("id":1,"room":1,"name":"a","generation":1,"revision":1,"active":true,"busy":false)";
    // The list is the same for each unknown record tag. Letter case, a plural and an empty name
    // all count as unknown, the last shown as an empty pair of backticks.
    const std::string record_names = "expected one of `room`, `agent`, `task`, `manager`";
    const struct {
        std::string text;
        std::string failure;  // empty: reads
    } records[] = {
        {R"({"kind":"Room","id":1,"name":"n"})", "unknown variant `Room`, " + record_names},
        {R"({"kind":"ROOM","id":1,"name":"n"})", "unknown variant `ROOM`, " + record_names},
        {R"({"kind":"rooms","id":1,"name":"n"})", "unknown variant `rooms`, " + record_names},
        {R"({"kind":"","id":1,"name":"n"})", "unknown variant ``, " + record_names},
        {R"({"kind":"agent",)" + agent + "}", ""},
        {R"({"busy":false,"kind":"agent","active":true,"name":"a","id":1,"revision":1,"room":1,"generation":1})", ""},
        {R"({"kind":"agent",)" + agent + R"(,"title":"t"})",
         "unknown field `title`, expected one of `id`, `room`, `name`, `generation`, `revision`, `active`, `busy`"},
        {R"({"kind":"manager","id":1,"revision":1,"state":"running","attempt":0})",
         "unknown field `attempt`, expected one of `id`, `room`, `revision`, `state`"},
        {R"({"kind":"task","id":1,"room":1,"title":"t","revision":1,"state":"todo","attempt":0,"busy":true})",
         "unknown field `busy`, expected one of `id`, `room`, `title`, `revision`, `state`, `assignee`, `attempt`"},
        {R"({"kind":true,"id":1,"name":"n"})", "invalid type: boolean `true`, expected variant identifier"},
    };
    for (const auto& c : records) {
        auto r = read_record(c.text);
        if (c.failure.empty()) {
            EXPECT_TRUE(r) << c.text << ": " << (r ? "" : r.error());
        } else {
            ASSERT_FALSE(r) << c.text;
            EXPECT_EQ(r.error().substr(0, r.error().find(" at line")), c.failure) << c.text;
        }
    }
    // There is no reading row here, so the loop needs no branch for success. The first row shows
    // that a valid record does not excuse the extra key.
    const struct {
        std::string text;
        std::string failure;
    } changes[] = {
        {R"({"operation":"upsert","record":{"kind":"room","id":1,"name":"n"},"key":"room:1"})",
         "unknown field `key`, expected `record`"},
        {R"({"operation":"Remove","key":"a"})", "unknown variant `Remove`, expected `upsert` or `remove`"},
        {R"({"operation":null,"key":"a"})", "invalid type: null, expected variant identifier"},
    };
    for (const auto& c : changes) {
        auto r = read_change_from_content(*json::parse(c.text));
        ASSERT_FALSE(r) << c.text;
        EXPECT_EQ(r.error(), c.failure) << c.text;
    }
    // The wrong type is found inside a nested field, and the error names that field's struct, not
    // the message.
    auto binding = read_stream_message(R"({"type":"resync_required","binding":5})");
    ASSERT_FALSE(binding);
    EXPECT_EQ(binding.error().substr(0, binding.error().find(" at line")),
              "invalid type: integer `5`, expected struct StreamBinding");
}

TEST(StreamRecords, StateLimits) {
    DocumentRows rows;
    // Each key has to match its record, as "room:" and the id, or the check would answer Misplaced
    // and say nothing about the count.
    for (std::uint64_t i = 0; i < 8192; ++i) rows.emplace("room:" + std::to_string(i), Record{RoomRow{i, "r"}});
    EXPECT_EQ(check_document_state_limits(rows), StateCheck::Accepted);
    // Row 8,193. The limit is inclusive: 8,192 rows pass and one more does not.
    rows.emplace("room:8192", Record{RoomRow{8192, "r"}});
    EXPECT_EQ(check_document_state_limits(rows), StateCheck::Limit);
    // The record with id 1 belongs under "room:1", so its key points at a different row.
    EXPECT_EQ(check_document_state_limits({{"room:2", Record{RoomRow{1, "r"}}}}), StateCheck::Misplaced);
    EXPECT_EQ(check_document_state_limits({}), StateCheck::Accepted);

    // A record of 8,192 bytes passes, one of 8,193 does not.
    const std::size_t overhead = record_text(Record{RoomRow{1, ""}}).size();
    EXPECT_EQ(check_document_state_limits({{"room:1", Record{RoomRow{1, std::string(8192 - overhead, 'x')}}}}),
              StateCheck::Accepted);
    EXPECT_EQ(check_document_state_limits({{"room:1", Record{RoomRow{1, std::string(8193 - overhead, 'x')}}}}),
              StateCheck::Limit);

    // The whole map's text must stay shorter than 4 MiB.
    DocumentRows big;
    // Tracks the exact length of the map's compact text, beginning with its two braces.
    std::size_t text = 2;
    // Stops with at most 5,100 bytes left, and since a row adds about 4,050 there are still
    // roughly 1,000 or more. That leaves room for one last record that is itself below the
    // 8,192-byte limit. The map ends up with a little over 1,000 rows, far from the row limit, so
    // the total length alone decides the result.
    for (std::uint64_t i = 0; text < 4194304 - 5100; ++i) {
        Record r{RoomRow{i, std::string(4000, 'x')}};
        const std::string key = format_document_row_key(r);
        // The 4 is two quotes around the key, a colon and a comma; the first row has no comma
        // before it. This has to run before r is moved into the map.
        text += key.size() + record_text(r).size() + 4 - (big.empty() ? 1 : 0);
        big.emplace(key, std::move(r));
    }
    // Works on a copy, so each call adds its row to the same base. Id 999999 is far above the ids
    // used in the loop, so emplace cannot meet an existing key.
    auto with_last = [&](std::size_t name) {
        DocumentRows m = big;
        Record r{RoomRow{999999, std::string(name, 'y')}};
        m.emplace(format_document_row_key(r), r);
        return m;
    };
    // What the last row costs beyond its name: 11 bytes of key, 37 of record and 4 of punctuation,
    // 52 in all. The comma counts because other rows come first.
    const std::size_t last_overhead = std::string("room:999999").size() + record_text(Record{RoomRow{999999, ""}}).size() + 4;
    // The name length that brings the text to exactly 4 MiB.
    const std::size_t fits = 4194304 - text - last_overhead;
    // Confirms the running count against the real writer; if this fails, the two checks below are
    // not testing the boundary.
    EXPECT_EQ(json::write_to_text(with_last(fits), json::TextForm::Compact).size(), 4194304u);
    // At 4,194,303 bytes the map passes. Unlike the limits on rows and record size, this one is
    // exclusive, so the next byte is refused.
    EXPECT_EQ(check_document_state_limits(with_last(fits - 1)), StateCheck::Accepted);
    EXPECT_EQ(check_document_state_limits(with_last(fits)), StateCheck::Limit);
}

}  // namespace
}  // namespace vantoril::document_sync
