#include "features/plugins/view/remote_plugin_section.h"

#include <gtest/gtest.h>

#include "json/text_reader.h"

namespace vantoril::plugins::view {
namespace {

json::Value plugin_document(std::uint64_t revision, std::string_view seed) {
    return *json::parse(R"({"plugin": 4, "name": "board", "busy": false, "error": "", "revision": )" +
                        std::to_string(revision) +
                        R"(, "view": {"title": "Harbour board", "blocks": [{"type": "form", "id": "note",
                            "fields": [{"name": "text", "value": ")" +
                        std::string(seed) + R"("}], "submit": "Save note"}]}})");
}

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
    const std::string key = form_value_key("note", "text");
    RemotePluginPanelState state;
    EXPECT_TRUE(follow_remote_plugin_revision(state, 4, read_plugin_document(1, "dock 4")));
    EXPECT_EQ(state.values[key], "dock 4");
    // The same revision keeps what the person typed.
    state.values[key] = "dock 4 and 5";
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
    EXPECT_EQ(panel->form.at("text"), json::Value("dock 4"));
    // "Refresh" asks without an action.
    EXPECT_EQ(std::get<workspace_net::Action::PluginPanel>(remote_plugin_panel_action(4, {}).value).action, "");
}

TEST(RemotePluginSection, RetryIsOfferedForAPanelThatIsNotOpenOrStoppedWithoutAView) {
    RemotePluginDocument refused;
    refused.error = "Plugin panel is not open";
    RemotePluginDocument stalled;
    stalled.error = "plugin exited";
    RemotePluginDocument answering = stalled;
    answering.busy = true;
    RemotePluginDocument shown = stalled;
    shown.view = View{};
    struct Case {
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
    EXPECT_FALSE(remote_plugin_offers_retry(true, RemotePluginDocument{}));
}

}  // namespace
}  // namespace vantoril::plugins::view
