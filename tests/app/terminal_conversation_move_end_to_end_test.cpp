// Moving a conversation into an exited Claude Code terminal of the real
// program's window: the real CLI (on the program's PATH) prints its version
// and ends; a conversation of the workspace in the CLI's own login is listed,
// chosen and moved into the terminal's own history, which the saved terminal
// then continues.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "agents/claude/claude_history.h"
#include "core/central_views.h"
#include "core/inspector_card.h"
#include "desks/view/terminal_desk_content.h"
#include "shell/window_chrome.h"
#include "storage/settings_json.h"
#include "support/files.h"
#include "support/peers.h"
#include "window_drive.h"

namespace vantoril {
namespace {

namespace fs = std::filesystem;
using test::click;
using test::kScreen;

class TerminalConversationMoveEndToEnd : public test::WindowDriveTest {};

TEST_F(TerminalConversationMoveEndToEnd, AChosenConversationMovesIntoTheExitedTerminal) {
    if (!test::require_peer(test::claude_cli.string())) return;
    fs::create_directories(home_ / "bin");
    // The CLI as the program finds it, noting when it has ended.
    test::write_file(home_ / "bin" / "claude", "#!/bin/sh\n\"" + test::claude_cli.string() +
                                                   "\" \"$@\"\necho ended > \"" + (root_ / "ended.txt").string() + "\"\n");
    fs::permissions(home_ / "bin" / "claude", fs::perms::owner_all);
    env_["PATH"] = (home_ / "bin").string() + ":/usr/bin:/bin";
    const fs::path project = home_ / "projects" / "harbour";
    fs::create_directories(project);
    const std::string id = "0123abcd-0000-4000-8000-00000000000a";
    const fs::path shared = home_ / ".claude" / "projects" / agents::claude_project_folder_name(project.string());
    test::write_file_with_folders(shared / (id + ".jsonl"),
                                  R"({"type":"user","message":{"role":"user","content":"fix the harbour crane"}})" "\n");
    // A saved Claude Code terminal with its own history that starts with the program.
    const std::string claude = (home_ / "bin" / "claude").string();
    seed_settings(R"({"version": 1, "workspaces": [{"name": "Harbour", "directory": ")" + project.string() +
                  R"(", "groups": ["Docks"]}], "profiles": [{"id": 41, "own_history": true, "name": "crane", )"
                  R"("workspace": 0, "group": 0, "executable": ")" +
                  claude + R"(", "args": ["--version"], "startup": true}]})");
    test::TextMeasure text;
    ASSERT_TRUE(text.ok());

    // The started terminal is the open desk. Its card: the name field (32
    // high), the process line, the account choice and two small lines, then
    // the move control; once listed, the choice there and the confirm row below.
    // The card is the selected terminal's inspector, on the right of the central area.
    const ui::Rect central = window::frame_layout(kScreen, false).central;
    const ui::Rect inspector =
        window::split_for_inspector(central, window::kTerminalInspectorWidth, window::kTerminalInspectorMinWidth)
            .inspector;
    const float font = text.font_size(), frame = font + 8.0f, gap = 6.0f, small = 11.0f;
    const float left = inspector.left + window::kPageMarginX + 14.0f;
    // The two history notes wrap in the inspector's width.
    const float wrap = inspector.width() - 2 * (window::kPageMarginX + 14.0f);
    float notes = 0;
    for (const std::string& note :
         {window::view::terminal_history_note(41), std::string(window::view::kNoConversationRecorded)})
        notes += std::round(text.wrapped_height(note, small, wrap) / small) * small + gap;
    const float top = inspector.top + window::kPageMarginY + 12.0f + 32.0f + gap + font + gap + frame + gap + notes;
    const ui::Vec2 list{left + (text.toolkit_width("Move a conversation into this terminal\u2026") + 18.0f) / 2,
                        top + frame / 2};
    const ui::Vec2 choices{left + 100.0f, top + frame / 2};
    const ui::Vec2 entry{left + 100.0f, top + frame / 2 + frame + 10.0f};
    const ui::Vec2 move{left + (text.toolkit_width("Move it here") + 18.0f) / 2, top + frame + gap + frame / 2};
    const std::string moved =
        fs::relative(root_ / "profile" / "data" / "terminal-history" / "claude" / "terminal-41" / (id + ".jsonl"),
                     root_)
            .string();
    test::Drive run = drive({test::wait_for_text("ended.txt", "ended", "exited"), click(list, "listed"),
                             click(choices, "opened"), click(entry, "chosen"), click(move, "moved"),
                             test::wait_for_text(moved, "fix the harbour crane", "in its history")},
                            "terminal-conversation-move");
    EXPECT_EQ(run.program_code, 0) << run.err;
    EXPECT_FALSE(fs::exists(shared / (id + ".jsonl"))) << "the conversation left the shared folder";
    auto saved = storage::read_settings(test::read_file(settings_file()));
    ASSERT_TRUE(saved) << saved.error();
    ASSERT_EQ(saved->profiles.size(), 1u);
    EXPECT_EQ(saved->profiles[0].last_session, id) << "the saved terminal continues the moved conversation";
}

}  // namespace
}  // namespace vantoril
