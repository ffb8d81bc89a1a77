#pragma once
// Runs a program to its end and captures what it printed.
#include <sys/types.h>

#include <initializer_list>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace vantoril::test {

struct ProgramRun {
    int exit_code = -1;
    std::string out;
    std::string err;
};

// Runs argv[0] with the given arguments. `env` entries are set on top of the
// current environment; an empty value unsets the variable.
ProgramRun run_program(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env = {},
                       const std::string& input = {});

// Sets environment variables for one scope (null unsets) and restores them all,
// in reverse order, when dropped.
class ScopedEnv {
public:
    ScopedEnv() = default;
    ScopedEnv(std::initializer_list<std::pair<const char*, const char*>> values);
    ~ScopedEnv();
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;
    void set(const std::string& name, const std::string& value);
    void unset(const std::string& name);

private:
    void save(const std::string& name);
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

// A whole /proc file; empty once the process is gone (a stream would throw on
// the read error of a vanished process).
std::string read_proc_file(const std::string& path);

// The time-out in milliseconds of the poll that thread `thread` of this
// process sleeps in, as /proc shows it: -1 for none; a ppoll's, behind a
// pointer, reads as 0 when it has one. None while the thread does not sleep in
// poll or ppoll.
std::optional<int> sleeping_poll_timeout(const std::string& thread);

// A `sleep` duration of about 300 s that names this test process, so that a
// search for it never finds another test run's sleeps: "300.<tag><pid>".
std::string own_sleep_marker(const std::string& tag);

// The processes (this one left out) whose command line is exactly `argv`.
std::vector<pid_t> processes_running(const std::vector<std::string>& argv);

// The children of this process that have ended and are not reaped yet.
std::vector<pid_t> zombie_children();

// The command line of a just-started child once it holds `marker`, or whatever it
// last held after 20 s: for a moment after exec begins the kernel shows it empty.
std::string started_cmdline(pid_t pid, const std::string& marker);

// A fresh temporary folder, removed when dropped.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

}  // namespace vantoril::test
