/*
 * Listens on a free loopback port and serves it from one background thread, one connection at a
 * time. The test's thread fills the answer table and reads the request log while the server thread
 * looks up and appends, so both go through one lock. Waits for input are cut into 100 ms polls,
 * which lets the server thread notice the stop flag between them.
 */
#include "support/loopback_http.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace vantoril::test {

LoopbackHttpServer::LoopbackHttpServer() {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::listen(fd_, 16);
    socklen_t length = sizeof address;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length);
    // The address was bound with port 0, which lets the kernel choose; the port it chose is known
    // only from the address read back.
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] { serve(); });
}

LoopbackHttpServer::~LoopbackHttpServer() {
    stop_ = true;
    // The join comes before the close, so the thread never polls a descriptor that is already
    // closed.
    thread_.join();
    ::close(fd_);
}

std::string LoopbackHttpServer::address() const { return "http://127.0.0.1:" + std::to_string(port_); }

void LoopbackHttpServer::answer(const std::string& path, HttpAnswer answer) {
    std::lock_guard guard(lock_);
    answers_[path] = std::move(answer);
}

std::vector<std::string> LoopbackHttpServer::requested() const {
    std::lock_guard guard(lock_);
    return requested_;
}

void LoopbackHttpServer::serve() {
    for (int connections = 0; connections < 256 && !stop_;) {
        pollfd p{fd_, POLLIN, 0};
        if (::poll(&p, 1, 100) <= 0) continue;
        int client = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0) continue;
        ++connections;
        handle(client);
        ::close(client);
    }
}

void LoopbackHttpServer::handle(int client) {
    std::string request;
    char buffer[8192];
    // A silent client is dropped after about 100 polls of 100 ms, some ten seconds.
    for (int rounds = 0; rounds < 100 && !stop_ && request.find("\r\n\r\n") == std::string::npos; ++rounds) {
        pollfd p{client, POLLIN, 0};
        if (::poll(&p, 1, 100) <= 0) continue;
        ssize_t n = ::read(client, buffer, sizeof buffer);
        if (n <= 0) return;
        request.append(buffer, static_cast<std::size_t>(n));
    }
    std::size_t first_space = request.find(' ');
    std::size_t second_space = request.find(' ', first_space + 1);
    if (first_space == std::string::npos || second_space == std::string::npos) return;
    // For "GET /a HTTP/1.1" the spaces are at 3 and 6, so the path is the two characters from 4,
    // "/a". The method is not looked at.
    std::string path = request.substr(first_space + 1, second_space - first_space - 1);
    HttpAnswer found{404, "{\"error\":\"Not found\"}"};
    {
        std::lock_guard guard(lock_);
        // Logged before the lookup, so paths that end in 404 are listed too. The answer is copied
        // out, and the lock is free again while the reply is written.
        requested_.push_back(path);
        if (auto it = answers_.find(path); it != answers_.end()) found = it->second;
    }
    std::string reply = "HTTP/1.1 " + std::to_string(found.status) + " X\r\nContent-Type: " + found.content_type +
                        "\r\nContent-Length: " + std::to_string(found.body.size()) + "\r\nConnection: close\r\n\r\n" +
                        found.body;
    // One write may take only part of the reply, so the rest is sent from where it stopped.
    for (std::size_t sent = 0; sent < reply.size();) {
        ssize_t n = ::write(client, reply.data() + sent, reply.size() - sent);
        if (n <= 0) return;
        sent += static_cast<std::size_t>(n);
    }
}

}  // namespace vantoril::test
