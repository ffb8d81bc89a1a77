// The agent inspector's cards as actions on their model: sizes and texts of
// the pickers, the model, effort and permission controls, the identity card's
// requests and the host's steps, plan gauges and the decision buttons.
#include "core/inspector_card.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "agents/acp/acp_conversation.h"
#include "agents/settings_view.h"
#include "json/text_reader.h"

namespace vantoril::window {
namespace {

TEST(CardStyle, InteractiveHeightAndPickerSizesFollowTheWindow) {
    EXPECT_EQ(card_interactive_height(700.0f), 36.0f);
    EXPECT_EQ(card_interactive_height(699.9f), 42.0f);
    EXPECT_EQ(card_interactive_height(1380.0f), 36.0f);

    // Both widths have a floor of 1, so neither reaches zero or goes negative in a narrow panel.
    // The list is 18 narrower than its picker: 300 gives 282, while 18 would leave 0 and is raised
    // to 1.
    struct Case {
        float available, picker, list;
    } widths[] = {{-5.0f, 1.0f, 1.0f}, {0.5f, 1.0f, 1.0f}, {18.0f, 18.0f, 1.0f}, {300.0f, 300.0f, 282.0f}};
    for (const Case& c : widths) {
        EXPECT_EQ(card_picker_width(c.available), c.picker) << c.available;
        // The list width is derived from the picker's already floored width, not from the raw
        // available width. For -5 the picker becomes 1 first, and the list then floors at 1 again.
        EXPECT_EQ(picker_list_width(card_picker_width(c.available)), c.list) << c.available;
    }
    // The list takes half of the content height, kept between 80 and 280. 159 would give 79.5 and
    // is raised to 80, 400 gives 200, 560 lands exactly on the upper bound, and 850 would give 425
    // and is cut to 280.
    struct Height {
        float content, list;
    } heights[] = {{100.0f, 80.0f}, {159.0f, 80.0f}, {400.0f, 200.0f}, {560.0f, 280.0f}, {850.0f, 280.0f}};
    for (const Height& h : heights) EXPECT_EQ(card_picker_list_height(h.content), h.list) << h.content;

    EXPECT_EQ(card_picker_hover("Model", "Provider default"), "Model: Provider default");
    const std::string long_name(300, 'x');
    EXPECT_EQ(card_picker_hover("Effort", long_name), "Effort: " + long_name) << "the hover keeps the whole text";
}

// The match is on the full name and its case. "codex" and "Kiro" are near misses that get the same
// neutral grey as an empty name, so callers must pass the exact provider name to get an accent.
TEST(CardStyle, ProviderAccentsAreMatchedExactly) {
    struct Case {
        const char* name;
        std::uint32_t colour;
    } cases[] = {{"Codex", 0x55EBC1},    {"Cursor", 0x5FB0FF},   {"Kiro CLI", 0xB67BFF}, {"OpenCode", 0xDAE0EB},
                 {"Claude Code", 0xF8A171}, {"codex", 0xA0A0AA}, {"Kiro", 0xA0A0AA},     {"", 0xA0A0AA}};
    for (const Case& c : cases) EXPECT_EQ(provider_accent_color(c.name), Color32::rgb(c.colour)) << c.name;
}

TEST(CardPicker, TheChevronPointsDownClosedAndUpOpen) {
    const Rect c{90.0f, 40.0f, 110.0f, 60.0f};  // centre (100, 50)
    // At progress 0 the outer points lie 4 to each side of the centre and the tip 2 below it, y
    // growing downwards. That puts the first point at 100 - 4 = 96 and the tip at 50 + 2 = 52.
    const auto closed = picker_chevron_points(c, 0.0f);
    EXPECT_EQ(closed[0].x, 96.0f);
    EXPECT_EQ(closed[1].y, 52.0f) << "the tip below the centre";
    const auto open = picker_chevron_points(c, 1.0f);
    EXPECT_NEAR(open[1].y, 48.0f, 1e-4) << "the tip above the centre";
    // The first point moving from x 96 to 104 shows that the chevron makes a half turn. Merely
    // mirroring it vertically would pass the tip check but leave this point at 96. The tolerance
    // absorbs the rounding of sine and cosine at pi.
    EXPECT_NEAR(open[0].x, 104.0f, 1e-4);
}

TEST(CardPicker, OffsetsTurnAboutTheRectanglesCentre) {
    const Rect r{0.0f, 0.0f, 20.0f, 10.0f};  // centre (10, 5)
    // The three offsets are one along each axis and one with both parts non-zero, so that swapped
    // axes or a wrong sign show up. For a quarter turn (x, y) becomes (-y, x): (-3, 4) turns into
    // (-4, -3), and from the centre (10, 5) that gives (6, 2).
    const Vec2 offsets[] = {{1.0f, 0.0f}, {0.0f, 2.0f}, {-3.0f, 4.0f}};
    struct Case {
        float angle;
        std::array<Vec2, 3> want;
    } cases[] = {
        {0.0f, {{{11.0f, 5.0f}, {10.0f, 7.0f}, {7.0f, 9.0f}}}},
        {std::numbers::pi_v<float> / 2, {{{10.0f, 6.0f}, {8.0f, 5.0f}, {6.0f, 2.0f}}}},
        {std::numbers::pi_v<float>, {{{9.0f, 5.0f}, {10.0f, 3.0f}, {13.0f, 1.0f}}}},
    };
    for (const Case& c : cases) {
        const std::vector<Vec2> got = rotate_offsets_about_rect_center(r, c.angle, offsets);
        // The size has to be an ASSERT, since the loop below indexes the result and would read
        // past the end of a shorter vector.
        ASSERT_EQ(got.size(), 3u);
        for (std::size_t i = 0; i < 3; ++i) {
            EXPECT_NEAR(got[i].x, c.want[i].x, 1e-5) << c.angle << " " << i;
            EXPECT_NEAR(got[i].y, c.want[i].y, 1e-5) << c.angle << " " << i;
        }
    }
    EXPECT_TRUE(rotate_offsets_about_rect_center(r, 1.0f, {}).empty());
}

// The argument is the panel's top-left corner. From (400, 60) the tab starts 18 further down and
// is 38 wide and 56 tall. Its right edge is at 401, past the panel's 400, so the two shapes
// overlap instead of merely touching.
TEST(CloseTab, OverlapsThePanelsLeftEdgeByOnePoint) {
    const Rect tab = close_tab_rect({400.0f, 60.0f});
    EXPECT_EQ(tab, (Rect{363.0f, 78.0f, 401.0f, 134.0f}));
}

// The inspector keeps the right of the central area; the page keeps the rest.
TEST(InspectorSplit, TheWidthStaysWithinItsBounds) {
    // This area is 1380 - 232 = 1148 wide, which is the limit that the 5000 case runs into.
    const Rect central{232.0f, 41.0f, 1380.0f, 772.0f};
    struct Case {
        // The kept width is the requested one after it is raised to the minimum and cut to the
        // area. The minimum is the caller's: the same request of 100 becomes 330 with the
        // terminal's minimum and 340 with the other.
        float width, min_width, kept;
    } cases[] = {
        {kTerminalInspectorWidth, kTerminalInspectorMinWidth, 510.0f},
        {430.0f, 340.0f, 430.0f},
        {100.0f, kTerminalInspectorMinWidth, 330.0f},
        {100.0f, 340.0f, 340.0f},
        {5000.0f, kTerminalInspectorMinWidth, 1148.0f},  // never wider than the area
    };
    for (const Case& c : cases) {
        const InspectorSplit split = split_for_inspector(central, c.width, c.min_width);
        EXPECT_EQ(split.width, c.kept) << c.width;
        EXPECT_EQ(split.inspector, (Rect{1380.0f - c.kept, 41.0f, 1380.0f, 772.0f})) << c.width;
        // Page and inspector share the edge 1380 - kept, so no gap or overlap can appear between
        // them. At the widest, 1380 - 1148 = 232 is also the page's left edge, and the page is
        // left with zero width instead of an inverted rectangle.
        EXPECT_EQ(split.page, (Rect{232.0f, 41.0f, 1380.0f - c.kept, 772.0f})) << c.width;
    }
}

TEST(CodexFooter, DisplayTextsAndColumns) {
    // The second model has an empty name on purpose: its id is then shown in place of the name. An
    // id that is not in the list is shown as it stands, and only an empty selection becomes
    // "Provider default".
    const std::vector<agents::CodexModelChoice> models = {{"gpt-a", "GPT A"}, {"gpt-b", ""}};
    struct Case {
        const char* selected;
        const char* shown;
    } cases[] = {{"gpt-a", "GPT A"}, {"gpt-b", "gpt-b"}, {"other", "other"}, {"", "Provider default"}};
    for (const Case& c : cases) EXPECT_EQ(codex_model_display(models, c.selected), c.shown) << c.selected;
    EXPECT_EQ(codex_effort_display(""), "Default");
    EXPECT_EQ(codex_effort_display("high"), "high");

    // Two gaps lie between three columns, so each one is (300 - 2 * 10) / 3 wide. One point less
    // and the controls stack in a single column.
    EXPECT_EQ(codex_footer_columns(300.0f, 10.0f), (ControlColumns{3, 280.0f / 3.0f}));
    EXPECT_EQ(codex_footer_columns(299.0f, 10.0f).count, 1);
    EXPECT_EQ(provider_row_columns(300.0f, 10.0f, true).count, 3);
    EXPECT_EQ(provider_row_columns(299.0f, 10.0f, true).count, 1);
    // The flag chooses both the number of columns and the width at which they fit: three from 300
    // when true, two from 336 when false. Two columns have one gap, so each is (336 - 10) / 2 =
    // 163.
    EXPECT_EQ(provider_row_columns(336.0f, 10.0f, false), (ControlColumns{2, 163.0f}));
    EXPECT_EQ(provider_row_columns(335.0f, 10.0f, false).count, 1);
    EXPECT_EQ(provider_row_columns(INFINITY, 10.0f, false).count, 1) << "an unbounded width stacks";
}

// Builds an option with two fixed choices, each an id, a label and a hover text. The current value
// is not checked against the choices, which lets a test ask for one that matches neither.
agents::ConfigOption option(std::string id, std::string current) {
    agents::ConfigOption o;
    o.id = std::move(id);
    o.current = std::move(current);
    o.choices = {{"low", "Low", "Quick"}, {"high", "High", "Thorough"}};
    return o;
}

TEST(AcpControls, ModelControlStates) {
    // One conversation is changed step by step through the whole test, so each check sees what the
    // earlier steps left in it.
    agents::AcpConversation c;
    // No option and no models: nothing to pick.
    SettingControl none = acp_model_control(nullptr, agents::provider_settings_view(c));
    EXPECT_FALSE(none.picker);
    EXPECT_EQ(none.display, "Provider controlled");

    c.models = {{"m1", "Model One"}, {"m2", "Model Two"}};
    // A pending value is shown in preference to the current one, and by its model's name. Without
    // one, the current id is looked up in the list: "m1" gives "Model One", the unlisted "m9" is
    // shown raw, and an empty id gives "Provider model".
    struct Case {
        const char* current;
        const char* pending;  // empty: none
        const char* display;
        bool is_pending;
    } cases[] = {
        {"m1", "", "Model One", false},
        {"m9", "", "m9", false},
        {"", "", "Provider model", false},
        {"m1", "m2", "Model Two", true},
    };
    for (const Case& k : cases) {
        c.current_model = k.current;
        // Clearing first keeps one case's pending value out of the next. The last case leaves "m2"
        // pending, and the check just after the loop depends on that, so new cases belong above
        // that row.
        c.pending_settings.clear();
        // Testing the first character means that an empty text adds no entry at all, which is
        // different from an entry with an empty value.
        if (*k.pending) c.pending_settings["model"] = k.pending;
        const SettingControl m = acp_model_control(nullptr, agents::provider_settings_view(c));
        EXPECT_TRUE(m.picker);
        EXPECT_EQ(m.key, "model");
        EXPECT_EQ(m.display, k.display) << k.current << k.pending;
        EXPECT_EQ(m.pending, k.is_pending);
    }
    // While pending nothing is returned, even for a value that differs.
    EXPECT_FALSE(setting_control_change(acp_model_control(nullptr, agents::provider_settings_view(c)), "m1"));
    // The pending value has to go before the next two checks. While it stays, every pick yields no
    // change, and the check that picking "m2" returns a change would fail.
    c.pending_settings.clear();
    c.current_model = "m1";
    EXPECT_FALSE(setting_control_change(acp_model_control(nullptr, agents::provider_settings_view(c)), "m1")) << "the current row changes nothing";
    EXPECT_EQ(setting_control_change(acp_model_control(nullptr, agents::provider_settings_view(c)), "m2"), std::make_pair(std::string("model"), std::string("m2")));

    // A model option wins over the model list and uses its own key.
    const agents::ConfigOption o = option("model-opt", "high");
    // The conversation still has its models and "m1" as the current one, yet the control shows
    // "High" from the option. Its key is the option's id with "config:" in front, and the hovers
    // are the choices' third texts in order.
    const SettingControl with_option = acp_model_control(&o, agents::provider_settings_view(c));
    EXPECT_EQ(with_option.key, "config:model-opt");
    EXPECT_EQ(with_option.display, "High");
    EXPECT_EQ(with_option.hovers, (std::vector<std::string>{"Quick", "Thorough"}));
}

TEST(AcpControls, EffortControlPendingKeys) {
    agents::AcpConversation c;
    EXPECT_EQ(acp_effort_control(nullptr, agents::provider_settings_view(c)).display, "Provider controlled");
    // The key under which a pending value is looked up depends on the option's id. "kiro-effort"
    // is looked up under "effort" and ignores its own "config:" key, while "reasoning" does just
    // the opposite.
    struct Case {
        const char* id;
        const char* pending_key;  // where a pending value is put
        bool pending;
    } cases[] = {
        {"kiro-effort", "effort", true},
        {"kiro-effort", "config:kiro-effort", false},
        {"reasoning", "config:reasoning", true},
        {"reasoning", "effort", false},
    };
    for (const Case& k : cases) {
        // The whole map is replaced, so exactly one key is pending in each case. A value under the
        // key that the control does not look up has to leave it unlocked and showing the current
        // "High".
        c.pending_settings = {{k.pending_key, "low"}};
        const agents::ConfigOption o = option(k.id, "high");
        const SettingControl e = acp_effort_control(&o, agents::provider_settings_view(c));
        EXPECT_EQ(e.pending, k.pending) << k.id << " " << k.pending_key;
        EXPECT_EQ(e.key, std::string("config:") + k.id) << "the change's key";
        EXPECT_EQ(e.display, k.pending ? "Low" : "High");
    }
    c.pending_settings.clear();
    const agents::ConfigOption o = option("kiro-effort", "high");
    // The change goes out under "config:kiro-effort" although the pending value of the same option
    // is looked for under "effort". Code that records a sent change must respect this difference,
    // or the control will not show as pending.
    EXPECT_EQ(setting_control_change(acp_effort_control(&o, agents::provider_settings_view(c)), "low"),
              std::make_pair(std::string("config:kiro-effort"), std::string("low")));
    // The value "turbo" is in neither of the helper's choices. The effort control then falls back
    // to a general text, unlike the model list, where an unknown id such as "m9" is shown raw.
    agents::ConfigOption odd = option("reasoning", "turbo");
    EXPECT_EQ(acp_effort_control(&odd, agents::provider_settings_view(c)).display, "Provider effort") << "an unmatched value is not shown";
}

TEST(Permissions, ListSizesPickResultAndAcpPolicyTexts) {
    // Both widths fit the available width less 40, between a floor of 1 and a cap of their own.
    // 200 gives 160 for both, 1000 is cut to 260 for the list but 280 for the body, and 10 would
    // go negative and becomes 1.
    EXPECT_EQ(permission_list_min_width(200.0f), 160.0f);
    EXPECT_EQ(full_access_body_width(200.0f), 160.0f);
    EXPECT_EQ(permission_list_min_width(1000.0f), 260.0f);
    EXPECT_EQ(full_access_body_width(1000.0f), 280.0f);
    EXPECT_EQ(permission_list_min_width(10.0f), 1.0f);

    // No click and a click on the current mode give the same empty result, so a caller needs to
    // act only when a value comes back.
    EXPECT_EQ(permission_pick_result(std::nullopt, 1), std::nullopt);
    EXPECT_EQ(permission_pick_result(1, 1), std::nullopt) << "clicking the current mode reports no change";
    EXPECT_EQ(permission_pick_result(3, 1), std::optional<std::uint8_t>(3));

    // Each policy has two texts: a short one for the current choice and a longer one for its row
    // in the list, which also says how far the choice reaches.
    struct Case {
        std::uint8_t policy;
        const char* current;
        const char* row;
    } cases[] = {{0, "Ask", "Ask for each request"},
                 {1, "Allow requests", "Allow requests for this connection"},
                 {2, "Reject requests", "Reject requests for this connection"}};
    for (const Case& c : cases) {
        EXPECT_EQ(acp_policy_current_text(c.policy), c.current);
        EXPECT_EQ(acp_policy_row_text(c.policy), c.row);
    }
}

TEST(IdentityCard, StatesWordsColoursAndSpinners) {
    struct Case {
        IdentityState state;
        const char* word;
        std::uint32_t colour;
        // Says whether the state spins when animations are on. Only the two states with work under
        // way, running and connecting, do.
        bool spins;
    } cases[] = {{IdentityState::Running, "running", 0x8DC2EF, true},
                 {IdentityState::Idle, "idle", 0x8DD2B2, false},
                 {IdentityState::Stopped, "stopped", 0xA9B2C2, false},
                 {IdentityState::Error, "error", 0xF7999B, false},
                 {IdentityState::Connecting, "connecting", 0x8DC2EF, true}};
    for (const Case& c : cases) {
        EXPECT_EQ(identity_state_word(c.state), c.word);
        EXPECT_EQ(identity_state_color(c.state), Color32::rgb(c.colour)) << c.word;
        EXPECT_EQ(identity_state_spins(c.state, true), c.spins) << c.word;
        EXPECT_FALSE(identity_state_spins(c.state, false)) << "animations off: still";
    }
    // Nine desk statuses are folded into five states. A desk waiting for approval still counts as
    // running, and so it spins. A finished turn, a pause and an account limit all read as idle,
    // and only NeedsAttention becomes an error.
    struct Desk {
        DeskStatus status;
        IdentityState state;
    } desks[] = {{DeskStatus::Ready, IdentityState::Idle},        {DeskStatus::Connecting, IdentityState::Connecting},
                 {DeskStatus::Working, IdentityState::Running},   {DeskStatus::NeedsApproval, IdentityState::Running},
                 {DeskStatus::TurnFinished, IdentityState::Idle}, {DeskStatus::Paused, IdentityState::Idle},
                 {DeskStatus::NeedsAttention, IdentityState::Error}, {DeskStatus::AccountLimit, IdentityState::Idle},
                 {DeskStatus::Offline, IdentityState::Stopped}};
    for (const Desk& d : desks) EXPECT_EQ(identity_state_of(d.status), d.state) << desk_status_label(d.status);

    // These labels are shorter than the names that the accent colours are matched by. "Kiro" is
    // the label here, but provider_accent_color knows "Kiro CLI" and answers "Kiro" with grey, so
    // a label must not be used to look up a colour.
    struct Label {
        providers::ProviderCli kind;
        const char* label;
    } labels[] = {{providers::ProviderCli::Codex, "Codex"},
                  {providers::ProviderCli::KiroCli, "Kiro"},
                  {providers::ProviderCli::Cursor, "Cursor"},
                  {providers::ProviderCli::OpenCode, "OpenCode"},
                  {providers::ProviderCli::ClaudeCode, "Claude"}};
    for (const Label& l : labels) EXPECT_EQ(identity_provider_label(l.kind), l.label);
}

TEST(IdentityCard, TheWslChipIsForEnvironmentsNamedWsl) {
    // The rule is a case-sensitive prefix, so anything may follow the three letters, even without
    // a space as in "WSL2". The next line shows its limits: lower case, a leading space and a
    // shorter name all fail.
    for (const char* name : {"WSL", "WSL \u00b7 Ubuntu", "WSL2"}) EXPECT_TRUE(shows_wsl_chip(name)) << name;
    for (const char* name : {"", "WS", "wsl \u00b7 Ubuntu", "Local", " WSL"}) EXPECT_FALSE(shows_wsl_chip(name)) << name;
}

TEST(IdentityCard, FrameSizesAndColours) {
    EXPECT_EQ(identity_card_margin(339.0f), 10.0f);
    EXPECT_EQ(identity_card_margin(340.0f), 14.0f);
    // The line's length fits the card's length less 32, kept between 0 and 52: 60 gives 28, and 20
    // would give -12 and stops at 0. Without the floor, a tiny card would get a line of negative
    // length.
    EXPECT_EQ(identity_accent_line_length(20.0f), 0.0f) << "a 20-point card still draws";
    EXPECT_EQ(identity_accent_line_length(60.0f), 28.0f);
    EXPECT_EQ(identity_accent_line_length(1000.0f), 52.0f);
    EXPECT_EQ(identity_right_column_width(100.0f), 76.0f);
    EXPECT_EQ(identity_right_column_width(1000.0f), 154.0f);
    // The floor applies even when it exceeds the space offered: 10 still gives a picker of 40, so
    // the picker can be wider than what was available.
    EXPECT_EQ(identity_account_picker_width(10.0f), 40.0f);
    EXPECT_EQ(identity_account_picker_width(1000.0f), 124.0f);

    EXPECT_EQ(identity_background_color(0.0f, 0.0f), Color32::rgb(0x17191E));
    EXPECT_EQ(identity_background_color(1.0f, 0.0f), Color32::rgb(0x121419));
    EXPECT_EQ(identity_background_color(0.5f, 1.0f), Color32::rgb(0x0D0E11));
    // The channels are already multiplied by the alpha. The base is 0x8DC2EF, the colour of the
    // running state: at alpha 97 its red 141 becomes 141 * 97 / 255, about 54, and at alpha 128
    // about 71. Plain channels beside an alpha would not compare equal.
    EXPECT_EQ(identity_accent_line_color(0.0f), (Color32{54, 74, 91, 97})) << "38 % at rest";
    EXPECT_EQ(identity_accent_line_color(1.0f), (Color32{71, 97, 120, 128})) << "50 % hovered";
}

TEST(IdentityCard, RetireButtonLooks) {
    // Hover changes only the first of the four colours. A disabled button ignores hover, and its
    // first colour is the normal 0x681F28 faded to alpha 107: the red 104 becomes 104 * 107 / 255,
    // about 44.
    struct Case {
        bool enabled, hovered;
        RetireButtonLook look;
    } cases[] = {
        {true, false, {Color32::rgb(0x681F28), Color32::rgb(0xBE4552), {36, 36, 36, 36}, {245, 245, 245, 245}}},
        {true, true, {Color32::rgb(0x892733), Color32::rgb(0xBE4552), {36, 36, 36, 36}, {245, 245, 245, 245}}},
        {false, true, {{44, 13, 17, 107}, Color32::rgb(0x5B373D), {13, 13, 13, 13}, {107, 107, 107, 107}}},
    };
    for (const Case& c : cases) EXPECT_EQ(retire_button_look(c.enabled, c.hovered), c.look) << c.enabled << c.hovered;
}

TEST(IdentityCard, ProviderControlTexts) {
    // Fresh controls have no label of their own, no output and no running update, so the first
    // checks see the defaults. The later steps build on the same object.
    providers::ProviderControls c;
    EXPECT_EQ(update_button_label(c), "Update CLI");
    c.update_label = "Install Codex";
    EXPECT_EQ(update_button_label(c), "Install Codex");
    EXPECT_FALSE(shows_update_output(c));
    c.updating = true;
    EXPECT_TRUE(shows_update_output(c)) << "an update with no output yet still shows the section";
    // With the update ended, only the output can keep the section open. Either condition is
    // enough, so the result of a finished update stays readable.
    c.updating = false;
    c.output = "added 1 package";
    EXPECT_TRUE(shows_update_output(c));
}

TEST(IdentityCardHost, RequestsBecomeTheHostsSteps) {
    struct Case {
        const char* name;
        // The flags are positional and the two structures differ in order. Requests run interrupt,
        // retire, focus, cancel, commit, while effects run interrupt, start renaming, cancel,
        // submit, confirm retiring. Retire is thus second on the way in and last on the way out.
        IdentityCardRequests requests;
        // This is the state before the frame's requests are applied. Focus starts a rename only
        // when none is running, and a commit counts only when one is running or starts in the same
        // frame. A cancel wins over a commit that arrives with it, so Escape never submits the
        // name.
        bool renaming;
        IdentityCardEffects effects;
    } cases[] = {
        {"nothing", {}, false, {}},
        {"interrupt", {1, 0, 0, 0, 0}, false, {true, false, false, false, false}},
        {"retire asks for the confirmation", {0, 1, 0, 0, 0}, false, {false, false, false, false, true}},
        {"focus keeps the name", {0, 0, 1, 0, 0}, false, {false, true, false, false, false}},
        {"focus again while renaming", {0, 0, 1, 0, 0}, true, {}},
        {"escape cancels only", {0, 0, 0, 1, 1}, true, {false, false, true, false, false}},
        {"commit submits", {0, 0, 0, 0, 1}, true, {false, false, false, true, false}},
        {"commit in the focus frame", {0, 0, 1, 0, 1}, false, {false, true, false, true, false}},
        {"commit without a rename", {0, 0, 0, 0, 1}, false, {}},
    };
    for (const Case& c : cases) EXPECT_EQ(identity_card_effects(c.requests, c.renaming), c.effects) << c.name;
}

TEST(IdentityCard, SpotsFollowTheCardsMargin) {
    // At 640 wide the margin is 14, which leaves 640 - 28 = 612 for the content. The expected
    // positions are written as sums so that the margin, the 58 and the further offsets stay
    // visible.
    const IdentityCardSpots wide = identity_card_spots({100.0f, 50.0f}, 640.0f);
    EXPECT_EQ(wide.height, 120.0f);
    EXPECT_EQ(wide.name_field.left, 100.0f + 14.0f + 58.0f + 28.0f);
    EXPECT_EQ(wide.status_icon, (Vec2{100.0f + 14.0f + 58.0f + 7.0f, 50.0f + 14.0f + 44.0f}));
    EXPECT_EQ(wide.retire, (Rect{100.0f + 14.0f + 612.0f - 154.0f, 64.0f, 100.0f + 14.0f + 612.0f, 94.0f}))
        << "the right column is at most 154 wide";
    // The narrow card uses the margin of 10. Both heights leave the same content of 92 between the
    // margins: 120 - 2 * 14 and 112 - 2 * 10.
    EXPECT_EQ(identity_card_spots({0.0f, 0.0f}, 300.0f).height, 112.0f);
}

// The check is an EXPECT because gtest's ASSERT macros cannot be used in a function that returns a
// value. After a failure the test goes on with a default value.
json::Value parse(std::string_view text) {
    auto v = json::parse(text);
    EXPECT_TRUE(v) << text;
    return v ? *v : json::Value();
}

TEST(PlanGauges, FixedWindowsAlwaysShowFourGauges) {
    // Windows are matched by duration, not by key or position. 250 percent is cut to 100, while -1
    // makes the day unknown instead of zero. Half percentages round to the even number in the text
    // only: 12.5 reads "12%" and 2.5 reads "2%", while the gauge keeps the exact value.
    const json::Value source = parse(R"({"a":{"windowDurationMins":300,"usedPercent":12.5},)"
                                     R"("b":{"windowDurationMins":10080,"usedPercent":250},)"
                                     R"("c":{"windowDurationMins":44640,"usedPercent":2.5},)"
                                     R"("d":{"windowDurationMins":1440,"usedPercent":-1}})");
    const std::vector<PlanGauge> g = fixed_plan_gauges(source);
    ASSERT_EQ(g.size(), 4u);
    EXPECT_EQ(g[0], (PlanGauge{"5H", true, 12.5f, "5H account limit \u00b7 12% used"})) << "half to even";
    EXPECT_EQ(g[1], (PlanGauge{"DAY", false, 0.0f, "DAY account limit \u00b7 not reported"}));
    EXPECT_EQ(g[2], (PlanGauge{"WEEK", true, 100.0f, "WEEK account limit \u00b7 100% used"}));
    EXPECT_EQ(g[3], (PlanGauge{"MONTH", true, 2.5f, "MONTH account limit \u00b7 2% used"}));
    // The duration has to be a non-negative JSON integer, so even 300.0 is not accepted as 300.
    // Sources without any usable window still give four gauges, each marked as not known.
    for (const char* text : {"null", "[]", R"({"a":{"windowDurationMins":300.0,"usedPercent":1}})",
                             R"({"a":{"windowDurationMins":-300,"usedPercent":1}})"}) {
        const std::vector<PlanGauge> none = fixed_plan_gauges(parse(text));
        ASSERT_EQ(none.size(), 4u);
        for (const PlanGauge& p : none) EXPECT_FALSE(p.known) << text;
    }
}

TEST(PlanGauges, DurationClassesPickTheFixedGauge) {
    // Five hours, day and week match one exact number of minutes, so 299 is already nothing. The
    // month is a range with both ends included, 40000 to 50000, which lets months of different
    // lengths through.
    struct Case {
        std::uint64_t minutes;
        const char* gauge;  // nullptr: none
    } cases[] = {{300, "5H"},      {299, nullptr},   {1440, "DAY"},     {10080, "WEEK"},   {39999, nullptr},
                 {40000, "MONTH"}, {43200, "MONTH"}, {50000, "MONTH"}, {50001, nullptr}, {0, nullptr}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.minutes);
        // A std::string must not be built from a null pointer, so "none" becomes an empty text. It
        // equals none of the four labels, and every comparison below then expects false.
        const std::string gauge = c.gauge ? c.gauge : "";
        EXPECT_EQ(is_five_hour_window(c.minutes), gauge == "5H");
        EXPECT_EQ(is_day_window(c.minutes), gauge == "DAY");
        EXPECT_EQ(is_week_window(c.minutes), gauge == "WEEK");
        EXPECT_EQ(is_month_window(c.minutes), gauge == "MONTH");
        const std::vector<PlanGauge> g = fixed_plan_gauges(
            parse(R"({"w":{"usedPercent":7,"windowDurationMins":)" + std::to_string(c.minutes) + "}}"));
        ASSERT_EQ(g.size(), 4u);
        for (const PlanGauge& p : g) EXPECT_EQ(p.known, p.label == gauge) << p.label;
    }
}

TEST(PlanGauges, ReportedWindowsAreSortedAndDeduplicated) {
    const std::vector<PlanGauge> opus =
        reported_plan_gauges(parse(R"({"a":{"windowDurationMins":10080,"usedPercent":40,"scope":"opus"},)"
                                   R"("b":{"windowDurationMins":300,"usedPercent":20,"scope":" opus "}})"));
    // Scopes are trimmed, so both windows end up with the label "OPUS" and only one is kept.
    // Sorting comes first and puts the shorter window ahead, so the five-hour window with 20%
    // stays and the weekly one with 40% is dropped, although it came first in the report.
    ASSERT_EQ(opus.size(), 1u);
    EXPECT_EQ(opus[0], (PlanGauge{"OPUS", true, 20.0f, "5H plan limit (opus) \u00b7 20% used"}));
    const std::vector<PlanGauge> plain = reported_plan_gauges(
        parse(R"({"a":{"windowDurationMins":10080,"usedPercent":40},"b":{"windowDurationMins":44640,"usedPercent":9}})"));
    // 44640 minutes lie within the fixed gauges' month range, but the reported gauges take only
    // 43200 as a month. The same window can therefore show up in one list and be missing from the
    // other.
    ASSERT_EQ(plain.size(), 1u) << "31 days is not a reported month";
    EXPECT_EQ(plain[0].hover, "WEEK plan limit \u00b7 40% used");
    // An empty report gives one placeholder marked as not known, so the caller gets a gauge to
    // draw and a text that explains it.
    EXPECT_EQ(reported_plan_gauges(parse("{}")),
              (std::vector<PlanGauge>{{"PLAN", false, 0.0f, "Plan limits \u00b7 not reported by provider"}}));
}

// The limit rows of a report, in its key order, before any sorting: only the
// windows of a known duration with a usable percentage.
TEST(PlanGauges, LimitRowsFollowTheReportsKeyOrder) {
    const std::vector<PlanWindowItem> rows = collect_rate_limit_rows(parse(
        R"({"a":{"windowDurationMins":10080,"usedPercent":250},"b":{"windowDurationMins":300,"usedPercent":-1},)"
        R"("c":{"windowDurationMins":1440,"usedPercent":"5"},"d":{"usedPercent":5},)"
        R"("e":{"windowDurationMins":300,"usedPercent":12.5,"scope":"opus"},"f":"not a window",)"
        R"("g":{"windowDurationMins":43200,"usedPercent":0}})"));
    std::vector<std::pair<std::string, unsigned>> seen;
    for (const PlanWindowItem& r : rows) seen.emplace_back(r.label, r.sort_key);
    // The keys 4, 1, 6 are out of order, which proves that nothing was sorted yet. Zero percent is
    // a valid reading, so "g" stays, while the negative, the text and the missing duration drop
    // their rows.
    EXPECT_EQ(seen, (std::vector<std::pair<std::string, unsigned>>{{"WEEK", 4}, {"OPUS", 1}, {"MONTH", 6}}));
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0].percent, 100.0f);
    EXPECT_TRUE(collect_rate_limit_rows(parse("[]")).empty());
    EXPECT_TRUE(collect_rate_limit_rows(parse("null")).empty());
}

TEST(PlanGauges, OneReportedWindowAsAnItem) {
    struct Case {
        const char* window;
        std::optional<PlanWindowItem> item;
    };
    // The sort key is 0, 2, 4 or 6 for five hours, day, week and month, plus 1 with a scope: a
    // scoped month gets 7. A blank scope or one that is not a text counts as none. The label takes
    // the trimmed scope in capitals, while the hover keeps its spelling. A percentage of -0.0
    // passes as zero.
    for (const Case& c : {
             Case{R"({"windowDurationMins":300,"usedPercent":2.5})", PlanWindowItem{"5H", 0, 2.5f, "5H plan limit \u00b7 2% used"}},
             Case{R"({"windowDurationMins":1440,"usedPercent":250,"scope":"  "})",
                  PlanWindowItem{"DAY", 2, 100.0f, "DAY plan limit \u00b7 100% used"}},
             Case{R"({"windowDurationMins":43200,"usedPercent":-0.0,"scope":" Sonnet\t"})",
                  PlanWindowItem{"SONNET", 7, 0.0f, "MONTH plan limit (Sonnet) \u00b7 0% used"}},
             Case{R"({"windowDurationMins":10080,"usedPercent":3,"scope":7})",
                  PlanWindowItem{"WEEK", 4, 3.0f, "WEEK plan limit \u00b7 3% used"}},
             Case{R"({"windowDurationMins":44640,"usedPercent":1})", std::nullopt},
             Case{R"({"windowDurationMins":300.0,"usedPercent":1})", std::nullopt},
             Case{R"({"windowDurationMins":-300,"usedPercent":1})", std::nullopt},
             Case{R"({"windowDurationMins":300,"usedPercent":-1})", std::nullopt},
             Case{R"({"windowDurationMins":300,"usedPercent":"5"})", std::nullopt},
             Case{R"({"windowDurationMins":300})", std::nullopt},
             Case{R"([300, 5])", std::nullopt},
         }) {
        EXPECT_EQ(plan_window_item(parse(c.window)), c.item) << c.window;
    }
}

TEST(SmallPieces, AcpModeChoicesFollowTheAdvertisedOrder) {
    EXPECT_TRUE(acp_mode_choices({}, "ask").empty());
    const std::vector<ModeChoice> modes = acp_mode_choices({{"ask", "Ask"}, {"code", "Code"}}, "code");
    EXPECT_EQ(modes, (std::vector<ModeChoice>{{"ask", "Ask", false}, {"code", "Code", true}}));
    // A current mode that was not advertised selects nothing; the first mode is not taken as a
    // default.
    for (const ModeChoice& m : acp_mode_choices({{"ask", "Ask"}}, "other")) EXPECT_FALSE(m.selected);
}

TEST(DecisionButtons, StripNoticesOfferTheirDecisions) {
    Notice approval;
    approval.kind = NoticeKind::Approval;
    RequestNoticeSource source;
    // For a Codex approval the option ids are read as decision numbers. "0" and "3" become 0 and
    // 3, and "x" is no number and is left out without spoiling the others.
    source.options = {{"0", "Approve once"}, {"3", "Decline"}, {"x", "odd"}};
    approval.source = source;
    const auto codex = decision_offer_of(approval);
    ASSERT_TRUE(codex);
    EXPECT_EQ(codex->kind, DecisionRequestKind::CodexApproval);
    EXPECT_EQ(codex->decisions, (std::vector<std::uint8_t>{0, 3}));
    EXPECT_TRUE(codex->has_source);

    // The copy carries the same options, so only the kind decides how they are read. As a
    // permission, all three are kept as they stand, including the "x" that the Codex reading
    // dropped.
    Notice permission = approval;
    permission.kind = NoticeKind::Permission;
    const auto acp = decision_offer_of(permission);
    ASSERT_TRUE(acp);
    EXPECT_EQ(acp->kind, DecisionRequestKind::AcpPermission);
    EXPECT_EQ(acp->options.size(), 3u);

    // An agent's question offers no decision: its row is "OK" and "Open",
    // whatever answers the question carries.
    Notice question = approval;
    question.kind = NoticeKind::Question;
    // Setting the agent is what makes this an agent's question. The copy made further down leaves
    // it unset and gets no offer at all, although its kind and options are the same. std::get
    // needs the source to hold a RequestNoticeSource, which the copy from the approval ensures.
    std::get<RequestNoticeSource>(question.source).agent = {7, 2};
    const auto asked = decision_offer_of(question);
    ASSERT_TRUE(asked);
    EXPECT_EQ(asked->kind, DecisionRequestKind::Other);
    EXPECT_TRUE(asked->decisions.empty());
    EXPECT_TRUE(asked->options.empty());
    EXPECT_TRUE(asked->has_source);
    const auto row = approval_decision_buttons(*asked);
    ASSERT_EQ(row.size(), 2u);
    EXPECT_EQ(row[0].label, "OK");
    EXPECT_EQ(row[0].action, DecisionActionKind::None) << "OK only takes the click";
    EXPECT_EQ(row[1].label, "Open");
    EXPECT_EQ(row[1].action, DecisionActionKind::OpenSource);
    // The program's own questions (a plugin's launch, a provider's code) keep their buttons.
    Notice own = approval;
    own.kind = NoticeKind::Question;
    EXPECT_FALSE(decision_offer_of(own)) << "a question no agent raised keeps its own buttons";
    Notice review;
    review.kind = NoticeKind::TaskReview;
    review.source = TaskNoticeSource{4};
    EXPECT_FALSE(decision_offer_of(review));
}

TEST(DecisionButtons, RowsOfEachRequestKind) {
    // Reduces a row to its labels, so the table checks the number and order of buttons at once.
    // Actions, values and hovers are checked separately below.
    auto labels = [](const std::vector<DecisionButton>& buttons) {
        std::vector<std::string> out;
        for (const DecisionButton& b : buttons) out.push_back(b.label);
        return out;
    };
    using V = std::vector<std::string>;
    // A row holds at most two buttons. Two decisions fill it and leave no room for a link; with
    // one or none the link follows. The offer's last two flags say whether there is a source and a
    // task, and the task wins: with both set, the link reads "Open task".
    struct Case {
        const char* name;
        DecisionOffer offer;
        V labels;
    } cases[] = {
        {"five decisions: two, no link", {DecisionRequestKind::CodexApproval, {0, 1, 2, 3, 4}, {}, true, true},
         V{"Approve once", "Approve for session"}},
        {"one decision with a task", {DecisionRequestKind::CodexApproval, {3}, {}, true, true}, V{"Decline", "Open task"}},
        {"one decision with a source", {DecisionRequestKind::CodexApproval, {4}, {}, true, false},
         V{"Cancel turn", "Open"}},
        {"no decision", {DecisionRequestKind::CodexApproval, {}, {}, true, false}, V{"Open"}},
        {"acp: first option", {DecisionRequestKind::AcpPermission, {}, {{"a", "Allow"}, {"b", "Always"}, {"c", "No"}}, true, false},
         V{"Allow", "Open"}},
        {"acp: no options", {DecisionRequestKind::AcpPermission, {}, {}, false, true}, V{"Open task"}},
        {"acknowledgement", {DecisionRequestKind::Acknowledgement, {}, {}, false, false}, V{"OK"}},
        {"other kind", {DecisionRequestKind::Other, {}, {}, false, true}, V{"OK", "Open task"}},
    };
    for (const Case& c : cases) EXPECT_EQ(labels(approval_decision_buttons(c.offer)), c.labels) << c.name;

    const auto acp = approval_decision_buttons(
        {DecisionRequestKind::AcpPermission, {}, {{"a", "Allow"}, {"b", "Always"}, {"c", "No"}}, true, false});
    // Only the first option gets a button, so the hover gives the full count and tells the user
    // where the others are.
    EXPECT_EQ(acp[0].hover, "Allow \u2014 Open to choose from all 3 provider options");
    EXPECT_EQ(acp[0].action, DecisionActionKind::AnswerAcpPermission);
    // The answer carries the option's id, not its label "Allow", because labels are only for
    // display.
    EXPECT_EQ(acp[0].value, "a");
    EXPECT_EQ(acp[1].hover, "Open the source inspector with every advertised option");
    EXPECT_EQ(acp[1].action, DecisionActionKind::OpenSource);

    // Without a source a decision answers nothing (the card is still handled).
    const auto sourceless = approval_decision_buttons({DecisionRequestKind::CodexApproval, {1}, {}, false, false});
    // With neither a source nor a task there is nothing to open, so the link is left out and the
    // decision stands alone. It keeps its usual hover text although its action is None.
    ASSERT_EQ(sourceless.size(), 1u);
    EXPECT_EQ(sourceless[0].action, DecisionActionKind::None);
    EXPECT_EQ(sourceless[0].hover, "Remember this approval for matching requests in this Codex session.");
    EXPECT_EQ(approval_decision_buttons({DecisionRequestKind::Acknowledgement, {}, {}, false, false})[0].action,
              DecisionActionKind::AcknowledgeRequest)
        << "OK acknowledges even without a source";
}

}  // namespace
}  // namespace vantoril::window
