/*
 * Carries a console from its host to remote viewers. The host either publishes to a store step by
 * step, sending just the rows whose revision differs, or takes a full snapshot. A viewer checks a
 * received document completely before changing anything, then rebuilds its rows in the document's
 * order, reuses the entries it already shows and drops view state that points at vanished rows.
 */
#include "conversation/console_remote.h"

#include <algorithm>
#include <map>
#include <set>
#include <utility>

namespace vantoril::conversation {

json::Value console_document_header(const StructuredConsole& console) {
    json::Object header;
    header.set("display_name", console.display_name);
    header.set("provider", console.provider);
    header.set("trimmed", console.trimmed);
    return json::Value(std::move(header));
}

Result<json::Value> console_row_record(const ConsoleEntry& entry) {
    // Works on a copy, so the published key goes into the record while the console's own row keeps
    // its key.
    ConsoleRow row = entry.row();
    row.key = entry.published_key();
    return write_console_row_to_value(row);
}

std::vector<std::string> collect_console_row_ids(const StructuredConsole& console) {
    std::vector<std::string> ids;
    ids.reserve(console.rows.size());
    for (const ConsoleEntry& row : console.rows) ids.push_back(row.id);
    return ids;
}

Result<void> publish_console_documents(const StructuredConsole& console, ConsoleDocumentStore& store) {
    if (store.published_change_count() == console.change_count) return {};
    VANTORIL_TRY(store.publish_document_state(console_document_header(console)));
    VANTORIL_TRY(store.remove_document_records_except(collect_console_row_ids(console)));
    for (const ConsoleEntry& row : console.rows) {
        // A change is sent only if it raised the row's revision as well as the change count; with
        // the count alone, the row would be skipped here.
        if (store.document_record_revision(row.id) == row.revision) continue;
        json::Value record = VANTORIL_TRY(console_row_record(row));
        VANTORIL_TRY(store.put_document_record(std::move(record), row.revision));
    }
    // Recorded last, so a failure part way leaves the old count and the next call tries again,
    // passing over rows whose stored revision already matches.
    store.published_change_count() = console.change_count;
    return {};
}

ConsoleDocument project_console_for_remote(const StructuredConsole& console) {
    ConsoleDocument document{console.display_name, console.provider, console.trimmed, {}};
    document.rows.reserve(console.rows.size());
    for (const ConsoleEntry& entry : console.rows) document.rows.push_back(entry.row());
    return document;
}

Result<void> read_remote_transcript_page(StructuredConsole& viewer_console, const ConsoleDocument& document) {
    // Exactly 2000 rows still pass. Both checks run before the viewer's console is touched, so a
    // refused document leaves it as it was.
    if (document.rows.size() > kRemoteTranscriptRowLimit ||
        std::any_of(document.rows.begin(), document.rows.end(),
                    [](const ConsoleRow& row) { return row.output.size() > kRemoteTranscriptOutputLimit; }))
        return fail(FailureCode::gate_limit, "Invalid remote transcript bounds");
    std::set<std::string_view> ids;
    // Identities must be unique because the rebuild below moves each shown entry out once; a
    // second row with the same id would find an emptied entry.
    for (const ConsoleRow& row : document.rows)
        if (!ids.insert(row.id).second) return fail("Duplicate transcript row identity");

    viewer_console.display_name = document.display_name;
    viewer_console.provider = document.provider;
    viewer_console.trimmed = document.trimmed;

    std::map<std::string, ConsoleEntry> shown;
    for (ConsoleEntry& entry : viewer_console.rows) {
        // The id is copied before the entry is moved, as the map needs it as a key.
        std::string id = entry.id;
        shown.emplace(std::move(id), std::move(entry));
    }
    std::vector<ConsoleEntry> rows;
    rows.reserve(document.rows.size());
    for (const ConsoleRow& row : document.rows) {
        const auto found = shown.find(row.id);
        if (found == shown.end()) {
            rows.push_back(console_entry_of(row));
            continue;
        }
        ConsoleEntry entry = std::move(found->second);
        // An unchanged row keeps its entry as it is; a changed one needs its derived text built
        // again from the new content.
        if (entry.row() != row) {
            entry.row() = row;
            refresh_console_row_text(entry);
        }
        rows.push_back(std::move(entry));
    }
    viewer_console.rows = std::move(rows);

    std::erase_if(viewer_console.expanded_tool_groups, [&](const std::string& id) { return !ids.contains(id); });
    if (viewer_console.selection && (!ids.contains(viewer_console.selection->anchor.row_id) ||
                                     !ids.contains(viewer_console.selection->focus.row_id)))
        viewer_console.selection.reset();
    if (viewer_console.reading_anchor && !ids.contains(viewer_console.reading_anchor->row_id))
        viewer_console.reading_anchor.reset();
    // Runs after the new rows are in place, because a replaced text may be shorter than the
    // positions that anchors hold in it.
    for (const ConsoleEntry& row : viewer_console.rows)
        clamp_console_anchors(viewer_console, row.id, row.display_chars);
    return {};
}

}  // namespace vantoril::conversation
