#include "ui/json_tree.h"

#include <imgui.h>

#include <string>

#include "json/writer.h"

namespace vantoril::ui {
namespace {

// Deeper levels are shown as their compact text.
constexpr int kJsonTreeDepth = 24;

void json_tree_rows(std::string_view label, const json::Value& value, int depth) {
    const std::string name(label);
    if ((!value.is_object() && !value.is_array()) || depth >= kJsonTreeDepth) {
        const std::string text = value.is_string() ? std::string(value.as_string()) : json::write_compact(value);
        ImGui::BulletText("%s: %s", name.c_str(), text.c_str());
        return;
    }
    const std::size_t count = value.is_object() ? value.as_object().size() : value.as_array().size();
    const std::string heading = name + (value.is_object() ? " {" : " [") + std::to_string(count) +
                                (value.is_object() ? "}" : "]");
    if (!ImGui::TreeNode(name.c_str(), "%s", heading.c_str())) return;
    if (value.is_object()) {
        for (const auto& [key, member] : value.as_object()) json_tree_rows(key, member, depth + 1);
    } else {
        for (std::size_t i = 0; i < value.as_array().size(); ++i) {
            ImGui::PushID(static_cast<int>(i));
            json_tree_rows(std::to_string(i), value.as_array()[i], depth + 1);
            ImGui::PopID();
        }
    }
    ImGui::TreePop();
}

}  // namespace

void draw_json_value_tree(std::string_view label, const json::Value& value) {
    ImGui::PushID("json-tree");
    json_tree_rows(label, value, 0);
    ImGui::PopID();
}

}  // namespace vantoril::ui
