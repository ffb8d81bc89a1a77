// The JSON value tree drawn headless: sections titled by key or by 1-based
// position, one per nesting level, and nothing for an empty list or object.
#include "ui/json_tree.h"

#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <set>
#include <string>
#include <vector>

#include "json/text_reader.h"
#include "ui/painters_headless.h"

namespace vantoril::ui {
namespace {

class JsonTreeTest : public testing::HeadlessPainters {
protected:
    // The identity of the section reached through `titles`, from the tree's top.
    ImGuiID section_id(const std::vector<std::string>& titles) const {
        ImGuiID seed = ImHashStr("json-tree", 0, window_id_);
        for (const std::string& t : titles) seed = ImHashStr(t.c_str(), 0, seed);
        return seed;
    }
    // Draws `value` with the sections along `open` opened; the height it took.
    float draw(const json::Value& value, const std::vector<std::vector<std::string>>& open = {},
               ImVec2 pointer = ImVec2(-1, -1)) {
        float height = 0;
        run_frame(
            [&](ImDrawList&) {
                window_id_ = ImGui::GetCurrentWindow()->ID;
                for (const auto& path : open) ImGui::GetStateStorage()->SetInt(section_id(path), 1);
                const float top = ImGui::GetCursorPosY();
                draw_json_value_tree(value);
                height = ImGui::GetCursorPosY() - top;
                last_x_ = ImGui::GetItemRectMin().x;
            },
            pointer);
        return height;
    }
    // Every item hovered over the tree, at each level's indentation.
    std::set<ImGuiID> hovered(const json::Value& value, const std::vector<std::vector<std::string>>& open) {
        std::set<ImGuiID> out;
        const float height = draw(value, open);
        const float indent = ImGui::GetStyle().IndentSpacing;
        for (float y = testing::kOrigin + 2; y < testing::kOrigin + height; y += 4)
            for (int level = 0; level <= 10; ++level) {
                const ImVec2 at(testing::kOrigin + 4 + level * indent, y);
                for (int i = 0; i < 2; ++i) draw(value, open, at);
                if (GImGui->HoveredId) out.insert(GImGui->HoveredId);
            }
        return out;
    }

    ImGuiID window_id_ = 0;
    float last_x_ = 0;  // the last item's left edge
};

TEST_F(JsonTreeTest, SectionsAreTitledByKeyOrOneBasedPositionWithoutARootSection) {
    const json::Value value = *json::parse(R"({"models": [["a", "A"], "b"], "ready": true})");
    draw(value);  // the window's identity
    const std::vector<std::vector<std::string>> open = {{"models"}, {"models", "1"}};
    const std::set<ImGuiID> seen = hovered(value, open);
    for (const std::vector<std::string>& path :
         std::vector<std::vector<std::string>>{{"models"}, {"models", "1"}, {"models", "2"}, {"ready"}})
        EXPECT_TRUE(seen.count(section_id(path))) << path.back();
    for (const std::vector<std::string>& path : std::vector<std::vector<std::string>>{{"models", "0"}, {"state"}})
        EXPECT_FALSE(seen.count(section_id(path))) << path.back();
}

TEST_F(JsonTreeTest, TenNestedLevelsAreTenNestedSections) {
    const json::Value value = *json::parse(R"([[[[[[[[[["deep"]]]]]]]]]])");
    draw(value);
    std::vector<std::vector<std::string>> open;
    std::vector<std::string> path;
    for (int i = 0; i < 10; ++i) {
        path.push_back("1");
        open.push_back(path);
    }
    draw(value, open);
    const float leaf_x = last_x_;
    const std::set<ImGuiID> seen = hovered(value, open);
    for (const auto& p : open) EXPECT_TRUE(seen.count(section_id(p))) << p.size();
    // The text stands one indentation in for each level.
    EXPECT_FLOAT_EQ(leaf_x - testing::kOrigin, 10 * ImGui::GetStyle().IndentSpacing);
}

TEST_F(JsonTreeTest, AnEmptyListOrObjectDrawsNothingAndAScalarIsOneLine) {
    const float line = draw(*json::parse("42"));
    EXPECT_GT(line, 0.0f);
    for (const char* text : {"[]", "{}"}) EXPECT_EQ(draw(*json::parse(text)), 0.0f) << text;
    EXPECT_EQ(draw(*json::parse(R"("text")")), line);
    EXPECT_EQ(draw(*json::parse(R"({"a": 1, "b": null})")), 2 * line) << "two closed sections";
}

}  // namespace
}  // namespace vantoril::ui
