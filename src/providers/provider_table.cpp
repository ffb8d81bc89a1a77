/*
 * Looks up providers in the constant table by name, wire byte or index, and turns a row's command
 * text into arguments. Compile-time checks keep the table and both provider orders consistent, so
 * a misplaced row stops the build. The name and byte lookups share one linear search and answer
 * none when no row matches.
 */
#include "providers/provider_table.h"

namespace vantoril::providers {

namespace {

// Each row sits at its catalogue index.
constexpr bool rows_in_catalogue_order() {
    // provider_info indexes the table by the enum value, so a row out of place would return
    // another provider's data.
    for (std::size_t i = 0; i < kProviderTable.size(); ++i)
        if (static_cast<std::size_t>(kProviderTable[i].cli) != i || all_provider_clis[i] != kProviderTable[i].cli)
            return false;
    return true;
}
static_assert(rows_in_catalogue_order());

// The stored order names every provider once.
constexpr bool stored_order_lists_each_once() {
    for (const ProviderCli cli : all_provider_clis) {
        std::size_t times = 0;
        for (const ProviderCli stored : stored_provider_order) times += stored == cli ? 1 : 0;
        // Both lists have the same length, so finding each provider exactly once also rules out
        // strays and duplicates.
        if (times != 1) return false;
    }
    return true;
}
static_assert(stored_order_lists_each_once());

// The first matching row wins. The pointer refers to the constant table, so it stays valid for the
// whole run.
template <class Match>
const ProviderEntry* find_provider_row(Match match) {
    for (const ProviderEntry& row : kProviderTable)
        if (match(row)) return &row;
    return nullptr;
}

}  // namespace

std::optional<ProviderCli> provider_cli_from_stored_kind(std::string_view name) {
    const ProviderEntry* row = find_provider_row([&](const ProviderEntry& r) { return r.stored_kind == name; });
    return row ? std::optional(row->cli) : std::nullopt;
}

std::optional<ProviderCli> provider_cli_from_manager_kind(std::string_view name) {
    const ProviderEntry* row = find_provider_row([&](const ProviderEntry& r) { return r.manager_kind == name; });
    return row ? std::optional(row->cli) : std::nullopt;
}

std::optional<ProviderCli> provider_cli_from_acp_provider(std::uint8_t value) {
    // An empty optional never equals a byte, so Codex, which has no ACP value, cannot match.
    const ProviderEntry* row = find_provider_row([&](const ProviderEntry& r) { return r.acp_provider == value; });
    return row ? std::optional(row->cli) : std::nullopt;
}

std::optional<ProviderCli> provider_cli_from_index(std::size_t index) {
    // The check must come before the indexing, which has no bounds check of its own.
    if (index >= kProviderTable.size()) return std::nullopt;
    return kProviderTable[index].cli;
}

const ProviderEntry* provider_by_display_name(std::string_view name) {
    return find_provider_row([&](const ProviderEntry& r) { return r.display_name == name; });
}

// Splits at spaces only, with no quoting, and skips empty words: "auth  login" with two spaces
// still gives "auth" and "login". Empty text gives no words.
std::vector<std::string> command_words(std::string_view command) {
    std::vector<std::string> words;
    while (!command.empty()) {
        const std::size_t end = command.find(' ');
        if (end != 0) words.emplace_back(command.substr(0, end));
        if (end == std::string_view::npos) break;
        command.remove_prefix(end + 1);
    }
    return words;
}

// `words` must not be the same vector as `args`, because insert may not read from the vector it
// grows.
void append_argument_words(std::vector<std::string>& args, const std::vector<std::string>& words) {
    args.insert(args.end(), words.begin(), words.end());
}

}  // namespace vantoril::providers
