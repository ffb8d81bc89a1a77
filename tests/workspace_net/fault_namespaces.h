#pragma once
// Two private network namespaces joined by a veth pair or a delaying wire,
// with an nftables chain on each side's output and input for loss and
// outages; and a scope that runs the calling thread inside one of them. Needs
// root, `ip`, `nft`, and vde2 for the wire.
#include <fcntl.h>
#include <sched.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace vantoril::fault_net {

inline int shell(const std::string& command) {
    const int status = std::system((command + " >/dev/null 2>&1").c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Two namespaces "<base>a" and "<base>b" joined by a veth pair, or by a wire:
// a vde switch on a tap device in each and a wirefilter between the switches.
// The ends carry loopback-range addresses (127.0.9.1 and .2), which the
// kernel routes over the link once local routing of that range is allowed there.
class Namespaces {
public:
    static constexpr const char* kAddressA = "127.0.9.1";
    static constexpr const char* kAddressB = "127.0.9.2";

    Namespaces() : base_("vpf" + std::to_string(::getpid())) {}
    ~Namespaces() {
        // The wire's daemons first, then the namespaces their taps are in.
        for (const char* daemon : {"wire", "switcha", "switchb"}) {
            const std::string pid_file = wire_dir_ + "/" + daemon + ".pid";
            if (!wire_dir_.empty() && std::filesystem::exists(pid_file)) shell("kill $(cat " + pid_file + ")");
        }
        for (const char* side : {"a", "b"}) shell("ip netns del " + base_ + side);
        // An ending daemon removes its own files meanwhile: a file gone
        // under the walk is walked again.
        std::error_code gone;
        for (int pass = 0; pass < 3 && !wire_dir_.empty() && std::filesystem::exists(wire_dir_, gone); ++pass)
            std::filesystem::remove_all(wire_dir_, gone);
    }

    // Empty when made; else what the machine lacks. `wire`, when given, is the
    // wirefilter's arguments (delay, loss) and joins the namespaces through it.
    std::string make(const std::string& wire = {}) {
        if (shell("command -v ip") != 0) return "the `ip` command (iproute2) is not installed";
        if (shell("command -v nft") != 0) return "the `nft` command (nftables) is not installed";
        if (!wire.empty() && (shell("command -v vde_switch") != 0 || shell("command -v wirefilter") != 0))
            return "the `vde_switch` and `wirefilter` commands (vde2) are not installed";
        if (shell("ip netns add " + name('a')) != 0 || shell("ip netns add " + name('b')) != 0)
            return "network namespaces cannot be made here (`ip netns add` failed; run as root)";
        made_ = true;
        const std::string va = base_ + "va", vb = base_ + "vb";
        if (wire.empty()) {
            const std::vector<std::string> steps = {
                "ip link add " + va + " type veth peer name " + vb,
                "ip link set " + va + " netns " + name('a'),
                "ip link set " + vb + " netns " + name('b'),
            };
            for (const auto& step : steps)
                if (shell(step) != 0) return "the veth pair could not be made: " + step;
        } else if (auto failed = make_wire(wire, va, vb); !failed.empty()) {
            return failed;
        }
        for (char side : {'a', 'b'}) {
            const std::string dev = side == 'a' ? va : vb;
            const std::string in = "ip netns exec " + name(side) + " ";
            const std::vector<std::string> setup = {
                in + "ip link set lo up",
                in + "ip link set " + dev + " up",
                in + "sysctl -qw net.ipv4.conf.all.route_localnet=1 net.ipv4.conf." + dev + ".route_localnet=1",
                in + "ip route del local 127.0.0.0/8 dev lo table local",
                in + "ip route replace local 127.0.0.1 dev lo table local",
                in + "ip addr add " + std::string(side == 'a' ? kAddressA : kAddressB) + "/24 dev " + dev,
                in + "nft add table inet faults",
                in + "nft 'add chain inet faults out { type filter hook output priority 0; }'",
                in + "nft 'add chain inet faults in { type filter hook input priority 0; }'",
            };
            for (const auto& step : setup)
                if (shell(step) != 0) return "the namespace could not be set up: " + step;
        }
        return {};
    }

    std::string name(char side) const { return base_ + side; }

    // One rule on both sides' output (so each direction sees it once); empty
    // lets all through. What it drops is refused to the sender's send call.
    bool set_rule(const std::string& rule) { return set_chain_rule("out", rule); }
    // The same on both sides' input: what it drops is lost without a word, as
    // on a real network (a sender told of a refused send may try it again).
    bool set_input_rule(const std::string& rule) { return set_chain_rule("in", rule); }

    // Changes the wire while it runs, through the wirefilter's management
    // socket: "delay 100" (ms each way), "delay 0", "loss 5". False without a
    // wire or when the wirefilter refused the command.
    bool set_wire(const std::string& command) {
        if (wire_dir_.empty()) return false;
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const std::string path = wire_dir_ + "/wire.mgmt";
        std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
        bool done = fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
        // The greeting ends with the prompt; the answer to the command with the next one.
        std::string heard;
        auto read_prompt = [&] {
            char buffer[512];
            const auto mark = heard.size();
            while (heard.find("$ ", mark) == std::string::npos) {
                const ssize_t got = ::read(fd, buffer, sizeof buffer);
                if (got <= 0) return false;
                heard.append(buffer, static_cast<std::size_t>(got));
            }
            return true;
        };
        const std::string line = command + "\n";
        done = done && read_prompt() && ::write(fd, line.data(), line.size()) == static_cast<ssize_t>(line.size());
        const auto answer = heard.size();
        done = done && read_prompt() && heard.find("1000 Success", answer) != std::string::npos;
        if (fd >= 0) ::close(fd);
        return done;
    }

private:
    bool set_chain_rule(const std::string& chain, const std::string& rule) {
        for (char side : {'a', 'b'}) {
            const std::string in = "ip netns exec " + name(side) + " nft ";
            if (shell(in + "flush chain inet faults " + chain) != 0) return false;
            if (!rule.empty() && shell(in + "'add rule inet faults " + chain + " " + rule + "'") != 0) return false;
        }
        return true;
    }
    // A switch on a tap `dev` in each namespace, and the wirefilter joining them.
    std::string make_wire(const std::string& wire, const std::string& va, const std::string& vb) {
        char dir[] = "/tmp/vantoril-wire-XXXXXX";
        if (!::mkdtemp(dir)) return "no folder for the wire's sockets";
        wire_dir_ = dir;
        for (char side : {'a', 'b'}) {
            const std::string sw = wire_dir_ + "/switch" + side;
            if (shell("ip netns exec " + name(side) + " vde_switch -s " + sw + " -t " + (side == 'a' ? va : vb) +
                      " -d -p " + sw + ".pid") != 0)
                return "the vde switch could not be started in " + name(side);
        }
        if (shell("wirefilter -v " + wire_dir_ + "/switcha:" + wire_dir_ + "/switchb " + wire + " -M " + wire_dir_ +
                  "/wire.mgmt --daemon --pidfile " + wire_dir_ + "/wire.pid") != 0)
            return "the wirefilter could not be started: wirefilter " + wire;
        return {};
    }

    std::string base_;
    std::string wire_dir_;
    bool made_ = false;
};

// Runs the calling thread inside a namespace until destroyed; sockets made
// meanwhile stay in it.
class InNamespace {
public:
    explicit InNamespace(const std::string& name) {
        home_ = ::open("/proc/self/ns/net", O_RDONLY | O_CLOEXEC);
        const int target = ::open(("/var/run/netns/" + name).c_str(), O_RDONLY | O_CLOEXEC);
        entered_ = home_ >= 0 && target >= 0 && ::setns(target, CLONE_NEWNET) == 0;
        if (target >= 0) ::close(target);
    }
    ~InNamespace() {
        if (entered_) (void)::setns(home_, CLONE_NEWNET);
        if (home_ >= 0) ::close(home_);
    }
    bool entered() const { return entered_; }

private:
    int home_ = -1;
    bool entered_ = false;
};

}  // namespace vantoril::fault_net
