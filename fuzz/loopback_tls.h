#pragma once
// A TLS server on 127.0.0.1 for the targets whose reader sits behind HTTPS or a
// secure WebSocket: a self-signed certificate for 127.0.0.1 and localhost made
// in memory (its PEM written into the scratch folder for the client to trust),
// one connection at a time, each answered by the current exchange.
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>

namespace vantoril::fuzz {

struct TlsRequest {
    std::string head;  // the request line and headers, through the blank line
    std::string body;  // Content-Length bytes
};

class LoopbackTls {
public:
    // What to write back for one request; the connection then closes.
    using Answer = std::function<std::string(const TlsRequest&)>;

    // The process's server, started on first use.
    static LoopbackTls& shared();

    std::uint16_t port() const { return port_; }
    const std::string& ca_file() const { return ca_file_; }

    // Answers the connections that arrive while it lives.
    class Exchange {
    public:
        Exchange(LoopbackTls& server, Answer answer);
        ~Exchange();
        Exchange(const Exchange&) = delete;
        Exchange& operator=(const Exchange&) = delete;
        // Connections answered so far.
        int served() const;

    private:
        LoopbackTls& server_;
    };

private:
    LoopbackTls();
    void serve();

    int listen_fd_ = -1;
    std::uint16_t port_ = 0;
    std::string ca_file_;
    void* context_ = nullptr;  // SSL_CTX
    mutable std::mutex mutex_;
    Answer answer_;
    int served_ = 0;
};

// An HTTP reply as a server would send it: `input` as it is when it starts with
// "HTTP/", else a reply with `status`, Content-Length and `input` as the body.
std::string http_reply(std::string_view input, int status);

}  // namespace vantoril::fuzz
