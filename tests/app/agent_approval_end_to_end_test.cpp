// An approval answered by a click in the real program's window on a virtual X
// server: a kept Codex agent (the real CLI against a scripted model server on
// loopback that asks to run a command) shows the approval card on its desk;
// "Approve once" is clicked and the agent runs the command and ends its turn.
#include <gtest/gtest.h>

#include <cmath>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "support/approval_model_server.h"
#include "support/model_endpoint.h"
#include "storage/settings_json.h"
#include "support/peers.h"
#include "ui/palette.h"
#include "shell/sidebar_layout.h"
#include "desks/view/agent_desk.h"
#include "desks/view/agent_desk_approvals.h"
#include "desks/view/agent_inspector.h"
#include "desks/view/console_composer.h"
#include "desks/view/conversation_drawer.h"
#include "core/inspector_card.h"
#include "shell/notification_strip.h"
#include "shell/window_chrome.h"
#include "window_drive.h"

namespace vantoril {
namespace {

namespace fs = std::filesystem;
using test::click;
using test::kScreen;
using test::press_key;

using vantoril::test::codex_cli;

class AgentApprovalEndToEnd : public test::WindowDriveTest {
protected:
    void SetUp() override {
        test::WindowDriveTest::SetUp();
        drive_seconds_ = 540;  // a real turn stopped for an approval; the test's own limit is 600
        if (HasFatalFailure() || !test::require_peer(codex_cli.string())) return;
        fs::create_directories(home_ / "bin");
        fs::create_symlink(codex_cli, home_ / "bin" / "codex");
        env_["PATH"] = (home_ / "bin").string() + ":/usr/bin:/bin";
        const fs::path codex_home = root_ / "profile" / "data" / "provider-defaults" / "codex-0";
        fs::create_directories(codex_home);
        std::ofstream(codex_home / "config.toml")
            << "model = \"mock-model\"\nmodel_provider = \"mock_provider\"\n\n[model_providers.mock_provider]\n"
               "name = \"Mock\"\nbase_url = \"http://"
            << model_.address() << "/v1\"\nwire_api = \"responses\"\nrequest_max_retries = 0\nstream_max_retries = 0\n";
        project_ = home_ / "projects" / "harbour";
        fs::create_directories(project_);
    }

    storage::Settings seeded() const {
        storage::Settings s;
        s.next_identity = 20;
        storage::Workspace w;
        w.id = storage::WorkspaceId{10};
        w.name = "Harbour";
        w.directory = project_.string();
        w.groups = {"Docks"};
        w.group_ids = {storage::GroupId{11}};
        w.seats = {4};
        s.workspaces = {w};
        storage::ConversationProfile kept;
        kept.agent_id = 7;
        kept.name = "Codex 7";
        kept.workspace_id = 10;
        kept.group_id = 11;
        kept.runtime.restore = true;
        s.conversations = {kept};
        return s;
    }

    ui::Vec2 agent_row(const storage::Settings& settings) const {
        return test::single_agent_row(settings, "Codex 7");
    }

    test::ToolCallModelServer model_{test::ToolCallModelServer::Wire::Responses, "Done"};
    fs::path project_;
};

TEST_F(AgentApprovalEndToEnd, AnApprovalClickedOnTheDeskLetsTheAgentGoOn) {
    if (HasFatalFailure()) return;
    seed_settings(storage::write_settings_text(seeded()));
    const ui::Rect central = test::agent_desk_area();
    const ui::Vec2 field =
        window::view::composer_layout(
            window::view::conversation_drawer_layout(window::view::inspector_region(central), false).composer)
            .editor.center();
    // The command's card, as Codex offers it; its buttons wrap in the inspector.
    window::ApprovalCard shown;
    shown.buttons = {{"Approve once", {}, "0"}, {"Always approve matching commands", {}, "1"}, {"Cancel turn", {}, "2"}};
    const ui::Rect card = window::view::agent_desk_approval_rect(central, shown);
    const ui::Vec2 approve = window::view::approval_button_rects(card, shown, nullptr).front().center();
    const ui::Vec2 stop = window::view::agent_desk_layout(central).first_button.center();

    const ui::Color32 amber = ui::Color32::rgb(0xFFB20A);
    auto asking = [&](const ui::RgbaImage& shot) { return test::count_near(shot, card, amber, 30) > 0; };
    // Codex's card also has its "Full request details" row, which lifts its top
    // by the row's height; opened, the card grows upwards by the details' area.
    const float real_top = card.top - window::view::kApprovalDetailsRowHeight;
    const ui::Vec2 details_row{card.left + 60.0f, real_top + 48.0f + 10.0f};
    const ui::Rect above{card.left, real_top - window::view::kApprovalDetailsHeight - 4.0f, card.right, real_top - 20.0f};
    auto details_open = [&](const ui::RgbaImage& shot) { return test::count_near(shot, above, amber, 30) > 20; };
    auto answered = [&](const ui::RgbaImage& shot) { return test::count_near(shot, card, amber, 30) == 0; };
    // The card gone and the command's result handed to the model.
    auto went_on = [&](const ui::RgbaImage& shot) { return answered(shot) && model_.tool_results_seen() >= 1; };
    test::Drive run = drive({click(agent_row(seeded()), "desk"), test::desk_idle("desk-settled"),
                             click(field, "field"), test::type_text("Run the approval probe", "typed"),
                             press_key("Return", "sent"), press_key("shift", "asking-1"),
                             press_key("shift", "asking-2"), test::watch_screen(asking, "asking-3"),
                             // The card at the window's smallest size, for a person to look at.
                             test::handled(test::resize_window(960, 600, "asking-small")),
                             test::handled(test::resize_window(static_cast<int>(test::kScreen.width()),
                                                               static_cast<int>(test::kScreen.height()),
                                                               "asking-restored")),
                             click(details_row, "details"), test::watch_screen(details_open, "details-open"),
                             click(approve, "approved"), test::watch_screen(answered, "going-on-1"),
                             test::watch_screen(went_on, "going-on-2"), click(stop, "stopped")},
                            "agent-approval");
    EXPECT_EQ(run.program_code, 0) << run.err;
    EXPECT_TRUE(fs::exists(project_ / "approved.txt")) << "the approved command ran";
    EXPECT_GE(model_.tool_results_seen(), 1) << "the agent went on with the command's result";
    EXPECT_GT(test::count_near(run.shots["asking-3"], card, amber, 30), 0) << "the card";
    EXPECT_EQ(test::count_near(run.shots["going-on-2"], card, amber, 30), 0) << "no card";
    // Beside the card the transcript keeps its room: the person's message
    // stays in sight above it.
    const ui::Rect region = window::view::inspector_region(central);
    const ui::Color32 bubble = ui::Color32::rgb(0x2B2B2F);
    EXPECT_GT(test::count_near(run.shots["asking-3"], {region.left, region.top, region.right, real_top - 2.0f}, bubble, 2),
              200)
        << "the sent message above the card";
}

// While the approval waits the team row says "Needs input"; after "Cancel
// turn" the desk's header says "Paused", as the campus does, without another
// state, and the team row, which names how far the session has come, "Ready".
TEST_F(AgentApprovalEndToEnd, AfterCancelTurnTheHeaderSaysPausedAndTheTeamListReady) {
    if (HasFatalFailure()) return;
    seed_settings(storage::write_settings_text(seeded()));
    const ui::Rect central = test::agent_desk_area();
    const ui::Vec2 field =
        window::view::composer_layout(
            window::view::conversation_drawer_layout(window::view::inspector_region(central), false).composer)
            .editor.center();
    window::ApprovalCard shown;
    shown.buttons = {{"Approve once", {}, "0"}, {"Always approve matching commands", {}, "1"}, {"Cancel turn", {}, "2"}};
    const ui::Rect card = window::view::agent_desk_approval_rect(central, shown);
    const ui::Vec2 cancel = window::view::approval_button_rects(card, shown, nullptr).back().center();
    const window::view::AgentDeskLayout desk = window::view::agent_desk_layout(central);
    const ui::Color32 amber = ui::Color32::rgb(0xFFB20A);
    auto asking = [&](const ui::RgbaImage& shot) { return test::count_near(shot, card, amber, 30) > 0; };
    const ui::Rect team = test::team_row_detail(seeded(), "Codex 7");
    test::TextMeasure measure;
    ASSERT_TRUE(measure.ok());
    auto team_says = [&](std::string_view word) {
        return [&, word](const ui::RgbaImage& shot) {
            return std::abs(test::lit_span(shot, team, ui::TEXT_MUTED) - measure.width(word, 11.0f)) < 4.0f;
        };
    };
    // The header's line: the state on its own beside the card, else the
    // provider line ending in it, or the state ahead of the provider's text.
    const ui::Vec2 at = desk.beside ? desk.status : desk.provider;
    const ui::Rect line{at.x, at.y, at.x + desk.line_width, at.y + 16.0f};
    auto header_paused = [&](const ui::RgbaImage& shot) {
        const float span = test::lit_span(shot, line, ui::TEXT_DIM);
        if (desk.beside) return std::abs(span - measure.width("Paused", 14.0f)) < 6.0f;
        if (test::count_near(shot, line, ui::WARN_AMBER, 40) > 20)
            return std::abs(span - measure.width("Paused", 14.0f)) < 12.0f;
        return std::abs(span - measure.width("Codex \u00b7 mock-model \u00b7 Existing provider login \u00b7 Paused", 14.0f)) <
               8.0f;
    };
    test::Drive run = drive({click(agent_row(seeded()), "desk"), test::desk_idle("desk-settled"), click(field, "field"),
                             test::type_text("Run the approval probe", "typed"), press_key("Return", "sent"),
                             test::watch_screen([&](const ui::RgbaImage& shot) { return asking(shot) && team_says("Needs input")(shot); },
                                                "asking"),
                             click(cancel, "cancelled"),
                             test::watch_screen([&](const ui::RgbaImage& shot) { return header_paused(shot) && team_says("Ready")(shot); },
                                                "paused"),
                             click(desk.first_button.center(), "stopped")},
                            "agent-cancel-turn");
    EXPECT_EQ(run.program_code, 0) << run.err;
    ASSERT_TRUE(run.shots.contains("paused"));
    const ui::RgbaImage& shot = run.shots.at("paused");
    EXPECT_FALSE(fs::exists(project_ / "approved.txt")) << "the cancelled command did not run";
    EXPECT_TRUE(team_says("Needs input")(run.shots.at("asking"))) << "the team list says \"Needs input\"";
    EXPECT_TRUE(team_says("Ready")(shot)) << "the team list says \"Ready\"";
    const float span = test::lit_span(shot, line, ui::TEXT_DIM);
    if (desk.beside) {
        EXPECT_NEAR(span, measure.width("Paused", 14.0f), 6.0f) << "the header says \"Paused\" alone";
    } else if (test::count_near(shot, line, ui::WARN_AMBER, 40) > 20) {
        EXPECT_NEAR(span, measure.width("Paused", 14.0f), 12.0f) << "the header says \"Paused\" first";
    } else {
        EXPECT_NEAR(span, measure.width("Codex \u00b7 mock-model \u00b7 Existing provider login \u00b7 Paused", 14.0f),
                    8.0f)
            << "the header's line ends in \"Paused\" alone";
    }
}

// The smallest rectangle that holds every pixel of the area in the colour.
ui::Rect fill_bounds(const ui::RgbaImage& shot, ui::Rect area, ui::Color32 colour) {
    ui::Rect out{area.right, area.bottom, area.left, area.top};
    for (float y = area.top; y < area.bottom; ++y)
        for (float x = area.left; x < area.right; ++x)
            if (test::near(test::pixel(shot, x, y), colour, 3)) {
                out.left = std::min(out.left, x);
                out.top = std::min(out.top, y);
                out.right = std::max(out.right, x + 1);
                out.bottom = std::max(out.bottom, y + 1);
            }
    return out;
}

// A model that asks for a command first, then for a new file, then answers;
// each ask is a tool call the real Codex CLI turns into an approval.
class TwoApprovalsModel {
public:
    std::string address() const { return endpoint_.address(); }
    std::size_t answers_after_tools() const { return finished_; }
    std::string last_body() const {
        const auto bodies = endpoint_.post_bodies("/responses");
        return bodies.empty() ? std::string() : bodies.back();
    }

private:
    test::ModelAnswer answer(const test::ModelRequest& request) {
        if (request.line.find("/responses") == std::string::npos) return {"404 Not Found", "application/json", "{}"};
        const std::size_t outputs = test::count_of(request.body, "\"function_call_output\"");
        std::string item;
        if (outputs == 0) {
            item = R"({"type":"function_call","id":"fc_1","call_id":"call_1","name":"exec_command","arguments":)"
                   R"("{\"cmd\":\"touch approved.txt\",\"sandbox_permissions\":\"require_escalated\",)"
                   R"(\"justification\":\"decision probe\"}"})";
        } else if (outputs == 1) {
            item = R"({"type":"function_call","id":"fc_2","call_id":"call_2","name":"exec_command","arguments":)"
                   R"("{\"cmd\":\"apply_patch <<'EOF'\\n*** Begin Patch\\n*** Add File: declined.txt\\n+no\\n)"
                   R"(*** End Patch\\nEOF\\n\"}"})";
        } else {
            ++finished_;
            item = test::responses_message_item("Done");
        }
        return {"200 OK", "text/event-stream", test::responses_stream(item, "resp_" + std::to_string(outputs))};
    }

    std::atomic<std::size_t> finished_{0};
    test::ModelEndpoint endpoint_{[this](const test::ModelRequest& r) { return answer(r); }};
};

class AgentDecisionsEndToEnd : public test::WindowDriveTest {
protected:
    void SetUp() override {
        test::WindowDriveTest::SetUp();
        drive_seconds_ = 540;
        if (HasFatalFailure() || !test::require_peer(codex_cli.string())) return;
        project_ = use_scripted_codex(model_.address(), "");
    }

    TwoApprovalsModel model_;
    fs::path project_;
};

// The card offers every decision the request allows: for the command Codex
// offers "Approve once", "Always approve matching commands" and "Cancel
// turn", and the saved rule is the one Codex proposed; for the new file every
// decision, and "Decline" refuses that one change while the turn goes on.
TEST_F(AgentDecisionsEndToEnd, TheCardOffersEveryDecisionAndDecliningOneChangeLetsTheTurnGoOn) {
    if (HasFatalFailure()) return;
    seed_settings(storage::write_settings_text(test::harbour_with_kept_agents(project_, {{7, "Codex 7"}})));
    const ui::Rect central = test::agent_desk_area();
    const test::AgentDeskSpots console = test::agent_desk_spots();
    auto card_of = [](std::vector<std::string> labels) {
        window::ApprovalCard card;
        for (std::size_t i = 0; i < labels.size(); ++i) card.buttons.push_back({labels[i], {}, std::to_string(i)});
        return card;
    };
    const window::ApprovalCard command = card_of({"Approve once", "Always approve matching commands", "Cancel turn"});
    const window::ApprovalCard change = card_of({"Approve once", "Approve for session", "Decline", "Cancel turn"});
    const ui::Rect command_card = window::view::agent_desk_approval_rect(central, command);
    const ui::Rect change_card = window::view::agent_desk_approval_rect(central, change);
    const ui::Vec2 always = window::view::approval_button_rects(command_card, command, nullptr)[1].center();
    const ui::Vec2 decline = window::view::approval_button_rects(change_card, change, nullptr)[2].center();
    const window::view::AgentDeskLayout desk = window::view::agent_desk_layout(central);
    // Beside a card the drawer is compact.
    const ui::Rect composer_status =
        window::view::composer_layout(
            window::view::conversation_drawer_layout(window::view::inspector_region(central), true).composer)
            .status;

    const ui::Color32 amber = ui::Color32::rgb(0xFFB20A);
    auto command_asking = [&](const ui::RgbaImage& shot) {
        return test::count_near(shot, command_card, amber, 30) > 0 &&
               test::count_near(shot, composer_status, amber, 30) > 0;
    };
    auto no_card = [&](const ui::RgbaImage& shot) {
        return test::count_near(shot, change_card, amber, 30) == 0 &&
               test::count_near(shot, composer_status, amber, 30) == 0;
    };
    // The card gone and the turn gone on with the declined change.
    auto went_on = [&](const ui::RgbaImage& shot) { return no_card(shot) && model_.answers_after_tools() >= 1; };
    test::Drive run = drive({click(test::single_agent_row(test::harbour_with_kept_agents(project_, {{7, "Codex 7"}}),
                                                          "Codex 7"),
                                   "desk"),
                             test::desk_idle("desk-settled"), click(console.composer, "field"),
                             test::type_text("Run the decision probe", "typed"), press_key("Return", "sent"),
                             press_key("shift", "command-1"), press_key("shift", "command-2"),
                             test::watch_screen(command_asking, "command-asking"), click(always, "always"),
                             press_key("shift", "change-1"), press_key("shift", "change-asking"),
                             click(decline, "declined"), test::watch_screen(no_card, "going-on-1"),
                             test::watch_screen(went_on, "going-on"), click(desk.first_button.center(), "stopped")},
                            "agent-decisions");
    EXPECT_EQ(run.program_code, 0) << run.err;
    EXPECT_TRUE(fs::exists(project_ / "approved.txt")) << "the approved command ran";
    const fs::path rules = root_ / "profile" / "data" / "provider-defaults" / "codex-0" / "rules" / "default.rules";
    EXPECT_NE(test::read_file(rules).find(R"(["touch", "approved.txt"])"), std::string::npos)
        << "the rule Codex proposed is saved: " << test::read_file(rules);
    EXPECT_FALSE(fs::exists(project_ / "declined.txt")) << "the declined change was not made";
    EXPECT_EQ(model_.answers_after_tools(), 1u) << "the turn went on after the declined change";
    EXPECT_NE(model_.last_body().find("call_2"), std::string::npos) << "the model heard of the declined change";

    EXPECT_GT(test::count_near(run.shots["command-asking"], command_card, amber, 30), 0) << "the command's card";
    EXPECT_GT(test::count_near(run.shots["change-asking"], change_card, amber, 30), 0) << "the change's card";
    EXPECT_EQ(test::count_near(run.shots["going-on"], change_card, amber, 30), 0) << "no card";
    // While the command waits, the desk says so: its card's state runs (not
    // idle) and the line over the composer names the approval in amber.
    const ui::Rect word{desk.status_dot.x + 8.0f, desk.status_dot.y - 8.0f, desk.status_dot.x + 60.0f,
                        desk.status_dot.y + 10.0f};
    EXPECT_GT(test::count_near(run.shots["command-asking"], word,
                               window::identity_state_color(window::IdentityState::Running), 12), 0);
    EXPECT_EQ(test::count_near(run.shots["command-asking"], word,
                               window::identity_state_color(window::IdentityState::Idle), 12), 0);
    EXPECT_GT(test::count_near(run.shots["command-asking"], composer_status, amber, 30), 0);
    EXPECT_EQ(test::count_near(run.shots["going-on"], composer_status, amber, 30), 0);

    // The strip offers a request's accept and decline only: "Approve once"
    // for the command, which allows no decline, and "Approve once" and
    // "Decline" for the change. Its card holds them whole on one line, inside
    // the strip: nothing of a button in the strip's bottom margin, and the
    // buttons together as wide as their labels.
    const ui::Rect strip = *window::frame_layout(kScreen, false).strip;
    const window::StripAreas areas = window::strip_areas(
        strip, window::layout_notification_strip(strip.width() - 2 * window::kStripMarginX, 0, false, false));
    const ui::Rect margin{strip.left, strip.bottom - window::kStripMarginY, strip.right, strip.bottom};
    test::TextMeasure measure;
    ASSERT_TRUE(measure.ok());
    const float scale = window::kStripDecisionLabelSize / measure.font_size();
    struct Shown {
        const char* shot;
        std::vector<std::string> labels;
    };
    for (const Shown& shown : {Shown{"command-asking", {"Approve once"}}, Shown{"change-asking", {"Approve once", "Decline"}}}) {
        SCOPED_TRACE(shown.shot);
        EXPECT_EQ(test::count_near(run.shots[shown.shot], margin, window::kChipFill, 3), 0);
        const ui::Rect buttons = fill_bounds(run.shots[shown.shot], areas.list, window::kChipFill);
        float labels = 0.0f;
        for (const std::string& label : shown.labels) labels += measure.toolkit_width(label) * scale;
        EXPECT_GE(buttons.width(), labels + 2 * window::kStripDecisionPadX) << "the whole labels";
        EXPECT_LT(buttons.bottom, areas.inner.bottom) << "the buttons end inside the card";
    }
}

}  // namespace
}  // namespace vantoril
