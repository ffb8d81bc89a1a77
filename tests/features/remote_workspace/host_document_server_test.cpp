// A viewer reads the host's agent documents through its document server over
// an in-process link, as a connected session would.
#include <gtest/gtest.h>

#include "commands/refusing_effects.h"
#include "desks/listed_desks.h"
#include "conversation/console_state.h"
#include "document_sync/document_server.h"
#include "document_sync/host_request_intake.h"
#include "document_sync/in_process_link.h"
#include "features/remote_workspace/host_documents.h"
#include "features/remote_workspace/host_intake.h"
#include "json/writer.h"
#include "support/files.h"
#include "support/run_program.h"
#include "support/wait.h"

namespace vantoril::app {
namespace {
namespace host_server {

using namespace document_sync;

// The same two strings stand in the authority given to the server and in the catch-up request that
// opens the session, so all three have to change together.
const StreamBinding kBinding{"rw", "inc-1"};

using ListedDesks = vantoril::test::ListedDesks<vantoril::test::RefusingEffects>;

// Harbour (id 5) has Scout (agent 10) with a conversation; Dock (id 6) has
// agent 11.
struct SharedHost {
    storage::Settings settings;
    ListedDesks desks;
    window::AgentSessionState scout;
    DocumentSources sources;
    DocumentSnapshotCache pages;
    IntakeState intake;
    std::shared_ptr<HostRequestChannel> channel = std::make_shared<HostRequestChannel>(64);
    std::shared_ptr<RecordStreamSource> records = std::make_shared<RecordStreamSource>();
    std::uint64_t clock = wall_clock_ms();  // the intake checks authority on the wall clock
    intake_fixture::InProcessLink link;
    // Declared last, so it is destroyed first: its callbacks read `clock` through `this`, and it
    // was built over `link`. For the same reason a SharedHost must stay where it was constructed;
    // a moved one would leave the callbacks and the pointer to `scout` aimed at the old object.
    std::unique_ptr<DocumentServer> server;

    SharedHost() {
        for (std::uint64_t id : {5u, 6u}) {
            storage::Workspace w;
            w.id = storage::WorkspaceId{id};
            w.groups = {"Build"};
            // Workspace 5 gets room 25 and workspace 6 gets room 26. The agents below repeat the
            // sum for `room_id`, so each one sits in the single room of its own workspace.
            w.group_ids = {storage::GroupId{20 + id}};
            w.seats = {4};
            settings.workspaces.push_back(w);
        }
        for (auto [agent, workspace] : {std::pair{10u, 5u}, {11u, 6u}}) {
            window::AgentDeskFacts a;
            a.agent_id = agent;
            a.workspace_id = storage::WorkspaceId{workspace};
            a.room_id = storage::GroupId{20 + workspace};
            // Both desks carry the same name, so a test can tell the agents apart by id alone.
            a.name = "Scout";
            desks.listed.agents.push_back(a);
        }
        scout.console.display_name = "Scout";
        conversation::append_agent_message_row(scout.console, "The build passes on this host.");
        // Agent 11 is listed as a desk but has no session state here; agent 10's entry points at
        // the member above, not at a copy.
        desks.states = {{10, &scout}};
        records->stream.binding = kBinding;
        DocumentServerSetup s;
        // The authority covers workspace 5 and ends 3'600'000 ms, one hour, after the clock value
        // taken at construction. The numbers for agent and workspace in the tests rest on this 5:
        // agent 10 is inside it, agent 11 is not.
        s.authority = CommandAuthority{"alice", "laptop", "rw", "inc-1", 5, clock + 3'600'000};
        // Reads the member on every call, so time stands still for the server until a test changes
        // `clock`.
        s.now_ms = [this] { return clock; };
        s.expiry_ms = [this] { return clock + 3'600'000; };
        s.sign_in_current = [] { return true; };
        s.session = std::make_shared<SessionLiveness>();
        s.requests = channel;
        s.records = records;
        server = std::make_unique<DocumentServer>(std::move(s), link);
    }

    // One window frame: the intake answers through the host's documents.
    bool frame() {
        window::CommandEffects& effects = desks.effects;
        HostIntakeWindow::Context c;
        c.desks = &desks;
        c.settings = &settings;
        // A fresh HostDocuments is made for each request, while `sources` and `pages` belong to
        // the fixture and so carry over from one frame to the next. The captures by reference hold
        // because the window lives no longer than this call.
        c.sample = [&](const HostRequest& request, std::uint64_t now) {
            HostDocuments documents(settings, desks, effects);
            return sample_document_source(sources, documents, request, now);
        };
        c.read = [&](const HostRequest& request, std::uint64_t now) {
            HostDocuments documents(settings, desks, effects);
            return read_host_document_page(documents, pages, request, now);
        };
        HostIntakeWindow window(std::move(c));
        // The intake has to run before the server looks for replies: it takes the requests waiting
        // in the channel and answers them, and only then is there something for `on_host_replies`
        // to pass on to the link.
        handle_remote_viewer_commands(window, intake, *channel);
        return server->on_host_replies();
    }

    // A page read and the host's one reply to it.
    std::optional<Reply> read(const std::string& id, Document document) {
        PageRequest request;
        request.document = std::move(document);
        request.limit = kPageSize;
        // The request takes the whole path: it is written as a client message, accepted by the
        // server, answered in one frame and picked up from the link. A false result from the
        // server at either step ends the read with no reply, which the callers catch with
        // ASSERT_TRUE.
        if (!server->on_viewer_message(write_client_control(ClientControl{ClientControl::Read{id, request}})))
            return std::nullopt;
        if (!frame()) return std::nullopt;
        // Clock replies may share the link with the answer, so they are passed over, as is
        // anything that does not read as a reply. If more than one other reply were sent, the last
        // would be returned.
        std::optional<Reply> out;
        for (const std::string& sent : link.take_sent())
            if (auto r = read_reply(sent); r.ok() && !std::holds_alternative<Reply::HostClock>(r.value().value))
                out = r.value();
        return out;
    }
};

std::string page_text(const Reply& reply) {
    const auto* page = std::get_if<Reply::DocumentPage>(&reply.value);
    // A reply that is no page is returned in its written form, so a failed comparison shows the
    // refusal instead of an empty text.
    if (!page) return write_reply(reply);
    return std::string(page->page.bytes.begin(), page->page.bytes.end());
}

TEST(HostDocumentServer, AViewerReadsAnAgentsDocumentsOnlyInItsOwnWorkspace) {
    SharedHost host;
    ASSERT_TRUE(host.server->send_opening_clock());
    ASSERT_TRUE(host.server->open(write_stream_message(StreamMessage{CatchupRequest{kBinding, 0}})));
    // Throws away whatever the opening clock and the catch-up put on the link, so the first read
    // starts from an empty one.
    host.link.take_sent();

    auto conversation = host.read("r-1", Document{Document::Conversation{10}});
    ASSERT_TRUE(conversation);
    EXPECT_NE(page_text(*conversation).find("The build passes on this host."), std::string::npos)
        << page_text(*conversation);
    auto approvals = host.read("r-2", Document{Document::Approvals{10}});
    ASSERT_TRUE(approvals);
    EXPECT_EQ(page_text(*approvals), "[]");
    auto diagnostics = host.read("r-3", Document{Document::Diagnostics{10}});
    ASSERT_TRUE(diagnostics);
    EXPECT_EQ(page_text(*diagnostics), R"({"diagnostics":""})");
    auto provider = host.read("r-4", Document{Document::Provider{10}});
    ASSERT_TRUE(provider);
    EXPECT_NE(page_text(*provider).find(R"("revision":)"), std::string::npos);

    // Agent 11 is on this host, in another workspace.
    for (Document other : {Document{Document::Conversation{11}}, Document{Document::Approvals{11}},
                           Document{Document::Provider{11}}, Document{Document::Image{11, "a.png"}}}) {
        // The id can be used four times because each read is answered before the next is sent. The
        // refusal is the same for all four kinds of document, and its text does not tell the
        // viewer that agent 11 exists in workspace 6.
        auto refused = host.read("r-5", other);
        ASSERT_TRUE(refused);
        EXPECT_EQ(*refused, (Reply{Reply::DocumentRefused{"r-5", "Agent is no longer in this workspace"}}));
    }
}

// The host answers a viewer's git views from the refreshing cache: the first
// answer is the placeholder at once, and git's result follows.
TEST(HostDocumentServer, GitViewsComeFromTheCacheWithoutWaitingForGit) {
    test::TempDir tmp;
    const std::string repo = tmp.path() + "/repo";
    std::filesystem::create_directories(repo);
    ASSERT_EQ(test::run_program({"/usr/bin/env", "git", "-C", repo, "init", "-q"}).exit_code, 0);
    test::write_file(repo + "/notes.txt", "fresh\n");
    SharedHost host;
    host.settings.workspaces[0].directory = repo;
    HostDocuments documents(host.settings, host.desks, host.desks.effects);
    // Each view is cached on its own, so both must go through the same two stages: a first build
    // that succeeds with `loading` true, then later builds that carry git's result.
    for (const Document& view : {Document{Document::GitChanges{}}, Document{Document::GitDiff{"notes.txt"}}}) {
        auto first = documents.build(5, view);
        ASSERT_TRUE(first.ok()) << first.error();
        EXPECT_TRUE(first.value().find("loading")->as_bool()) << json::write_compact(first.value());
        std::string last;
        // Every poll builds the view again, since that is how a finished result becomes visible. A
        // failed build counts as not ready yet, and `last` keeps the latest text for the failure
        // message.
        EXPECT_TRUE(test::wait_until([&] {
            auto built = documents.build(5, view);
            if (!built.ok()) return false;
            last = json::write_compact(built.value());
            return !built.value().find("loading")->as_bool();
        })) << last;
        EXPECT_NE(last.find(R"("path":"notes.txt","status":"??")"), std::string::npos) << last;
    }
}

// The plugins' host runs terminal 900 of workspaces 7 and 8.
struct PluginTerminalHooks final : core::HostDocumentHooks {
    Result<json::Value> connections_document(std::uint64_t) override { return json::Value(); }
    std::optional<core::HostConnectionResult> start_connection_operation(std::uint64_t,
                                                                         const workspace_net::Action::Connection&,
                                                                         const std::string&) override {
        return std::nullopt;
    }
    std::vector<core::HostConnectionResult> take_connection_results() override { return {}; }
    bool runs_plugin_terminal(std::uint64_t workspace, std::uint64_t terminal) override {
        // Workspace 8 is claimed on purpose although the test's settings hold only 7: a yes from
        // the hooks alone must not be enough.
        return (workspace == 7 || workspace == 8) && terminal == 900;
    }
};

TEST(HostDocumentEncoding, AWorkspaceDocumentIsItsCompactTextAndAGoneWorkspaceIsRefused) {
    SharedHost host;
    window::CommandEffects& effects = host.desks.effects;
    HostDocuments documents(host.settings, host.desks, effects);
    const Document workspace{Document::Workspace{}};
    auto built = documents.build(5, workspace);
    ASSERT_TRUE(built.ok()) << built.error();
    auto text = encode_workspace_document(documents, 5, workspace);
    ASSERT_TRUE(text.ok()) << text.error();
    // The encoder makes its own build of the document, so this also needs two builds of an
    // unchanged host to give the same text.
    EXPECT_EQ(text.value(), json::write_compact(built.value()));

    auto gone = encode_workspace_document(documents, 99, workspace);
    ASSERT_FALSE(gone.ok());
    EXPECT_EQ(gone.error(), "Workspace is no longer available");
}

TEST(HostIntakeTargets, APluginsTerminalIsATargetOfItsOwnWorkspaceOnly) {
    storage::Settings settings;
    storage::Workspace harbour;
    harbour.id = storage::WorkspaceId{7};
    settings.workspaces.push_back(harbour);
    PluginTerminalHooks hooks;
    HostIntakeWindow::Context c;
    // Only the settings and the hooks are set; the targets asked for here have to come from these
    // two, with no desks in the context.
    c.settings = &settings;
    c.hooks = &hooks;
    HostIntakeWindow window(std::move(c));
    const WorkspaceTargets targets = window.workspace_targets();
    ASSERT_TRUE(targets.has_terminal);
    // Terminal 900 of workspace 7 passes both conditions: the settings hold the workspace and the
    // hooks run the terminal. Terminal 901 fails at the hooks, and workspace 8 fails at the
    // settings.
    EXPECT_TRUE(targets.has_terminal(7, 900));
    EXPECT_FALSE(targets.has_terminal(7, 901));
    // A workspace the host no longer holds has no terminals.
    EXPECT_FALSE(targets.has_terminal(8, 900));
}

// A full registry makes room for a new view by evicting the source idle the
// longest, not the first in key order, and refuses while every source is busy.
TEST(HostDocumentSources, ANewViewEvictsTheLongestIdleSource) {
    test::TempDir tmp;
    SharedHost host;
    host.settings.remote_administration = true;
    const std::uint64_t now = 50'000'000;
    // Fills the registry to its limit of 32 with the keys k10 to k41. Two digits throughout keep
    // text order equal to number order, so k10 is the first key.
    for (int i = 0; i < 32; ++i) {
        DocumentSource source;
        source.last_use_ms = now - 1'000;
        host.sources.sources.emplace("k" + std::to_string(10 + i), std::move(source));
    }
    HostRequest request;
    request.kind = HostRequest::Kind::Sync;
    request.id = "ds-1";
    request.sample.document = Document{Document::Folders{tmp.path()}};
    request.authority = CommandAuthority{"alice", "laptop", "rw", "inc-1", 5, now + 600'000};
    HostDocuments documents(host.settings, host.desks, host.desks.effects);

    // Each source was used 1'000 ms ago, which still counts as busy, so nothing may be evicted and
    // the new view is refused with the registry unchanged.
    const SyncSample refused = sample_document_source(host.sources, documents, request, now);
    EXPECT_EQ(refused.refusal, std::optional<std::string>("Host document source limit; close inactive views and retry"));
    EXPECT_EQ(host.sources.sources.size(), 32u);

    // k10 has now been idle for 10 seconds and k11 for 20. Evicting by key order would drop k10,
    // evicting by idle time drops k11, so the two rules give different results.
    host.sources.sources["k10"].last_use_ms = now - 10'000;
    host.sources.sources["k11"].last_use_ms = now - 20'000;
    const SyncSample served = sample_document_source(host.sources, documents, request, now);
    EXPECT_FALSE(served.refusal) << *served.refusal;
    EXPECT_TRUE(served.batch);
    // One source went out and the new view came in: 32 - 1 + 1 = 32.
    EXPECT_EQ(host.sources.sources.size(), 32u);
    EXPECT_TRUE(host.sources.sources.contains("k10"));
    EXPECT_FALSE(host.sources.sources.contains("k11"));
}

}  // namespace host_server
}  // namespace
}  // namespace vantoril::app
