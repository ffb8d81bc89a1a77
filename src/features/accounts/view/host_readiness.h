#pragma once
// The one-line summary of what the workspace host waits for, printed to the
// standard error stream whenever it changes.
#include <cstddef>
#include <optional>
#include <string>

#include "account/credential_slot.h"
#include "account/discovery_runtime.h"
#include "account/login_runtime.h"
#include "account/product_login.h"

namespace vantoril::app {

struct HostReadiness {
    account::StorageStatus storage = account::StorageStatus::Unselected;
    account::LoginState session = account::LoginState::SignedOut;
    account::ProductLoginOperation operation = account::ProductLoginOperation::None;
    account::SignInFailureKind auth_error = account::SignInFailureKind::None;
    account::DiscoveryStatus discovery = account::DiscoveryStatus::NotConfigured;
    std::optional<account::RunOutcome> discovery_error;
    bool listener = false;
    std::size_t local_workspaces = 0;
};

// "storage=NativePersistent session=SignedIn operation=None ...": states by name.
std::string host_readiness_text(const HostReadiness& readiness);

}  // namespace vantoril::app
