/*
 * Splits a command message into fragments and joins them again under the rules for bounds, order,
 * time and digest. split_command_upload cuts the compact text, and assemble_command_upload takes
 * the fragments one by one into a CommandUpload, which is a single slot for one open upload. It
 * yields an empty optional until the last fragment and then the command. The caller passes in the
 * time, so expiry is tested without waiting. The later tests add the JSON form in which fragments
 * travel.
 */
#include "document_sync/command_upload.h"

#include <gtest/gtest.h>

#include "base/sha256.h"

namespace vantoril::document_sync {
namespace {

// A command message whose compact text is exactly `size` bytes (padded in the message text).
ClientControl command_of_size(std::size_t size) {
    // The text starts empty so that the bare length can be measured, and is then filled with
    // letters that JSON writes as one byte each. The size asked for must not be below the bare
    // length, or the subtraction wraps around.
    workspace_net::Action action;
    action.value.emplace<workspace_net::Action::Message>(workspace_net::Action::Message{1, 1, ""});
    ClientControl message{ClientControl::CommandMessage{Command{1, "c-1", "w", "h", action}}};
    const std::size_t bare = write_client_control(message).size();
    std::get<workspace_net::Action::Message>(
        std::get<ClientControl::CommandMessage>(message.value).command.action.value)
        .text.assign(size - bare, 't');
    EXPECT_EQ(write_client_control(message).size(), size);
    return message;
}

// Stops at the first refusal and returns it, so fragments after it are not sent. Otherwise the
// result of the last fragment comes back: the command if the upload is complete, or an empty
// optional.
Result<std::optional<Command>> feed(CommandUpload& upload, const std::vector<Fragment>& fragments,
                                    std::uint64_t now = 1000) {
    Result<std::optional<Command>> last = std::optional<Command>{};
    for (const Fragment& f : fragments) {
        last = assemble_command_upload(upload, f, now);
        if (!last) return last;
    }
    return last;
}

TEST(CommandUpload, SplitsAtTheFragmentSizeAndReassembles) {
    struct Case {
        std::size_t size, fragments, last;
    };
    // 2097152 is 2 MiB, the largest size accepted. 170 full fragments of 12288 cover 2088960
    // bytes, which leaves 8192 for the last one.
    const Case cases[] = {{12288, 1, 12288}, {12289, 2, 1}, {2097152, 171, 8192}};
    for (const Case& c : cases) {
        const ClientControl message = command_of_size(c.size);
        auto fragments = split_command_upload(message);
        ASSERT_TRUE(fragments);
        ASSERT_EQ(fragments->size(), c.fragments);
        EXPECT_EQ(fragments->back().bytes.size(), c.last);
        EXPECT_EQ(fragments->back().offset, (c.fragments - 1) * 12288);
        // The digest covers the whole message, not the fragment that carries it.
        EXPECT_EQ(fragments->front().digest, base::sha256_hex(write_client_control(message)));
        CommandUpload upload;
        auto done = feed(upload, *fragments);
        ASSERT_TRUE(done) << done.error();
        ASSERT_TRUE(*done);
        EXPECT_EQ(**done, std::get<ClientControl::CommandMessage>(message.value).command);
        // Completing an upload frees the slot for the next one.
        EXPECT_FALSE(upload.active);
    }
    EXPECT_EQ(split_command_upload(command_of_size(2097153)).error(), "Command exceeds upload limit");
}

TEST(CommandUpload, ValueRulesInTheirOrder) {
    // Three fragments, at offsets 0, 12288 and 24576, the last with 5424 bytes. The cases below
    // rely on there being a middle one.
    const auto fragments = *split_command_upload(command_of_size(30000));
    auto with = [&](std::size_t i, auto change) {
        Fragment f = fragments[i];
        change(f);
        return f;
    };
    struct Case {
        const char* name;
        std::vector<Fragment> sent;
        std::uint64_t later;  // the last one arrives this long after the first
        const char* failure;
    };
    // The bounds come first, so those cases fail on an idle slot without reaching the "Missing
    // command start" rule. Offset 29000 with 5424 bytes would end at 34424, beyond the total of
    // 30000. A repeated fragment is an error here, unlike a repeated document chunk, because the
    // open upload expects offset 12288 next.
    const Case cases[] = {
        {"empty", {with(0, [](Fragment& f) { f.bytes.clear(); })}, 0, "Invalid command fragment bounds"},
        {"too long", {with(0, [](Fragment& f) { f.bytes.resize(12289); })}, 0, "Invalid command fragment bounds"},
        {"total 0", {with(0, [](Fragment& f) { f.total = 0; })}, 0, "Invalid command fragment bounds"},
        {"beyond total", {with(2, [](Fragment& f) { f.offset = 29000; })}, 0, "Invalid command fragment bounds"},
        {"no start", {fragments[1]}, 0, "Missing command start"},
        {"repeated", {fragments[0], fragments[0]}, 0, "Command upload expired or changed"},
        {"other digest", {fragments[0], with(1, [](Fragment& f) { f.digest[0] ^= 1; })}, 0,
         "Command upload expired or changed"},
        {"other total", {fragments[0], with(1, [](Fragment& f) { f.total += 1; })}, 0,
         "Command upload expired or changed"},
        {"late", {fragments[0], fragments[1]}, 30000, "Command upload expired or changed"},
        {"upper case digest",
         [&] {
             std::vector<Fragment> upper = fragments;
             // Changed alike in each fragment, so they still agree with one another and the upload
             // runs to its end. Only there is the digest compared, as text, with the lower case
             // one computed from the bytes.
             for (Fragment& f : upper)
                 for (char& ch : f.digest) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
             return upper;
         }(),
         0, "Command upload digest mismatch"},
    };
    for (const Case& c : cases) {
        CommandUpload upload;
        Result<std::optional<Command>> r = std::optional<Command>{};
        // Stops at the first refusal. Fragments before the last arrive at time 0 and the last at
        // the case's own time, which is also 0 except in the "late" case.
        for (std::size_t i = 0; i < c.sent.size() && r; ++i)
            r = assemble_command_upload(upload, c.sent[i], i + 1 == c.sent.size() ? c.later : 0);
        ASSERT_FALSE(r) << c.name;
        EXPECT_EQ(r.error(), c.failure) << c.name;
    }
    // 29,999 ms after the first fragment is still in time.
    CommandUpload upload;
    ASSERT_TRUE(assemble_command_upload(upload, fragments[0], 0));
    ASSERT_TRUE(assemble_command_upload(upload, fragments[1], 29999));

    // After an expired upload the next offset-0 fragment starts a new one.
    CommandUpload expired;
    ASSERT_TRUE(assemble_command_upload(expired, fragments[0], 0));
    // The refusal also closes the expired upload. If it stayed open, the offset-0 fragment sent
    // next would be refused as a change to it.
    EXPECT_FALSE(assemble_command_upload(expired, fragments[1], 30000));
    EXPECT_TRUE(*feed(expired, fragments, 40000));
}

TEST(CommandUpload, OnlyCommandsUseUploads) {
    auto upload_of = [](const std::string& text) {
        // One fragment holds the whole text, so the text must stay within 12288 bytes. Its total
        // and digest are correct, which leaves only the content to be refused.
        std::vector<Fragment> out;
        const std::string digest = base::sha256_hex(text);
        out.push_back(Fragment{0, text.size(), digest, std::vector<std::uint8_t>(text.begin(), text.end())});
        return out;
    };
    CommandUpload upload;
    const ClientControl sync{ClientControl::Sync{"s", SyncRequest{UnsubscribeRequest{}}}};
    // A sync message is a valid client message of the wrong kind, while the second text names the
    // right kind but lacks the command itself. Each has its own message.
    EXPECT_EQ(feed(upload, upload_of(write_client_control(sync))).error(), "Only commands use uploads");
    EXPECT_EQ(feed(upload, upload_of("{\"type\":\"command\"}")).error(), "Invalid command upload");
    // The slot is free again after a refused complete upload.
    EXPECT_TRUE(*feed(upload, *split_command_upload(command_of_size(400))));
}

// The host takes each message as written by the viewer, read back off the channel.
TEST(CommandUpload, MessagesReadBackAreAcceptedInOrder) {
    const ClientControl message = command_of_size(30000);
    CommandUpload upload;
    Result<std::optional<Command>> last = std::optional<Command>{};
    const auto fragments = split_command_upload(message);  // held: the loop reads into it
    ASSERT_TRUE(fragments) << fragments.error();
    for (const Fragment& f : *fragments) {
        auto read = read_command_fragment(write_command_fragment_json(CommandFragment{f}));
        ASSERT_TRUE(read) << read.error();
        // Looks at the result of the fragment before, so an upload that completes too early is
        // caught. In the first round it sees the empty optional set above.
        ASSERT_FALSE(last && *last) << "complete before the last fragment";
        last = accept_command_fragment(upload, *read, 5);
        ASSERT_TRUE(last) << last.error();
    }
    ASSERT_TRUE(*last);
    EXPECT_EQ(**last, std::get<ClientControl::CommandMessage>(message.value).command);
    // A refusal comes back unchanged: no open upload and a later piece first.
    CommandUpload fresh;
    EXPECT_EQ(accept_command_fragment(fresh, CommandFragment{(*split_command_upload(message))[1]}, 5).error(),
              "Missing command start");
}

TEST(CommandUpload, FragmentForms) {
    const Fragment f{0, 3, std::string(64, 'a'), {0, 1, 255}};
    // The bytes are written as an array of numbers from 0 to 255, not as encoded text. The reader
    // below refuses a string in their place.
    EXPECT_EQ(write_fragment_json(f), R"({"offset":0,"total":3,"digest":")" + std::string(64, 'a') + R"(","bytes":[0,1,255]})");
    EXPECT_EQ(write_command_fragment_json(CommandFragment{f}), R"({"command_fragment":)" + write_fragment_json(f) + "}");
    struct Case {
        std::string text;
        bool reads;
    };
    // The digest is one letter and a single byte is sent for a total of 3, yet this reads: the
    // reader checks the form only, and the upload rules are applied later, on assembly.
    const std::string inner = R"({"offset":0,"total":3,"digest":"d","bytes":[1]})";
    // The wrapper and the fragment may each be an array instead of an object. A key beside
    // "command_fragment", a number outside a byte's range, a missing "bytes" and text after the
    // value are refused.
    const Case cases[] = {
        {R"({"command_fragment":)" + inner + "}", true},
        {"[" + inner + "]", true},
        {R"({"command_fragment":[0,3,"d",[1]]})", true},
        {R"({"command_fragment":)" + inner + R"(,"x":1})", false},
        {R"({"command_fragment":{"offset":0,"total":3,"digest":"d","bytes":[256]}})", false},
        {R"({"command_fragment":{"offset":0,"total":3,"digest":"d","bytes":[-1]}})", false},
        {R"({"command_fragment":{"offset":0,"total":3,"digest":"d","bytes":"AQ=="}})", false},
        {R"({"command_fragment":{"offset":0,"total":3,"digest":"d"}})", false},
        {R"({"command_fragment":)" + inner + "} x", false},
    };
    for (const Case& c : cases) EXPECT_EQ(read_command_fragment(c.text).ok(), c.reads) << c.text;
}

}  // namespace
}  // namespace vantoril::document_sync
