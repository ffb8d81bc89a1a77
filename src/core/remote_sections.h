#pragma once
// The sections of an open remote workspace, drawn by the features that own
// the same pages locally: the remote workspace page hands each part a frame
// with the host's documents, the link's state and the page's shared state,
// and sends the commands the parts append, in order, after the frame.
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "document_sync/document_selector.h"
#include "document_sync/remote_documents.h"
#include "json/value.h"
#include "base/geometry.h"
#include "base/result.h"
#include "workspace_net/remote_actions.h"

namespace vantoril::ui {
class Frame;
}

namespace vantoril::document_sync {
class ViewerLink;
}

namespace vantoril::window {

enum class RemoteSection : std::uint8_t {
    Team = 0, Tasks = 1, Managers = 2, Plans = 3, Conversation = 4, Connections = 5, WorkspaceSettings = 6,
    Terminals = 7, Plugin = 8
};

// The parts a section is drawn from, in the order the page draws them. The
// Conversation section is its history, the page's row of agents, the agent
// card and the console; every other section is one part. SidebarHistory is
// no section's: the window's sidebar draws it below the host's team, the
// History / File changes switch and what it chose.
enum class RemotePart : std::uint8_t {
    Team, Tasks, Managers, Plans, ConversationHistory, AgentCard, Console, Connections, WorkspaceSettings, Plugin,
    SidebarHistory
};

using RemoteClock = std::chrono::steady_clock;

// The title row of the open remote workspace's window, above its view.
inline constexpr float kRemoteWindowTitleHeight = 28.0f;

struct PendingMessage {
    std::uint64_t agent = 0;
    std::string text;
};

// The page's state for one viewer link that its parts share; a new link
// starts it over. The section views keep their own drafts.
struct RemoteSessionView {
    RemoteSection section = RemoteSection::Team;  // on the campus tab
    // A section a part asks the page to show next frame (the page moves the
    // strip to the tab that shows it).
    std::optional<RemoteSection> pending_section;
    std::optional<std::uint64_t> selected_agent;
    std::optional<std::uint64_t> selected_plugin;
    std::optional<std::uint64_t> selected_terminal;  // a part asks the Terminals section to show it
    std::optional<std::uint64_t> terminal_room;      // room preselected for a new terminal
    std::optional<std::uint64_t> host_account;       // provider account for agents started from the campus
    std::optional<std::string> pending_plan;         // plan name the Plans section opens
    std::optional<std::uint64_t> open_task;          // task the Tasks section selects
    // The Managers section's room filter, set by the campus: none (not asked),
    // or the room (none inside: the whole workspace). The Managers part takes it.
    std::optional<std::optional<std::uint64_t>> managers_room;
    std::optional<std::uint64_t> managers_agent;  // the Managers section's selected agent (its Provider is asked)
    std::optional<std::string> folder_browse;     // folder listed for the project folder
    bool file_changes = false;                    // the History / File changes switch shows "File changes"
    // The session of a conversation resumed from the history, until the host
    // lists its active agent, which the view then selects.
    std::optional<std::string> pending_session;
    bool open_provider_state = false;             // open the agent's "Provider state" once
    bool diagnostics = false;                     // also ask for the agent's Diagnostics document
    std::optional<document_sync::Document::Terminal> terminal;  // the Terminals section's, at its offset
    std::optional<RemoteClock::time_point> page_refresh;  // none: ask for the documents at the next frame
    std::set<std::string> page_refused;  // selectors (JSON text) the link refused in that round
    std::string error_text;
    std::map<std::uint64_t, std::string> composers;          // by agent
    std::map<std::string, PendingMessage> pending_messages;  // by command id
    std::map<std::string, std::string> pending_approvals;    // answer command id -> remote_approval_key
    // The section being drawn, and the section each command was sent from:
    // a section's status lines show its own commands' outcomes.
    RemoteSection drawing_section = RemoteSection::Team;
    std::map<std::string, RemoteSection> command_sections;  // by command id
    std::function<void(ui::Frame&)> route_keys;  // a part's keys, taken before the toolkit is fed
};

// The host's id of the workspace in its Workspace document; 0 when it has none.
inline std::uint64_t remote_workspace_id(const json::Value* document) {
    const json::Value* w = document && document->is_object() ? document->find("workspace") : nullptr;
    const json::Value* id = w && w->is_object() ? w->find("id") : nullptr;
    return id && id->kind() == json::Kind::Unsigned ? id->as_u64() : 0;
}

// What one part works with in one frame.
struct RemoteSectionFrame {
    ui::Frame& frame;
    Rect area;  // the section's area; parts draw into the page's panel window there
    const document_sync::RemoteDocumentsSnapshot& snapshot;
    document_sync::ViewerLink* viewer = nullptr;  // null: no link
    std::string_view workspace_key;               // the remote workspace's key
    const json::Value* workspace = nullptr;       // the Workspace document
    const json::Value* manager = nullptr;         // the Manager document
    bool connected = false;
    bool allowed = false;  // connected, and the host allows administration
    RemoteSessionView& session;
    std::vector<workspace_net::Action>& actions;  // sent in order once the frame is drawn
    // Sends one command at once, for a part that acts on whether it was sent;
    // the command identity, or why it was not sent.
    std::function<Result<std::string>(const workspace_net::Action&)> send;

    const json::Value* find(const document_sync::Document& selector) const { return snapshot.find(selector); }
    std::uint64_t workspace_id() const { return remote_workspace_id(workspace); }
    // The document's shared handle: unchanged while the host's document is.
    std::shared_ptr<const json::Value> handle(const document_sync::Document& selector) const {
        auto it = snapshot.documents.find(encode_document_selector_json(selector));
        return it == snapshot.documents.end() ? nullptr : it->second;
    }
    // Shows `section` (and the tab that holds it) and asks for its documents at once.
    void go_to(RemoteSection section) const {
        session.pending_section = section;
        session.page_refresh.reset();
    }
    void refresh_now() const { session.page_refresh.reset(); }
};

// A feature's view of some parts for one viewer link; it keeps its own
// drafts and page state, and the page makes a new one for each new link.
class RemoteSectionView {
public:
    virtual ~RemoteSectionView() = default;
    virtual std::vector<RemotePart> parts() const = 0;
    // The documents a frame that shows `part` asks for, beyond the page's own
    // (Workspace, Manager, and the selected agent's Provider and Approvals).
    virtual std::vector<document_sync::Document> documents(RemotePart part, const RemoteSessionView& session) const {
        (void)part;
        (void)session;
        return {};
    }
    virtual void draw(RemotePart part, RemoteSectionFrame& f) = 0;
};

using RemoteSectionMaker = std::function<std::unique_ptr<RemoteSectionView>()>;

}  // namespace vantoril::window
