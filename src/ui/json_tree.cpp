#include "ui/json_tree.h"

#include <imgui.h>

#include <string>

#include "json/writer.h"

namespace vantoril::ui {
namespace {

// The toolkit's tree holds 32 open levels; deeper values are shown as their compact text.
constexpr int kJsonTreeDepth = 24;

void json_tree_rows(const json::Value& value, int depth) {
    if (value.is_string()) {
        ImGui::TextUnformatted(value.as_string().data(), value.as_string().data() + value.as_string().size());
        return;
    }
    if ((!value.is_object() && !value.is_array()) || depth >= kJsonTreeDepth) {
        ImGui::TextUnformatted(json::write_compact(value).c_str());
        return;
    }
    // One section per member, titled with its key, or per element, titled with its 1-based position.
    auto section = [&](const std::string& title, const json::Value& member) {
        if (!ImGui::TreeNode(title.c_str())) return;
        json_tree_rows(member, depth + 1);
        ImGui::TreePop();
    };
    if (value.is_object()) {
        for (const auto& [key, member] : value.as_object()) section(std::string(key), member);
    } else {
        for (std::size_t i = 0; i < value.as_array().size(); ++i) section(std::to_string(i + 1), value.as_array()[i]);
    }
}

}  // namespace

void draw_json_value_tree(const json::Value& value) {
    ImGui::PushID("json-tree");
    json_tree_rows(value, 0);
    ImGui::PopID();
}

}  // namespace vantoril::ui
