#include "support/secret_service.h"

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <thread>

#include <gtest/gtest.h>

#include "platform/job.h"
#include "support/peers.h"
#include "support/run_program.h"

namespace vantoril::test {
namespace {

// Inside the session: the daemon unlocks a new login keyring with a fixed
// password; once it owns the secrets name the bus address is printed (a request
// before that would start a second, locked daemon through bus activation, which
// waits for a prompt that cannot open); and `cat` holds the session open until
// this program's end of the pipe closes (when the program ends, however it ends).
constexpr const char* session_script =
    "export HOME=\"$1\" XDG_DATA_HOME=\"$1/data\" XDG_RUNTIME_DIR=\"$1/run\"\n"
    "printf vantoril-test | gnome-keyring-daemon --unlock --components=secrets >/dev/null || exit 3\n"
    "i=0\n"
    "until dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \\\n"
    "    org.freedesktop.DBus.NameHasOwner string:org.freedesktop.secrets 2>/dev/null | grep -q 'boolean true'; do\n"
    "  i=$((i + 1)); [ \"$i\" -gt 300 ] && exit 4; sleep 0.1\n"
    "done\n"
    "echo \"$DBUS_SESSION_BUS_ADDRESS\"\n"
    "exec cat >/dev/null\n";

struct Session {
    std::string secret_tool;
    bool started = false;
    std::string failure;
    std::string address;
    pid_t pid = -1;  // the session's process group
};

std::string start_session(Session& session) {
    char folder_template[] = "/tmp/vantoril-keyring-XXXXXX";
    if (!::mkdtemp(folder_template)) return "cannot create the keyring folder";
    std::string folder = folder_template;
    static std::string removed_at_exit;
    removed_at_exit = folder;
    std::atexit([] {
        std::error_code ignored;
        std::filesystem::remove_all(removed_at_exit, ignored);
    });
    std::filesystem::create_directories(folder + "/data");
    std::filesystem::create_directory(folder + "/run");
    std::filesystem::permissions(folder + "/run", std::filesystem::perms::owner_all);

    int to_child[2], from_child[2];
    if (::pipe2(to_child, O_CLOEXEC) != 0 || ::pipe2(from_child, O_CLOEXEC) != 0) return "cannot open pipes";
    std::string log = folder + "/session.log";
    pid_t pid = ::fork();
    if (pid < 0) return "cannot fork";
    if (pid == 0) {
        ::dup2(to_child[0], 0);
        ::dup2(from_child[1], 1);
        int err = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (err >= 0) ::dup2(err, 2);
        ::setsid();
        ::execlp("dbus-run-session", "dbus-run-session", "--", "sh", "-c", session_script, "sh", folder.c_str(),
                 static_cast<char*>(nullptr));
        ::_exit(127);
    }
    // A child of this program, not an orphan a process job may claim and end.
    platform::register_own_child(pid);
    session.pid = pid;
    ::close(to_child[0]);
    ::close(from_child[1]);
    // The write end stays open (never inherited) for the life of this program.
    (void)to_child[1];

    std::string line;
    char c;
    while (::read(from_child[0], &c, 1) == 1 && c != '\n') line.push_back(c);
    ::close(from_child[0]);
    if (line.empty()) {
        int status = 0;
        ::waitpid(pid, &status, 0);
        return "the private Secret Service did not start (see " + log + ")";
    }
    session.address = line;
    ::setenv("DBUS_SESSION_BUS_ADDRESS", line.c_str(), 1);

    // Ready once secret-tool can store and clear an entry there; a loaded
    // machine may take a while to start the keyring.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < deadline) {
        auto stored = run_program({session.secret_tool, "store", "--label=probe", "target", "vantoril-probe"}, {}, "probe");
        if (stored.exit_code == 0) {
            secret_tool_clear("vantoril-probe");
            return {};
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    // The session log stays for whoever reads the failure.
    removed_at_exit.clear();
    return "the private Secret Service does not answer (see " + log + ")";
}

// Ends a session that never answered, with everything it started.
void end_session(Session& session) {
    if (session.pid <= 0) return;
    ::kill(-session.pid, SIGKILL);
    int status = 0;
    ::waitpid(session.pid, &status, 0);
    session.pid = -1;
    ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
}

Session& session() {
    static Session instance;
    return instance;
}

}  // namespace

bool require_secret_service() {
    for (const char* program : {"dbus-run-session", "dbus-send", "gnome-keyring-daemon"})
        if (!require_peer(program, PeerSource::System)) return false;
    auto secret_tool = require_peer("secret-tool", PeerSource::System);
    if (!secret_tool) return false;
    static std::once_flag once;
    std::call_once(once, [&] {
        session().secret_tool = *secret_tool;
        session().failure = start_session(session());
        // A keyring that starts but never answers on a loaded machine gets one more try.
        if (!session().failure.empty() && session().pid > 0) {
            end_session(session());
            session().failure = start_session(session());
        }
        session().started = session().failure.empty();
    });
    if (!session().started) {
        [&] { FAIL() << session().failure; }();
        return false;
    }
    return true;
}

const std::string& secret_service_bus_address() { return session().address; }

SecretToolLookup secret_tool_lookup(const std::string& target) {
    auto run = run_program({session().secret_tool, "lookup", "target", target});
    return {run.exit_code == 0, run.out};
}

void secret_tool_clear(const std::string& target) { (void)run_program({session().secret_tool, "clear", "target", target}); }

}  // namespace vantoril::test
