// The terminal half of the desk service: terminal starts and their upkeep,
// the selected terminal desk's content and keyboard, and what workspace
// commands ask of terminal desks.
#include <imgui.h>

#include <string>
#include <utility>

#include "desks/view/desk_service.h"
#include "base/text.h"
#include "core/panel_helpers.h"
#include "storage/workspace_operations.h"
#include "ui/frame.h"
#include "desks/terminal_keys.h"
#include "desks/view/terminal_desk_content.h"
#include "workspace_net/remote_actions.h"

namespace vantoril::app {
namespace {

constexpr const char* kNoEditor = "Terminal desks are not reachable from here";

std::string_view bytes_text(std::span<const std::uint8_t> bytes) {
    return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

// The desk's position; past the end once it is gone, which the desk actions refuse.
std::size_t terminal_at(const window::DeskBoard& board, window::DeskId desk) {
    return board.terminal_position(desk).value_or(board.terminals.size());
}

}  // namespace

window::TerminalStartServices DeskService::terminal_services() const {
    return {installed_clis(), installer_running(), {session_keys_, nullptr}, tool_call_wake_};
}

std::vector<window::LocatedProvider> DeskService::located_providers() const {
    return window::located_providers(installed_clis());
}

window::CommandEffects& DeskService::command_effects(window::WorkspaceEditor& editor) {
    effects_editor_ = &editor;
    return *this;
}

void DeskService::receive_terminal_starts(window::WorkspaceEditor& editor) {
    window::receive_terminal_starts(board_, editor, editor.smoke_running);
}

void DeskService::terminal_desk_upkeep(window::WorkspaceEditor& editor) {
    window::poll_terminal_desks(board_);
    window::track_claude_terminal_sessions(board_, editor, std::chrono::steady_clock::now());
}

Result<void> DeskService::launch_terminal_agent(window::WorkspaceEditor& editor,
                                                const window::TerminalLaunchRequest& launch) {
    return window::launch_new_agent(board_, editor, terminal_services(), launch);
}

void DeskService::route_terminal_keyboard(ui::Frame& frame, window::WorkspaceEditor& editor,
                                          bool local_agent_window_open) {
    route_agent_composer_keys(frame, editor);
    window::WindowState& w = editor.window;
    if (window::window_holds_keyboard(w, local_agent_window_open)) return;
    if (!w.selected_terminal) {
        w.terminal_typing_active = false;
        return;
    }
    const std::optional<std::size_t> selected = board_.terminal_position(*w.selected_terminal);
    if (!selected) return;
    window::TerminalDeskState* desk = board_.terminals[*selected].state.get();
    if (!desk) return;
    if (!w.terminal_typing_active) {
        // Without the keyboard the desk still copies its armed selection.
        terminal::TerminalSelection& selection = desk->selection;
        if (selection.has_anchor && selection.has_end && window::take_copy_requests(frame.input())) {
            if (selection.text.empty()) selection.clear();
            else if (ImGui::GetCurrentContext()) ImGui::SetClipboardText(selection.text.c_str());
        }
        return;
    }
    const window::TerminalKeyboardOutcome outcome = window::route_keyboard_to_terminal(frame.input(), *desk);
    if (outcome.copy_text && ImGui::GetCurrentContext()) ImGui::SetClipboardText(outcome.copy_text->c_str());
    if (outcome.error) editor.status = *outcome.error;
}

bool DeskService::draw_terminal_inspector_panel(ui::Frame& frame, ui::Rect area, window::WorkspaceEditor& editor) {
    window::WindowState& w = editor.window;
    if (!w.selected_terminal) return false;
    const std::optional<std::size_t> found = board_.terminal_position(*w.selected_terminal);
    if (!found) {
        w.selected_terminal.reset();
        return false;
    }
    const std::size_t index = *found;
    window::TerminalDesk& desk = board_.terminals[index];
    if (!desk.state) return false;
    // The screen's scroll and selection live in the desk's own state, so a
    // newly selected desk never shows another's.
    window::TerminalDeskState& state = *desk.state;
    const storage::Settings& settings = editor.settings;
    const std::size_t workspace =
        storage::workspace_position(settings, desk.facts.workspace_id).value_or(settings.workspaces.size());

    window::view::TerminalDeskContentModel model;
    model.name = desk.facts.name;
    model.rename_draft = &state.rename_draft;
    if (!state.process) model.exit_text = "Process has exited";
    else if (state.process->exit_text) model.exit_text = *state.process->exit_text;
    model.provider = state.provider;
    model.account = &state.launch.account;
    model.accounts = window::launch_account_choices(settings, workspace, state.provider, account_email_);
    model.account_label = window::launch_account_label(settings, state.launch.account, account_email_);
    model.activity = &desk.facts.activity;
    if (workspace < settings.workspaces.size()) {
        model.rooms = settings.workspaces[workspace].groups;
        model.room = storage::room_position(settings.workspaces[workspace], desk.facts.room_id).value_or(0);
        model.room_free = window::collect_room_has_space_flags(settings.workspaces, settings.workspaces[workspace].id,
                                                               model.rooms.size(), editor.desks, editor.manager);
    }
    model.process = state.process.get();
    model.selection = &state.selection;
    model.line = &state.line;
    model.captured = &w.terminal_typing_active;
    model.terminal_id = desk.facts.terminal_id;
    model.workspace = desk.facts.workspace_id.value();
    model.history_id = state.launch.own_history ? state.launch.identity : 0;
    // A restart reopens the remembered conversation, or else the newest one of
    // the history folder.
    model.conversation_recorded = state.launch.last_session.has_value() || state.history_holds_conversation;
    model.desk = desk.facts.desk;
    model.chooser = &conversation_chooser_;
    model.saved_accounts = settings.accounts;
    const window::view::TerminalDeskContentActions acts = window::view::draw_terminal_desk_content(frame, area, model);

    if (acts.status) editor.status = *acts.status;
    if (acts.account_changed) window::save_terminal_profile_account(board_, editor, index);
    if (acts.close) {
        w.selected_terminal.reset();
        w.terminal_typing_active = false;
        return true;
    }
    if (acts.rename_cancel) state.rename_draft.reset();
    if (acts.rename_commit && state.rename_draft) commit_terminal_rename(editor, desk.facts.desk);
    if (acts.move_room && workspace < settings.workspaces.size()) {
        // The room change goes through the one command executor, as a viewer's would.
        const storage::Workspace& ws = settings.workspaces[workspace];
        workspace_net::TerminalAction::Metadata metadata;
        metadata.expected_name = desk.facts.name;
        metadata.name = desk.facts.name;
        metadata.expected_group = desk.facts.room_id.value();
        metadata.group = *acts.move_room < ws.group_ids.size() ? ws.group_ids[*acts.move_room].value() : 0;
        workspace_net::Action::Terminal command;
        command.terminal = desk.facts.terminal_id;
        command.action.value = metadata;
        const std::uint64_t workspace_id = ws.id.value();
        const DeskFacts current = facts();
        window::WorkspaceEditor command_editor = editor;
        command_editor.desks = {current.terminals, current.agents, current.pending_starts};
        window::CommandContext context{command_editor, command_effects(command_editor), false};
        const window::WorkspaceCommandOutcome outcome = window::execute_workspace_command(
            context, window::CommandCaller::LocalWindow, workspace_id, workspace_net::Action{std::move(command)});
        effects_editor_ = nullptr;
        if (outcome.kind != window::OutcomeClass::Applied) editor.status = window::display_form(outcome);
    }
    if (acts.list_conversations && workspace < settings.workspaces.size())
        conversation_chooser_ = window::ConversationChooser{
            desk.facts.desk, agents::list_workspace_claude_conversations(settings.workspaces[workspace].directory),
            std::nullopt};
    if (acts.adoption_cancel) conversation_chooser_.reset();
    if (acts.adopt) {
        if (auto moved = window::move_conversation_into_terminal(board_, editor, index, conversation_chooser_); !moved) {
            editor.status = moved.error();
        } else {
            conversation_chooser_.reset();
            editor.status.clear();
        }
    }
    if (acts.send_line) {
        if (auto sent = window::send_terminal_line(state); !sent) editor.status = sent.error();
    }
    if (acts.restart) {
        if (auto restarted = window::restart_terminal_desk(board_, editor, terminal_services(), index); !restarted)
            editor.status = restarted.error();
    }
    // Last: the desk is gone afterwards.
    if (acts.remove) {
        if (auto removed = window::remove_terminal_desk(board_, w, index); !removed) editor.status = removed.error();
    }
    return true;
}

// ---- workspace commands

Result<void> DeskService::launch_terminal(const window::TerminalLaunchRequest& request) {
    if (!effects_editor_) return fail(kNoEditor);
    return window::launch_new_agent(board_, *effects_editor_, terminal_services(), request);
}

Result<void> DeskService::restart_terminal_desk(window::DeskId desk) {
    if (!effects_editor_) return fail(kNoEditor);
    return window::restart_terminal_desk(board_, *effects_editor_, terminal_services(), terminal_at(board_, desk));
}

Result<void> DeskService::remove_terminal_desk(window::DeskId desk) {
    if (!effects_editor_) return fail(kNoEditor);
    return window::remove_terminal_desk(board_, effects_editor_->window, terminal_at(board_, desk));
}

Result<void> DeskService::write_terminal_input(window::DeskId desk, std::span<const std::uint8_t> bytes) {
    return window::write_terminal_desk_input(board_, terminal_at(board_, desk), bytes_text(bytes));
}

Result<void> DeskService::resize_terminal(window::DeskId desk, std::uint16_t rows, std::uint16_t cols) {
    return window::resize_terminal_desk(board_, terminal_at(board_, desk), rows, cols);
}

Result<void> DeskService::stop_terminal(window::DeskId desk) {
    return window::stop_terminal_desk(board_, terminal_at(board_, desk));
}

Result<void> DeskService::set_terminal_activity(window::DeskId desk, std::string value) {
    return window::set_terminal_desk_activity(board_, terminal_at(board_, desk), std::move(value));
}

Result<void> DeskService::rename_terminal(window::DeskId desk, std::string_view old_name, std::string_view new_name) {
    if (!effects_editor_) return fail(kNoEditor);
    return window::rename_agent(board_, *effects_editor_, window::RenameTarget::Terminal, terminal_at(board_, desk),
                                old_name, std::string(new_name));
}

// Each terminal desk keeps its own inline draft, so the desk view can edit it
// in place; its end goes through the one inline commit.
void DeskService::commit_terminal_rename(window::WorkspaceEditor& editor, window::DeskId desk) {
    const std::optional<std::size_t> index = board_.terminal_position(desk);
    if (!index || !board_.terminals[*index].state) return;
    window::TerminalDesk& entry = board_.terminals[*index];
    std::optional<std::string> draft = std::exchange(entry.state->rename_draft, std::nullopt);
    if (!draft) return;
    const window::InlineRenameTarget target{window::RenameTarget::Terminal, desk};
    std::optional<window::InlineAgentRename> rename = window::InlineAgentRename{target, entry.facts.name, *draft};
    window::commit_inline_agent_rename(board_, editor, rename, target, false, editor.status);
}

Result<void> DeskService::move_terminal(window::DeskId desk, storage::GroupId room) {
    return window::move_terminal_desk(board_, terminal_at(board_, desk), room);
}

}  // namespace vantoril::app

namespace vantoril::app {

Result<terminal::TerminalScreenCopy> DeskService::terminal_screen_copy(std::size_t desk, std::size_t offset) {
    if (desk >= board_.terminals.size() || !board_.terminals[desk].state ||
        !board_.terminals[desk].state->process)
        return fail("Terminal screen unavailable");
    return terminal::clone_terminal_screen_at(*board_.terminals[desk].state->process, offset);
}

}  // namespace vantoril::app
