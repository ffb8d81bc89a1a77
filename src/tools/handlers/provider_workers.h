#pragma once
// Bodies of the provider discovery and terminal launch worker threads, and the
// sweep over the provider kinds.
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "json/value.h"
#include "providers/catalogue.h"
#include "providers/locate.h"

namespace vantoril::tools::handlers {

struct ProviderLocation {
    providers::ProviderCli kind;
    std::optional<providers::Command> location;  // none: not found
    bool operator==(const ProviderLocation&) const = default;
};

using LocateProvider = std::function<std::optional<providers::Command>(providers::ProviderCli)>;

// One entry per kind, in the order given.
std::vector<ProviderLocation> collect_provider_locations(const std::vector<providers::ProviderCli>& kinds,
                                                         const LocateProvider& locate);
// The five kinds in their declared order: codex, kiro, cursor, opencode, claude.
std::vector<providers::ProviderCli> provider_kinds_in_declared_order();

// Sweeps all five kinds and hands the list to `send` once (which drops it when
// the window side is gone).
void run_provider_discovery(const LocateProvider& locate,
                            const std::function<void(std::vector<ProviderLocation>)>& send);

// A saved account's stored login status as the e-mail lookup reads it.
struct StoredLoginStatus {
    std::optional<std::string> output;  // the status command's text
    json::Value parsed;                 // the same status as JSON
};
// The account's e-mail address in lower case: Codex's JSON `email`, else the
// first "email: address" line of the output; none without output text.
std::optional<std::string> extract_account_email(providers::ProviderCli cli,
                                                 const std::optional<StoredLoginStatus>& status);

// Starts the process once and hands its outcome to `send`.
template <class Outcome>
void run_terminal_launch(const std::function<Outcome()>& spawn, const std::function<void(Outcome)>& send) {
    send(spawn());
}

}  // namespace vantoril::tools::handlers
