/*
 * Flattens the sidebar's state into one ordered list of lines and computes the rectangles and
 * offsets they are placed by. sidebar_lines builds the list, mostly through the Lines helper;
 * sidebar_line_tops then adds the heights up until a line of unknown height ends the sum.
 * find_sidebar_line searches the same list, so an index it returns also fits the tops. Nothing is
 * kept between calls, and some ids are positions in the sidebar's vectors, so lines must be
 * matched with the state they were built from.
 */
#include "shell/sidebar_layout.h"

#include <algorithm>
#include <utility>

#include "core/campus_rows.h"

namespace vantoril::window {
namespace {

using Kind = SidebarLineKind;
using Target = SidebarTarget;

// Collects lines in call order, which is their order on screen. Texts are copied into strings, so
// the finished list does not depend on the sidebar it was built from.
class Lines {
public:
    void space(float points) { out_.push_back({.kind = Kind::Space, .height = points}); }
    void heading(std::string_view text, Kind kind = Kind::Heading) {
        out_.push_back({.kind = kind, .text = std::string(text), .height = kSidebarHeadingHeight});
    }
    void row(Target target, std::uint64_t id, std::string_view text, std::string_view detail, ui::Color32 accent,
             bool selected) {
        // The detail decides the height: an empty one gives 38 points, any text 52.
        out_.push_back({.kind = Kind::Row,
                        .target = target,
                        .id = id,
                        .text = std::string(text),
                        .detail = std::string(detail),
                        .accent = accent,
                        .selected = selected,
                        .height = detail.empty() ? kSidebarRowHeight : kSidebarTwoLineRowHeight});
    }
    void label(std::string_view text, std::string_view detail, ui::Color32 accent, Target target = Target::None,
               std::uint64_t id = 0, std::string_view hover = {}) {
        out_.push_back({.kind = Kind::Label,
                        .target = target,
                        .id = id,
                        .text = std::string(text),
                        .detail = std::string(detail),
                        .hover = std::string(hover),
                        .accent = accent,
                        .height = kSidebarLabelHeight,
                        .text_size = 12.5f});
    }
    void agent(Target target, std::uint64_t id, std::string_view name, std::string_view detail, ui::Color32 accent,
               bool selected, std::uint8_t role, bool status_dot, std::optional<bool> startup, std::string robot) {
        // Designated initializers must name the fields in SidebarLine's declaration order, so a
        // field moved there has to move here too.
        out_.push_back({.kind = Kind::Agent,
                        .target = target,
                        .id = id,
                        .text = std::string(name),
                        .detail = std::string(detail),
                        .accent = accent,
                        .selected = selected,
                        .height = kSidebarAgentRowHeight,
                        .startup = startup,
                        .role = role,
                        .robot = std::move(robot),
                        .status_dot = status_dot});
    }
    void note(std::string_view text, float size) {
        // Height stays 0 because the wrapped text's height is not known here; sidebar_line_tops
        // stops at a note for that reason.
        out_.push_back({.kind = Kind::Note, .text = std::string(text), .accent = kKeptRowColor, .text_size = size});
    }
    std::vector<SidebarLine>& lines() { return out_; }

private:
    std::vector<SidebarLine> out_;
};

// One button per remote workspace of one presence class; a click on one
// that is not the open viewer opens it (the window frame handles the click).
void draw_remote_workspace_buttons(Lines& l, const TeamSidebar& sidebar, bool online) {
    for (std::size_t i = 0; i < sidebar.remote_directory.size(); ++i) {
        const RemoteDirectoryRow& r = sidebar.remote_directory[i];
        if (r.online != online) continue;
        // The id is the position in the whole remote_directory, not among the rows of this class:
        // with online, offline, online, the online pass gives 0 and 2.
        l.row(Target::RemoteWorkspace, i, r.label, {}, kWorkspaceRowColor, r.active);
        l.lines().back().hover = r.hover;
    }
}

// The account's other devices: their online workspaces, then the others
// behind "Offline device registrations", closed at first.
void draw_offline_registrations(Lines& l, const TeamSidebar& sidebar) {
    draw_remote_workspace_buttons(l, sidebar, true);
    const bool any_offline = std::any_of(sidebar.remote_directory.begin(), sidebar.remote_directory.end(),
                                         [](const RemoteDirectoryRow& r) { return !r.online; });
    if (!any_offline) return;
    // The label stays in both states, so the click that opened the group can also close it; the
    // detail names what a click does next.
    l.label(kOfflineRegistrationsRow, sidebar.offline_registrations_open ? "hide" : "show", kKeptRowColor,
            Target::OfflineRegistrations);
    if (sidebar.offline_registrations_open) {
        l.note(kOfflineRegistrationsNote, 11.5f);
        draw_remote_workspace_buttons(l, sidebar, false);
    }
}

}  // namespace

SidebarFrame sidebar_frame(ui::Rect s) {
    // Clamped to the top for a sidebar lower than 46 points: from 0 to 30 it would be -16, so the
    // account row starts at 0 and the list has no height. From 0 to 600 the list runs from 8 to
    // 554.
    const float account_top = std::max(s.bottom - kAccountRowHeight, s.top);
    return {{s.left + kSidebarMarginX, std::min(s.top + kSidebarMarginTop, account_top), s.right - kSidebarMarginX,
             account_top},
            {s.left + kSidebarMarginX, account_top, s.right - kSidebarMarginX, s.bottom}};
}

std::vector<SidebarLine> sidebar_lines(const TeamSidebar& sidebar) {
    Lines l;
    l.space(12);
    l.row(Target::ApplicationSettings, 0, kApplicationSettingsRow, {}, kSettingsRowColor, sidebar.settings_selected);
    l.row(Target::ApplicationConnections, 0, kApplicationConnectionsRow, {}, kConnectionsRowColor,
          sidebar.connections_selected);
    l.row(Target::ReleaseNotes, 0, kReleaseNotesRow, kReleaseNotesBadge, kSettingsRowColor,
          sidebar.release_notes_selected);

    l.space(16);
    l.heading(kWorkspacesHeading, Kind::WorkspacesHeading);
    for (const WorkspaceRow& w : sidebar.workspaces) {
        l.row(Target::Workspace, w.id.value(), w.name, {}, kWorkspaceRowColor, w.selected);
        for (const RoomRow& r : w.rooms) {
            // A room carries its workspace's id as well as its own, hence the extra room
            // comparison in find_sidebar_line.
            l.lines().push_back({.kind = Kind::Room,
                                 .target = Target::Room,
                                 .id = w.id.value(),
                                 .room = r.id,
                                 .text = r.name,
                                 .accent = kWorkspaceRowColor,
                                 .selected = r.selected,
                                 .height = kSidebarRoomHeight,
                                 .text_size = 12.5f});
        }
    }
    l.row(Target::CreateWorkspace, 0, kCreateWorkspaceRow, {}, kConnectionsRowColor, false);

    if (!sidebar.remote_directory.empty()) l.space(8);
    draw_offline_registrations(l, sidebar);

    l.space(18);
    l.heading(kTeamHeading);
    for (const TerminalRow& t : sidebar.terminals)
        l.row(Target::Terminal, t.desk.value(), t.name, t.status, kTerminalRowColor, t.selected);
    // A stopped agent shows the worker's robot.
    for (const AgentRow& a : sidebar.agents) {
        // Stopped drops the startup marker as well as the role; the status dot stays.
        const bool stopped = a.status == TeamAgentStatus::Stopped;
        std::optional<bool> startup;
        if (a.startup && !stopped) startup = !a.startup->enabled;
        l.agent(Target::Agent, a.desk.value(), a.name, team_agent_status_word(a.status), kConnectionsRowColor,
                a.selected, stopped ? 0 : static_cast<std::uint8_t>(a.role), true, startup,
                campus::robot_identity(a.agent_id, a.name));
    }
    for (const KeptAgentRow& k : sidebar.kept_agents)
        l.agent(Target::KeptAgent, k.agent.value(), k.name, kKeptNotRunning, kKeptRowColor, false,
                static_cast<std::uint8_t>(k.role), false, !k.startup.enabled,
                campus::robot_identity(k.agent.value(), k.name));
    // As in the remote directory, the id is a position, so it holds only for this state of
    // remote_team.
    for (std::size_t i = 0; i < sidebar.remote_team.size(); ++i) {
        const RemoteTeamRow& r = sidebar.remote_team[i];
        std::optional<bool> startup;
        if (r.startup_disabled) startup = !*r.startup_disabled;
        l.agent(Target::RemoteTeamMember, i, r.name, r.bubble,
                r.terminal && !r.agent ? kTerminalRowColor : kConnectionsRowColor, r.selected, r.role, false, startup,
                r.name);
    }
    // Being a note, it leaves the lines below it without a fixed top.
    if (sidebar.no_agents_note) l.note(kNoAgentsNote, 12.0f);

    // The host's history or file changes end a remote workspace's list; the
    // rest describes the local workspace.
    if (sidebar.remote) {
        l.space(18);
        l.lines().push_back({.kind = Kind::HostHistory});
        // lines() returns an lvalue reference, so without the move the whole vector would be
        // copied.
        return std::move(l.lines());
    }

    l.space(18);
    for (const SavedTerminalRow& t : sidebar.saved_terminals) {
        l.label(t.name, {}, kTerminalRowColor, Target::SavedTerminal, t.profile, kSavedTerminalHover);
        // label() takes no startup flag, so it is set on the line just added. The label's height
        // of 20 points is exactly that of the two controls.
        l.lines().back().startup = t.startup;
    }

    l.space(18);
    l.heading(kHistoryHeading);
    l.note(kHistoryNote, 11.5f);
    for (const HistoryRow& h : sidebar.history)
        l.lines().push_back({.kind = Kind::Preview,
                             .target = Target::HistoryEntry,
                             .id = h.entry,
                             .text = h.title,
                             .detail = h.second_line,
                             .hover = h.hover,
                             .accent = kSettingsRowColor,
                             .height = kSidebarPreviewRowHeight});
    if (sidebar.history.empty()) l.note(kNoHistoryNote, 11.5f);

    l.space(18);
    l.heading(kLocalProcessModeHeading);
    l.note(kLocalProcessModeNote, 11.5f);
    l.space(16);
    return std::move(l.lines());
}

SavedTerminalControls saved_terminal_controls(ui::Rect line) {
    const float size = kSavedTerminalControlSize;
    // Both controls are placed from the right end: with right at 200 and the centre at 50, forget
    // spans 180 to 200 and, past the 4-point gap, startup spans 156 to 176, both from 40 down to
    // 60.
    const float top = line.center().y - size / 2;
    const ui::Rect forget{line.right - size, top, line.right, top + size};
    const float startup_right = forget.left - kSavedTerminalControlGap;
    return {{startup_right - size, top, startup_right, top + size}, forget};
}

AgentRowPlaces agent_row_places(ui::Rect line, bool status_dot, bool startup) {
    AgentRowPlaces p;
    p.frame = {line.left, line.top + kAgentRowOuterMargin, line.right, line.bottom - kAgentRowOuterMargin};
    const ui::Rect inner{p.frame.left + kAgentRowInnerX, p.frame.top + kAgentRowInnerY, p.frame.right - kAgentRowInnerX,
                         p.frame.bottom - kAgentRowInnerY};
    const float middle = inner.center().y;
    p.sprite = {inner.left, middle - kAgentRowSprite / 2, inner.left + kAgentRowSprite, middle + kAgentRowSprite / 2};
    float x = p.sprite.right + kAgentRowSpacing;
    // Without a dot this keeps zero width and x does not advance, so the name starts at 56
    // instead.
    p.dot = {x, middle - kAgentRowDot / 2, x, middle + kAgentRowDot / 2};
    if (status_dot) {
        p.dot.right = x + kAgentRowDot;
        x = p.dot.right + kAgentRowSpacing;
    }
    const float reserve = startup ? kAgentRowStartupReserve : 0.0f;
    // The right edge never falls left of x, so a line too narrow gives an empty text rectangle
    // instead of a negative width.
    p.text = {x, inner.top, std::max(inner.right - reserve, x), inner.bottom};
    p.startup = {inner.right, middle, inner.right, middle};
    if (startup)
        p.startup = {inner.right - kAgentRowStartupSize, middle - kAgentRowStartupSize / 2, inner.right,
                     middle + kAgentRowStartupSize / 2};
    return p;
}

std::vector<std::optional<float>> sidebar_line_tops(std::span<const SidebarLine> lines) {
    std::vector<std::optional<float>> tops;
    std::optional<float> y = 0.0f;
    for (const SidebarLine& line : lines) {
        // Pushed before the height is looked at, so the result has one entry per line and a note
        // still gets its own top, while later lines get none. A 12-point space and a 38-point row
        // give 0, 12 and, for the next line, 54.
        tops.push_back(y);
        if (!y) continue;
        if (line.kind == Kind::Note || line.kind == Kind::HostHistory) {
            y.reset();
            continue;
        }
        *y += line.height + (line.kind == Kind::Space ? 0.0f : kSidebarLineGap);
    }
    return tops;
}

std::optional<std::size_t> find_sidebar_line(std::span<const SidebarLine> lines, SidebarTarget target,
                                             std::uint64_t id, storage::GroupId room) {
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const SidebarLine& l = lines[i];
        // Ids overlap between targets: the application rows use 0, and a workspace shares its id
        // with its rooms. The room is compared only for Room, so other searches ignore that
        // argument.
        if (l.target == target && l.id == id && (target != Target::Room || l.room == room)) return i;
    }
    return std::nullopt;
}

}  // namespace vantoril::window
