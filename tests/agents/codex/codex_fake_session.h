#pragma once
// A Codex session whose pipes end in the test: frames are fed in and the
// written messages read back; the clock is the test's.
#include <memory>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "agents/codex/codex_session.h"
#include "support/json_text.h"
#include "tools/tool_catalogue.h"

namespace vantoril::test {

struct FakeCodex {
    providers::Channel<json::Value>::Receiver written;
    providers::Channel<providers::ProviderFrame>::Sender frames;
    std::unique_ptr<agents::CodexSession> session;
    std::shared_ptr<agents::CodexClock::time_point> clock =
        std::make_shared<agents::CodexClock::time_point>(agents::CodexClock::now());

    // The session is handed the app's tool catalogue.
    explicit FakeCodex(const platform::VariableList& prepared = {}, std::string project_dir = "/project") {
        auto [out_sender, out_receiver] = providers::Channel<json::Value>::make(providers::outgoing_queue_places);
        auto [in_sender, in_receiver] =
            providers::Channel<providers::ProviderFrame>::make(providers::incoming_queue_places * 64);
        written = std::move(out_receiver);
        frames = std::move(in_sender);
        auto opened = agents::open_codex_session(
            providers::ProviderProcess::over_channels(std::move(out_sender), std::move(in_receiver)), project_dir,
            prepared, tools::build_quarryden_tool_catalogue());
        EXPECT_TRUE(opened) << opened.error();
        session = std::move(*opened);
        session->now = [c = clock] { return *c; };
        session->started_at = *clock;
    }

    agents::CodexSession& s() { return *session; }

    // Every message written so far.
    std::vector<json::Value> take_written() {
        std::vector<json::Value> out;
        while (auto v = written.try_receive()) out.push_back(std::move(*v));
        return out;
    }
    std::vector<std::string> written_methods() {
        std::vector<std::string> out;
        for (auto& v : take_written()) {
            const json::Value* m = v.find("method");
            out.push_back(m && m->is_string() ? m->as_string() : "<reply>");
        }
        return out;
    }
    void feed(std::string_view text) { ASSERT_TRUE(frames.try_send(parse_json(text))); }
    void feed_and_poll(std::string_view text) {
        feed(text);
        poll_codex_session(s());
    }
    // Answers initialize and the account reads of a local session.
    void make_ready() {
        feed_and_poll(R"({"id":1,"result":{"userAgent":"x"}})");
        take_written();
        take_codex_transcript_entries(s());
        ASSERT_TRUE(s().state);
    }
    // A ready session with thread "t1".
    void make_threaded() {
        make_ready();
        ASSERT_TRUE(start_codex_thread(s(), "", false));
        std::uint64_t id = s().next_request_id - 1;
        feed_and_poll(R"({"id":)" + std::to_string(id) + R"(,"result":{"thread":{"id":"t1"}}})");
        take_written();
        ASSERT_EQ(s().thread_id, "t1");
    }
};

}  // namespace vantoril::test
