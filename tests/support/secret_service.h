#pragma once
// A private Secret Service for tests: gnome-keyring-daemon, unlocked, inside
// its own dbus-run-session, with its keyrings in a temporary folder.
#include <string>

namespace vantoril::test {

// Starts the service once per test program and points this process's
// DBUS_SESSION_BUS_ADDRESS at it; children started afterwards inherit it. The
// session ends when this program ends. When dbus-run-session,
// gnome-keyring-daemon or secret-tool is missing, or the service does not come
// up, this records a fatal failure of the running test and returns false; the
// caller then returns.
bool require_secret_service();

// The session's bus address, for a child given an environment of its own.
const std::string& secret_service_bus_address();

// secret-tool against the private session: the secret stored under the
// attribute target=<target>, as another program reads it.
struct SecretToolLookup {
    bool found = false;
    std::string secret;
};
SecretToolLookup secret_tool_lookup(const std::string& target);
// Removes every entry with target=<target>.
void secret_tool_clear(const std::string& target);

}  // namespace vantoril::test
