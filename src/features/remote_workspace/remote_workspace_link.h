#pragma once
// The host's side of connected workspace sessions: each viewer is served by
// a document server whose requests the window takes in.
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "json/value.h"
#include "document_sync/document_server.h"
#include "document_sync/document_sources.h"
#include "document_sync/page_snapshots.h"
#include "document_sync/host_request_intake.h"
#include "desks/remote_choices.h"
#include "features/remote_workspace/remote_workspace_document.h"
#include "features/remote_workspace/remote_workspace_strip.h"
#include "workspace_net/connection_tasks.h"

namespace vantoril::app {

// A workspace the running host link serves, with its record stream.
struct HostedWorkspace {
    std::uint64_t workspace = 0;  // the local workspace id
    std::string remote;           // its id in the directory
    std::shared_ptr<document_sync::RecordStreamSource> records;
};

// Host side: shared by the window thread and the threads serving viewers.
class RemoteHostBridge {
public:
    // Called from any thread when a command arrives; wakes the window.
    void set_wake(std::function<void()> wake);
    // (local workspace id, remote workspace id) of the shared workspaces.
    void set_registrations(std::vector<std::pair<std::uint64_t, std::string>> registrations);
    std::vector<std::pair<std::uint64_t, std::string>> registrations() const;
    // Makes, for each viewer session of a local workspace, the protocol that
    // shares its channel (the viewer's dictation); none when unset.
    using CompanionMaker = std::function<std::shared_ptr<document_sync::ChannelCompanion>(std::uint64_t workspace)>;
    void set_companion_maker(CompanionMaker make);

    // The document servers' requests to the window, and the window's intake of them.
    const std::shared_ptr<document_sync::HostRequestChannel>& host_requests() const { return requests_; }
    document_sync::IntakeState& intake() { return intake_; }  // window thread only
    document_sync::DocumentSources& document_sources() { return sources_; }  // window thread only
    document_sync::DocumentSnapshotCache& page_snapshot_cache() { return page_snapshot_cache_; }  // window thread only
    // The record stream of a shared workspace under this host incarnation.
    std::shared_ptr<document_sync::RecordStreamSource> record_source(const std::string& remote_workspace,
                                                                     const std::string& host_incarnation);
    std::vector<std::shared_ptr<document_sync::RecordStreamSource>> record_sources(const std::string& remote_workspace) const;

    // As a host link starts: its hosted workspaces, one per shared entry in
    // local workspace id order (equal entries once), each with its record
    // stream under `host_incarnation`. None while no link runs. A change
    // forgets the published generation.
    void set_hosted_workspaces(const std::vector<std::pair<std::uint64_t, std::string>>& registrations,
                               const std::string& host_incarnation);
    std::vector<HostedWorkspace> hosted_workspaces() const;
    // The application's generation that every hosted workspace was published
    // at; none after a change of the hosted workspaces.
    std::optional<std::uint64_t> published_generation() const;
    // Records the generation, unless the hosted workspaces changed since
    // `hosted` was read from them.
    void record_published_generation(std::uint64_t generation, const std::vector<HostedWorkspace>& hosted);

    // The identity of the running host link; empty while none runs. A session
    // admitted under another identity no longer belongs to the link.
    void set_link_identity(std::string identity);
    std::string link_identity() const;

    // A viewer's thread: serves the session until it ends or `stop` is set.
    // The host clock goes out first; a session whose first message is not a
    // record stream catch-up then ends. `link_identity` is the identity of the
    // host link that admitted the session. The stop signal, the session keeper
    // and the document server each run on a thread of their own; the first to
    // end stops the others, then the end mark is raised and only then is the
    // connection closed.
    void serve_viewer_session(workspace_net::PeerSession& session, const std::string& remote_workspace,
                              const std::string& gateway_address, const workspace_net::WorkspaceSignIn& sign_in,
                              const workspace_net::Watch<bool>& stop, const std::string& link_identity);

    // The largest number of the ended sessions of the remote workspace; none
    // before one ended. An ended session only ever raises it.
    void raise_session_end_mark(const std::string& remote_workspace, std::uint64_t session_number);
    std::optional<std::uint64_t> session_end_mark(const std::string& remote_workspace) const;

private:
    mutable std::mutex mu_;
    std::map<std::string, std::uint64_t> session_end_marks_;  // by remote workspace
    std::string link_identity_;
    std::function<void()> wake_;
    std::vector<std::pair<std::uint64_t, std::string>> registrations_;
    CompanionMaker make_companion_;
    std::shared_ptr<document_sync::HostRequestChannel> requests_ = std::make_shared<document_sync::HostRequestChannel>(64);
    document_sync::IntakeState intake_;
    document_sync::DocumentSources sources_;
    document_sync::DocumentSnapshotCache page_snapshot_cache_;
    std::map<std::pair<std::string, std::string>, std::shared_ptr<document_sync::RecordStreamSource>> records_;
    std::vector<HostedWorkspace> hosted_;
    std::optional<std::uint64_t> published_generation_;
};

}  // namespace vantoril::app
