/*
 * Declares the contract for plan documents kept as Markdown files: size and count limits, result
 * shapes, and the calls that read, list and change them. Some calls take a workspace path; others
 * take a PlansFolder, the type that open_workspace_plans_folder hands out. A revision string
 * accompanies the content, and write_plan and append_to_plan accept one back as an expected value,
 * with Conflict among their outcomes. Failures travel in Result, while an optional inside a Result
 * keeps an absent value apart from an error.
 */
#pragma once
// Plan files: <workspace>/plans/<name>.md. Names, the plans folder, reading,
// listing, and the writes (whole replace, append, delete). Every file is
// reached through a descriptor of the canonical plans folder, never through a
// link.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "platform/unique_fd.h"

namespace vantoril::plans {

inline constexpr std::uint64_t kPlanFileLimit = 262144;
inline constexpr std::size_t kPlanNameLimit = 64;
inline constexpr std::size_t kPlanTitleLimit = 200;
inline constexpr std::size_t kListedPlanLimit = 200;
inline constexpr std::size_t kScannedPlanLimit = 10000;
// One eighth of kPlanFileLimit: 8 * 32768 = 262144, so text of the full length spans eight pages
// of this size.
inline constexpr std::uint64_t kPlanPageLimit = 32768;
inline constexpr std::string_view kPlansFolderName = "plans";
inline constexpr std::string_view kNoPlansFolder = "This workspace has no plans folder yet";

struct PlanDocument {
    std::string name;
    std::string title;
    std::string revision;
    std::string content;
    bool operator==(const PlanDocument&) const = default;
};

struct PlanPage {
    std::string name, title, revision, content;
    // Same width as the offset and limit arguments of read_plan_page, so a position can be passed
    // back in without narrowing.
    std::uint64_t total_bytes = 0, offset = 0, next_offset = 0, effective_limit = 0;
    bool eof = false;
    bool operator==(const PlanPage&) const = default;
};

struct PlanSummary {
    std::string name, title;
    // A summary can exist without a revision, so test this before comparing it; an empty optional
    // is not equal to any string.
    std::optional<std::string> revision;
    std::uint64_t size = 0, modified = 0;
    bool operator==(const PlanSummary&) const = default;
};

struct PlanFileEntry {
    std::string name;
    std::uint64_t size = 0, modified = 0;
    bool operator==(const PlanFileEntry&) const = default;
};

// Two stamps are equal only when size and time both match, so an edit that leaves both numbers
// unchanged cannot be seen by comparing stamps.
struct PlanFileStamp {
    std::uint64_t size = 0, modified = 0;
    bool operator==(const PlanFileStamp&) const = default;
};

template <class T> struct PlanListing {
    std::vector<T> entries;
    // Travels with the entries so that a cut list can be told from a full one. While it is set, a
    // name missing from entries does not prove that the plan is missing.
    bool truncated = false;
};

// The opened canonical plans folder.
struct PlansFolder {
    std::filesystem::path path;
    // Kept beside the path because a path is resolved afresh at each use, while an open descriptor
    // stays on the same folder even if that folder is renamed.
    platform::UniqueFd fd;
};

Result<std::string> validate_plan_name(std::string_view name);
Result<std::string> plan_name_from_title(std::string_view title);

// Callers have three outcomes to handle: an error, a success that holds no folder, and a success
// that holds an opened one.
Result<std::optional<PlansFolder>> open_workspace_plans_folder(const std::filesystem::path& workspace, bool create);
// The path of <name>.md in the folder (it need not exist); links and folders refused.
Result<std::filesystem::path> resolve_plan_file_path(const PlansFolder& folder, std::string_view name);
bool is_direct_child_path(const std::filesystem::path& parent, const std::filesystem::path& child, std::string_view last);

Result<std::string> read_plan_file_text(const PlansFolder& folder, std::string_view file_name);
std::string compute_plan_revision(std::string_view bytes);
std::string extract_plan_heading_title(std::string_view bytes, std::string_view fallback);

Result<PlanDocument> read_plan(const std::filesystem::path& workspace, std::string_view name);
Result<PlanPage> read_plan_page(const std::filesystem::path& workspace, std::string_view name, std::uint64_t offset,
                                std::uint64_t limit);
Result<std::string> read_plan_title(const std::filesystem::path& workspace, std::string_view name);
std::optional<PlanSummary> summarize_plan_file(const PlansFolder& folder, std::string_view name);
Result<std::optional<PlanSummary>> read_plan_summary(const std::filesystem::path& workspace, std::string_view name);
Result<std::optional<PlanFileStamp>> read_plan_file_stamp(const std::filesystem::path& workspace,
                                                          std::string_view name);
Result<PlanListing<std::string>> collect_plan_file_entries(const PlansFolder& folder);
Result<PlanListing<std::string>> list_plan_names(const std::filesystem::path& workspace);
Result<PlanListing<PlanFileEntry>> list_plan_files(const std::filesystem::path& workspace);
Result<PlanListing<PlanSummary>> list_workspace_plans(const std::filesystem::path& workspace);
std::string plans_folder_display_path(const std::filesystem::path& workspace);
std::string invalid_utf8_plan_error(std::string_view name);

// ---- writes

struct PlanWriteOutcome {
    // A conflict is a value inside a successful Result, so testing the Result alone does not tell
    // whether the text was written. Look at kind as well.
    enum class Kind { Created, Replaced, Conflict } kind = Kind::Created;
    std::string revision;  // the new one, or the current one on a conflict
    bool content_identical = false;
    bool operator==(const PlanWriteOutcome&) const = default;
};
struct PlanAppendOutcome {
    enum class Kind { Appended, Conflict } kind = Kind::Appended;
    std::string revision;
    bool operator==(const PlanAppendOutcome&) const = default;
};

// An empty expected revision counts as none.
Result<PlanWriteOutcome> write_plan(const std::filesystem::path& workspace, std::string_view name,
                                    std::string_view content, std::optional<std::string_view> expected_revision);
Result<PlanAppendOutcome> append_to_plan(const std::filesystem::path& workspace, std::string_view name,
                                         std::string_view text, std::optional<std::string_view> expected_revision);
// Takes no expected revision, so unlike write_plan and append_to_plan it has no conflict outcome
// to report.
Result<void> delete_plan(const std::filesystem::path& workspace, std::string_view name);
Result<void> replace_plan_file_atomically(const PlansFolder& folder, std::string_view file_name,
                                          std::string_view bytes);

}  // namespace vantoril::plans
