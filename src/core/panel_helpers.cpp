#include "core/panel_helpers.h"

#include <system_error>

#include "base/text.h"
#include "base/utf8.h"
#include "json/record.h"

namespace vantoril::window {

namespace {

bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }

// The line without trailing white space, and that again without leading white
// space; the second is empty for a blank line.
struct TrimmedLine {
    std::string_view line;
    std::string_view content;
};

TrimmedLine trim_line(std::string_view raw) {
    const std::string_view both = base::trim_unicode_white_space(raw);
    if (both.empty()) return {{}, {}};
    const std::size_t end = static_cast<std::size_t>(both.data() - raw.data()) + both.size();
    return {raw.substr(0, end), both};
}

PanelTextLine classify_line(std::string_view raw) {
    const TrimmedLine t = trim_line(raw);
    if (t.content.empty()) return {PanelTextKind::Blank, 0, {}};
    const std::string_view line = t.line;
    std::size_t hashes = 0;
    while (hashes < line.size() && line[hashes] == '#') ++hashes;
    if (hashes >= 1 && hashes <= 3 && hashes < line.size() && line[hashes] == ' ')
        return {PanelTextKind::Heading, static_cast<int>(hashes),
                std::string(base::trim_unicode_white_space(line.substr(hashes + 1)))};
    const std::string_view rest = t.content;
    if (rest.starts_with("- ") || rest.starts_with("* ")) return {PanelTextKind::Bullet, 0, std::string(rest.substr(2))};
    std::size_t digits = 0;
    while (digits < rest.size() && is_ascii_digit(rest[digits])) ++digits;
    if (digits > 0 && rest.substr(digits).starts_with(". "))
        return {PanelTextKind::Numbered, 0, std::string(rest.substr(digits + 2))};
    return {PanelTextKind::Paragraph, 0, std::string(line)};
}

}  // namespace

std::vector<PanelTextLine> classify_panel_text_lines(std::string_view text) {
    std::vector<PanelTextLine> out;
    while (!text.empty()) {
        const std::size_t newline = text.find('\n');
        std::string_view line = text.substr(0, newline);
        if (newline != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
        out.push_back(classify_line(line));
        text.remove_prefix(newline == std::string_view::npos ? text.size() : newline + 1);
    }
    return out;
}

std::vector<std::string> list_subfolder_paths(std::filesystem::directory_iterator entries, std::size_t limit,
                                              const std::function<bool(const std::filesystem::path&)>& keep) {
    std::vector<std::string> out;
    std::error_code ec;
    for (auto it = std::move(entries); it != std::filesystem::directory_iterator() && out.size() < limit;
         it.increment(ec)) {
        if (ec) break;
        std::error_code entry_ec;
        // is_directory follows a link to its target.
        if (!it->is_directory(entry_ec) || entry_ec) continue;
        if (keep && !keep(it->path())) continue;
        out.push_back(json::lossy_utf8(it->path().native()));
    }
    return out;
}

std::vector<PluginLaunchSpec> collect_enabled_plugin_launch_specs(std::span<const storage::WorkspacePlugin> plugins) {
    std::vector<PluginLaunchSpec> out;
    for (const storage::WorkspacePlugin& p : plugins)
        if (p.enabled && !p.server.command.empty() && !p.private_) out.push_back({p.id, p.server});
    return out;
}

std::vector<std::uint8_t> filter_kinds_zero_or_three(std::span<const std::uint8_t> allowed_codes) {
    std::vector<std::uint8_t> out;
    for (std::uint8_t code : allowed_codes)
        if (code == kApprovalAccept || code == kApprovalDecline) out.push_back(code);
    return out;
}

std::string format_session_summary_line(std::span<const storage::ProviderAccount> accounts,
                                        const SharedSessionEntry& entry) {
    std::string account = "CLI's own login";
    if (entry.account_id) {
        account = "account " + std::to_string(*entry.account_id);
        for (const storage::ProviderAccount& a : accounts) {
            if (a.id != *entry.account_id) continue;
            account = a.name;
            break;
        }
    }
    // Whole characters only, up to 8 bytes.
    std::size_t cut = 0;
    while (cut < entry.session_id.size()) {
        const std::size_t next = cut + base::decode_utf8(entry.session_id, cut).length;
        if (next > 8) break;
        cut = next;
    }
    const std::string prompt = entry.last_prompt.empty() ? "(no prompt recorded)" : entry.last_prompt;
    return account + " \u00B7 " + entry.session_id.substr(0, cut) + " \u00B7 " + prompt;
}

}  // namespace vantoril::window
