// The Terminals section without a window: a click on the host's replayed
// screen gives it the keyboard, and the frame's keys go to the host as one
// Terminal input command; without administration the keys stay in the frame.
#include "features/remote_workspace/view/remote_terminal_view.h"
#include "features/remote_workspace/view/remote_workspace_view.h"

#include <gtest/gtest.h>
#include <imgui.h>

#include <filesystem>
#include <limits>

#include "document_sync/viewer_link.h"
#include "json/text_reader.h"
#include "platform/file_replacement.h"
#include "support/files.h"
#include "support/run_program.h"
#include "ui/fonts.h"
#include "ui/frame.h"
#include "ui/repaint.h"
#include "ui/shared_fonts.h"
#include "ui/widget_memory.h"

namespace vantoril::window::view {
namespace {

using workspace_net::Action;
using workspace_net::TerminalAction;

std::shared_ptr<const json::Value> terminal_document(std::string_view bytes) {
    json::Value doc = *json::parse(R"({"size": [6, 30], "activity": "", "exited": null})");
    json::Array screen;
    for (unsigned char c : bytes) screen.emplace_back(static_cast<std::uint64_t>(c));
    doc.as_object().set("screen", json::Value(std::move(screen)));
    return std::make_shared<const json::Value>(std::move(doc));
}

class RemoteTerminalSectionTest : public ::testing::Test {
protected:
    void SetUp() override {
        context_ = ImGui::CreateContext(&ui::testing::shared_fonts().atlas);
        ImGuiIO& io = ImGui::GetIO();
        io.IniFilename = nullptr;
        io.DisplaySize = ImVec2(1000, 900);
        io.DeltaTime = 1.0f / 60.0f;
        ASSERT_TRUE(ui::testing::shared_fonts().built);
        fonts_ = ui::testing::shared_fonts().fonts;
        workspace_ = *json::parse(R"({"administration": true,
            "workspace": {"groups": ["Docks"], "group_ids": [21]},
            "terminals": [{"id": 3, "name": "Ledger", "room": 21}]})");
        // Application cursor keys are on at the host.
        document_ = terminal_document("\x1b[?1h$ ");
        input_.workspace = &workspace_;
        input_.terminal_document = [this](std::uint64_t terminal, std::uint64_t) {
            return terminal == 3 ? document_ : nullptr;
        };
        input_.connected = true;
        input_.administration = true;
    }
    void TearDown() override { ImGui::DestroyContext(context_); }

    // One frame: the keyboard first, then the section in a full-size window.
    std::vector<Action> frame(ui::EventList keys = {}) {
        ui::RepaintScheduler repaint;
        ui::WidgetMemory memory;
        ui::Frame frame(repaint, fonts_, memory);
        frame.input() = std::move(keys);
        if (auto routed = section_.route_keyboard(frame.input()); !routed) errors_.push_back(routed.error());
        left_over_ = frame.input().events().size();
        ImGui::NewFrame();
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImGui::GetIO().DisplaySize);
        ImGui::Begin("remote", nullptr, ImGuiWindowFlags_NoDecoration);
        std::vector<Action> actions;
        outcome_ = draw_remote_terminals_section(frame, section_, input_, actions);
        ImGui::End();
        ImGui::Render();
        return actions;
    }

    // The middle of the painted grid: the terminal background's extent.
    ImVec2 screen_middle() const {
        const ImU32 packed = ui::to_toolkit_color(terminal::kTerminalBackground);
        float left = std::numeric_limits<float>::max(), top = left, right = -left, bottom = -left;
        ImDrawData* data = ImGui::GetDrawData();
        for (int l = 0; l < data->CmdListsCount; ++l)
            for (const ImDrawVert& v : data->CmdLists[l]->VtxBuffer)
                if (v.col == packed) {
                    left = std::min(left, v.pos.x);
                    top = std::min(top, v.pos.y);
                    right = std::max(right, v.pos.x);
                    bottom = std::max(bottom, v.pos.y);
                }
        return ImVec2((left + right) / 2, (top + bottom) / 2);
    }

    // The centre of a button of the row over the screen, counted from the left.
    ImVec2 row_button(int index) const {
        const ImU32 packed = ui::to_toolkit_color(terminal::kTerminalBackground);
        float left = std::numeric_limits<float>::max(), top = left;
        ImDrawData* data = ImGui::GetDrawData();
        for (int l = 0; l < data->CmdListsCount; ++l)
            for (const ImDrawVert& v : data->CmdLists[l]->VtxBuffer)
                if (v.col == packed) {
                    left = std::min(left, v.pos.x);
                    top = std::min(top, v.pos.y);
                }
        const ImGuiStyle& style = ImGui::GetStyle();
        const char* labels[] = {"Older output", "Newer output", "Live output"};
        for (int i = 0; i < index; ++i) left += ImGui::CalcTextSize(labels[i]).x + 2 * style.FramePadding.x + style.ItemSpacing.x;
        const float width = ImGui::CalcTextSize(labels[index]).x + 2 * style.FramePadding.x;
        return ImVec2(left + width / 2, top - style.ItemSpacing.y - ImGui::GetFrameHeight() / 2);
    }

    // A press and release; true when a frame of it asked the host again.
    bool click_refreshes(ImVec2 at) {
        ImGuiIO& io = ImGui::GetIO();
        io.MousePos = at;
        frame();
        bool refresh = outcome_.refresh;
        io.MouseDown[0] = true;
        frame();
        refresh |= outcome_.refresh;
        io.MouseDown[0] = false;
        frame();
        return refresh || outcome_.refresh;
    }

    void click(ImVec2 at) {
        ImGuiIO& io = ImGui::GetIO();
        io.MousePos = at;
        frame();
        io.MouseDown[0] = true;
        frame();
        io.MouseDown[0] = false;
        frame();
    }

    static ui::EventList typed() {
        ui::EventList keys;
        keys.push(ui::TextEvent{"ls"});
        keys.push(ui::KeyEvent{ui::key::ENTER});
        keys.push(ui::KeyEvent{ui::key::UP});
        return keys;
    }

    ui::Fonts fonts_;
    ImGuiContext* context_ = nullptr;
    json::Value workspace_;
    std::shared_ptr<const json::Value> document_;
    RemoteTerminalsInput input_;
    RemoteTerminalsSection section_;
    RemoteTerminalsOutcome outcome_;
    std::vector<std::string> errors_;
    std::size_t left_over_ = 0;
};

// The viewer's screen alone: no copy yet is its own failure, and the wheel
// asks the host for another offset, at most 500 rows back.
TEST_F(RemoteTerminalSectionTest, TheScreenWaitsForItsCopyAndTheWheelAsksTheHostForAnOffset) {
    RemoteTerminalState state;
    terminal::TerminalSelection selection;
    bool captured = false;
    auto view = [&](float wheel) {
        ui::RepaintScheduler repaint;
        ui::WidgetMemory memory;
        ui::Frame frame(repaint, fonts_, memory);
        ImGui::GetIO().MouseWheel = wheel;
        ImGui::NewFrame();
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImGui::GetIO().DisplaySize);
        ImGui::Begin("screen", nullptr, ImGuiWindowFlags_NoDecoration);
        auto drawn = remote_terminal_view(frame, state, 400, captured, selection);
        ImGui::End();
        ImGui::Render();
        return drawn;
    };
    EXPECT_EQ(view(0).error(), "Waiting for terminal screen");

    ASSERT_TRUE(decode_remote_terminal_screen(state, *terminal_document("$ ")).ok());
    ASSERT_TRUE(view(0).ok());
    ImGui::GetIO().MousePos = screen_middle();
    ASSERT_TRUE(view(0).ok());
    struct Step {
        std::uint64_t from;
        float lines;  // the toolkit's wheel, 50 points a line
        std::uint64_t to;
        bool asked;
    };
    const Step steps[] = {
        {0, 1.0f, 2, true},      // 50 points: two lines back
        {2, -0.5f, 1, true},     // 25 points: one line forward
        {0, -1.0f, 0, false},    // not below the live screen
        {499, 8.0f, 500, true},  // capped at 500
        {7, 0.001f, 7, false},   // too small to scroll
    };
    for (const Step& s : steps) {
        state.scroll = s.from;
        state.refresh_requested = false;
        ASSERT_TRUE(view(s.lines).ok());
        EXPECT_EQ(state.scroll, s.to) << s.from << " by " << s.lines;
        EXPECT_EQ(state.refresh_requested, s.asked) << s.from << " by " << s.lines;
        EXPECT_TRUE(state.queued.empty());
    }
}

TEST_F(RemoteTerminalSectionTest, AClickOnTheScreenGivesItTheKeyboardAndTheFramesKeysBecomeOneWrite) {
    section_.selected = 3;
    frame();
    const RemoteTerminalState& state = section_.terminals.at(3);
    ASSERT_TRUE(state.shown);
    EXPECT_EQ(state.shown->text(), "$");
    EXPECT_EQ(state.rows, 6);
    EXPECT_EQ(state.cols, 30);
    // Unfocused, typing stays with the window's widgets.
    EXPECT_TRUE(frame(typed()).empty());
    EXPECT_EQ(left_over_, 3u);

    click(screen_middle());
    ASSERT_TRUE(section_.terminals.at(3).focus);
    const std::vector<Action> actions = frame(typed());
    EXPECT_EQ(left_over_, 0u);
    EXPECT_TRUE(errors_.empty());
    const std::string bytes = "ls\r\x1bOA";
    const Action want{Action::Terminal{
        3, TerminalAction{TerminalAction::Input{std::vector<std::uint8_t>(bytes.begin(), bytes.end())}}}};
    ASSERT_EQ(actions.size(), 1u);
    EXPECT_EQ(actions[0], want);
    EXPECT_TRUE(section_.terminals.at(3).queued.empty());
}

// Each paging button sets the offset asked of the host, within 0..500, and
// asks again even when the offset stays as it was.
TEST_F(RemoteTerminalSectionTest, PagingButtonsSetTheOffsetAndAskTheHostAgain) {
    section_.selected = 3;
    frame();
    ASSERT_TRUE(section_.terminals.at(3).shown);
    enum { Older, Newer, Live };
    const struct {
        std::uint64_t from;
        int button;
        std::uint64_t to;
    } cases[] = {{0, Live, 0}, {0, Older, 10}, {495, Older, 500}, {500, Older, 500},
                 {4, Newer, 0}, {0, Newer, 0}, {230, Live, 0}};
    for (const auto& c : cases) {
        section_.terminals.at(3).scroll = c.from;
        frame();
        EXPECT_TRUE(click_refreshes(row_button(c.button))) << c.from << " button " << c.button;
        EXPECT_EQ(section_.terminals.at(3).scroll, c.to) << c.from << " button " << c.button;
    }
    // Without a click nothing is asked.
    ImGui::GetIO().MousePos = ImVec2(-100, -100);
    frame();
    frame();
    EXPECT_FALSE(outcome_.refresh);
}

TEST_F(RemoteTerminalSectionTest, TheSizeControlsTakeTheFirstDocumentsSizeEvenWhenDrawnBeforeIt) {
    const auto arrives = document_;
    document_ = nullptr;
    section_.selected = 3;
    frame();
    frame();
    EXPECT_FALSE(section_.terminals.at(3).shown);
    EXPECT_EQ(section_.terminals.at(3).rows, 0);
    document_ = arrives;
    frame();
    EXPECT_EQ(section_.terminals.at(3).rows, 6);
    EXPECT_EQ(section_.terminals.at(3).cols, 30);
}

TEST_F(RemoteTerminalSectionTest, WithoutAdministrationTheScreenTakesNoKeys) {
    input_.administration = false;
    section_.selected = 3;
    frame();
    click(screen_middle());
    EXPECT_TRUE(frame(typed()).empty());
    EXPECT_EQ(left_over_, 3u);
    EXPECT_FALSE(section_.terminals.at(3).input_allowed);
}

TEST_F(RemoteTerminalSectionTest, AnExitedTerminalShowsItsExitAndTakesNoInput) {
    json::Value doc = *document_;
    doc.as_object().set("exited", json::Value(std::uint64_t{0}));
    document_ = std::make_shared<const json::Value>(std::move(doc));
    section_.selected = 3;
    frame();
    const RemoteTerminalState& state = section_.terminals.at(3);
    EXPECT_TRUE(state.exited);
    EXPECT_EQ(state.exit_text, "0");
    click(screen_middle());
    EXPECT_TRUE(frame(typed()).empty());
    EXPECT_EQ(left_over_, 3u);
}

// The section's launch headers: the room that the campus chose is the new
// terminal's room, and a refusal of the viewer's own becomes the view's error.
TEST_F(RemoteTerminalSectionTest, TheLaunchFormTakesThePreselectedRoomAndItsRefusalsBecomeTheViewsError) {
    RemoteWorkspaceViewState launch;
    std::string error;
    auto draw = [&](std::optional<std::uint64_t> room) {
        ui::RepaintScheduler repaint;
        ui::WidgetMemory memory;
        ui::Frame frame(repaint, fonts_, memory);
        ImGui::NewFrame();
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImGui::GetIO().DisplaySize);
        ImGui::Begin("remote", nullptr, ImGuiWindowFlags_NoDecoration);
        std::vector<Action> actions;
        draw_remote_terminal_launch(frame, launch, workspace_, room, true, error, actions);
        ImGui::End();
        ImGui::Render();
        return actions;
    };
    EXPECT_TRUE(draw(std::nullopt).empty());
    EXPECT_EQ(launch.launch_room, 0u);
    EXPECT_TRUE(draw(21).empty());
    EXPECT_EQ(launch.launch_room, 21u);
    // A room the person chose stays.
    launch.launch_room = 22;
    draw(21);
    EXPECT_EQ(launch.launch_room, 22u);
    EXPECT_EQ(error, "");
    launch.status = "Start-with-the-app is changed on the host, in its sidebar";
    draw(21);
    EXPECT_EQ(error, "Start-with-the-app is changed on the host, in its sidebar");
    EXPECT_EQ(launch.status, "");
}

// A stopped terminal's two buttons: both reach the host only while connected
// with administration; otherwise they stay drawn and take no click.
TEST_F(RemoteTerminalSectionTest, AStoppedTerminalsButtonsNeedAConnectionWithAdministration) {
    const struct {
        bool connected, administration;
        std::size_t actions;
    } cases[] = {{true, true, 2}, {true, false, 0}, {false, true, 0}, {false, false, 0}};
    for (const auto& c : cases) {
        std::vector<Action> sent;
        ImGuiIO& io = ImGui::GetIO();
        // One press and release at every few points along the row.
        for (float x = 4.0f; x < 600.0f; x += 6.0f) {
            for (const bool down : {true, false}) {
                io.MousePos = ImVec2(x, 18.0f);
                io.MouseDown[0] = down;
                ImGui::NewFrame();
                ImGui::SetNextWindowPos(ImVec2(0, 0));
                ImGui::SetNextWindowSize(io.DisplaySize);
                ImGui::Begin("buttons", nullptr, ImGuiWindowFlags_NoDecoration);
                draw_remote_terminal_buttons(c.connected, c.administration, sent, 3);
                ImGui::End();
                ImGui::Render();
            }
        }
        // The kinds reached, in the order the sweep met them.
        std::vector<std::size_t> kinds;
        for (const Action& a : sent) {
            const auto* terminal = std::get_if<Action::Terminal>(&a.value);
            ASSERT_TRUE(terminal);
            EXPECT_EQ(terminal->terminal, 3u);
            if (kinds.empty() || kinds.back() != terminal->action.value.index())
                kinds.push_back(terminal->action.value.index());
        }
        ASSERT_EQ(kinds.size(), c.actions) << c.connected << c.administration;
        if (c.actions == 0) continue;
        const TerminalAction restart{TerminalAction::Restart{}}, remove{TerminalAction::Remove{}};
        EXPECT_EQ(kinds[0], restart.value.index());
        EXPECT_EQ(kinds[1], remove.value.index());
    }
}

}  // namespace
}  // namespace vantoril::window::view

namespace vantoril::window::view {
namespace {

// A line waiting for the host's receipt is kept on disk until the receipt
// settles it. A viewer closed meanwhile shows it again in its field as not
// confirmed, sends nothing by itself, and keeps it on disk until it is sent
// again; a settled line leaves the file.
TEST_F(RemoteTerminalSectionTest, AWaitingLineIsKeptOnDiskAndComesBackUnconfirmedAfterARestart) {
    test::TempDir dir;
    const std::filesystem::path file = std::filesystem::path(dir.path()) / "remote-waiting-lines.json";
    document_sync::ViewerLink link("ws-key", std::make_shared<workspace_net::RemoteSessionStatus>());
    int submitted = 0;
    input_.viewer = &link;
    input_.submit = [&](const Action&) -> Result<std::string> { return "cmd-" + std::to_string(++submitted); };
    std::optional<document_sync::ReceiptState> receipt;
    input_.receipt = [&](std::string_view) { return receipt; };
    section_.waiting_file = file;
    section_.selected = 3;
    frame();
    RemoteTerminalState& state = section_.terminals[3];
    state.line = "make test";
    line_write_sent(state, "cmd-0");
    frame();
    auto kept = load_waiting_lines(file);
    ASSERT_TRUE(kept) << kept.error();
    EXPECT_EQ(kept->lines, (std::vector<WaitingLine>{{"ws-key", 3, "cmd-0", "make test"}}));

    // The viewer restarts: the line is back, unconfirmed, and nothing was sent.
    {
        RemoteTerminalsSection restarted;
        restarted.waiting_file = file;
        restarted.selected = 3;
        std::swap(section_, restarted);
        frame();
        EXPECT_EQ(section_.terminals[3].line, "make test");
        EXPECT_TRUE(section_.terminals[3].unconfirmed);
        EXPECT_FALSE(section_.terminals[3].pending_input);
        EXPECT_EQ(submitted, 0);
        frame();
        EXPECT_EQ(load_waiting_lines(file)->lines.size(), 1u) << "kept until it is sent again";
        // Another link's viewer sees none of it.
        document_sync::ViewerLink other("ws-other", std::make_shared<workspace_net::RemoteSessionStatus>());
        RemoteTerminalsSection elsewhere;
        elsewhere.waiting_file = file;
        elsewhere.selected = 3;
        input_.viewer = &other;
        std::swap(section_, elsewhere);
        frame();
        EXPECT_TRUE(section_.terminals[3].line.empty());
        std::swap(section_, elsewhere);
        input_.viewer = &link;
        std::swap(section_, restarted);
    }

    // The first viewer's receipt settles its line: the file holds none.
    receipt = document_sync::ReceiptState::Completed;
    frame();
    EXPECT_FALSE(section_.terminals[3].pending_input);
    EXPECT_TRUE(load_waiting_lines(file)->lines.empty());
}

// An unreadable file is named in the view's error and left as it is.
TEST_F(RemoteTerminalSectionTest, AnUnreadableWaitingLinesFileIsReportedAndLeftAsItIs) {
    test::TempDir dir;
    const std::filesystem::path file = std::filesystem::path(dir.path()) / "remote-waiting-lines.json";
    ASSERT_TRUE(platform::write_file_replacing(file, "{not json"));
    document_sync::ViewerLink link("ws-key", std::make_shared<workspace_net::RemoteSessionStatus>());
    input_.viewer = &link;
    section_.waiting_file = file;
    section_.selected = 3;
    frame();
    ASSERT_TRUE(outcome_.error);
    EXPECT_NE(outcome_.error->find("Remote waiting lines file is unreadable"), std::string::npos) << *outcome_.error;
    RemoteTerminalState& state = section_.terminals[3];
    state.line = "ls";
    line_write_sent(state, "cmd-1");
    frame();
    EXPECT_EQ(test::read_file(file), "{not json");
}

}  // namespace
}  // namespace vantoril::window::view
