/*
 * Turns a HostReadiness value into one line of space-separated name=value fields. The overloads of
 * readiness_name map an enumerator of the various state enums to a fixed word, and
 * host_readiness_text lets the type of each state field select the overload before fmt joins the
 * results. No state is kept, so equal values give equal text and two lines can be compared to find
 * out whether anything changed. The returned views point at string literals, which live as long as
 * the program.
 */
#include "features/accounts/view/host_readiness.h"

#include <fmt/format.h>

#include <string_view>

namespace vantoril::app {
namespace {

using namespace account;

// The switch has no default label, so a compiler that warns about unhandled enumerators can point
// here when one is added. A value that matches no case leaves the switch and reads as "None".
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
    // Also keeps the function from running off its end, since an enum object can hold a number
    // that no enumerator names.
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

// This enum has an enumerator None of its own, so here the word normally means that no operation
// is running; the return after the switch gives the same word for an unlisted value.
std::string_view readiness_name(ProductLoginOperation o) {
    switch (o) {
    case ProductLoginOperation::PreparingCredentialStorage: return "PreparingCredentialStorage";
    case ProductLoginOperation::InspectingAndRestoring: return "InspectingAndRestoring";
    case ProductLoginOperation::SigningIn: return "SigningIn";
    case ProductLoginOperation::Refreshing: return "Refreshing";
    case ProductLoginOperation::SigningOut: return "SigningOut";
    case ProductLoginOperation::RecoveringCorruptCredential: return "RecoveringCorruptCredential";
    case ProductLoginOperation::RetryingRevocation: return "RetryingRevocation";
    case ProductLoginOperation::None: return "None";
    }
    return "None";
}

// A new failure kind needs its own case here: without one it would print as "None", the same word
// as no failure.
std::string_view readiness_name(SignInFailureKind k) {
    switch (k) {
    case SignInFailureKind::PermissionUpgradeRequired: return "PermissionUpgradeRequired";
    case SignInFailureKind::ConfigurationRequired: return "ConfigurationRequired";
    case SignInFailureKind::InvalidConfiguration: return "InvalidConfiguration";
    case SignInFailureKind::StorageSelectionRequired: return "StorageSelectionRequired";
    case SignInFailureKind::StorageUnavailable: return "StorageUnavailable";
    case SignInFailureKind::StorageConflict: return "StorageConflict";
    case SignInFailureKind::CorruptCredential: return "CorruptCredential";
    case SignInFailureKind::CompositionUnavailable: return "CompositionUnavailable";
    case SignInFailureKind::InvalidState: return "InvalidState";
    case SignInFailureKind::AuthorizationFailed: return "AuthorizationFailed";
    case SignInFailureKind::AuthorizationCancelled: return "AuthorizationCancelled";
    case SignInFailureKind::CallbackRejected: return "CallbackRejected";
    case SignInFailureKind::CallbackDeadlineElapsed: return "CallbackDeadlineElapsed";
    case SignInFailureKind::RequestNotSent: return "RequestNotSent";
    case SignInFailureKind::RefreshAmbiguous: return "RefreshAmbiguous";
    case SignInFailureKind::RefreshDeferred: return "RefreshDeferred";
    case SignInFailureKind::RefreshRejected: return "RefreshRejected";
    case SignInFailureKind::Revoked: return "Revoked";
    case SignInFailureKind::InvalidTokenResponse: return "InvalidTokenResponse";
    case SignInFailureKind::None: return "None";
    }
    return "None";
}

// Some words, such as "SignedOut" and "NotConfigured", are also returned by other overloads; the
// field name in front of the value tells them apart in the finished line.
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

// No case stands for success or absence. The caller expresses that with an empty optional and
// supplies the word "None" itself.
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

// A default-constructed value gives "storage=Unselected session=SignedOut operation=None
// auth_error=None discovery=NotConfigured discovery_error=None listener=false local_workspaces=0".
std::string host_readiness_text(const HostReadiness& r) {
    // Placeholders and arguments pair up by position, so a new field has to be added at the same
    // place in both lists. The optional discovery_error is tested before it is dereferenced,
    // because reading an empty optional is undefined.
    return fmt::format(
        "storage={} session={} operation={} auth_error={} discovery={} discovery_error={} listener={} "
        "local_workspaces={}",
        readiness_name(r.storage), readiness_name(r.session), readiness_name(r.operation), readiness_name(r.auth_error), readiness_name(r.discovery),
        r.discovery_error ? readiness_name(*r.discovery_error) : std::string_view("None"), r.listener, r.local_workspaces);
}

}  // namespace vantoril::app
