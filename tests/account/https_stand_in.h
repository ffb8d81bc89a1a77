#pragma once
// A loopback HTTPS server for tests, with its own certificate authority: the
// stand-in for the maker's account and directory services.
#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace vantoril::test {

struct StandInRequest {
    std::string method;
    std::string target;  // path and query
    std::map<std::string, std::string> headers;  // names in lower case
    std::string body;
    std::string path() const { return target.substr(0, target.find('?')); }
    std::string query() const {
        const auto q = target.find('?');
        return q == std::string::npos ? std::string() : target.substr(q + 1);
    }
};

struct StandInReply {
    StandInReply(int status_code = 200, std::string text = {},
                 std::vector<std::pair<std::string, std::string>> extra = {}, bool drop = false)
        : status(status_code), body(std::move(text)), headers(std::move(extra)), drop_connection(drop) {}
    int status = 200;
    std::string body;
    std::vector<std::pair<std::string, std::string>> headers;
    bool drop_connection = false;  // close without answering, after reading the request
    std::string raw;               // when set, written as the whole reply instead
};

class HttpsStandIn {
public:
    using Handler = std::function<StandInReply(const StandInRequest&)>;
    explicit HttpsStandIn(Handler handler);
    ~HttpsStandIn();

    std::string origin() const;  // "https://127.0.0.1:PORT"
    const std::string& ca_file() const { return ca_file_; }

private:
    void serve();
    struct Tls;
    std::unique_ptr<Tls> tls_;
    Handler handler_;
    int listen_fd_ = -1;
    int port_ = 0;
    std::string ca_file_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// Form or query pairs, percent-decoded.
std::map<std::string, std::string> decode_form(const std::string& text);

}  // namespace vantoril::test
