// A host conversation longer than one page, seen through the viewer's own
// link: the real document server publishes the window's console, the viewer
// holds its newest page, and each "Load older messages" request brings the
// page before the oldest row held, until the host has no older rows.
#include <gtest/gtest.h>

#include <mutex>

#include "conversation/console_state.h"
#include "document_sync/document_sources.h"
#include "document_sync/linked_host.h"
#include "features/remote_workspace/host_agent_documents.h"
#include "features/remote_workspace/remote_workspace_sections.h"

namespace vantoril::app {
namespace {
namespace conversation_paging {

using namespace document_sync;

constexpr std::uint64_t kAgent = 10;

// The window's owner of one agent console.
class OneConsole final : public DocumentOwner {
public:
    std::mutex mu;
    conversation::StructuredConsole console = conversation::new_conversation_state();

    bool workspace_exists(std::uint64_t workspace) override { return workspace == 5; }
    Result<void> check_access(std::uint64_t, const Document& d) override {
        const auto* c = std::get_if<Document::Conversation>(&d.value);
        if (!c || c->agent != kAgent) return fail(FailureCode::not_found, std::string(kAgentNotInWorkspace));
        return {};
    }
    Result<json::Value> build(std::uint64_t, const Document&) override { return fail("not built here"); }
    std::optional<std::uint64_t> console_instance(std::uint64_t, const Document&) override {
        std::lock_guard lock(mu);
        return console.uid;
    }
    Result<void> publish_console(DocumentSource& source, std::uint64_t, const Document&) override {
        std::lock_guard lock(mu);
        SourceConsoleStore store(source);
        return conversation::publish_console_documents(console, store);
    }
};

std::vector<std::string> outputs(const json::Value& conversation) {
    std::vector<std::string> out;
    for (const auto& [who, text] : window::remote_transcript_rows(&conversation)) out.push_back(text);
    return out;
}

TEST(RemoteConversationPaging, OlderPagesLoadUntilTheHostHasNoOlderRows) {
    intake_fixture::FakeWindow window;
    DocumentSources sources;
    OneConsole owner;
    std::vector<std::string> expected;
    for (int i = 0; i < 70; ++i) {
        expected.push_back("message " + std::to_string(i));
        conversation::append_agent_message_row(owner.console, expected.back());
    }
    window.sampler = [&](const HostRequest& r, std::uint64_t now) {
        return sample_document_source(sources, owner, r, now);
    };
    intake_fixture::LinkedHost host(window);
    const Document selector{Document::Conversation{kAgent}};
    std::shared_ptr<const json::Value> held;
    std::optional<window::RemoteClock::time_point> asked_at;
    // Until the viewer holds a conversation for which `done` holds; like the
    // page, the test asks for it once a second.
    auto hold_until = [&](const std::function<bool(const json::Value&)>& done) {
        return host.pump_until([&] {
            if (window::remote_refresh_due(asked_at, window::RemoteClock::now(), true)) {
                EXPECT_TRUE(host.viewer->request_document(selector));
            }
            const RemoteDocumentsSnapshot snapshot = host.viewer->snapshot();
            auto found = snapshot.documents.find(encode_document_selector_json(selector));
            if (found == snapshot.documents.end() || !found->second) return false;
            held = found->second;
            return done(*held);
        });
    };
    ASSERT_TRUE(hold_until([](const json::Value& c) { return !outputs(c).empty(); }));
    std::size_t rows = outputs(*held).size();
    EXPECT_LT(rows, expected.size());
    EXPECT_TRUE(window::remote_conversation_has_older(held.get()));

    int pages = 0;
    while (window::remote_conversation_has_older(held.get())) {
        ASSERT_LT(++pages, 10);
        const Result<void> asked = host.viewer->request_older_page(selector);
        ASSERT_TRUE(asked.ok()) << asked.error();
        ASSERT_TRUE(hold_until([&](const json::Value& c) { return outputs(c).size() > rows; })) << "page " << pages;
        const std::vector<std::string> now = outputs(*held);
        // Each page is older than what was held, which stays as it was.
        ASSERT_TRUE(std::equal(now.begin(), now.end(), expected.end() - static_cast<std::ptrdiff_t>(now.size())));
        rows = now.size();
    }
    EXPECT_GE(pages, 2);
    EXPECT_EQ(outputs(*held), expected);
    const Result<void> none = host.viewer->request_older_page(selector);
    ASSERT_FALSE(none.ok());
    EXPECT_EQ(none.error(), kNoOlderMessages);

    // A new row still arrives after all the pages.
    {
        std::lock_guard lock(owner.mu);
        conversation::append_agent_message_row(owner.console, "message 70");
    }
    ASSERT_TRUE(hold_until([](const json::Value& c) { return outputs(c).size() == 71; }));
    EXPECT_EQ(outputs(*held).back(), "message 70");
    EXPECT_EQ(outputs(*held).front(), "message 0");
}

}  // namespace conversation_paging
}  // namespace
}  // namespace vantoril::app
