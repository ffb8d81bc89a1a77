/*
 * Answers HTTPS requests from files and scripts that a test registers by path, and records each
 * request. The loopback server passes a request to answer(), which reads its range, tries the
 * scripts for that path and falls back to ranged() or a 404. One mutex guards the files, scripts
 * and record, which the test and the server share.
 */
#include "range_server.h"

#include <algorithm>
#include <cctype>

namespace vantoril::test {
namespace {

// The "Range: bytes=first-last" header of a request head, if any.
std::optional<std::pair<std::uint64_t, std::uint64_t>> byte_range(const std::string& head) {
    std::optional<std::pair<std::uint64_t, std::uint64_t>> range;
    for (std::size_t at = head.find("\r\n"); at != std::string::npos && at + 2 < head.size();) {
        const std::size_t end = head.find("\r\n", at + 2);
        std::string line = head.substr(at + 2, end - at - 2);
        std::string lower = line;
        for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        // The prefix has 13 characters, hence substr(13). "Range: bytes=100-199" leaves "100-199"
        // and gives the pair 100, 199.
        if (lower.starts_with("range: bytes=")) {
            const std::string spec = line.substr(13);
            const std::size_t dash = spec.find('-');
            range = std::pair{std::stoull(spec.substr(0, dash)), std::stoull(spec.substr(dash + 1))};
        }
        at = end;
    }
    return range;
}

}  // namespace

// server_ is the last member, so the mutex and the lists exist before the callback can run.
RangeServer::RangeServer(const std::string& folder)
    : server_(folder, [this](const HttpsRequest& request) { return answer(request); }) {}

std::string RangeServer::url(const std::string& path) const {
    return "https://localhost:" + std::to_string(port()) + path;
}

void RangeServer::serve_file(const std::string& path, std::string bytes) {
    std::lock_guard lock(mutex_);
    files_.emplace_back(path, std::move(bytes));
}

void RangeServer::script(const std::string& path, Script script) {
    std::lock_guard lock(mutex_);
    scripts_.emplace_back(path, std::move(script));
}

// Dropping the record as well restarts n at 0 for the next scripts. The served files stay.
void RangeServer::clear_scripts() {
    std::lock_guard lock(mutex_);
    scripts_.clear();
    requests_.clear();
}

std::vector<RangeRequest> RangeServer::requests() {
    std::lock_guard lock(mutex_);
    return requests_;
}

RangeResponse RangeServer::ranged(const RangeRequest& request, const std::string& file) {
    if (!request.range) return RangeResponse{200, "", file};
    const auto [first, last] = *request.range;
    // Also catches an empty file, so size() - 1 below cannot wrap. For 10 bytes, 4-99 is cut to
    // 4-9 and six bytes are sent.
    if (first >= file.size()) return RangeResponse{416, "", ""};
    const std::uint64_t end = std::min<std::uint64_t>(last, file.size() - 1);
    RangeResponse r{206, "Content-Range: bytes " + std::to_string(first) + "-" + std::to_string(end) + "/" +
                             std::to_string(file.size()) + "\r\n",
                    file.substr(first, end - first + 1)};
    return r;
}

HttpsAnswer RangeServer::answer(const HttpsRequest& https) {
    const RangeRequest request{https.path, byte_range(https.head)};
    std::optional<RangeResponse> response;
    std::lock_guard lock(mutex_);
    int n = 0;
    // Counted before this request is recorded, so the first one has n = 0.
    for (const RangeRequest& r : requests_) n += r.path == request.path;
    requests_.push_back(request);
    std::string file;
    bool found = false;
    for (auto& [path, bytes] : files_)
        if (path == request.path) {
            file = bytes;
            found = true;
        }
    // Scripts run with the mutex held: they may call the static ranged(), but requests() or
    // serve_file() would deadlock. The first script that returns an answer wins.
    for (auto& [path, script] : scripts_)
        if (path == request.path && !response) response = script(request, n, file);
    if (!response) response = found ? ranged(request, file) : RangeResponse{404, "", "not here"};
    return {response->status, response->headers, response->body, response->declared, false};
}

}  // namespace vantoril::test
