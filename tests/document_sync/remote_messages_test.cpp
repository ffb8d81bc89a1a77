/*
 * Pins the JSON text of the document sync messages in both directions: literal texts go through
 * the readers, and built values through the writers, with results compared byte for byte or as
 * whole values. The message cases wrap a request, an action or a document selector in a fixed,
 * valid envelope, so the part that varies decides whether the read succeeds. Refusals are checked
 * as a prefix or a fragment of the error, because the full text ends in a line and column. The
 * tests share no state beyond one helper and may run in any order. Most cases are table rows, so a
 * new wire rule usually means a new row.
 */
#include "document_sync/remote_messages.h"

#include <gtest/gtest.h>

#include <cstring>

#include "json/writer.h"

namespace vantoril::document_sync {
namespace {

// Gives an empty string for a successful read, so a check can search or cut the result without
// first testing it. A read that unexpectedly succeeds then fails to match any non-empty error
// text.
std::string error_of(const Result<ClientControl>& r) { return r ? "" : r.error(); }

// One command, one read and one sync control are written, compared with a literal and read back.
// The refusals in between cover the tag, unknown names and text left over after the message.
TEST(RemoteMessages, ClientControlForms) {
    workspace_net::Action action;
    // The action is a variant, so the alternative is built in place. Here 3 is the agent and 4 the
    // generation, as the written text below shows.
    action.value.emplace<workspace_net::Action::RetireAgent>(workspace_net::Action::RetireAgent{3, 4});
    const ClientControl command{ClientControl::CommandMessage{Command{1, "c", "w", "h", action}}};
    const std::string text = write_client_control(command);
    // Three tagged layers show here: `type` selects the message, the command has plain named
    // members, and `operation` selects the action. Each tag comes first in its own object.
    EXPECT_EQ(text, R"({"type":"command","command":{"version":1,"id":"c","workspace":"w","incarnation":"h","action":{"operation":"retire_agent","agent":3,"generation":4}}})");
    // The text just written is the input, so writer and reader are held to each other as well as
    // to the literal.
    EXPECT_EQ(*read_client_control(text), command);
    // The action's tag may be a variant index inside a command; the message's may not.
    EXPECT_TRUE(read_client_control(R"({"type":"command","command":{"version":1,"id":"c","workspace":"w","incarnation":"h","action":{"operation":20,"agent":3,"generation":4}}})"));
    EXPECT_FALSE(read_client_control(R"({"type":1,"command":{}})"));
    // The extra member sits in the command, beside `action`, so the refusal must list the five
    // command members and not those of the message or the action. Searching for a fragment leaves
    // the position at the end of the error out of the comparison.
    EXPECT_NE(error_of(read_client_control(R"({"type":"command","command":{"version":1,"id":"c","workspace":"w","incarnation":"h","action":{"operation":"archive_completed"},"extra":1}})"))
                  .find("unknown field `extra`, expected one of `version`, `id`, `workspace`, `incarnation`, `action`"),
              std::string::npos);
    EXPECT_NE(error_of(read_client_control(R"({"type":"raw"})")).find("unknown variant `raw`, expected one of `sync`, `command`, `receipt_query`, `read`"),
              std::string::npos);
    // The object is complete and valid on its own. The refusal comes from the ` x` after it, so a
    // reader that stopped at the closing brace would break this line.
    EXPECT_NE(error_of(read_client_control(R"({"type":"receipt_query","id":"a"} x)")).find("trailing characters"), std::string::npos);

    // No revision is set, and the writer must still emit the member as null instead of dropping
    // it.
    const ClientControl read{ClientControl::Read{"polvane-document-sync-v1", PageRequest{Document{Document::Workspace{}}, std::nullopt, 0, 12288}}};
    EXPECT_EQ(write_client_control(read),
              R"({"type":"read","id":"polvane-document-sync-v1","request":{"document":{"surface":"workspace"},"revision":null,"offset":0,"limit":12288}})");
    EXPECT_EQ(*read_client_control(write_client_control(read)), read);
    // The `request` member of a sync control carries its own `operation` tag, unlike a page
    // request, which has a fixed set of members and no tag.
    const ClientControl sync{ClientControl::Sync{"s", SyncRequest{AckRequest{3, Cursor{"e", 2}, std::nullopt}}}};
    EXPECT_EQ(write_client_control(sync),
              R"({"type":"sync","id":"s","request":{"operation":"ack","delivery":3,"cursor":{"epoch":"e","sequence":2},"lower":null}})");
    EXPECT_EQ(*read_client_control(write_client_control(sync)), sync);
}

// Each sync request variant is written compact with its keys in the variant's
// order, absent values as null, and reads back as it was.
TEST(RemoteMessages, SyncRequestWrittenForms) {
    // Holds the request and the text expected for the request alone; the loop adds the surrounding
    // sync message.
    struct Case {
        SyncRequest request;
        std::string written;
    };
    // The delivery 18446744073709551615 is 2^64 - 1. It must pass through as an integer, since a
    // detour through a double would round it up to 2^64. Row chronologies are written as bare
    // arrays of four numbers, and a request without members is written as its tag alone.
    const Case cases[] = {
        {SyncRequest{SubscribeRequest{Document{Document::Workspace{}}, std::nullopt, std::nullopt}},
         R"({"operation":"subscribe","document":{"surface":"workspace"},"cursor":null,"lower":null})"},
        {SyncRequest{SubscribeRequest{Document{Document::Workspace{}}, Cursor{"e", 7}, RowChronology{1, 2, 3, 4}}},
         R"({"operation":"subscribe","document":{"surface":"workspace"},"cursor":{"epoch":"e","sequence":7},)"
         R"("lower":[1,2,3,4]})"},
        {SyncRequest{AckRequest{18446744073709551615u, Cursor{"e", 2}, RowChronology{0, 0, 9, 1}}},
         R"({"operation":"ack","delivery":18446744073709551615,"cursor":{"epoch":"e","sequence":2},"lower":[0,0,9,1]})"},
        {SyncRequest{UnsubscribeRequest{}}, R"({"operation":"unsubscribe"})"},
        {SyncRequest{HistoryRequest{RowChronology{5, 6, 7, 8}}}, R"({"operation":"history","before":[5,6,7,8]})"},
    };
    for (const Case& c : cases) {
        // Attaches the row's text to a failure inside the loop, since the checks below do not
        // otherwise say which row they belong to.
        SCOPED_TRACE(c.written);
        const ClientControl sync{ClientControl::Sync{"s", c.request}};
        EXPECT_EQ(write_client_control(sync), R"({"type":"sync","id":"s","request":)" + c.written + "}");
        auto back = read_client_control(write_client_control(sync));
        // Ends the test before the dereference below when the read failed, and shows the reader's
        // error.
        ASSERT_TRUE(back) << back.error();
        EXPECT_EQ(*back, sync);
    }
}

// A selector inside a read control's page request: what it reads as, or that it is refused.
TEST(RemoteMessages, SelectorsInAReadControl) {
    using D = Document;
    struct Case {
        std::string selector;
        std::optional<Document> reads;  // none: refused
    };
    // An object selector for `workspace` ignores members it does not know, while an array must
    // have exactly the right length, so `["plans",1]` is refused. A terminal's `scroll` may be
    // left out and becomes 0, but null is refused. A numeric tag counts as an index: 10 gives a
    // plan, 16 is out of range. Integers are judged by how they are written, so 1.0 is refused
    // like 1.5. Array elements follow declared order, so an image takes the agent before the path.
    const Case cases[] = {
        {R"({"surface":"workspace"})", D{D::Workspace{}}},
        {R"({"surface":"workspace","agent":3,"path":[1]})", D{D::Workspace{}}},
        {R"(["plans"])", D{D::Plans{}}},
        {R"(["plans",1])", std::nullopt},
        {R"("plans")", std::nullopt},
        {R"({"surface":"conversation"})", std::nullopt},
        {R"({"surface":"conversation","agent":3,"scroll":0})", std::nullopt},
        {R"({"surface":"terminal","agent":3})", D{D::Terminal{3, 0}}},
        {R"({"surface":"terminal","agent":3,"scroll":null})", std::nullopt},
        {R"(["terminal",3])", D{D::Terminal{3, 0}}},
        {R"(["terminal",3,0])", D{D::Terminal{3, 0}}},
        {R"(["terminal"])", std::nullopt},
        {R"(["terminal",3,0,1])", std::nullopt},
        {R"({"path":"/p/a.png","agent":2,"surface":"image"})", D{D::Image{2, "/p/a.png"}}},
        {R"(["image","/p/a.png",2])", std::nullopt},
        {R"({"surface":"Plan","name":"release"})", std::nullopt},
        {R"({"surface":"plan","name":"release","name":"notes"})", std::nullopt},
        {R"({"surface":"plans","surface":"plans"})", std::nullopt},
        {R"({"surface":10,"name":"release"})", D{D::Plan{"release"}}},
        {R"({"surface":16})", std::nullopt},
        {R"({"surface":1.5})", std::nullopt},
        {R"({"surface":"conversation","agent":-1})", std::nullopt},
        {R"({"surface":"conversation","agent":1.5})", std::nullopt},
        {R"({"surface":"conversation","agent":1.0})", std::nullopt},
        {R"({"surface":"conversation","agent":"3"})", std::nullopt},
        {R"({"surface":"conversation","agent":18446744073709551615})", D{D::Conversation{18446744073709551615u}}},
        {R"({"surface":"git_diff","path":""})", D{D::GitDiff{""}}},
        {R"({"surface":"folders","path":7})", std::nullopt},
    };
    for (const Case& c : cases) {
        // Everything around the selector is valid and constant, so a refusal can only come from
        // the selector.
        const std::string text =
            R"({"type":"read","id":"r","request":{"document":)" + c.selector + R"(,"revision":null,"offset":0,"limit":1}})";
        auto r = read_client_control(text);
        // Stops at the first row whose outcome is wrong, since the next line could not compare a
        // document that was not read. The helper is used because it yields text for either
        // outcome.
        ASSERT_EQ(r.ok(), c.reads.has_value()) << c.selector << ": " << error_of(r);
        // Comparing the document, not just the success, catches a selector that reads as the wrong
        // surface or loses a default such as scroll 0.
        if (r) EXPECT_EQ(std::get<ClientControl::Read>(r->value).request.document, *c.reads) << c.selector;
    }
    // Written back: the tag first, then the fields in declared order, scroll 0 included.
    const ClientControl image{ClientControl::Read{"r", PageRequest{D{D::Image{2, "/p/a.png"}}, std::nullopt, 0, 1}}};
    // The table above reads this same image with `path` first and the tag last. Writing does not
    // keep the order of the input.
    EXPECT_NE(write_client_control(image).find(R"({"surface":"image","agent":2,"path":"/p/a.png"})"), std::string::npos);
    // This writes the selector by itself, without the message and page request that surround it
    // elsewhere.
    EXPECT_EQ(encode_document_selector_json(D{D::Notifications{}}), R"({"surface":"notifications"})");
    EXPECT_EQ(encode_document_selector_json(D{D::Terminal{7, 0}}), R"({"surface":"terminal","agent":7,"scroll":0})");
}

// Every key and tag of the remote wire is matched strictly; the error names
// the offending key and the accepted ones in declared order.
TEST(RemoteMessages, StrictNamesOnTheWire) {
    struct Case {
        std::string text;
        std::string error;  // empty: reads
    };
    // The shortest valid sync request, because unsubscribing needs nothing but its tag. The errors
    // below can then only come from the message around it.
    const std::string ack = R"({"operation":"unsubscribe"})";
    // A complete page request for a plan, used as the row that must read beside the refused
    // variations written out in full.
    const std::string page = R"({"document":{"surface":"plan","name":"p"},"revision":null,"offset":0,"limit":1})";
    // The wording of the list depends on its length: one accepted name stands alone, two are
    // joined by `or`, and more follow `one of`. Plan, folders and git_diff selectors refuse a
    // foreign member, unlike `workspace`, which ignores it.
    const Case controls[] = {
        {R"({"type":"sync","id":"s","request":)" + ack + "}", ""},
        {R"({"type":"sync","id":"s","request":)" + ack + R"(,"extra":1})", "unknown field `extra`, expected `id` or `request`"},
        {R"({"type":"Sync","id":"s","request":)" + ack + "}",
         "unknown variant `Sync`, expected one of `sync`, `command`, `receipt_query`, `read`"},
        {R"({"type":"read","id":"r","request":)" + page + "}", ""},
        {R"({"type":"read","id":"r","request":{"document":{"surface":"plan","name":"p","path":"x"},"revision":null,"offset":0,"limit":1}})",
         "unknown field `path`, expected `name`"},
        {R"({"type":"read","id":"r","request":{"document":{"surface":"folders","path":"x","name":"p"},"revision":null,"offset":0,"limit":1}})",
         "unknown field `name`, expected `path`"},
        {R"({"type":"read","id":"r","request":{"document":{"surface":"git_diff","path":"x","agent":1},"revision":null,"offset":0,"limit":1}})",
         "unknown field `agent`, expected `path`"},
        {R"({"type":"read","id":"r","request":{"document":{"surface":"workspace"},"revision":null,"offset":0,"limit":1,"page":2}})",
         "unknown field `page`, expected one of `document`, `revision`, `offset`, `limit`"},
    };
    for (const Case& c : controls) {
        auto r = read_client_control(c.text);
        if (c.error.empty()) {
            // The text after the check is evaluated only if it fails, so the error is not asked of
            // a successful read.
            EXPECT_TRUE(r) << c.text << ": " << r.error();
        } else {
            ASSERT_FALSE(r) << c.text;
            // The expected text is a prefix because the reader adds the position of the error
            // after it. A row may also give just the start of a long message.
            EXPECT_TRUE(r.error().starts_with(c.error)) << r.error();
        }
    }
    // The outcome comes last so that each row can supply both its value and the closing brace of
    // the message.
    const std::string receipt = R"({"type":"command_receipt","id":"r1","detail":"d","outcome":)";
    // A state without data may be a bare word or an object with that word as its only key and null
    // as its value. A value of 1 under the key is refused for its type, not as an unknown state.
    // The word itself is matched with its case.
    const Case replies[] = {
        {receipt + R"("queued"})", ""},
        {receipt + R"({"queued":null}})", ""},
        {receipt + R"("Queued"})",
         "unknown variant `Queued`, expected one of `accepted`, `executing`, `queued`, `completed`, `refused`, "
         "`failed`, `uncertain`"},
        {receipt + R"("done"})", "unknown variant `done`"},
        {receipt + R"({"queued":1}})", "invalid type"},
        {R"({"type":"host_clock","now_ms":5,"id":"r1"})", "unknown field `id`, expected `now_ms`"},
    };
    for (const Case& c : replies) {
        auto r = read_reply(c.text);
        if (c.error.empty()) {
            ASSERT_TRUE(r) << c.text << ": " << r.error();
            // The rows that must read share this check, so a new one without an error text has to
            // be a queued command receipt. Both spellings of the state must give the same value.
            EXPECT_EQ(std::get<Reply::CommandReceipt>(r->value).outcome, ReceiptState::Queued);
        } else {
            ASSERT_FALSE(r) << c.text;
            EXPECT_TRUE(r.error().starts_with(c.error)) << r.error();
        }
    }
    // A record of the wrong JSON type names the record it expected.
    auto fragment = read_command_fragment(R"({"command_fragment":5})");
    // The wrapper object is accepted here and its member is what fails, so the error names the
    // inner record.
    ASSERT_FALSE(fragment);
    EXPECT_TRUE(fragment.error().starts_with("invalid type: integer `5`, expected struct Fragment")) << fragment.error();
    // A bare number fails one level earlier, before there is any `command_fragment` key to look
    // for, so the error names the wrapper instead.
    auto wrapper = read_command_fragment("7");
    ASSERT_FALSE(wrapper);
    EXPECT_TRUE(wrapper.error().starts_with("invalid type: integer `7`, expected struct CommandFragment"))
        << wrapper.error();
}

// Covers which texts the reply reader takes, then what the writer emits for each kind of reply,
// and last the link between receipt words and enum values.
TEST(RemoteMessages, ReplyReaderEdgeCases) {
    struct Case {
        const char* text;
        // Only success or refusal is compared in this table; the wording of the errors is pinned
        // in StrictNamesOnTheWire.
        bool reads;
    };
    // The version fits 16 bits, so 65535 reads and 65536 does not. Page bytes must be integers
    // from 0 to 255 in an array, and a string is refused. The reader does not compare offset with
    // total: offset 20000 with total 10 reads. A receipt's outcome must be a word or an object
    // with one key, so the index 0 is refused even though a selector's tag in the same message may
    // be an index, such as 9.
    const Case cases[] = {
        {R"({"type":"host_clock","now_ms":1700000000000})", true},
        {R"({"now_ms":1700000000000,"type":"host_clock"})", true},
        {R"({"type":"host_clock"})", false},
        {R"({"type":"host_clock","now_ms":5,"id":"r1"})", false},
        {R"({"type":"host_clock","now_ms":-1})", false},
        {R"({"type":"host_clock","now_ms":1.5})", false},
        {R"({"type":2,"now_ms":5})", false},
        {R"({"type":"SyncSample"})", false},
        {R"({"type":"HostClock","now_ms":5})", false},
        {R"(["command_refused","r1","Host request queue is full; request was not dispatched"])", true},
        {R"({"type":"command_receipt","id":"r1","outcome":{"completed":null},"detail":""})", true},
        {R"({"type":"command_receipt","id":"r1","outcome":{"completed":{}},"detail":""})", true},
        {R"({"type":"command_receipt","id":"r1","outcome":{"completed":1},"detail":""})", false},
        {R"({"type":"command_receipt","id":"r1","outcome":{},"detail":""})", false},
        {R"({"type":"command_receipt","id":"r1","outcome":{"completed":null,"failed":null},"detail":""})", false},
        {R"({"type":"command_receipt","id":"r1","outcome":"completed"})", false},
        {R"({"type":"sync_capabilities","id":"polvane-document-sync-v1","version":65535})", true},
        {R"({"type":"sync_capabilities","id":"polvane-document-sync-v1","version":65536})", false},
        {R"({"type":"document_page","id":"p","page":{"document":{"surface":9},"revision":"r","offset":20000,"total":10,"bytes":[0,255]}})", true},
        {R"({"type":"document_page","id":"p","page":[{"surface":"plans"},"r",0,3,[1,2,3]]})", true},
        {R"({"type":"document_page","id":"p","page":[{"surface":"plans"},"r",0,3]})", false},
        {R"({"type":"document_page","id":"p","page":[{"surface":"plans"},"r",0,3,[1],1]})", false},
        {R"({"type":"document_page","id":"p","page":{"document":{"surface":"plans"},"revision":"r","offset":0,"total":3,"bytes":[256]}})", false},
        {R"({"type":"document_page","id":"p","page":{"document":{"surface":"plans"},"revision":"r","offset":0,"total":3,"bytes":"abc"}})", false},
        {R"({"type":"document_page","id":"p","page":{"document":{"surface":"plans"},"revision":"r","offset":0,"total":3,"bytes":[1.5]}})", false},
        {R"({"type":"document_page","id":"p","page":{"document":{"surface":"plans"},"revision":"r","offset":0,"total":0,"bytes":[]}})", true},
        {R"({"type":"command_receipt","id":"r1","outcome":"completed","detail":"Host role updated"})", true},
        {R"({"type":"command_receipt","id":"r1","outcome":"Completed","detail":"Host role updated"})", false},
        {R"({"type":"command_receipt","id":"r1","outcome":0,"detail":""})", false},
        {R"({"type":"sync_capabilities","id":"polvane-document-sync-v1","version":1})", true},
        {R"({"type":"sync_capabilities","id":"polvane-document-sync-v1","version":-1})", false},
        {R"({"type":"host_clock","type":"host_clock","now_ms":5})", false},
        {R"({"type":"host_clock","now_ms":null})", false},
        {R"({"now_ms":5})", false},
        {R"([])", false},
        {R"(["host_clock"])", false},
        {R"(["host_clock",5])", true},
        {R"(["host_clock",5,6])", false},
        {R"("host_clock")", false},
        {R"({"type":"host_clock","now_ms":5} x)", false},
        {R"({"type":"document_refused","id":"r1","detail":"Unknown plan"})", true},
        {R"({"type":"document_refused","id":"r1"})", false},
    };
    // Uses a check that does not stop, so one run reports every row that disagrees and not just
    // the first.
    for (const Case& c : cases) EXPECT_EQ(read_reply(c.text).ok(), c.reads) << c.text;
    // The page's revision is a plain string here, while in a read request the same member may be
    // null. Bytes are written as a JSON array of numbers.
    EXPECT_EQ(write_reply(Reply{Reply::DocumentPage{"r1", Page{Document{Document::Plans{}}, "v", 0, 3, {1, 2, 3}}}}),
              R"({"type":"document_page","id":"r1","page":{"document":{"surface":"plans"},"revision":"v","offset":0,"total":3,"bytes":[1,2,3]}})");
    // Every variant writes its tag first, then its fields in order; a receipt's
    // state is a bare string and reads back as the same state.
    const struct {
        // Pairs a value with its one written form; the loop uses the text both as the expected
        // output and as the input to read back.
        Reply reply;
        const char* text;
    } written[] = {
        {Reply{Reply::SyncCapabilities{"polvane-document-sync-v1", 1}},
         R"({"type":"sync_capabilities","id":"polvane-document-sync-v1","version":1})"},
        {Reply{Reply::HostClock{1700000000000}}, R"({"type":"host_clock","now_ms":1700000000000})"},
        {Reply{Reply::CommandReceipt{"r1", ReceiptState::Queued, "sent"}},
         R"({"type":"command_receipt","id":"r1","outcome":"queued","detail":"sent"})"},
        {Reply{Reply::CommandRefused{"r1", "no"}}, R"({"type":"command_refused","id":"r1","detail":"no"})"},
        {Reply{Reply::DocumentRefused{"r1", "gone"}}, R"({"type":"document_refused","id":"r1","detail":"gone"})"},
    };
    for (const auto& w : written) {
        // Writing is checked before reading, so a change to the format shows up as a difference in
        // text even if both directions changed together and would still agree.
        EXPECT_EQ(write_reply(w.reply), w.text);
        auto back = read_reply(w.text);
        ASSERT_TRUE(back.ok()) << w.text << ": " << back.error();
        EXPECT_EQ(*back, w.reply) << w.text;
    }
    // The order matters: each word's position must equal the numeric value of its state. Inserting
    // or reordering a state means changing this list in step.
    const char* states[] = {"accepted", "executing", "queued", "completed", "refused", "failed", "uncertain"};
    for (std::size_t i = 0; i < std::size(states); ++i) {
        const std::string text = std::string(R"({"type":"command_receipt","id":"r","outcome":")") + states[i] +
                                 R"(","detail":""})";
        auto read = read_reply(text);
        ASSERT_TRUE(read.ok()) << text;
        // For example, `queued` is at position 2, so the state it reads as must convert to 2. A
        // swap of two words in the reader alone would pass a plain round trip check but fails
        // here.
        EXPECT_EQ(static_cast<std::size_t>(std::get<Reply::CommandReceipt>(read->value).outcome), i) << text;
        EXPECT_EQ(write_reply(*read), text);
    }
}

// A selector held inside a message refuses a repeated tag or field key, as one
// read from its own text does; a JSON value in the message keeps the last.
TEST(RemoteMessages, RepeatedKeysInHeldRecordsAreRefused) {
    // The heads and tails surround one selector with a read request and with a page reply, so the
    // same rows test both directions of the wire.
    const std::string read_head = R"({"type":"read","id":"r","request":{"document":)";
    const std::string read_tail = R"(,"revision":null,"offset":0,"limit":1}})";
    const std::string page_head = R"({"type":"document_page","id":"p","page":{"document":)";
    const std::string page_tail = R"(,"revision":"r","offset":0,"total":1,"bytes":[1]}})";
    struct Case {
        const char* selector;
        const char* refusal;  // empty: read
    };
    // Repeats are refused even when both values are equal, as with the two `scroll` members of 1.
    // When the second tag differs from the first, the repeat is still what gets reported. The last
    // row reads because `workspace` ignores `agent` altogether, so repeating it does no harm.
    const Case cases[] = {
        {R"({"surface":"plan","name":"release"})", ""},
        {R"({"surface":"plan","name":"release","name":"notes"})", "duplicate field `name`"},
        {R"({"surface":"plans","surface":"plans"})", "duplicate field `surface`"},
        {R"({"surface":"plans","surface":"plan","name":"a"})", "duplicate field `surface`"},
        {R"({"surface":"terminal","agent":3,"scroll":1,"scroll":1})", "duplicate field `scroll`"},
        {R"({"agent":2,"surface":"image","path":"a","agent":2})", "duplicate field `agent`"},
        {R"({"surface":"workspace","agent":3,"agent":4})", ""},
    };
    for (const Case& c : cases) {
        // Each selector is tried inside an object message and inside an array message, where the
        // request is an array too. The two strings are temporaries in the braced list, which lives
        // until the loop ends, so the reference stays valid.
        for (const std::string& text : {read_head + c.selector + read_tail, std::string("[\"read\",\"r\",[") +
                                                                                 c.selector + ",null,0,1]]"}) {
            auto control = read_client_control(text);
            // Cuts the error to the length of the expected text, which compares prefixes. With an
            // empty expectation both sides are empty whatever happened, so the next line is what
            // decides those rows.
            EXPECT_EQ(error_of(control).substr(0, std::strlen(c.refusal)), c.refusal) << text;
            // A zero first character means an empty refusal, which marks a row that must read.
            EXPECT_EQ(control.ok(), *c.refusal == 0) << text;
        }
        // The same selector within a page reply must get the same verdict, though only the outcome
        // is compared here.
        auto reply = read_reply(page_head + c.selector + page_tail);
        EXPECT_EQ(reply.ok(), *c.refusal == 0) << c.selector;
    }
    // The record around the selector refuses its own repeats too.
    EXPECT_FALSE(read_client_control(read_head + R"({"surface":"plans"},"revision":null,"offset":0,"offset":0,"limit":1}})"));
    // An object of JSON values keeps the last of a repeated key, nested ones included.
    auto panel = read_client_control(
        R"({"type":"command","command":{"version":1,"id":"c","workspace":"w","incarnation":"h","action":{"operation":"plugin_panel","plugin":3,"action":"go","form":{"a":1,"a":{"x":1,"y":[{"z":1,"z":2}],"x":2}}}}})");
    ASSERT_TRUE(panel) << panel.error();
    // Goes from the message variant to the command, then from the action variant to the panel's
    // form, where arbitrary JSON is kept.
    const auto& form = std::get<workspace_net::Action::PluginPanel>(
                           std::get<ClientControl::CommandMessage>(panel->value).command.action.value)
                           .form;
    // The form was given `a` twice, first as 1 and then as an object; a single entry remains.
    ASSERT_EQ(form.size(), 1u);
    // The object won over the earlier 1. Inside it `x` went from 1 to 2, and `z` within the array
    // also went from 1 to 2, so the last value counts at each depth.
    EXPECT_EQ(json::write_compact(form.at("a")), R"({"x":2,"y":[{"z":2}]})");
}

// The forms a viewer's control may take, and what the reader refuses.
TEST(RemoteMessages, ControlEnvelopeActionAndSelectorForms) {
    // Takes the action as raw JSON text, so callers can pass objects, arrays, bare strings or
    // malformed shapes. The rest of the command is valid.
    auto command_with = [](const std::string& action) {
        return R"({"type":"command","command":{"version":2,"id":"c","workspace":"w","incarnation":"h","action":)" +
               action + "}}";
    };
    // Does the same for a selector inside a read request, whose other members are valid.
    auto read_of = [](const std::string& selector) {
        return R"({"type":"read","id":"r","request":{"document":)" + selector +
               R"(,"revision":null,"offset":0,"limit":1}})";
    };
    // A connection operation carries a second tagged value under its `action` key, and that
    // value's own tag is named `action` as well. Its tag may be an index too: 7 reads when an
    // agent is given, and 8 is refused even with one.
    auto connection = [&](const std::string& nested) {
        return command_with(R"({"operation":"connection","connection":"k","expected_revision":"v","action":)" +
                            nested + "}");
    };
    // Absent and null are not the same thing. `plugin_panel` may omit `action` and `form` but
    // refuses null for them, while `register_connection` takes a null `config` but refuses its
    // absence. `expires` may be left out of an object, yet the array form of `pair` must hold the
    // null in its place.
    struct Case {
        std::string text;
        // Rows state only whether the text reads, so a refused row should break a single rule;
        // otherwise it could keep passing after that rule is lost.
        bool reads;
    };
    // An `operation` may be an index: 10 reads, while 40 is one past the last of the forty names.
    // Array requests are positional, so `[selector,0,1]` is refused because the 0 falls where the
    // revision belongs, although an object may omit the revision. Keys of the `specialties` map
    // follow other rules than member names: a repeated `"7"` reads, but `"07"` is refused, and so
    // is repeating the `specialties` member itself.
    const Case cases[] = {
        {R"({"type":"receipt_query","id":"a"})", true},
        {R"({"id":"a","type":"receipt_query"})", true},
        {R"(["receipt_query","a"])", true},
        {R"({"type":"receipt_query"})", false},
        {R"({"type":"receipt_query","id":"a","note":1})", false},
        {R"({"type":"receipt_query","type":"receipt_query","id":"a"})", false},
        {R"({"type":2,"id":"a"})", false},
        {"\"receipt_query\"", false},
        {"[]", false},
        {"{\"type\":\"receipt_query\",\"id\":\"a\"}  \n", true},
        {command_with(R"({"operation":10})"), true},
        {command_with(R"({"operation":40})"), false},
        {command_with(R"({"operation":"archive_completed","reason":"x"})"), true},
        {command_with(R"(["archive_completed"])"), true},
        {command_with(R"(["archive_completed",1])"), false},
        {command_with(R"("archive_completed")"), false},
        {R"({"type":"command","command":{"version":65535,"id":"c","workspace":"w","incarnation":"h","action":{"operation":"archive_completed"}}})", true},
        {R"({"type":"command","command":{"version":65536,"id":"c","workspace":"w","incarnation":"h","action":{"operation":"archive_completed"}}})", false},
        {R"({"type":"command","command":{"version":-1,"id":"c","workspace":"w","incarnation":"h","action":{"operation":"archive_completed"}}})", false},
        {R"({"type":"command","command":{"version":2.0,"id":"c","workspace":"w","incarnation":"h","action":{"operation":"archive_completed"}}})", false},
        {R"({"type":"command","command":[2,"c","w","h",{"operation":"archive_completed"}]})", true},
        {R"({"type":"command","command":[2,"c","w","h"]})", false},
        {R"({"type":"read","id":"r","request":{"document":{"surface":"plans"},"offset":0,"limit":1}})", true},
        {R"({"type":"read","id":"r","request":[{"surface":"plans"},null,0,1]})", true},
        {R"({"type":"read","id":"r","request":[{"surface":"plans"},0,1]})", false},
        {command_with(R"({"operation":"plugin_panel","plugin":3})"), true},
        {command_with(R"(["plugin_panel",3])"), true},
        {command_with(R"(["plugin_panel",3,"go"])"), true},
        {command_with(R"({"operation":"plugin_panel","plugin":3,"action":null})"), false},
        {command_with(R"({"operation":"plugin_panel","plugin":3,"form":null})"), false},
        {command_with(R"({"operation":"plugin_panel","plugin":3,"form":[]})"), false},
        {command_with(R"({"operation":"register_connection","config":null})"), true},
        {command_with(R"({"operation":"register_connection"})"), false},
        {connection(R"({"action":"forget","agent":1})"), true},
        {connection("\"forget\""), false},
        {connection(R"({"action":"deny"})"), false},
        {connection(R"({"action":"deny","agent":-1})"), false},
        {connection(R"({"action":7,"agent":1})"), true},
        {connection(R"({"action":7})"), false},
        {connection(R"({"action":8,"agent":1})"), false},
        {connection(R"({"action":"pair","endpoint":"e","token":"t"})"), true},
        {connection(R"(["pair","e","t",null])"), true},
        {connection(R"(["pair","e","t"])"), false},
        {connection(R"({"action":"pair","endpoint":"e","token":"t","expires":3})"), false},
        // On the wire a repeated key inside an action is refused at any depth.
        {command_with(R"({"operation":"message","agent":7,"agent":7,"generation":2,"text":""})"), false},
        {command_with(R"({"operation":"provider_session","agent":7,"generation":2,"expected_revision":"r",)"
                      R"("action":{"action":3,"model":"","allow_edits":true,"coordination":false}})"), true},
        {command_with(R"({"operation":"provider_session","agent":7,"generation":2,"expected_revision":"r",)"
                      R"("action":{"action":"create","model":"","model":"","allow_edits":true,"coordination":false}})"),
         false},
        {command_with(R"({"operation":"collaboration","expected_revision":"r","graph":{"specialties":{"07":[]}}})"), false},
        {command_with(R"({"operation":"collaboration","expected_revision":"r",)"
                      R"("graph":{"specialties":{"7":[]},"specialties":{"8":[]}}})"), false},
        {command_with(R"({"operation":"collaboration","expected_revision":"r","graph":{"specialties":{"7":[],"7":[]}}})"),
         true},
        {command_with(R"({"operation":"role","scope":["workspace",4],"expected_revision":2,"agent":null,)"
                      R"("policy":["i","on_demand",null,[],2,3,4,1,9,null,false,256]})"), false},
        {command_with(R"({"operation":"role","scope":["workspace",4],"expected_revision":2,"agent":null,)"
                      R"("policy":["i","on_demand",null,[],2,3,4,1,9,null,false]})"), true},
        {read_of(R"({"surface":"workspace","agent":3,"path":[1]})"), true},
        {read_of(R"(["plans"])"), true},
        {read_of(R"(["plans",1])"), false},
        {read_of("\"plans\""), false},
        {read_of(R"({"surface":"conversation"})"), false},
        {read_of(R"({"surface":"conversation","agent":3,"scroll":0})"), false},
        {read_of(R"({"surface":"terminal","agent":3})"), true},
        {read_of(R"({"surface":"terminal","agent":3,"scroll":null})"), false},
        {read_of(R"(["terminal",3])"), true},
        {read_of(R"(["terminal",3,0])"), true},
        {read_of(R"(["terminal"])"), false},
        {read_of(R"(["terminal",3,0,1])"), false},
        {read_of(R"({"path":"a.png","agent":2,"surface":"image"})"), true},
        {read_of(R"(["image","a.png",2])"), false},
        {read_of(R"({"surface":"Plan","name":"release"})"), false},
        {read_of(R"({"surface":10,"name":"release"})"), true},
        {read_of(R"({"surface":16})"), false},
        {read_of(R"({"surface":"conversation","agent":1.5})"), false},
        {read_of(R"({"surface":"conversation","agent":1.0})"), false},
        {read_of(R"({"surface":"conversation","agent":"3"})"), false},
        {read_of(R"({"surface":"conversation","agent":18446744073709551615})"), true},
        {read_of(R"({"surface":"git_diff","path":""})"), true},
    };
    for (const Case& c : cases) EXPECT_EQ(read_client_control(c.text).ok(), c.reads) << c.text;

    // Nesting: 127 levels are read, 128 are refused.
    auto nested = [&](int depth) {
        // The message, the command, the action and the form take four levels; the arrays the rest.
        std::string inner = "1";
        // For depth 127 this wraps the 1 in 123 arrays, which with the four enclosing objects
        // makes 127 levels. The number itself adds none.
        for (int i = 0; i < depth - 4; ++i) inner = "[" + inner + "]";
        // The panel's form serves here because it accepts any JSON value, so nesting depth is the
        // only thing that can cause a refusal.
        return command_with(R"({"operation":"plugin_panel","plugin":3,"action":"","form":{"k":)" + inner + "}}");
    };
    EXPECT_TRUE(read_client_control(nested(127))) << error_of(read_client_control(nested(127)));
    // One array more than the accepted text. Together the two lines fix the limit exactly, so
    // raising or lowering it by one breaks one of them.
    EXPECT_FALSE(read_client_control(nested(128)));

    // Written forms: the tag first, every field, optional ones as null.
    auto image = read_client_control(read_of(R"({"path":"a.png","agent":2,"surface":"image"})"));
    ASSERT_TRUE(image);
    // The input named the path first and the surface last, and left nothing else for the writer to
    // reorder; the output must follow the declared order.
    EXPECT_EQ(write_client_control(*image),
              R"({"type":"read","id":"r","request":{"document":{"surface":"image","agent":2,"path":"a.png"},"revision":null,"offset":0,"limit":1}})");
    auto pair = read_client_control(connection(R"({"endpoint":"e","token":"t","action":"pair"})"));
    ASSERT_TRUE(pair);
    // `expires` was absent in the input and is written as null, so a message that is read and
    // written again gains the member.
    EXPECT_EQ(write_client_control(*pair),
              command_with(R"({"operation":"connection","connection":"k","expected_revision":"v","action":{"action":"pair","endpoint":"e","token":"t","expires":null}})"));
    auto panel = read_client_control(command_with(R"(["plugin_panel",3])"));
    ASSERT_TRUE(panel);
    // The short array left out two members. They are written as an empty string and an empty
    // object, not as null, which agrees with the reader refusing null for both.
    EXPECT_EQ(write_client_control(*panel), command_with(R"({"operation":"plugin_panel","plugin":3,"action":"","form":{}})"));
    EXPECT_EQ(write_client_control(ClientControl{ClientControl::Read{"r", PageRequest{Document{Document::Terminal{7, 0}}, std::nullopt, 0, 1}}}),
              R"({"type":"read","id":"r","request":{"document":{"surface":"terminal","agent":7,"scroll":0},"revision":null,"offset":0,"limit":1}})");
    // A batch's selector read from its own text takes a named tag only.
    EXPECT_FALSE(read_document_selector(R"({"surface":10,"name":"release"})"));
    // The same plan as in the refused text before it, but named by word, which shows that the
    // numeric tag was the cause of the refusal.
    EXPECT_TRUE(read_document_selector(R"({"surface":"plan","name":"release"})"));
}


// A stored command read back on its own names its action; on the data
// channel the same action may be selected by its index.
TEST(RemoteMessages, AStoredCommandsActionTagIsAName) {
    // This one text is used both alone and inside a message, so the difference in outcome comes
    // from the read path and not from the command.
    const std::string stored =
        R"({"version":2,"id":"c","workspace":"w","incarnation":"h","action":{"operation":10}})";
    // Stored text may be read after the list of operations has changed, and an index would then
    // point at another action; a name would not.
    EXPECT_FALSE(read_command_from_json(stored).ok());
    EXPECT_TRUE(read_command_from_json(
                    R"({"version":2,"id":"c","workspace":"w","incarnation":"h","action":{"operation":"archive_completed"}})")
                    .ok());
    auto wire = read_client_control(R"({"type":"command","command":)" + stored + "}");
    ASSERT_TRUE(wire) << wire.error();
    // Index 10 must reach this exact action. Inserting an operation before it in the declared
    // order would shift the index and fail here.
    EXPECT_EQ(std::get<ClientControl::CommandMessage>(wire->value).command.action,
              (workspace_net::Action{workspace_net::Action::ArchiveCompleted{}}));
}

// The wire forms a viewer and a host must agree on byte for byte.
TEST(RemoteMessages, TagPlacementAndWrittenBytes) {
    using workspace_net::Action;
    // The tag may stand anywhere among the members.
    auto retire = read_client_control(
        R"({"type":"command","command":{"version":1,"id":"c","workspace":"w","incarnation":"h","action":{"agent":3,"operation":"retire_agent","generation":4}}})");
    ASSERT_TRUE(retire) << retire.error();
    // The tag stood between the two members, so the reader cannot depend on seeing it first. The
    // outer parentheses keep the comma in `{3, 4}` from splitting the macro's arguments.
    EXPECT_EQ(std::get<ClientControl::CommandMessage>(retire->value).command.action,
              (Action{Action::RetireAgent{3, 4}}));
    // One capital letter is an unknown word; the refusal lists all forty names in order.
    const std::string refusal = error_of(read_client_control(
        R"({"type":"command","command":{"version":1,"id":"c","workspace":"w","incarnation":"h","action":{"operation":"Archive_completed"}}})"));
    // Searching backwards from position 0 can match only at the very start, so a result of 0 means
    // the error begins with this text.
    EXPECT_EQ(refusal.rfind("unknown variant `Archive_completed`, expected one of `agent_specialties`, ", 0), 0u)
        << refusal;
    // Pins the end of the list: `approval` is the last name and the position follows directly. The
    // names between the two ends are not compared.
    EXPECT_NE(refusal.find(", `task_control`, `approval` at line 1 column "), std::string::npos) << refusal;
    // The in-memory sample has no word on the wire.
    auto sample = read_reply(R"({"type":"sync_sample"})");
    ASSERT_FALSE(sample);
    EXPECT_EQ(sample.error().rfind("unknown variant `sync_sample`, expected one of `sync_capabilities`, `host_clock`, "
                                   "`command_receipt`, `command_refused`, `document_page`, `document_refused`",
                                   0),
              0u)
        << sample.error();

    // An absent title is written as null; the compact text has no blanks.
    const Command field{2, "c", "w", "h", Action{Action::TaskField{5, 6, manager::TaskField::Description, std::nullopt}}};
    // The title is left empty on purpose, since its null is the part of this text that would
    // vanish if absent values were skipped.
    EXPECT_EQ(write_command(field, json::TextForm::Compact),
              R"({"version":2,"id":"c","workspace":"w","incarnation":"h","action":{"operation":"task_field","task":5,"expected_revision":6,"field":"description","title":null}})");
    // The pretty form carries the same members in the same order.
    auto pretty = read_command_from_json(write_command(field, json::TextForm::Pretty));
    ASSERT_TRUE(pretty) << pretty.error();
    // Reading the pretty text back to an equal command shows that the added blanks and line breaks
    // change nothing in the content.
    EXPECT_EQ(*pretty, field);
    // Without this check, a pretty form that silently produced compact text would still pass the
    // comparison above.
    EXPECT_NE(write_command(field, json::TextForm::Pretty).find('\n'), std::string::npos);
    // Bytes as decimal integers, not base64.
    const Command input{1, "c", "w", "h",
                        Action{Action::Terminal{7, workspace_net::TerminalAction{
                                                       workspace_net::TerminalAction::Input{{0x1b, 0x41}}}}}};
    // The input bytes 0x1b and 0x41 are 27 and 65 in decimal. The bytes sit in a nested value with
    // its own `action` tag inside the terminal action.
    EXPECT_NE(write_command(input, json::TextForm::Compact).find(R"("action":{"action":"input","bytes":[27,65]})"),
              std::string::npos);
    // A line feed is escaped; a non-ASCII character stays as its UTF-8 bytes.
    const Command text{1, "c", "w", "h", Action{Action::Message{7, 2, "a\nb\xc3\xa9\x01"}}};
    EXPECT_NE(write_command(text, json::TextForm::Compact).find("\"text\":\"a\\nb\xc3\xa9\\u0001\""),
              std::string::npos)
        << write_command(text, json::TextForm::Compact);
    // A command with a sixth member is refused, on both read paths.
    const std::string six =
        R"({"version":1,"id":"c","workspace":"w","incarnation":"h","action":{"operation":"archive_completed"},"note":1})";
    // This is the path for a command read on its own. The path through a message is covered in
    // ClientControlForms, where the extra member is called `extra`.
    auto stored = read_command_from_json(six);
    ASSERT_FALSE(stored);
    EXPECT_EQ(stored.error().rfind(
                  "unknown field `note`, expected one of `version`, `id`, `workspace`, `incarnation`, `action`", 0),
              0u)
        << stored.error();
}

// The plan and task-field words inside a remote command, read after its
// `operation` is known: the word, or a one-key object holding null or {}.
TEST(RemoteMessages, PlanWordsInsideCommands) {
    using workspace_net::Action;
    // Takes the members of the action without their braces, and adds no message around the
    // command, because these texts go to read_command_from_json.
    const auto command = [](const std::string& action) {
        return R"({"version":1,"id":"c","workspace":"w","incarnation":"h","action":{)" + action + "}}";
    };
    // `word` is raw JSON, so callers include the quotes themselves or pass an object, null or
    // array. It comes after `operation`, when the reader already knows which action it is filling.
    const auto field = [&](const std::string& word) {
        return command(R"("operation":"task_field","task":5,"expected_revision":6,"title":null,"field":)" + word);
    };
    // Both words vary, so a row can make one of them wrong while the other stays valid.
    const auto link = [&](const std::string& role, const std::string& requirement) {
        return command(R"("operation":"link_existing_plan","task":5,"expected_revision":6,"name":"p","role":)" + role +
                       R"(,"requirement":)" + requirement);
    };
    // The lists are kept apart from the rows because several refusals end in the same one. They
    // name the words in declared order.
    const std::string fields = "expected `description` or `acceptance_criteria`";
    const std::string roles = "expected one of `implementation_spec`, `deliverable`, `evidence`";
    const std::string requirements = "expected `required` or `supporting`";
    struct Case {
        std::string text;
        std::string result;  // "ok" or the refusal without its position
    };
    // An object stands for a word only if it has exactly one key and that key holds null or an
    // empty object; `{"x":1}` under the key is refused as a map. None, or two keys, is refused
    // before the value matters. A hyphen does not match an underscore, and unlike an `operation`
    // on the wire, these words cannot be given as an index such as 0.
    for (const Case& c : {
             Case{field(R"("acceptance_criteria")"), "ok"},
             Case{field(R"({"acceptance_criteria":null})"), "ok"},
             Case{field(R"({"acceptance_criteria":{}})"), "ok"},
             Case{field(R"("AcceptanceCriteria")"), "unknown variant `AcceptanceCriteria`, " + fields},
             Case{field(R"("acceptance-criteria")"), "unknown variant `acceptance-criteria`, " + fields},
             Case{field(R"({"description":1})"), "invalid type: integer `1`, expected unit"},
             Case{field(R"({"description":{"x":1}})"), "invalid type: map, expected unit"},
             Case{field(R"({})"), "invalid value: map, expected map with a single key"},
             Case{field("null"), "invalid type: unit value, expected string or map"},
             Case{field(R"(["description"])"), "invalid type: sequence, expected string or map"},
             Case{link(R"("evidence")", R"("supporting")"), "ok"},
             Case{link(R"({"evidence":{}})", R"({"required":null})"), "ok"},
             Case{link(R"("implementation-spec")", R"("required")"), "unknown variant `implementation-spec`, " + roles},
             Case{link(R"("evidence")", R"("Required")"), "unknown variant `Required`, " + requirements},
             Case{link(R"({"evidence":1})", R"("required")"), "invalid type: integer `1`, expected unit"},
             Case{link(R"("evidence")", R"({"required":null,"supporting":null})"), "invalid value: map, expected map with a single key"},
             Case{link(R"("evidence")", "null"), "invalid type: unit value, expected string or map"},
             Case{link(R"("evidence")", "0"), "invalid type: integer `0`, expected string or map"},
         }) {
        auto read = read_command_from_json(c.text);
        std::string got = "ok";
        if (!read) got = read.error().substr(0, read.error().rfind(" at line "));
        EXPECT_EQ(got, c.result) << c.text;
    }
    auto read = read_command_from_json(link(R"({"deliverable":{}})", R"({"supporting":{}})"));
    ASSERT_TRUE(read) << read.error();
    // Both words were given as objects holding `{}`. The whole action is compared, so a word that
    // is accepted but maps to the wrong enum value, or lands in the wrong member, is caught here.
    EXPECT_EQ(read->action, (Action{Action::LinkExistingPlan{5, 6, "p", manager::PlanLinkRole::Deliverable,
                                                               manager::PlanLinkRequirement::Supporting}}));
    // Reuses the earlier result variable, so success has to be asserted again before its action is
    // looked at.
    read = read_command_from_json(field(R"({"acceptance_criteria":{}})"));
    ASSERT_TRUE(read) << read.error();
    // The null title in the text reads as an absent value, not as an empty string.
    EXPECT_EQ(read->action,
              (Action{Action::TaskField{5, 6, manager::TaskField::AcceptanceCriteria, std::nullopt}}));
}

}  // namespace
}  // namespace vantoril::document_sync
