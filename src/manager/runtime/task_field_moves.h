#pragma once
// A task's description or acceptance criteria moved into a plan file of its
// workspace and brought back. The plan file starts with a one-line journal
// header that binds its body to the task, the task revision, the field and
// the body's size and digest.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "manager/runtime/manager_runtime.h"
#include "manager/manager_state.h"

namespace vantoril::manager::runtime {

inline constexpr std::string_view kFieldMoveMarker = "<!-- quarryden-field-move-v1 ";
inline constexpr std::size_t kFieldPlanPageLimit = 32768;

// An unsigned decimal number of a journal header, one leading "+" allowed.
std::optional<std::uint64_t> parse_journal_count(std::string_view text);
// The marker at the start, " -->" at the end.
bool is_field_move_header(std::string_view line);
// The first 160 characters of a moved text.
std::string field_plan_excerpt(std::string_view text);

// "Description" or "AcceptanceCriteria".
std::string_view task_field_title(TaskField field);
// The header line (without its line feed) for a body of the field.
std::string field_move_header(std::uint64_t task_id, std::uint64_t revision, TaskField field, std::string_view body);

Result<std::string> move_task_field_to_plan_file(ManagerRuntime& runtime, const std::filesystem::path& workspace,
                                                 ManagerActor actor, std::uint64_t task_id,
                                                 std::uint64_t expected_task_revision, TaskField field,
                                                 std::string_view title);
// A move whose journal plan was written by a run that ended before the task
// change was saved: the plan, byte for byte as this move writes it, is
// admitted now and leaves the orphans. None when the workspace holds no such
// plan or the task moved on.
Result<std::optional<std::string>> admit_written_field_move(ManagerRuntime& runtime,
                                                             const std::filesystem::path& workspace,
                                                             ManagerActor actor, std::uint64_t task_id,
                                                             std::uint64_t expected_task_revision, TaskField field,
                                                             std::string_view title);
Result<std::string> reinline_task_field_from_plan(ManagerRuntime& runtime, const std::filesystem::path& workspace,
                                                  ManagerActor actor, std::uint64_t task_id,
                                                  std::uint64_t expected_task_revision, TaskField field);

// The whole plan, read in pages, that still has the pinned revision and size:
// `drifted` when its first page differs, `changed` when it changed while read.
Result<std::string> read_pinned_field_plan(const std::filesystem::path& workspace, std::string_view name,
                                           std::string_view revision, std::uint64_t total_bytes,
                                           std::string_view drifted, std::string_view changed);

// The body of a journal plan that proves what the arguments say, else why not.
Result<std::string_view> verify_field_plan_journal(std::string_view content, std::uint64_t task_id,
                                                   std::uint64_t source_revision, TaskField field,
                                                   std::uint64_t body_length, std::string_view body_digest);
// The rest of the first white-space-separated token of the line that begins with `prefix`.
std::optional<std::string_view> find_journal_token(std::string_view line, std::string_view prefix);

}  // namespace vantoril::manager::runtime
