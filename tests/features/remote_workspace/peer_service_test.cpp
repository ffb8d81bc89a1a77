// The window's workspace network against the stand-in account and directory
// services, with frames drawn as an idle window draws them: only when asked.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <thread>

#include "account/discovery_runtime.h"
#include "account_stand_in.h"
#include "base/clock.h"
#include "directory_stand_in.h"
#include "features/remote_workspace/link_thread.h"
#include "features/remote_workspace/peer_service.h"
#include "platform/loopback.h"
#include "thread_names.h"
#include "support/run_program.h"
#include "ui/repaint.h"
#include "workspace_net/gateway_client.h"

namespace vantoril::app {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

struct IdleWindowFixture : ::testing::Test {
    test::AccountStandIn accounts{[] {
        account::ProductLoginConfig c = account::build_default_product_login_config("https://x.test", "polvane", "production");
        account::add_workspace_scopes(c);
        account::add_session_scope(c);
        return c.scopes;
    }()};
    test::DirectoryStandIn directory;
    test::FollowingBrowser browser{accounts.ca_file()};
    test::TempDir dir;
    std::shared_ptr<account::ProductLoginSession> login;
    std::shared_ptr<std::atomic<std::uint64_t>> epoch = std::make_shared<std::atomic<std::uint64_t>>(0);
    ui::RepaintScheduler repaint;

    void SetUp() override {
        account::ProductLoginConfig c =
            account::build_default_product_login_config(accounts.issuer(), "polvane", "production");
        account::add_workspace_scopes(c);
        account::add_session_scope(c);
        login = account::ProductLoginSession::create(
            c, std::make_shared<account::SessionCredentialSlot>(),
            std::make_shared<account::HttpTokenService>(account::product_http_settings(accounts.ca_file())));
        account::SignInCancellation cancellation;
        account::SignInServices s = account::system_sign_in_services();
        s.open_browser = [this](const std::string& url) { return browser.open(url); };
        ASSERT_TRUE(std::holds_alternative<account::ProductLoginSnapshot>(test::sign_in_through_browser(*login, s, cancellation)));
    }
    account::ProductApiSession session() const {
        return {login, epoch, epoch->load(), account::session_account_key(login->snapshot())};
    }
    account::DiscoveryConfig desk() {
        auto c = account::build_discovery_config(directory.origin(), "Desk", "linux", "0.1.4", directory.ca_file());
        c->transport.random = [](std::span<std::uint8_t> b) { return platform::fill_secure_random(b).ok(); };
        c->identities = std::make_shared<account::MemoryDeviceIdentityStore>();
        c->journal_path = fs::path(dir.path()) / "Desk" / "config" / "workspace-discovery.json";
        return std::move(*c);
    }

    // One frame of the window: discovery, then the workspace network.
    void frame(account::DiscoveryHandle& discovery, PeerService& peers) {
        discovery.poll_discovery_results();
        if (discovery.view().busy) repaint.request_after(50ms);
        peers.frame_step(discovery, session(), repaint);
    }
    // Frames drawn only when one was asked for, until `done` holds or 20 s pass.
    template <class Done>
    bool idle_until(account::DiscoveryHandle& discovery, PeerService& peers, Done done) {
        for (const auto until = Clock::now() + 20s; !done() && Clock::now() < until;) {
            const auto wait = repaint.take_wait(Clock::now());
            if (!wait) {
                std::this_thread::sleep_for(20ms);  // nothing asked: the window waits for input
                continue;
            }
            std::this_thread::sleep_for(*wait);
            frame(discovery, peers);
        }
        return done();
    }
};

// The desk starts hosting with nothing shared, then shares "Harbour": the host
// link takes the workspace's registration while the window draws no frame of
// its own, so that a viewer's offer for it is accepted.
TEST_F(IdleWindowFixture, TheExchangeSignInRenewsATokenWithThirtySecondsOrLessLeftBeforeItSigns) {
    const workspace_net::WorkspaceSignIn sign_in = workspace_net::workspace_sign_in(session(), {});
    auto current = [&] { return std::get<std::string>(login->current_access_token(base::now_unix_seconds())); };
    auto issue_with = [&](std::uint64_t seconds) {
        accounts.expires_in = seconds;
        ASSERT_TRUE(std::holds_alternative<account::ProductLoginSnapshot>(
            login->ensure_fresh_access(base::now_unix_seconds(), UINT64_MAX)));
    };
    struct Case {
        std::uint64_t left;  // seconds the token in hand has left
        bool renewed;
    };
    for (const Case c : {Case{3600, false}, Case{45, false}, Case{30, true}, Case{5, true}}) {
        SCOPED_TRACE(c.left);
        issue_with(c.left);
        const std::string held = current();
        accounts.expires_in = 3600;
        const int before = accounts.refreshes();
        std::optional<std::string> token;
        ASSERT_TRUE(sign_in.run_session_exchange([&](const std::string& t) { token = t; }));
        ASSERT_TRUE(token);
        EXPECT_EQ(accounts.refreshes(), before + (c.renewed ? 1 : 0));
        EXPECT_EQ(*token == held, !c.renewed);
        EXPECT_EQ(*token, current());
    }
    // A token that cannot be renewed signs nothing.
    issue_with(10);
    accounts.refresh_unavailable = true;
    bool ran = false;
    EXPECT_FALSE(sign_in.run_session_exchange([&](const std::string&) { ran = true; }));
    EXPECT_FALSE(ran);
}

TEST_F(IdleWindowFixture, AnIdleHostTakesAWorkspaceSharedAfterItsLinkStarted) {
    account::DiscoveryHandle discovery(desk());
    auto peers = make_peer_service([](const char* name) -> std::optional<std::string> {
        if (std::string_view(name) == "POLVANE_WORKSPACE_GATEWAY_URL") return "wss://127.0.0.1:9/v1/workspace-ws";
        return std::nullopt;
    });
    discovery.refresh_discovery_session(session());
    discovery.update_published_workspaces({});
    frame(discovery, *peers);
    ASSERT_TRUE(idle_until(discovery, *peers, [&] { return peers->has_host_link(); }));
    EXPECT_TRUE(peers->host_bridge().registrations().empty());

    discovery.update_published_workspaces({{"Harbour", 17}});
    frame(discovery, *peers);
    ASSERT_TRUE(idle_until(discovery, *peers, [&] { return !peers->host_bridge().registrations().empty(); }));
    ASSERT_EQ(directory.workspaces().size(), 1u);
    const auto registrations = peers->host_bridge().registrations();
    ASSERT_EQ(registrations.size(), 1u);
    EXPECT_EQ(registrations[0].first, 17u);
    EXPECT_EQ(registrations[0].second, directory.workspaces()[0].id);
    // The restarted host link hosts it, unpublished until the next republish.
    const auto hosted = peers->host_bridge().hosted_workspaces();
    ASSERT_EQ(hosted.size(), 1u);
    EXPECT_EQ(hosted[0].workspace, 17u);
    EXPECT_EQ(hosted[0].remote, directory.workspaces()[0].id);
    EXPECT_EQ(peers->host_bridge().published_generation(), std::nullopt);

    // Withdrawn again: the host link no longer serves it.
    discovery.update_published_workspaces({});
    frame(discovery, *peers);
    EXPECT_TRUE(idle_until(discovery, *peers, [&] { return peers->host_bridge().registrations().empty(); }));
    EXPECT_TRUE(peers->has_host_link());
    EXPECT_TRUE(peers->host_bridge().hosted_workspaces().empty());
}

// The directory answers the desk's next signed request as a revoked device:
// discovery shows it revoked, and the workspace network ends its links although
// the sign-in stays current.
TEST_F(IdleWindowFixture, ARevokedDeviceStopsHosting) {
    account::DiscoveryHandle discovery(desk());
    auto peers = make_peer_service([](const char* name) -> std::optional<std::string> {
        if (std::string_view(name) == "POLVANE_WORKSPACE_GATEWAY_URL") return "wss://127.0.0.1:9/v1/workspace-ws";
        return std::nullopt;
    });
    discovery.refresh_discovery_session(session());
    discovery.update_published_workspaces({{"Harbour", 17}});
    frame(discovery, *peers);
    ASSERT_TRUE(idle_until(discovery, *peers, [&] {
        return peers->has_host_link() && discovery.view().status == account::DiscoveryStatus::Ready &&
               discovery.view().refresh_offered;
    }));

    directory.revoke_next = true;
    ASSERT_TRUE(discovery.request_discovery_action({account::DiscoveryActionKind::Refresh, discovery.view().generation}));
    frame(discovery, *peers);
    ASSERT_TRUE(idle_until(discovery, *peers, [&] { return discovery.view().status == account::DiscoveryStatus::Revoked; }))
        << static_cast<int>(discovery.view().status);
    frame(discovery, *peers);
    EXPECT_FALSE(peers->has_host_link());
    EXPECT_TRUE(account::product_session_is_current(session()));
}

// The gateway address is the environment's text as given; unset or not UTF-8,
// the build's default stands.
TEST(PeerServiceGateway, TheEnvironmentsAddressOrTheDefault) {
    const auto with = [](std::optional<std::string> value) {
        return make_peer_service([value](const char* name) -> std::optional<std::string> {
            if (std::string_view(name) == "POLVANE_WORKSPACE_GATEWAY_URL") return value;
            return std::nullopt;
        });
    };
    const bool by_default = with(std::nullopt)->has_gateway();
    EXPECT_TRUE(with("wss://127.0.0.1:9/v1/workspace-ws")->has_gateway());
    EXPECT_EQ(with(std::string("wss://127.0.0.1:9/v1/\xff"))->has_gateway(), by_default);
    EXPECT_EQ(with(std::string("\xc3"))->has_gateway(), by_default);
}

// Viewer links: none before the host link; at most 16, the 17th evicting the
// first other link in key order and never the active one; an open link is reused.
// The host link and each viewer link run on threads named for them; stopping
// the links ends those threads and all they started.
TEST_F(IdleWindowFixture, LinkThreadsAreNamedForTheirSideAndEndWithTheirLinks) {
    account::DiscoveryHandle discovery(desk());
    auto peers = make_peer_service([](const char* name) -> std::optional<std::string> {
        if (std::string_view(name) == "POLVANE_WORKSPACE_GATEWAY_URL") return "wss://127.0.0.1:9/v1/workspace-ws";
        return std::nullopt;
    });
    // The system keeps "webrtc-host" and "webrtc-viewer" of the full names.
    const std::string host = os_thread_name(kHostLinkThreadName);
    const std::string viewer = os_thread_name(kViewerLinkThreadName);
    EXPECT_EQ(thread_names().count(host), 0u);
    discovery.refresh_discovery_session(session());
    discovery.update_published_workspaces({});
    frame(discovery, *peers);
    ASSERT_TRUE(idle_until(discovery, *peers, [&] { return peers->has_host_link(); }));
    // Threads a link starts carry its name on.
    EXPECT_GE(thread_names().count(host), 1u);
    EXPECT_EQ(thread_names().count(viewer), 0u);
    peers->open_remote_workspace_viewer("k00", "Workspace");
    peers->open_remote_workspace_viewer("k01", "Workspace");
    EXPECT_GE(thread_names().count(viewer), 2u);
    peers->shut_down();
    const std::multiset<std::string> after = thread_names();
    EXPECT_EQ(after.count(host), 0u) << "joined";
    EXPECT_EQ(after.count(viewer), 0u) << "joined";
}

TEST_F(IdleWindowFixture, ViewerLinksWaitForTheHostAndEvictTheFirstOtherKey) {
    account::DiscoveryHandle discovery(desk());
    auto peers = make_peer_service([](const char* name) -> std::optional<std::string> {
        if (std::string_view(name) == "POLVANE_WORKSPACE_GATEWAY_URL") return "wss://127.0.0.1:9/v1/workspace-ws";
        return std::nullopt;
    });
    peers->open_remote_workspace_viewer("k00", "Early");
    EXPECT_EQ(peers->active_key(), "");
    EXPECT_EQ(peers->active_viewer(), nullptr);

    discovery.refresh_discovery_session(session());
    discovery.update_published_workspaces({});
    frame(discovery, *peers);
    ASSERT_TRUE(idle_until(discovery, *peers, [&] { return peers->has_host_link(); }));

    const auto key = [](int i) { return std::string("k") + (i < 10 ? "0" : "") + std::to_string(i); };
    std::map<std::string, std::uint64_t> serials;
    for (int i = 0; i < 16; ++i) {
        peers->open_remote_workspace_viewer(key(i), "Workspace");
        ASSERT_EQ(peers->active_key(), key(i));
        serials[key(i)] = peers->active_serial();
    }
    // Reopening the first keeps its link and makes it active.
    peers->open_remote_workspace_viewer("k00", "Workspace");
    EXPECT_EQ(peers->active_key(), "k00");
    EXPECT_EQ(peers->active_serial(), serials["k00"]);

    peers->open_remote_workspace_viewer("k16", "Workspace");
    EXPECT_EQ(peers->active_key(), "k16");
    const std::uint64_t k16 = peers->active_serial();
    EXPECT_TRUE(k16 != 0 && k16 != serials["k00"]);
    // "k00" was active and stays; "k01" went.
    for (const char* kept : {"k00", "k02", "k15"}) {
        peers->open_remote_workspace_viewer(kept, "Workspace");
        EXPECT_EQ(peers->active_serial(), serials[kept]) << kept;
    }
    peers->open_remote_workspace_viewer("k01", "Workspace");
    EXPECT_EQ(peers->active_key(), "k01");
    EXPECT_NE(peers->active_serial(), serials["k01"]);

    peers->shut_down();
    EXPECT_EQ(peers->active_key(), "");
    EXPECT_FALSE(peers->has_host_link());
}

}  // namespace
}  // namespace vantoril::app
