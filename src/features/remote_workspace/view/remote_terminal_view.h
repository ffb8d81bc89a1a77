#pragma once
// The Terminals section of a remote workspace: the host's terminals to choose
// from, the chosen one's name and room, activity, line, size and process
// controls, and its screen replayed from the host's Terminal document. A click
// on the screen gives it the keyboard; every operation is a Terminal command
// for the host.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/result.h"
#include "desks/remote_choices.h"
#include "features/remote_workspace/remote_terminals.h"
#include "features/remote_workspace/remote_waiting_lines.h"
#include "json/value.h"
#include "document_sync/remote_messages.h"
#include "terminal/view/terminal_view.h"
#include "workspace_net/remote_actions.h"

namespace vantoril::ui {
class Frame;
}
namespace vantoril::document_sync {
class ViewerLink;
}

namespace vantoril::window::view {

struct RemoteTerminalsInput {
    const json::Value* workspace = nullptr;  // the host's Workspace document
    // The Terminal document of a terminal at a scroll offset, while the client holds it.
    std::function<std::shared_ptr<const json::Value>(std::uint64_t terminal, std::uint64_t scroll)> terminal_document;
    // The state a command identity's receipt reports (a refusal reads Refused); none while there is none.
    std::function<std::optional<document_sync::ReceiptState>(std::string_view id)> receipt;
    // Submits a command at once: its identity, or the refusal sentence.
    std::function<Result<std::string>(const workspace_net::Action&)> submit;
    bool connected = false;
    bool administration = false;  // connected, and the host allows remote administration
    // The link the line input's microphone control records over (the host transcribes).
    document_sync::ViewerLink* viewer = nullptr;
    std::uint64_t host_workspace = 0;  // the host's workspace id
};

struct RemoteTerminalsOutcome {
    std::optional<std::string> error;  // for the view's error line
    std::optional<std::string> status;
    bool refresh = false;  // ask the host for documents at once
};

// Kept by the remote workspace view while it lives.
struct RemoteTerminalsSection {
    std::map<std::uint64_t, RemoteTerminalState> terminals;  // by terminal (agent) id
    std::optional<std::uint64_t> selected;
    std::map<std::uint64_t, TerminalMetadataDraft> drafts;
    std::map<std::uint64_t, terminal::TerminalSelection> selections;
    // The lines waiting for their receipts, kept in `waiting_file` (in memory
    // only without one); read when the section first draws a link, whose
    // waiting lines then come back into their fields.
    std::optional<std::filesystem::path> waiting_file = waiting_lines_path();
    WaitingLines waiting;
    bool waiting_read = false;
    bool waiting_unreadable = false;  // the file is left as it is
    std::optional<std::string> waiting_restored_for;  // the link whose lines came back

    // The document the section reads this frame: the chosen terminal at its scroll offset.
    std::optional<std::pair<std::uint64_t, std::uint64_t>> wanted_document() const;
    // Before the frame's widgets: the focused screen takes the frame's keyboard.
    // Fails with the refusal of the write.
    Result<void> route_keyboard(ui::EventList& events);
};

// The host's terminals, one selectable label each; true when one was chosen.
bool draw_remote_terminal_choices(const std::vector<RemoteTerminalChoice>& choices,
                                  std::optional<std::uint64_t>& selected);
// "Restart terminal" and "Remove stopped terminal" of a stopped terminal,
// enabled while connected with administration.
void draw_remote_terminal_buttons(bool connected, bool administration, std::vector<workspace_net::Action>& actions,
                                  std::uint64_t terminal);

// The host's terminal seen from this viewer, painted like a local desk: fails
// with "Waiting for terminal screen" until a screen copy arrived, or with the
// refusal of a wheel report.
Result<void> remote_terminal_view(ui::Frame& frame, RemoteTerminalState& state, float height, bool& captured,
                                  terminal::TerminalSelection& selection);

// Draws the section; queued commands go into `actions`, which the view sends at
// the end of the frame.
RemoteTerminalsOutcome draw_remote_terminals_section(ui::Frame& frame, RemoteTerminalsSection& section,
                                                     const RemoteTerminalsInput& input,
                                                     std::vector<workspace_net::Action>& actions);

}  // namespace vantoril::window::view
