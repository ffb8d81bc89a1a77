#include "plans/plan_files.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <system_error>

#include "base/text.h"
#include "base/utf8.h"
#include "json/record.h"
#include "platform/directory_files.h"
#include "platform/environment.h"
#include "platform/file_replacement.h"

namespace vantoril::plans {
namespace {

constexpr std::array<std::string_view, 22> kReservedNames = {
    "con",  "prn",  "aux",  "nul",  "com1", "com2", "com3", "com4", "com5", "com6", "com7",
    "com8", "com9", "lpt1", "lpt2", "lpt3", "lpt4", "lpt5", "lpt6", "lpt7", "lpt8", "lpt9"};
constexpr std::size_t kTitleScanBytes = 4096;
constexpr std::size_t kHeadingTitleLimit = 120;

bool reserved(std::string_view name) {
    return std::find(kReservedNames.begin(), kReservedNames.end(), name) != kReservedNames.end();
}

std::string os_text(const std::error_code& ec) { return platform::os_error_text(ec.value()); }

std::string file_name_of(std::string_view name) { return std::string(name) + ".md"; }

// Drops the last character while the text is longer than `limit` bytes.
void cut_to(std::string& text, std::size_t limit) {
    while (text.size() > limit) {
        std::size_t at = text.size() - 1;
        while (at > 0 && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80) --at;
        text.resize(at);
    }
}

bool continuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

Result<PlansFolder> existing_folder(const std::filesystem::path& workspace) {
    auto folder = VANTORIL_TRY(open_workspace_plans_folder(workspace, false));
    if (!folder) return fail(std::string(kNoPlansFolder));
    return std::move(*folder);
}

Result<std::string> read_resolved(const PlansFolder& folder, std::string_view name) {
    VANTORIL_TRY(resolve_plan_file_path(folder, name));
    return read_plan_file_text(folder, file_name_of(name));
}

}  // namespace

Result<std::string> validate_plan_name(std::string_view name) {
    std::string_view stem = name;
    if (stem.size() > 2 && stem.ends_with(".md")) stem.remove_suffix(3);
    auto lower_or_digit = [](char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); };
    bool ok = !stem.empty() && stem.size() <= kPlanNameLimit && lower_or_digit(stem[0]) &&
              std::all_of(stem.begin() + 1, stem.end(), [&](char c) { return lower_or_digit(c) || c == '-'; });
    if (!ok)
        return fail(fmt::format("Plan names use lowercase letters, digits and hyphens, start with a letter or digit, "
                                "and are at most {} characters: got {}",
                                kPlanNameLimit, json::debug_quoted(name)));
    if (reserved(stem)) return fail(fmt::format("{} is a reserved device name on Windows", stem));
    return std::string(stem);
}

Result<std::string> plan_name_from_title(std::string_view title) {
    const std::string_view trimmed = base::trim_unicode_white_space(title);
    if (trimmed.empty()) return fail("Enter a plan title");
    if (trimmed.size() > kPlanTitleLimit) return fail(fmt::format("Keep the plan title within {} bytes", kPlanTitleLimit));
    std::string name;
    for (std::size_t at = 0; at < trimmed.size();) {
        const base::DecodedCodePoint d = base::decode_utf8(trimmed, at);
        const char32_t cp = d.code_point;
        at += d.length;
        if (d.valid && cp < 0x80 && ((cp >= 'a' && cp <= 'z') || (cp >= '0' && cp <= '9')))
            name += static_cast<char>(cp);
        else if (d.valid && cp >= 'A' && cp <= 'Z')
            name += static_cast<char>(cp - 'A' + 'a');
        else if (name.empty() || name.back() != '-')
            name += '-';
    }
    if (name.size() > kPlanNameLimit) name.resize(kPlanNameLimit);
    const std::size_t first = name.find_first_not_of('-');
    if (first == std::string::npos) return fail("The title contains no letters or digits to name a file with");
    name = name.substr(first, name.find_last_not_of('-') - first + 1);
    if (reserved(name)) return fail(fmt::format("{} is a reserved device name on Windows; choose another title", name));
    return name;
}

bool is_direct_child_path(const std::filesystem::path& parent, const std::filesystem::path& child,
                          std::string_view last) {
    std::vector<std::filesystem::path> p(parent.begin(), parent.end()), c(child.begin(), child.end());
    if (c.size() != p.size() + 1) return false;
    for (std::size_t i = 0; i < p.size(); ++i)
        if (p[i] != c[i]) return false;
    const std::string tail = c.back().string();
    return tail == last && tail != "." && tail != "..";
}

Result<std::optional<PlansFolder>> open_workspace_plans_folder(const std::filesystem::path& workspace, bool create) {
    std::error_code ec;
    if (!std::filesystem::is_directory(workspace, ec))
        return fail(fmt::format("The workspace folder {} is not an existing directory", workspace.string()));
    const std::filesystem::path root = std::filesystem::canonical(workspace, ec);
    if (ec) return fail(fmt::format("Could not resolve {}: {}", workspace.string(), os_text(ec)));
    const std::filesystem::path plans = root / kPlansFolderName;
    auto root_fd = platform::open_directory_nofollow(root);
    if (!root_fd) return fail(fmt::format("Could not resolve {}: {}", workspace.string(), root_fd.error()));
    auto st = platform::stat_entry_nofollow(*root_fd, kPlansFolderName);
    if (!st) return fail(fmt::format("Could not inspect {}: {}", plans.string(), st.error()));
    switch (st->kind) {
    case platform::DirEntryKind::missing:
        if (!create) return std::optional<PlansFolder>{};
        if (auto made = platform::create_subdirectory(*root_fd, kPlansFolderName); !made)
            return fail(fmt::format("Could not create {}: {}", plans.string(), made.error()));
        break;
    case platform::DirEntryKind::link:
        return fail(fmt::format(
            "{} is a link, not a real folder; Quarryden does not follow a redirected plans folder", plans.string()));
    case platform::DirEntryKind::directory: break;
    default: return fail(fmt::format("{} is not a folder", plans.string()));
    }
    const std::filesystem::path canonical = std::filesystem::canonical(plans, ec);
    if (ec) return fail(fmt::format("Could not resolve {}: {}", plans.string(), os_text(ec)));
    if (!is_direct_child_path(root, canonical, kPlansFolderName))
        return fail(fmt::format("{} resolves to {}, which is outside the workspace folder", plans.string(),
                                canonical.string()));
    // Held open from here on: a link swapped in later is never followed.
    auto fd = platform::open_subdirectory_nofollow(*root_fd, kPlansFolderName);
    if (!fd) return fail(fmt::format("Could not resolve {}: {}", plans.string(), fd.error()));
    return std::optional<PlansFolder>{PlansFolder{canonical, std::move(*fd)}};
}

Result<std::filesystem::path> resolve_plan_file_path(const PlansFolder& folder, std::string_view name) {
    const std::string normal = VANTORIL_TRY(validate_plan_name(name));
    const std::string file = file_name_of(normal);
    auto st = platform::stat_entry_nofollow(folder.fd, file);
    if (!st) return fail(fmt::format("Could not inspect {}: {}", file, st.error()));
    switch (st->kind) {
    case platform::DirEntryKind::missing: return folder.path / file;
    case platform::DirEntryKind::regular: {
        std::error_code ec;
        const std::filesystem::path canonical = std::filesystem::canonical(folder.path / file, ec);
        if (ec) return fail(fmt::format("Could not resolve {}: {}", file, os_text(ec)));
        if (!is_direct_child_path(folder.path, canonical, file))
            return fail(fmt::format("{} resolves to {}, which is outside the plans folder", file, canonical.string()));
        return folder.path / file;
    }
    case platform::DirEntryKind::link:
        return fail(fmt::format("{} is a link; Quarryden only reads and writes regular files in the plans folder", file));
    default: return fail(fmt::format("{} is not a regular file", file));
    }
}

Result<std::string> read_plan_file_text(const PlansFolder& folder, std::string_view file_name) {
    auto st = VANTORIL_TRY(platform::stat_entry_nofollow(folder.fd, file_name));
    if (st.kind == platform::DirEntryKind::missing) return fail(platform::os_error_text(ENOENT));
    const std::string too_large = fmt::format("{} exceeds the {} KiB plan limit; edit it with normal file tools",
                                              file_name, kPlanFileLimit / 1024);
    if (st.size > kPlanFileLimit) return fail(too_large);
    auto read = VANTORIL_TRY(platform::read_file_at(folder.fd, file_name, kPlanFileLimit));
    if (read.over_limit) return fail(too_large);
    return std::move(read.bytes);
}

std::string compute_plan_revision(std::string_view bytes) {
    std::uint64_t h = 0xcbf29ce484222325ull;
    for (char c : bytes) {
        h ^= static_cast<unsigned char>(c);
        h *= 0x100000001b3ull;
    }
    return fmt::format("{:016x}", h);
}

std::string extract_plan_heading_title(std::string_view bytes, std::string_view fallback) {
    const std::string text = json::lossy_utf8(bytes.substr(0, std::min(bytes.size(), kTitleScanBytes)));
    std::string_view rest = text;
    while (true) {
        const std::size_t end = rest.find('\n');
        std::string_view line = rest.substr(0, end);
        if (end != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
        if (line.size() > 1 && line.starts_with("# ")) {
            std::string candidate(base::trim_unicode_white_space(line.substr(2)));
            if (!candidate.empty()) {
                cut_to(candidate, kHeadingTitleLimit);
                return candidate;
            }
        }
        if (end == std::string_view::npos) break;
        rest.remove_prefix(end + 1);
    }
    return std::string(fallback);
}

std::string invalid_utf8_plan_error(std::string_view name) { return fmt::format("{}.md is not valid UTF-8 text", name); }

std::string plans_folder_display_path(const std::filesystem::path& workspace) {
    return (workspace / kPlansFolderName).string();
}

Result<PlanDocument> read_plan(const std::filesystem::path& workspace, std::string_view name) {
    const std::string normal = VANTORIL_TRY(validate_plan_name(name));
    const PlansFolder folder = VANTORIL_TRY(existing_folder(workspace));
    std::string bytes = VANTORIL_TRY(read_resolved(folder, normal));
    if (!base::is_valid_utf8(bytes)) return fail(invalid_utf8_plan_error(normal));
    PlanDocument doc;
    doc.name = normal;
    doc.title = extract_plan_heading_title(bytes, normal);
    doc.revision = compute_plan_revision(bytes);
    doc.content = std::move(bytes);
    return doc;
}

Result<PlanPage> read_plan_page(const std::filesystem::path& workspace, std::string_view name, std::uint64_t offset,
                                std::uint64_t limit) {
    PlanDocument doc = VANTORIL_TRY(read_plan(workspace, name));
    const std::uint64_t total = doc.content.size();
    if (offset > total) return fail(fmt::format("Offset {} is past the end of {}.md ({} bytes)", offset, doc.name, total));
    if (offset > 0 && offset < total && continuation(doc.content[offset]))
        return fail(fmt::format(
            "Offset {} is inside a multi-byte character; use next_offset from the previous read or start at 0", offset));
    const std::uint64_t effective = std::clamp<std::uint64_t>(limit, 4, kPlanPageLimit);
    std::uint64_t end = offset + effective < offset ? total : std::min(total, offset + effective);
    while (end > offset && end < total && continuation(doc.content[end])) --end;
    PlanPage page;
    page.name = doc.name;
    page.title = doc.title;
    page.revision = doc.revision;
    page.content = doc.content.substr(offset, end - offset);
    page.total_bytes = total;
    page.offset = offset;
    page.next_offset = end;
    page.effective_limit = effective;
    page.eof = end == total;
    return page;
}

Result<std::string> read_plan_title(const std::filesystem::path& workspace, std::string_view name) {
    const std::string normal = VANTORIL_TRY(validate_plan_name(name));
    const PlansFolder folder = VANTORIL_TRY(existing_folder(workspace));
    VANTORIL_TRY(resolve_plan_file_path(folder, normal));
    auto read = VANTORIL_TRY(platform::read_file_at(folder.fd, file_name_of(normal), kTitleScanBytes));
    return extract_plan_heading_title(read.bytes, normal);
}

Result<PlanListing<std::string>> collect_plan_file_entries(const PlansFolder& folder) {
    auto accept = [&](std::string_view raw) {
        const std::string name = json::lossy_utf8(raw);
        if (name.size() <= 2 || !name.ends_with(".md")) return false;
        const std::string_view stem = std::string_view(name).substr(0, name.size() - 3);
        auto valid = validate_plan_name(stem);
        if (!valid || *valid != stem) return false;
        auto st = platform::stat_entry_nofollow(folder.fd, raw);
        return st && st->kind == platform::DirEntryKind::regular;
    };
    auto listed = platform::list_directory_names(folder.fd, kScannedPlanLimit, accept);
    if (!listed) return fail(fmt::format("Could not list {}: {}", folder.path.string(), listed.error()));
    PlanListing<std::string> out;
    for (std::string& n : listed->names) out.entries.push_back(n.substr(0, n.size() - 3));
    std::sort(out.entries.begin(), out.entries.end());
    out.truncated = listed->truncated;
    if (out.entries.size() > kListedPlanLimit) {
        out.entries.resize(kListedPlanLimit);
        out.truncated = true;
    }
    return out;
}

Result<PlanListing<std::string>> list_plan_names(const std::filesystem::path& workspace) {
    auto folder = VANTORIL_TRY(open_workspace_plans_folder(workspace, false));
    if (!folder) return PlanListing<std::string>{};
    return collect_plan_file_entries(*folder);
}

Result<PlanListing<PlanFileEntry>> list_plan_files(const std::filesystem::path& workspace) {
    auto folder = VANTORIL_TRY(open_workspace_plans_folder(workspace, false));
    if (!folder) return PlanListing<PlanFileEntry>{};
    const PlanListing<std::string> names = VANTORIL_TRY(collect_plan_file_entries(*folder));
    PlanListing<PlanFileEntry> out;
    out.truncated = names.truncated;
    for (const std::string& name : names.entries) {
        // Not following links: an entry swapped for a link since the scan is left out.
        auto st = platform::stat_entry_nofollow(folder->fd, file_name_of(name));
        if (!st || st->kind != platform::DirEntryKind::regular) continue;
        out.entries.push_back({name, st->size, st->modified});
    }
    return out;
}

std::optional<PlanSummary> summarize_plan_file(const PlansFolder& folder, std::string_view name) {
    auto normal = validate_plan_name(name);
    if (!normal || !resolve_plan_file_path(folder, *normal)) return std::nullopt;
    const std::string file = file_name_of(*normal);
    auto st = platform::stat_entry_nofollow(folder.fd, file);
    if (!st || st->kind != platform::DirEntryKind::regular) return std::nullopt;
    PlanSummary summary{*normal, *normal, std::nullopt, st->size, st->modified};
    if (auto bytes = read_plan_file_text(folder, file)) {
        summary.title = extract_plan_heading_title(*bytes, *normal);
        summary.revision = compute_plan_revision(*bytes);
    }
    return summary;
}

Result<PlanListing<PlanSummary>> list_workspace_plans(const std::filesystem::path& workspace) {
    auto folder = VANTORIL_TRY(open_workspace_plans_folder(workspace, false));
    if (!folder) return PlanListing<PlanSummary>{};
    const PlanListing<std::string> names = VANTORIL_TRY(collect_plan_file_entries(*folder));
    PlanListing<PlanSummary> out;
    out.truncated = names.truncated;
    for (const std::string& name : names.entries)
        if (auto s = summarize_plan_file(*folder, name)) out.entries.push_back(std::move(*s));
    return out;
}

Result<std::optional<PlanSummary>> read_plan_summary(const std::filesystem::path& workspace, std::string_view name) {
    auto folder = VANTORIL_TRY(open_workspace_plans_folder(workspace, false));
    if (!folder) return std::optional<PlanSummary>{};
    auto normal = validate_plan_name(name);
    if (!normal) return std::optional<PlanSummary>{};
    return summarize_plan_file(*folder, *normal);
}

Result<std::optional<PlanFileStamp>> read_plan_file_stamp(const std::filesystem::path& workspace,
                                                          std::string_view name) {
    auto folder = VANTORIL_TRY(open_workspace_plans_folder(workspace, false));
    if (!folder) return std::optional<PlanFileStamp>{};
    const std::string normal = VANTORIL_TRY(validate_plan_name(name));
    VANTORIL_TRY(resolve_plan_file_path(*folder, normal));
    auto st = VANTORIL_TRY(platform::stat_entry_nofollow(folder->fd, file_name_of(normal)));
    if (st.kind == platform::DirEntryKind::missing) return std::optional<PlanFileStamp>{};
    return std::optional<PlanFileStamp>{PlanFileStamp{st.size, st.modified}};
}

// ---- writes

Result<void> replace_plan_file_atomically(const PlansFolder& folder, std::string_view file_name,
                                          std::string_view bytes) {
    // A plan is the user's file in their repository: it keeps the usual mode.
    platform::Replacement how;
    how.access = platform::FileAccess::user_file;
    return platform::replace_file_at(folder.fd, file_name, bytes, how);
}

Result<PlanWriteOutcome> write_plan(const std::filesystem::path& workspace, std::string_view name,
                                    std::string_view content, std::optional<std::string_view> expected_revision) {
    const std::string normal = VANTORIL_TRY(validate_plan_name(name));
    if (content.size() > kPlanFileLimit)
        return fail(fmt::format("A plan holds at most {} KiB; this content is {} KiB", kPlanFileLimit / 1024,
                                content.size() / 1024));
    auto opened = VANTORIL_TRY(open_workspace_plans_folder(workspace, true));
    if (!opened) return fail(std::string(kNoPlansFolder));
    const PlansFolder& folder = *opened;
    VANTORIL_TRY(resolve_plan_file_path(folder, normal));
    const std::string file = file_name_of(normal);
    // Not following links: resolving the path has refused a link already.
    const auto st = VANTORIL_TRY(platform::stat_entry_nofollow(folder.fd, file));
    std::optional<std::string> current;
    if (st.kind != platform::DirEntryKind::missing) current = VANTORIL_TRY(read_plan_file_text(folder, file));
    const bool expected = expected_revision && !expected_revision->empty();
    if (expected) {
        if (!current)
            return fail(fmt::format("No plan named {} exists; omit expected_revision to create it", normal));
        const std::string now = compute_plan_revision(*current);
        if (now != *expected_revision)
            return PlanWriteOutcome{PlanWriteOutcome::Kind::Conflict, now, *current == content};
        VANTORIL_TRY(replace_plan_file_atomically(folder, file, content));
        return PlanWriteOutcome{PlanWriteOutcome::Kind::Replaced, compute_plan_revision(content), false};
    }
    const std::string exists =
        fmt::format("A plan named {} already exists; supply its expected_revision to replace it", normal);
    if (current) return fail(exists);
    // Create-only: a plan that appears meanwhile is kept, never replaced.
    platform::Replacement create;
    create.access = platform::FileAccess::user_file;
    create.refuse_existing = exists;
    VANTORIL_TRY(platform::replace_file_at(folder.fd, file, content, create));
    return PlanWriteOutcome{PlanWriteOutcome::Kind::Created, compute_plan_revision(content), false};
}

Result<PlanAppendOutcome> append_to_plan(const std::filesystem::path& workspace, std::string_view name,
                                         std::string_view text, std::optional<std::string_view> expected_revision) {
    const std::string normal = VANTORIL_TRY(validate_plan_name(name));
    if (base::is_blank(text)) return fail("Provide text to append");
    if (!expected_revision || expected_revision->empty())
        return fail("Append requires expected_revision; read the plan first");
    const PlansFolder folder = VANTORIL_TRY(existing_folder(workspace));
    VANTORIL_TRY(resolve_plan_file_path(folder, normal));
    const std::string file = file_name_of(normal);
    auto st = platform::stat_entry_nofollow(folder.fd, file);
    if (!st || st->kind == platform::DirEntryKind::missing) return fail(fmt::format("No plan named {} exists", normal));
    std::string bytes = VANTORIL_TRY(read_plan_file_text(folder, file));
    const std::string now = compute_plan_revision(bytes);
    if (now != *expected_revision) return PlanAppendOutcome{PlanAppendOutcome::Kind::Conflict, now};
    if (!bytes.empty() && !bytes.ends_with('\n')) bytes += '\n';
    bytes += text;
    if (bytes.empty() || !bytes.ends_with('\n')) bytes += '\n';
    if (bytes.size() > kPlanFileLimit)
        return fail(fmt::format("Appending would exceed the {} KiB plan limit", kPlanFileLimit / 1024));
    VANTORIL_TRY(replace_plan_file_atomically(folder, file, bytes));
    return PlanAppendOutcome{PlanAppendOutcome::Kind::Appended, compute_plan_revision(bytes)};
}

Result<void> delete_plan(const std::filesystem::path& workspace, std::string_view name) {
    const std::string normal = VANTORIL_TRY(validate_plan_name(name));
    const PlansFolder folder = VANTORIL_TRY(existing_folder(workspace));
    VANTORIL_TRY(resolve_plan_file_path(folder, normal));
    if (auto removed = platform::remove_file_at(folder.fd, file_name_of(normal)); !removed)
        return fail(fmt::format("Could not delete {}.md: {}", normal, removed.error()));
    return {};
}

}  // namespace vantoril::plans
