// Which controls a terminal desk offers for moving a conversation into it.
#include "desks/view/terminal_desk_content.h"

#include <gtest/gtest.h>

namespace vantoril::window::view {
namespace {

using providers::ProviderCli;

// Runs adoption_view over a table of terminal states and checks two answers for each: which
// adoption controls are offered, and whether the move may go ahead. The early rows break one
// condition at a time (exited, own history, provider) and expect None. The later rows meet them
// all and let the chooser decide between the list button, the empty notice and the choices.
// Nothing is drawn here, so a failure points at the decision and not at the layout.
TEST(TerminalDeskContent, OnlyAnExitedClaudeCodeTerminalWithItsOwnHistoryTakesAConversation) {
    // The model is given desk 4 in every row, so a chooser tagged 5 counts as another terminal's
    // and leaves the list button, as if nothing were listed.
    const DeskId desk{4}, other{5};
    const agents::WorkspaceClaudeConversation listed{std::nullopt, "/c", "/c/projects/p", {"id", "", std::nullopt}};
    struct Case {
        const char* label;
        std::optional<ProviderCli> provider;
        bool exited;
        std::uint64_t history;
        std::optional<ConversationChooser> chooser;
        AdoptionControls controls;
        bool can_move;
    };
    const Case cases[] = {
        {"running", ProviderCli::ClaudeCode, false, 9, std::nullopt, AdoptionControls::None, false},
        {"no history of its own", ProviderCli::ClaudeCode, true, 0, std::nullopt, AdoptionControls::None, false},
        {"another provider", ProviderCli::Codex, true, 9, std::nullopt, AdoptionControls::None, false},
        {"a plain program", std::nullopt, true, 9, std::nullopt, AdoptionControls::None, false},
        {"nothing listed yet", ProviderCli::ClaudeCode, true, 9, std::nullopt, AdoptionControls::ListButton, false},
        {"another terminal's list", ProviderCli::ClaudeCode, true, 9, ConversationChooser{other, {listed}, 0},
         AdoptionControls::ListButton, false},
        {"an empty list", ProviderCli::ClaudeCode, true, 9, ConversationChooser{desk, {}, std::nullopt},
         AdoptionControls::NothingListed, false},
        {"nothing chosen", ProviderCli::ClaudeCode, true, 9, ConversationChooser{desk, {listed}, std::nullopt},
         AdoptionControls::Choices, false},
        {"a choice past the list", ProviderCli::ClaudeCode, true, 9, ConversationChooser{desk, {listed}, 1},
         AdoptionControls::Choices, false},
        {"chosen", ProviderCli::ClaudeCode, true, 9, ConversationChooser{desk, {listed}, 0}, AdoptionControls::Choices,
         true},
    };
    for (const Case& c : cases) {
        // The model takes a pointer to a mutable chooser, so the const row is copied to a local
        // that outlives the call.
        std::optional<ConversationChooser> chooser = c.chooser;
        TerminalDeskContentModel model;
        model.provider = c.provider;
        // The presence of an exit text is what marks the terminal as exited; the running row
        // leaves it unset.
        if (c.exited) model.exit_text = "Exited with code 0";
        model.history_id = c.history;
        model.desk = desk;
        model.chooser = &chooser;
        const AdoptionView view = adoption_view(model);
        EXPECT_EQ(view.controls, c.controls) << c.label;
        // A choice counts only as an index inside the list: with one entry, 0 allows the move and
        // 1 does not, though both rows show the choices.
        EXPECT_EQ(view.can_move, c.can_move) << c.label;
    }
}

}  // namespace
}  // namespace vantoril::window::view
