/*
 * Follows a plugin panel shown over a remote link, from the JSON document that describes it to the
 * command sent back when a button is pressed. The document is read into a view with status fields,
 * and a panel state then follows its revision and decides whether typed form values stay or are
 * replaced by the plugin's. Two helpers build that document with a chosen revision and a chosen
 * starting value for its one form field. The last test puts the parts together by drawing the
 * section headless and pressing across it until an action comes out.
 */
#include "features/plugins/view/remote_plugin_section.h"

#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <memory>

#include "json/text_reader.h"
#include "ui/frame.h"
#include "ui/repaint.h"
#include "ui/shared_fonts.h"
#include "ui/widget_memory.h"

namespace vantoril::plugins::view {
namespace {

// The seed goes into the JSON text as it is, so it must contain no quote or backslash; the parse
// result is used without a check.
json::Value plugin_document(std::uint64_t revision, std::string_view seed) {
    return *json::parse(R"({"plugin": 4, "name": "board", "busy": false, "error": "", "revision": )" +
                        std::to_string(revision) +
                        R"(, "view": {"title": "Harbour board", "blocks": [{"type": "form", "id": "note",
                            "fields": [{"name": "text", "value": ")" +
                        std::string(seed) + R"("}], "submit": "Save note"}]}})");
}

// The second argument of the reader is the refusal text; null means that the document was not
// refused.
RemotePluginDocument read_plugin_document(std::uint64_t revision, std::string_view seed) {
    const json::Value document = plugin_document(revision, seed);
    return read_remote_plugin_document(&document, nullptr);
}

TEST(RemotePluginSection, ThePluginDocumentReadsItsViewAndSaysWhatIsMissing) {
    const RemotePluginDocument read = read_plugin_document(3, "dock 4");
    ASSERT_TRUE(read.view);
    EXPECT_EQ(read.view->title, "Harbour board");
    EXPECT_EQ(read.revision, 3u);
    EXPECT_EQ(read.name, "board");

    const std::string refusal = "Plugin panel is not open";
    // With no document at all the refusal becomes the error, and the name falls back to "plugin"
    // so that there is still something to show.
    const RemotePluginDocument absent = read_remote_plugin_document(nullptr, &refusal);
    EXPECT_EQ(absent.error, refusal);
    EXPECT_EQ(absent.name, "plugin");
    // A view that does not read, or none yet, is no view; the rest still reads.
    const json::Value odd = *json::parse(R"({"view": {"blocks": [{"type": "nonsense"}]}, "busy": true, "error": "x"})");
    const RemotePluginDocument unreadable = read_remote_plugin_document(&odd, nullptr);
    EXPECT_FALSE(unreadable.view);
    EXPECT_TRUE(unreadable.busy);
    EXPECT_EQ(unreadable.error, "x");
    const json::Value waiting = *json::parse(R"({"view": null, "revision": 1})");
    EXPECT_FALSE(read_remote_plugin_document(&waiting, nullptr).view);
}

TEST(RemotePluginSection, ANewRevisionReseedsTheFormAndDropsEditsOnceAnActionWasSent) {
    // Form values are kept under a key made from the form block's id and the field's name, both as
    // in plugin_document.
    const std::string key = form_value_key("note", "text");
    RemotePluginPanelState state;
    // An empty state takes the first document as new: the call returns true and the field gets its
    // seed.
    EXPECT_TRUE(follow_remote_plugin_revision(state, 4, read_plugin_document(1, "dock 4")));
    EXPECT_EQ(state.values[key], "dock 4");
    // The same revision keeps what the person typed.
    state.values[key] = "dock 4 and 5";
    // False means that nothing new arrived: revision 1 was already followed for plugin 4.
    EXPECT_FALSE(follow_remote_plugin_revision(state, 4, read_plugin_document(1, "dock 4")));
    EXPECT_EQ(state.values[key], "dock 4 and 5");
    // A refresh that sends the same seed keeps the edit too.
    EXPECT_TRUE(follow_remote_plugin_revision(state, 4, read_plugin_document(2, "dock 4")));
    EXPECT_EQ(state.values[key], "dock 4 and 5");
    // After an action the plugin's values come back, and the flag is spent.
    state.reset = true;
    EXPECT_TRUE(follow_remote_plugin_revision(state, 4, read_plugin_document(3, "dock 4")));
    EXPECT_EQ(state.values[key], "dock 4");
    EXPECT_FALSE(state.reset);
    // Another plugin starts over.
    state.values[key] = "typed";
    // The revision is 3 again and only the plugin changes from 4 to 5, so the plugin's number must
    // be compared as well as the revision.
    EXPECT_TRUE(follow_remote_plugin_revision(state, 5, read_plugin_document(3, "berth")));
    EXPECT_EQ(state.values[key], "berth");
}

TEST(RemotePluginSection, APanelRequestIsThePluginsPanelCommand) {
    PanelRequest request;
    request.action = "note";
    request.form = {{"text", "dock 4"}};
    const workspace_net::Action action = remote_plugin_panel_action(4, request);
    const auto* panel = std::get_if<workspace_net::Action::PluginPanel>(&action.value);
    ASSERT_TRUE(panel);
    EXPECT_EQ(panel->plugin, 4u);
    EXPECT_EQ(panel->action, "note");
    ASSERT_EQ(panel->form.size(), 1u);
    // The form's text travels as a JSON value.
    EXPECT_EQ(panel->form.at("text"), json::Value("dock 4"));
    // "Refresh" asks without an action.
    EXPECT_EQ(std::get<workspace_net::Action::PluginPanel>(remote_plugin_panel_action(4, {}).value).action, "");
}

TEST(RemotePluginSection, RetryIsOfferedForAPanelThatIsNotOpenOrStoppedWithoutAView) {
    RemotePluginDocument refused;
    refused.error = "Plugin panel is not open";
    RemotePluginDocument stalled;
    stalled.error = "plugin exited";
    // Starts as a copy of `stalled` and differs only in being busy; `shown` below differs only in
    // having a view. Each one alone is enough to withhold the retry.
    RemotePluginDocument answering = stalled;
    answering.busy = true;
    RemotePluginDocument shown = stalled;
    shown.view = View{};
    struct Case {
        // Whether a document arrived at all; without one, the error is the refusal.
        bool present;
        const RemotePluginDocument* document;
        bool retry;
    } cases[] = {
        {false, &refused, true},
        {true, &stalled, true},
        {true, &answering, false},
        {true, &shown, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(remote_plugin_offers_retry(c.present, *c.document), c.retry) << c.document->error;
    // Without a document and without a refusal there is nothing to retry yet.
    EXPECT_FALSE(remote_plugin_offers_retry(false, RemotePluginDocument{}));
    // A document without an error and without a view is still waiting for its first view, so no
    // retry is offered.
    EXPECT_FALSE(remote_plugin_offers_retry(true, RemotePluginDocument{}));
}

// Drawn in a window: the panel's controls send while the link is connected,
// with or without administration (the host refuses them then); without it the
// note stands under the panel. Without a connection nothing is sent.
TEST(RemotePluginSection, ControlsSendWhileConnectedAndTheAdministrationNoteStandsUnderThePanel) {
    const struct {
        bool connected, allowed;
        bool sends;
    } cases[] = {{true, true, true}, {true, false, true}, {false, false, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "connected " << c.connected << ", allowed " << c.allowed);
        // Each case gets its own context, so no pressed button or scroll position carries over
        // from the case before.
        ImGuiContext* context = ImGui::CreateContext(&ui::testing::shared_fonts().atlas);
        ImGuiIO& io = ImGui::GetIO();
        io.IniFilename = nullptr;
        io.DisplaySize = ImVec2(700, 500);
        io.DeltaTime = 1.0f / 60.0f;
        ui::Fonts fonts = ui::testing::shared_fonts().fonts;
        ui::RepaintScheduler repaint;
        ui::WidgetMemory memory;
        document_sync::RemoteDocumentsSnapshot snapshot;
        // The snapshot is looked up by the encoded selector, so plugin 4 here must agree with the
        // session's selected plugin below.
        snapshot.documents[document_sync::encode_document_selector_json(
            document_sync::Document{document_sync::Document::Plugin{4}})] =
            std::make_shared<const json::Value>(plugin_document(1, "dock 4"));
        window::RemoteSessionView session;
        session.selected_plugin = 4;
        std::vector<workspace_net::Action> actions;
        RemotePluginSection section;
        float panel_bottom = 0.0f, last_item_top = 0.0f;
        // Draws one whole frame with the pointer and button as given; what the section sends is
        // added to `actions`.
        auto frame = [&](ImVec2 pointer, bool down) {
            io.MousePos = pointer;
            io.MouseDown[0] = down;
            ui::Frame ui_frame(repaint, fonts, memory);
            ImGui::NewFrame();
            ImGui::SetNextWindowPos(ImVec2(0, 0));
            ImGui::SetNextWindowSize(io.DisplaySize);
            ImGui::Begin("remote", nullptr, ImGuiWindowFlags_NoDecoration);
            window::RemoteSectionFrame f{ui_frame, {0, 0, 700, 500}, snapshot, nullptr, "key", nullptr, nullptr,
                                         c.connected, c.allowed, session, actions};
            section.draw(window::RemotePart::Plugin, f);
            // Read before End, while the last item is still the one the section drew last: the
            // note, when there is one.
            last_item_top = ImGui::GetItemRectMin().y;
            ImGui::End();
            // The panel scrolls in a child window of its own, whose size is found only through
            // ImGui's internal window list.
            for (ImGuiWindow* w : GImGui->Windows)
                if (w->Active && std::string_view(w->Name).find("remote-plugin-panel-scroll") != std::string_view::npos)
                    panel_bottom = w->Pos.y + w->Size.y;
            ImGui::Render();
        };
        // Press and release down the panel until its button answers.
        for (float y = 8.0f; y < 300.0f && actions.empty(); y += 5.0f)
            for (float x = 12.0f; x < 400.0f && actions.empty(); x += 24.0f) {
                // Tries points 24 apart across and 5 apart down, a press and a release at each.
                // Both loops stop at the first action; the case without a connection goes through
                // the whole grid, 17 by 59 points, and must end with none.
                frame(ImVec2(x, y), true);
                frame(ImVec2(x, y), false);
            }
        EXPECT_EQ(!actions.empty(), c.sends);
        // Checked only where the note is expected; the half pixel allows for rounding.
        if (!c.allowed) EXPECT_GE(last_item_top, panel_bottom - 0.5f) << "the note comes after the panel";
        ImGui::DestroyContext(context);
    }
}

}  // namespace
}  // namespace vantoril::plugins::view
