#pragma once
// A scripted Responses-API server on 127.0.0.1 for real Codex turns: every
// POST to /v1/responses is answered with one assistant message and usage as
// server-sent events. Every request body is kept. It serves a bounded number
// of connections, each with a bounded wait, and stops when dropped.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <vector>
#include <string>
#include <thread>

namespace vantoril::agents::test {

class ScriptedModelServer {
public:
    explicit ScriptedModelServer(std::string reply) : reply_(std::move(reply)) {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address);
        ::listen(fd_, 8);
        socklen_t length = sizeof address;
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length);
        port_ = ntohs(address.sin_port);
        thread_ = std::thread([this] { serve(); });
    }
    ~ScriptedModelServer() {
        stop_ = true;
        thread_.join();
        ::close(fd_);
    }
    int port() const { return port_; }
    int responses_served() const { return served_; }
    std::vector<std::string> bodies() const {
        std::lock_guard lock(mutex_);
        return bodies_;
    }

private:
    void serve() {
        for (int connections = 0; connections < 64 && !stop_;) {
            pollfd p{fd_, POLLIN, 0};
            if (::poll(&p, 1, 100) <= 0) continue;
            int client = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
            if (client < 0) continue;
            ++connections;
            answer(client);
            ::close(client);
        }
    }
    // Reads one request (headers and a Content-Length body) within 10 s.
    void answer(int client) {
        std::string request;
        std::size_t wanted = std::string::npos;
        char buffer[65536];
        for (int rounds = 0; rounds < 100 && !stop_; ++rounds) {
            auto header_end = request.find("\r\n\r\n");
            if (header_end != std::string::npos && wanted == std::string::npos) {
                auto at = request.find("content-length:");
                if (at == std::string::npos) at = request.find("Content-Length:");
                wanted = header_end + 4 + (at == std::string::npos ? 0 : std::stoul(request.substr(at + 15)));
            }
            if (wanted != std::string::npos && request.size() >= wanted) break;
            pollfd p{client, POLLIN, 0};
            if (::poll(&p, 1, 100) <= 0) continue;
            ssize_t n = ::read(client, buffer, sizeof buffer);
            if (n <= 0) return;
            request.append(buffer, static_cast<std::size_t>(n));
        }
        std::string out;
        if (request.rfind("POST", 0) == 0 && request.find("/responses") != std::string::npos) {
            ++served_;
            {
                const auto header_end = request.find("\r\n\r\n");
                std::lock_guard lock(mutex_);
                bodies_.push_back(header_end == std::string::npos ? request : request.substr(header_end + 4));
            }
            std::string body = event("response.created", R"({"type":"response.created","response":{"id":"resp_1"}})") +
                               event("response.output_item.done",
                                     R"({"type":"response.output_item.done","output_index":0,"item":{"type":"message",)"
                                     R"("role":"assistant","id":"msg_1","content":[{"type":"output_text","text":")" +
                                         reply_ + R"(","annotations":[]}]}})") +
                               event("response.completed",
                                     R"({"type":"response.completed","response":{"id":"resp_1","usage":{)"
                                     R"("input_tokens":11,"input_tokens_details":null,"output_tokens":7,)"
                                     R"("output_tokens_details":null,"total_tokens":18}}})");
            out = "HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\nConnection: close\r\nContent-Length: " +
                  std::to_string(body.size()) + "\r\n\r\n" + body;
        } else {
            out = "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
        }
        for (std::size_t sent = 0; sent < out.size();) {
            ssize_t n = ::send(client, out.data() + sent, out.size() - sent, MSG_NOSIGNAL);
            if (n <= 0) return;
            sent += static_cast<std::size_t>(n);
        }
    }
    static std::string event(const char* name, const std::string& data) {
        return std::string("event: ") + name + "\ndata: " + data + "\n\n";
    }

    std::string reply_;
    int fd_ = -1;
    int port_ = 0;
    std::atomic<bool> stop_{false};
    std::atomic<int> served_{0};
    mutable std::mutex mutex_;
    std::vector<std::string> bodies_;
    std::thread thread_;
};

}  // namespace vantoril::agents::test
