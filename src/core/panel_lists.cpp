#include "core/panel_lists.h"

#include <algorithm>

#include "storage/workspace_operations.h"

namespace vantoril::window {

bool room_name_matches(const WorkspaceRoom& room, std::uint64_t workspace_id, std::string_view name) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    return room.workspace_id == workspace_id && room.name.size() == name.size() &&
           std::equal(room.name.begin(), room.name.end(), name.begin(),
                      [&](char a, char b) { return lower(a) == lower(b); });
}

}  // namespace vantoril::window
