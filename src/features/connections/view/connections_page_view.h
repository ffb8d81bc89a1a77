#pragma once
// The application connections page of a workspace of this desktop: status
// lines, the host card, the manual form, one card per connection with its
// pairing form, lifecycle and access controls, and the recent outcomes.
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "features/connections/connections_page.h"
#include "features/connections/desktop_owner.h"
#include "features/connections/remote_connections_page.h"
#include "ui/geometry.h"

namespace vantoril::ui {
class Frame;
}

namespace vantoril::connections::view {

// Where the page put its controls in the last drawing, by name: "add", "pair:<id>",
// "<label>:<id>" for a card's controls, a form input's label for its field,
// "id:<id>" for a card's connection ID.
struct ConnectionsPageLayout {
    std::map<std::string, ui::Rect> controls;
};

struct ConnectionsPageInput {
    DesktopOwner* owner = nullptr;  // the local page's; the remote page has none
    ConnectionsPageState* state = nullptr;
    std::uint64_t workspace_id = 0;  // 0: no workspace is selected
    std::vector<WorkspaceAgentChoice> agents;
    ConnectionsPageLayout* layout = nullptr;  // filled when given
};

void application_connections_page(ui::Frame& frame, ui::Rect area, const ConnectionsPageInput& input);
// The same page inside the current window for a workspace another computer
// shares: drawn from the host's document, its controls append commands.
void remote_application_connections_page(ui::Frame& frame, const ConnectionsPageInput& input, RemoteConnectionsPage& page);

}  // namespace vantoril::connections::view
