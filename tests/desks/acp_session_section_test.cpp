// What an ACP agent's session section offers, from its session state.
#include "desks/acp_session_section.h"

#include <gtest/gtest.h>

#include "agents/acp/acp_conversation.h"
#include "agents/settings_view.h"
#include "core/record_finders.h"

namespace vantoril::window {
namespace {

// Feeds hand-built conversations, option lists and usage figures to the section's helper functions
// and compares the text, choices and flags they return. No window or agent process is involved: a
// test fills plain structs, passes them in and checks the result. The mode picker reads a settings
// view, so the view is built again after each change to the conversation. This helper gives every
// option the name "Name " plus its id, which lets a check tell a shown name from a shown id.
agents::ConfigOption option(std::string id, std::string category, std::string current = {},
                            std::vector<agents::ConfigChoice> choices = {}) {
    // Built before the return statement moves `id` away; a braced list is evaluated left to right,
    // so building the name inside it would read a moved-from string.
    std::string name = "Name " + id;
    return {std::move(id), std::move(name), std::move(category), std::move(current), std::move(choices)};
}

TEST(AcpSessionSection, TheModePickerPrefersAModeOptionOverTheSessionModes) {
    agents::AcpConversation c;
    c.modes = {{"ask", "Ask"}, {"code", "Code"}};
    c.current_mode = "code";
    // The session's modes, by name; an unknown current mode shows its id.
    auto from_modes = acp_mode_picker(agents::provider_settings_view(c));
    ASSERT_TRUE(from_modes);
    EXPECT_EQ(from_modes->source, AcpModePicker::Source::SessionModes);
    EXPECT_EQ(from_modes->shown, "Code");
    c.current_mode = "plan";
    // "plan" matches neither "ask" nor "code", so there is no name to show and the id itself comes
    // back.
    EXPECT_EQ(acp_mode_picker(agents::provider_settings_view(c))->shown, "plan");

    // An option of category "MODE" wins over the modes.
    c.config_options = {option("x", "other"),
                        option("m", "MODE", "fast", {{"slow", "Slow", ""}, {"fast", "Fast", ""}})};
    // The session modes are still set here, so this checks precedence and not just that an option
    // can supply the picker.
    auto from_option = acp_mode_picker(agents::provider_settings_view(c));
    ASSERT_TRUE(from_option);
    EXPECT_EQ(from_option->source, AcpModePicker::Source::ConfigOption);
    EXPECT_EQ(from_option->option_id, "m");
    EXPECT_EQ(from_option->shown, "Fast");
    EXPECT_EQ(from_option->choices.size(), 2u);
    // A current value outside the option's choices is shown as it stands, the same fallback as for
    // session modes.
    c.config_options[1].current = "other";
    EXPECT_EQ(acp_mode_picker(agents::provider_settings_view(c))->shown, "other");

    // No option and no modes: no picker.
    agents::AcpConversation bare;
    EXPECT_FALSE(acp_mode_picker(agents::provider_settings_view(bare)));
}

TEST(AcpSessionSection, RemainingOptionsLeaveOutModeModelAndEffort) {
    // Case does not matter: "Mode" and "Thinking_Level" are dropped. The whole word does: "modes"
    // stays although it begins with "mode", and an empty category stays too. The fourth is dropped
    // with the id "REASONING" and the category "speed".
    const std::vector<agents::ConfigOption> options = {
        option("a", "model"),          option("b", "Mode"),  option("c", "Thinking_Level"),
        option("REASONING", "speed"),  option("e", "modes"), option("f", ""),
    };
    // The section's own pickers list what the shared filter keeps.
    std::vector<std::string> ids;
    for (const agents::ConfigOption& o : keep_listed_config_options(options)) ids.push_back(o.id);
    EXPECT_EQ(ids, (std::vector<std::string>{"e", "f"}));
    EXPECT_EQ(acp_option_label(options[4]), "Name e \u00B7 modes");
    EXPECT_EQ(acp_option_shown(option("s", "x", "2", {{"1", "One", ""}, {"2", "Two", ""}})), "Two");
    EXPECT_EQ(acp_option_shown(option("s", "x", "3", {{"1", "One", ""}})), "3");
}

TEST(AcpSessionSection, TheTimelineShowsTheNewestTwentyNewestFirst) {
    std::deque<std::string> activity;
    for (int i = 1; i <= 25; ++i) activity.push_back("line " + std::to_string(i));
    const auto shown = newest_activity(activity);
    ASSERT_EQ(shown.size(), 20u);
    EXPECT_EQ(shown.front(), "line 25");
    EXPECT_EQ(shown.back(), "line 6");
    EXPECT_EQ(newest_activity({"only"}), (std::vector<std::string>{"only"}));
}

TEST(AcpSessionSection, TheContextNoteGoesOnceTelemetryArrives) {
    struct Row {
        std::optional<std::uint64_t> used, size;
        std::optional<double> percent;
        // True while the note is still needed. One token figure alone keeps it; used and size
        // together, or a percentage alone, remove it.
        bool shown;
    } rows[] = {
        {{}, {}, {}, true},   {1000, {}, {}, true}, {{}, 2000, {}, true},
        {1000, 2000, {}, false}, {{}, {}, 12.5, false},
    };
    for (const Row& r : rows) EXPECT_EQ(context_usage_note_shown(r.used, r.size, r.percent), r.shown);
    // The section reads the figures from the session's usage report.
    for (const Row& r : rows) {
        AgentUsage usage;
        usage.context_used = r.used;
        usage.context_window = r.size;
        usage.context_percent = r.percent;
        EXPECT_EQ(context_usage_note_shown(usage), r.shown);
    }
}

}  // namespace
}  // namespace vantoril::window
