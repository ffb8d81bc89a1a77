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
struct OpenWorkspaceManager {};
struct SelectAgent {
    CampusRowKey row_id;
};
struct OpenDesk {
    CampusRowKey row_id;
};
struct AddTerminal {
    std::uint64_t room = 0;
};
struct AddAgent {
    std::uint64_t room = 0;
    std::uint8_t provider = 0;
};
struct MoveRoom {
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
struct OpenRoomManager {
    std::uint64_t room = 0;
};
struct DeleteRoom {
    std::uint64_t room = 0;
};
struct ResetArrangement {};
struct EditRoom {
    std::uint64_t room = 0;  // opens the room window
};
using CampusRequest = std::variant<PlaceAgent, OpenWorkspaceManager, SelectAgent, OpenDesk, AddTerminal,
                                   AddAgent, MoveRoom, RenameRoom, SetDeskCount, OpenRoomManager,
                                   DeleteRoom, ResetArrangement, EditRoom>;

}  // namespace vantoril::campus
