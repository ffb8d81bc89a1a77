#pragma once
// What the window asks of the application connections.

namespace vantoril::app {

// Application connections: external applications through the sidecar.
class ApplicationConnections {
public:
    virtual ~ApplicationConnections() = default;
    // Live sidecar processes, sessions or operations.
    virtual bool has_live_work() const = 0;
    // A session in one of its two live states.
    virtual bool has_live_session() const = 0;
    virtual bool shutting_down() const = 0;
    virtual void shutdown() = 0;
};

}  // namespace vantoril::app
