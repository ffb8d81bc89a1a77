/*
 * Checks how a host's git listing is read from JSON and how the remote changes view behaves over
 * several frames. The reader is called directly with written and hand-typed documents, while the
 * view is drawn headlessly by a fixture that owns the document snapshot, the session state and the
 * view. A test sets session fields or stores documents, draws a frame so the view can take them
 * in, and then looks at the documents the view would ask the host for. Clicks go through real
 * ImGui hit testing, so the row positions computed here must follow the view's layout.
 */
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <chrono>
#include <memory>
#include <vector>

#include "features/changes/view/remote_changes_view.h"
#include "git/panel_model.h"
#include "json/record.h"
#include "json/text_reader.h"
#include "ui/painters_headless.h"

namespace vantoril::git::view {
namespace {

using document_sync::Document;
using ui::testing::bounds_of;

// A text that does not parse records a failure and yields a default value, so the calling loop
// goes on to its own check of the reader instead of taking a value out of a failed result.
json::Value parsed(std::string_view text) {
    auto value = json::parse(text);
    EXPECT_TRUE(value.ok()) << text;
    return value.ok() ? std::move(value).value() : json::Value();
}

// The order matters: the click tests aim one and a half rows down, which has to land on new.txt as
// the second file.
Listing harbour_listing() {
    Listing l;
    l.root = "/work/harbour";
    l.files = {{"tide.txt", " M", std::nullopt}, {"new.txt", "??", std::nullopt}};
    return l;
}

TEST(RemoteGitListing, ReadsTheHostsListing) {
    Listing l = harbour_listing();
    l.scope = "docs";
    // A rename fills the optional third member, and the scope and text set around it are not the
    // defaults either, so a member dropped by the writer or the reader makes the round trip
    // unequal.
    l.files.push_back({"quay.txt", "R ", std::string("pier.txt")});
    l.text = "@@ -1 +1 @@\n-a\n+b\n";
    const json::Value document = json::write_to_value(l);
    auto read = read_remote_git_listing(document);
    ASSERT_TRUE(read.ok()) << read.error();
    EXPECT_EQ(read.value(), l);
}

TEST(RemoteGitListing, ReadsBothFormsStrictlyAndSkipsUnknownMembers) {
    Listing empty_root;
    empty_root.root = "/r";
    Listing failed;
    failed.error = "Not a git repository";
    failed.loading = true;
    Listing one_file = empty_root;
    one_file.files = {{"b.txt", " M", std::nullopt}};
    // A listing may come as an object or as an array in the fixed order root, scope, files, error,
    // loading, text, with each file as an array too. In an object, error and text may be left out
    // or null with the same result, and members the reader does not know, such as "newer" and
    // "extra", are passed over.
    const struct {
        const char* document;
        Listing expected;
    } good[] = {
        {R"({"root": "/r", "scope": "", "files": [], "loading": false})", empty_root},
        {R"({"root": "/r", "scope": "", "files": [], "error": null, "loading": false, "text": null, "newer": {}})",
         empty_root},
        {R"({"root": "", "scope": "", "files": [], "error": "Not a git repository", "loading": true, "extra": 1})",
         failed},
        {R"({"root": "/r", "scope": "", "files": [{"path": "b.txt", "status": " M"}], "loading": false})", one_file},
        {R"(["/r", "", [["b.txt", " M", null]], null, false, null])", one_file},
    };
    for (const auto& c : good) {
        auto read = read_remote_git_listing(parsed(c.document));
        ASSERT_TRUE(read.ok()) << c.document << ": " << read.error();
        EXPECT_EQ(read.value(), c.expected) << c.document;
    }
    const std::string prefix = "The host's git changes do not read: ";
    // Strictness differs between the two forms. An object may leave out text, but an array of five
    // is refused although only that last, nullable element is missing. No value is converted: the
    // number 1 is not taken for true, nor 5 for a string.
    const struct {
        const char* document;
        const char* error;
    } bad[] = {
        {R"({})", "missing field `root`"},
        {R"({"root": "/r", "scope": "", "files": []})", "missing field `loading`"},
        {R"({"root": 5, "scope": "", "files": [], "loading": false})", "invalid type: integer `5`, expected a string"},
        {R"({"root": "/r", "scope": "", "files": "a.txt", "loading": false})",
         "invalid type: string \"a.txt\", expected a sequence"},
        {R"({"root": "/r", "scope": "", "files": [7], "loading": false})", "invalid type: integer `7`, expected struct File"},
        {R"({"root": "/r", "scope": "", "files": [{"path": "a.txt"}], "loading": false})", "missing field `status`"},
        {R"({"root": "/r", "scope": "", "files": [], "loading": 1})", "invalid type: integer `1`, expected a boolean"},
        {R"({"root": "/r", "scope": "", "files": [], "error": 3, "loading": false})",
         "invalid type: integer `3`, expected a string"},
        {R"(["/r", "", [], null, false])", "invalid length 5, expected struct Listing with 6 elements"},
        {R"(["/r", "", [], null, false, null, 1])", "invalid length 7, expected fewer elements in array"},
        {"null", "invalid type: null, expected struct Listing"},
        {"\"listing\"", "invalid type: string \"listing\", expected struct Listing"},
    };
    for (const auto& c : bad) {
        auto read = read_remote_git_listing(parsed(c.document));
        ASSERT_FALSE(read.ok()) << c.document;
        EXPECT_EQ(read.error(), prefix + c.error) << c.document;
    }
}

// One view and one session live through all frames of a test, so what the view remembers from an
// earlier frame, such as the selected file and the time of each request, carries into the next
// draw.
class RemoteChangesHeadless : public ui::testing::HeadlessPainters {
protected:
    // The key is the selector's encoded JSON, the same form the session uses for refused requests.
    // Storing under a selector again replaces its document, which is how a test lets a newer
    // answer arrive.
    void put(const Document& selector, const Listing& listing) {
        snapshot_.documents[encode_document_selector_json(selector)] =
            std::make_shared<const json::Value>(json::write_to_value(listing));
    }
    // The default pointer lies outside the display, so a plain draw hovers and presses nothing.
    // The frame is assembled anew each time around the fixture's session, which lets a click
    // change session_ for the tests to read.
    void draw(ImVec2 pointer = ImVec2(-1, -1), bool down = false) {
        run_frame([&](ImDrawList&) {
            window::RemoteSectionFrame f{*frame_, {0, 0, 400, 500}, snapshot_, nullptr, "harbour-key", nullptr,
                                         nullptr, true, true, session_, actions_};
            view_.draw(window::RemotePart::ConversationHistory, f);
        }, pointer, down);
    }
    // Vertices of this colour in the last frame, in every window (the view draws into child windows).
    int painted(ui::Color32 colour) const {
        // ImGui keeps windows that were not submitted this frame in its list together with their
        // old draw data. Counting those as well would report a closed diff window as still
        // painted, hence the check of Active.
        int count = 0;
        for (ImGuiWindow* window : GImGui->Windows)
            if (window->Active) count += bounds_of(*window->DrawList, colour).count;
        return count;
    }
    // Press and release need a frame each, because an ImGui button by default reports its click
    // when the mouse is released over the item it was pressed on.
    void click(ImVec2 at) {
        draw(at, true);
        draw(at, false);
        ImGui::GetIO().MousePos = ImVec2(-1, -1);
    }
    // Computed from the view and the session as the last draw left them. After changing the
    // refresh stamp or the refused list, draw first, or the answer still rests on the older round.
    std::vector<Document> asked() const {
        return view_.documents(window::RemotePart::ConversationHistory, session_);
    }

    RemoteChangesView view_;
    document_sync::RemoteDocumentsSnapshot snapshot_;
    window::RemoteSessionView session_;
    std::vector<workspace_net::Action> actions_;
};

// The bar's top, then the panel under it: the repository's name and the rows.
constexpr float kBarMiddle = ui::testing::kOrigin + 16.0f;
// Adds up the bar's 32 pixels, one item spacing, the repository name's text line and another
// spacing. It reads the current ImGui style and font, so it needs a live context, and it must
// change together with the panel's layout.
float first_row_top() {
    const float panel_top = ui::testing::kOrigin + 32.0f + ImGui::GetStyle().ItemSpacing.y;
    return panel_top + ImGui::GetTextLineHeight() + ImGui::GetStyle().ItemSpacing.y;
}

TEST_F(RemoteChangesHeadless, TheSwitchChoosesFileChangesAndAsksForTheListing) {
    draw();
    EXPECT_FALSE(session_.file_changes);
    EXPECT_TRUE(asked().empty()) << "History asks for no changes";
    // A fresh stamp stands for a round that went out just now without the listing. The switch has
    // to clear it, otherwise the listing would wait for the page's next round.
    session_.page_refresh = window::RemoteClock::now();
    // Three quarters of the width falls in the right half of the switch, File changes; one
    // quarter, used below, falls in the left half, History.
    click(ImVec2(ui::testing::kOrigin + ui::testing::kContentWidth * 0.75f, kBarMiddle));
    EXPECT_TRUE(session_.file_changes);
    EXPECT_FALSE(session_.page_refresh) << "the listing is asked for at once";
    EXPECT_EQ(asked(), (std::vector<Document>{Document{Document::GitChanges{}}}));
    click(ImVec2(ui::testing::kOrigin + ui::testing::kContentWidth * 0.25f, kBarMiddle));
    EXPECT_FALSE(session_.file_changes);
    EXPECT_TRUE(asked().empty());
}

// As a local workspace's: the chosen file's diff opens in its own window,
// split, and closing the window stops asking the host for it.
TEST_F(RemoteChangesHeadless, AClickedFileAsksForItsDiffWhichIsPaintedUntilClosed) {
    session_.file_changes = true;
    put(Document{Document::GitChanges{}}, harbour_listing());
    draw();
    const float row = file_row_height(false);
    // One and a half rows below the first row's top is the middle of the second row, so small
    // differences in row height do not move the click to another file.
    click(ImVec2(60.0f, first_row_top() + row * 1.5f));
    draw();
    ASSERT_EQ(view_.selected(), std::optional<std::string>("new.txt"));
    EXPECT_EQ(asked(), (std::vector<Document>{Document{Document::GitChanges{}}, Document{Document::GitDiff{"new.txt"}}}));

    // Nothing is painted as a diff until it arrives; then its lines are.
    EXPECT_EQ(painted(ui::Color32::rgb(0x123024)), 0);
    // A diff arrives as a listing too, with the patch in its text, but stored under the file's own
    // GitDiff selector. The plain listing under GitChanges stays as it was.
    Listing detail = harbour_listing();
    detail.text = "diff --git a/new.txt b/new.txt\n--- /dev/null\n+++ b/new.txt\n@@ -0,0 +1 @@\n+tide\n";
    put(Document{Document::GitDiff{"new.txt"}}, detail);
    draw();
    draw();
    EXPECT_GT(painted(ui::Color32::rgb(0x123024)), 0) << "the added line's fill";

    // The window's close control, at the right of its title bar.
    ImGuiWindow* window = nullptr;
    // ImGui names a child window after its parent, so the diff's inner windows begin with the same
    // text. Leaving out child windows finds the top-level one, whose title bar holds the close
    // control.
    for (ImGuiWindow* w : GImGui->Windows)
        if (w->Active && !(w->Flags & ImGuiWindowFlags_ChildWindow) &&
            std::string_view(w->Name).starts_with("File changes \u00B7 new.txt"))
            window = w;
    ASSERT_NE(window, nullptr) << "the diff's own window";
    const ImRect bar = window->TitleBarRect();
    const ImGuiStyle& style = ImGui::GetStyle();
    // The close button is one font size wide and sits one frame padding in from the right edge, so
    // half a font size more reaches its centre. With a right edge at 400, padding 4 and font size
    // 13, x is 400 - 4 - 6.5 = 389.5.
    click(ImVec2(bar.Max.x - style.FramePadding.x - ImGui::GetFontSize() * 0.5f, (bar.Min.y + bar.Max.y) / 2));
    draw();
    EXPECT_EQ(view_.selected(), std::nullopt);
    EXPECT_EQ(asked(), (std::vector<Document>{Document{Document::GitChanges{}}}));
}

// The page sends its request round and stamps `page_refresh`; a selector in
// that round is asked for again only once more than 5 seconds have passed,
// the listing and a file's diff each on its own time.
TEST_F(RemoteChangesHeadless, EachSelectorIsAskedForAgainOnlyAfterFiveSeconds) {
    const Document listing{Document::GitChanges{}};
    const Document diff{Document::GitDiff{"new.txt"}};
    session_.file_changes = true;
    put(listing, harbour_listing());
    EXPECT_EQ(asked(), std::vector<Document>{listing}) << "never asked yet";

    const auto now = window::RemoteClock::now();
    // The stamp is set back instead of letting the test sleep. Six seconds is past the limit of
    // five, so the listing is due again as soon as the view has taken this round in.
    session_.page_refresh = now - std::chrono::seconds(6);  // a round 6 seconds ago carried it
    draw();
    EXPECT_EQ(asked(), std::vector<Document>{listing}) << "more than 5 seconds since";

    session_.page_refresh = window::RemoteClock::now();  // so the next round carries it
    draw();
    EXPECT_TRUE(asked().empty()) << "just asked for";
    session_.page_refresh = window::RemoteClock::now();
    draw();
    EXPECT_TRUE(asked().empty()) << "a round within 5 seconds does not carry it";

    // A chosen file's diff is asked for at once; the listing keeps its time.
    click(ImVec2(60.0f, first_row_top() + file_row_height(false) * 1.5f));
    draw();
    ASSERT_EQ(view_.selected(), std::optional<std::string>("new.txt"));
    // The listing went out with the round stamped a moment ago and is not due, so the diff stands
    // alone here. One shared time for both selectors would either hold the diff back or repeat the
    // listing.
    EXPECT_EQ(asked(), std::vector<Document>{diff});
    session_.page_refresh = window::RemoteClock::now();
    draw();
    EXPECT_TRUE(asked().empty());

    // While History is shown no changes are asked for.
    session_.file_changes = false;
    session_.page_refresh = now - std::chrono::seconds(60);
    draw();
    EXPECT_TRUE(asked().empty());
}

// A round whose request the link refused (a full queue) leaves the selector
// due, so every following round asks for it until one is queued.
TEST_F(RemoteChangesHeadless, ARefusedRequestIsAskedForAgainAtTheNextRound) {
    const Document listing{Document::GitChanges{}};
    session_.file_changes = true;
    put(listing, harbour_listing());
    // The three rounds follow each other well within five seconds, so the listing is still asked
    // for only because a refused request does not count as sent. Once the refused list is empty,
    // the next round counts and the listing goes quiet.
    for (int round = 0; round < 3; ++round) {
        session_.page_refused = {encode_document_selector_json(listing)};
        session_.page_refresh = window::RemoteClock::now();
        draw();
        EXPECT_EQ(asked(), std::vector<Document>{listing}) << "round " << round;
    }
    session_.page_refused.clear();
    session_.page_refresh = window::RemoteClock::now();
    draw();
    EXPECT_TRUE(asked().empty()) << "queued at last";
}

TEST_F(RemoteChangesHeadless, AHostErrorIsShownInsteadOfTheFiles) {
    session_.file_changes = true;
    put(Document{Document::GitChanges{}}, error_listing("Not a git repository"));
    draw();
    // Four pixels below the point where the first file would start. With an error there is no row
    // at that height, so the click must leave the selection empty.
    click(ImVec2(60.0f, first_row_top() + 4.0f));
    EXPECT_EQ(view_.selected(), std::nullopt) << "no rows to choose";
}

}  // namespace
}  // namespace vantoril::git::view
