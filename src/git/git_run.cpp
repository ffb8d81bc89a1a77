#include "git/git_run.h"

#include <signal.h>

#include <cerrno>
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
    return {"-c", "core.fsmonitor=false", "--no-optional-locks", "--literal-pathspecs"};
}

Result<std::string> run_git(const std::filesystem::path& folder, const std::vector<std::string>& arguments,
                            std::chrono::milliseconds timeout) {
    auto location = providers::parse_wsl_unc_path(folder.string());
    if (!location) return location.failure();
    if (*location) return fail("Cannot run Git: WSL is not available on this computer");

    const std::optional<std::string> git = find_git();
    if (!git) return fail(std::string("Cannot run Git: ") + std::strerror(ENOENT));
    platform::SpawnRequest request;
    request.executable = *git;
    request.args = git_safety_arguments();
    request.args.insert(request.args.end(), arguments.begin(), arguments.end());
    request.environment = platform::current_environment();
    std::erase_if(request.environment, [](const auto& v) { return v.first == "GIT_TERMINAL_PROMPT"; });
    request.environment.emplace_back("GIT_TERMINAL_PROMPT", "0");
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
        status = child.try_wait();
        if (status) break;
        if (std::chrono::steady_clock::now() - start >= timeout) {
            // git leads its own session and process group; what it started goes with it.
            ::kill(-child.pid(), SIGKILL);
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
