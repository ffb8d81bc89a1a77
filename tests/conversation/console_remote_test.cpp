/*
 * Checks both directions of sharing a console: publishing its rows into a document store, and
 * reading a snapshot of it into a viewer's console. Publishing goes through a store kept in
 * memory, which counts writes and can refuse the header or a row, so the tests see what was
 * written before a failure. Reading starts from a host console projected to a document, which a
 * test may damage before handing it to the viewer. Row ids tie the two sides together: they decide
 * which records stay, which rows count as unchanged and which view marks survive.
 */
#include "conversation/console_remote.h"

#include <gtest/gtest.h>

#include <map>
#include <set>

#include "json/writer.h"
#include "support/failure_text.h"

namespace vantoril::conversation {
namespace {

// The document sync's state of one console, with a way to make one operation fail.
class FakeStore : public ConsoleDocumentStore {
public:
    Result<void> publish_document_state(const json::Value& header) override {
        // The refusal comes before the header is assigned, so a failed call leaves the old header
        // in place.
        if (fail_header) return fail(FailureCode::gate_limit, "Document state exceeds its memory limit");
        if (this->header != header) ++header_changes;
        this->header = header;
        return {};
    }
    Result<void> remove_document_records_except(const std::vector<std::string>& ids) override {
        const std::set<std::string> keep(ids.begin(), ids.end());
        // Records whose id is not listed are dropped; an empty list clears the store.
        std::erase_if(records, [&](const auto& r) { return !keep.contains(r.first); });
        return {};
    }
    std::optional<std::uint64_t> document_record_revision(std::string_view id) const override {
        const auto found = records.find(std::string(id));
        // An unknown id gives no revision, which differs from a stored revision of 0.
        if (found == records.end()) return std::nullopt;
        return found->second.second;
    }
    Result<void> put_document_record(json::Value row_object, std::uint64_t revision) override {
        // The limit applies to new ids only, so a stored row can still be replaced when the store
        // is full.
        if (records.size() >= row_limit && !records.contains(row_object.find("id")->as_string()))
            return fail(FailureCode::gate_limit, "Transcript row limit");
        ++puts;
        // The id is copied out before the row object is moved into the map on the next line.
        std::string id = row_object.find("id")->as_string();
        records[id] = {std::move(row_object), revision};
        return {};
    }
    // Returned by reference, so the publisher can write the count it has published straight into
    // the store.
    std::optional<std::uint64_t>& published_change_count() override { return published; }

    json::Value header;
    std::map<std::string, std::pair<json::Value, std::uint64_t>> records;
    std::optional<std::uint64_t> published;
    int puts = 0;
    int header_changes = 0;
    bool fail_header = false;
    std::size_t row_limit = 2000;
};

StructuredConsole console_with_rows(int n) {
    StructuredConsole console = new_conversation_state();
    console.display_name = "Builder";
    // Ids count from 1 but texts from 0, so local-2 holds "text 1".
    for (int i = 0; i < n; ++i)
        append_local_console_row(console, "n", "text " + std::to_string(i), Author::Local, Severity::Neutral);
    return console;
}

TEST(ConsolePublishing, RowIdsAreListedInRowOrder) {
    EXPECT_TRUE(collect_console_row_ids(console_with_rows(0)).empty());
    StructuredConsole console = console_with_rows(3);
    // After the swap the ids no longer follow the positions, so a list sorted by id would fail
    // here.
    std::swap(console.rows[0], console.rows[2]);
    EXPECT_EQ(collect_console_row_ids(console), (std::vector<std::string>{"local-3", "local-2", "local-1"}));
}

TEST(ConsolePublishing, OnlyChangedRowsAreStoredAgain) {
    StructuredConsole console = console_with_rows(3);
    FakeStore store;
    EXPECT_EQ(test::failure_text(publish_console_documents(console, store)), std::nullopt);
    EXPECT_EQ(store.puts, 3);
    EXPECT_EQ(store.published, console.change_count);
    EXPECT_EQ(json::write_compact(store.header), R"({"display_name":"Builder","provider":"Codex","trimmed":false})");

    // Nothing changed since the last call, so the number of writes stays at 3.
    EXPECT_EQ(test::failure_text(publish_console_documents(console, store)), std::nullopt);
    EXPECT_EQ(store.puts, 3);

    append_console_row_output(console.rows[1], " more");
    // The count now differs from the published one, so there is something to publish; of the three
    // rows, one is written and puts goes from 3 to 4.
    console.change_count += 1;
    EXPECT_EQ(test::failure_text(publish_console_documents(console, store)), std::nullopt);
    EXPECT_EQ(store.puts, 4);
    EXPECT_EQ(store.records["local-2"].first.find("output")->as_string(), "text 1 more");
}

TEST(ConsolePublishing, RowsRemovedByTheBoundsLoseTheirRecords) {
    // The console is filled exactly to its bound, so the next row pushes out the oldest, local-1.
    StructuredConsole console = console_with_rows(2000);
    FakeStore store;
    ASSERT_EQ(test::failure_text(publish_console_documents(console, store)), std::nullopt);
    append_local_console_row(console, "n", "newest", Author::Local, Severity::Neutral);
    // The store holds 2000 records and takes no more, so the record of local-1 has to go before
    // local-2001 is put. In the other order the put would fail with the row limit.
    ASSERT_EQ(test::failure_text(publish_console_documents(console, store)), std::nullopt);
    EXPECT_EQ(store.records.size(), 2000u);
    EXPECT_FALSE(store.records.contains("local-1"));
    EXPECT_TRUE(store.records.contains("local-2001"));
    EXPECT_EQ(store.header.find("trimmed")->as_bool(), true);
}

TEST(ConsolePublishing, AFailureStopsThePublicationAndLeavesItUnrecorded) {
    StructuredConsole console = console_with_rows(3);
    FakeStore store;
    store.fail_header = true;
    const Result<void> refused = publish_console_documents(console, store);
    EXPECT_EQ(test::failure_text(refused), "Document state exceeds its memory limit");
    EXPECT_EQ(refused.code(), FailureCode::gate_limit) << "the store's code reaches the caller";
    // No row was written, which shows that the header goes out before the rows.
    EXPECT_EQ(store.puts, 0);
    EXPECT_FALSE(store.published);

    store.fail_header = false;
    // Two rows fit and the third is refused. The count stays unset although two records are
    // stored, so the next call does not take the publication for complete.
    store.row_limit = 2;
    EXPECT_EQ(test::failure_text(publish_console_documents(console, store)), "Transcript row limit");
    EXPECT_EQ(store.puts, 2);
    EXPECT_FALSE(store.published);
    store.row_limit = 2000;
    EXPECT_EQ(test::failure_text(publish_console_documents(console, store)), std::nullopt);
    // The retry writes just the missing row: the two stored ones are recognised by their revision,
    // and puts goes from 2 to 3.
    EXPECT_EQ(store.puts, 3);
}

TEST(ConsolePublishing, APendingKeyIsPublishedWhileASnapshotCarriesTheCurrentKey) {
    StructuredConsole console = console_with_rows(2);
    // The pending key differs from the row's current key in its second part, 9 against 1, so the
    // two outputs below can be told apart.
    console.rows[0].pending_key = RowKey{0, 9, 1, 1};
    FakeStore store;
    ASSERT_EQ(test::failure_text(publish_console_documents(console, store)), std::nullopt);
    EXPECT_EQ(json::write_compact(*store.records["local-1"].first.find("key")), "[0,9,1,1]");
    const ConsoleDocument snapshot = project_console_for_remote(console);
    ASSERT_EQ(snapshot.rows.size(), 2u);
    EXPECT_EQ(snapshot.rows[0].key, (RowKey{0, 1, 1, 1}));
    EXPECT_EQ(snapshot.display_name, "Builder");
}

TEST(RemoteTranscript, DocumentsBreakingTheBoundsAreRefusedWhole) {
    StructuredConsole host = console_with_rows(3);
    StructuredConsole viewer = new_conversation_state();
    ASSERT_EQ(test::failure_text(read_remote_transcript_page(viewer, project_console_for_remote(host))), std::nullopt);
    // A full copy of the viewer's good state, against which each refused document is compared.
    const StructuredConsole before = viewer;

    struct Case {
        const char* name;
        void (*change)(ConsoleDocument&);
        const char* error;
    };
    const Case cases[] = {
        {"2001 rows",
         [](ConsoleDocument& d) {
             // The added rows are copies of the first, so they get fresh ids; otherwise the
             // repeated id would be a second reason to refuse the document.
             d.rows.resize(2001, d.rows[0]);
             for (std::size_t i = 0; i < d.rows.size(); ++i) d.rows[i].id = "r" + std::to_string(i);
         },
         "Invalid remote transcript bounds"},
        {"long output", [](ConsoleDocument& d) { d.rows[1].output.assign(262401, 'x'); },
         "Invalid remote transcript bounds"},
        {"repeated id", [](ConsoleDocument& d) { d.rows[2].id = d.rows[0].id; }, "Duplicate transcript row identity"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ConsoleDocument document = project_console_for_remote(host);
        // The new name is valid in itself. If the reader applied the header before it had checked
        // the rows, the name would show up in the viewer.
        document.display_name = "Other";
        c.change(document);
        EXPECT_EQ(test::failure_text(read_remote_transcript_page(viewer, document)), c.error);
        EXPECT_EQ(viewer.display_name, before.display_name);
        ASSERT_EQ(viewer.rows.size(), before.rows.size());
        for (std::size_t i = 0; i < viewer.rows.size(); ++i) EXPECT_EQ(viewer.rows[i].row(), before.rows[i].row());
    }
    ConsoleDocument at_limit = project_console_for_remote(host);
    // One character below the refused 262401, so the limit itself is still accepted.
    at_limit.rows[1].output.assign(262400, 'x');
    EXPECT_EQ(test::failure_text(read_remote_transcript_page(viewer, at_limit)), std::nullopt);
}

TEST(RemoteTranscript, UnchangedRowsKeepTheirEntriesAndMarksSurviveWithTheirRows) {
    StructuredConsole host = console_with_rows(3);
    host.trimmed = true;
    StructuredConsole viewer = new_conversation_state();
    ASSERT_EQ(test::failure_text(read_remote_transcript_page(viewer, project_console_for_remote(host))), std::nullopt);
    EXPECT_EQ(viewer.display_name, "Builder");
    EXPECT_TRUE(viewer.trimmed);
    ASSERT_EQ(viewer.rows.size(), 3u);
    EXPECT_EQ(viewer.rows[2].display_text, "text 2");

    viewer.rows[0].group_count = 4;  // a view cache that only an unchanged row keeps
    const std::uint64_t kept_revision = viewer.rows[0].revision;
    viewer.expanded_tool_groups = {"local-1", "local-3"};
    // Offset 6 is the end of "text 1", the row that is about to shrink.
    viewer.selection = ConsoleSelection{{"local-1", 2}, {"local-2", 6}};
    viewer.reading_anchor = ReadingAnchor{"local-2", 5, 1.5f};

    // One read then covers three cases: local-1 unchanged, local-2 with new text and local-3 gone.
    replace_console_row_output(host.rows[1], "ab");
    host.rows.erase(host.rows.begin() + 2);
    ASSERT_EQ(test::failure_text(read_remote_transcript_page(viewer, project_console_for_remote(host))), std::nullopt);
    ASSERT_EQ(viewer.rows.size(), 2u);
    // The host's rows never had this value, so finding it again shows that the entry was kept and
    // not rebuilt.
    EXPECT_EQ(viewer.rows[0].group_count, 4u);
    EXPECT_EQ(viewer.rows[0].revision, kept_revision);
    EXPECT_EQ(viewer.rows[1].display_text, "ab");
    // The mark of local-3 went with its row.
    EXPECT_EQ(viewer.expanded_tool_groups, std::set<std::string>{"local-1"});
    ASSERT_TRUE(viewer.selection);
    // The marks on the changed row are kept but clamped to the two characters of "ab": the focus
    // from 6 and the reading anchor from 5.
    EXPECT_EQ(viewer.selection->focus.offset, 2u);
    ASSERT_TRUE(viewer.reading_anchor);
    EXPECT_EQ(viewer.reading_anchor->offset, 2u);

    // This removes local-1, which held the selection's anchor. Losing one end drops the whole
    // selection, while the reading anchor on local-2 stays because its row does.
    host.rows.erase(host.rows.begin());
    ASSERT_EQ(test::failure_text(read_remote_transcript_page(viewer, project_console_for_remote(host))), std::nullopt);
    EXPECT_FALSE(viewer.selection);
    EXPECT_TRUE(viewer.reading_anchor);
    EXPECT_TRUE(viewer.expanded_tool_groups.empty());
}

}  // namespace
}  // namespace vantoril::conversation
