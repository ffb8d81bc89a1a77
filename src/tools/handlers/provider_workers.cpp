/*
 * Looks up where the provider commands are and reads an account's e-mail address from its stored
 * login status. run_provider_discovery asks the given locator about the kinds in declared order
 * and hands the whole list to `send` in one call. extract_account_email is independent of that and
 * works only on the status passed in.
 */
#include "tools/handlers/provider_workers.h"

#include <algorithm>

#include "base/text.h"

namespace vantoril::tools::handlers {


std::vector<providers::ProviderCli> provider_kinds_in_declared_order() {
    return {providers::stored_provider_order.begin(), providers::stored_provider_order.end()};
}

std::vector<ProviderLocation> collect_provider_locations(const std::vector<providers::ProviderCli>& kinds,
                                                         const LocateProvider& locate) {
    std::vector<ProviderLocation> found;
    found.reserve(kinds.size());
    // A kind that is not found still gets an entry, with an empty location, so the result lines up
    // with `kinds`.
    for (providers::ProviderCli kind : kinds) found.push_back(ProviderLocation{kind, locate(kind)});
    return found;
}

void run_provider_discovery(const LocateProvider& locate,
                            const std::function<void(std::vector<ProviderLocation>)>& send) {
    send(collect_provider_locations(provider_kinds_in_declared_order(), locate));
}

std::optional<std::string> extract_account_email(providers::ProviderCli cli,
                                                 const std::optional<StoredLoginStatus>& status) {
    if (!status || !status->output) return std::nullopt;
    // Codex is settled entirely in this branch; its output text is never searched for an address.
    if (cli == providers::ProviderCli::Codex) {
        const json::Value* email = status->parsed.find("email");
        if (!email || !email->is_string()) return std::nullopt;
        const std::string_view trimmed = base::trim_unicode_white_space(email->as_string());
        if (trimmed.empty()) return std::nullopt;
        return base::ascii_lower(trimmed);
    }
    std::string_view rest = *status->output;
    while (!rest.empty()) {
        const std::size_t end = rest.find('\n');
        std::string_view line = rest.substr(0, end);
        // A last line without a newline leaves `rest` empty, which ends the loop.
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        line = base::trim_unicode_white_space(line);
        const std::size_t colon = line.find(':');
        if (colon == std::string_view::npos) continue;
        // The whole key must match, so "EMAIL :" counts and "Account email:" does not.
        if (base::ascii_lower(base::trim_unicode_white_space(line.substr(0, colon))) != "email") continue;
        const std::string_view value = base::trim_unicode_white_space(line.substr(colon + 1));
        // A line like "Email: none" has no '@', so the search goes on to later lines.
        if (value.empty() || value.find('@') == std::string_view::npos) continue;
        return base::ascii_lower(value);
    }
    return std::nullopt;
}

}  // namespace vantoril::tools::handlers
