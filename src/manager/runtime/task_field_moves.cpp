/*
 * Moves a task's description or acceptance criteria out into a plan file and back. A moved file is
 * one header line, recording the task, its revision, the field and the body's size and digest,
 * followed by the body; the task keeps a reference pinned to the file's revision and size. Moving
 * writes the file first and changes the state afterwards, so a file can exist without its
 * reference; admit_written_field_move recognises such a file and completes the change. Re-inlining
 * reads the pinned file, checks it against its header and then puts the body back through the
 * storage gate.
 */
#include "manager/runtime/task_field_moves.h"

#include <charconv>
#include <limits>
#include <vector>

#include "base/digests.h"
#include "base/text.h"
#include "base/utf8.h"
#include "json/record.h"
#include "manager/manager_field_moves.h"
#include "plans/plan_files.h"

namespace vantoril::manager::runtime {
namespace {

// The leading space is part of the format: it separates the last token from the mark. Without it
// the digest would be read with the mark attached and fail the comparison.
constexpr std::string_view kEndMark = " -->";
constexpr std::size_t kExcerptChars = 160;

std::vector<std::string_view> tokens_of(std::string_view line) {
    std::vector<std::string_view> out;
    std::size_t at = 0, start = std::string_view::npos;
    while (at < line.size()) {
        const std::size_t space = base::unicode_white_space_length(line, at);
        if (space > 0) {
            if (start != std::string_view::npos) out.push_back(line.substr(start, at - start));
            start = std::string_view::npos;
            at += space;
            continue;
        }
        if (start == std::string_view::npos) start = at;
        at += base::decode_utf8(line, at).length;
    }
    if (start != std::string_view::npos) out.push_back(line.substr(start));
    return out;
}

ManagedTask* task_by_id(ManagerSnapshot& state, std::uint64_t id) {
    for (ManagedTask& t : state.tasks)
        if (t.id == id) return &t;
    return nullptr;
}

// Every field other than Description selects the acceptance criteria, here and in text_of, so a
// new TaskField value needs a case in both.
std::optional<PlanFieldReference>& reference_of(ManagedTask& task, TaskField field) {
    return field == TaskField::Description ? task.description_ref : task.acceptance_criteria_ref;
}

const std::string& text_of(const ManagedTask& task, TaskField field) {
    return field == TaskField::Description ? task.description : task.acceptance_criteria;
}

}  // namespace

// One leading plus is stripped because from_chars itself takes none: "+12" gives 12, while "++12",
// "12x", an empty text and a value above 18446744073709551615 give none.
std::optional<std::uint64_t> parse_journal_count(std::string_view text) {
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    if (text.empty()) return std::nullopt;
    std::uint64_t value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

bool is_field_move_header(std::string_view line) {
    return line.size() >= kFieldMoveMarker.size() && line.starts_with(kFieldMoveMarker) && line.ends_with(kEndMark);
}

// Counts code points, not bytes, and cuts between them: 200 two-byte characters give the first
// 160, which is 320 bytes.
std::string field_plan_excerpt(std::string_view text) {
    std::size_t at = 0, chars = 0;
    while (at < text.size() && chars < kExcerptChars) {
        at += base::decode_utf8(text, at).length;
        ++chars;
    }
    return std::string(text.substr(0, at));
}

// This name is both written after "field=" and compared on reading, so it must stay stable and
// free of white space, or tokens_of would cut it.
std::string_view task_field_title(TaskField field) {
    return json::display_name(field);
}

// The body alone is counted and digested, not the header or the newline after it.
// admit_written_field_move rebuilds this text and compares whole files, so a change of wording or
// token order stops it from recognising files already written.
std::string field_move_header(std::uint64_t task_id, std::uint64_t revision, TaskField field, std::string_view body) {
    return std::string(kFieldMoveMarker) + "task=" + std::to_string(task_id) + " revision=" + std::to_string(revision) +
           " field=" + std::string(task_field_title(field)) + " content_bytes=" + std::to_string(body.size()) +
           " content_digest=" + base::fnv1a_hex_digest(body) + std::string(kEndMark);
}

// The prefix includes the equals sign and must begin the token: "task=" finds 7 in "task=7". The
// first match wins, and an empty value comes back as empty text, not as none.
std::optional<std::string_view> find_journal_token(std::string_view line, std::string_view prefix) {
    for (std::string_view token : tokens_of(line))
        if (token.starts_with(prefix)) return token.substr(prefix.size());
    return std::nullopt;
}

Result<std::string_view> verify_field_plan_journal(std::string_view content, std::uint64_t task_id,
                                                   std::uint64_t source_revision, TaskField field,
                                                   std::uint64_t body_length, std::string_view body_digest) {
    const std::size_t newline = content.find('\n');
    if (newline == std::string_view::npos) return fail("Pinned field plan has no Quarryden journal header");
    const std::string_view line = content.substr(0, newline);
    if (!is_field_move_header(line)) return fail("Pinned field plan has an invalid Quarryden journal header");
    const auto task = find_journal_token(line, "task=");
    const auto revision = find_journal_token(line, "revision=");
    const auto named = find_journal_token(line, "field=");
    const auto bytes = find_journal_token(line, "content_bytes=");
    const auto digest = find_journal_token(line, "content_digest=");
    const auto counted = bytes ? parse_journal_count(*bytes) : std::nullopt;
    // Task and revision are compared as text, so "07" does not match 7; the byte count is compared
    // as a number, so "+42" matches 42.
    if (!task || *task != std::to_string(task_id) || !revision || *revision != std::to_string(source_revision) ||
        !named || *named != task_field_title(field) || !counted || *counted != body_length || !digest ||
        *digest != body_digest)
        return fail("Pinned field plan journal does not match its durable provenance");
    const std::string_view body = content.substr(newline + 1);
    if (body.size() != body_length || base::fnv1a_hex_digest(body) != body_digest)
        return fail("Pinned field plan body does not match its journal");
    return body;
}

// The pinned revision must equal the digest of the whole text, so the joined pages are checked
// against it at the end. A mismatch on the first page reports the drifted text, a later one the
// changed text.
Result<std::string> read_pinned_field_plan(const std::filesystem::path& workspace, std::string_view name,
                                           std::string_view revision, std::uint64_t total_bytes,
                                           std::string_view drifted, std::string_view changed) {
    plans::PlanPage page = VANTORIL_TRY(plans::read_plan_page(workspace, name, 0, kFieldPlanPageLimit));
    if (page.revision != revision || page.total_bytes != total_bytes) return fail(std::string(drifted));
    std::string content = std::move(page.content);
    std::uint64_t next = page.next_offset;
    while (next < total_bytes) {
        plans::PlanPage more = VANTORIL_TRY(plans::read_plan_page(workspace, name, next, kFieldPlanPageLimit));
        // Each page must start where the last one ended and move forward, otherwise the loop could
        // skip bytes or run forever. With pages ending at 100, 200 and 250 of 250 bytes, it reads
        // at 100 and 200 and stops.
        if (more.offset != next || more.next_offset <= next || more.revision != revision ||
            more.total_bytes != total_bytes)
            return fail(std::string(changed));
        content += more.content;
        next = more.next_offset;
    }
    if (next != total_bytes || content.size() != total_bytes || base::fnv1a_hex_digest(content) != revision)
        return fail(std::string(changed));
    return content;
}

Result<std::string> move_task_field_to_plan_file(ManagerRuntime& runtime, const std::filesystem::path& workspace,
                                                 ManagerActor actor, std::uint64_t task_id,
                                                 std::uint64_t expected_task_revision, TaskField field,
                                                 std::string_view title) {
    ManagedTask* task = task_by_id(runtime.state, task_id);
    if (!task) return fail("Task not found");
    if (task->revision != expected_task_revision) return fail("Task revision changed; nothing was written");
    if (reference_of(*task, field)) return fail("Task field is already a plan reference");
    const std::string name = VANTORIL_TRY(plans::plan_name_from_title(title));
    const std::string body = text_of(*task, field);
    const std::string file = field_move_header(task_id, expected_task_revision, field, body) + "\n" + body;
    const plans::PlanWriteOutcome written = VANTORIL_TRY(plans::write_plan(workspace, name, file, std::nullopt));
    if (written.kind != plans::PlanWriteOutcome::Kind::Created)
        return fail("A plan named " + name + " already exists; supply its expected_revision to replace it");

    // The pinned size covers header, newline and body, while content_bytes in the header covers
    // the body alone; the excerpt is taken from the body.
    PlanFieldReference reference{name, written.revision, expected_task_revision, file.size(), field_plan_excerpt(body)};
    // From here on the file exists, so a failure is reported as uncertain: a caller must not take
    // it to mean that nothing happened.
    const std::string uncertain = "uncertain, effect may exist: plan file " + name +
                                  " was created but task state was not admitted; startup orphan recovery will offer "
                                  "it: ";
    if (!storage_gate_open(runtime)) return fail(FailureCode::uncertain, uncertain + std::string(kGateClosed));
    auto applied = run_gated_mutation(runtime, [&](ManagerSnapshot& state) {
        return apply_task_field_move_to_plan(state, actor, task_id, expected_task_revision, field, reference,
                                             runtime.neighbours());
    });
    if (!applied) return fail(FailureCode::uncertain, uncertain + applied.error());
    return "Moved task field to plans/" + name + ".md at revision " + written.revision;
}

// Success holding no text means there is nothing to admit: the task is gone, changed or already a
// reference, the title gives no name, or the file is unreadable or different. An error comes from
// the mutation alone.
Result<std::optional<std::string>> admit_written_field_move(ManagerRuntime& runtime,
                                                             const std::filesystem::path& workspace,
                                                             ManagerActor actor, std::uint64_t task_id,
                                                             std::uint64_t expected_task_revision, TaskField field,
                                                             std::string_view title) {
    ManagedTask* task = task_by_id(runtime.state, task_id);
    if (!task || task->revision != expected_task_revision || reference_of(*task, field))
        return std::optional<std::string>();
    auto name = plans::plan_name_from_title(title);
    if (!name) return std::optional<std::string>();
    const std::string body = text_of(*task, field);
    const std::string file = field_move_header(task_id, expected_task_revision, field, body) + "\n" + body;
    auto written = plans::read_plan(workspace, *name);
    // Byte equality with the file move_task_field_to_plan_file would write for this task, revision
    // and field is what identifies it as that move's file.
    if (!written || written->content != file) return std::optional<std::string>();
    PlanFieldReference reference{*name, written->revision, expected_task_revision, file.size(),
                                 field_plan_excerpt(body)};
    VANTORIL_TRY(run_gated_mutation(runtime, [&](ManagerSnapshot& state) {
        return apply_task_field_move_to_plan(state, actor, task_id, expected_task_revision, field, reference,
                                             runtime.neighbours());
    }));
    // Reached once the mutation has succeeded; on failure the orphan stays listed.
    std::erase_if(runtime.field_move_orphans,
                  [&](const FieldMoveOrphan& o) { return o.name == *name && o.task_id == task_id; });
    return std::optional<std::string>("Moved task field to plans/" + *name + ".md at revision " + written->revision);
}

Result<std::string> reinline_task_field_from_plan(ManagerRuntime& runtime, const std::filesystem::path& workspace,
                                                  ManagerActor actor, std::uint64_t task_id,
                                                  std::uint64_t expected_task_revision, TaskField field) {
    ManagedTask* task = task_by_id(runtime.state, task_id);
    if (!task) return fail("Task not found");
    if (task->revision != expected_task_revision) return fail("Task revision changed");
    if (!reference_of(*task, field)) return fail("Task field is not a plan reference");
    const PlanFieldReference reference = *reference_of(*task, field);

    const std::string content =
        VANTORIL_TRY(read_pinned_field_plan(workspace, reference.name, reference.revision, reference.total_bytes,
                                            "Pinned plan revision drifted; re-link explicitly before re-inlining",
                                            "Pinned plan changed during re-inline; no task mutation was applied"));

    std::uint64_t source = reference.source_task_revision;
    // A reference with source revision 0 takes the number from the file's header.
    // parse_journal_count reads "+5" as 5, but verify_field_plan_journal then compares the token's
    // text with "5" and refuses it.
    if (source == 0) {
        const std::size_t newline = content.find('\n');
        if (newline == std::string::npos) return fail("Pinned field plan has no Quarryden journal header");
        const std::string_view line = std::string_view(content).substr(0, newline);
        if (!is_field_move_header(line)) return fail("Pinned field plan has an invalid Quarryden journal header");
        const auto token = find_journal_token(line, "revision=");
        const auto parsed = token ? parse_journal_count(*token) : std::nullopt;
        if (!parsed) return fail("Pinned field plan journal has no source task revision");
        source = *parsed;
    }
    const std::size_t newline = content.find('\n');
    // Without a newline the body is empty and the verification below fails, so a missing header
    // cannot empty the field.
    const std::string_view body =
        newline == std::string::npos ? std::string_view{} : std::string_view(content).substr(newline + 1);
    // Length and digest are taken from the body itself, so this tests the header against the text
    // that follows it. The result is a view into content, which must live until the mutation is
    // done.
    const std::string_view proven = VANTORIL_TRY(
        verify_field_plan_journal(content, task_id, source, field, body.size(), base::fnv1a_hex_digest(body)));
    if (!storage_gate_open(runtime)) return fail(std::string(kGateClosed));
    VANTORIL_TRY(run_gated_mutation(runtime, [&](ManagerSnapshot& state) {
        return apply_task_field_reinline(state, actor, task_id, expected_task_revision, field, proven);
    }));
    return "Re-inlined " + std::string(task_field_title(field)) + " from pinned plan " + reference.name;
}

}  // namespace vantoril::manager::runtime
