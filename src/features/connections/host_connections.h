#pragma once
// The application connections as viewers of a shared workspace see them: the
// "connections" document, and viewers' connection commands run by the owner.
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/host_document_hooks.h"
#include "features/connections/desktop_owner.h"

namespace vantoril::connections {

// The stored connections, by workspace and connection id, and their registrations.
using ConnectionRegistry = std::map<ConnectionKey, ConnectionConfig>;
using ConnectionRegistrations = std::map<ConnectionKey, RegistrationAuthority>;

// The 64 lowercase hexadecimal digits of the SHA-256 of the compact text
// [incarnation,operation version,configuration]: a re-registration, an owner
// operation that changed the connection, or any changed field changes it.
std::string connection_revision_text(std::uint64_t incarnation, std::uint64_t operation_version,
                                     const ConnectionConfig& config);

// The revision of a connection that is both registered and stored; none otherwise.
std::optional<std::string> connection_config_revision(const ConnectionRegistry& registry,
                                                      const ConnectionRegistrations& registrations,
                                                      std::uint64_t workspace, std::string_view connection_id);
std::optional<std::string> compute_connection_revision(const DesktopOwner& owner, std::uint64_t workspace,
                                                       std::string_view connection_id);

// One pair per connection, in the given order: its id and its current
// revision. The "revisions" object is made of these pairs.
std::vector<std::pair<std::string, std::optional<std::string>>> project_connection_entries(
    const ConnectionRegistry& registry, const ConnectionRegistrations& registrations, std::uint64_t workspace,
    std::span<const ConnectionConfig> connections);

// The owner's operation for a viewer's connection action; the pairing token
// goes into it (and so only to the owner's job).
OwnerOperation owner_operation_for(const std::string& connection, const workspace_net::ConnectionAction& action);

// A failure known to have had no effect is a refusal; any other may have acted.
core::HostConnectionResult::Outcome connection_failure_outcome(const ApplicationFailure& failure);

class HostConnections final : public core::HostDocumentHooks {
public:
    explicit HostConnections(DesktopOwner& owner) : owner_(owner) {}

    Result<json::Value> connections_document(std::uint64_t workspace) override;
    std::optional<core::HostConnectionResult> start_connection_operation(
        std::uint64_t workspace, const workspace_net::Action::Connection& command, const std::string& key) override;
    std::vector<core::HostConnectionResult> take_connection_results() override;
    bool has_connection(std::uint64_t workspace, std::string_view connection) override;
    Result<void> register_connection(const ConnectionConfig& config) override;

    // A drained job's result: true when it was a viewer's command.
    bool take_outcome(std::uint64_t job, const EffectResult& result);

private:
    DesktopOwner& owner_;
    struct Job {
        std::string key;
        std::uint64_t workspace = 0;
        std::string connection;
        std::string label;
    };
    std::map<std::uint64_t, Job> jobs_;
    std::vector<core::HostConnectionResult> finished_;
};

}  // namespace vantoril::connections
