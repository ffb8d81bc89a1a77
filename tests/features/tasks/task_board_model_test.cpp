// The task board's model: state presentation, counts, filters, the card grid,
// section rows with their headings, the row-height cache and its visible
// range, card texts, the create form's command and the cancellation series.
#include "features/tasks/task_board_model.h"

#include <gtest/gtest.h>

#include <deque>
#include <limits>
#include <string>
#include <vector>

namespace vantoril::window {
namespace {

using manager::ManagedTask;
using S = manager::ManagedTaskState;
using K = TaskStatusFilter::Kind;

constexpr std::uint64_t kWs = 10;
// Workspace and room ids all differ, so a function that mixes up the two kinds of id cannot pass
// by chance.
constexpr std::uint64_t kRoomA = 11, kRoomB = 12;

// The revision is ten times the id, so an expected revision can be read off the task: 30 belongs
// to task 3 and 50 to task 5. An empty title is replaced by "Task" and the id, so a test that
// needs an untitled task has to clear the title afterwards.
ManagedTask task(std::uint64_t id, S state, std::string title = {}) {
    ManagedTask t;
    t.id = id;
    t.workspace_id = kWs;
    t.group_id = kRoomA;
    t.state = state;
    t.title = title.empty() ? "Task " + std::to_string(id) : title;
    t.description = "Do it";
    t.acceptance_criteria = "Done";
    t.revision = id * 10;
    return t;
}

// The order is relied on twice: one_per_state gives the state at position i the id i + 1, and the
// filter cases use numbers such as 5 for done, 7 for failed and 8 for cancelled.
const S kAllStates[] = {S::Todo,    S::Queued, S::Running,   S::AwaitingReview, S::ChangesRequested, S::Done,
                        S::Blocked, S::Failed, S::Cancelled, S::Cancelling,     S::Uncertain};

// One task in each of the eleven states, ids 1..11 in state order.
std::vector<ManagedTask> one_per_state() {
    std::vector<ManagedTask> tasks;
    // The bound has to match the length of kAllStates; a state added there is not covered until it
    // is raised.
    for (std::size_t i = 0; i < 11; ++i) tasks.push_back(task(i + 1, kAllStates[i]));
    return tasks;
}

// The board's functions return positions in the task list. Turning them into ids lets the expected
// values below be read without counting through the list.
std::vector<std::uint64_t> ids_at(const std::vector<ManagedTask>& tasks, const std::vector<std::size_t>& positions) {
    std::vector<std::uint64_t> out;
    for (std::size_t p : positions) out.push_back(tasks[p].id);
    return out;
}

// A host that records commands and refuses the n-th one (from 1).
class BoardHost : public ManagerViewHost {
public:
    // Holds the refused command as well as the accepted ones, so its size tells how far a series
    // got.
    std::vector<manager::ManagerCommand> sent;
    // Zero refuses nothing, because the size compared with it is at least 1 once the command has
    // been added.
    std::size_t refuse_at = 0;
    FailureCode refuse_code = FailureCode::none;
    Result<void> archive_completed(std::uint64_t) override { return {}; }
    Result<std::string> submit_manager_command(manager::ManagerCommand command) override {
        sent.push_back(command);
        // Matches one call alone, so a retry after the refused call goes through. The create form
        // test depends on that.
        if (sent.size() == refuse_at) return fail(refuse_code, "Task revision changed");
        return std::string("ok");
    }
};

TEST(TaskStatePresentation, EveryStateHasItsGlyphLabelColourSectionAndLane) {
    struct Row {
        S state;
        const char* glyph;
        const char* label;
        std::uint32_t rgb;
        BoardSection section;
        int order;
        TaskLane lane;
    };
    const Row rows[] = {
        {S::Todo, "\u25CB", "todo", 0xA0A0AA, BoardSection::EverythingElse, 3, TaskLane::NotStarted},
        {S::Queued, "\u25D4", "queued", 0x00EDFF, BoardSection::StartedNotDone, 0, TaskLane::Started},
        {S::Running, "\u25B6", "running", 0x00EDFF, BoardSection::ActiveWork, 0, TaskLane::Started},
        {S::AwaitingReview, "\u2606", "awaiting review", 0x2D7AFF, BoardSection::StartedNotDone, 0, TaskLane::Started},
        {S::ChangesRequested, "\u21A9", "changes requested", 0x2D7AFF, BoardSection::StartedNotDone, 0,
         TaskLane::Started},
        {S::Done, "\u2714", "done", 0x00F5A0, BoardSection::EverythingElse, 4, TaskLane::Finished},
        {S::Blocked, "\u25A0", "blocked", 0xFFB20A, BoardSection::EverythingElse, 2, TaskLane::NotStarted},
        {S::Failed, "\u2716", "failed", 0xFF6A8A, BoardSection::EverythingElse, 0, TaskLane::Finished},
        {S::Cancelled, "\u2298", "cancelled", 0xFF6A8A, BoardSection::EverythingElse, 1, TaskLane::Finished},
        {S::Cancelling, "\u23F3", "cancelling", 0xFFB20A, BoardSection::ActiveWork, 0, TaskLane::Started},
        {S::Uncertain, "?", "uncertain", 0xFFB20A, BoardSection::ActiveWork, 0, TaskLane::Started},
    };
    for (const Row& r : rows) {
        const TaskStatePresentation& p = task_state_presentation(r.state);
        // Adds the state's label to each failure in this pass, as the expectations themselves do
        // not say which row they belong to.
        SCOPED_TRACE(r.label);
        EXPECT_EQ(p.glyph, r.glyph);
        EXPECT_EQ(p.label, r.label);
        EXPECT_EQ(p.color, ui::Color32::rgb(r.rgb));
        EXPECT_EQ(p.section, r.section);
        EXPECT_EQ(p.order, r.order);
        EXPECT_EQ(task_lane(r.state), r.lane);
    }
    EXPECT_EQ(board_section_texts(BoardSection::ActiveWork).title, "Active work");
    EXPECT_EQ(board_section_texts(BoardSection::StartedNotDone).empty_filtered, "No started task matches this filter.");
    EXPECT_EQ(board_section_texts(BoardSection::EverythingElse).empty, "No other tasks yet.");
}

TEST(TaskBoardCounts, OneTaskPerStateAndTasksOfOtherWorkspacesLeftOut) {
    std::vector<ManagedTask> tasks = one_per_state();
    ManagedTask other = task(99, S::Failed);
    // Moved to another workspace after construction. If it were counted, total and failed would
    // each be one higher.
    other.workspace_id = 77;
    tasks.push_back(other);
    const ChipCounts c = count_workspace_tasks(tasks, kWs);
    EXPECT_EQ(c, (ChipCounts{11, 2, 6, 1, 1, 1, 6}));
    // The needs-me count is left out of the sum because it overlaps the others; blocked, for one,
    // is counted there and under not started. The rest add up as 2 + 6 + 1 + 1 + 1 = 11.
    EXPECT_EQ(c.total, c.not_started + c.started + c.done + c.failed + c.cancelled);

    // A state filter carries the state's number in `value`, so the same field means a lane or a
    // state depending on `kind`.
    const std::vector<StatusChip> chips = status_chips(c, {K::State, static_cast<std::uint8_t>(S::Failed)});
    std::vector<std::string> texts;
    for (const StatusChip& chip : chips) texts.push_back(chip.text);
    EXPECT_EQ(texts, (std::vector<std::string>{"all 11", "not started 2", "started 6", "\u2714 done 1",
                                               "\u2716 failed 1", "\u2298 cancelled 1", "needs me 6"}));
    // Only the failed chip is on; no chip selects the finished lane.
    for (std::size_t i = 0; i < chips.size(); ++i) EXPECT_EQ(chips[i].active, i == 4) << i;
    // Lane value 2 would be the finished lane; done, failed and cancelled have a chip each
    // instead.
    for (const StatusChip& chip : chips) EXPECT_FALSE(chip.filter.kind == K::Lane && chip.filter.value == 2);
}

TEST(TaskBoardFilter, EachStatusChipShowsItsStates) {
    const std::vector<ManagedTask> tasks = one_per_state();
    struct Case {
        TaskStatusFilter filter;
        std::vector<std::uint64_t> ids;  // in manager order
    };
    // The value of a lane filter is 0 for not started and 1 for started. For All and NeedsMe it is
    // given as 0.
    const Case cases[] = {
        {{K::All, 0}, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}},
        {{K::Lane, 0}, {1, 7}},                  // todo, blocked
        {{K::Lane, 1}, {2, 3, 4, 5, 10, 11}},    // queued .. uncertain
        {{K::State, 5}, {6}},                    // done
        {{K::State, 7}, {8}},                    // failed
        {{K::State, 8}, {9}},                    // cancelled
        {{K::NeedsMe, 0}, {4, 5, 7, 8, 9, 11}},  // not done, not cancelling
    };
    for (const Case& c : cases) {
        ManagerViewState view;
        view.status_filter = c.filter;
        EXPECT_EQ(ids_at(tasks, filter_board_tasks(tasks, kWs, view)), c.ids)
            << static_cast<int>(c.filter.kind) << "/" << int(c.filter.value);
        // The All kind is what marks the status filter as off, so every other kind has to make the
        // board say it is filtered.
        EXPECT_EQ(board_filter_active(view), c.filter.kind != K::All);
    }
}

TEST(TaskBoardFilter, SearchRoomOwnerReviewerAndPlanTask) {
    std::vector<ManagedTask> tasks = {task(1, S::Todo, "Write the Release notes"), task(2, S::Todo, "Fix parser"),
                                      task(3, S::Running, "ÉCRIRE la doc"), task(4, S::Todo, "Other")};
    // The word stands in the description of task 2 but not in its title, so the search case that
    // expects task 1 alone proves that descriptions are not searched.
    tasks[1].description = "release notes mention";
    tasks[1].group_id = kRoomB;
    tasks[2].assignee_id = 7;
    tasks[3].reviewer_id = 8;
    // The one task with reviewer 8 is put in another workspace, so filtering by that reviewer must
    // come back empty: the workspace test holds whatever filter is set.
    tasks[3].workspace_id = 77;  // another workspace
    struct Case {
        const char* name;
        // A plain function pointer is enough here because the lambdas in the table capture
        // nothing.
        void (*set)(ManagerViewState&);
        std::vector<std::uint64_t> ids;
        bool active;
    };
    // Blank includes U+3000, the ideographic space, which a check for ASCII spaces alone would
    // miss. Room 404 matches no task, yet it still counts as an active filter, so the board shows
    // nothing instead of quietly dropping the choice.
    const Case cases[] = {
        {"blank search is no filter", [](ManagerViewState& v) { v.search_text = " \t\u3000"; }, {1, 2, 3}, false},
        {"title only, either case", [](ManagerViewState& v) { v.search_text = "  RELEASE "; }, {1}, true},
        {"non-ASCII case", [](ManagerViewState& v) { v.search_text = "écrire"; }, {3}, true},
        {"room", [](ManagerViewState& v) { v.room_filter = kRoomB; }, {2}, true},
        {"removed room keeps filtering", [](ManagerViewState& v) { v.room_filter = 404; }, {}, true},
        {"owner", [](ManagerViewState& v) { v.owner_filter = 7; }, {3}, true},
        {"reviewer of another workspace", [](ManagerViewState& v) { v.reviewer_filter = 8; }, {}, true},
        {"plan task", [](ManagerViewState& v) { v.plan_task_filter = 2; }, {2}, true},
    };
    for (const Case& c : cases) {
        // Each case starts from a fresh view, so no filter carries over from the one before.
        ManagerViewState view;
        c.set(view);
        EXPECT_EQ(ids_at(tasks, filter_board_tasks(tasks, kWs, view)), c.ids) << c.name;
        EXPECT_EQ(board_filter_active(view), c.active) << c.name;
    }
}

TEST(TaskBoardOrder, SectionThenOrderWithinSectionKeepingManagerOrder) {
    std::vector<ManagedTask> tasks = {task(1, S::Done), task(2, S::Failed, "A"), task(3, S::Failed, "B")};
    std::vector<std::size_t> positions{0, 1, 2};
    sort_board_tasks(positions, tasks);
    // Failed has order 0 and done has order 4 in the same section, so task 1 moves to the end.
    // Tasks 2 and 3 compare equal and must keep their order, which calls for a stable sort.
    EXPECT_EQ(ids_at(tasks, positions), (std::vector<std::uint64_t>{2, 3, 1}));

    tasks = one_per_state();
    // A default view has no filter set, so all eleven positions come back in manager order.
    positions = filter_board_tasks(tasks, kWs, {});
    sort_board_tasks(positions, tasks);
    // Active (running, cancelling, uncertain), started (queued, review, changes),
    // then failed, cancelled, blocked, todo, done.
    EXPECT_EQ(ids_at(tasks, positions), (std::vector<std::uint64_t>{3, 10, 11, 2, 4, 5, 8, 9, 7, 1, 6}));
}

TEST(TaskBoardGrid, CardsPerRowAndWidth) {
    struct Case {
        float available;
        std::size_t per_row;
        float card_width;
    };
    // The widths agree with taking 10 off the available width and 14 for each gap between cards:
    // (720 - 10 - 14) / 2 = 348 and (2000 - 10 - 3 * 14) / 4 = 487. At 50 there is still one card,
    // with a floor of 150, so it may be wider than the space it has.
    const Case cases[] = {{700, 1, 690}, {720, 2, 348}, {2000, 4, 487}, {50, 1, 150}};
    for (const Case& c : cases) {
        const CardGrid g = card_grid(c.available);
        EXPECT_EQ(g.per_row, c.per_row) << c.available;
        EXPECT_EQ(g.card_width, c.card_width) << c.available;
    }
}

TEST(TaskBoardRows, HeadingsInFrontOfRowsAndTrailingEmptySections) {
    struct Case {
        const char* name;
        std::vector<S> states;
        std::size_t per_row;
        // Each heading pairs a section with whether it is empty. Headings belong to the row they
        // are drawn in front of, so an empty section is attached to the next row that exists.
        std::vector<std::vector<SectionHeading>> headings;  // per row
        std::vector<BoardSection> trailing;
    };
    using B = BoardSection;
    const Case cases[] = {
        {"only the last section",
         {S::Failed, S::Done, S::Todo},
         4,
         {{{B::ActiveWork, true}, {B::StartedNotDone, true}, {B::EverythingElse, false}}},
         {}},
        {"first section in two rows",
         {S::Running, S::Running, S::Running, S::Running, S::Running},
         4,
         {{{B::ActiveWork, false}}, {}},
         {B::StartedNotDone, B::EverythingElse}},
        {"middle section empty",
         {S::Running, S::Todo},
         4,
         {{{B::ActiveWork, false}}, {{B::StartedNotDone, true}, {B::EverythingElse, false}}},
         {}},
        {"no tasks", {}, 4, {}, {B::ActiveWork, B::StartedNotDone, B::EverythingElse}},
    };
    for (const Case& c : cases) {
        std::vector<ManagedTask> tasks;
        for (std::size_t i = 0; i < c.states.size(); ++i) tasks.push_back(task(i + 1, c.states[i]));
        std::vector<std::size_t> positions = filter_board_tasks(tasks, kWs, {});
        // Rows are cut wherever the section changes, so the positions must be sorted by section
        // before build_board_rows sees them.
        sort_board_tasks(positions, tasks);
        const std::vector<BoardRow> rows = build_board_rows(positions, tasks, c.per_row);
        // Fatal, because the loop uses the row number to index the expected headings as well.
        ASSERT_EQ(rows.size(), c.headings.size()) << c.name;
        for (std::size_t k = 0; k < rows.size(); ++k) EXPECT_EQ(row_headings(rows, k), c.headings[k]) << c.name << k;
        EXPECT_EQ(trailing_empty_sections(rows), c.trailing) << c.name;
    }
    // Three headings, two of them empty: 172 + 56 + 56 + 34.
    std::vector<ManagedTask> tasks = {task(1, S::Failed), task(2, S::Done), task(3, S::Todo)};
    std::vector<std::size_t> positions{0, 1, 2};
    sort_board_tasks(positions, tasks);
    const std::vector<BoardRow> rows = build_board_rows(positions, tasks, 4);
    RowLayoutCache cache;
    update_row_cache(cache, rows, tasks, 0, 0, 348);
    // The tops hold one entry more than there are rows, and the last is the bottom of the grid.
    // One unmeasured row with its headings therefore gives 0 and 318.
    EXPECT_EQ(cache.row_tops, (std::vector<float>{0.0f, 318.0f}));
}

TEST(TaskBoardRows, FingerprintFollowsOrderAndRevision) {
    const std::vector<ManagedTask> tasks = {task(1, S::Todo), task(2, S::Todo)};
    // The row refers to tasks by position, so its fingerprint needs the list that those positions
    // belong to.
    const BoardRow ab{true, BoardSection::EverythingElse, {0, 1}};
    const BoardRow ba{true, BoardSection::EverythingElse, {1, 0}};
    EXPECT_NE(row_fingerprint(ab, tasks), row_fingerprint(ba, tasks));
    std::vector<ManagedTask> revised = tasks;
    // The positions stay the same and one revision goes from 20 to 21. A changed card may need
    // another height, so this alone has to change the fingerprint.
    revised[1].revision += 1;
    EXPECT_NE(row_fingerprint(ab, tasks), row_fingerprint(ab, revised));
}

TEST(TaskBoardCache, MeasuredHeightsCarryOverOnlyForTheSameRow) {
    std::vector<ManagedTask> tasks = {task(1, S::Running), task(2, S::Running), task(3, S::Running)};
    // One card per row turns three tasks into three rows, which makes each row's height easy to
    // follow below.
    const std::vector<BoardRow> rows = build_board_rows(std::vector<std::size_t>{0, 1, 2}, tasks, 1);
    RowLayoutCache cache;
    update_row_cache(cache, rows, tasks, 5, 0, 300);
    ASSERT_EQ(cache.entries.size(), 3u);
    // Recording returns whether the height was taken up. The first one is, even though 172 equals
    // the estimate, since from then on the row counts as measured.
    EXPECT_TRUE(record_row_height(cache, 1, 172.0f)) << "a first measurement is kept";
    // A difference of 0.3 is ignored, as is 0.4 below, while 8 is taken. Otherwise tiny changes in
    // measurement would keep moving the rows.
    EXPECT_FALSE(record_row_height(cache, 1, 172.3f));
    EXPECT_TRUE(record_row_height(cache, 1, 180.0f));
    EXPECT_TRUE(cache.row_tops_changed);
    EXPECT_FALSE(record_row_height(cache, 1, 180.4f));
    // Row 0 is unmeasured and has the heading: 172 + 34 = 206. Row 1 was measured at 180, which
    // gives 386, and row 2 is estimated at 172, which gives 558. The ignored 180.4 has left no
    // trace.
    EXPECT_EQ(cache.row_tops, (std::vector<float>{0, 206, 386, 558}));

    struct Case {
        const char* name;
        std::uint64_t stamp;
        float width;
        std::uint64_t revision_bump;
        bool kept;
    };
    // A measured height is worth keeping only for the same content at the same width. Each of the
    // last three cases changes one input and must lose the measurement.
    const Case cases[] = {{"same", 5, 300, 0, true},
                          {"stamp", 6, 300, 0, false},
                          {"card width", 5, 310, 0, false},
                          {"revision", 5, 300, 1, false}};
    for (const Case& c : cases) {
        // Works on a copy, so each case starts from the measured cache and not from what the
        // previous case left in it.
        RowLayoutCache copy = cache;
        std::vector<ManagedTask> changed = tasks;
        changed[1].revision += c.revision_bump;
        update_row_cache(copy, rows, changed, c.stamp, 0, c.width);
        EXPECT_EQ(copy.entries[1].measured_height.has_value(), c.kept) << c.name;
    }
    // An anchor whose row is gone is dropped.
    cache.anchor = 2;
    // The anchor is a task id, not a row number. Only the row of task 1 is left, so an anchor on
    // task 2 has nothing to point at.
    const std::vector<BoardRow> fewer = build_board_rows(std::vector<std::size_t>{0}, tasks, 1);
    update_row_cache(cache, fewer, tasks, 5, 0, 300);
    EXPECT_FALSE(cache.anchor.has_value());
}

TEST(TaskBoardCache, VisibleRowsHaveOneRowOfOverscanAndAnAnchor) {
    RowLayoutCache cache;
    // Ten rows of height 100 with the ids 1 to 10, so the row at position p starts at p * 100 and
    // is named by id p + 1.
    for (std::uint64_t id = 1; id <= 10; ++id) cache.entries.push_back({std::nullopt, 0, 0, 300, 0, 0, id, 100});
    // Needed because the entries were added by hand; the tops are derived from the heights and do
    // not follow them on their own.
    recompute_row_tops(cache);
    struct Case {
        float top, bottom;
        VisibleRows expected;
    };
    // Expected are the anchor id, the offset into that row, and the first and last row, both
    // inclusive. For 300 to 450 the rows 3 and 4 are on screen, one more on each side gives 2 to
    // 5, and the row at 300 has id 4. For 950 to 1200 the range stops at the last row, 9, and the
    // anchor is id 10, 50 points in. With the view's top above the grid there is no anchor, though
    // rows may still be visible.
    const Case cases[] = {
        {300, 450, {4, 0, std::pair<std::size_t, std::size_t>(2, 5)}},  // exactly at row 3's top
        {0, 250, {1, 0, std::pair<std::size_t, std::size_t>(0, 3)}},
        {-80, 120, {std::nullopt, 0, std::pair<std::size_t, std::size_t>(0, 2)}},
        {950, 1200, {10, 50, std::pair<std::size_t, std::size_t>(8, 9)}},
        {1000, 1300, {std::nullopt, 0, std::nullopt}},  // past the end
        {-500, -10, {std::nullopt, 0, std::nullopt}},   // above the grid
    };
    for (const Case& c : cases) EXPECT_EQ(visible_board_rows(cache, c.top, c.bottom), c.expected) << c.top;
    // An empty cache has no rows to search and gives the default result: no anchor and no range.
    EXPECT_EQ(visible_board_rows(RowLayoutCache{}, 0, 500), VisibleRows{});

    // Scroll anchoring: the view stays on row 4 (id 4) 30 points down.
    cache.anchor = 4;
    cache.anchor_offset = 30;
    cache.board_offset = 200;
    // The offset of the board is set, but it does not count until its flag is, or the view would
    // scroll to a place worked out from an unmeasured position.
    EXPECT_FALSE(anchored_scroll_offset(cache).has_value()) << "board not drawn yet";
    cache.board_offset_known = true;
    // The board's own offset, plus the top of the row with id 4, plus the distance into that row.
    EXPECT_EQ(anchored_scroll_offset(cache), 200.0f + 300.0f + 30.0f);
    cache.anchor_offset = 500;
    // The offset is held to one point less than the row's height, 99 of 100. If the row has become
    // shorter than the stored offset, the view stays within it instead of slipping into the next.
    EXPECT_EQ(anchored_scroll_offset(cache), 200.0f + 300.0f + 99.0f);
}

TEST(TaskCard, PreviewStatusLineFooterAndAttention) {
    std::vector<ManagedTask> tasks = {task(1, S::Done), task(2, S::Failed), task(3, S::Running), task(4, S::Todo)};
    const auto index = index_tasks(tasks);
    ManagedTask t = task(5, S::Todo);
    t.dependencies = {1, 3, 2, 4, 404};
    const PrerequisiteFacts facts = prerequisite_facts(t, tasks, index);
    // Three are counted as waiting, and the failure is kept beside the count so that the card can
    // name it.
    EXPECT_EQ(facts, (PrerequisiteFacts{3, S::Failed}));
    // A failed prerequisite comes before the waiting count, because waiting will not resolve it.
    EXPECT_EQ(card_status_line(t, facts)->text, "prerequisite failed");
    EXPECT_TRUE(card_attention(t, facts));
    EXPECT_FALSE(card_attention(t, {}));
    EXPECT_TRUE(card_attention(t, {0, S::Cancelled})) << "a cancelled prerequisite draws the emphasis";
    EXPECT_EQ(card_status_line(t, {0, S::Cancelled})->text, "prerequisite cancelled");
    EXPECT_EQ(card_status_line(t, {0, S::Cancelled})->color, ui::Color32::rgb(0xFF6A8A));
    EXPECT_EQ(card_status_line(t, {2, std::nullopt})->color, ui::Color32::rgb(0xFFB20A));
    for (S state : kAllStates)
        EXPECT_EQ(card_attention(task(1, state), {}),
                  state == S::AwaitingReview || state == S::ChangesRequested || state == S::Blocked ||
                      state == S::Failed || state == S::Cancelled || state == S::Uncertain)
            << task_state_presentation(state).label;
    EXPECT_EQ(card_status_line(t, {2, std::nullopt})->text, "2 prerequisite(s) waiting");
    t.cancellation = manager::CancellationRecord{"User", "obsolete"};
    EXPECT_EQ(card_status_line(t, {})->text, "cancelled by User");
    EXPECT_EQ(card_status_line(t, {})->color, ui::Color32::rgb(0xFF6A8A));
    // Waiting prerequisites win over the cancellation record, so the order in which these two are
    // tested matters.
    EXPECT_EQ(card_status_line(t, {1, std::nullopt})->text, "1 prerequisite(s) waiting") << "before the cancellation";
    t.cancellation.reset();
    // With neither prerequisites nor a cancellation there is no line at all, rather than an empty
    // one.
    EXPECT_FALSE(card_status_line(t, {}).has_value());

    t.description = std::string(150, 'a') + std::string(150, 'b');
    // The text has 300 characters and the preview keeps the first 140, without adding any mark for
    // the cut.
    EXPECT_EQ(*card_preview(t), std::string(140, 'a'));
    t.description = " \n\t";
    EXPECT_FALSE(card_preview(t).has_value());
    t.description_ref = manager::PlanFieldReference{};
    // The reference is looked at only when the text is blank; further down the reference is still
    // set, and the text is shown.
    EXPECT_EQ(*card_preview(t), "Instructions pinned to a plan");
    // This makes 141 characters in 143 bytes, since each accented letter takes two. Keeping 140
    // characters gives 141 bytes, whereas a cut after 140 bytes would split the first accented
    // letter and leave invalid UTF-8.
    t.description = std::string(139, 'x') + "\u00E9\u00E9";
    EXPECT_EQ(*card_preview(t), std::string(139, 'x') + "\u00E9") << "characters, not bytes";

    // With no attempt, no plan links and no result the footer is the bare label, without
    // separators.
    EXPECT_EQ(card_footer(task(6, S::Todo)), "todo");
    ManagedTask review = task(7, S::AwaitingReview);
    review.attempt = 2;
    review.plan_links.resize(3);
    review.result = manager::TaskResult{};
    // The provenance is a variant, and the alternative it holds chooses the closing words. Each of
    // the three is tried in turn.
    review.result->provenance.value = manager::SessionHarvested{};
    EXPECT_EQ(card_footer(review),
              "awaiting review  \u00B7  attempt 2  \u00B7  3 plan(s)  \u00B7  harvested narration \u00B7 not submitted");
    // Zero attempts must drop that part together with its separator; the expected text goes
    // straight from the state to the plans.
    review.attempt = 0;
    review.plan_links.resize(1);
    review.result->provenance.value = manager::AssigneeSubmitted{};
    EXPECT_EQ(card_footer(review), "awaiting review  \u00B7  1 plan(s)  \u00B7  assignee submission \u00B7 claims unverified");
    review.plan_links.clear();
    review.result->provenance.value = manager::LegacyUnknown{};
    EXPECT_EQ(card_footer(review), "awaiting review  \u00B7  legacy result \u00B7 origin unknown");
}

TEST(TaskCard, HighlightEasesOverATenthOfASecondAtMost) {
    // The step grows evenly with time: 0.1 s moves the value by 0.1 / 0.18, about 0.5556, so the
    // full way takes 0.18 s.
    EXPECT_NEAR(ease_card_highlight(0.0f, 1.0f, 0.1f), 0.5556f, 1e-4);
    // A frame of half a second counts as 0.1 s, so one long frame cannot jump the highlight to its
    // end.
    EXPECT_NEAR(ease_card_highlight(0.0f, 1.0f, 0.5f), 0.5556f, 1e-4);
    // 0.9 plus a step of 0.5556 would pass the target, and the value stops exactly on it. The case
    // below does the same going down to 0.
    EXPECT_EQ(ease_card_highlight(0.9f, 1.0f, 0.1f), 1.0f);
    EXPECT_EQ(ease_card_highlight(0.2f, 0.0f, 0.1f), 0.0f);
    EXPECT_EQ(ease_card_highlight(0.5f, 0.5f, 0.1f), 0.5f);
}

TEST(CreateTaskForm, CommandFromTheFieldsAndWhatStaysAfterwards) {
    std::vector<ManagedTask> tasks = {task(3, S::Todo), task(5, S::Cancelled), task(9, S::Todo)};
    storage::Workspace ws;
    ws.id = storage::WorkspaceId{kWs};
    ws.groups = {"A", "B"};
    ws.group_ids = {storage::GroupId{kRoomA}, storage::GroupId{kRoomB}};
    ManagerViewState view;
    view.new_task_room = 404;  // a removed room
    keep_form_room(view, ws);
    // The chosen room no longer exists, so the form falls back to the first room of the workspace.
    // A room that does exist is left alone, as the next check shows.
    EXPECT_EQ(view.new_task_room, kRoomA);
    view.new_task_room = kRoomB;
    keep_form_room(view, ws);
    EXPECT_EQ(view.new_task_room, kRoomB);

    view.new_task_title = " Ship ";
    view.new_task_instructions = "Build it";
    view.new_task_acceptance = "It runs";
    // Inserted out of order on purpose. The command must list them in ascending order, so the same
    // choice gives the same command however it was clicked together.
    for (std::uint64_t id : {9, 3, 5}) view.new_task_prerequisites.insert(id);
    view.new_task_parent = 5;
    const auto index = index_tasks(tasks);
    manager::CreateTaskCommand c = build_create_task_command(view, tasks, index);
    EXPECT_EQ(c.title, " Ship ") << "sent as typed";
    EXPECT_EQ(c.dependencies, (std::vector<std::uint64_t>{3, 5, 9}));
    EXPECT_EQ(c.group_id, kRoomB);
    EXPECT_FALSE(c.reviewer_id.has_value()) << "automatic reviewer";
    // Parent 5 is at revision 50, ten times its id. It is sent along so that the host can notice
    // if the parent has changed in the meantime.
    EXPECT_EQ(c.expected_parent_revision, 50u);
    view.new_task_reviewer = 8;
    // The missing parent is still named in the command, without a revision, so the host gets to
    // answer for it instead of the form silently dropping the choice.
    view.new_task_parent = 404;  // deleted parent: named, no revision
    c = build_create_task_command(view, tasks, index);
    EXPECT_EQ(c.reviewer_id, 8u);
    EXPECT_EQ(c.parent_task_id, 404u);
    EXPECT_FALSE(c.expected_parent_revision.has_value());
    // Sizes are counted on the text as typed: " Ship " is 6 bytes with its two spaces.
    EXPECT_EQ(create_form_sizes(view),
              "Title: 6/200 bytes \u00B7 instructions: 8/65536 bytes \u00B7 acceptance: 7/65536 bytes");

    BoardHost host;
    std::optional<std::string> status;
    // The first submission is refused and the second, identical one is accepted, which is the
    // retry that keeping the fields makes possible.
    host.refuse_at = 1;
    submit_create_task(view, tasks, index, host, status);
    EXPECT_EQ(status, "Task revision changed");
    EXPECT_EQ(view.new_task_title, " Ship ") << "a refusal keeps the fields";
    status.reset();
    submit_create_task(view, tasks, index, host, status);
    EXPECT_FALSE(status.has_value());
    // Success clears the title alone. Instructions and prerequisites stay, so a series of similar
    // tasks can be entered quickly.
    EXPECT_EQ(view.new_task_title, "");
    EXPECT_EQ(view.new_task_instructions, "Build it");
    EXPECT_EQ(view.new_task_prerequisites.size(), 3u);
}

TEST(CreateTaskForm, ParentObjectiveOffersUnfinishedTasksOfTheWorkspaceAndNamesTheChosenOne) {
    std::vector<ManagedTask> tasks = one_per_state();
    ManagedTask elsewhere = task(20, S::Todo);
    elsewhere.workspace_id = kWs + 1;
    tasks.push_back(elsewhere);
    ManagedTask untitled = task(21, S::Running);
    // Cleared here because the helper would turn an empty title into "Task 21".
    untitled.title.clear();
    tasks.push_back(untitled);
    std::vector<std::uint64_t> offered;
    for (const ManagedTask* t : parent_objective_choices(tasks, kWs)) offered.push_back(t->id);
    // Done (6), failed (8) and cancelled (9) are left out, and so is task 20 of another workspace.
    EXPECT_EQ(offered, (std::vector<std::uint64_t>{1, 2, 3, 4, 5, 7, 10, 11, 21}));

    const auto index = index_tasks(tasks);
    struct Case {
        std::optional<std::uint64_t> parent;
        // The choices and the shown name use different rules: a finished task is no longer
        // offered, but one already chosen keeps its name. An empty title is shown as it is, while
        // an id the manager does not know reads as None.
        const char* text;
    } cases[] = {
        {std::nullopt, "None"},
        {3, "Task 3"},
        {9, "Task 9"},  // chosen, then cancelled: still named, no longer offered
        {21, ""},       // an empty title shows empty
        {404, "None"},  // gone from the manager
    };
    for (const Case& c : cases) {
        ManagerViewState view;
        view.new_task_parent = c.parent;
        EXPECT_EQ(parent_objective_text(view, tasks, index), c.text) << c.parent.value_or(0);
    }
}

TEST(TaskBoardColumns, EachStateFallsInOneColumnAndPositionsKeepTheirOrder) {
    using C = BoardSection;
    const std::pair<S, C> states[] = {
        {S::Running, C::ActiveWork},          {S::Cancelling, C::ActiveWork},     {S::Uncertain, C::ActiveWork},
        {S::Queued, C::StartedNotDone},       {S::AwaitingReview, C::StartedNotDone},
        {S::ChangesRequested, C::StartedNotDone}, {S::Todo, C::EverythingElse}, {S::Done, C::EverythingElse},
        {S::Blocked, C::EverythingElse},      {S::Failed, C::EverythingElse},     {S::Cancelled, C::EverythingElse},
    };
    std::vector<ManagedTask> tasks;
    // The ids follow the table, so the position of a task in the list is also the position of its
    // state in `states`.
    for (const auto& [state, column] : states) tasks.push_back(task(tasks.size() + 1, state));
    // Out of order and incomplete, so the result shows both that the given order survives and that
    // positions not given are not added.
    const std::vector<std::size_t> given = {10, 0, 5, 3, 1};
    for (C column : {C::ActiveWork, C::StartedNotDone, C::EverythingElse}) {
        std::vector<std::size_t> want;
        // Worked through: active work gets 0 and 1, started gets 5 and 3, and everything else gets
        // 10. A function that sorted its result would return 3 before 5.
        for (std::size_t p : given)
            if (states[p].second == column) want.push_back(p);
        EXPECT_EQ(collect_task_indices_in_column(given, tasks, column), want) << static_cast<int>(column);
    }
    EXPECT_TRUE(collect_task_indices_in_column({}, tasks, C::ActiveWork).empty());
}

TEST(TaskCancellation, ATaskInADependencyCycleIsNotItsOwnDependent) {
    // 1 <- 2 <- 1: each depends on the other.
    std::vector<ManagedTask> tasks = {task(1, S::Todo, "A"), task(2, S::Todo, "B"), task(3, S::Failed, "C")};
    tasks[0].dependencies = {2};
    tasks[1].dependencies = {1};
    tasks[2].dependencies = {1};
    std::vector<std::uint64_t> ids;
    // The walk from task 1 finds 2, and from 2 it comes back to 1. It has to remember what it has
    // visited to end at all, and leave out its starting point. Task 3 is reached too but has
    // failed, so it is not unfinished.
    for (const ManagedTask* t : unfinished_dependents(tasks, kWs, 1)) ids.push_back(t->id);
    EXPECT_EQ(ids, (std::vector<std::uint64_t>{2}));
    // Open ones of a given set only, not the card's own, and of the workspace.
    ids.clear();
    // The last argument is the id to leave out. Of 1, 2 and 3 that removes 2, and 3 has failed, so
    // 1 remains.
    for (const ManagedTask* t : collect_open_tasks_in_set(tasks, kWs, {1, 2, 3}, 2)) ids.push_back(t->id);
    EXPECT_EQ(ids, (std::vector<std::uint64_t>{1}));
    EXPECT_TRUE(collect_open_tasks_in_set(tasks, 77, {1, 2, 3}, 0).empty());
}

TEST(TaskCancellation, DependentsReasonAndTheSeriesStopsAtTheFirstRefusal) {
    // A <- B <- C, B done; D depends on C; E elsewhere.
    std::vector<ManagedTask> tasks = {task(1, S::Running, "A"), task(2, S::Done, "B"), task(3, S::Todo, "C"),
                                      task(4, S::Blocked, "D"), task(5, S::Todo, "E")};
    tasks[1].dependencies = {1};
    tasks[2].dependencies = {2};
    tasks[3].dependencies = {3};
    tasks[4].dependencies = {1};
    tasks[4].workspace_id = 77;
    std::vector<std::uint64_t> ids;
    for (const ManagedTask* t : unfinished_dependents(tasks, kWs, 1)) ids.push_back(t->id);
    // B is done and is not listed, but the walk still goes through it to reach C and then D. E
    // depends on A directly and is left out because it belongs to another workspace.
    EXPECT_EQ(ids, (std::vector<std::uint64_t>{3, 4}));
    EXPECT_TRUE(unfinished_dependents(tasks, kWs, 4).empty());

    ManagerViewState view;
    // These are leftovers from an earlier request. They must be cleared when the next one opens,
    // or a new task could be cancelled for an old reason and take its dependents with it.
    view.cancel_reason = "stale";
    view.cancel_dependents = true;
    request_task_cancellation(view, tasks[0]);
    // Holds the task's id and its revision at the moment of asking, which is what the command
    // later names as the expected revision.
    EXPECT_EQ(view.pending_cancellation, (PendingCancellation{1, 10}));
    EXPECT_EQ(view.cancel_reason, "");
    EXPECT_FALSE(view.cancel_dependents);
    EXPECT_FALSE(cancellation_confirmable(view, true));
    view.cancel_reason = "  \n ";
    EXPECT_FALSE(cancellation_confirmable(view, true));
    view.cancel_reason = "  obsolete \n";
    EXPECT_TRUE(cancellation_confirmable(view, true));
    // A good reason is not enough; with the second argument false the cancellation cannot be
    // confirmed.
    EXPECT_FALSE(cancellation_confirmable(view, false));

    BoardHost only;
    EXPECT_TRUE(confirm_cancellation(view, tasks, kWs, only, 1234).ok());
    ASSERT_EQ(only.sent.size(), 1u) << "without the box only the task";
    // The reason is sent without the surrounding spaces and the line break, and 1234 is passed
    // through unchanged.
    EXPECT_EQ(std::get<manager::CancelTaskCommand>(only.sent[0].value),
              (manager::CancelTaskCommand{1, 10, "obsolete", 1234}));

    // The earlier confirmation left the pending task and the reason in the view, so ticking the
    // box is all this second run needs.
    view.cancel_dependents = true;
    BoardHost refusing;
    refusing.refuse_at = 2;
    refusing.refuse_code = FailureCode::uncertain;
    // The task itself goes first, then its dependents 3 and 4. The second command is refused, so
    // task 4 is not asked for, and what was already accepted is not undone.
    const Result<void> stopped = confirm_cancellation(view, tasks, kWs, refusing, 1234);
    ASSERT_FALSE(stopped.ok());
    EXPECT_EQ(stopped.error(),
              "Cancellation stopped at task 3: Task revision changed. Earlier requests remain applied; refresh before "
              "retrying.");
    EXPECT_EQ(stopped.code(), FailureCode::uncertain) << "the refusal's code stays with it";
    ASSERT_EQ(refusing.sent.size(), 2u) << "the third is not sent";
    // For a dependent the expected revision comes from the task list, here 30 for task 3, as the
    // pending request holds a revision for the chosen task alone.
    EXPECT_EQ(std::get<manager::CancelTaskCommand>(refusing.sent[1].value).expected_task_revision, 30u);
}

}  // namespace
}  // namespace vantoril::window

namespace vantoril::window {
namespace {

TEST(ManagerViewSnapshot, RebuiltOnlyAfterAChangeAndOldCopiesStayAsTheyWere) {
    ManagerViewSnapshotStore store;
    manager::ManagerSnapshot live;
    // Keeps the first copy alive for the rest of the test, both to compare later ones with it and
    // to show that a rebuild does not alter it.
    auto empty = get_manager_view_snapshot(store, live);
    EXPECT_TRUE(empty->task_index.empty());
    EXPECT_FALSE(empty->task_index.contains(1));
    EXPECT_EQ(store.view_rebuilds, 1u) << "the first call builds";

    live.tasks = {task(5, S::Todo), task(9, S::Done)};
    live.agents.resize(1);
    live.agents[0].id = 7;
    // The store does not look at `live` to find changes. Whoever alters the state has to call
    // note_manager_state_changed, or the views go on showing the old copy.
    EXPECT_EQ(get_manager_view_snapshot(store, live), empty) << "no change noted: the same copy";
    EXPECT_EQ(store.view_rebuilds, 1u);

    note_manager_state_changed(store);
    note_manager_state_changed(store);
    const auto second = get_manager_view_snapshot(store, live);
    EXPECT_NE(second, empty);
    EXPECT_EQ(store.view_rebuilds, 2u) << "two changes, one rebuild";
    // The indexes give positions within the copy's own lists: task 9 is second and agent 7 is
    // first.
    EXPECT_EQ(second->task_index.at(9), 1u);
    EXPECT_EQ(second->agent_index.at(7), 0u);
    // Two changes were noted, so the copy is marked with revision 2 although it was built once.
    EXPECT_EQ(second->source_revision, 2u);
    EXPECT_TRUE(empty->state.tasks.empty()) << "a held copy keeps its values";

    // Set directly, as the limit could not be reached by counting. Going back to 0 could make an
    // old copy look current, so the counter stops at its largest value.
    store.state_revision = std::numeric_limits<std::uint64_t>::max();
    note_manager_state_changed(store);
    EXPECT_EQ(store.state_revision, std::numeric_limits<std::uint64_t>::max()) << "never wraps to 0";
}

TEST(TaskBoardRowsMemo, RowsAreBuiltAgainOnlyWhenTheirInputsChange) {
    std::vector<ManagedTask> tasks = {task(1, S::Running), task(2, S::Todo)};
    ManagerViewState view;
    const CardGrid grid = card_grid(720);
    // Captures the view by reference, so each call makes its key from the filters as they are at
    // that moment.
    auto key = [&](std::uint64_t revision) { return board_rows_key(view, revision, kWs, grid, 0, 0); };
    // Returns true when the rows were built and false when the key matched the one from the last
    // time.
    EXPECT_TRUE(refresh_board_rows(view, tasks, kWs, key(1), grid, 0, 0));
    // The grid has two cards per row, but the tasks belong to different sections and so take a row
    // each.
    ASSERT_EQ(view.board_rows.rows.size(), 2u);
    EXPECT_FALSE(refresh_board_rows(view, tasks, kWs, key(1), grid, 0, 0));

    view.status_filter = {K::State, static_cast<std::uint8_t>(S::Todo)};
    EXPECT_TRUE(refresh_board_rows(view, tasks, kWs, key(1), grid, 0, 0)) << "a filter changed";
    ASSERT_EQ(view.board_rows.filtered.size(), 1u);
    // The filtered list holds positions, and they stay valid only as long as the task list they
    // were built from does not change.
    EXPECT_EQ(tasks[view.board_rows.filtered[0]].id, 2u);

    tasks.push_back(task(3, S::Todo));
    // The key is made without the task list, so a changed list is announced by a higher revision.
    EXPECT_TRUE(refresh_board_rows(view, tasks, kWs, key(2), grid, 0, 0)) << "the tasks changed";
    EXPECT_EQ(view.board_rows.filtered.size(), 2u);
    const CardGrid wide = card_grid(2000);
    EXPECT_TRUE(refresh_board_rows(view, tasks, kWs, board_rows_key(view, 2, kWs, wide, 0, 0), wide, 0, 0))
        << "another grid";
    // A rebuild updates the layout cache along with the rows, so its entries already carry the new
    // card width.
    EXPECT_EQ(view.layout.entries.front().card_width, wide.card_width);
    // Without a revision there is nothing to tell an old task list from a new one, so no key is
    // made, and a missing key forces a build every time.
    EXPECT_FALSE(board_rows_key(view, std::nullopt, kWs, grid, 0, 0).has_value());
    EXPECT_TRUE(refresh_board_rows(view, tasks, kWs, std::nullopt, grid, 0, 0)) << "without a revision: every frame";
}

}  // namespace
}  // namespace vantoril::window

namespace vantoril::window {
namespace {

TEST(TaskBoardFilter, PlansLinkFiltersToTheTaskUntilClearedAndAsksToScroll) {
    const std::vector<ManagedTask> tasks = one_per_state();
    ManagerViewState view;
    // Begins with an open task, since following a link from a plan has to lead back to the board,
    // where the filtered card can be seen.
    view.selected_task = 3;
    show_plan_task(view, 5);
    EXPECT_FALSE(view.selected_task.has_value()) << "the board, not a task's detail";
    EXPECT_TRUE(view.scroll_to_plan_task);
    // The link leaves a filter in the view, so each later look at the board gives task 5 alone
    // until that filter is cleared.
    EXPECT_EQ(ids_at(tasks, filter_board_tasks(tasks, kWs, view)), (std::vector<std::uint64_t>{5}));
    EXPECT_TRUE(board_filter_active(view));
}

// An empty board whose manager state was not read says so: its tasks exist
// in the kept file, and "no tasks yet" would be a wrong result.
TEST(EmptyBoardText, SaysWhyNoTaskIsShown) {
    struct Case {
        std::size_t total;
        bool unread;
        std::string_view text;
    };
    // A total above zero means the tasks are there and a filter hides them, so the unread flag
    // matters only when the total is 0.
    const Case cases[] = {
        {0, false, kNoTasksYet},
        {0, true, kStateNotRead},
        {3, false, kNoTaskMatches},
        {3, true, kNoTaskMatches},
    };
    for (const Case& c : cases) EXPECT_EQ(empty_board_text(c.total, c.unread), c.text) << c.total << c.unread;
    EXPECT_EQ(kStateNotRead, "Manager state not read, so its tasks are not shown; the file is kept as it is.");
}

}  // namespace
}  // namespace vantoril::window
