#pragma once
// Workspace discovery: one run brings this computer's standing at the
// directory service in step with the signed-in account (device identity,
// enrolment, availability, the workspaces the user chose to share, presence,
// the account's directory), journalling every change first. The worker thread
// repeats runs on the monotonic clock: heartbeats when the lease asks, and
// capped exponential back-off with jitter while the service is unavailable.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include "account/directory_client.h"
#include "account/discovery_journal.h"
#include "account/login_runtime.h"

namespace vantoril::account {

enum class RunOutcome : std::uint8_t {
    Superseded = 0,
    SignedOut = 1,
    StorageUnavailable = 2,
    StorageConflict = 3,
    AuthenticationRequired = 4,
    MissingScope = 5,
    PermissionDenied = 6,
    DeviceRevoked = 7,
    TemporarilyUnavailable = 8,
    Invalid = 9,
    Conflict = 10,
    PresenceConflict = 11,
};
std::string_view run_outcome_text(RunOutcome outcome);

struct PublishedWorkspace {
    std::string display_name;
    std::uint64_t workspace_id = 0;
    bool operator==(const PublishedWorkspace&) const = default;
};

// Where the device identity is kept (the Secret Service in the program).
class DeviceIdentityStore {
public:
    virtual ~DeviceIdentityStore() = default;
    // None when nothing is stored; false in `ok` when the store failed.
    virtual std::optional<DeviceIdentityMaterial> load(bool& ok) = 0;
    virtual bool store(const DeviceIdentityMaterial& identity) = 0;
};

class MemoryDeviceIdentityStore final : public DeviceIdentityStore {
public:
    std::optional<DeviceIdentityMaterial> load(bool& ok) override {
        ok = true;
        return identity_;
    }
    bool store(const DeviceIdentityMaterial& identity) override {
        identity_ = identity;
        return true;
    }

private:
    std::optional<DeviceIdentityMaterial> identity_;
};

struct DiscoveryConfig {
    DirectoryEndpoint endpoint;
    std::shared_ptr<DeviceIdentityStore> identities;
    std::filesystem::path journal_path;
};

struct RunResult {
    std::optional<RunOutcome> failure;  // none: success
    std::string stage;
    bool presence_active = false;
    std::uint64_t heartbeat_delay_seconds = 0;
    std::optional<DirectoryCache> directory;
};

// One run after another, on one thread; it owns the loaded journal and identity.
class DiscoveryRunner {
public:
    explicit DiscoveryRunner(DiscoveryConfig config) : config_(std::move(config)) {}
    RunResult run(const ProductApiSession& session, const std::vector<PublishedWorkspace>& shared,
                  bool heartbeat_only);
    const std::optional<DiscoveryJournal>& journal() const { return journal_; }

private:
    struct Stop {
        RunOutcome outcome;
    };
    template <class T>
    T call(const ProductApiSession& session, const std::function<ServiceResult<T>(const std::string& token)>& op);
    void save();
    std::string new_id(std::string_view prefix);
    void enroll(const ProductApiSession& session, AccountJournal*& account);
    void ensure_available(const ProductApiSession& session, AccountJournal*& account);
    void reconcile(const ProductApiSession& session, AccountJournal*& account,
                   const std::vector<PublishedWorkspace>& shared);
    std::uint64_t keep_presence(const ProductApiSession& session, AccountJournal*& account, bool heartbeat_only);
    AccountJournal& entry();

    DiscoveryConfig config_;
    std::optional<DiscoveryJournal> journal_;
    std::optional<DeviceIdentityMaterial> identity_;
    std::string account_key_;
    std::string incarnation_, connection_id_;
    std::string stage_;
};

// Seconds to wait before the n-th retry (n from 0) after `temporarily_unavailable`:
// 3 s doubling up to 300 s, with up to a quarter added at random.
std::chrono::milliseconds discovery_retry_delay(std::uint32_t attempt, std::uint32_t jitter_permille);

// The window's handle on the worker thread.
class DiscoveryWorker {
public:
    explicit DiscoveryWorker(DiscoveryConfig config);
    ~DiscoveryWorker();

    // Every frame: the current session (or none) and the workspaces the user shares.
    void update(std::optional<ProductApiSession> session, std::vector<PublishedWorkspace> shared);
    // The latest outcome, for the views.
    struct Status {
        bool busy = false;
        std::optional<RunResult> last;
        std::optional<DirectoryCache> directory;
        std::string display_name;
    };
    Status status() const;
    void refresh();

private:
    void loop();

    DiscoveryRunner runner_;
    std::string display_name_;
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    bool stop_ = false;
    bool pending_ = false;
    bool force_ = false;
    std::optional<ProductApiSession> session_;
    std::array<std::uint8_t, 32> account_key_{};
    std::vector<PublishedWorkspace> shared_;
    Status status_;
    std::thread thread_;
};

}  // namespace vantoril::account
