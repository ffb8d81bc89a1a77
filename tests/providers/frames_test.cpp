/*
 * Tests the reader that cuts a provider's byte stream into newline-ended frames and returns a
 * parsed JSON value, a discarded frame or the reason the stream is closed. GeneratedStream
 * produces the bytes piece by piece, and Harness joins it to one reader whose state lasts over
 * successive next() calls. That state matters to the tests of unusable frames in a row and of the
 * awaited resume reply. The last test feeds FrameScanner directly, the part that judges a line by
 * its structure.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "providers/frames.h"

namespace vantoril::providers {
namespace {

// A generated stream: literal pieces and long runs of one byte, never held whole.
class GeneratedStream final : public ByteSource {
public:
    // An empty literal marks a piece as a run, so text("") becomes a run of zero bytes, which
    // read() steps over. The case with an empty stream relies on this and goes straight to the end
    // of the stream.
    GeneratedStream& text(std::string s) {
        pieces_.push_back({std::move(s), 0, 0});
        return *this;
    }
    GeneratedStream& run(char c, std::uint64_t count) {
        pieces_.push_back({{}, c, count});
        return *this;
    }
    // The error is delivered after the last piece, and again on each later read, so a test can
    // place good frames in front of a failure.
    GeneratedStream& error(std::string text) {
        error_ = std::move(text);
        return *this;
    }
    // A call returns bytes from one piece at most, so a frame built from several pieces reaches
    // the reader in several reads. After the last piece the answer is the stored error, or 0 for
    // the end of the stream. A size of 0 would give that same 0, so callers must pass a real
    // buffer.
    Result<std::size_t> read(char* buffer, std::size_t size) override {
        while (index_ < pieces_.size()) {
            auto& p = pieces_[index_];
            std::uint64_t length = p.literal.empty() ? p.count : p.literal.size();
            // Covers both a piece that is used up and one of length zero. offset_ has to be reset
            // along with the step, since it counts within the current piece.
            if (offset_ == length) {
                ++index_;
                offset_ = 0;
                continue;
            }
            // A piece longer than the buffer is handed out in parts: with 10 bytes left and a
            // buffer of 4, three calls return 4, 4 and 2. The minimum is taken in 64 bits, before
            // the narrowing.
            std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(size, length - offset_));
            if (p.literal.empty()) std::memset(buffer, p.fill, n);
            else std::memcpy(buffer, p.literal.data() + offset_, n);
            offset_ += n;
            return n;
        }
        if (!error_.empty()) return fail(error_);
        return std::size_t{0};
    }

private:
    struct Piece {
        std::string literal;
        char fill;
        std::uint64_t count;
    };
    std::vector<Piece> pieces_;
    std::size_t index_ = 0;
    std::uint64_t offset_ = 0;
    std::string error_;
};

struct Harness {
    GeneratedStream stream;
    FrameReader reader;
    std::unique_ptr<BufferedReader> buffered;
    // The buffered reader is made on the first call, after the test has filled the stream and set
    // up the reader, and is kept so that later calls go on in the same stream.
    ProviderFrame next() {
        if (!buffered) buffered = std::make_unique<BufferedReader>(stream);
        return read_provider_frame(reader, *buffered);
    }
};

// A frame of another kind gives a marker text instead of an exception, so a failed comparison
// shows what went wrong.
std::string closed_reason(const ProviderFrame& f) {
    auto* c = std::get_if<ClosedFrame>(&f);
    return c ? c->reason : "<not closed>";
}

// Throws if the frame is of another kind, so the tests assert the kind first. The result refers
// into f and must not outlive it.
const DiscardedFrame& discarded(const ProviderFrame& f) { return std::get<DiscardedFrame>(f); }

TEST(ProviderFrames, WholeLinesAndStreamEnds) {
    struct Case {
        std::string stream;
        std::vector<std::string> frames;  // "parsed:<compact>", "discarded", "closed:<reason>"
    };
    // Lines of nothing but white space, form feed included, yield no frame. A frame may be any
    // JSON value, so 7 is parsed like an object. Bytes left without a newline are not offered as a
    // frame: abcde ends in a closing reason that counts its 5 bytes.
    const Case cases[] = {
        {"", {"closed:Provider protocol stream closed"}},
        {"\n   \n\r\n \t\f\r\n{\"a\":1}\n", {"parsed", "closed:Provider protocol stream closed"}},
        {"[1,2]\n7\n", {"parsed", "parsed", "closed:Provider protocol stream closed"}},
        {"{\"a\":1}\nabcde", {"parsed", "closed:Provider protocol stream closed inside a frame after 5 bytes"}},
        {"nope\n{}\n", {"discarded", "parsed", "closed:Provider protocol stream closed"}},
    };
    for (const auto& c : cases) {
        Harness h;
        h.stream.text(c.stream);
        for (const auto& want : c.frames) {
            auto f = h.next();
            if (want == "parsed") EXPECT_TRUE(std::holds_alternative<json::Value>(f)) << c.stream;
            else if (want == "discarded") EXPECT_TRUE(std::holds_alternative<DiscardedFrame>(f)) << c.stream;
            else EXPECT_EQ("closed:" + closed_reason(f), want) << c.stream;
        }
    }
}

TEST(ProviderFrames, ReadErrorsCloseTheStream) {
    Harness h;
    h.stream.text("{}\n").error("Broken pipe (os error 32)");
    EXPECT_TRUE(std::holds_alternative<json::Value>(h.next()));
    EXPECT_EQ(closed_reason(h.next()), "Provider protocol read failed: Broken pipe (os error 32)");

    Harness skipping;
    // The line passes the length limit before the error arrives, so the reader is already skipping
    // and reports the failure with a different text than above.
    skipping.stream.run('x', frame_line_limit + 10).error("Input/output error (os error 5)");
    EXPECT_EQ(closed_reason(skipping.next()),
              "Provider protocol read failed while skipping an over-long frame: Input/output error (os error 5)");
}

TEST(ProviderFrames, UnusableLinesAreDescribedByTheirStructure) {
    struct Case {
        std::string line;
        bool complete;
        std::string description_tail;  // after the head
    };
    const std::string open_params = "{\"jsonrpc\":\"2.0\",\"id\":7,\"method\":\"session/prompt\",\"params\":{";
    const Case cases[] = {
        {open_params + "\n", false,
         "; what it was could not be established, so any request or turn it carried is uncertain; "},
        {open_params + "\"x\":tru}}\n", true, "; it was a request for session/prompt with id 7; "},
        {"{\"id\":\"a b\",\"result\":{},}\n", true,
         "; what it was could not be established, so any request or turn it carried is uncertain; "},
        {"plain words\n", false,
         "; what it was could not be established, so any request or turn it carried is uncertain; the line did not "
         "start a JSON object; its structure was ambiguous; "},
        {"{\"method\":\"session/update\",\"params\":[nan]}\n", true, "; it was a session/update notification; "},
        {"{\"method\":\"bad method\",\"params\":[nan]}\n", true,
         "; it was a notification whose method could not be read; "},
        {"{\"id\":+0012,\"error\":{\"code\":x}}\n", true, "; it was the reply to request 12; "},
        {"{\"id\":\"req-1\",\"method\":\"fs/read\",\"params\":x}\n", true, "; it was a request for fs/read with id req-1; "},
        {"{\"id\":[1],\"method\":\"m\",\"params\":x}\n", true, "; it was a request for m whose id could not be read; "},
        {"{\"id\":\"\\u0041\",\"method\":\"m\",\"x\":nul}\n", true, "; it was a request for m with id A; "},
        {"{\"id\":1,\"result\":0}  x\n", false,
         "; what it was could not be established, so any request or turn it carried is uncertain; its structure was "
         "ambiguous; "},
    };
    for (const auto& c : cases) {
        Harness h;
        h.stream.text(c.line);
        auto f = h.next();
        ASSERT_TRUE(std::holds_alternative<DiscardedFrame>(f)) << c.line;
        const auto& d = discarded(f);
        EXPECT_EQ(d.complete, c.complete) << c.line;
        EXPECT_TRUE(d.within_limit);
        // The count includes the newline: "plain words" is 11 characters and is reported as 12
        // bytes.
        EXPECT_EQ(d.bytes, c.line.size());
        EXPECT_EQ(d.limit, frame_limit);
        ASSERT_TRUE(d.parse_error.has_value());
        std::string expected = "Provider sent " + std::to_string(c.line.size()) +
                               " bytes that are not a JSON document; the frame was skipped" + c.description_tail +
                               *d.parse_error + ". Reading continues at the next frame.";
        EXPECT_EQ(describe_discarded_provider_frame(d, d.within_limit), expected);
        EXPECT_NE(d.parse_error->find(" at line 1 column "), std::string::npos) << *d.parse_error;
        EXPECT_EQ(closed_reason(h.next()), "Provider protocol stream closed");
    }
}

// Sixteen unusable frames in a row are tolerated and the seventeenth closes the stream. The good
// frame between the two groups must reset the count; without that, the first bad line after it
// would already be number 17.
TEST(ProviderFrames, SeventeenUnusableInARowEndTheStream) {
    Harness h;
    for (int i = 0; i < 16; ++i) h.stream.text("bad\n");
    h.stream.text("{}\n");
    for (int i = 0; i < 17; ++i) h.stream.text("bad\n");
    for (int i = 0; i < 16; ++i) EXPECT_TRUE(std::holds_alternative<DiscardedFrame>(h.next()));
    EXPECT_TRUE(std::holds_alternative<json::Value>(h.next()));
    for (int i = 0; i < 16; ++i) EXPECT_TRUE(std::holds_alternative<DiscardedFrame>(h.next()));
    EXPECT_EQ(closed_reason(h.next()), "17 provider frames in a row could not be read; the stream is not usable");
}

TEST(ProviderFrames, OverLongLineIsSkippedAndReadingGoesOn) {
    const std::uint64_t length = 40ull << 20;  // 40 MiB with its newline
    Harness h;
    // The head has 18 bytes and the tail 3, so the frame is 18 + (length - 20) + 3 = length + 1
    // bytes, or 41943041, which is the number expected below.
    h.stream.text("{\"id\":3,\"result\":\"").run('x', length - 20).text("\"}\n").text("{\"next\":true}\n");
    auto f = h.next();
    ASSERT_TRUE(std::holds_alternative<DiscardedFrame>(f));
    const auto& d = discarded(f);
    EXPECT_FALSE(d.within_limit);
    // An over-long line is not handed to the parser, so there is no parse error. The reply's id is
    // still known, because the structure is scanned while the bytes are skipped.
    EXPECT_FALSE(d.parse_error.has_value());
    EXPECT_EQ(d.bytes, length + 1);
    EXPECT_TRUE(d.complete);
    EXPECT_EQ(describe_discarded_provider_frame(d, false),
              "Provider frame of " + std::to_string(length + 1) +
                  " bytes exceeds the 33554432 byte frame limit and was skipped; it was the reply to request 3. "
                  "Reading continues at the next frame.");
    auto next = h.next();
    ASSERT_TRUE(std::holds_alternative<json::Value>(next));
    EXPECT_TRUE(std::get<json::Value>(next).find("next"));
    // The line buffer lives as long as the reader, so after a huge frame it must give memory back
    // instead of keeping its largest size.
    EXPECT_LE(h.reader.line.capacity(), retained_line_capacity);
}

TEST(ProviderFrames, FrameOfExactlyTheLimitIsWhole) {
    Harness h;
    // The two quotes and the fill add up to exactly frame_limit, and the newline comes on top, so
    // the limit does not count the line ending.
    h.stream.text("\"").run('y', frame_limit - 2).text("\"\n");
    auto f = h.next();
    ASSERT_TRUE(std::holds_alternative<json::Value>(f));
    EXPECT_EQ(std::get<json::Value>(f).as_string().size(), frame_limit - 2);
}

TEST(ProviderFrames, NoBoundaryPastTheHardLimitClosesTheStream) {
    Harness h;
    // 70 MiB is 73400320 bytes, but the reason names 67108865, one more than 64 MiB: the reader
    // gives up at the first byte past the hard limit and does not read on to the end.
    h.stream.run('z', 70ull << 20);
    EXPECT_EQ(closed_reason(h.next()), "Provider stream is not newline-framed: no frame boundary in 67108865 bytes");

    Harness ended;
    // Past the line limit but short of the hard limit, the end of the stream is what closes it,
    // and the reason counts the bytes skipped so far.
    ended.stream.run('z', frame_line_limit + 100);
    EXPECT_EQ(closed_reason(ended.next()),
              "Provider protocol stream closed inside an over-long frame after " +
                  std::to_string(frame_line_limit + 100) + " bytes");
}

// The awaited resume reply (its result an object, seen at its first brace) may
// run past the hard limit while the deadline holds.
TEST(ProviderFrames, AwaitedResumeReplyIsSkippedWithinTheDeadline) {
    using namespace std::chrono;
    struct Case {
        std::string head;
        nanoseconds elapsed;
        bool recovered;
        std::string closed;
    };
    // Exactly 30 seconds still passes and one nanosecond more fails. Id 11 is not the awaited one,
    // and a method seen before the id means the line is not taken as a reply, so both fall under
    // the ordinary hard limit. The closing text is compared as a prefix because a byte count
    // follows it.
    const Case cases[] = {
        {"{\"id\":12,\"result\":{\"h\":\"", seconds(30), true, ""},
        {"{\"id\":12,\"result\":{\"h\":\"", seconds(30) + nanoseconds(1), false,
         "Provider resume frame exceeded the 30-second streaming recovery deadline"},
        {"{\"id\":11,\"result\":{\"h\":\"", seconds(0), false, "Provider stream is not newline-framed: no frame boundary in "},
        {"{\"method\":\"x\",\"id\":12,\"result\":{\"h\":\"", seconds(0), false,
         "Provider stream is not newline-framed: no frame boundary in "},
    };
    for (const auto& c : cases) {
        Harness h;
        // The shared value is the awaited id plus one, which leaves 0 free to mean that nothing is
        // awaited. Here 13 waits for the reply with id 12.
        h.reader.awaited_reply = std::make_shared<AwaitedReply>(13);
        auto start = steady_clock::time_point{};
        int calls = 0;
        // The first reading gives the start and later ones the start plus the elapsed time, so the
        // deadline is tested without waiting. This depends on the reader taking its starting time
        // with the first call.
        h.reader.now = [&] { return calls++ == 0 ? start : start + c.elapsed; };
        // The 100 MiB run goes well past the 64 MiB hard limit, so recovery can succeed only
        // through the exception for the awaited reply.
        h.stream.text(c.head).run('r', 100ull << 20).text("\"}}\n");
        auto f = h.next();
        if (c.recovered) {
            ASSERT_TRUE(std::holds_alternative<DiscardedFrame>(f)) << closed_reason(f);
            auto cls = classify_partial_provider_frame(discarded(f));
            ASSERT_TRUE(std::holds_alternative<ReplyFrame>(cls));
            EXPECT_EQ(std::get<ReplyFrame>(cls).id, 12u);
            // A recovered reply clears the wait, while a failed one leaves 13 in place.
            EXPECT_EQ(h.reader.awaited_reply->load(), 0u);
        } else {
            EXPECT_EQ(closed_reason(f).rfind(c.closed, 0), 0u) << closed_reason(f);
            EXPECT_EQ(h.reader.awaited_reply->load(), 13u);
        }
    }
}

TEST(ProviderFrames, ParsedReplyClearsOnlyTheAwaitedValue) {
    struct Case {
        std::string line;
        std::uint64_t awaited;
        std::uint64_t after;
    };
    // A reply clears the wait when its id plus one equals the stored value. The sum stops at the
    // largest 64-bit number instead of wrapping to 0, so both 18446744073709551615 and
    // 18446744073709551614 match a stored 18446744073709551615, and the next lower id does not. A
    // message with a method, or an id given as a string, does not count. A bad value inside the
    // result still clears the wait; stray text beside the top-level members does not.
    const Case cases[] = {
        {"{\"id\":12,\"result\":{}}\n", 13, 0},
        {"{\"id\":12,\"method\":\"x\"}\n", 13, 13},
        {"{\"id\":11,\"result\":{}}\n", 13, 13},
        {"{\"id\":\"12\",\"result\":{}}\n", 13, 13},
        {"{\"id\":18446744073709551615,\"result\":{}}\n", 18446744073709551615ull, 0},
        {"{\"id\":18446744073709551614,\"result\":{}}\n", 18446744073709551615ull, 0},
        {"{\"id\":18446744073709551613,\"result\":{}}\n", 18446744073709551615ull, 18446744073709551615ull},
        {"{\"id\":0,\"result\":{}}\n", 1, 0},
        {"{\"id\":0,\"result\":{}}\n", 0, 0},
        {"{\"id\":12,\"result\":{\"a\":tru}}\n", 13, 0},
        {"{\"id\":12,\"result\":{},x}\n", 13, 13},
    };
    for (const auto& c : cases) {
        Harness h;
        h.reader.awaited_reply = std::make_shared<AwaitedReply>(c.awaited);
        h.stream.text(c.line);
        (void)h.next();
        EXPECT_EQ(h.reader.awaited_reply->load(), c.after) << c.line;
    }
}

TEST(ProviderFrames, ScannerStaysBounded) {
    // Deep nesting past 64 levels and an over-long key are ambiguous, never unbounded.
    FrameScanner deep;
    // The brackets balance and the line is finished, so the nesting depth is the one reason left
    // for the ambiguity.
    deep.feed("{\"params\":" + std::string(100, '[') + std::string(100, ']') + "}\n");
    EXPECT_TRUE(deep.result().ambiguous);
    FrameScanner long_key;
    long_key.feed("{\"" + std::string(200, 'k') + "\":1}\n");
    EXPECT_TRUE(long_key.result().ambiguous);
    FrameScanner long_method;
    // A method name of 65 characters is dropped, but has_method stays true, which lets a
    // description say that a method was there and could not be read. No newline is fed: the result
    // can be asked for in the middle of a line.
    long_method.feed("{\"method\":\"" + std::string(65, 'm') + "\"}");
    EXPECT_TRUE(long_method.result().has_method);
    EXPECT_FALSE(long_method.result().method.has_value());
}

}  // namespace
}  // namespace vantoril::providers
