/*
 * Checks how a stored "seen" version decides which release notes are listed, whether they are due
 * at start, and how the window is titled. The stored string is compared as a version against a
 * catalogue kept newest first. Two pieces of state meet here: the window's open and show-all
 * flags, and the seen version in the settings. Acknowledging clears the flags and moves the seen
 * version to the newest release, which in turn makes the notes no longer due.
 */
#include "features/updates/release_notes.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace vantoril::window {
namespace {

// Keeps the order of the list, so comparing the result checks newest-first as well as membership.
std::vector<std::string> versions(const std::vector<const Release*>& releases) {
    std::vector<std::string> out;
    for (const Release* r : releases) out.emplace_back(r->version);
    return out;
}

TEST(ReleaseNotes, NewerThanTheSeenVersion) {
    struct Case {
        std::string seen;
        std::vector<std::string> want;
    };
    // Blanks around the seen version are ignored. Text that is no version, such as "latest",
    // counts like an empty string: every release is new. A version beyond the newest entry, such
    // as 0.2.0, leaves nothing to list.
    const Case cases[] = {
        {"0.1.3", {"0.1.4"}},
        {"  0.1.3\t", {"0.1.4"}},
        {"0.1.4", {}},
        {"0.2.0", {}},
        {"", {"0.1.4", "0.1.3"}},
        {"latest", {"0.1.4", "0.1.3"}},
        {"0.1.4-beta", {"0.1.4"}},  // a pre-release is older than its release
        {"0.1.2", {"0.1.4", "0.1.3"}},
        {"0.1.4+build.7", {}},  // the build part decides only between equal versions
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.seen);
        EXPECT_EQ(versions(release_notes_newer_than(c.seen)), c.want);
    }
}

TEST(ReleaseNotes, CatalogueNewestFirstWithItsNotes) {
    const std::vector<const Release*> all = release_notes_newer_than("");
    // Must stop the test on a mismatch: the loop below indexes `rows` by the position in `all`,
    // and a third release would read past its end.
    ASSERT_EQ(all.size(), 2u);
    struct Row {
        std::string_view version, date;
        std::size_t paragraphs;
        std::string_view first, last;
    };
    const Row rows[] = {
        {"0.1.4", "2026-10-16", 37, {}, "This What's new window: shown once after each update, and any time from the sidebar."},
        {"0.1.3", "2026-09-29", 3, "Inspector control layout and notification improvements.",
         "Recovery for large Codex session resumes."},
    };
    for (std::size_t i = 0; i < all.size(); ++i) {
        const Release& r = *all[i];
        SCOPED_TRACE(std::string(rows[i].version));
        EXPECT_EQ(r.version, rows[i].version);
        EXPECT_EQ(r.date, rows[i].date);
        // Stops before front() and back() can touch an empty list of notes.
        ASSERT_EQ(r.notes.size(), rows[i].paragraphs);
        // An empty `first` means the opening note is not pinned, as in the 0.1.4 row.
        if (!rows[i].first.empty()) EXPECT_EQ(r.notes.front(), rows[i].first);
        EXPECT_EQ(r.notes.back(), rows[i].last);
        for (std::string_view note : r.notes) {
            EXPECT_FALSE(note.empty());
            EXPECT_TRUE(note.ends_with('.')) << note;  // full sentences
        }
    }
    // 0.1.3 has three notes; the table pins the first and last, this the middle one.
    EXPECT_EQ(all[1]->notes[1], "Dashboard connection fixes.");
    // The running version is the newest entry.
    EXPECT_EQ(all.front()->version, kCurrentReleaseVersion);
}

TEST(ReleaseNotes, DueAtStartOnlyWhenANewerReleaseExists) {
    EXPECT_TRUE(release_notes_due("0.1.3"));
    EXPECT_TRUE(release_notes_due(""));
    EXPECT_FALSE(release_notes_due(" 0.1.4 "));
    EXPECT_FALSE(release_notes_due("0.2.0"));
}

TEST(ReleaseNotes, TitleNamesTheOneNewRelease) {
    WindowState window;
    // Only 0.1.4 is newer than 0.1.3, so the list holds one release and the title can name it.
    // With show-all set the list has two entries and the title carries no version.
    auto shown = release_notes_shown(window, "0.1.3");
    EXPECT_EQ(release_notes_title(shown, false), "What's new in Polvane 0.1.4");
    window.release_notes_show_all = true;
    shown = release_notes_shown(window, "0.1.3");
    EXPECT_EQ(versions(shown), (std::vector<std::string>{"0.1.4", "0.1.3"}));
    EXPECT_EQ(release_notes_title(shown, true), "What's new in Polvane");
    window.release_notes_show_all = true;
    // Show-all overrides the seen version: with 0.1.4 seen nothing is newer, yet both releases are
    // listed.
    EXPECT_EQ(versions(release_notes_shown(window, "0.1.4")), (std::vector<std::string>{"0.1.4", "0.1.3"}));
}

// Reopened from the sidebar once this version's notes were acknowledged (or
// with a newer version stored): this version's notes, as at the first start.
TEST(ReleaseNotes, ReopenedAfterTheyWereSeenTheyListThisVersion) {
    WindowState window;
    storage::Settings settings;
    settings.release_notes_seen = "0.1.3";
    std::string status;
    open_release_notes(window);
    // No save function is passed; the seen version still moves from 0.1.3 to 0.1.4 in memory.
    acknowledge_release_notes(window, settings, {}, status);
    ASSERT_EQ(settings.release_notes_seen, "0.1.4");
    open_release_notes(window);
    // For each of these release_notes_newer_than finds nothing, so the single 0.1.4 entry comes
    // from the fallback to the running version and not from the comparison.
    for (const char* seen : {settings.release_notes_seen.c_str(), " 0.1.4 ", "0.1.4+build.7", "0.2.0"}) {
        SCOPED_TRACE(seen);
        const std::vector<const Release*> shown = release_notes_shown(window, seen);
        ASSERT_EQ(versions(shown), (std::vector<std::string>{"0.1.4"}));
        EXPECT_EQ(shown.front()->notes.size(), 37u);
        EXPECT_EQ(release_notes_title(shown, false), "What's new in Polvane 0.1.4");
    }
    // Not due at the next start, though the sidebar shows them.
    EXPECT_FALSE(release_notes_due(settings.release_notes_seen));
}

TEST(ReleaseNotes, AcknowledgingMarksTheVersionSeenAndSavesOnlyAChange) {
    struct Case {
        std::string seen;
        bool save_fails;
        int want_saves;
        std::string want_seen;
        std::string want_status;
    };
    const Case cases[] = {
        {"0.1.3", false, 1, "0.1.4", ""},
        {"0.1.4", false, 0, "0.1.4", ""},
        // A failed save reports and leaves the stored value as it was.
        {"0.1.3", true, 1, "0.1.3", "Could not save workspace: disk full"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.seen);
        WindowState window;
        // Both flags start set, so the checks below can tell that acknowledging cleared them.
        window.release_notes_open = true;
        window.release_notes_show_all = true;
        storage::Settings settings;
        settings.release_notes_seen = c.seen;
        int saves = 0;
        std::string saved_seen;
        // Records the settings as they are handed over. In the failing case that value is already
        // 0.1.4, while the settings must read 0.1.3 afterwards.
        SaveSettings save = [&](const storage::Settings& s) -> Result<void> {
            ++saves;
            saved_seen = s.release_notes_seen;
            if (c.save_fails) return fail("disk full");
            return {};
        };
        std::string status;
        acknowledge_release_notes(window, settings, save, status);
        // The window closes in the failing case too; the error reaches the user through `status`
        // alone.
        EXPECT_FALSE(window.release_notes_open);
        EXPECT_FALSE(window.release_notes_show_all);
        EXPECT_EQ(saves, c.want_saves);
        // With 0.1.4 already seen no save runs and `saved_seen` stays empty, so there is nothing
        // to compare.
        if (saves) {
            EXPECT_EQ(saved_seen, "0.1.4");
        }
        EXPECT_EQ(settings.release_notes_seen, c.want_seen);
        EXPECT_EQ(status, c.want_status);
    }
}

TEST(ReleaseNotes, AcknowledgingWithoutAWritableStoreKeepsTheChangeInMemory) {
    WindowState window;
    window.release_notes_open = true;
    storage::Settings settings;
    std::string status;
    acknowledge_release_notes(window, settings, {}, status);
    EXPECT_EQ(settings.release_notes_seen, "0.1.4");
    // Having no save function is not reported as a failed save.
    EXPECT_TRUE(status.empty());
}

}  // namespace
}  // namespace vantoril::window
