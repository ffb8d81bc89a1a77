#pragma once
// A small HTTP/1.1 server on 127.0.0.1 for tests: GET paths answered from a
// table, everything else 404. One request per connection; it serves a bounded
// number of connections, each with a bounded wait, and stops when dropped.
#include <atomic>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace vantoril::test {

struct HttpAnswer {
    int status = 200;
    std::string body;
    std::string content_type = "application/json";
};

class LoopbackHttpServer {
public:
    LoopbackHttpServer();
    ~LoopbackHttpServer();
    LoopbackHttpServer(const LoopbackHttpServer&) = delete;
    LoopbackHttpServer& operator=(const LoopbackHttpServer&) = delete;

    int port() const { return port_; }
    // "http://127.0.0.1:<port>"
    std::string address() const;
    void answer(const std::string& path, HttpAnswer answer);
    // The paths requested so far, in order.
    std::vector<std::string> requested() const;

private:
    void serve();
    void handle(int client);

    int fd_ = -1;
    int port_ = 0;
    std::atomic<bool> stop_{false};
    mutable std::mutex lock_;
    std::map<std::string, HttpAnswer> answers_;
    std::vector<std::string> requested_;
    std::thread thread_;
};

}  // namespace vantoril::test
