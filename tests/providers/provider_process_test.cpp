#include "providers/provider_process.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <thread>
#include <variant>

#include "support/run_program.h"
#include "support/wait.h"

namespace vantoril::providers {
namespace {

json::Value request(std::uint64_t id, const char* method) {
    json::Object message;
    message.set("id", json::Value(id));
    message.set("method", method);
    return json::Value(std::move(message));
}

TEST(ProviderProcessLaunch, RefusesAMissingFolder) {
    test::TempDir folder;
    auto launched = launch_provider_process({"/bin/sh", {"-c"}}, {"cat"}, folder.path() + "/gone", {});
    ASSERT_FALSE(launched);
    EXPECT_EQ(launched.error(), "Project folder does not exist");
}

TEST(ProviderProcessLaunch, RefusesAPipeWhereTheFolderShouldBe) {
    test::TempDir folder;
    const std::string fifo = folder.path() + "/pipe";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    auto launched = launch_provider_process({"/bin/sh", {"-c"}}, {"cat"}, fifo, {});
    ASSERT_FALSE(launched);
    EXPECT_EQ(launched.error(), "Project folder is a pipe, not a folder");
}

TEST(ProviderProcessLaunch, RunsInTheFolderWithTheEnvironmentAndEndsWithItsJob) {
    test::TempDir folder;
    auto launched = launch_provider_process({"/bin/sh", {"-c"}}, {R"(echo "{\"cwd\":\"$PWD\",\"v\":\"$BRIDGE_V\"}"; sleep 100)"},
                                            folder.path(), {{"BRIDGE_V", "s3cret"}, {"EMPTY_V", ""}});
    ASSERT_TRUE(launched) << launched.error();
    ProviderProcess& p = *launched;
    EXPECT_EQ(p.redaction_secrets, std::vector<std::string>{"s3cret"});
    ASSERT_TRUE(p.child && p.job);
    std::optional<ProviderFrame> frame;
    for (int i = 0; i < 60000 && !frame; ++i) {
        frame = p.incoming.try_receive();
        if (!frame) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_TRUE(frame && std::holds_alternative<json::Value>(*frame));
    const json::Value& line = std::get<json::Value>(*frame);
    EXPECT_EQ(line.find("v")->as_string(), "s3cret");
    EXPECT_EQ(std::filesystem::canonical(std::string(line.find("cwd")->as_string())), std::filesystem::canonical(folder.path()));

    p.terminate();
    EXPECT_TRUE(p.exited);
    EXPECT_TRUE(p.job->processes().empty());
    p.terminate();  // a second call finds nothing left to end
    EXPECT_TRUE(p.exited);
    EXPECT_EQ(p.send(request(1, "x"), ProcessClock::now()).error(), "Provider process has exited");
}

// The program's own switches for a CLI reach the child but are no secrets:
// a value such as "1" is not masked wherever it appears.
TEST(ProviderProcessLaunch, SwitchesReachTheChildAndAreNotRedacted) {
    test::TempDir folder;
    auto launched = launch_provider_process({"/bin/sh", {"-c"}}, {R"(echo "{\"s\":\"$SWITCH_V\",\"v\":\"$BRIDGE_V\"}"; sleep 100)"},
                                            folder.path(), {{"BRIDGE_V", "s3cret"}}, platform::current_environment(),
                                            {{"SWITCH_V", "1"}});
    ASSERT_TRUE(launched) << launched.error();
    ProviderProcess& p = *launched;
    EXPECT_EQ(p.redaction_secrets, std::vector<std::string>{"s3cret"});
    std::optional<ProviderFrame> frame;
    test::wait_until([&] { return (frame = p.incoming.try_receive()).has_value(); });
    ASSERT_TRUE(frame && std::holds_alternative<json::Value>(*frame));
    EXPECT_EQ(std::get<json::Value>(*frame).find("s")->as_string(), "1");
    EXPECT_EQ(std::get<json::Value>(*frame).find("v")->as_string(), "s3cret");
    p.terminate();
}

TEST(ProviderProcessSend, ResumeRequestsAwaitTheirReplyUntilRefusedOrTerminated) {
    struct Case {
        const char* method;
        std::uint64_t id;
        bool receiver_open;
        std::uint64_t awaited;
        bool sent;
    };
    const Case cases[] = {
        {"session/load", 3, true, 4, true},
        {"thread/resume", UINT64_MAX, true, UINT64_MAX, true},
        {"session/prompt", 3, true, 0, true},
        {"thread/resume", 3, false, 0, false},
    };
    for (const auto& c : cases) {
        auto [out_tx, out_rx] = Channel<json::Value>::make(outgoing_queue_places);
        auto [in_tx, in_rx] = Channel<ProviderFrame>::make(incoming_queue_places);
        if (!c.receiver_open) out_rx.close();
        auto p = ProviderProcess::over_channels(std::move(out_tx), std::move(in_rx));
        auto at = ProcessClock::now();
        auto sent = p.send(request(c.id, c.method), at);
        EXPECT_EQ(sent.ok(), c.sent) << c.method;
        EXPECT_EQ(p.pending_resume_id->load(), c.awaited) << c.method;
        if (c.sent) {
            EXPECT_EQ(p.resume_sent_at, c.awaited ? std::optional(at) : std::nullopt) << c.method;
        }
        p.terminate();
        EXPECT_EQ(p.pending_resume_id->load(), 0u) << c.method;
        EXPECT_FALSE(p.resume_sent_at) << c.method;
    }
}

}  // namespace
}  // namespace vantoril::providers
