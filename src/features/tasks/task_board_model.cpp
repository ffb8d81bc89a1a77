/*
 * Computes what the task board shows from the task list and the view state, and turns the create
 * and cancel forms into host commands. refresh_board_rows runs the main chain: filter, sort, cut
 * into rows, update the layout cache, and it skips the chain while its key is unchanged.
 * visible_board_rows then picks the rows to draw from the cached tops, and record_row_height feeds
 * measured heights back into them. Filters, memo, cache and form drafts all live in
 * ManagerViewState. Rows hold positions into the task list, so they must be used with the list
 * they were built from.
 */
#include "features/tasks/task_board_model.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>

#include <fmt/format.h>

#include "base/text.h"
#include "base/utf8.h"

namespace vantoril::window {
namespace {

using manager::ManagedTask;
using manager::ManagedTaskState;
using S = ManagedTaskState;

constexpr ui::Color32 kGrey = ui::Color32::rgb(0xA0A0AA);
constexpr ui::Color32 kCyan = ui::Color32::rgb(0x00EDFF);
constexpr ui::Color32 kBlue = ui::Color32::rgb(0x2D7AFF);
constexpr ui::Color32 kGreen = ui::Color32::rgb(0x00F5A0);
constexpr ui::Color32 kRed = ui::Color32::rgb(0xFF6A8A);
constexpr ui::Color32 kAmber = ui::Color32::rgb(0xFFB20A);
constexpr ui::Color32 kWhite = ui::Color32::rgb(0xF4F4F5);

constexpr std::array<TaskStatePresentation, kTaskStates> kPresentation = {{
    {"\u25CB", "todo", kGrey, BoardSection::EverythingElse, 3},
    {"\u25D4", "queued", kCyan, BoardSection::StartedNotDone, 0},
    {"\u25B6", "running", kCyan, BoardSection::ActiveWork, 0},
    {"\u2606", "awaiting review", kBlue, BoardSection::StartedNotDone, 0},
    {"\u21A9", "changes requested", kBlue, BoardSection::StartedNotDone, 0},
    {"\u2714", "done", kGreen, BoardSection::EverythingElse, 4},
    {"\u25A0", "blocked", kAmber, BoardSection::EverythingElse, 2},
    {"\u2716", "failed", kRed, BoardSection::EverythingElse, 0},
    {"\u2298", "cancelled", kRed, BoardSection::EverythingElse, 1},
    {"\u23F3", "cancelling", kAmber, BoardSection::ActiveWork, 0},
    {"?", "uncertain", kAmber, BoardSection::ActiveWork, 0},
}};

// Indexed by the numeric value of BoardSection. The first sentence is for a section without tasks,
// the second for one whose tasks a filter hides.
constexpr std::array<BoardSectionTexts, kBoardSections> kSections = {{
    {"Active work", kCyan, "No task is being worked on right now.", "No active task matches this filter."},
    {"Started, not done", kAmber, "Nothing has been started and left unfinished.",
     "No started task matches this filter."},
    {"Everything else", kGrey, "No other tasks yet.", "Nothing else matches this filter."},
}};

std::size_t section_number(BoardSection s) { return static_cast<std::size_t>(s); }

bool finished(S s) { return s == S::Done || s == S::Failed || s == S::Cancelled; }

// Simple case mapping of the scripts titles are mostly written in.
char32_t lower_code_point(char32_t c) {
    if (c >= U'A' && c <= U'Z') return c + 32;
    if (c < 0x80) return c;
    // 0xD7 is the multiplication sign, which sits among the capitals but has no lower case.
    if ((c >= 0xC0 && c <= 0xDE && c != 0xD7)) return c + 32;
    // Capitals and small letters alternate in this block, so the partner is normally the next
    // code. The excluded codes break that pattern: 0x178, for instance, has its small letter at
    // 0xFF, not at 0x179.
    if (c >= 0x100 && c <= 0x17F && c != 0x130 && c != 0x138 && c != 0x149 && c != 0x178) {
        // In these two stretches the capitals have odd codes, elsewhere in the block even ones:
        // 0x139 becomes 0x13A, and 0x100 becomes 0x101.
        const bool odd_upper = (c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E);
        if (odd_upper) return (c % 2 == 1) ? c + 1 : c;
        return (c % 2 == 0) ? c + 1 : c;
    }
    // Greek capitals lie 32 below their small letters; 0x3A2 is an unassigned gap in that run.
    if (c >= 0x391 && c <= 0x3AB && c != 0x3A2) return c + 32;
    if (c >= 0x410 && c <= 0x42F) return c + 32;
    // This Cyrillic run lies 80 below its small letters, unlike the main alphabet above: 0x401
    // becomes 0x451.
    if (c >= 0x400 && c <= 0x40F) return c + 80;
    return c;
}

std::string lower_text(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t at = 0; at < text.size();) {
        const base::DecodedCodePoint d = base::decode_utf8(text, at);
        // Bytes that are not valid UTF-8 are copied unchanged, so a damaged title can still be
        // searched by its readable parts.
        if (!d.valid) out.append(text.substr(at, d.length));
        else base::append_utf8(out, lower_code_point(d.code_point));
        at += d.length;
    }
    return out;
}

// The first `n` characters of UTF-8 text.
std::string_view first_characters(std::string_view text, std::size_t n) {
    std::size_t at = 0;
    // Advances by whole decoded characters, so the cut does not split a multi-byte sequence. Text
    // shorter than n comes back whole.
    for (std::size_t count = 0; at < text.size() && count < n; ++count) at += base::decode_utf8(text, at).length;
    return text.substr(0, at);
}

// tops holds one entry more than there are rows, the last being the end of the board, and it must
// not be empty. The end is left out of the search, so a y beyond the board gives the last row.
// With tops 0, 100, 250, 300 and y 120, the first larger top is 250 at position 2, which gives row
// 1.
std::size_t row_containing(const std::vector<float>& tops, float y) {
    // The last row whose top is at or above y.
    const auto it = std::upper_bound(tops.begin(), tops.end() - 1, y);
    const std::size_t i = static_cast<std::size_t>(it - tops.begin());
    return i == 0 ? 0 : i - 1;
}

}  // namespace

const TaskStatePresentation& task_state_presentation(ManagedTaskState state) {
    const auto i = static_cast<std::size_t>(state);
    // A value outside the table falls back to the first entry instead of reading past the end.
    return kPresentation[i < kTaskStates ? i : 0];
}

// Lanes are a coarser split than the board's sections and do not follow them: a blocked task
// counts as not started here, while the board lists it under "Everything else". A state without a
// case of its own counts as started.
TaskLane task_lane(ManagedTaskState state) {
    switch (state) {
        case S::Todo:
        case S::Blocked: return TaskLane::NotStarted;
        case S::Done:
        case S::Failed:
        case S::Cancelled: return TaskLane::Finished;
        default: return TaskLane::Started;
    }
}

std::string_view task_lane_name(TaskLane lane) {
    switch (lane) {
        case TaskLane::NotStarted: return "not started";
        case TaskLane::Started: return "started";
        case TaskLane::Finished: break;
    }
    return "finished";
}

const BoardSectionTexts& board_section_texts(BoardSection section) {
    // An out-of-range section is clamped to the last one.
    return kSections[std::min(section_number(section), kBoardSections - 1)];
}

// This set cuts across the lanes: it takes in blocked from not started, awaiting review from
// started, and failed and cancelled from finished.
bool task_needs_me(ManagedTaskState s) {
    return s == S::AwaitingReview || s == S::ChangesRequested || s == S::Blocked || s == S::Failed ||
           s == S::Cancelled || s == S::Uncertain;
}

// The meaning of value depends on kind: a lane number for Lane, a state number for State, and
// nothing for the other two.
bool TaskStatusFilter::passes(ManagedTaskState state) const {
    switch (kind) {
        case Kind::All: return true;
        case Kind::Lane: return static_cast<std::uint8_t>(task_lane(state)) == value;
        case Kind::State: return static_cast<std::uint8_t>(state) == value;
        case Kind::NeedsMe: return task_needs_me(state);
    }
    return false;
}

// The counts overlap and so do not add up to the total: a blocked task raises total, not_started
// and needs_me. The view's filters play no part, so the numbers stay put while the user switches
// chips.
ChipCounts count_workspace_tasks(std::span<const ManagedTask> tasks, std::uint64_t workspace_id) {
    ChipCounts c;
    for (const ManagedTask& t : tasks) {
        if (t.workspace_id != workspace_id) continue;
        ++c.total;
        switch (task_lane(t.state)) {
            case TaskLane::NotStarted: ++c.not_started; break;
            case TaskLane::Started: ++c.started; break;
            case TaskLane::Finished: break;
        }
        c.done += t.state == S::Done;
        c.failed += t.state == S::Failed;
        c.cancelled += t.state == S::Cancelled;
        c.needs_me += task_needs_me(t.state);
    }
    return c;
}

std::vector<StatusChip> status_chips(const ChipCounts& counts, const TaskStatusFilter& current) {
    using K = TaskStatusFilter::Kind;
    auto state_chip = [&](S s, std::size_t n, ui::Color32 color) {
        const TaskStatePresentation& p = task_state_presentation(s);
        return StatusChip{{K::State, static_cast<std::uint8_t>(s)}, fmt::format("{} {} {}", p.glyph, p.label, n),
                          color};
    };
    // The 0 and 1 of the lane chips are compared with the numeric TaskLane in
    // TaskStatusFilter::passes, so they must match the values of NotStarted and Started.
    std::vector<StatusChip> chips = {
        {{K::All, 0}, fmt::format("all {}", counts.total), kWhite},
        {{K::Lane, 0}, fmt::format("not started {}", counts.not_started), kGrey},
        {{K::Lane, 1}, fmt::format("started {}", counts.started), kCyan},
        state_chip(S::Done, counts.done, kGreen),
        state_chip(S::Failed, counts.failed, kRed),
        state_chip(S::Cancelled, counts.cancelled, kRed),
        {{K::NeedsMe, 0}, fmt::format("needs me {}", counts.needs_me), kAmber},
    };
    for (StatusChip& chip : chips) {
        // All and NeedsMe ignore the filter's value, so a leftover value there must not keep their
        // chip from showing as active.
        const bool valued = chip.filter.kind == K::Lane || chip.filter.kind == K::State;
        chip.active = chip.filter.kind == current.kind && (!valued || chip.filter.value == current.value);
    }
    return chips;
}

// Trimming comes first, so a search box holding nothing but white space yields an empty needle and
// filters nothing.
std::string search_needle(std::string_view search_text) {
    return lower_text(base::trim_unicode_white_space(search_text));
}

// Must cover each condition that filter_board_tasks takes from the view, or a filtered board would
// pass for an unfiltered one. The workspace restriction does not count as a filter.
bool board_filter_active(const ManagerViewState& view) {
    return view.status_filter.kind != TaskStatusFilter::Kind::All || view.room_filter || view.plan_task_filter ||
           view.owner_filter != 0 || view.reviewer_filter != 0 || !search_needle(view.search_text).empty();
}

// A task has to pass all the tests. The result holds positions into tasks in ascending order, not
// copies.
std::vector<std::size_t> filter_board_tasks(std::span<const ManagedTask> tasks, std::uint64_t workspace_id,
                                            const ManagerViewState& view) {
    const std::string needle = search_needle(view.search_text);
    std::vector<std::size_t> out;
    for (std::size_t i = 0; i < tasks.size(); ++i) {
        const ManagedTask& t = tasks[i];
        if (t.workspace_id != workspace_id) continue;
        if (view.plan_task_filter && t.id != *view.plan_task_filter) continue;
        if (!view.status_filter.passes(t.state)) continue;
        // Title and needle go through the same lower-casing, so the substring match ignores case
        // for the letters it maps: " REVIEW " finds "Code review".
        if (!needle.empty() && lower_text(t.title).find(needle) == std::string::npos) continue;
        if (view.room_filter && t.group_id != *view.room_filter) continue;
        // Owner and reviewer use 0 for "no filter", while room and plan task use an empty
        // optional.
        if (view.owner_filter != 0 && t.assignee_id != view.owner_filter) continue;
        if (view.reviewer_filter != 0 && t.reviewer_id != view.reviewer_filter) continue;
        out.push_back(i);
    }
    return out;
}

void sort_board_tasks(std::vector<std::size_t>& positions, std::span<const ManagedTask> tasks) {
    // The sort is stable, so tasks of equal section and rank keep their list order. Queued and
    // awaiting review share rank 0, for example, and stay interleaved as listed.
    std::stable_sort(positions.begin(), positions.end(), [&](std::size_t a, std::size_t b) {
        const TaskStatePresentation& pa = task_state_presentation(tasks[a].state);
        const TaskStatePresentation& pb = task_state_presentation(tasks[b].state);
        // Section is compared before rank, which puts the tasks of one section next to each other.
        return std::pair(pa.section, pa.order) < std::pair(pb.section, pb.order);
    });
}

// Derives the column count from the width, then stretches the cards to fill the row. The minimums
// keep the sizes positive in a very narrow window: in a one-column grid a width of 100 becomes
// 160, inner 150, and the card is 150 wide.
CardGrid card_grid(float available_width) {
    CardGrid g;
    g.width = std::max(available_width, 160.0f);
    const float inner = std::max(g.width - 10.0f, 120.0f);
    // A row of n cards has n - 1 gaps, so adding one gap to the width lets each column be counted
    // as card plus gap, 354 in all.
    const float n = std::floor((inner + kCardGap) / 354.0f);
    g.per_row = static_cast<std::size_t>(std::clamp(n, 1.0f, 4.0f));
    const float per = static_cast<float>(g.per_row);
    // The width left after the gaps is shared equally and rounded down, so that the cards do not
    // add up to more than inner unless the 80 minimum applies.
    g.card_width = std::max(std::floor((inner - (per - 1.0f) * kCardGap) / per), 80.0f);
    return g;
}

std::vector<std::size_t> collect_task_indices_in_column(std::span<const std::size_t> positions,
                                                        std::span<const ManagedTask> tasks, BoardSection column) {
    std::vector<std::size_t> out;
    for (std::size_t position : positions)
        if (task_state_presentation(tasks[position].state).section == column) out.push_back(position);
    return out;
}

// Fills rows section by section and keeps the sorted order within each. With three per row, four
// active tasks and one started task give rows of 3, 1 and 1, and the first and third are marked
// first_of_section.
std::vector<BoardRow> build_board_rows(std::span<const std::size_t> sorted, std::span<const ManagedTask> tasks,
                                       std::size_t per_row) {
    per_row = std::max<std::size_t>(per_row, 1);
    std::vector<BoardRow> rows;
    for (BoardSection section : {BoardSection::ActiveWork, BoardSection::StartedNotDone, BoardSection::EverythingElse})
        for (std::size_t position : collect_task_indices_in_column(sorted, tasks, section)) {
            const bool same = !rows.empty() && rows.back().section == section;
            // A new section opens a new row even when the previous row still has space, so a row
            // belongs to a single section.
            if (!same || rows.back().tasks.size() >= per_row) rows.push_back({!same, section, {}});
            rows.back().tasks.push_back(position);
        }
    return rows;
}

std::array<bool, kBoardSections> empty_sections(std::span<const BoardRow> rows) {
    // Rows come in section order, so each section is found by bisection.
    std::array<bool, kBoardSections> empty{true, true, true};
    for (std::size_t s = 0; s < kBoardSections; ++s) {
        const auto it = std::partition_point(rows.begin(), rows.end(),
                                             [&](const BoardRow& r) { return section_number(r.section) < s; });
        empty[s] = it == rows.end() || section_number(it->section) != s;
    }
    return empty;
}

// The first row of a section also carries the headings of empty sections directly before it, as
// those have no row of their own. If all the tasks are in "Everything else", row 0 gets three
// headings, the first two flagged empty. Other rows get none.
std::vector<SectionHeading> row_headings(std::span<const BoardRow> rows, std::size_t k) {
    std::vector<SectionHeading> out;
    if (k >= rows.size() || !rows[k].first_of_section) return out;
    const std::array<bool, kBoardSections> empty = empty_sections(rows);
    const std::size_t b = section_number(rows[k].section);
    // Empty for the first row, which has no predecessor; the tests below read that as "no section
    // drawn yet".
    const std::optional<std::size_t> a = k == 0 ? std::nullopt : std::optional(section_number(rows[k - 1].section));
    if (k == 0 && (b == 0 || empty[0])) out.push_back({BoardSection::ActiveWork, b != 0});
    if (b >= 1 && (!a || *a == 0) && (b == 1 || empty[1])) out.push_back({BoardSection::StartedNotDone, b != 1});
    if (b >= 2 && (!a || *a < 2) && (b == 2 || empty[2])) out.push_back({BoardSection::EverythingElse, b != 2});
    return out;
}

float headings_height(std::span<const SectionHeading> headings) {
    float h = 0.0f;
    for (const SectionHeading& s : headings) h += kHeadingHeight + (s.empty ? kEmptyTextHeight : 0.0f);
    return h;
}

// Covers the empty sections after the last row, which row_headings cannot reach. With no rows at
// all, this returns all three.
std::vector<BoardSection> trailing_empty_sections(std::span<const BoardRow> rows) {
    const std::array<bool, kBoardSections> empty = empty_sections(rows);
    std::vector<BoardSection> out;
    for (std::size_t s = 0; s < kBoardSections; ++s)
        if (empty[s] && (rows.empty() || s > section_number(rows.back().section)))
            out.push_back(static_cast<BoardSection>(s));
    return out;
}

// Mixes the row's length with each task's id and revision, so editing, swapping or adding a task
// normally changes the value. One task with id 5 and revision 3 gives 1 * 1000003 + 6 = 1000009.
// Overflow wraps, which is harmless for an equality check.
std::uint64_t row_fingerprint(const BoardRow& row, std::span<const ManagedTask> tasks) {
    std::uint64_t f = row.tasks.size();
    for (std::size_t p : row.tasks) f = f * 1000003u + (tasks[p].id ^ tasks[p].revision);
    return f;
}

// Running sum of the heights: rows of 100 and 50 give 0, 100, 150. The extra last entry is the
// board's end, and readers rely on there being one top more than entries.
void recompute_row_tops(RowLayoutCache& cache) {
    cache.row_tops.assign(1, 0.0f);
    cache.row_tops.reserve(cache.entries.size() + 1);
    for (const RowLayoutEntry& e : cache.entries) cache.row_tops.push_back(cache.row_tops.back() + e.height());
}

// Rebuilds the entries for the new rows and carries over heights measured earlier, so that a
// refresh does not throw the scroll layout back to estimates.
void update_row_cache(RowLayoutCache& cache, std::span<const BoardRow> rows, std::span<const ManagedTask> tasks,
                      std::uint64_t layout_stamp, std::uint8_t layout_flag, float card_width) {
    // These pointers aim into cache.entries, so the old entries must stay in place until the new
    // ones are complete; hence the separate vector and the move further down.
    std::map<std::uint64_t, const RowLayoutEntry*> old;
    for (const RowLayoutEntry& e : cache.entries) old.emplace(e.first_task_id, &e);
    std::vector<RowLayoutEntry> entries;
    entries.reserve(rows.size());
    std::set<std::uint64_t> keys;
    for (std::size_t k = 0; k < rows.size(); ++k) {
        RowLayoutEntry e;
        e.fingerprint = row_fingerprint(rows[k], tasks);
        e.layout_stamp = layout_stamp;
        e.layout_flag = layout_flag;
        e.card_width = card_width;
        e.headings_height = headings_height(row_headings(rows, k));
        // The row's first task id identifies it across rebuilds and also serves as the scroll
        // anchor; 0 stands for a row without tasks.
        e.first_task_id = rows[k].tasks.empty() ? 0 : tasks[rows[k].tasks.front()].id;
        e.estimated_height = std::max(kCardHeight + e.headings_height, 1.0f);
        if (auto it = old.find(e.first_task_id); it != old.end()) {
            const RowLayoutEntry& o = *it->second;
            // A measurement is reused when nothing that could alter the height has changed: tasks,
            // layout stamp and flag, card width, and the headings above the row.
            if (o.fingerprint == e.fingerprint && o.layout_stamp == e.layout_stamp && o.card_width == e.card_width &&
                o.headings_height == e.headings_height && o.layout_flag == e.layout_flag)
                e.measured_height = o.measured_height;
        }
        keys.insert(e.first_task_id);
        entries.push_back(e);
    }
    cache.entries = std::move(entries);
    // The anchor survives when some row still begins with that task; otherwise there is no
    // position to scroll back to.
    if (cache.anchor && !keys.contains(*cache.anchor)) cache.anchor.reset();
    recompute_row_tops(cache);
}

std::optional<BoardRowsKey> board_rows_key(const ManagerViewState& view, std::optional<std::uint64_t> revision,
                                           std::uint64_t workspace_id, const CardGrid& grid,
                                           std::uint64_t layout_stamp, std::uint8_t layout_flag) {
    // Without a revision there is no telling whether the tasks changed, so no key is made and
    // refresh_board_rows rebuilds on each call.
    if (!revision) return std::nullopt;
    // Must contain each input that shapes the rows or their layout. A new filter left out here
    // would keep showing the old rows.
    return BoardRowsKey{*revision,           workspace_id,         view.status_filter,    view.search_text,
                        view.room_filter,    view.owner_filter,    view.reviewer_filter,  view.plan_task_filter,
                        grid.per_row,        grid.card_width,      layout_stamp,          layout_flag};
}

bool refresh_board_rows(ManagerViewState& view, std::span<const ManagedTask> tasks, std::uint64_t workspace_id,
                        const std::optional<BoardRowsKey>& key, const CardGrid& grid, std::uint64_t layout_stamp,
                        std::uint8_t layout_flag) {
    BoardRowsMemo& memo = view.board_rows;
    // An empty key does not count as a match, even against an empty stored key. The return value
    // tells the caller whether the rows were rebuilt.
    if (key && memo.key == key) return false;
    memo.filtered = filter_board_tasks(tasks, workspace_id, view);
    sort_board_tasks(memo.filtered, tasks);
    memo.rows = build_board_rows(memo.filtered, tasks, grid.per_row);
    memo.key = key;
    update_row_cache(view.layout, memo.rows, tasks, layout_stamp, layout_flag, grid.card_width);
    return true;
}

// top and bottom are the viewport's edges measured from the start of the board, so top is negative
// while the board begins below the upper edge. With ten rows of 100, top 250 and bottom 420, the
// anchor is row 2 at offset 50 and the range is rows 1 to 5.
VisibleRows visible_board_rows(const RowLayoutCache& cache, float top, float bottom) {
    VisibleRows v;
    const std::size_t n = cache.entries.size();
    // Tops that do not match the entries would give wrong positions, so nothing is reported as
    // visible.
    if (n == 0 || cache.row_tops.size() != n + 1) return v;
    const float end = cache.row_tops.back();
    if (top >= 0.0f && top < end) {
        const std::size_t a = row_containing(cache.row_tops, top);
        v.anchor = cache.entries[a].first_task_id;
        v.anchor_offset = std::max(top - cache.row_tops[a], 0.0f);
    }
    // The viewport lies wholly above or below the board. The range stays unset.
    if (bottom <= 0.0f || top >= end) return v;
    std::size_t first = row_containing(cache.row_tops, std::max(top, 0.0f));
    // One extra row on each side is included, so a row is drawn before it scrolls into view.
    if (first > 0) --first;
    std::size_t last = std::min(row_containing(cache.row_tops, std::max(bottom, 0.0f)) + 1, n - 1);
    last = std::max(last, first);
    v.range = std::pair(first, last);
    return v;
}

bool record_row_height(RowLayoutCache& cache, std::size_t row, float height) {
    if (row >= cache.entries.size()) return false;
    RowLayoutEntry& e = cache.entries[row];
    // Differences of up to half a unit from the stored height are ignored, so rounding noise does
    // not shift the tops again and again: after 120, a height of 120.4 is dropped and 121 is
    // taken.
    if (e.measured_height && std::fabs(*e.measured_height - height) <= 0.5f) return false;
    e.measured_height = std::max(height, 1.0f);
    // Each row below moves with the new height, so the tops must be brought up to date before
    // anyone reads them.
    recompute_row_tops(cache);
    cache.row_tops_changed = true;
    return true;
}

// Finds the scroll position that puts the anchored row back where it was after heights above it
// have changed. Nothing is returned when the board's own offset is unknown, no anchor is set or
// its row is gone.
std::optional<float> anchored_scroll_offset(const RowLayoutCache& cache) {
    if (!cache.board_offset_known || !cache.anchor || cache.row_tops.size() != cache.entries.size() + 1)
        return std::nullopt;
    for (std::size_t i = 0; i < cache.entries.size(); ++i) {
        if (cache.entries[i].first_task_id != *cache.anchor) continue;
        const float height = cache.row_tops[i + 1] - cache.row_tops[i];
        // The offset is limited to one unit less than the row's height, which keeps the position
        // inside a row that has shrunk. With board offset 40, row top 200, height 30 and anchor
        // offset 50, the result is 40 + 200 + 29 = 269.
        return cache.board_offset + cache.row_tops[i] + std::min(cache.anchor_offset, std::max(height - 1.0f, 0.0f));
    }
    return std::nullopt;
}

RecordIndex index_tasks(std::span<const ManagedTask> tasks) {
    RecordIndex index;
    // If an id occurs twice, the later position wins. The positions hold for this list, so the
    // index has to be rebuilt when the list changes.
    for (std::size_t i = 0; i < tasks.size(); ++i) index[tasks[i].id] = i;
    return index;
}

// Dependencies that are done, running and failed give open 2 and broken Failed: a failed or
// cancelled one counts as open as well. broken keeps the first such state in dependency order.
PrerequisiteFacts prerequisite_facts(const ManagedTask& task, std::span<const ManagedTask> tasks,
                                     const RecordIndex& index) {
    PrerequisiteFacts f;
    for (std::uint64_t id : task.dependencies) {
        const auto it = index.find(id);
        // A dependency that is not in the list counts neither as open nor as broken.
        if (it == index.end() || it->second >= tasks.size()) continue;
        const S state = tasks[it->second].state;
        f.open += state != S::Done;
        if (!f.broken && (state == S::Failed || state == S::Cancelled)) f.broken = state;
    }
    return f;
}

// Text typed into the task wins over a pinned plan; a blank description counts as absent.
std::optional<std::string> card_preview(const ManagedTask& task) {
    if (!base::is_blank(task.description)) return std::string(first_characters(task.description, 140));
    if (task.description_ref) return std::string("Instructions pinned to a plan");
    return std::nullopt;
}

std::optional<CardLine> card_status_line(const ManagedTask& task, const PrerequisiteFacts& prerequisites) {
    // A broken prerequisite is also counted in open, so it must be tested first or the card would
    // merely say "waiting".
    if (prerequisites.broken)
        return CardLine{fmt::format("prerequisite {}", task_state_presentation(*prerequisites.broken).label), kRed};
    if (prerequisites.open > 0) return CardLine{fmt::format("{} prerequisite(s) waiting", prerequisites.open), kAmber};
    if (task.cancellation) return CardLine{"cancelled by " + task.cancellation->actor, kRed};
    return std::nullopt;
}

// Parts that do not apply are left out. A running task on attempt 2 with one plan link reads
// "running  ·  attempt 2  ·  1 plan(s)".
std::string card_footer(const ManagedTask& task) {
    std::string out(task_state_presentation(task.state).label);
    constexpr std::string_view sep = "  \u00B7  ";
    if (task.attempt != 0) out += fmt::format("{}attempt {}", sep, task.attempt);
    if (!task.plan_links.empty()) out += fmt::format("{}{} plan(s)", sep, task.plan_links.size());
    if (task.result) {
        out += sep;
        // The wording separates a result the assignee handed in from text harvested from a
        // session; a provenance of any other kind reads as unknown.
        const auto& p = task.result->provenance.value;
        if (std::holds_alternative<manager::AssigneeSubmitted>(p)) out += "assignee submission \u00B7 claims unverified";
        else if (std::holds_alternative<manager::SessionHarvested>(p)) out += "harvested narration \u00B7 not submitted";
        else out += "legacy result \u00B7 origin unknown";
    }
    return out;
}

bool card_attention(const ManagedTask& task, const PrerequisiteFacts& prerequisites) {
    return task_needs_me(task.state) || prerequisites.broken.has_value();
}

float ease_card_highlight(float value, float target, float frame_seconds) {
    if (std::fabs(target - value) <= std::numeric_limits<float>::epsilon()) return value;
    // A full change from 0 to 1 takes 0.18 seconds, so a frame of 0.018 seconds moves 0.1. Frame
    // time is capped at 0.1, which limits the jump after a stall to about 0.56.
    const float step = std::clamp(std::clamp(frame_seconds, 0.0f, 0.1f) / 0.18f, 0.0f, 1.0f);
    // Stopping at the target prevents the value from overshooting and swinging back and forth.
    if (target > value) return std::min(value + step, target);
    return std::max(value - step, target);
}

// Replaces a room that the workspace does not have with its first one. A workspace without rooms
// leaves the choice untouched.
void keep_form_room(ManagerViewState& view, const storage::Workspace& workspace) {
    if (workspace.group_ids.empty()) return;
    if (std::find(workspace.group_ids.begin(), workspace.group_ids.end(), storage::GroupId{view.new_task_room}) ==
        workspace.group_ids.end())
        view.new_task_room = workspace.group_ids.front().value();
}

// Counts bytes, not characters: an "é" encoded in two bytes counts as 2.
std::string create_form_sizes(const ManagerViewState& view) {
    return fmt::format("Title: {}/200 bytes \u00B7 instructions: {}/{} bytes \u00B7 acceptance: {}/{} bytes",
                       view.new_task_title.size(), view.new_task_instructions.size(), kTextLimit,
                       view.new_task_acceptance.size(), kTextLimit);
}

// A parent that is missing from the list reads "None" too, although new_task_parent stays set.
std::string parent_objective_text(const ManagerViewState& view, std::span<const ManagedTask> tasks,
                                  const RecordIndex& index) {
    if (view.new_task_parent)
        if (auto it = index.find(*view.new_task_parent); it != index.end() && it->second < tasks.size())
            return tasks[it->second].title;
    return "None";
}

// Finished tasks are not offered as parents. The pointers are valid as long as the task list is.
std::vector<const ManagedTask*> parent_objective_choices(std::span<const ManagedTask> tasks,
                                                         std::uint64_t workspace_id) {
    std::vector<const ManagedTask*> out;
    for (const ManagedTask& t : tasks)
        if (t.workspace_id == workspace_id && task_lane(t.state) != TaskLane::Finished) out.push_back(&t);
    return out;
}

manager::CreateTaskCommand build_create_task_command(const ManagerViewState& view,
                                                     std::span<const ManagedTask> tasks,
                                                     const RecordIndex& index) {
    manager::CreateTaskCommand c;
    c.title = view.new_task_title;
    c.description = view.new_task_instructions;
    c.acceptance_criteria = view.new_task_acceptance;
    c.dependencies.assign(view.new_task_prerequisites.begin(), view.new_task_prerequisites.end());
    c.group_id = view.new_task_room;
    c.parent_task_id = view.new_task_parent;
    // 0 means that no reviewer was chosen, so the command's field keeps its default.
    if (view.new_task_reviewer != 0) c.reviewer_id = view.new_task_reviewer;
    // The revision comes from the current list, so the command states which version of the parent
    // it was made against. An unknown parent is still sent by id, without a revision.
    if (view.new_task_parent)
        if (auto it = index.find(*view.new_task_parent); it != index.end() && it->second < tasks.size())
            c.expected_parent_revision = tasks[it->second].revision;
    return c;
}

// A success clears the title and keeps the other fields, so a similar task can follow quickly. A
// failure keeps the title as well and shows the reason.
void submit_create_task(ManagerViewState& view, std::span<const ManagedTask> tasks,
                        const RecordIndex& index, ManagerViewHost& host,
                        std::optional<std::string>& status) {
    auto done = host.submit_manager_command(manager::ManagerCommand{build_create_task_command(view, tasks, index)});
    if (done) view.new_task_title.clear();
    else status = done.error();
}

void show_plan_task(ManagerViewState& view, std::uint64_t task_id) {
    view.selected_task.reset();
    view.plan_task_filter = task_id;
    view.scroll_to_plan_task = true;
}

// Records the revision seen when the cancellation was asked for; confirm_cancellation sends that
// one even if the task has changed since. The reason and the dependents choice from an earlier
// request are reset.
void request_task_cancellation(ManagerViewState& view, const ManagedTask& task) {
    view.pending_cancellation = PendingCancellation{task.id, task.revision};
    view.cancel_reason.clear();
    view.cancel_dependents = false;
}

// Collects direct and indirect dependents by repeating passes until one adds nothing. With C
// needing B and B needing A, listed as C, B, A, the first pass for A adds B, the second C, and the
// third ends the loop. Cycles end too, since an id is added once.
std::vector<const ManagedTask*> unfinished_dependents(std::span<const ManagedTask> tasks, std::uint64_t workspace_id,
                                                      std::uint64_t task_id) {
    std::set<std::uint64_t> set{task_id};
    for (bool added = true; added;) {
        added = false;
        for (const ManagedTask& t : tasks) {
            if (t.workspace_id != workspace_id || set.contains(t.id)) continue;
            for (std::uint64_t d : t.dependencies)
                if (set.contains(d)) {
                    set.insert(t.id);
                    added = true;
                    break;
                }
        }
    }
    // Finished tasks are dropped here and not in the loop, so an unfinished task behind a finished
    // one is still found.
    return collect_open_tasks_in_set(tasks, workspace_id, set, task_id);
}

// Returns matches in list order. own_id is left out even when it is in ids, as it is when
// unfinished_dependents calls this.
std::vector<const ManagedTask*> collect_open_tasks_in_set(std::span<const ManagedTask> tasks,
                                                          std::uint64_t workspace_id,
                                                          const std::set<std::uint64_t>& ids, std::uint64_t own_id) {
    std::vector<const ManagedTask*> out;
    for (const ManagedTask& t : tasks)
        if (t.workspace_id == workspace_id && t.id != own_id && ids.contains(t.id) && !finished(t.state))
            out.push_back(&t);
    return out;
}

bool cancellation_confirmable(const ManagerViewState& view, bool enabled) {
    // A reason is required; white space alone does not count.
    return enabled && !base::is_blank(view.cancel_reason);
}

Result<void> confirm_cancellation(const ManagerViewState& view, std::span<const ManagedTask> tasks,
                                  std::uint64_t workspace_id, ManagerViewHost& host, std::uint64_t now_seconds) {
    // With nothing pending this is a success that sends nothing.
    if (!view.pending_cancellation) return {};
    // The chosen task goes first, with its recorded revision; dependents follow in list order with
    // the revisions they have now.
    std::vector<PendingCancellation> targets{*view.pending_cancellation};
    if (view.cancel_dependents)
        for (const ManagedTask* t : unfinished_dependents(tasks, workspace_id, view.pending_cancellation->task_id))
            targets.push_back({t->id, t->revision});
    const std::string reason(base::trim_unicode_white_space(view.cancel_reason));
    // Commands go out one at a time and stop at the first failure. Those already sent are not
    // undone, which is why the message names the task and says that earlier requests remain
    // applied.
    for (const PendingCancellation& target : targets) {
        manager::CancelTaskCommand c{target.task_id, target.expected_revision, reason, now_seconds};
        auto sent = host.submit_manager_command(manager::ManagerCommand{c});
        if (!sent)
            return fail(sent.code(),
                        fmt::format("Cancellation stopped at task {}: {}. Earlier requests remain applied; refresh "
                                    "before retrying.",
                                    target.task_id, sent.error()));
    }
    return {};
}

std::uint64_t unix_seconds_now() {
    const auto since = std::chrono::system_clock::now().time_since_epoch();
    const auto s = std::chrono::duration_cast<std::chrono::seconds>(since).count();
    // A clock set before 1970 gives 0, as a negative count would wrap to a huge unsigned number.
    return s > 0 ? static_cast<std::uint64_t>(s) : 0;
}

}  // namespace vantoril::window
