// A host terminal seen through the viewer's own link: the real document
// server samples the window's terminal, the viewer's document client
// subscribes and applies the deliveries, and the Terminals section's decoding
// replays the document into a fresh emulator, where it equals the host's
// screen, and follows the host's changes.
#include <gtest/gtest.h>

#include "document_sync/document_sources.h"
#include "document_sync/linked_host.h"
#include "features/remote_workspace/host_documents.h"
#include "features/remote_workspace/remote_terminals.h"
#include "terminal/same_screen.h"

namespace vantoril::app {
namespace {
namespace through_client {

using namespace document_sync;

constexpr std::uint64_t kTerminal = 3;

// The window's owner of one terminal, whose screen the test writes to.
class OneTerminal final : public DocumentOwner {
public:
    std::mutex mu;
    terminal::TerminalScreen screen{12, 40, terminal::kTerminalScrollbackRows};
    bool exited = false;
    std::string activity;

    bool workspace_exists(std::uint64_t workspace) override { return workspace == 5; }
    Result<void> check_access(std::uint64_t, const Document& d) override {
        const auto* t = std::get_if<Document::Terminal>(&d.value);
        if (!t || t->agent != kTerminal) return fail(FailureCode::not_found, std::string(kTerminalGone));
        return {};
    }
    Result<json::Value> build(std::uint64_t, const Document&) override {
        std::lock_guard lock(mu);
        auto copy = screen.copy();
        if (!copy.ok()) return copy.failure();
        window::TerminalDeskFacts facts;
        facts.terminal_id = kTerminal;
        facts.name = "Ledger";
        facts.exited = exited;
        facts.activity = activity;
        return terminal_screen_document(facts, 20, copy.value());
    }
    terminal::TerminalScreenCopy copy() {
        std::lock_guard lock(mu);
        return screen.copy().value();
    }
};

using vantoril::test::expect_same_screen;

TEST(RemoteTerminalReplay, TheViewersClientReplaysTheHostsScreenAndFollowsItsChanges) {
    intake_fixture::FakeWindow window;
    DocumentSources sources;
    OneTerminal owner;
    window.sampler = [&](const HostRequest& r, std::uint64_t now) {
        return sample_document_source(sources, owner, r, now);
    };
    {
        std::lock_guard lock(owner.mu);
        ASSERT_TRUE(owner.screen.feed("\x1b[32m$\x1b[0m make\r\n\x1b[1;31merror:\x1b[0m missing \x1b[7mtarget\x1b[27m"
                                      "\r\n\xE7\x95\x8C wide\x1b[?1h\x1b[?2004h"));
    }
    intake_fixture::LinkedHost host(window);
    const Document selector{Document::Terminal{kTerminal, 0}};
    window::RemoteTerminalState state;
    // Until the client holds a document that decodes to `done`.
    auto replay_until = [&](const std::function<bool()>& done) {
        return host.pump_until([&] {
            (void)host.viewer->request_document(selector);
            const RemoteDocumentsSnapshot snapshot = host.viewer->snapshot();
            auto found = snapshot.documents.find(encode_document_selector_json(selector));
            if (found == snapshot.documents.end() || !found->second) return false;
            const Result<void> refreshed = window::refresh_remote_terminal(state, found->second);
            EXPECT_TRUE(refreshed.ok()) << refreshed.error();
            return state.shown && done();
        });
    };
    ASSERT_TRUE(replay_until([] { return true; }));
    expect_same_screen(owner.copy(), *state.shown);
    EXPECT_EQ(state.rows, 12);
    EXPECT_EQ(state.cols, 40);
    EXPECT_FALSE(state.exited);

    // The host's screen changes and its process ends: the viewer follows.
    {
        std::lock_guard lock(owner.mu);
        ASSERT_TRUE(owner.screen.feed("\x1b[6;10H\x1b[44mbuilding\x1b[0m\x1b[?25l"));
        owner.exited = true;
        owner.activity = "release build";
    }
    ASSERT_TRUE(replay_until([&] { return state.exited; }));
    expect_same_screen(owner.copy(), *state.shown);
    EXPECT_EQ(state.exit_text, "Process exited");
    ASSERT_TRUE(state.activity);
    EXPECT_EQ(state.activity->edited, "release build");
}

}  // namespace through_client
}  // namespace
}  // namespace vantoril::app
