/*
 * Turns a tool call's JSON arguments into a Plan record, carries out the named operation on the
 * workspace's plan files and answers in JSON. execute_plan_tool_call is the outer path: it answers
 * status and links itself from the file and the manager snapshot, and passes the rest to
 * run_plan_tool_operation, which checks the arguments before it touches a file. Revisions tie the
 * calls together: a read or write hands one out, and an append must give one back. A conflict is
 * an ordinary answer, while a broken argument rule or a failed file call is an error.
 */
#include "plans/plan_tool.h"

#include <fmt/format.h>

#include <algorithm>

#include "base/text.h"
#include "base/utf8.h"
#include "plans/plan_lifecycle.h"
#include "plans/plans_index.h"

namespace vantoril::plans {

using json::defaulted;
using json::field;
using json::FieldDesc;
using json::RecordDesc;

// A closed record: its own field match refuses any key but these seven.
const RecordDesc& json_record(Plan*) {
    using R = Plan;
    // The order is part of the contract, since an array of arguments is read by position: the
    // first element is the operation, the second the name. A field put in the middle would shift
    // the meaning of those after it. Only operation has no default.
    static const FieldDesc fields[] = {
        field<&R::operation>("operation"),
        defaulted<&R::name>("name"),
        defaulted<&R::title>("title"),
        defaulted<&R::content>("content"),
        defaulted<&R::expected_revision>("expected_revision"),
        json::usize_defaulted<&R::offset>("offset"),
        json::usize_defaulted<&R::limit>("limit", true),
    };
    // Static because the caller gets a reference to it, which must outlive this call.
    static const RecordDesc desc{"struct Plan", fields};
    return desc;
}

namespace {

// Goes into messages and answers only. The file functions get the workspace path and not this
// name, so changing it here does not move any plan.
constexpr std::string_view kFolder = "plans";

bool has_revision(const Plan& p) { return !p.expected_revision.empty(); }
// Turns the record's "empty means none given" into an empty optional. The view points into p, so p
// must outlive the result.
std::optional<std::string_view> revision_of(const Plan& p) {
    if (!has_revision(p)) return std::nullopt;
    return std::string_view(p.expected_revision);
}

json::Value object(std::initializer_list<std::pair<std::string, json::Value>> entries) {
    json::Object o;
    for (const auto& [k, v] : entries) o.set(k, v);
    return json::Value(std::move(o));
}

std::string read_only_text() {
    return "This conversation is read-only; plans can be read but not written. Ask the user to enable workspace "
           "edits.";
}

// The figure comes from the limit itself, so the text follows a change of it: 8192 / 1024 gives "8
// KiB". The division drops any remainder, so a limit that is not a whole number of KiB would be
// shown rounded down.
std::string content_limit_text() {
    return fmt::format(
        "Content is limited to {} KiB per call and this request is larger. Replacing a whole document through this "
        "tool is not supported: edit {}/<name>.md with your normal file tools in this workspace folder, or ask the "
        "user to save it in the Plans editor.",
        kPlanToolContentLimit / 1024, kFolder);
}

Result<json::Value> run_list(const std::filesystem::path& workspace) {
    const PlanListing<PlanSummary> listing = VANTORIL_TRY(list_workspace_plans(workspace));
    return object({{"detail", fmt::format("Plans live at {}/<name>.md relative to this workspace folder.", kFolder)},
                   {"folder", kFolder},
                   {"plans", write_plan_list_entries(listing.entries)},
                   {"truncated", listing.truncated}});
}

// Reads one page. A caller walks a long plan by sending each next_offset back as offset until eof
// is true; the revision comes with every page so that a change between two pages can be noticed,
// as offsets into the old text no longer fit the new one.
Result<json::Value> run_read(const std::filesystem::path& workspace, const Plan& p) {
    const PlanPage page = VANTORIL_TRY(read_plan_page(workspace, p.name, p.offset, p.limit.value_or(kPlanPageLimit)));
    return object({{"bytes", page.total_bytes},
                   {"content", page.content},
                   {"detail", page.eof ? "Complete." : "Pass next_offset to continue; restart at 0 if revision changes."},
                   {"effective_limit", page.effective_limit},
                   {"eof", page.eof},
                   {"name", page.name},
                   {"next_offset", page.next_offset},
                   {"offset", page.offset},
                   {"revision", page.revision},
                   {"title", page.title}});
}

// Shared by write and append, ahead of any file access. The edit choice is tested first, so a
// read-only conversation hears about that even when its content is also too large. The size is in
// bytes, not characters: 8192 passes and 8193 fails.
Result<void> check_write_access(bool workspace_edit, const Plan& p) {
    if (!workspace_edit) return fail(read_only_text());
    if (p.content.size() > kPlanToolContentLimit) return fail(content_limit_text());
    return {};
}

// Relies on validate_plan_tool_arguments having let through exactly one of name and title. The
// later steps and the answers use the name as validated or derived here, not the raw argument.
Result<json::Value> run_write(const std::filesystem::path& workspace, bool workspace_edit, const Plan& p) {
    VANTORIL_TRY(check_write_access(workspace_edit, p));
    std::string name;
    std::optional<std::string_view> expected;
    if (!p.name.empty()) {
        name = VANTORIL_TRY(validate_plan_name(p.name));
        // Stays empty when the call names a plan but gives no revision; write_plan is then told
        // that none was expected.
        expected = revision_of(p);
    } else {
        name = VANTORIL_TRY(plan_name_from_title(p.title));
    }
    const PlanWriteOutcome out = VANTORIL_TRY(write_plan(workspace, name, p.content, expected));
    switch (out.kind) {
    case PlanWriteOutcome::Kind::Created:
        return object({{"detail", fmt::format("Created {}/{}.md", kFolder, name)},
                       {"name", name},
                       {"revision", out.revision},
                       {"status", "created"}});
    case PlanWriteOutcome::Kind::Replaced:
        return object({{"detail", "Whole document replaced atomically."},
                       {"name", name},
                       {"revision", out.revision},
                       {"status", "replaced"}});
    // Leaves the switch for the answer below it. There is no default case, so a new outcome kind
    // without a case of its own would also be reported as a conflict.
    case PlanWriteOutcome::Kind::Conflict: break;
    }
    // Returned as a value and not through fail, so the caller gets the revision to retry with, and
    // execute_plan_tool_call goes on to its re-read and page refresh.
    return object({{"content_matches", out.content_identical},
                   {"detail", out.content_identical
                                  ? "Nothing was written. The file already contains exactly this content, which does "
                                    "not prove this call wrote it; re-read before assuming authorship."
                                  : "Nothing was written. Read the plan at this revision, then retry with it."},
                   {"name", name},
                   {"revision", out.revision},
                   {"status", "conflict"}});
}

// The validator demands a revision for append, so revision_of holds one here. That is what makes a
// repeat harmless: if an append at revision A leaves the plan at revision B, sending the same call
// again with A meets a conflict instead of adding the block twice.
Result<json::Value> run_append(const std::filesystem::path& workspace, bool workspace_edit, const Plan& p) {
    VANTORIL_TRY(check_write_access(workspace_edit, p));
    const std::string name = VANTORIL_TRY(validate_plan_name(p.name));
    const PlanAppendOutcome out = VANTORIL_TRY(append_to_plan(workspace, name, p.content, revision_of(p)));
    if (out.kind == PlanAppendOutcome::Kind::Appended)
        return object({{"detail", "Appended once. For another block, use this revision."},
                       {"name", name},
                       {"revision", out.revision},
                       {"status", "appended"}});
    return object({{"detail", "Nothing was appended because the plan moved on. If your earlier attempt was "
                              "unconfirmed, read the plan to see whether it landed, then retry with the current "
                              "revision. Retrying with the old revision can never append twice."},
                   {"name", name},
                   {"revision", out.revision},
                   {"status", "conflict"}});
}

// Characters that show nothing of themselves: controls (C0, DEL, C1), the
// line and paragraph separators and the invisible format characters.
bool is_unprintable(char32_t c) {
    // The space, 0x20, is left out on purpose of the test: 0x1F counts as unprintable and 0x20
    // does not.
    if (c < 0x20 || (c >= 0x7F && c <= 0x9F)) return true;
    if (c == 0xAD || c == 0x061C || c == 0x180E || c == 0xFEFF) return true;
    if (c >= 0x200B && c <= 0x200F) return true;
    // One range takes in the line and paragraph separators, 0x2028 and 0x2029, together with the
    // direction controls that follow them up to 0x202E.
    if (c >= 0x2028 && c <= 0x202E) return true;
    if (c >= 0x2060 && c <= 0x206F) return true;
    return c >= 0xFFF9 && c <= 0xFFFB;
}

// The state text of a link entry, in the debug form the agents read.
std::string debug_text(std::string_view text) {
    std::string out = "\"";
    for (std::size_t at = 0; at < text.size();) {
        const base::DecodedCodePoint d = base::decode_utf8(text, at);
        const std::string_view bytes = text.substr(at, d.length);
        at += d.length;
        // Bytes that do not decode are switched on as 0xFFFD, which matches no case, so they reach
        // the default branch and are copied as they stand.
        switch (d.valid ? d.code_point : 0xFFFD) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\t': out += "\\t"; break;
        case '\r': out += "\\r"; break;
        case '\n': out += "\\n"; break;
        default:
            if (d.valid && is_unprintable(d.code_point))
                out += fmt::format("\\u{{{:x}}}", static_cast<std::uint32_t>(d.code_point));
            else out += bytes;
        }
    }
    return out + "\"";
}

// Names the variant's alternative and its fields. The last branch uses std::get, which throws for
// another type, so a fourth alternative in PlanLinkState needs a branch of its own before it.
std::string format_plan_link_drift(const PlanLinkState& state) {
    std::string text;
    if (std::holds_alternative<PlanLinkCurrent>(state)) {
        text = "Current";
    } else if (const auto* d = std::get_if<PlanLinkDrifted>(&state)) {
        text = fmt::format("Drifted {{ current_content_revision: {}, current_metadata_revision: {} }}",
                           debug_text(d->current_content_revision), d->current_metadata_revision);
    } else {
        const auto& m = std::get<PlanLinkMissing>(state);
        text = fmt::format("Missing {{ last_seen_title: {}, last_seen_content_revision: {} }}",
                           debug_text(m.last_seen_title), debug_text(m.last_seen_content_revision));
    }
    // Runs over the finished text, so quoted values are lowered along with the labels: a last seen
    // title "Road Map" comes out as "road map". Only ASCII letters change; the bytes of multi-byte
    // UTF-8 characters lie outside A to Z.
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return text;
}

std::string_view state_name(RecordedPlanState s) {
    switch (s) {
    case RecordedPlanState::Active: return "active";
    case RecordedPlanState::Invalidated: return "invalidated";
    case RecordedPlanState::Complete: return "complete";
    case RecordedPlanState::Stale: return "stale";
    }
    // Reached only by a value outside the enumerators, since each of them returns above.
    return "active";
}

}  // namespace

Result<Plan> read_plan_tool_request_from_value(json::Value arguments) {
    // Objects and arrays go through their own entry points, which wrap the members again and use
    // the same record reader. Any other kind of value goes to that reader directly, so the record
    // description decides what is accepted.
    if (arguments.is_object()) return read_plan_tool_request_from_object(std::move(arguments.as_object()));
    if (arguments.is_array()) return read_plan_tool_request_from_array(std::move(arguments.as_array()));
    return json::read_from_value<Plan>(std::move(arguments));
}
Result<Plan> read_plan_tool_request_from_object(json::Object members) {
    return json::read_from_value<Plan>(json::Value(std::move(members)));
}
Result<Plan> read_plan_tool_request_from_array(json::Array elements) {
    return json::read_from_value<Plan>(json::Value(std::move(elements)));
}

json::Value plan_list_entry(const PlanSummary& s) {
    return object({{"bytes", s.size},
                   {"name", s.name},
                   {"revision", s.revision ? json::Value(*s.revision) : json::Value(nullptr)},
                   {"title", s.title},
                   {"updated", s.modified}});
}

json::Array write_plan_list_entries(const std::vector<PlanSummary>& summaries) {
    json::Array plans;
    for (const PlanSummary& s : summaries) plans.push_back(plan_list_entry(s));
    return plans;
}

// Checks the arguments against each other without looking at the disk. Each operation refuses
// arguments it does not use instead of ignoring them, so a caller learns that, say, a limit on a
// write has no effect.
Result<void> validate_plan_tool_arguments(const Plan& p) {
    const std::string_view op = p.operation;
    if (op != "list" && op != "read" && op != "write" && op != "append" && op != "status" && op != "links")
        return fail("Choose operation list, read, write, append, status or links");
    if (p.expected_revision.size() > 32)
        return fail("expected_revision is a 16-character revision from list, read or write");
    // Presence is judged by value, as the record keeps no trace of which keys were sent. An
    // explicit offset of 0 or an empty name therefore counts as absent, and list accepts both. The
    // limit is an optional, so a limit of 0 counts as given.
    const bool name = !p.name.empty(), title = !p.title.empty(), content = !p.content.empty();
    const bool revision = has_revision(p), offset = p.offset != 0, limit = p.limit.has_value();
    if (op == "list") {
        if (name || title || content || revision || offset || limit) return fail("List takes no other arguments");
    } else if (op == "read") {
        if (!name) return fail("Supply the plan name to read; call list first");
        if (title || content || revision) return fail("Read takes name, offset and limit only");
    } else if (op == "write") {
        // Both are flags, so equality means that both were given or neither was. Exactly one must
        // be present: a title creates, a name writes to that plan.
        if (name == title) return fail("Supply title to create a new plan, or name to write an existing one");
        if (base::is_blank(p.content)) return fail("Supply the plan content");
        if (title && revision) return fail("Creating from a title cannot carry expected_revision; use name to replace");
        if (offset || limit) return fail("Write takes no offset or limit");
    } else if (op == "status" || op == "links") {
        if (!name) return fail("Supply the plan name; call list first");
        if (title || content || revision || offset || limit) return fail("Status and links take only a plan name");
    } else {
        // Only append is left here, because the first check has turned away unknown operations.
        // Unlike write, it insists on a revision.
        if (!name) return fail("Supply the plan name to append to");
        if (base::is_blank(p.content)) return fail("Supply the text to append");
        if (!revision) return fail("Append requires expected_revision; read the plan to obtain it");
        if (title || offset || limit) return fail("Append takes name, content and expected_revision only");
    }
    return {};
}

// Validates first, so the handlers can count on the rules for their operation. Status and links
// pass validation but end at the last line, because they need the manager state, which this
// function is not given.
Result<json::Value> run_plan_tool_operation(const std::filesystem::path& workspace, bool workspace_edit,
                                            const Plan& p) {
    VANTORIL_TRY(validate_plan_tool_arguments(p));
    if (p.operation == "list") return run_list(workspace);
    if (p.operation == "read") return run_read(workspace, p);
    if (p.operation == "write") return run_write(workspace, workspace_edit, p);
    if (p.operation == "append") return run_append(workspace, workspace_edit, p);
    return fail("Plan lifecycle status and task links require the Quarryden owner context");
}

// The order of the tests matters. An active plan stays Active even if an old completion is still
// recorded, and an invalidated completion is reported as such even when its revision matches. Only
// then are revisions compared: completed at "a1" with the text now at "a1" is Complete, with the
// text at "b2" it is Stale.
RecordedPlanState compare_recorded_plan_text(const manager::PlanMetadata& entry, std::string_view content_revision) {
    if (entry.status == manager::PlanStatus::Active) return RecordedPlanState::Active;
    if (!entry.completion || entry.completion->invalidated) return RecordedPlanState::Invalidated;
    if (entry.completion->content_revision == content_revision) return RecordedPlanState::Complete;
    return RecordedPlanState::Stale;
}

// Puts the revisions pinned by the link next to a state worked out now from the index and the
// given text revision, so a reader sees both what was linked and whether it still holds.
json::Value plan_link_to_json(const manager::ManagedTask& task, const manager::PlanLink& link,
                              const manager::PlanIndex& index, std::uint64_t workspace_id,
                              std::optional<std::string_view> current_content_revision) {
    return object({{"pinned_content_revision", link.pinned_content_revision},
                   {"pinned_metadata_revision", link.pinned_metadata_revision},
                   {"requirement", json::write_to_value(link.requirement)},
                   {"role", json::write_to_value(link.role)},
                   {"state", format_plan_link_drift(classify_plan_link(index, workspace_id, link, current_content_revision))},
                   {"task_id", task.id},
                   {"task_state", json::write_to_value(task.state)},
                   {"task_title", task.title}});
}

// Gives one entry per matching link, not per task: a task that links the plan twice appears twice,
// while plans_folder_entry counts it once. Tasks of other workspaces are skipped even if they link
// a plan of the same name.
json::Value collect_plan_pins_of_workspace_tasks(const std::vector<manager::ManagedTask>& tasks,
                                                 std::uint64_t workspace_id, std::string_view name,
                                                 const manager::PlanIndex& index,
                                                 std::optional<std::string_view> current_content_revision) {
    json::Array out;
    for (const manager::ManagedTask& t : tasks) {
        if (t.workspace_id != workspace_id) continue;
        for (const manager::PlanLink& l : t.plan_links)
            if (l.name == name) out.push_back(plan_link_to_json(t, l, index, workspace_id, current_content_revision));
    }
    return json::Value(std::move(out));
}

json::Value plans_folder_entry(const PlanFileEntry& file, std::uint64_t workspace_id, const manager::PlanIndex& index,
                               const std::vector<manager::ManagedTask>& tasks) {
    const manager::PlanMetadata* entry = find_plan_index_entry(index, workspace_id, file.name);
    // A task counts once, however many of its links name the plan.
    const auto linked = std::count_if(tasks.begin(), tasks.end(), [&](const manager::ManagedTask& t) {
        return t.workspace_id == workspace_id &&
               std::any_of(t.plan_links.begin(), t.plan_links.end(),
                           [&](const manager::PlanLink& l) { return l.name == file.name; });
    });
    // Both stay null when the index has no entry for the file, which sets an unindexed plan apart
    // from an active one.
    json::Value status = nullptr, revision = nullptr;
    if (entry) {
        status = entry->status == manager::PlanStatus::Complete ? "complete" : "active";
        revision = entry->metadata_revision;
    }
    // "updated" is the time as the plan store keeps it, whole Unix seconds, the
    // same unit as the plan list and the plans page.
    return object({{"bytes", file.size},
                   {"linked_tasks", static_cast<std::uint64_t>(linked)},
                   {"metadata_revision", revision},
                   {"name", file.name},
                   {"status", status},
                   {"updated", file.modified}});
}

json::Value build_plans_folder_section(const manager::ManagerSnapshot& state, std::uint64_t workspace_id,
                                       const std::filesystem::path& workspace) {
    auto listing = list_plan_files(workspace);
    // A folder that cannot be listed yields a section holding the error text, so the caller still
    // has something to show in this place.
    if (!listing) return object({{"error", listing.error()}, {"folder", kFolder}});
    json::Array entries;
    for (std::size_t i = 0; i < listing->entries.size() && i < 16; ++i)
        entries.push_back(plans_folder_entry(listing->entries[i], workspace_id, state.plans, state.tasks));
    // The count covers all listed files, not just those with entries. With 20 files listed, count
    // is 20 and plans holds 16, which is how a reader can tell that some were left out; truncated
    // passes on the listing's own flag.
    return object({{"count", static_cast<std::uint64_t>(listing->entries.size())},
                   {"detail", "Durable Markdown plans for this workspace. Names and sizes only; use quarryden_plan "
                              "list for titles and revisions, read for content."},
                   {"folder", kFolder},
                   {"plans", std::move(entries)},
                   {"truncated", listing->truncated}});
}

// Arguments are read before the workspace is looked at, so a malformed call is reported as
// malformed even when the workspace is gone.
Result<json::Value> execute_plan_tool_call(PlanToolContext& context, json::Value arguments) {
    const Plan p = VANTORIL_TRY(read_plan_tool_request_from_value(std::move(arguments)));
    if (!context.workspace) return fail("This conversation's workspace no longer exists");
    const PlanToolWorkspace& ws = *context.workspace;
    // Takes the place of an absent manager, so the lookups below need no null checks. It is static
    // because state is a reference to it or to the real snapshot, with neither copied.
    static const manager::ManagerSnapshot kEmpty;
    const manager::ManagerSnapshot& state = context.manager ? *context.manager : kEmpty;
    auto observe = [&](const PlanDocument& doc) {
        // The result is dropped deliberately: a failure to record the observation does not fail
        // the call.
        if (context.record_observation) (void)context.record_observation(ws.id, doc);
    };

    // Handled before run_plan_tool_operation, which would refuse them. The file is read first, so
    // a plan that cannot be read is an error here even if the index still knows it, and the states
    // below are judged against the text as it is now.
    if (p.operation == "status" || p.operation == "links") {
        const PlanDocument doc = VANTORIL_TRY(read_plan(ws.folder, p.name));
        observe(doc);
        if (p.operation == "links")
            return object({{"content_revision", doc.revision},
                           {"links", collect_plan_pins_of_workspace_tasks(state.tasks, ws.id, doc.name, state.plans,
                                                                          doc.revision)},
                           {"name", p.name}});
        const manager::PlanMetadata* entry = find_plan_index_entry(state.plans, ws.id, doc.name);
        // The file exists but the index has no entry yet. The answer reports it as active with
        // metadata revision 0 and tracked false.
        if (!entry)
            return object({{"content_revision", doc.revision},
                           {"detail", "Lifecycle metadata could not be persisted yet; wait for manager saving before "
                                      "mutating status."},
                           {"metadata_revision", std::uint64_t{0}},
                           {"name", p.name},
                           {"status", "active"},
                           {"tracked", false}});
        return object(
            {{"completion", entry->completion ? json::write_to_value(*entry->completion) : json::Value(nullptr)},
             {"completion_state", state_name(compare_recorded_plan_text(*entry, doc.revision))},
             {"content_revision", doc.revision},
             {"metadata_revision", entry->metadata_revision},
             {"name", p.name},
             {"orphaned", entry->orphaned},
             {"owner_group_id", entry->owner_group_id ? json::Value(*entry->owner_group_id) : json::Value(nullptr)},
             {"status", entry->status == manager::PlanStatus::Complete ? "complete" : "active"}});
    }

    const bool mutation = p.operation == "write" || p.operation == "append";
    // Must come before the operation, since a plan that may not be edited has to be refused while
    // its file is still untouched. A name that does not validate skips the guard and is refused
    // later, by run_write or run_append, with the validator's own message.
    if (mutation && !p.name.empty()) {
        if (auto normal = validate_plan_name(p.name))
            VANTORIL_TRY(ensure_plan_editable(find_plan_index_entry(state.plans, ws.id, *normal)));
    }
    json::Value answer = VANTORIL_TRY(run_plan_tool_operation(ws.folder, context.workspace_edit, p));
    // Reached after a conflict too, as that is an answer and not a failure; a failed operation has
    // already returned above.
    if (mutation) {
        auto name = p.name.empty() ? plan_name_from_title(p.title) : Result<std::string>(p.name);
        // The answer carries only a name and a revision, while an observation needs the whole
        // document, so the file is read again. If that read fails it is passed over, because the
        // operation itself is already done.
        if (name)
            if (auto doc = read_plan(ws.folder, *name)) observe(*doc);
        if (context.clear_page_refresh) context.clear_page_refresh();
    }
    return answer;
}

// Only reads, so it can be asked without changing the plan. Arguments are checked as for a real
// call, because the choice between name and title below depends on those rules. The texts and
// statuses repeat those of run_write and run_append and must be kept in step with them.
std::optional<json::Value> find_landed_plan_change(const PlanToolContext& context, const json::Value& arguments) {
    auto p = read_plan_tool_request_from_value(arguments);
    if (!p || !context.workspace || !validate_plan_tool_arguments(*p)) return std::nullopt;
    const bool write = p->operation == "write";
    if (!write && p->operation != "append") return std::nullopt;
    auto name = p->name.empty() ? plan_name_from_title(p->title) : validate_plan_name(p->name);
    if (!name) return std::nullopt;
    auto doc = read_plan(context.workspace->folder, *name);
    if (!doc) return std::nullopt;
    if (write) {
        // A write has landed when the whole file equals the content; expected_revision plays no
        // part in this test.
        if (doc->content != p->content) return std::nullopt;
        // A replace of identical text changes nothing; either way the file is as asked.
        if (p->name.empty())
            return object({{"detail", fmt::format("Created {}/{}.md", kFolder, *name)},
                           {"name", *name},
                           {"revision", doc->revision},
                           {"status", "created"}});
        return object({{"detail", "Whole document replaced atomically."},
                       {"name", *name},
                       {"revision", doc->revision},
                       {"status", "replaced"}});
    }
    std::string block = p->content;
    // The block is looked for with a newline at its end: "step 3" is searched as "step 3\n", and
    // "step 3\n" is left as it is.
    if (block.empty() || !block.ends_with('\n')) block += '\n';
    // Both signs are needed. A revision still equal to the expected one means the file has not
    // moved since the call was made, even if it happens to end with the same text. A changed
    // revision alone could come from another edit, so the file must also end with the block.
    if (doc->revision == revision_of(*p) || !doc->content.ends_with(block)) return std::nullopt;
    return object({{"detail", "Appended once. For another block, use this revision."},
                   {"name", *name},
                   {"revision", doc->revision},
                   {"status", "appended"}});
}

}  // namespace vantoril::plans
