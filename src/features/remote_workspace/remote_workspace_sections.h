#pragma once
// The remote workspace page's state and rules, window-free: which section is
// shown, which host documents a frame asks for (at most once a second), how
// the commands of a frame are submitted and their receipts settled, and what
// the sections read of the host's documents.
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "applications/connection_records.h"
#include "applications/remote_connection_readers.h"
#include "core/remote_sections.h"
#include "desks/remote_console_model.h"
#include "base/result.h"
#include "document_sync/document_selector.h"
#include "document_sync/remote_documents.h"
#include "features/remote_workspace/remote_workspace_strip.h"
#include "json/value.h"
#include "workspace_net/remote_actions.h"

namespace vantoril::window {

inline constexpr std::size_t kMaxPendingMessages = 64;
inline constexpr std::string_view kDraftRetained = "Waiting for outstanding message receipts; your draft is retained";
inline constexpr std::string_view kAdministrationOff =
    "The host has disabled remote administration; viewing is available.";

// The section a strip tab shows; the campus tab shows the page's own section.
RemoteSection shown_section(const RemoteViewSelector& selector, const RemoteSessionView& view);

// The Workspace document's "administration": true, false, or none when unknown.
std::optional<bool> remote_administration(const json::Value* workspace);

// The documents a frame of `section` asks for, in order.
std::vector<document_sync::Document> remote_documents_to_request(RemoteSection section, const RemoteSessionView& view);
// The parts a section is drawn from, in order (Terminals is the page's own).
std::vector<RemotePart> remote_section_parts(RemoteSection section);
// True (and the time becomes `now`) when connected and the last request lies a whole second back or never was.
bool remote_refresh_due(std::optional<RemoteClock::time_point>& last, RemoteClock::time_point now, bool connected);
// When due, asks for each of `documents` in order. A request the link refuses
// (a full queue, say) is dropped: the next refresh asks again. `refused`, when
// given, gets the JSON text of each refused selector of this round.
bool refresh_remote_documents(std::optional<RemoteClock::time_point>& last, RemoteClock::time_point now,
                              bool connected, const std::vector<document_sync::Document>& documents,
                              const std::function<Result<void>(const document_sync::Document&)>& request,
                              std::set<std::string>* refused = nullptr);


// The frame's actions, in order: a message while 64 wait for receipts is kept
// back (and its draft with it); every other goes to `submit`.
void submit_remote_actions(RemoteSessionView& view, std::vector<workspace_net::Action> actions,
                           const std::function<Result<std::string>(const workspace_net::Action&)>& submit);
// Final receipts settle pending messages; a message the host did not take goes
// back into its agent's composer when that is empty.
void process_remote_receipts(RemoteSessionView& view,
                             const std::map<std::string, document_sync::RemoteCommandEntry>& commands);

struct RemoteStatusLine {
    std::string text;
    bool error = false;
};
// Records that the command `id` was sent from the section being drawn.
void remember_command_section(RemoteSessionView& view, const Result<std::string>& id);
// One line per command entry sent from the view's drawing section (or from no
// known section), then the refusals of the documents the section shows
// (`shown`), then the view's error.
std::vector<RemoteStatusLine> remote_status_lines(const document_sync::RemoteDocumentsSnapshot& snapshot,
                                                  const RemoteSessionView& view,
                                                  const std::vector<document_sync::Document>& shown);
std::string_view receipt_outcome_name(document_sync::ReceiptState outcome);

// What the list sections show of the host's documents.
struct RemoteListLine {
    std::uint64_t id = 0;
    std::string title;
    std::string detail;
};
std::vector<RemoteListLine> remote_task_lines(const json::Value* manager);
std::vector<RemoteListLine> remote_manager_lines(const json::Value* manager);
std::vector<RemoteListLine> remote_agent_lines(const json::Value* manager);
// The plans: the Plans document's "plans", else the Manager document's.
std::vector<RemoteListLine> remote_plan_lines(const json::Value* plans, const json::Value* manager);

// The host's "connections" document's readers, shared with the connections page.
using applications::read_remote_connection_events_value;
using applications::read_remote_connections_array;
using applications::read_remote_connections_value;
std::vector<RemoteListLine> remote_connection_lines(const json::Value* document);

// A plugin panel as the Plugin document gives it.
struct RemotePluginPanel {
    std::string title = "plugin";
    std::optional<json::Value> view;
    std::string error;
    bool busy = false;
};
RemotePluginPanel read_remote_plugin_panel(const json::Value* document, const std::string* refusal);
inline constexpr std::string_view kPluginViewAwaited = "Waiting for the plugin's view from the host\u2026";



// The transcript rows of a Conversation document: (who, text).
std::vector<std::pair<std::string, std::string>> remote_transcript_rows(const json::Value* conversation);


}  // namespace vantoril::window
