#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "platform/process.h"
#include "providers/provider_io.h"
#include "support/wait.h"

namespace vantoril::providers {
namespace {

using platform::StdioMode;

// Receives with a bound: none when nothing came within about ten seconds.
template <class T>
std::optional<T> receive_bounded(typename Channel<T>::Receiver& receiver) {
    std::optional<T> item;
    test::wait_until([&] { return (item = receiver.try_receive()).has_value(); }, std::chrono::seconds(10),
                     std::chrono::milliseconds(1));
    return item;
}

struct Child {
    platform::Job job = std::move(platform::Job::create().value());
    platform::ChildProcess process;
    ProviderStdio io;
    explicit Child(const std::string& script) {
        platform::SpawnRequest r;
        r.executable = "/bin/sh";
        r.args = {"-c", script};
        r.environment = {{"PATH", "/usr/bin:/bin"}};
        r.stdin_mode = r.stdout_mode = r.stderr_mode = StdioMode::Pipe;
        auto started = platform::spawn_process(r, job);
        EXPECT_TRUE(started.ok()) << started.error();
        process = std::move(started.value());
        io = start_provider_stdio(std::move(process.stdin_pipe()), std::move(process.stdout_pipe()),
                                  std::move(process.stderr_pipe()), nullptr);
    }
};

TEST(ProviderIo, MessagesGoOutAsLinesAndFramesComeBackInOrder) {
    Child child("read line; echo \"$line\"; echo '{\"b\":2}'");
    json::Object message;
    message.set("a", json::Value(1));
    ASSERT_TRUE(child.io.outgoing.send(json::Value(message)));
    auto first = receive_bounded<ProviderFrame>(child.io.incoming);
    ASSERT_TRUE(first && std::holds_alternative<json::Value>(*first));
    EXPECT_EQ(std::get<json::Value>(*first), json::Value(message));
    auto second = receive_bounded<ProviderFrame>(child.io.incoming);
    ASSERT_TRUE(second && std::holds_alternative<json::Value>(*second));
    auto closed = receive_bounded<ProviderFrame>(child.io.incoming);
    ASSERT_TRUE(closed && std::holds_alternative<ClosedFrame>(*closed));
    EXPECT_EQ(std::get<ClosedFrame>(*closed).reason, "Provider protocol stream closed");
    EXPECT_TRUE(std::get<ClosedFrame>(*closed).ended);
}

TEST(ProviderIo, StderrTailKeepsTheNewestBytes) {
    Child child("seq 1 30000 >&2");
    ASSERT_TRUE(child.process.wait().ok());
    auto closed = receive_bounded<ProviderFrame>(child.io.incoming);  // stdout ends with the child
    ASSERT_TRUE(closed.has_value());
    std::string all;
    for (int i = 1; i <= 30000; ++i) all += std::to_string(i) + "\n";
    std::string tail;
    test::wait_until([&] { return (tail = child.io.stderr_tail->text()) == all.substr(all.size() - 16384); },
                     std::chrono::seconds(10), std::chrono::milliseconds(1));
    EXPECT_EQ(tail, all.substr(all.size() - 16384));
}

TEST(ProviderIo, WriteToAClosedStdinClosesTheFrames) {
    Child child("exec 0<&-; echo '{\"ready\":1}'; sleep 300");
    auto ready = receive_bounded<ProviderFrame>(child.io.incoming);
    ASSERT_TRUE(ready && std::holds_alternative<json::Value>(*ready));
    ASSERT_TRUE(child.io.outgoing.send(json::Value("hello")));
    auto closed = receive_bounded<ProviderFrame>(child.io.incoming);
    ASSERT_TRUE(closed && std::holds_alternative<ClosedFrame>(*closed));
    EXPECT_EQ(std::get<ClosedFrame>(*closed).reason, "Provider write failed: Broken pipe (os error 32)");
    EXPECT_FALSE(std::get<ClosedFrame>(*closed).ended);
    ASSERT_TRUE(child.job.stop_process_job().ok());
    auto reader_closed = receive_bounded<ProviderFrame>(child.io.incoming);
    ASSERT_TRUE(reader_closed && std::holds_alternative<ClosedFrame>(*reader_closed));
    EXPECT_EQ(std::get<ClosedFrame>(*reader_closed).reason, "Provider protocol stream closed");
}

// Once the client drops its frames, the reader stops at its next frame and
// closes stdout: the child's next line finds no reader.
TEST(ProviderIo, ReaderStopsAfterTheNextFrameOnceTheClientIsGone) {
    Child child("trap '' PIPE; while read line; do echo \"$line\" || { echo gone >&2; exit 0; }; done");
    child.io.incoming.close();
    bool gone = false;
    for (int i = 0; i < 100 && !gone; ++i) {
        ASSERT_TRUE(child.io.outgoing.send(json::Value(i)));
        gone = test::wait_until([&] { return child.io.stderr_tail->text().find("gone") != std::string::npos; },
                                std::chrono::milliseconds(100), std::chrono::milliseconds(1));
    }
    EXPECT_TRUE(gone) << child.io.stderr_tail->text();
}

TEST(ProviderIo, CommandOutputIsCutOneByteAfterSixteenKiB) {
    struct Case {
        std::string script;
        std::size_t size;
    };
    const Case cases[] = {{"head -c 20000 /dev/zero", 16385}, {"head -c 100 /dev/zero", 100}, {"true", 0}};
    for (const auto& c : cases) {
        auto job = platform::Job::create();
        platform::SpawnRequest r;
        r.executable = "/bin/sh";
        r.args = {"-c", c.script};
        r.environment = {{"PATH", "/usr/bin:/bin"}};
        r.stdout_mode = StdioMode::Pipe;
        auto child = platform::spawn_process(r, *job);
        ASSERT_TRUE(child.ok());
        auto receiver = capture_command_output(std::move(child->stdout_pipe()));
        auto bytes = receive_bounded<Result<std::string>>(receiver);
        ASSERT_TRUE(bytes && bytes->ok());
        EXPECT_EQ(bytes->value().size(), c.size) << c.script;
    }
}

TEST(ProviderIo, LaunchPipesAllThreeStreamsInAJobOfItsOwn) {
    platform::SpawnRequest r;
    r.executable = "/bin/sh";
    r.args = {"-c", "read line; echo \"$line\"; echo oops >&2"};
    r.environment = {{"PATH", "/usr/bin:/bin"}};
    auto launched = launch_provider_stdio(r, nullptr);
    ASSERT_TRUE(launched.ok()) << launched.error();
    json::Object message;
    message.set("a", json::Value(1));
    ASSERT_TRUE(launched->io.outgoing.send(json::Value(message)));
    auto echoed = receive_bounded<ProviderFrame>(launched->io.incoming);
    ASSERT_TRUE(echoed && std::holds_alternative<json::Value>(*echoed));
    EXPECT_EQ(std::get<json::Value>(*echoed), json::Value(message));
    ASSERT_TRUE(launched->child.wait().ok());
    auto closed = receive_bounded<ProviderFrame>(launched->io.incoming);
    ASSERT_TRUE(closed && std::holds_alternative<ClosedFrame>(*closed));
    test::wait_until([&] { return !launched->io.stderr_tail->text().empty(); }, std::chrono::seconds(10),
                     std::chrono::milliseconds(10));
    EXPECT_EQ(launched->io.stderr_tail->text(), "oops\n");
}

TEST(ProviderIo, LaunchFailsWhenTheProgramCannotStart) {
    platform::SpawnRequest r;
    r.executable = "/nonexistent/provider";
    EXPECT_FALSE(launch_provider_stdio(r, nullptr).ok());
}

TEST(ProviderIo, QueueWaitsWhenFullAndFailsWithoutReceiver) {
    auto [sender, receiver] = Channel<int>::make(2);
    EXPECT_TRUE(sender.try_send(1));
    EXPECT_TRUE(sender.try_send(2));
    EXPECT_FALSE(sender.try_send(3));
    EXPECT_EQ(receiver.try_receive(), 1);
    EXPECT_TRUE(sender.try_send(3));
    receiver.close();
    EXPECT_FALSE(sender.send(4));
    auto [s2, r2] = Channel<int>::make(1);
    s2.reset();
    EXPECT_EQ(r2.receive(), std::nullopt);
}

}  // namespace
}  // namespace vantoril::providers
