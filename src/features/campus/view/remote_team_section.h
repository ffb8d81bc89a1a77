#pragma once
// The Team section of a remote workspace view: the host's campus drawn by
// the campus's own view with the collaboration editors on the workspace's
// graph, and beside it the host's own controls, the room list, the provider
// account for new agents, room creation, a room's window and the
// confirmation of a room's deletion. Everything the person does becomes a
// command for the host.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "commands/workspace_dialogs.h"
#include "core/campus_requests.h"
#include "core/remote_sections.h"
#include "features/campus/remote_team.h"

namespace vantoril::campus::view {

// Draws the host's terminals and launch form in the section's panel, at the
// cursor; handed in by the composition root.
using RemoteHostControls = std::function<void(window::RemoteSectionFrame& f)>;

std::unique_ptr<window::RemoteSectionView> make_remote_team_section(RemoteHostControls host_controls);

// The room window of the host's campus ("Room · <name>"), opened by a room's
// edit handle: the room by its identity and the name being edited.
struct RemoteRoomWindow {
    std::uint64_t group = 0;
    std::string name_edit;
    bool operator==(const RemoteRoomWindow&) const = default;
};
// The window of the room at position `room`, with its current name; none for
// a room outside the list.
std::optional<RemoteRoomWindow> open_remote_room_window(const RemoteCampusRooms& rooms, std::uint64_t room);
// The campus request of a press in the window of the room at position `room`.
std::optional<CampusRequest> room_window_request(window::RoomPopupRequest pressed, std::uint64_t room,
                                                 const std::string& name);
// Draws the open window while its room is listed and returns what was asked
// of the campus; `open` is reset when the window closes or its room is gone.
std::optional<CampusRequest> draw_remote_room_window(std::optional<RemoteRoomWindow>& open,
                                                     const RemoteCampusRooms& rooms);

}  // namespace vantoril::campus::view
