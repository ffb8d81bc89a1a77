// The remote console's area below the composer drawn headless: a Codex
// agent's pickers (enabled only while the viewer may act), another agent's
// model caption at its sizes, and the "Provider state" section with the
// host's state record as a tree of labelled values.
#include "desks/view/remote_console.h"

#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "document_sync/document_selector.h"
#include "document_sync/remote_documents.h"
#include "json/record.h"
#include "json/text_reader.h"
#include "ui/painters_headless.h"
#include "ui/panel.h"
#include "workspace_net/remote_documents.h"

namespace vantoril::window::view {
namespace {

using document_sync::Document;

class RemoteProviderStateTest : public ui::testing::HeadlessPainters {
protected:
    RemoteProviderStateTest() {
        window_size_ = ImVec2(600, 900);
        put(Document{Document::Provider{7}},
            *json::parse(R"({"name": "Scout", "provider": "Codex", "generation": 3, "revision": "r1",
                             "state": {"models": [["a", "A"], ["b", "B"]], "selected_model": "a",
                                       "efforts": [["low"]], "effort": "low"}})"));
        workspace_net::ManagerDocument manager;
        manager.agents.emplace_back().id = 7;
        manager.agents.back().generation = 3;
        put(Document{Document::Manager{}}, json::write_to_value(manager));
        session_.selected_agent = 7;
    }
    void put(const Document& selector, json::Value value) {
        snapshot_.documents[document_sync::encode_document_selector_json(selector)] =
            std::make_shared<const json::Value>(std::move(value));
    }
    // The vertices of `colour` in the topmost row of them (8 points high).
    static ui::testing::Bounds top_row(const ImDrawList& painter, ui::Color32 colour) {
        const ImU32 c = ui::to_toolkit_color(colour);
        float top = std::numeric_limits<float>::max();
        for (const ImDrawVert& v : painter.VtxBuffer)
            if (v.col == c) top = std::min(top, v.pos.y);
        return ui::testing::bounds_of(painter, colour, 0, top + 8.0f);
    }
    // One frame of the console with the pointer at `at`.
    void draw(bool allowed, ImVec2 at = ImVec2(-1, -1), bool down = false) {
        ImGui::GetIO().DisplaySize = ImVec2(800, 1000);
        run_frame(
            [&](ImDrawList&) {
                RemoteSectionFrame f{*frame_, ui::Rect{0, 0, 600, 900}, snapshot_, nullptr, "host:5", nullptr,
                                     nullptr, true, allowed, session_, actions_};
                view_.draw(RemotePart::Console, f);
            },
            at, down);
    }
    // The section's child window, where the section is drawn.
    ImGuiWindow* below() {
        for (ImGuiWindow* w : GImGui->Windows)
            if (w->Active && std::string(w->Name).find("remote-console-below") != std::string::npos) return w;
        return nullptr;
    }
    // True when some point down the section's left column hovers the item `id`.
    bool hovers(ImGuiWindow* section, ImGuiID id) {
        for (float y = section->Pos.y; y < section->Pos.y + section->Size.y; y += 3) {
            draw(true, ImVec2(section->Pos.x + 20, y));
            draw(true, ImVec2(section->Pos.x + 20, y));
            if (GImGui->HoveredId == id) return true;
        }
        return false;
    }
    // Clicks down the section's left column, passing over its header and the
    // items given, until a list opens.
    bool a_picker_opens(bool allowed, ImGuiWindow* section, ImGuiID header, const std::vector<ImGuiID>& passed = {}) {
        const float top = section->Pos.y, bottom = section->Pos.y + section->Size.y, x = section->Pos.x + 20;
        for (float y = top; y < bottom; y += 4) {
            draw(allowed, ImVec2(x, y));
            draw(allowed, ImVec2(x, y));
            if (GImGui->HoveredId == header ||
                std::find(passed.begin(), passed.end(), GImGui->HoveredId) != passed.end())
                continue;
            draw(allowed, ImVec2(x, y), true);
            draw(allowed, ImVec2(x, y));
            if (GImGui->OpenPopupStack.Size > 0) return true;
        }
        return false;
    }

    document_sync::RemoteDocumentsSnapshot snapshot_;
    RemoteSessionView session_;
    std::vector<workspace_net::Action> actions_;
    RemoteConsoleView view_;
};

TEST_F(RemoteProviderStateTest, TheSectionHoldsTheStateTree) {
    session_.open_provider_state = true;
    draw(true);
    ImGuiWindow* section = below();
    ASSERT_NE(section, nullptr);
    // The record's members are sections titled with their keys, not a block of JSON text.
    const ImGuiID tree = ImHashStr("json-tree", 0, section->ID);
    EXPECT_TRUE(hovers(section, ImHashStr("models", 0, tree)));
    EXPECT_EQ(session_.error_text, "");
}

// An agent the host's manager does not list has no composer, but its
// "Provider state" header still shows and opens once when asked.
TEST_F(RemoteProviderStateTest, AnUnlistedAgentHasNoComposerButItsProviderState) {
    put(Document{Document::Manager{}}, json::write_to_value(workspace_net::ManagerDocument{}));
    session_.open_provider_state = true;
    draw(true);
    EXPECT_FALSE(session_.open_provider_state) << "the request is taken as the header is drawn";
    for (ImGuiWindow* w : GImGui->Windows)
        EXPECT_FALSE(w->Active && std::string(w->Name).find("##editor") != std::string::npos) << w->Name;
    ImGuiWindow* section = below();
    ASSERT_NE(section, nullptr);
    EXPECT_TRUE(hovers(section, ImHashStr("Provider state", 0, section->ID)));
    EXPECT_TRUE(hovers(section, ImHashStr("models", 0, ImHashStr("json-tree", 0, section->ID))));
    EXPECT_TRUE(actions_.empty());
}

// The agent's waiting requests stand in one frame; without any, no frame is drawn.
TEST_F(RemoteProviderStateTest, TheApprovalCardsStandInsideAFrame) {
    const ui::Color32 line = ui::Color32::rgb(0x343438);
    draw(true);
    ImGuiWindow* section = below();
    ASSERT_NE(section, nullptr);
    EXPECT_EQ(ui::testing::bounds_of(*section->DrawList, line).count, 0);

    put(Document{Document::Approvals{7}},
        *json::parse(R"([{"request": "q1", "binding": "b1", "title": "Run tests"},
                         {"request": "q2", "binding": "b2", "title": "Edit file"}])"));
    draw(true);
    section = below();
    ASSERT_NE(section, nullptr);
    EXPECT_EQ(session_.error_text, "");
    const ui::testing::Bounds frame = ui::testing::bounds_of(*section->DrawList, line);
    ASSERT_GT(frame.count, 0);
    // Both cards' "Approve" buttons lie inside it.
    int inside = 0;
    for (int card : {0, 1}) {
        const ImGuiID approve = ImHashStr("Approve", 0, ImHashData(&card, sizeof(card), section->ID));
        for (float y = frame.top; y < frame.bottom; y += 3) {
            draw(true, ImVec2(frame.left + 14, y));
            draw(true, ImVec2(frame.left + 14, y));
            if (GImGui->HoveredId == approve) {
                ++inside;
                break;
            }
        }
    }
    EXPECT_EQ(inside, 2);
    EXPECT_TRUE(actions_.empty());
}

// A Codex agent's pickers stand under the composer, whether or not "Provider
// state" is open, and open only while the viewer may act.
TEST_F(RemoteProviderStateTest, CodexPickersStandUnderTheComposer) {
    for (const bool open : {false, true}) {
        session_.open_provider_state = open;
        draw(true);
        ImGuiWindow* section = below();
        ASSERT_NE(section, nullptr);
        EXPECT_TRUE(a_picker_opens(true, section, ImHashStr("Provider state", 0, section->ID))) << open;
        EXPECT_TRUE(actions_.empty()) << "opening a list asks nothing of the host";
    }
}

// Its "Provider state" holds the agent settings editor too: the reasoning
// effort list shows there once more while the section is open.
TEST_F(RemoteProviderStateTest, CodexProviderStateHoldsTheSettingsEditor) {
    auto shown_text = [&](bool open) {
        session_.open_provider_state = open;
        std::string text;
        ImGui::GetIO().DisplaySize = ImVec2(800, 1000);
        run_frame([&](ImDrawList&) {
            ImGui::LogToBuffer();
            RemoteSectionFrame f{*frame_, ui::Rect{0, 0, 600, 900}, snapshot_, nullptr, "host:5", nullptr,
                                 nullptr, true, true, session_, actions_};
            view_.draw(RemotePart::Console, f);
            text = GImGui->LogBuffer.c_str();
            ImGui::LogFinish();
        });
        return text;
    };
    auto count = [](const std::string& text, std::string_view word) {
        int n = 0;
        for (auto at = text.find(word); at != std::string::npos; at = text.find(word, at + 1)) ++n;
        return n;
    };
    (void)shown_text(false);
    const int closed = count(shown_text(false), "Reasoning effort");
    (void)shown_text(true);
    const int open = count(shown_text(true), "Reasoning effort");
    EXPECT_GT(open, closed) << "the editor is in the open section";
}

TEST_F(RemoteProviderStateTest, WithoutAdministrationTheCodexPickersAreDisabled) {
    session_.open_provider_state = true;
    draw(false);
    ImGuiWindow* section = below();
    ASSERT_NE(section, nullptr);
    EXPECT_FALSE(a_picker_opens(false, section, ImHashStr("Provider state", 0, section->ID)));
}

// Another provider's editor lives in the section: while it is closed no picker is there.
TEST_F(RemoteProviderStateTest, AClosedSectionShowsNoEditorForOtherProviders) {
    put(Document{Document::Provider{7}},
        *json::parse(R"({"name": "Scout", "provider": "Claude", "generation": 3, "revision": "r1",
                         "state": {"model": "sonnet"}})"));
    draw(true);
    EXPECT_EQ(session_.error_text, "");
    ImGuiWindow* section = below();
    ASSERT_NE(section, nullptr);
    EXPECT_FALSE(a_picker_opens(true, section, ImHashStr("Provider state", 0, section->ID)));
}

// An ACP agent's settings view is drawn in "Provider state": a model picked
// there goes to the host as the agent's setting, with the document's revision
// and the generation the host's manager gives.
TEST_F(RemoteProviderStateTest, AnAcpAgentsModelPickedInTheSectionGoesToTheHost) {
    put(Document{Document::Provider{7}},
        *json::parse(R"({"name": "Scout", "provider": "Kiro", "generation": 2, "revision": "rev-5",
                         "state": {"settings": {"busy": false, "config_options": [],
                             "models": [["m1", "One"], ["m2", "Two"]], "modes": [], "current_model": "m1",
                             "current_mode": "", "pending_settings": {}, "setting_error": ""}}})"));
    session_.open_provider_state = true;
    draw(true);
    draw(true);
    ImGuiWindow* section = below();
    ASSERT_NE(section, nullptr);
    EXPECT_EQ(session_.error_text, "");
    // The section scrolls to its end, where the settings view stands; the
    // clicks pass over the state tree's "settings" and the diagnostics box.
    ImGui::SetScrollY(section, section->ScrollMax.y);
    draw(true);
    const std::vector<ImGuiID> passed = {ImHashStr("settings", 0, ImHashStr("json-tree", 0, section->ID)),
                                         ImHashStr("Private provider diagnostics", 0, section->ID)};
    const ImGuiID header = ImHashStr("Provider state", 0, section->ID);
    ASSERT_TRUE(a_picker_opens(true, section, header, passed));
    ASSERT_TRUE(actions_.empty());
    // Down the open list until a row sends a setting; the current model sends nothing.
    for (float dy = 4; dy < 200 && actions_.empty(); dy += 4) {
        // The list takes its size over the frames after it opens.
        draw(true);
        draw(true);
        ImGuiWindow* popup = nullptr;
        for (ImGuiWindow* w : GImGui->Windows)
            if (w->Active && (w->Flags & ImGuiWindowFlags_Popup)) popup = w;
        if (!popup || dy > popup->Size.y) break;
        const ImVec2 at(popup->Pos.x + 24, popup->Pos.y + dy);
        for (bool down : {false, true, false}) draw(true, at, down);
        if (actions_.empty() && GImGui->OpenPopupStack.Size == 0)
            ASSERT_TRUE(a_picker_opens(true, section, header, passed));
    }
    ASSERT_EQ(actions_.size(), 1u);
    const auto* setting = std::get_if<workspace_net::Action::ProviderSetting>(&actions_[0].value);
    ASSERT_TRUE(setting);
    EXPECT_EQ(setting->agent, 7u);
    EXPECT_EQ(setting->generation, 3u) << "the manager's generation";
    EXPECT_EQ(setting->expected_revision, "rev-5");
    EXPECT_EQ(setting->setting, "model");
    EXPECT_EQ(setting->value, "m2");
}

// The "model" caption is 10.5 points in grey and the model name 12 points in
// white, for any provider but Codex, whose pickers stand there instead.
TEST_F(RemoteProviderStateTest, TheModelCaptionAndNameHaveTheirSizes) {
    const ui::Color32 grey = ui::Color32::rgb(0xA0A0AA), white = ui::Color32::rgb(0xF4F4F5);
    // The width of a text's glyphs when drawn at `size`.
    auto width_at = [&](std::string_view text, float size, ui::Color32 colour) {
        float h = 0;
        run_frame([&](ImDrawList& painter) {
            const ui::Galley galley = layout_line(*frame_, text, size, colour);
            ui::paint_galley(painter, {20, 20}, galley, frame_->fonts());
            const ui::testing::Bounds b = ui::testing::bounds_of(painter, colour);
            h = b.right - b.left;
        });
        return h;
    };
    const float caption = width_at("model", 10.5f, grey), name = width_at("sonnet", 12.0f, white);
    ASSERT_GT(caption, 0);
    ASSERT_NE(caption, width_at("model", 13.0f, grey));
    ASSERT_NE(name, width_at("sonnet", 13.0f, white));

    put(Document{Document::Provider{7}},
        *json::parse(R"({"name": "Scout", "provider": "Claude", "generation": 3, "revision": "r1",
                         "state": {"model": "sonnet"}})"));
    draw(true);
    ImGuiWindow* section = below();
    ASSERT_NE(section, nullptr);
    EXPECT_EQ(session_.error_text, "");
    const ui::testing::Bounds drawn_caption = top_row(*section->DrawList, grey);
    const ui::testing::Bounds drawn_name = top_row(*section->DrawList, white);
    EXPECT_FLOAT_EQ(drawn_caption.right - drawn_caption.left, caption);
    EXPECT_FLOAT_EQ(drawn_name.right - drawn_name.left, name);
    EXPECT_LT(drawn_caption.top, section->Pos.y + 20) << "the caption opens the area";
    EXPECT_LT(drawn_caption.bottom, drawn_name.top) << "the name stands under its caption";

    // Codex: no caption, no model line.
    put(Document{Document::Provider{7}},
        *json::parse(R"({"name": "Scout", "provider": "Codex", "generation": 3, "revision": "r1",
                         "state": {"models": [["a", "A"]], "selected_model": "a", "model": "sonnet"}})"));
    draw(true);
    section = below();
    ASSERT_NE(section, nullptr);
    const ui::testing::Bounds codex = top_row(*section->DrawList, grey);
    EXPECT_TRUE(codex.count == 0 || codex.top > section->Pos.y + 20) << "no caption opens the area";
}

// Whatever the rows above the console take, the composer's field stays inside
// the section: the transcript and the rows under the composer give way.
TEST_F(RemoteProviderStateTest, TheComposerFieldStaysInsideTheSection) {
    struct RcpsSectionCase {
        const char* name;
        ImVec2 section;  // the section's size
        float above;     // what the rows above the console take
    };
    const RcpsSectionCase cases[] = {
        {"default size", ImVec2(1180, 640), 380},
        {"960x600", ImVec2(740, 400), 250},
        {"960x600, tall card", ImVec2(740, 400), 270},
    };
    for (const RcpsSectionCase& c : cases) {
        SCOPED_TRACE(c.name);
        window_size_ = c.section;
        ImGui::GetIO().DisplaySize = ImVec2(c.section.x + 200, c.section.y + 200);
        for (int i = 0; i < 2; ++i)
            run_frame([&](ImDrawList&) {
                ImGui::Dummy(ImVec2(10, c.above));
                RemoteSectionFrame f{*frame_, ui::Rect{0, 0, c.section.x, c.section.y}, snapshot_, nullptr, "host:5",
                                     nullptr, nullptr, true, true, session_, actions_};
                view_.draw(RemotePart::Console, f);
            });
        ImGuiWindow* field = nullptr;
        for (ImGuiWindow* w : GImGui->Windows)
            if (w->Active && std::string(w->Name).find("##editor") != std::string::npos) field = w;
        ASSERT_NE(field, nullptr);
        EXPECT_GT(field->Size.y, 20.0f);
        EXPECT_GE(field->Pos.y, c.above);
        EXPECT_LE(field->Pos.y + field->Size.y, c.section.y) << "the field runs past the section's bottom";
        ImGuiWindow* rows = below();
        ASSERT_NE(rows, nullptr);
        EXPECT_LE(rows->Pos.y + rows->Size.y, c.section.y + 1.0f) << "the rows below leave the section";
    }
}

// The agent actions of "Provider state": each button only for its member given
// as the JSON value true, enabled only while the viewer may administer, and
// "Enable queued work for this agent" only for an agent the host's manager
// lists; a click queues the host's command.
class RemoteProviderActionsTest : public RemoteProviderStateTest {
protected:
    struct Found {
        bool shown = false;
        bool disabled = false;
        ImVec2 at{};
    };
    // The item `label` down the section's left column, the section scrolled
    // until it comes into view (it stays scrolled there).
    Found find(bool allowed, std::string_view label) {
        draw(allowed);
        ImGuiWindow* section = below();
        if (!section) return {};
        const ImGuiID id = ImHashStr(std::string(label).c_str(), 0, section->ID);
        for (float scroll = 0;; scroll += section->Size.y * 0.5f) {
            scroll = std::min(scroll, section->ScrollMax.y);
            for (float y = section->Pos.y; y < section->Pos.y + section->Size.y; y += 3) {
                const ImVec2 at(section->Pos.x + 20, y);
                section->Scroll.y = scroll;
                draw(allowed, at);
                draw(allowed, at);
                if (GImGui->HoveredId == id) return {true, GImGui->HoveredIdDisabled, at};
            }
            if (scroll >= section->ScrollMax.y) return {};
        }
    }
    void click(bool allowed, ImVec2 at) {
        draw(allowed, at);
        draw(allowed, at, true);
        draw(allowed, at);
    }
    void put_provider(std::string_view members) {
        put(Document{Document::Provider{7}},
            *json::parse(R"({"name": "Scout", "provider": "Codex", "generation": 3, "revision": "r1",
                             "state": {"models": [["a", "A"]], "selected_model": "a"}, )" +
                         std::string(members) + "}"));
    }
};

TEST_F(RemoteProviderActionsTest, ButtonsFollowTheirMembersAndTheViewersRights) {
    using workspace_net::Action;
    struct Case {
        const char* name;
        const char* members;
        bool allowed;
        bool listed;  // the host's manager lists the agent
        int enable;   // 0 absent, 1 disabled, 2 enabled
        int remove;
    };
    const Case cases[] = {
        {"both members true", R"("restore_idle": true, "stopped": true)", true, true, 2, 2},
        {"neither member", R"("restore_idle": false)", true, true, 0, 0},
        {"without administration", R"("restore_idle": true, "stopped": true)", false, true, 1, 1},
        {"an agent the manager does not list", R"("restore_idle": true, "stopped": true)", true, false, 1, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        put_provider(c.members);
        if (!c.listed) put(Document{Document::Manager{}}, json::write_to_value(workspace_net::ManagerDocument{}));
        session_.open_provider_state = true;
        const std::pair<std::string_view, int> buttons[] = {{"Enable queued work for this agent", c.enable},
                                                            {"Remove stopped agent from campus", c.remove}};
        for (const auto& [label, want] : buttons) {
            SCOPED_TRACE(label);
            const Found found = find(c.allowed, label);
            EXPECT_EQ(found.shown, want > 0);
            if (!found.shown) continue;
            EXPECT_EQ(found.disabled, want == 1);
            actions_.clear();
            click(c.allowed, found.at);
            if (want == 1) {
                EXPECT_TRUE(actions_.empty());
            } else {
                ASSERT_EQ(actions_.size(), 1u);
                const bool enable = label.starts_with("Enable");
                EXPECT_EQ(enable ? std::holds_alternative<Action::EnableQueuedWork>(actions_[0].value)
                                 : std::holds_alternative<Action::RetireAgent>(actions_[0].value),
                          true);
            }
        }
        actions_.clear();
        workspace_net::ManagerDocument manager;
        manager.agents.emplace_back().id = 7;
        manager.agents.back().generation = 3;
        put(Document{Document::Manager{}}, json::write_to_value(manager));
    }
}

// A member given as the text "true" is not the value true: no button, and
// the rest of the record still shows.
TEST_F(RemoteProviderActionsTest, AMemberGivenAsTextShowsNoButton) {
    put_provider(R"("restore_idle": "true", "stopped": "true")");
    session_.open_provider_state = true;
    EXPECT_FALSE(find(true, "Enable queued work for this agent").shown);
    EXPECT_FALSE(find(true, "Remove stopped agent from campus").shown);
    EXPECT_TRUE(find(true, "Private provider diagnostics").shown);
}

// Turning diagnostics on and off asks for the documents again each time; the
// text stays empty until the host's diagnostics document arrives.
TEST_F(RemoteProviderActionsTest, DiagnosticsToggleAsksForTheDocumentsAgain) {
    session_.open_provider_state = true;
    const Found box = find(true, "Private provider diagnostics");
    ASSERT_TRUE(box.shown);
    for (const bool want : {true, false, true}) {
        session_.page_refresh = RemoteClock::now();
        click(true, box.at);
        EXPECT_EQ(session_.diagnostics, want);
        EXPECT_FALSE(session_.page_refresh) << "the refresh time is cleared";
    }
    EXPECT_EQ(session_.error_text, "");
    put(Document{Document::Diagnostics{7}}, *json::parse(R"({"diagnostics": "stderr: model warm"})"));
    draw(true);
    EXPECT_EQ(session_.error_text, "");
}

}  // namespace
}  // namespace vantoril::window::view
