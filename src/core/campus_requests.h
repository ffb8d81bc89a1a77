#pragma once
// What a person asks of a campus, local or remote: the requests its view
// returns.
#include <cstdint>
#include <string>
#include <variant>

#include "core/campus_rows.h"

namespace vantoril::campus {

struct PlaceAgent {
    CampusRowKey row_id;
    std::uint64_t room = 0;
    std::uint32_t position = 0;
};
struct AssignWorkspaceManager {};
struct SwitchAccount {
    CampusRowKey row_id;
};
struct OpenAgent {
    CampusRowKey row_id;
};
struct OpenLaunchDialog {
    std::uint64_t room = 0;
};
struct LaunchProvider {
    std::uint64_t room = 0;
    std::uint8_t provider = 0;
};
struct SetRoomFrame {
    float x = 0, y = 0, width = 0, height = 0;  // frame space
    std::uint64_t room = 0;
};
struct RenameRoom {
    std::string name;
    std::uint64_t room = 0;
};
struct SetDeskCount {
    std::uint64_t room = 0;
    std::uint64_t desks = 0;
};
struct AssignRoomManager {
    std::uint64_t room = 0;
};
struct DeleteRoom {
    std::uint64_t room = 0;
};
struct ResetArrangement {};
// Opens the room window. The caller draws it and applies its presses (the
// local one is the shell's, above the campus), so the campus itself returns
// this instead of drawing the window.
struct EditRoom {
    std::uint64_t room = 0;
};
using CampusRequest = std::variant<PlaceAgent, AssignWorkspaceManager, SwitchAccount, OpenAgent, OpenLaunchDialog,
                                   LaunchProvider, SetRoomFrame, RenameRoom, SetDeskCount, AssignRoomManager,
                                   DeleteRoom, ResetArrangement, EditRoom>;

}  // namespace vantoril::campus
