// The two programs of the sharing tests, each in a private network namespace:
// the desk in one, the laptop in the other, joined by a veth pair that
// carries the peer link, with the stand-in services reached through relays on
// each namespace's loopback. An nftables rule cuts the link (all UDP dropped;
// the services' TCP keeps going). The laptop sends lines into the desk's
// terminal before, during and after a 10 s outage, which the link rides out
// (the viewer says "Reconnecting…" once the path is silent, then "Connected");
// then a longer one ends the link with a line sent during it: the viewer shows
// "Reconnecting…" over its last synchronized view, the line waiting in its
// field, comes back by itself and the line runs then. Last the desk is killed
// and started again: the viewer takes the new incarnation once it is
// announced; and the viewer is killed while a line waits for its receipt,
// which comes back into its field when the viewer starts again and runs once
// sent. Every line reaches the desk's process once, in order. Needs
// root, iproute2 and nftables; without them the test fails and says so.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <mutex>
#include <optional>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "account_drive.h"
#include "fault_namespaces.h"
#include "json/value.h"
#include "json/writer.h"
#include "sharing_fixture.h"
#include "shell/window_chrome.h"
#include "support/files.h"
#include "support/secret_service.h"
#include "ui/chrome.h"
#include "ui/palette.h"
#include "window_drive.h"

namespace vantoril {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Listens on 127.0.0.1 at each port inside a namespace and joins every
// connection to the same port on this process's own loopback.
class LoopbackRelay {
public:
    LoopbackRelay(const std::string& name, const std::set<int>& ports) {
        if (::pipe(stop_) != 0) return;
        {
            fault_net::InNamespace in(name);
            if (!in.entered()) return;
            for (int port : ports) {
                const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
                sockaddr_in address{};
                address.sin_family = AF_INET;
                address.sin_port = htons(static_cast<std::uint16_t>(port));
                address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
                if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
                    ::listen(fd, 16) != 0)
                    return;
                listeners_.emplace_back(fd, port);
            }
        }
        ok_ = true;
        // Made here, so that the outward sockets it opens are on this process's loopback.
        acceptor_ = std::thread([this] { accept_all(); });
    }
    ~LoopbackRelay() {
        if (stop_[1] >= 0) (void)!::write(stop_[1], "x", 1);
        if (acceptor_.joinable()) acceptor_.join();
        std::vector<std::thread> pumps;
        {
            std::lock_guard lock(mu_);
            pumps.swap(pumps_);
        }
        for (auto& pump : pumps) pump.join();
        for (auto [fd, port] : listeners_) ::close(fd);
        for (int fd : stop_)
            if (fd >= 0) ::close(fd);
    }
    bool ok() const { return ok_; }

private:
    void accept_all() {
        std::vector<pollfd> fds{{stop_[0], POLLIN, 0}};
        for (auto [fd, port] : listeners_) fds.push_back({fd, POLLIN, 0});
        while (::poll(fds.data(), fds.size(), -1) >= 0 && !(fds[0].revents & POLLIN)) {
            for (std::size_t k = 1; k < fds.size(); ++k) {
                if (!(fds[k].revents & POLLIN)) continue;
                const int inner = ::accept4(fds[k].fd, nullptr, nullptr, SOCK_CLOEXEC);
                if (inner < 0) continue;
                const int outer = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
                sockaddr_in address{};
                address.sin_family = AF_INET;
                address.sin_port = htons(static_cast<std::uint16_t>(listeners_[k - 1].second));
                address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
                if (outer < 0 || ::connect(outer, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
                    ::close(inner);
                    if (outer >= 0) ::close(outer);
                    continue;
                }
                std::lock_guard lock(mu_);
                pumps_.emplace_back([this, inner, outer] { pump(inner, outer); });
            }
        }
    }
    // Copies both ways until either side ends or the relay stops.
    void pump(int a, int b) {
        pollfd fds[] = {{a, POLLIN, 0}, {b, POLLIN, 0}, {stop_[0], POLLIN, 0}};
        char buffer[16384];
        bool open = true;
        while (open && ::poll(fds, 3, -1) >= 0 && !(fds[2].revents & POLLIN)) {
            for (int k = 0; k < 2 && open; ++k) {
                if (!(fds[k].revents & (POLLIN | POLLHUP | POLLERR))) continue;
                const ssize_t got = ::read(fds[k].fd, buffer, sizeof buffer);
                open = got > 0;
                for (ssize_t sent = 0; open && sent < got;) {
                    const ssize_t wrote = ::write(fds[1 - k].fd, buffer + sent, static_cast<std::size_t>(got - sent));
                    open = wrote > 0;
                    sent += wrote > 0 ? wrote : 0;
                }
            }
        }
        ::close(a);
        ::close(b);
    }

    int stop_[2] = {-1, -1};
    bool ok_ = false;
    std::vector<std::pair<int, int>> listeners_;  // socket, port
    std::thread acceptor_;
    std::mutex mu_;
    std::vector<std::thread> pumps_;
};

// The loopback ports named in the programs' environment (the stand-ins' addresses).
std::set<int> stand_in_ports(const std::map<std::string, std::string>& env) {
    std::set<int> ports;
    const std::regex loopback_port(R"(127\.0\.0\.1:([0-9]+))");
    for (const auto& [key, value] : env)
        for (std::sregex_iterator it(value.begin(), value.end(), loopback_port), end; it != end; ++it)
            if (const int port = std::stoi((*it)[1]); port > 0) ports.insert(port);
    return ports;
}

class SharingOverAnOutageEndToEnd : public test::WorkspaceSharingTest {
protected:
    fault_net::Namespaces net;
};

constexpr const char* kAllUdpDropped = "meta l4proto udp drop";

TEST_F(SharingOverAnOutageEndToEnd, LinesSentAroundOutagesReachTheDesksTerminalOnceAndTheViewerComesBack) {
    const std::string missing = net.make();
    ASSERT_TRUE(missing.empty()) << "this machine cannot make the fault: " << missing;
    ASSERT_TRUE(test::require_secret_service());
    use_stand_ins();
    const std::set<int> ports = stand_in_ports(env_);
    ASSERT_GE(ports.size(), 3u) << "the account, directory and gateway stand-ins";
    LoopbackRelay desk_relay(net.name('a'), ports), laptop_relay(net.name('b'), ports);
    ASSERT_TRUE(desk_relay.ok() && laptop_relay.ok()) << "the relays to the stand-ins could not listen";

    // The desk's terminal "Ledger" copies what it reads into typed.txt.
    const fs::path typed = root_ / "typed.txt";
    test::Drive desk;
    json::Array args;
    args.emplace_back("-c");
    args.emplace_back("cat > '" + typed.string() + "'");
    env_["VANTORIL_TEST_PEER_BIND_ADDRESSES"] = std::string(fault_net::Namespaces::kAddressA) + ":0";
    std::unique_ptr<test::BackgroundProgram> host;
    {
        // The desk's programs start in its namespace; the one that runs on stays there.
        fault_net::InNamespace in(net.name('a'));
        ASSERT_TRUE(in.entered());
        host = start_sharing_desk(
            R"({"version": 1, "workspaces": [{"name": "Harbour", "directory": "/tmp", "groups": ["Docks"]}]})", desk,
            R"({"remote_administration": true,
                "profiles": [{"id": 0, "own_history": false, "account_id": null, "name": "Ledger", "workspace": 0,
                              "group": 0, "executable": "/bin/sh", "args": )" +
                json::write_compact(json::Value(std::move(args))) + R"(, "startup": true}]})");
    }
    EXPECT_EQ(desk.program_code, 0) << desk.err;
    ASSERT_TRUE(host);
    const std::map<std::string, std::string> desk_env = env_;
    const fs::path desk_journal = desk_root / "profile" / "config" / "workspace-discovery.json";

    become_laptop();
    env_["VANTORIL_TEST_PEER_BIND_ADDRESSES"] = std::string(fault_net::Namespaces::kAddressB) + ":0";
    const test::RemoteTerminalSpots spots = test::remote_terminal_spots();
    const ui::Vec2 line_field{spots.left + 80.0f, spots.line_top + spots.frame_height / 2.0f};

    // The status band's first line, "Remote · " and the link's text: only the
    // longer "Reconnecting…" text reaches past the end of "Connected directly".
    test::TextMeasure text;
    ASSERT_TRUE(text.ok());
    const window::FrameLayout remote = window::frame_layout(test::kScreen, true);
    const float band_top = std::max(remote.central.top + 80.0f, remote.central.bottom - 104.0f + window::kRemoteWindowTitleHeight) + 4.0f + 10.0f;
    const float label_left = remote.central.left + 16.0f;
    const ui::Rect past_connected{label_left + text.toolkit_width("Remote \u00b7 Connected directly") + 12.0f, band_top,
                                  label_left + text.toolkit_width("Remote \u00b7 Reconnecting\u2026 Last synchronized view"),
                                  band_top + text.font_size() + 2.0f};
    const ui::Rect connected_text{label_left, band_top, past_connected.left - 12.0f, band_top + text.font_size() + 2.0f};
    auto reconnecting = [&](const ui::RgbaImage& shot) { return test::count_near(shot, past_connected, ui::TEXT, 80) > 30; };
    auto connected = [&](const ui::RgbaImage& shot) {
        return !reconnecting(shot) && test::count_near(shot, connected_text, ui::TEXT, 80) > 30;
    };

    // The line's text in the field: it stays there until the host's receipt
    // comes, so the next line is typed only once the field is empty again.
    const float control_side = std::clamp(spots.frame_height, 18.0f, 30.0f);
    const ui::Rect written{spots.left + 2.0f, spots.line_top + 2.0f,
                           spots.left + spots.field_width - 3.0f - control_side - 12.0f,
                           spots.line_top + spots.frame_height - 2.0f};
    auto field_text = [&](const ui::RgbaImage& shot) { return test::count_near(shot, written, ui::TEXT, 40); };
    auto taken = [&](const std::string& name) {
        return test::watch_screen([&](const ui::RgbaImage& shot) { return field_text(shot) <= 2; }, name + "-taken");
    };
    // Steps that act on the network: the check runs once the window has drawn.
    std::optional<Clock::time_point> cut_at;
    bool rules_set = true;
    auto cut = [&](std::string name) {
        return test::watch_screen([&](const ui::RgbaImage&) {
            rules_set &= net.set_rule(kAllUdpDropped);
            cut_at = Clock::now();
            return true;
        }, std::move(name));
    };
    std::optional<Clock::time_point> restored_at;
    auto restore = [&](std::string name) {
        return test::watch_screen([&](const ui::RgbaImage&) {
            rules_set &= net.set_rule("");
            restored_at = Clock::now();
            return true;
        }, std::move(name));
    };
    // Waits until the desk's terminal wrote `line`, and notes how long after `since` it was.
    std::map<std::string, double> written_after_ms;
    auto line_written = [&](const std::string& line, std::optional<Clock::time_point>& since, std::string name) {
        return test::watch_screen([&, line](const ui::RgbaImage&) {
            if (test::read_file(typed).find(line + "\n") == std::string::npos) return false;
            if (since) written_after_ms[line] = std::chrono::duration<double, std::milli>(Clock::now() - *since).count();
            return true;
        }, std::move(name));
    };
    // Within a 10 s outage the laptop's label says the path is silent.
    bool silence_shown = false;
    auto ten_seconds_on = [&](std::string name) {
        return test::watch_screen([&](const ui::RgbaImage& shot) {
            silence_shown |= reconnecting(shot);
            return cut_at && Clock::now() >= *cut_at + 10s;
        }, std::move(name));
    };
    std::atomic<int> offers_after_short_outage{-1};
    bool shown_reconnecting = false;
    auto note_offers = [&](std::string name) {
        return test::watch_screen([&](const ui::RgbaImage&) {
            offers_after_short_outage = gateway.count("offer");
            return true;
        }, std::move(name));
    };
    // The viewer synchronized again over a new link, and says so in the window:
    // in its label, or, once a fourth outcome line has scrolled the label out
    // of the status band, by the host's receipt emptying the line field.
    auto synchronized_again = [&](const ui::RgbaImage& shot) {
        const std::string err = test::read_file(root_ / "program.err");
        const std::string line = "Workspace viewer: synchronized with the host";
        const auto first = err.find(line);
        return first != std::string::npos && err.find(line, first + line.size()) != std::string::npos &&
               (connected(shot) || field_text(shot) <= 2);
    };
    auto send = [&](const std::string& line, const std::string& name) {
        return std::vector<test::Step>{test::click(line_field, name + "-field"), test::type_text(line, name + "-typed"),
                                       test::click(spots.send_line, name + "-sent")};
    };
    std::vector<test::Step> steps = test::open_shared_harbour();
    for (test::Step step : {test::click(spots.terminals_label, "terminals"), test::click(spots.ledger_label, "ledger"),
                            test::click(spots.ledger_label, "chosen")})
        steps.push_back(std::move(step));
    auto add = [&](std::vector<test::Step> more) {
        for (auto& step : more) steps.push_back(std::move(step));
    };
    // A 10 s outage with a line before, one during and one after it.
    add(send("before", "before"));
    add({test::wait_for_text("../typed.txt", "before", "before-written"), taken("before"), cut("cut")});
    add(send("during", "during"));
    add({ten_seconds_on("outage"), restore("restored")});
    add({line_written("during", restored_at, "during-written"), taken("during"),
         test::watch_screen(connected, "connected-again"), note_offers("short-outage-over")});
    add(send("after", "after"));
    add({test::wait_for_text("../typed.txt", "after", "after-written"), taken("after")});
    // Long enough that the link fails, with a line sent as it begins: the
    // viewer shows "Reconnecting…" until the path is back, then the line runs.
    add({cut("cut-again")});
    add(send("long", "long"));
    add({test::watch_screen([&](const ui::RgbaImage& shot) {
             // The link has ended once the viewer offers again; the path comes back then.
             if (reconnecting(shot)) shown_reconnecting = true;
             return gateway.count("offer") >= 2;
         }, "reconnecting"),
         restore("restored-again"), test::watch_screen(synchronized_again, "reconnected"),
         line_written("long", restored_at, "long-written"), taken("long")});
    add(send("again", "again"));
    add({test::wait_for_text("../typed.txt", "again", "again-written")});
    // A fifth of the datagrams lost each way (silently, on input): each line still runs once.
    std::optional<Clock::time_point> lossy_sent;
    add({test::watch_screen([&](const ui::RgbaImage&) {
        rules_set &= net.set_input_rule("meta l4proto udp numgen random mod 100 < 20 drop");
        return true;
    }, "lossy")});
    for (const std::string line : {"lossy-1", "lossy-2", "lossy-3"}) {
        add(send(line, line));
        add({test::watch_screen([&](const ui::RgbaImage&) {
                 lossy_sent = Clock::now();
                 return true;
             }, line + "-clicked"),
             line_written(line, lossy_sent, line + "-written"), taken(line)});
    }
    add({test::watch_screen([&](const ui::RgbaImage&) {
        rules_set &= net.set_input_rule("");
        return true;
    }, "lossless")});
    // The desk is killed and starts again at once under a new incarnation:
    // the viewer leaves the dead one's view as soon as the new one is
    // announced, and a line then reaches the new desk's terminal.
    std::string typed_before_restart, first_incarnation;
    std::optional<Clock::time_point> announced_at, synced_at;
    bool restarted = false;
    add({test::watch_screen([&](const ui::RgbaImage&) {
        typed_before_restart = test::read_file(typed);
        first_incarnation = test::started_incarnation(desk_journal, "").value_or("");
        host->kill_now();
        fault_net::InNamespace in(net.name('a'));
        restarted = in.entered();
        if (restarted) host = std::make_unique<test::BackgroundProgram>(desk_root, desk_env);
        return true;
    }, "host-killed-and-restarted")});
    add({test::watch_screen([&](const ui::RgbaImage&) {
        const auto incarnation = test::started_incarnation(desk_journal, first_incarnation);
        if (!incarnation) return false;
        std::string desk_device;
        for (const auto& d : directory.devices())
            if (d.display_name == "Desk") desk_device = d.id;
        gateway.host_workspace(directory.workspaces()[0].id, desk_device, *incarnation);
        announced_at = Clock::now();
        return true;
    }, "new-incarnation-announced")});
    add({test::watch_screen([&](const ui::RgbaImage&) {
        const std::string err = test::read_file(root_ / "program.err");
        const std::string line = "Workspace viewer: synchronized with the host";
        std::size_t count = 0;
        for (auto at = err.find(line); at != std::string::npos; at = err.find(line, at + line.size())) ++count;
        if (count < 3) return false;
        synced_at = Clock::now();
        return true;
    }, "synchronized-with-the-new-desk")});
    add({test::click(spots.terminals_label, "terminals-again"), test::click(spots.ledger_label, "ledger-again"),
         test::click(spots.ledger_label, "chosen-again")});
    add(send("restarted", "restarted"));
    add({test::wait_for_text("../typed.txt", "restarted", "restarted-written"), taken("restarted")});
    // With the path cut, a line waits for its receipt, kept on disk; then the
    // viewer is killed.
    const fs::path waiting_file = root_ / "profile" / "config" / "remote-waiting-lines.json";
    add({cut("cut-before-viewer-killed")});
    add(send("stuck", "stuck"));
    add({test::watch_screen([&](const ui::RgbaImage& shot) {
        return field_text(shot) > 2 && test::read_file(waiting_file).find("\"stuck\"") != std::string::npos;
    }, "stuck-kept")});
    test::Drive laptop;
    {
        fault_net::InNamespace in(net.name('b'));
        ASSERT_TRUE(in.entered());
        kill_at_end_ = true;
        laptop = drive(steps, "sharing-outage");
    }
    // The path is back and the viewer starts again: the line is in its field,
    // not sent by itself; sent by hand it runs once.
    ASSERT_TRUE(net.set_rule(""));
    const std::string typed_before_viewer_restart = test::read_file(typed);
    std::vector<test::Step> again = test::open_shared_harbour("again-");
    for (test::Step step : {test::click(spots.terminals_label, "again-terminals"),
                            test::click(spots.ledger_label, "again-ledger"),
                            test::click(spots.ledger_label, "again-chosen"),
                            test::watch_screen([&](const ui::RgbaImage& shot) { return field_text(shot) > 2; },
                                               "stuck-shown-again"),
                            test::click(spots.send_line, "stuck-sent-again"),
                            test::wait_for_text("../typed.txt", "stuck", "stuck-written"), taken("stuck")})
        again.push_back(std::move(step));
    test::Drive relaunched;
    {
        fault_net::InNamespace in(net.name('b'));
        ASSERT_TRUE(in.entered());
        kill_at_end_ = false;
        relaunched = drive(again, "sharing-outage-again");
    }
    const std::string host_err = host->stop();
    EXPECT_EQ(relaunched.program_code, 0) << relaunched.err;
    EXPECT_TRUE(rules_set) << "an nftables rule could not be set";
    EXPECT_EQ(typed_before_viewer_restart, "restarted\n") << "the waiting line ran before it was sent again";
    EXPECT_EQ(test::read_file(waiting_file).find("\"stuck\""), std::string::npos) << "kept after its receipt";

    // Each line reached the desk's process once, in the order sent; the
    // restarted desk's terminal got the one sent to it.
    EXPECT_EQ(typed_before_restart, "before\nduring\nafter\nlong\nagain\nlossy-1\nlossy-2\nlossy-3\n") << host_err;
    for (const auto& [line, ms] : written_after_ms) std::printf("[fault] line \"%s\": written %.0f ms after\n", line.c_str(), ms);
    EXPECT_EQ(test::read_file(typed), "restarted\nstuck\n") << host_err;
    EXPECT_TRUE(restarted) << "the desk could not be started again in its namespace";
    ASSERT_TRUE(announced_at && synced_at);
    // Current again soon after the new incarnation was announced, not after the dead link's 30 s.
    EXPECT_LT(*synced_at - *announced_at, 15s);
    std::printf("[fault] host restart: current %lld ms after the new incarnation was announced\n",
                static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(*synced_at - *announced_at).count()));
    // The 10 s outage ended no attempt; the longer one made the viewer offer again.
    EXPECT_TRUE(silence_shown) << "no \"Reconnecting\u2026\" during the 10 s outage";
    EXPECT_TRUE(shown_reconnecting) << "no \"Reconnecting\u2026\" while the link was down";
    EXPECT_EQ(offers_after_short_outage.load(), 1);
    EXPECT_GE(gateway.count("offer"), 2);
}

}  // namespace
}  // namespace vantoril
