/*
 * Finds out which version of a provider CLI is installed and which is published, then words the
 * comparison for display. check_cli_version drives it: it picks the address, runs the located CLI
 * with --version, downloads the release document and parses both sides into semantic versions. The
 * first failure ends the check, so a successful result has the latest version, and an installed
 * one only if a CLI was located. The command and the download both block the calling thread,
 * within a time limit and an output limit.
 */
#include "providers/version_check.h"

#include <curl/curl.h>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cstdlib>
#include <mutex>
#include <thread>

#include "base/text.h"
#include "base/utf8.h"
#include "json/text_reader.h"
#include "platform/job.h"
#include "platform/process.h"
#include "providers/wsl_path.h"

namespace vantoril::providers {

namespace {
// The version command is killed once more than 19 whole seconds have passed.
constexpr std::chrono::seconds kVersionCommandWholeSeconds{19};
}  // namespace

// The lower-case name wins, and an empty variable falls through to the next. Trailing slashes go
// because latest_version_address adds its own before the package name.
std::string npm_registry_address() {
    for (const char* name : {"npm_config_registry", "NPM_CONFIG_REGISTRY"}) {
        const char* value = std::getenv(name);
        if (value && value[0]) {
            std::string address = value;
            while (!address.empty() && address.back() == '/') address.pop_back();
            return address;
        }
    }
    return "https://registry.npmjs.org";
}

Result<std::string> latest_version_address(ProviderCli cli) {
    if (cli == ProviderCli::Cursor)
        return fail("Automatic version checks are not supported for this provider; use its official updater.");
    if (cli == ProviderCli::KiroCli) return std::string("https://prod.download.cli.kiro.dev/stable/latest/manifest.json");
    // The optional is dereferenced, so a provider that reaches this line must have an npm package;
    // one without needs its own branch above.
    return npm_registry_address() + "/" + std::string(*npm_package(cli)) + "/latest";
}

Result<LatestRelease> read_latest_release(std::string_view body) {
    json::Value document = VANTORIL_TRY(json::parse(body));
    const json::Value* version = document.find("version");
    if (!version || !version->is_string()) return fail("Registry returned no version");
    LatestRelease latest;
    latest.version = VANTORIL_TRY(parse_semantic_version(version->as_string()));
    // Integrity is optional: without a string here the field is not set, and
    // finish_provider_update compares integrity only when it is not empty.
    if (const json::Value* dist = document.find("dist"))
        if (const json::Value* integrity = dist->find("integrity"); integrity && integrity->is_string())
            latest.integrity = integrity->as_string();
    return latest;
}

namespace {

struct Download {
    std::string body;
    std::size_t limit = 0;
    bool too_large = false;
};

// libcurl takes a return other than the byte count as a write error, so 0 aborts an oversized
// transfer. A body of exactly limit bytes still passes.
std::size_t collect(char* data, std::size_t size, std::size_t count, void* user) {
    auto* download = static_cast<Download*>(user);
    std::size_t n = size * count;
    if (download->body.size() + n > download->limit) {
        download->too_large = true;
        return 0;
    }
    download->body.append(data, n);
    return n;
}

}  // namespace

Result<std::string> http_get(const std::string& url, std::chrono::seconds limit, std::size_t body_limit) {
    static std::once_flag init;
    std::call_once(init, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
    CURL* curl = curl_easy_init();
    if (!curl) return fail("HTTP client could not be created");
    Download download;
    download.limit = body_limit;
    char error_text[CURL_ERROR_SIZE] = {};
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    // Plain HTTP only for a registry named in npm's own settings (a local
    // mirror); redirects go to HTTPS only.
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "https");
    curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 5L);
    // Covers the whole transfer, redirects included; 20 seconds becomes 20000.
    curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, static_cast<long>(limit.count() * 1000));
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, collect);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &download);
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, error_text);
    curl_easy_setopt(curl, CURLOPT_USERAGENT, "vantoril");
    CURLcode code = curl_easy_perform(curl);
    long status = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    curl_easy_cleanup(curl);
    // Tested before code, because an oversized body also surfaces as a curl write error and would
    // lose its own message.
    if (download.too_large) return fail("Response body exceeds " + std::to_string(body_limit) + " bytes");
    if (code != CURLE_OK) return fail(error_text[0] ? std::string(error_text) : std::string(curl_easy_strerror(code)));
    if (status >= 400 && status <= 599) return fail("HTTP status " + std::to_string(status) + " for " + url);
    if (!base::is_valid_utf8(download.body)) return fail("Response body is not valid UTF-8");
    return std::move(download.body);
}

Result<SemanticVersion> read_installed_version(std::string_view output) {
    std::size_t at = 0;
    while (at < output.size()) {
        while (at < output.size() && base::is_ascii_white_space(output[at])) ++at;
        std::size_t end = at;
        while (end < output.size() && !base::is_ascii_white_space(output[end])) ++end;
        std::string_view word = output.substr(at, end - at);
        while (!word.empty() && word.front() == 'v') word.remove_prefix(1);
        if (!word.empty())
            if (auto version = parse_semantic_version(word)) return version;
        at = end;
    }
    return fail("Cannot read installed CLI version");
}

// Standard output goes to a pipe drained while the child is polled rather
// than to a temporary file: the same bytes, and nothing on disk to clean up.
Result<SemanticVersion> run_version_command(const Command& command, const std::filesystem::path& folder) {
    platform::Job job = VANTORIL_TRY(platform::Job::create());
    platform::SpawnRequest request;
    request.executable = command.executable;
    request.args = command.args;
    request.args.emplace_back("--version");
    request.environment = platform::current_environment();
    std::error_code error;
    // The error_code overload reports a failed lookup as false instead of throwing; the folder is
    // then left out of the request.
    if (!folder.empty() && std::filesystem::is_directory(folder, error)) request.working_directory = folder.string();
    request.stdout_mode = platform::StdioMode::Pipe;
    platform::ChildProcess child = VANTORIL_TRY(platform::spawn_process(request, job));
    int out = child.stdout_pipe().get();
    ::fcntl(out, F_SETFL, ::fcntl(out, F_GETFL) | O_NONBLOCK);

    constexpr std::size_t read_limit = 65536;
    std::string output;
    bool open = true;
    // Reads until the pipe is empty, which depends on O_NONBLOCK. End of file clears open; a
    // negative result leaves it set for a later try.
    auto drain = [&] {
        char buffer[4096];
        while (open) {
            ssize_t n = ::read(out, buffer, sizeof buffer);
            if (n > 0) {
                // Keeps the first 65536 bytes but goes on reading, so a talkative child does not
                // stall on a full pipe. With 65000 bytes held, a 4096-byte read adds 536.
                output.append(buffer, static_cast<std::size_t>(std::min<std::size_t>(n, read_limit - std::min(read_limit, output.size()))));
            } else {
                if (n == 0) open = false;
                break;
            }
        }
    };
    const auto started = std::chrono::steady_clock::now();
    auto stop = [&] {
        child.kill();
        (void)job.stop_process_job();
        (void)child.wait();
    };
    std::optional<platform::ExitStatus> status;
    for (;;) {
        Result<std::optional<platform::ExitStatus>> exited = child.check_exit();
        if (!exited) {
            stop();
            return exited.failure();
        }
        if ((status = exited.value())) break;
        const auto elapsed = std::chrono::steady_clock::now() - started;
        // The cast drops fractions: 19.9 seconds counts as 19 and goes on, so the limit takes
        // effect at 20.
        if (std::chrono::duration_cast<std::chrono::seconds>(elapsed) > kVersionCommandWholeSeconds) {
            stop();
            return fail("CLI version check timed out");
        }
        if (open) {
            pollfd p{out, POLLIN, 0};
            ::poll(&p, 1, 50);
            drain();
        } else {
            // A closed pipe polls ready at once; wait out the interval instead.
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    }
    // Picks up bytes written between the last drain and the exit. The pipe is non-blocking, so a
    // descendant still holding it open does not make this read wait.
    drain();
    (void)job.stop_process_job();
    if (!status->exited || status->code != 0) return fail("CLI version check failed");
    if (!base::is_valid_utf8(output)) return fail("CLI version output is not valid UTF-8");
    return read_installed_version(output);
}

Result<CliVersionCheck> check_cli_version(ProviderCli cli, const std::filesystem::path& folder) {
    // Resolved first, so Cursor fails before any process is started.
    std::string address = VANTORIL_TRY(latest_version_address(cli));
    CliVersionCheck check;
    std::optional<Command> located = locate_provider_cli(cli);
    if (cli == ProviderCli::Codex) {
        // A malformed WSL folder fails whether or not Codex is found. There is
        // no wsl.exe on Linux, so a WSL folder's Codex cannot be asked.
        auto wsl = VANTORIL_TRY(parse_wsl_unc_path(folder.string()));
        if (wsl) return fail("Codex inside WSL is not available on this system");
    }
    // A CLI that is found but cannot report its version ends the check; an absent one leaves
    // installed empty and the download still runs.
    if (located) check.installed = VANTORIL_TRY(run_version_command(*located, folder));
    std::string body = VANTORIL_TRY(http_get(address, std::chrono::seconds(20), 1048576));
    check.latest = VANTORIL_TRY(read_latest_release(body));
    return check;
}

bool update_available(const CliVersionCheck& check) {
    return !check.installed || compare_precedence(check.latest.version, *check.installed) > 0;
}

// Agrees with update_available: an installed 1.3.0 against a published 1.2.9 reads "Up to date ·
// 1.3.0".
std::string version_status_label(const CliVersionCheck& check) {
    if (!check.installed) return "Not installed · available " + check.latest.version.text();
    if (compare_precedence(check.latest.version, *check.installed) <= 0)
        return "Up to date · " + check.installed->text();
    return "Update available · " + check.installed->text() + " → " + check.latest.version.text();
}

std::string format_environment_label(std::string_view key) {
    // The native key keeps its stored name; on this build the CLI runs on the Linux host.
    if (key == "windows") return "Linux";
    if (key == "linux") return "Linux";
    if (key == "macos") return "macOS";
    // Drops the four characters of the prefix: "wsl:Debian" becomes "WSL · Debian".
    if (key.starts_with("wsl:")) return "WSL · " + std::string(key.substr(4));
    return std::string(key);
}

}  // namespace vantoril::providers
