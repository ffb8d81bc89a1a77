// The remote agent card drawn headless: an edit of the name keeps its field,
// its focus and its commit while the host's administration flag drops for a
// frame, and the commit sends the rename once it is back.
#include "desks/view/remote_agent_card.h"

#include <gtest/gtest.h>
#include <imgui.h>

#include <map>
#include <memory>
#include <optional>
#include <variant>
#include <string>
#include <vector>

#include "json/text_reader.h"
#include "ui/input_events.h"
#include "ui/painters_headless.h"

namespace vantoril::window::view {
namespace {

using document_sync::Document;
using workspace_net::Action;

class RemoteAgentCardViewTest : public ui::testing::HeadlessPainters {
protected:
    RemoteAgentCardViewTest() {
        window_size_ = ImVec2(ui::testing::kWindowWidth, 560);
        auto provider = json::parse(R"({"generation": 3, "name": "Scout", "provider": "Codex", "group": 11,
                                        "revision": "r1", "state": {}})");
        auto workspace = json::parse(R"({"workspace": {"id": 10, "name": "Harbour", "directory": "/srv/harbour",
                                                       "group_ids": [11], "groups": ["Docks"]}})");
        EXPECT_TRUE(provider && workspace);
        snapshot_.documents[encode_document_selector_json(Document{Document::Provider{7}})] =
            std::make_shared<const json::Value>(*provider);
        // The page hands the parts the snapshot's Workspace document.
        snapshot_.documents[encode_document_selector_json(Document{Document::Workspace{}})] =
            std::make_shared<const json::Value>(*workspace);
        workspace_ = *workspace;
        session_.selected_agent = 7;
    }

    // One frame of the card, with the host allowing administration or not.
    void card_frame(bool allowed, ImVec2 pointer = ImVec2(-1, -1), bool down = false) {
        run_frame(
            [&](ImDrawList&) {
                RemoteSectionFrame f{*frame_,  {},       snapshot_, nullptr, "desk", &workspace_,
                                     nullptr,  allowed,  allowed,   session_, actions_};
                view_.draw(RemotePart::AgentCard, f);
            },
            pointer, down);
    }

    ImVec2 name_field() const {
        const float o = ui::testing::kOrigin;
        return {identity_card_spots({o, o}, ui::testing::kContentWidth).name_field.center().x,
                identity_card_spots({o, o}, ui::testing::kContentWidth).name_field.center().y};
    }

    RemoteAgentCardView view_;
    document_sync::RemoteDocumentsSnapshot snapshot_;
    json::Value workspace_;
    RemoteSessionView session_;
    std::vector<Action> actions_;
};

// Until the host's Provider document of the agent arrives the card's place
// says it is loading, and says why once the host refuses the document.
TEST_F(RemoteAgentCardViewTest, WithoutTheProviderDocumentThePlaceSaysItIsLoadingOrWhyNot) {
    const std::string provider = encode_document_selector_json(Document{Document::Provider{8}});
    session_.selected_agent = 8;
    // The label's glyphs are its only vertices of the muted text colour.
    const auto muted_glyph_vertices = [&] {
        int count = 0;
        run_frame([&](ImDrawList& painter) {
            RemoteSectionFrame f{*frame_, {}, snapshot_, nullptr, "desk", &workspace_, nullptr, true, true, session_, actions_};
            view_.draw(RemotePart::AgentCard, f);
            count = ui::testing::bounds_of(painter, ui::Color32::rgb(0xA0A0AA)).count;
        });
        return count;
    };
    const auto glyphs = [](std::string_view text) {
        int n = 0;
        for (unsigned char c : text) n += c != ' ' && (c & 0xC0) != 0x80;
        return n;
    };
    EXPECT_EQ(kRemoteAgentLoading, "Loading selected agent configuration\u2026");
    EXPECT_EQ(muted_glyph_vertices(), 4 * glyphs(kRemoteAgentLoading));
    snapshot_.refusals[provider] = "Agent not in workspace";
    EXPECT_EQ(muted_glyph_vertices(), 4 * glyphs("Agent not in workspace"));
    // The document arrives: the card takes the place.
    snapshot_.refusals.clear();
    snapshot_.documents[provider] = snapshot_.documents.at(encode_document_selector_json(Document{Document::Provider{7}}));
    EXPECT_NE(muted_glyph_vertices(), 4 * glyphs(kRemoteAgentLoading));
    EXPECT_TRUE(actions_.empty());
}

TEST_F(RemoteAgentCardViewTest, ARenameSurvivesAFrameWithoutAdministration) {
    const ImVec2 field = name_field();
    card_frame(true, field);
    card_frame(true, field, true);
    card_frame(true, field);
    const ImGuiID editing = ImGui::GetActiveID();
    ASSERT_NE(editing, 0u) << "the click gave the name field the keyboard";
    ImGuiIO& io = ImGui::GetIO();
    for (const char* c = " two"; *c; ++c) io.AddInputCharacter(static_cast<unsigned>(*c));
    card_frame(true, field);
    // The host's flag drops: the field stays, read-only, and keeps its focus.
    io.AddInputCharacter('!');
    card_frame(false, field);
    EXPECT_EQ(ImGui::GetActiveID(), editing);
    EXPECT_TRUE(actions_.empty());
    card_frame(true, field);
    io.KeyMap[ImGuiKey_Enter] = ui::key::ENTER;
    io.KeysDown[ui::key::ENTER] = true;
    card_frame(true, field);
    io.KeysDown[ui::key::ENTER] = false;
    card_frame(true, field);
    ASSERT_EQ(actions_.size(), 1u);
    EXPECT_EQ(actions_[0], (Action{Action::AgentPresentation{7, 3, "Scout", "Scout two", 11, 11}}));
}

// A Codex agent without a conversation: its setup form starts from the agent's
// campus summary and keeps the user's draft when the host's summary changes.
TEST_F(RemoteAgentCardViewTest, TheCodexSetupStartsFromTheAgentsSummaryAndStays) {
    window_size_ = ImVec2(900, 900);
    auto provider = json::parse(R"({"generation": 3, "name": "Scout", "provider": "Codex", "group": 11,
                                    "revision": "r1", "state": {"ready": true, "has_thread": false,
                                    "models": [["gpt-5", "GPT-5"], ["o3", "o3"]]}})");
    ASSERT_TRUE(provider);
    snapshot_.documents[encode_document_selector_json(Document{Document::Provider{7}})] =
        std::make_shared<const json::Value>(*provider);
    const auto workspace_with = [&](std::string_view summary) {
        auto w = json::parse(std::string(R"({"workspace": {"id": 10, "name": "Harbour", "directory": "/srv/harbour",
            "group_ids": [11], "groups": ["Docks"]}, "campus": [[{"id": 1, "agent": 7, "summary": )") + std::string(summary) + "}]]}");
        EXPECT_TRUE(w);
        snapshot_.documents[encode_document_selector_json(Document{Document::Workspace{}})] =
            std::make_shared<const json::Value>(*w);
    };
    // Clicks up the form's column from the bottom; the first control hit is "Create conversation".
    const auto create = [&]() -> std::optional<workspace_net::ProviderSessionAction> {
        actions_.clear();
        for (float y = 880; y > 10; y -= 4) {
            for (bool down : {false, true, false}) card_frame(true, ImVec2(640, y), down);
            if (!actions_.empty()) break;
        }
        if (actions_.size() != 1) return std::nullopt;
        const auto* session = std::get_if<Action::ProviderSession>(&actions_[0].value);
        if (!session) return std::nullopt;
        return session->action;
    };
    using Setup = workspace_net::ProviderSessionAction;
    workspace_with(R"({"model": "o3", "allow_edits": true, "coordination": true})");
    EXPECT_EQ(create(), (Setup{Setup::Create{"o3", true, true}}));
    // The host's summary changes: the draft keeps what it started from.
    workspace_with(R"({"model": "gpt-5", "allow_edits": false, "coordination": false})");
    EXPECT_EQ(create(), (Setup{Setup::Create{"o3", true, true}}));
}

// Members of another type give the default, never an error.
TEST(RemoteCodexSetupDraft, EachMemberIsReadByItsExactNameAndType) {
    struct Case {
        const char* summary;
        RemoteAgentSettingsDraft want;
    } cases[] = {
        {R"({})", {"", false, false}},
        {"null", {"", false, false}},
        {R"({"model": "gpt-5", "allow_edits": true, "coordination": true})", {"gpt-5", true, true}},
        {R"({"allow_edits": "true", "coordination": 1, "model": 5})", {"", false, false}},
        {R"({"Model": "gpt-5", "Allow_edits": true, "coordination": true})", {"", false, true}},
        {R"({"model": "o3", "allow_edits": null})", {"o3", false, false}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.summary);
        const auto summary = json::parse(c.summary);
        ASSERT_TRUE(summary);
        const RemoteAgentSettingsDraft got = remote_codex_setup_from_summary(*summary);
        EXPECT_EQ(got.model, c.want.model);
        EXPECT_EQ(got.allow_edits, c.want.allow_edits);
        EXPECT_EQ(got.coordination, c.want.coordination);
    }
    // The campus entry that names the agent gives the summary; none gives null.
    const auto document = json::parse(R"({"campus": [[{"agent": 3, "summary": {"model": "a"}}],
                                                     "x", [{"terminal": 7}, {"agent": 7, "summary": {"model": "b"}}]]})");
    ASSERT_TRUE(document);
    EXPECT_EQ(remote_codex_setup_from_summary(remote_campus_agent_summary(*document, 7)).model, "b");
    EXPECT_TRUE(remote_campus_agent_summary(*document, 8).is_null());
    // Made once: a later document leaves the draft as it is.
    std::map<std::uint64_t, RemoteAgentSettingsDraft> drafts;
    remote_codex_setup_draft(drafts, 3, *document).allow_edits = true;
    EXPECT_EQ(remote_codex_setup_draft(drafts, 3, json::Value()).model, "a");
    EXPECT_TRUE(drafts.at(3).allow_edits);
}

// The sidebar's history below the host's team: newest first, a session
// without a label named "Conversation", the buttons enabled only with the
// host's administration; a click sends `resume_history` at once and, once
// sent, remembers the session and shows the agent's conversation; a refused
// send becomes the view's error and changes nothing else.
TEST_F(RemoteAgentCardViewTest, TheSidebarsHistoryResumesAConversationOnceTheCommandIsSent) {
    auto workspace = json::parse(R"({"workspace": {"id": 10, "name": "Harbour", "directory": "/srv/harbour",
                                                   "group_ids": [11], "groups": ["Docks"]},
        "history": [{"key": "k-old", "session": {"account_id": null, "label": "Old", "model": "", "provider": "Codex",
                                                 "reasoning_effort": "", "rollout_path": null, "session_id": "s-old",
                                                 "workspace_id": 10}},
                    {"key": "k-new", "session": {"account_id": null, "label": "", "model": "", "provider": "Codex",
                                                 "reasoning_effort": "", "rollout_path": null, "session_id": "s-new",
                                                 "workspace_id": 10}}]})");
    ASSERT_TRUE(workspace);
    snapshot_.documents[encode_document_selector_json(Document{Document::Workspace{}})] =
        std::make_shared<const json::Value>(*workspace);
    std::vector<Action> sent;
    Result<std::string> answer = std::string("c1");
    auto sidebar_frame = [&](bool allowed, ImVec2 pointer, bool down) {
        run_frame(
            [&](ImDrawList&) {
                RemoteSectionFrame f{*frame_, {}, snapshot_, nullptr, "desk", &*workspace, nullptr, allowed, allowed,
                                     session_, actions_, [&](const Action& a) {
                                         sent.push_back(a);
                                         return answer;
                                     }};
                view_.draw(RemotePart::SidebarHistory, f);
            },
            pointer, down);
    };
    auto click = [&](bool allowed) {
        // The newest entry's button comes first, at the cursor.
        const ImVec2 first{ui::testing::kOrigin + 12.0f, ui::testing::kOrigin + 8.0f};
        sidebar_frame(allowed, first, false);
        sidebar_frame(allowed, first, true);
        sidebar_frame(allowed, first, false);
    };
    session_.selected_agent.reset();

    click(false);
    EXPECT_TRUE(sent.empty()) << "disabled without administration";

    answer = fail(std::string("Host is offline or administration is disabled"));
    click(true);
    ASSERT_EQ(sent.size(), 1u) << session_.error_text;
    EXPECT_EQ(sent[0], (Action{Action::ResumeHistory{"k-new"}}));
    EXPECT_EQ(session_.error_text, "Host is offline or administration is disabled");
    EXPECT_EQ(session_.pending_session, std::nullopt);
    EXPECT_EQ(session_.pending_section, std::nullopt);

    answer = std::string("c2");
    click(true);
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[1], (Action{Action::ResumeHistory{"k-new"}}));
    EXPECT_EQ(session_.pending_session, std::optional<std::string>("s-new"));
    EXPECT_EQ(session_.pending_section, RemoteSection::Conversation);
    EXPECT_TRUE(actions_.empty()) << "sent at once, not queued for the frame's end";

    // With File changes chosen the history is not drawn.
    session_.file_changes = true;
    session_.pending_section.reset();
    click(true);
    EXPECT_EQ(sent.size(), 2u);

    // The labels: the newest without one reads "Conversation".
    workspace_net::WorkspaceDocument record;
    record.history = {{"k-old", {}}, {"k-new", {}}};
    record.history[0].session.label = "Old";
    const std::vector<RemoteHistoryEntry> entries = remote_history_entries(&record, kSidebarHistoryLabel);
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].label, "Conversation");
    EXPECT_EQ(entries[1].label, "Old");
}

}  // namespace
}  // namespace vantoril::window::view
