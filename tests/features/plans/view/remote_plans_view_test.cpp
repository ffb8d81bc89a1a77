// The Plans section of a remote workspace drawn headless: it names its part
// and documents, takes the plan another section asked for, and sends nothing
// before the host's workspace arrived.
#include <gtest/gtest.h>
#include <imgui.h>

#include <memory>

#include "features/plans/view/remote_plans_view.h"
#include "json/text_reader.h"
#include "ui/painters_headless.h"

namespace vantoril::plans::view {
namespace {

using document_sync::Document;

// Drives one remote section view through the calls its page would make and checks what it leaves
// behind. put() fills the snapshot with parsed JSON, draw() lends the snapshot, session and action
// list to the view for one frame, and the tests then read the session, the actions and the
// documents the view asks for. The view carries state between calls, so the order of put(), draw()
// and documents() matters.
class RemotePlansViewTest : public ui::testing::HeadlessPainters {
protected:
    void put(const Document& d, std::string_view text) {
        auto parsed = json::parse(text);
        // A failed ASSERT leaves only put(), not the calling test, which would go on without this
        // document.
        ASSERT_TRUE(parsed.ok()) << text;
        // Keyed by the encoded selector, so putting the same document again replaces the earlier
        // one.
        snapshot_.documents[encode_document_selector_json(d)] =
            std::make_shared<const json::Value>(std::move(parsed).value());
    }
    // The workspace is looked up on each call, so it must be put before the draw that should see
    // it.
    void draw() {
        run_frame([&](ImDrawList&) {
            window::RemoteSectionFrame f{*frame_, {420, 0, 1220, 600}, snapshot_, nullptr, "desk:harbour",
                                         snapshot_.find(Document{Document::Workspace{}}), nullptr, true, true,
                                         session_, actions_};
            view_->draw(window::RemotePart::Plans, f);
        });
    }

    std::unique_ptr<window::RemoteSectionView> view_ = make_remote_plans_view();
    document_sync::RemoteDocumentsSnapshot snapshot_;
    window::RemoteSessionView session_;
    std::vector<workspace_net::Action> actions_;
};

TEST_F(RemotePlansViewTest, TheAskedPlanOpensAndItsDocumentIsAskedFor) {
    EXPECT_EQ(view_->parts(), std::vector<window::RemotePart>{window::RemotePart::Plans});
    session_.pending_plan = "alpha";
    const std::vector<Document> asked{Document{Document::Plans{}}, Document{Document::Plan{"alpha"}}};
    // Before any frame, "alpha" can come only from the session's pending plan.
    EXPECT_EQ(view_->documents(window::RemotePart::Plans, session_), asked);
    put(Document{Document::Workspace{}}, R"({"workspace": {"id": 10, "name": "Harbour", "directory": "/srv/harbour", "groups": []}})");
    put(Document{Document::Plans{}}, R"({"plans": [{"name": "alpha", "title": "Alpha", "bytes": 9, "updated": 5}]})");
    draw();
    EXPECT_FALSE(session_.pending_plan);
    // The pending plan is now cleared, so "alpha" is still listed only because the view took it
    // over while drawing.
    EXPECT_EQ(view_->documents(window::RemotePart::Plans, session_), asked);
    EXPECT_TRUE(actions_.empty());
}

TEST_F(RemotePlansViewTest, WaitsForTheHostsWorkspace) {
    session_.pending_plan = "alpha";
    draw();
    EXPECT_FALSE(session_.pending_plan);  // kept by the page for when the workspace arrives
    EXPECT_EQ(view_->documents(window::RemotePart::Plans, session_),
              (std::vector<Document>{Document{Document::Plans{}}, Document{Document::Plan{"alpha"}}}));
    EXPECT_TRUE(actions_.empty());
    EXPECT_FALSE(session_.pending_section);
}

}  // namespace
}  // namespace vantoril::plans::view
