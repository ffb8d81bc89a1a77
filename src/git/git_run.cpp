#include "git/git_run.h"

#include <signal.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <mutex>
#include <cstring>
#include <thread>
#include <unistd.h>

#include "base/utf8.h"
#include "platform/job.h"
#include "platform/process.h"
#include "providers/wsl_path.h"

namespace vantoril::git {
namespace {

constexpr std::size_t kChunk = 8192;

// The git program on PATH, as execve wants it.
std::optional<std::string> find_git() {
    const char* path = std::getenv("PATH");
    std::string_view rest = path ? path : "/usr/bin:/bin";
    while (true) {
        const std::size_t colon = rest.find(':');
        std::string dir(rest.substr(0, colon));
        // GCC 12 sees an overlapping copy in assigning a short literal (GCC bug 105329).
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wrestrict"
        if (dir.empty()) dir = ".";
#pragma GCC diagnostic pop
        const std::string candidate = dir + "/git";
        if (::access(candidate.c_str(), X_OK) == 0) return candidate;
        if (colon == std::string_view::npos) break;
        rest.remove_prefix(colon + 1);
    }
    return std::nullopt;
}

struct PipeRead {
    std::string kept;
    int error = 0;
    bool done = false;
};

// Reads to end of file; keeps chunks while at most 1 MiB is kept, then drains,
// so the child never blocks on a full pipe.
void read_pipe_capped(int fd, PipeRead& out) {
    char buffer[kChunk];
    while (true) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n == 0) break;
        if (n < 0) {
            if (errno == EINTR) continue;
            out.error = errno;
            break;
        }
        if (out.kept.size() <= kGitOutputLimit) out.kept.append(buffer, static_cast<std::size_t>(n));
    }
    out.done = true;
}

// The first `count` characters of the bytes decoded as UTF-8, invalid
// sequences replaced by U+FFFD.
std::string first_characters(std::string_view bytes, std::size_t count) {
    std::string out;
    std::size_t at = 0, taken = 0;
    while (at < bytes.size() && taken < count) {
        const base::DecodedCodePoint d = base::decode_utf8(bytes, at);
        base::append_utf8(out, d.valid ? d.code_point : 0xFFFD);
        at += d.length > 0 ? d.length : 1;
        ++taken;
    }
    return out;
}

}  // namespace

std::vector<std::string> git_safety_arguments() {
    return {"-c",           "core.fsmonitor=false",  "-c", "core.hooksPath=/dev/null", "--no-pager",
            "--no-optional-locks", "--literal-pathspecs"};
}

std::vector<std::string> filter_driver_names(std::string_view config_names) {
    std::vector<std::string> names;
    constexpr std::string_view kSection = "filter.";
    for (std::size_t at = 0; at < config_names.size();) {
        std::size_t end = config_names.find('\0', at);
        if (end == std::string_view::npos) end = config_names.size();
        const std::string_view key = config_names.substr(at, end - at);
        at = end + 1;
        // The name lies between the first and the last dot; it may be empty.
        const std::size_t last_dot = key.rfind('.');
        if (!key.starts_with(kSection) || last_dot == std::string_view::npos || last_dot < kSection.size()) continue;
        std::string name(key.substr(kSection.size(), last_dot - kSection.size()));
        if (std::find(names.begin(), names.end(), name) == names.end()) names.push_back(std::move(name));
    }
    return names;
}

Result<std::vector<GitSetting>> filter_driver_settings(const std::filesystem::path& folder) {
    // core.fsmonitor is always set for the run, so the search never comes
    // back empty (git exits 1 then).
    const std::string keys = VANTORIL_TRY(
        run_git(folder, {"config", "-z", "--name-only", "--get-regexp", "^filter\\.|^core\\.fsmonitor$"}));
    std::vector<GitSetting> settings;
    for (const std::string& name : filter_driver_names(keys)) {
        const std::string base = "filter." + name + ".";
        settings.push_back({base + "clean", ""});
        settings.push_back({base + "smudge", ""});
        settings.push_back({base + "process", ""});
        settings.push_back({base + "required", "false"});
    }
    return settings;
}

Result<std::string> run_git(const std::filesystem::path& folder, const std::vector<std::string>& arguments,
                            std::chrono::milliseconds timeout) {
    return run_git(folder, arguments, {}, timeout);
}

Result<std::string> run_git(const std::filesystem::path& folder, const std::vector<std::string>& arguments,
                            const std::vector<GitSetting>& settings, std::chrono::milliseconds timeout) {
    auto location = providers::parse_wsl_unc_path(folder.string());
    if (!location) return location.failure();
    // This build runs on Linux, where no WSL distribution can be started.
    if (*location) return fail("Cannot run Git: WSL is not available on this computer");

    const std::optional<std::string> git = find_git();
    if (!git) return fail(std::string("Cannot run Git: ") + std::strerror(ENOENT));
    platform::SpawnRequest request;
    request.executable = *git;
    request.args = git_safety_arguments();
    request.args.insert(request.args.end(), arguments.begin(), arguments.end());
    request.environment = platform::current_environment();
    // An empty list allows no transport at all, whatever protocol.*.allow says.
    const std::pair<const char*, const char*> fixed[] = {
        {"GIT_TERMINAL_PROMPT", "0"}, {"GIT_ALLOW_PROTOCOL", ""}, {"GIT_NO_LAZY_FETCH", "1"}};
    std::size_t inherited = 0;
    for (const auto& [name, value] : request.environment)
        if (name == "GIT_CONFIG_COUNT") inherited = std::strtoul(value.c_str(), nullptr, 10);
    // The inherited settings stay; ours follow them.
    std::erase_if(request.environment, [&](const auto& v) {
        if (v.first == "GIT_CONFIG_COUNT") return true;
        for (const std::string_view prefix : {"GIT_CONFIG_KEY_", "GIT_CONFIG_VALUE_"})
            if (v.first.starts_with(prefix) &&
                std::strtoul(v.first.c_str() + prefix.size(), nullptr, 10) >= inherited)
                return true;
        for (const auto& f : fixed)
            if (v.first == f.first) return true;
        return false;
    });
    for (const auto& [name, value] : fixed) request.environment.emplace_back(name, value);
    std::size_t count = inherited;
    for (const GitSetting& s : settings) {
        request.environment.emplace_back("GIT_CONFIG_KEY_" + std::to_string(count), s.key);
        request.environment.emplace_back("GIT_CONFIG_VALUE_" + std::to_string(count), s.value);
        ++count;
    }
    if (count > 0) request.environment.emplace_back("GIT_CONFIG_COUNT", std::to_string(count));
    request.working_directory = folder.string();
    request.stdin_mode = platform::StdioMode::Null;
    request.stdout_mode = platform::StdioMode::Pipe;
    request.stderr_mode = platform::StdioMode::Pipe;

    // One job for every git run, never closed: closing a job claims this
    // program's unclaimed children, which would take another refresh's git
    // while it starts.
    static std::mutex job_mutex;
    static platform::Job* job = nullptr;
    {
        std::lock_guard lock(job_mutex);
        if (!job) {
            auto created = platform::Job::create();
            if (!created) return fail("Cannot run Git: " + created.error());
            job = new platform::Job(std::move(*created));
        }
    }
    auto started = platform::spawn_process(request, *job);
    if (!started) {
        // "Cannot start <path>: <os text>" becomes git's own sentence.
        const std::string& text = started.error();
        const std::size_t colon = text.find(": ");
        return fail("Cannot run Git: " + (colon == std::string::npos ? text : text.substr(colon + 2)));
    }
    platform::ChildProcess child = std::move(*started);

    PipeRead out, err;
    std::thread out_reader(read_pipe_capped, child.stdout_pipe().get(), std::ref(out));
    std::thread err_reader(read_pipe_capped, child.stderr_pipe().get(), std::ref(err));

    const auto start = std::chrono::steady_clock::now();
    std::optional<platform::ExitStatus> status;
    bool timed_out = false;
    while (true) {
        // A poll that fails ends the run as a time-out does.
        Result<std::optional<platform::ExitStatus>> polled = child.check_exit();
        if (polled && *polled) {
            status = *polled;
            break;
        }
        if (!polled || std::chrono::steady_clock::now() - start >= timeout) {
            // git leads its own session and process group; what it started goes with it.
            if (child.pid() > 0) ::kill(-child.pid(), SIGKILL);
            child.kill();
            (void)child.wait();
            timed_out = true;
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    out_reader.join();
    err_reader.join();

    if (!out.done) return fail("Git output worker failed");
    if (!err.done) return fail("Git error worker failed");
    if (out.error) return fail(std::strerror(out.error));
    if (err.error) return fail(std::strerror(err.error));
    if (timed_out) return fail("Git inspection timed out");
    if (!status->exited || status->code != 0) return fail(first_characters(err.kept, 1000));
    if (out.kept.size() > kGitOutputLimit)
        return fail("Git output exceeds 1 MiB; narrow the workspace folder to inspect it");
    return std::move(out.kept);
}

}  // namespace vantoril::git
