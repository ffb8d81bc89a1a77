#pragma once
// The stand-in workspace directory and presence service: it checks every
// device proof against the enrolled public key and keeps devices, workspaces
// and presence in memory.
#include <atomic>
#include <condition_variable>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "https_stand_in.h"

namespace vantoril::test {

class DirectoryStandIn {
public:
    DirectoryStandIn();
    std::string origin() const { return server_.origin() + "/"; }
    const std::string& ca_file() const { return server_.ca_file(); }

    struct Device {
        std::string id, display_name, platform, public_key;
        bool online = false, revoked = false, enabled = false;
        std::uint64_t policy_revision = 1;
    };
    struct Workspace {
        std::string id, host, name, local_ref;
        bool published = true, host_online = true;
        std::uint64_t revision = 1;
        bool remote_access = true;
    };
    std::vector<Device> devices() const;
    std::vector<Workspace> workspaces() const;
    void add_workspace(Workspace w);
    void remove_workspace(const std::string& id);
    int rejected_proofs() const { return rejected_; }
    std::vector<std::string> seen_operations() const;  // operation ids in arrival order
    std::vector<std::string> reconcile_bodies() const;  // publish request bodies in arrival order
    int registration_checks() const { return registration_checks_; }
    // Answers GET `path` with `query` ("offset=N&limit=100") by `body` in place
    // of the listing; cleared by `clear_scripted_pages`.
    void script_page(const std::string& path, const std::string& query, std::string body);
    void clear_scripted_pages();
    // The next publish is taken, then its reply waits until `release_held`;
    // `wait_until_held` returns once it was taken (false after `seconds`).
    void hold_next_reconcile();
    bool wait_until_held(int seconds);
    void release_held();
    std::atomic<std::uint64_t> server_time_ms{1700000000999};  // the listings' time
    std::atomic<int> fail_next_with{0};
    std::atomic<bool> revoke_next{false};  // answer the next signed request as a revoked device
    std::atomic<bool> omit_unregistered_workspace{false};  // registration state: no "workspace" key for none
    std::atomic<bool> drop_next_reconcile_reply{false};  // take the change, then lose the reply                  // answer the next signed request with this status

private:
    StandInReply handle(const StandInRequest& request);
    StandInReply publish(const StandInRequest& request, const std::string& op, Device& device);
    StandInReply handle_rest(const StandInRequest& request, Device* device);
    bool proof_holds(const StandInRequest& request, const std::string& public_key_b64);

    mutable std::mutex mutex_;
    std::vector<Device> devices_;
    std::vector<Workspace> workspaces_;
    std::vector<std::string> operations_;
    std::vector<std::string> reconcile_bodies_;
    std::map<std::pair<std::string, std::string>, std::string> scripted_pages_;
    std::atomic<int> registration_checks_{0};
    std::mutex hold_mutex_;
    std::condition_variable hold_changed_;
    bool hold_next_ = false, holding_ = false, released_ = false;
    std::atomic<int> rejected_{0};
    int counter_ = 0;
    HttpsStandIn server_;
};

}  // namespace vantoril::test
