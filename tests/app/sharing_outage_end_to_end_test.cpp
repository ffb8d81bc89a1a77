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
#include <cstdlib>
#include <deque>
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

constexpr const char* kAllUdpDropped = "meta l4proto udp drop";

// What the laptop's window shows of the link and of the chosen terminal's line field.
struct ViewerLook {
    ViewerLook() : spots(test::remote_terminal_spots()) {
        line_field = {spots.left + 80.0f, spots.line_top + spots.frame_height / 2.0f};
        // The status band's first line, "Remote · " and the link's text: only the
        // longer "Reconnecting…" text reaches past the end of "Connected directly".
        test::TextMeasure text;
        EXPECT_TRUE(text.ok());
        const window::FrameLayout remote = window::frame_layout(test::kScreen, true);
        const float band_top = std::max(remote.central.top + 80.0f,
                                        remote.central.bottom - 104.0f + window::kRemoteWindowTitleHeight) + 4.0f + 10.0f;
        const float label_left = remote.central.left + 16.0f;
        past_connected = {label_left + text.toolkit_width("Remote \u00b7 Connected directly") + 12.0f, band_top,
                          label_left + text.toolkit_width("Remote \u00b7 Reconnecting\u2026 Last synchronized view"),
                          band_top + text.font_size() + 2.0f};
        connected_text = {label_left, band_top, past_connected.left - 12.0f, band_top + text.font_size() + 2.0f};
        // The line's text in the field: it stays there until the host's receipt
        // comes, so the next line is typed only once the field is empty again.
        const float control_side = std::clamp(spots.frame_height, 18.0f, 30.0f);
        written = {spots.left + 2.0f, spots.line_top + 2.0f,
                   spots.left + spots.field_width - 3.0f - control_side - 12.0f,
                   spots.line_top + spots.frame_height - 2.0f};
    }
    bool reconnecting(const ui::RgbaImage& shot) const { return test::count_near(shot, past_connected, ui::TEXT, 80) > 30; }
    bool connected(const ui::RgbaImage& shot) const {
        return !reconnecting(shot) && test::count_near(shot, connected_text, ui::TEXT, 80) > 30;
    }
    int field_text(const ui::RgbaImage& shot) const { return test::count_near(shot, written, ui::TEXT, 40); }

    test::RemoteTerminalSpots spots;
    ui::Vec2 line_field;
    ui::Rect past_connected, connected_text, written;
};

// How many times the laptop's viewer said it synchronized with the host.
std::size_t times_synchronized(const fs::path& err_file) {
    const std::string err = test::read_file(err_file);
    const std::string line = "Workspace viewer: synchronized with the host";
    std::size_t count = 0;
    for (auto at = err.find(line); at != std::string::npos; at = err.find(line, at + line.size())) ++count;
    return count;
}

double ms_between(Clock::time_point from, Clock::time_point to) {
    return std::chrono::duration<double, std::milli>(to - from).count();
}

class SharingOverAnOutageEndToEnd : public test::WorkspaceSharingTest {
protected:
    // Joins the namespaces (through a wirefilter with these arguments, when
    // given) and starts the desk in namespace a, its terminal "Ledger" copying
    // what it reads into typed.txt; then this test is the laptop, bound in b.
    void start_desk(const std::string& wire = {}) {
        const std::string missing = net.make(wire);
        ASSERT_TRUE(missing.empty()) << "this machine cannot make the fault: " << missing;
        ASSERT_TRUE(test::require_secret_service());
        use_stand_ins();
        const std::set<int> ports = stand_in_ports(env_);
        ASSERT_GE(ports.size(), 3u) << "the account, directory and gateway stand-ins";
        desk_relay = std::make_unique<LoopbackRelay>(net.name('a'), ports);
        laptop_relay = std::make_unique<LoopbackRelay>(net.name('b'), ports);
        ASSERT_TRUE(desk_relay->ok() && laptop_relay->ok()) << "the relays to the stand-ins could not listen";

        typed = root_ / "typed.txt";
        test::Drive desk;
        env_["VANTORIL_TEST_PEER_BIND_ADDRESSES"] = std::string(fault_net::Namespaces::kAddressA) + ":0";
        {
            // The desk's programs start in its namespace; the one that runs on stays there.
            fault_net::InNamespace in(net.name('a'));
            ASSERT_TRUE(in.entered());
            host = start_sharing_desk(
                R"({"version": 1, "workspaces": [{"name": "Harbour", "directory": "/tmp", "groups": ["Docks"]}]})", desk,
                test::ledger_copying_into(typed));
        }
        EXPECT_EQ(desk.program_code, 0) << desk.err;
        ASSERT_TRUE(host);
        desk_env = env_;
        desk_journal = desk_root / "profile" / "config" / "workspace-discovery.json";

        become_laptop();
        env_["VANTORIL_TEST_PEER_BIND_ADDRESSES"] = std::string(fault_net::Namespaces::kAddressB) + ":0";
    }

    // Waits until the line field is empty: the host's receipt came.
    test::Step taken(const std::string& name) {
        return test::watch_screen([this](const ui::RgbaImage& shot) { return look.field_text(shot) <= 2; }, name + "-taken");
    }
    std::vector<test::Step> send(const std::string& line, const std::string& name) {
        return {test::click(look.line_field, name + "-field"), test::type_text(line, name + "-typed"),
                test::click(look.spots.send_line, name + "-sent")};
    }
    // Steps that act on the network: each runs once the window has drawn.
    test::Step set_rule(std::string rule, std::string name, std::optional<Clock::time_point>* at = nullptr,
                        bool input = false) {
        return test::watch_screen([this, rule, at, input](const ui::RgbaImage&) {
            rules_set &= input ? net.set_input_rule(rule) : net.set_rule(rule);
            if (at) *at = Clock::now();
            return true;
        }, std::move(name));
    }
    test::Step cut(std::string name) { return set_rule(kAllUdpDropped, std::move(name), &cut_at); }
    test::Step restore(std::string name) { return set_rule("", std::move(name), &restored_at); }
    // Notes the time in `at`.
    static test::Step note_time(std::optional<Clock::time_point>& at, std::string name) {
        return test::watch_screen([&at](const ui::RgbaImage&) {
            at = Clock::now();
            return true;
        }, std::move(name));
    }
    // Waits until the desk's terminal wrote `line`, and notes how long after `since` it was.
    test::Step line_written(const std::string& line, std::optional<Clock::time_point>& since, std::string name) {
        return test::watch_screen([this, line, &since](const ui::RgbaImage&) {
            if (test::read_file(typed).find(line + "\n") == std::string::npos) return false;
            if (since) written_after_ms[line] = ms_between(*since, Clock::now());
            return true;
        }, std::move(name));
    }

    fault_net::Namespaces net;
    std::unique_ptr<LoopbackRelay> desk_relay, laptop_relay;
    std::unique_ptr<test::BackgroundProgram> host;
    fs::path typed, desk_journal;
    std::map<std::string, std::string> desk_env;
    ViewerLook look;
    std::optional<Clock::time_point> cut_at, restored_at;
    bool rules_set = true;
    std::map<std::string, double> written_after_ms;
};

TEST_F(SharingOverAnOutageEndToEnd, LinesSentAroundOutagesReachTheDesksTerminalOnceAndTheViewerComesBack) {
    start_desk();
    ASSERT_FALSE(HasFatalFailure());
    const auto& spots = look.spots;
    auto reconnecting = [&](const ui::RgbaImage& shot) { return look.reconnecting(shot); };
    auto connected = [&](const ui::RgbaImage& shot) { return look.connected(shot); };
    auto field_text = [&](const ui::RgbaImage& shot) { return look.field_text(shot); };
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
        return times_synchronized(root_ / "program.err") >= 2 && (connected(shot) || field_text(shot) <= 2);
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
        if (times_synchronized(root_ / "program.err") < 3) return false;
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

// Lines typed over a path of 200 ms round trip, then over 5 % and 20 % loss
// each way (a line about every second for a while), then around an outage of
// 40 s, which outlasts the link: the viewer shows "Connected directly" over
// the slow and the lossy path, "Reconnecting…" during the outage and
// connected again once the path is back. Each line reaches the desk's
// terminal once, in order; the time until each line's receipt empties the
// field (the view is current) is printed. The losses last 10 s each here;
// VANTORIL_FAULT_SOAK_SECONDS=60 runs them a minute each by hand.
TEST_F(SharingOverAnOutageEndToEnd, OverDelayLossAndAFortySecondOutageEachLineRunsOnceAndTheViewIsCurrentAgain) {
    start_desk("-d 100");  // 100 ms each way
    ASSERT_FALSE(HasFatalFailure());
    const auto& spots = look.spots;
    int loss_seconds = 10;
    if (const char* soak = std::getenv("VANTORIL_FAULT_SOAK_SECONDS"); soak && std::atoi(soak) > 0)
        loss_seconds = std::atoi(soak);

    struct Line {
        std::string text, phase;
        std::optional<Clock::time_point> sent, current;
    };
    std::deque<Line> lines;  // the steps keep references to its elements
    std::optional<Clock::time_point> last_sent;
    std::vector<test::Step> steps = test::open_shared_harbour();
    auto add = [&](std::vector<test::Step> more) {
        for (auto& step : more) steps.push_back(std::move(step));
    };
    // One line, a second after the one before at the earliest: sent, written
    // by the desk's terminal, and taken off the field by its receipt.
    auto add_line = [&](const std::string& phase, const std::string& text) {
        Line& line = lines.emplace_back(Line{text, phase, {}, {}});
        add({test::watch_screen([&last_sent](const ui::RgbaImage&) { return !last_sent || Clock::now() >= *last_sent + 1s; },
                                text + "-due")});
        // Timed from just before "Send line" is clicked.
        add({test::click(look.line_field, text + "-field"), test::type_text(text, text + "-typed"),
             test::watch_screen([&line, &last_sent](const ui::RgbaImage&) {
                 line.sent = last_sent = Clock::now();
                 return true;
             }, text + "-due-now"),
             test::click(spots.send_line, text + "-sent"), line_written(text, line.sent, text + "-written"),
             test::watch_screen([this, &line](const ui::RgbaImage& shot) {
                 if (look.field_text(shot) > 2) return false;
                 line.current = Clock::now();
                 return true;
             }, text + "-taken")});
    };
    auto connected = [this](const ui::RgbaImage& shot) { return look.connected(shot); };
    add({test::click(spots.terminals_label, "terminals"), test::click(spots.ledger_label, "ledger"),
         test::click(spots.ledger_label, "chosen"), test::watch_screen(connected, "connected-delayed")});
    // 200 ms of round trip.
    for (int k = 1; k <= 3; ++k) add_line("200 ms delay", "slow-" + std::to_string(k));
    add({test::watch_screen(connected, "still-connected-delayed")});
    bool wire_set = true;
    add({test::watch_screen([&](const ui::RgbaImage&) {
        wire_set &= net.set_wire("delay 0");
        return true;
    }, "undelayed")});
    // A share of the datagrams lost each way, silently (on input), a line about every second.
    for (const int percent : {5, 20}) {
        const std::string phase = std::to_string(percent) + " % loss for " + std::to_string(loss_seconds) + " s";
        add({set_rule("meta l4proto udp numgen random mod 100 < " + std::to_string(percent) + " drop",
                      "loss-" + std::to_string(percent), nullptr, true)});
        for (int k = 1; k <= loss_seconds; ++k) add_line(phase, "loss" + std::to_string(percent) + "-" + std::to_string(k));
        add({set_rule("", "lossless-" + std::to_string(percent), nullptr, true),
             test::watch_screen(connected, "connected-after-loss-" + std::to_string(percent))});
    }
    // 40 s without a datagram, a line sent as it begins: the link ends
    // meanwhile and the viewer makes a new one once the path is back.
    bool shown_reconnecting = false;
    std::optional<Clock::time_point> view_current_at;
    lines.push_back(Line{"outage", "40 s outage", {}, {}});
    Line& outage_line = lines.back();
    add({cut("cut"), test::click(look.line_field, "outage-field"), test::type_text("outage", "outage-typed"),
         note_time(outage_line.sent, "outage-due"), test::click(spots.send_line, "outage-sent"),
         test::watch_screen([&](const ui::RgbaImage& shot) {
             shown_reconnecting |= look.reconnecting(shot);
             return cut_at && Clock::now() >= *cut_at + 40s;
         }, "forty-seconds-on"),
         restore("restored"),
         // Synchronized over a new link, and the window says so: in its label or by the receipt emptying the field.
         test::watch_screen([&](const ui::RgbaImage& shot) {
             if (times_synchronized(root_ / "program.err") < 2 || !(look.connected(shot) || look.field_text(shot) <= 2))
                 return false;
             view_current_at = Clock::now();
             return true;
         }, "current-again"),
         line_written("outage", restored_at, "outage-written"),
         test::watch_screen([&](const ui::RgbaImage& shot) {
             if (look.field_text(shot) > 2) return false;
             outage_line.current = Clock::now();
             return true;
         }, "outage-taken")});
    last_sent.reset();
    add_line("after the outage", "after-outage");
    add({test::watch_screen(connected, "connected-after-outage")});

    test::Drive laptop;
    {
        fault_net::InNamespace in(net.name('b'));
        ASSERT_TRUE(in.entered());
        laptop = drive(steps, "sharing-delay-loss-outage");
    }
    const std::string host_err = host->stop();
    EXPECT_EQ(laptop.program_code, 0) << laptop.err;
    EXPECT_TRUE(rules_set) << "an nftables rule could not be set";
    EXPECT_TRUE(wire_set) << "the wirefilter's delay could not be changed";

    // Each line reached the desk's process once, in the order sent.
    std::string expected;
    for (const auto& line : lines) expected += line.text + "\n";
    EXPECT_EQ(test::read_file(typed), expected) << host_err;
    EXPECT_TRUE(shown_reconnecting) << "no \"Reconnecting\u2026\" during the 40 s outage";
    EXPECT_GE(gateway.count("offer"), 2) << "the link outlived the 40 s outage";

    // How long each line took until its receipt reached the field, each case's middle and slowest.
    std::map<std::string, std::vector<double>> current_ms;
    std::vector<std::string> phases;
    for (const auto& line : lines) {
        ASSERT_TRUE(line.sent && line.current) << line.text;
        if (!current_ms.count(line.phase)) phases.push_back(line.phase);
        current_ms[line.phase].push_back(ms_between(*line.sent, *line.current));
    }
    for (const auto& phase : phases) {
        auto values = current_ms[phase];
        std::sort(values.begin(), values.end());
        std::printf("[fault] %s: %zu lines, each once; current after p50 %.0f ms, max %.0f ms\n", phase.c_str(),
                    values.size(), values[values.size() / 2], values.back());
    }
    ASSERT_TRUE(restored_at && view_current_at);
    std::printf("[fault] 40 s outage: view current %.0f ms after the path came back, the waiting line written %.0f ms after\n",
                ms_between(*restored_at, *view_current_at), written_after_ms["outage"]);
}

}  // namespace
}  // namespace vantoril
