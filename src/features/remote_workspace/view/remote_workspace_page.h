#pragma once
// The open remote workspace in the window: the strip at the top of the
// window and, below, the view its selector names, drawn from the documents
// the host synchronised; the commands the person asks for go to the host.
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "core/campus_requests.h"
#include "core/inspector_card.h"
#include "core/remote_sections.h"
#include "json/value.h"

#include "ui/color.h"
#include "ui/geometry.h"
#include "features/remote_workspace/peer_service.h"
#include "features/remote_workspace/remote_workspace_document.h"
#include "features/remote_workspace/remote_workspace_sections.h"
#include "features/remote_workspace/remote_strip_notices.h"
#include "features/remote_workspace/remote_workspace_strip.h"
#include "features/remote_workspace/view/remote_terminal_view.h"
#include "features/remote_workspace/view/remote_workspace_view.h"
#include "workspace_net/remote_actions.h"
#include "document_sync/viewer_link.h"

struct ImDrawList;

namespace vantoril::ui {
class Frame;
class WindowControl;
}  // namespace vantoril::ui

namespace vantoril::app {

// The active viewer link as the page uses it.
struct RemoteWorkspaceLink {
    document_sync::ViewerLink* viewer = nullptr;
    std::uint64_t serial = 0;  // each new link of the service has its own
    std::string key;           // the remote workspace's row key
    std::span<const window::NamedTab> tabs;  // the workspace's own view tabs
};

// A campus request turned into what the viewer does: a command for the host,
// or the text that says why nothing is sent.
struct RemoteCampusOutcome {
    std::optional<workspace_net::Action> command;
    std::string status;
};
RemoteCampusOutcome remote_campus_command(const campus::CampusRequest& request, const json::Value& document,
                                          std::span<const std::uint64_t> group_ids);

// Draws the host's campus on `canvas`, its memory keys under `memory`, and
// returns what the person asked of it; the composition root hands in the
// campus's own view. None: the campus is not drawn.
using DrawRemoteCampus = std::function<std::optional<campus::CampusRequest>(
    ui::Frame& frame, ui::Rect canvas, std::size_t memory, const window::RemoteCampus& campus)>;

// The window host's focus fields of one remote workspace's view. The view
// values 4 (an agent's conversation) and 7 (a terminal) set from outside are
// requests to focus one; a request lives one frame in `remote_view`.
inline constexpr std::uint8_t kRemoteFocusAgent = static_cast<std::uint8_t>(window::RemoteSection::Conversation);
inline constexpr std::uint8_t kRemoteFocusTerminal = static_cast<std::uint8_t>(window::RemoteSection::Terminals);
struct RemoteWindowFocus {
    std::uint8_t remote_view = 0;
    std::uint8_t previous_view = 0;  // before the last focus request
    std::optional<std::uint8_t> pending_focus;  // the request taken out of `remote_view`, until the view takes it
    std::optional<std::chrono::steady_clock::time_point> focus_timer;
    // The remote agent inspector at the view's right: open for the agent it
    // was opened for, until its close tab is clicked or another agent is picked.
    bool inspector_open = false;
    std::optional<std::uint64_t> inspected_agent;
    float inspector_width = window::kChatInspectorWidth;
};
// The host's step of a frame: a request in `remote_view` becomes the pending
// focus and the view goes back to what it was; any other value is remembered
// as the previous one. Returns the pending focus handed to the view.
std::optional<std::uint8_t> take_remote_focus_request(RemoteWindowFocus& focus);

// The inspector of `selected` (the agent the view shows) opens when another
// agent becomes the one shown, or on `requested` (a focus request for an
// agent); true while it is open for the agent shown.
bool remote_inspector_shown(RemoteWindowFocus& state, std::optional<std::uint64_t> selected, bool requested);

// The body split for the inspector at the kept `width`: in a narrow body the
// inspector takes no more than half, down to its least width, so that the
// page beside it stays readable; the kept width comes back as the body grows.
window::InspectorSplit remote_inspector_split(ui::Rect body, float width);

// The inspector's side panel in `panel`: its background, `content` drawn
// within its margins, the close tab over its left edge (a click closes the
// inspector in `state`), and the grip on that edge, which resizes `state`'s width.
inline constexpr float kRemoteInspectorMarginX = 14.0f;
inline constexpr float kRemoteInspectorMarginY = 12.0f;
// The background behind the content and its margins: a gradient from #080809
// tinted 6 % toward the violet accent at the top to #050505 at the bottom, and
// a 2-point rail down the left edge from the strong line colour to the line colour.
inline constexpr ui::Color32 kRemoteInspectorTop = ui::Color32::rgb(0x080809);
inline constexpr ui::Color32 kRemoteInspectorBottom = ui::Color32::rgb(0x050505);
void paint_remote_inspector_background(ImDrawList& painter, ui::Rect panel);
void draw_remote_inspector_panel(ui::Frame& frame, ui::Rect panel, RemoteWindowFocus& state,
                                 const std::function<void()>& content);

// The body beside the inspector: the view above, the notification strip
// along the bottom (78 points, at most half the body).
inline constexpr float kRemoteStripHeight = 78.0f;
struct RemoteBodyAreas {
    ui::Rect center;
    ui::Rect strip;
};
RemoteBodyAreas remote_body_areas(ui::Rect page);

// A page of the view (any tab but the campus's) scrolls in its area, laid
// out at least 64 x 64 points; `content` draws it in the rectangle it gets.
inline constexpr float kRemotePageMinScrolled = 64.0f;
bool remote_view_shows_page(const window::RemoteViewSelector& selector);
void draw_remote_page_scroll_area(ui::Rect area, const std::function<void(ui::Rect)>& content);

// What the body's notification strip shows in one frame, and what the person
// clicked on it (indices into the notices).
struct RemoteStripModel {
    std::span<const window::Notice> notices;
    std::size_t running_terminals = 0;
    std::size_t live_agents = 0;
    std::size_t need_input = 0;
    bool expanded = false;
};
struct RemoteStripClicks {
    bool toggle = false;
    std::optional<std::pair<std::size_t, std::string>> answer;  // the card and the choice
    std::optional<std::size_t> open_source;
    std::optional<std::size_t> card_body;
    std::optional<std::size_t> dismiss;
};
// Updates and draws the strip in `place`; the composition root hands in the
// window's own strip, so that the remote body's strip is the local one's.
using UpdateRemoteStrip =
    std::function<RemoteStripClicks(ui::Frame& frame, ui::Rect place, const RemoteStripModel& model)>;

class RemoteWorkspacePage {
public:
    // `makers` make the features' views of the sections for each new link;
    // a part no view draws is drawn by the page's own plain form.
    explicit RemoteWorkspacePage(DrawRemoteCampus draw_campus, std::vector<window::RemoteSectionMaker> makers = {},
                                 UpdateRemoteStrip update_strip = {})
        : draw_campus_(std::move(draw_campus)), makers_(std::move(makers)), update_strip_(std::move(update_strip)) {}

    // True when the person closed the view. The strip lies at the top of the
    // main window; the rest is drawn in the window "Remote · <name>" over
    // `central`. The view takes `state`'s pending focus (resets it) once it
    // showed it; `state` keeps the agent inspector's place.
    bool draw(ui::Frame& frame, ui::Rect strip, ui::Rect central, ui::WindowControl& window,
              const RemoteWorkspaceLink& link, RemoteWindowFocus& state);
    // Before the frame's widgets: a focused host terminal takes the frame's keyboard.
    void route_keyboard(ui::Frame& frame);
    // The workspace document the page last drew for the link `key`; null for another link.
    std::shared_ptr<const json::Value> workspace_document(const std::string& key) const {
        return key == key_ ? workspace_handle_ : nullptr;
    }
    // A member of the host's team picked outside the page (the sidebar): the
    // next frame shows the agent or the terminal, or, with administration,
    // brings a kept agent back on the host.
    struct TeamPick {
        // KeptStartup: a kept agent's startup marker, asking for `enabled`.
        enum class Kind : std::uint8_t { Agent, Terminal, KeptAgent, KeptStartup } kind = Kind::Agent;
        std::uint64_t id = 0;
        std::string expected_profile;  // a kept agent's
        bool enabled = false;
    };
    void choose_team_member(TeamPick pick) { team_pick_ = std::move(pick); }
    // The host's History / File changes switch and what it chose, drawn at the
    // cursor `width` wide by the window's sidebar below the host's team, for
    // the link `key`; nothing before the page drew that link.
    void draw_sidebar_history(ui::Frame& frame, document_sync::ViewerLink* viewer, const std::string& key,
                              float width);
    // The agent the view has selected; none while it shows no agent.
    std::optional<std::uint64_t> selected_agent() const { return session_.selected_agent; }
    // The window host's state of the remote workspace `key`, made on first use.
    RemoteWindowFocus& focus_state(const std::string& key) { return focus_[key]; }
    // A pick of an agent or a terminal becomes the host's focus request.
    void take_team_pick_into(RemoteWindowFocus& focus);

private:
    struct Frame;
    // The inspected agent's panel on the right, the view in the rest.
    void draw_remote_workspace_body(Frame& f, ui::Rect body, window::RemoteSection section, RemoteWindowFocus& state);
    void draw_remote_workspace_center(Frame& f, ui::Rect area, window::RemoteSection section);
    void draw_remote_workspace_view(Frame& f, ui::Rect area, window::RemoteSection section);
    // The host's waiting requests and task notices in `place`, and their clicks.
    void update_notification_strip(Frame& f, ui::Rect place);
    void draw_team(Frame& f, ui::Rect area);
    void draw_section(Frame& f, ui::Rect area, window::RemoteSection section);
    // The page's own form of a part no feature's view draws.
    void draw_plain_part(Frame& f, window::RemotePart part);
    void draw_remote_agent_choices(Frame& f);
    void take_pending_section();
    // One command to the host, refused here while the link is down or the
    // host does not allow administration.
    static Result<std::string> send_command(document_sync::ViewerLink* viewer, bool allowed,
                                            const workspace_net::Action& action);
    // A part's way to send at once: its outcome's lines are the drawn section's.
    std::function<Result<std::string>(const workspace_net::Action&)> part_sender(document_sync::ViewerLink* viewer,
                                                                                 bool allowed);
    std::vector<window::RemoteSectionView*> views_of(window::RemotePart part);

    DrawRemoteCampus draw_campus_;
    std::vector<window::RemoteSectionMaker> makers_;
    UpdateRemoteStrip update_strip_;
    std::vector<std::unique_ptr<window::RemoteSectionView>> views_;  // this link's
    std::string key_;
    std::uint64_t serial_ = 0;
    window::RemoteWorkspaceView view_;
    window::view::RemoteWorkspaceViewState controls_;
    window::RemoteSessionView session_;
    window::view::RemoteTerminalsSection terminals_;
    window::view::RemoteWorkspaceViewState launch_;  // the Terminals section's launch form
    bool terminals_shown_ = false;  // the last frame drew the Terminals section
    std::shared_ptr<const json::Value> workspace_handle_;
    bool workspace_shown_ = false;  // this link's workspace was drawn (said once on standard error)
    std::map<std::uint64_t, std::string> room_names_;  // rename drafts, by room id
    std::string new_room_name_;
    std::optional<TeamPick> team_pick_;
    bool inspect_asked_ = false;  // the agent was picked this frame: its inspector opens again
    std::optional<std::uint64_t> focus_agent_, focus_terminal_;  // what a focus request shows
    std::map<std::string, RemoteWindowFocus> focus_;               // by the connection's key
    // The plain console's documents, each read once per handle.
    workspace_net::DocumentReading<workspace_net::ManagerDocument> manager_;
    std::map<std::uint64_t, workspace_net::DocumentReading<workspace_net::ProviderDocument>> providers_;
    std::map<std::uint64_t, workspace_net::DocumentReading<workspace_net::ApprovalsDocument>> approvals_;
    workspace_net::DocumentReading<workspace_net::NotificationsDocument> notifications_;
    window::RemoteStripNotices strip_;
};

// The command a pick of a kept agent sends the host while it allows
// administration: `saved_agent` to bring it back, `agent_startup` from its
// startup marker; none for an agent or a terminal, or without administration.
std::optional<workspace_net::Action> team_pick_command(const RemoteWorkspacePage::TeamPick& pick, bool administration);

// The window host: the open remote workspace's focus step, then its window
// "Remote · <name>" (identifier "remote-workspace") with the view in it; the
// person closing the view closes it in the window (its link keeps running).
void draw_remote_workspace_window(RemoteWorkspacePage& page, PeerService& peer, ui::Frame& frame, ui::Rect strip,
                                  ui::Rect central, ui::WindowControl& window,
                                  std::span<const window::NamedTab> tabs);

}  // namespace vantoril::app
