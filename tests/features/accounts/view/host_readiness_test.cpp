/*
 * Pins the one-line text that host_readiness_text makes of a HostReadiness, from untouched
 * defaults through a ready host to a failing one.
 */
#include "features/accounts/view/host_readiness.h"

#include <gtest/gtest.h>

namespace vantoril::app {
namespace {

using namespace account;

// Each line is compared whole, so the names, their order and the single spaces between them are
// all part of what is fixed.
TEST(HostReadinessText, NamesEveryStateAndAbsentValuesAsNone) {
    struct Case {
        HostReadiness readiness;
        const char* text;
    };
    // The operation and both errors stay unset here, and must still appear, as None.
    HostReadiness ready;
    ready.storage = StorageStatus::NativePersistent;
    ready.session = LoginState::SignedIn;
    ready.discovery = DiscoveryStatus::Ready;
    ready.listener = true;
    ready.local_workspaces = 2;
    // Sets both errors but neither listener nor local_workspaces, which print their defaults,
    // false and 0.
    HostReadiness failing;
    failing.storage = StorageStatus::NativeBusy;
    failing.session = LoginState::InteractionRequired;
    failing.operation = ProductLoginOperation::InspectingAndRestoring;
    failing.auth_error = SignInFailureKind::RefreshRejected;
    failing.discovery = DiscoveryStatus::Degraded;
    failing.discovery_error = RunOutcome::MissingScope;
    const Case cases[] = {
        {HostReadiness{},
         "storage=Unselected session=SignedOut operation=None auth_error=None discovery=NotConfigured "
         "discovery_error=None listener=false local_workspaces=0"},
        {ready,
         "storage=NativePersistent session=SignedIn operation=None auth_error=None discovery=Ready "
         "discovery_error=None listener=true local_workspaces=2"},
        {failing,
         "storage=NativeBusy session=InteractionRequired operation=InspectingAndRestoring "
         "auth_error=RefreshRejected discovery=Degraded discovery_error=MissingScope listener=false "
         "local_workspaces=0"},
    };
    for (const Case& c : cases) EXPECT_EQ(host_readiness_text(c.readiness), c.text);
}

}  // namespace
}  // namespace vantoril::app
