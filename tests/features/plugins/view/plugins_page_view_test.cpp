// The plugins page drawn headless and clicked where its layout puts each
// control: a plugin that waits for approval offers "Approve and start" and
// no check, "Add plugin" rests while the form is open, and the import needs
// the file.
#include "features/plugins/view/plugins_page_view.h"

#include <gtest/gtest.h>
#include <imgui.h>

#include <memory>
#include <utility>
#include <vector>

#include "features/plugins/plugin_consent.h"
#include "json/text_reader.h"
#include "ui/color.h"
#include "ui/palette.h"
#include "ui/fonts.h"
#include "ui/frame.h"
#include "ui/repaint.h"
#include "ui/shared_fonts.h"
#include "ui/widget_memory.h"

namespace vantoril::plugins::view {
namespace {

// Drawing and measuring both start from this one area; with two different areas the clicks would
// miss the controls.
constexpr ui::Rect kArea{0, 0, 1100, 900};

class PluginsPageViewTest : public ::testing::Test {
protected:
    void SetUp() override {
        context_ = ImGui::CreateContext(&ui::testing::shared_fonts().atlas);
        ImGuiIO& io = ImGui::GetIO();
        // Without a file name ImGui neither reads nor writes its settings file, so one run cannot
        // affect the next.
        io.IniFilename = nullptr;
        // There is no platform backend here, so the display size and the frame time that NewFrame
        // needs are set by hand.
        io.DisplaySize = ImVec2(kArea.width(), kArea.height());
        io.DeltaTime = 1.0f / 60.0f;
        // If this fails, the test body is skipped but TearDown still runs; frame_ is then empty
        // and resetting it does nothing.
        ASSERT_TRUE(ui::testing::shared_fonts().built) << "DejaVu fonts (fonts-dejavu-core) are needed";
        fonts_ = ui::testing::shared_fonts().fonts;
        frame_ = std::make_unique<ui::Frame>(repaint_, fonts_, memory_);
        workspace_.id = storage::WorkspaceId{10};
        storage::WorkspacePlugin waiting;
        waiting.id = 1;
        waiting.server = {"berths", "node", {"tab.js"}, {}};
        // Only plugin 1 is made to wait. Plugin 2 keeps its default consent and stands for one the
        // person added.
        require_plugin_approval(waiting);
        storage::WorkspacePlugin own;
        own.id = 2;
        own.server = {"mail", "python3", {"mail.py"}, {}};
        workspace_.plugins = {waiting, own};
        page_.show_workspace(10);
    }
    void TearDown() override {
        // The frame goes before the ImGui context it was used with.
        frame_.reset();
        ImGui::DestroyContext(context_);
    }

    // Runs one frame with the pointer and button as given and returns the page's requests. They
    // are not carried out, so page and workspace stay as they were until a test changes them.
    std::vector<PluginsPageRequest> draw(ImVec2 pointer, bool down) {
        ImGuiIO& io = ImGui::GetIO();
        io.MousePos = pointer;
        io.MouseDown[0] = down;
        ImGui::NewFrame();
        PluginsPageInput input{&workspace_, &page_, &page_.form(), std::nullopt, mcp_json_, PageClock::now()};
        auto requests = draw_plugins_page(*frame_, kArea, input);
        ImGui::EndFrame();
        return requests;
    }
    // Hover, press and release; what the frames asked for.
    std::vector<PluginsPageRequest> click(const PlacedControl& control) {
        // Layout positions count from the content's corner while the pointer uses screen
        // positions, so the corner is added before the centre is taken.
        const ui::Rect content = plugins_page_content(kArea);
        const ui::Vec2 at = control.rect({content.left, content.top}).center();
        std::vector<PluginsPageRequest> all;
        // A click needs the pointer over the control first, then the button down, then up, each in
        // a frame of its own. Requests are gathered from the three frames, so a control that
        // answered twice would show as two.
        for (bool down : {false, true, false})
            for (auto& r : draw(ImVec2(at.x, at.y), down)) all.push_back(std::move(r));
        return all;
    }
    // One frame drawn whole; the heights of the vertices of one colour, from the content's top.
    std::vector<float> drawn_heights(Color32 colour) {
        // Keeps the pointer off the page, so no hover colour gets into the vertices.
        ImGui::GetIO().MousePos = ImVec2(-1, -1);
        ImGui::NewFrame();
        PluginsPageInput input{&workspace_, &page_, &page_.form(), std::nullopt, mcp_json_, PageClock::now()};
        (void)draw_plugins_page(*frame_, kArea, input);
        // Render and not EndFrame as in draw(): the draw data read below exists only once the
        // frame is rendered.
        ImGui::Render();
        // Taken off each height so that the results can be compared with the layout's own values.
        const float top = plugins_page_content(kArea).top;
        std::vector<float> heights;
        const ImDrawData* data = ImGui::GetDrawData();
        for (int i = 0; i < data->CmdListsCount; ++i)
            for (const ImDrawVert& v : data->CmdLists[i]->VtxBuffer)
                if (v.col == ui::to_toolkit_color(colour)) heights.push_back(v.pos.y - top);
        return heights;
    }
    // Measures the page as it stands now. After a change to the form, the plugins or a pending
    // removal a test must call it again, or it would click at the old places.
    PluginsPageLayout layout() {
        draw(ImVec2(-1, -1), false);  // the context's fonts in place
        PluginsPageInput input{&workspace_, &page_, &page_.form(), std::nullopt, mcp_json_, PageClock::now()};
        return plugins_page_layout(plugins_page_content(kArea).width(), plugins_page_shape(input));
    }

    ImGuiContext* context_ = nullptr;
    ui::Fonts fonts_;
    ui::RepaintScheduler repaint_;
    ui::WidgetMemory memory_;
    std::unique_ptr<ui::Frame> frame_;
    storage::Workspace workspace_;
    PluginsPageState page_;
    // Whether the page is told that the workspace folder has the file to import from.
    bool mcp_json_ = false;
};

template <class R>
bool asks(const std::vector<PluginsPageRequest>& requests) {
    for (const auto& r : requests)
        if (std::holds_alternative<R>(r)) return true;
    return false;
}

TEST_F(PluginsPageViewTest, AWaitingPluginOffersApprovalAndNoCheckWhileTheOwnOneChecks) {
    const PluginsPageLayout l = layout();
    ASSERT_EQ(l.cards.size(), 2u);
    ASSERT_TRUE(l.cards[0].approve);
    EXPECT_FALSE(l.cards[1].approve);
    // The waiting card still has a place for the check button, so the test can click exactly there
    // and show that nothing is asked.
    EXPECT_FALSE(asks<CheckRequest>(click(l.cards[0].check_button)));
    const auto approve = click(*l.cards[0].approve);
    ASSERT_EQ(approve.size(), 1u);
    EXPECT_EQ(std::get<ApproveRequest>(approve[0]).plugin, 1u);
    const auto check = click(l.cards[1].check_button);
    ASSERT_EQ(check.size(), 1u);
    EXPECT_EQ(std::get<CheckRequest>(check[0]).plugin, 2u);
}

// Two waiting cards: each "Approve and start" approves its own plugin, the
// lower one as well as the upper one.
TEST_F(PluginsPageViewTest, EachWaitingCardsApproveIsItsOwn) {
    // Plugin 2 now waits as well, so both cards carry the same button.
    require_plugin_approval(workspace_.plugins[1]);
    const PluginsPageLayout l = layout();
    ASSERT_TRUE(l.cards.size() == 2u && l.cards[0].approve && l.cards[1].approve);
    // The lower card goes first: if the upper one took its press, the wrong plugin id would show
    // at once.
    for (std::size_t i : {1u, 0u}) {
        const auto approve = click(*l.cards[i].approve);
        ASSERT_EQ(approve.size(), 1u) << i;
        EXPECT_EQ(std::get<ApproveRequest>(approve[0]).plugin, workspace_.plugins[i].id) << i;
    }
}

TEST_F(PluginsPageViewTest, AddRestsWhileTheFormIsOpenAndImportNeedsTheFile) {
    PluginsPageLayout l = layout();
    EXPECT_FALSE(asks<ImportRequest>(click(l.import)));
    // The layout from before is still used here; only the answer to the click is expected to
    // change.
    mcp_json_ = true;
    EXPECT_TRUE(asks<ImportRequest>(click(l.import)));
    EXPECT_TRUE(asks<AddPluginRequest>(click(l.add)));
    // The AddPluginRequest above was only collected, so the form is opened by hand.
    page_.form().mode = PluginFormMode::New;
    // The open form adds its own controls, so the positions are measured again before the next
    // clicks.
    l = layout();
    EXPECT_FALSE(asks<AddPluginRequest>(click(l.add)));
    ASSERT_TRUE(l.form);
    EXPECT_TRUE(asks<SaveFormRequest>(click(l.form->save)));
    EXPECT_TRUE(asks<CancelFormRequest>(click(l.form->cancel)));
}

TEST_F(PluginsPageViewTest, RemovalAsksBeforeItConfirms) {
    PluginsPageLayout l = layout();
    auto asked = click(l.cards[1].remove);
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(std::get<RemoveRequest>(asked[0]).plugin, 2u);
    // carry_out gets a copy of the workspace. What matters here is the page's own state, which
    // remembers that plugin 2's removal was asked for.
    storage::Settings settings;
    settings.workspaces = {workspace_};
    (void)page_.carry_out(asked[0], settings, 0);
    l = layout();
    ASSERT_TRUE(l.cards[1].keep);
    // The same control now answers with a confirmation: the first click asks, the second confirms.
    auto confirmed = click(l.cards[1].remove);
    ASSERT_EQ(confirmed.size(), 1u);
    EXPECT_EQ(std::get<ConfirmRemovalRequest>(confirmed[0]).plugin, 2u);
    // The confirmation was not carried out, so the card is still asking and its "keep" control can
    // be clicked with the same layout.
    EXPECT_TRUE(asks<KeepRequest>(click(*l.cards[1].keep)));
}

// A tool left out of the agents' list for its input schema is named on its
// plugin's card, in amber, above the line about copies.
TEST_F(PluginsPageViewTest, ACardNamesTheToolsAgentsAreNotOfferedForTheirSchema) {
    PluginsPageLayout l = layout();
    ASSERT_EQ(l.cards.size(), 2u);
    EXPECT_FALSE(l.cards[1].schema_note);
    // Looks for an amber vertex from `from` up to but not including `to`, so a vertex exactly on
    // the line below does not count for the note.
    auto amber_in = [&](float from, float to) {
        for (float y : drawn_heights(ui::WARN_AMBER))
            if (y >= from && y < to) return true;
        return false;
    };
    // The baseline: with no amber on this card beforehand, amber found later must come from the
    // note.
    EXPECT_FALSE(amber_in(l.cards[1].top, l.cards[1].bottom)) << "amber on the card before any odd tool";

    // "lookup" declares a string where an object schema is expected. "echo" declares no schema at
    // all, and that is accepted.
    workspace_.plugins[1].tools = {storage::Tool{"lookup", "", json::parse(R"({"type":"string"})").value()},
                                   storage::Tool{"echo", "", {}}};
    l = layout();
    EXPECT_FALSE(l.cards[0].schema_note);
    ASSERT_TRUE(l.cards[1].schema_note);
    ASSERT_TRUE(l.cards[1].copies);
    // Fixes the order on the card: header, then the note, then the line about copies.
    EXPECT_GT(*l.cards[1].schema_note, l.cards[1].header);
    EXPECT_LT(*l.cards[1].schema_note, *l.cards[1].copies);
    EXPECT_TRUE(amber_in(*l.cards[1].schema_note, *l.cards[1].copies)) << "the note is not drawn";
    // Of two tools one is held back and named, which leaves one, hence the singular "its other
    // tool is offered".
    EXPECT_EQ(plugins_page_shape({&workspace_, &page_, &page_.form(), std::nullopt, mcp_json_, PageClock::now()})
                  .cards[1]
                  .schema_note,
              "Held back from agents: lookup, whose input schema is not an object schema; its other tool is offered.");
}

// A plugin whose running process listed its tools shows, without a check of
// its own, who answered and its tools, as a check would; its own check, once
// the person runs one, is what the card shows.
TEST_F(PluginsPageViewTest, ACardShowsWhatItsRunningProcessListed) {
    PluginsPageInput input{&workspace_, &page_, &page_.form(), std::nullopt, mcp_json_, PageClock::now()};
    EXPECT_EQ(plugins_page_shape(input).cards[1].check, PluginCardLines::Check::None);
    // Listings are keyed by plugin id, so entry 2 reaches the second card and the first stays
    // without a check.
    input.listings[2] = PluginCheckResult{"mail-server", "1.2.0", {}, {storage::Tool{"send", "", {}}, storage::Tool{"read", "", {}}}};
    const PluginsPageShape shape = plugins_page_shape(input);
    EXPECT_EQ(shape.cards[0].check, PluginCardLines::Check::None);
    EXPECT_EQ(shape.cards[1].check, PluginCardLines::Check::Done);
    // Name and version come first, then the number of tools, then their names in the order listed.
    EXPECT_EQ(shape.cards[1].check_text, "Responds as mail-server 1.2.0 \u00b7 2 tools: send, read");
    // The shape says what the card shows and the layout where it goes; the line has to be in both
    // to be seen.
    EXPECT_TRUE(plugins_page_layout(1000.0f, shape).cards[1].check) << "the line has no place on the card";
}

// The import's hover text opens with the page's own sentence and says that
// nothing imported runs before its approval.
TEST(PluginsPageImportHover, OpensWithTheAddSentenceAndNamesTheApproval) {
    constexpr std::string_view adds =
        "Adds the stdio servers listed in this workspace's .mcp.json (the file Claude Code reads)";
    EXPECT_EQ(import_hover_text(false, false), "No .mcp.json in the workspace folder");
    // Without the file the second flag makes no difference to the text.
    EXPECT_EQ(import_hover_text(false, true), "No .mcp.json in the workspace folder");
    for (bool more : {false, true}) {
        const std::string_view hover = import_hover_text(true, more);
        EXPECT_TRUE(hover.starts_with(adds)) << hover;
        EXPECT_NE(hover.find("none of them runs until you approve it on its card"), std::string_view::npos) << hover;
        // Compares two truth values: opencode.json must be named when `more` is set and must be
        // absent when it is not.
        EXPECT_EQ(hover.find("opencode.json") != std::string_view::npos, more) << hover;
    }
}

}  // namespace
}  // namespace vantoril::plugins::view
