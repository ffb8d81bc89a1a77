#include "features/accounts/view/host_readiness.h"

#include <fmt/format.h>

#include <string_view>

namespace vantoril::app {
namespace {

using namespace account;

std::string_view readiness_name(StorageStatus s) {
    switch (s) {
    case StorageStatus::Unselected: return "Unselected";
    case StorageStatus::NativePersistent: return "NativePersistent";
    case StorageStatus::SessionOnly: return "SessionOnly";
    case StorageStatus::NativeUnavailable: return "NativeUnavailable";
    case StorageStatus::NativeBusy: return "NativeBusy";
    case StorageStatus::NativeError: return "NativeError";
    case StorageStatus::NotConfigured: return "NotConfigured";
    }
    return "None";
}

std::string_view readiness_name(LoginState s) {
    switch (s) {
    case LoginState::SignedOut: return "SignedOut";
    case LoginState::Authorizing: return "Authorizing";
    case LoginState::ProvisioningRequired: return "ProvisioningRequired";
    case LoginState::SignedIn: return "SignedIn";
    case LoginState::Refreshing: return "Refreshing";
    case LoginState::InteractionRequired: return "InteractionRequired";
    }
    return "None";
}

std::string_view readiness_name(LoginOperation o) {
    switch (o) {
    case LoginOperation::PreparingCredentialStorage: return "PreparingCredentialStorage";
    case LoginOperation::InspectingAndRestoring: return "InspectingAndRestoring";
    case LoginOperation::SigningIn: return "SigningIn";
    case LoginOperation::Refreshing: return "Refreshing";
    case LoginOperation::SigningOut: return "SigningOut";
    case LoginOperation::RecoveringCorruptCredential: return "RecoveringCorruptCredential";
    case LoginOperation::RetryingRevocation: return "RetryingRevocation";
    case LoginOperation::None: return "None";
    }
    return "None";
}

std::string_view readiness_name(LoginErrorKind k) {
    switch (k) {
    case LoginErrorKind::PermissionUpgradeRequired: return "PermissionUpgradeRequired";
    case LoginErrorKind::ConfigurationRequired: return "ConfigurationRequired";
    case LoginErrorKind::InvalidConfiguration: return "InvalidConfiguration";
    case LoginErrorKind::StorageSelectionRequired: return "StorageSelectionRequired";
    case LoginErrorKind::StorageUnavailable: return "StorageUnavailable";
    case LoginErrorKind::StorageConflict: return "StorageConflict";
    case LoginErrorKind::CorruptCredential: return "CorruptCredential";
    case LoginErrorKind::CompositionUnavailable: return "CompositionUnavailable";
    case LoginErrorKind::InvalidState: return "InvalidState";
    case LoginErrorKind::AuthorizationFailed: return "AuthorizationFailed";
    case LoginErrorKind::AuthorizationCancelled: return "AuthorizationCancelled";
    case LoginErrorKind::CallbackRejected: return "CallbackRejected";
    case LoginErrorKind::CallbackDeadlineElapsed: return "CallbackDeadlineElapsed";
    case LoginErrorKind::RequestNotSent: return "RequestNotSent";
    case LoginErrorKind::RefreshAmbiguous: return "RefreshAmbiguous";
    case LoginErrorKind::RefreshDeferred: return "RefreshDeferred";
    case LoginErrorKind::RefreshRejected: return "RefreshRejected";
    case LoginErrorKind::Revoked: return "Revoked";
    case LoginErrorKind::InvalidTokenResponse: return "InvalidTokenResponse";
    case LoginErrorKind::None: return "None";
    }
    return "None";
}

std::string_view readiness_name(DiscoveryStatus s) {
    switch (s) {
    case DiscoveryStatus::NotConfigured: return "NotConfigured";
    case DiscoveryStatus::SignedOut: return "SignedOut";
    case DiscoveryStatus::Starting: return "Starting";
    case DiscoveryStatus::Synchronizing: return "Synchronizing";
    case DiscoveryStatus::Ready: return "Ready";
    case DiscoveryStatus::Degraded: return "Degraded";
    case DiscoveryStatus::Revoked: return "Revoked";
    case DiscoveryStatus::Unavailable: return "Unavailable";
    }
    return "None";
}

std::string_view readiness_name(RunOutcome o) {
    switch (o) {
    case RunOutcome::Superseded: return "Superseded";
    case RunOutcome::SignedOut: return "SignedOut";
    case RunOutcome::StorageUnavailable: return "StorageUnavailable";
    case RunOutcome::StorageConflict: return "StorageConflict";
    case RunOutcome::AuthenticationRequired: return "AuthenticationRequired";
    case RunOutcome::MissingScope: return "MissingScope";
    case RunOutcome::PermissionDenied: return "PermissionDenied";
    case RunOutcome::DeviceRevoked: return "DeviceRevoked";
    case RunOutcome::TemporarilyUnavailable: return "TemporarilyUnavailable";
    case RunOutcome::Invalid: return "Invalid";
    case RunOutcome::Conflict: return "Conflict";
    case RunOutcome::PresenceConflict: return "PresenceConflict";
    }
    return "None";
}

}  // namespace

std::string host_readiness_text(const HostReadiness& r) {
    return fmt::format(
        "storage={} session={} operation={} auth_error={} discovery={} discovery_error={} listener={} "
        "local_workspaces={}",
        readiness_name(r.storage), readiness_name(r.session), readiness_name(r.operation), readiness_name(r.auth_error), readiness_name(r.discovery),
        r.discovery_error ? readiness_name(*r.discovery_error) : std::string_view("None"), r.listener, r.local_workspaces);
}

}  // namespace vantoril::app
