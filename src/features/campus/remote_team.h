#pragma once
// A host's campus in a remote workspace view, window-free: the rooms and
// desks of the host's Workspace document's record, and what a campus request
// becomes there: a command for the host, a section to show, or the text that
// says why nothing is sent.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/campus_requests.h"
#include "core/campus_rows.h"
#include "base/result.h"
#include "core/remote_sections.h"
#include "json/value.h"
#include "storage/settings.h"
#include "workspace_net/remote_actions.h"
#include "workspace_net/remote_documents.h"

namespace vantoril::campus {

inline constexpr std::string_view kRemoteRoomAdministrationUnavailable = "Host room administration is unavailable";
inline constexpr std::string_view kRemoteAgentPlacementUnavailable =
    "Rebuild and reopen the host to move agents remotely.";
inline constexpr std::string_view kDefaultProviderAccount = "Default provider account";

// One campus entry of the host: its id and who sits at the desk.
struct RemoteCampusEntry {
    std::uint64_t id = 0;
    std::optional<std::uint64_t> agent;
    std::optional<std::uint64_t> terminal;
};

struct RemoteCampusRooms {
    std::vector<std::uint64_t> group_ids;
    std::vector<std::string> room_names;
    std::vector<std::uint64_t> seats;
    std::map<std::uint64_t, storage::RoomFrame> room_frames;  // by room position
    Rosters rosters;                                          // one list per room
    std::map<CampusRowKey, RemoteCampusEntry> entries;        // the entry behind each desk
};

// The host's Workspace document as the Team section reads it: its record
// (whose "campus" entries read one by one) without "providers", which
// remote_team_providers reads entry by entry.
Result<workspace_net::WorkspaceDocument> read_remote_team_document(const json::Value& document);
// The campus's provider menu from the document's "providers": (campus
// position, available) for each entry that names a provider, in the host's
// order; available only when the host says so, the viewer is connected and
// the host allows administration.
std::vector<std::pair<std::uint8_t, bool>> remote_team_providers(const json::Value& document, bool connected,
                                                                  bool administration);

// The document's rooms (the workspace's "group_ids" and "groups", paired up
// to the shorter list) and the desks of its "campus" entries, room by room.
RemoteCampusRooms read_remote_campus_rooms(const workspace_net::WorkspaceDocument& document);

struct RemoteAccountChoice {
    std::optional<std::uint64_t> id;  // none: the default account
    std::string label;
};
// "Default provider account", then the document's "accounts", labelled by
// their "name" (else "Account").
std::vector<RemoteAccountChoice> remote_account_choices(const workspace_net::WorkspaceDocument& document);
// "Account <id>" when an account is chosen, else `fallback`.
std::string format_account_fallback_label(const std::optional<std::uint64_t>& account, std::string_view fallback);

// A room whose deletion waits for the person's confirmation, with the
// document revision at the time of the request.
struct RemoteRoomDeletion {
    std::uint64_t room = 0;
    std::string revision;
    bool operator==(const RemoteRoomDeletion&) const = default;
};

// What one campus request works with.
struct RemoteTeamContext {
    const workspace_net::WorkspaceDocument& document;
    const RemoteCampusRooms& rooms;
    bool allowed = false;  // connected, and the host allows administration
    window::RemoteSessionView& session;
    std::optional<RemoteRoomDeletion>& room_delete;
    std::vector<workspace_net::Action>& actions;
};

// Carries out one request of the remote campus: appends the command it
// sends, moves the session to the section it opens, or sets the session's
// error text.
void apply_remote_campus_request(const CampusRequest& request, RemoteTeamContext& context);

// The commands of the Team section's own controls.
workspace_net::Action remote_create_room_action(const workspace_net::WorkspaceDocument& document, std::string name);
workspace_net::Action remote_delete_room_action(const RemoteRoomDeletion& deletion);
workspace_net::Action remote_rename_room_action(const workspace_net::WorkspaceDocument& document, std::uint64_t room,
                                                std::string name);

}  // namespace vantoril::campus
