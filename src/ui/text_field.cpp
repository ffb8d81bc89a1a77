/*
 * Lets the toolkit edit a std::string in place: the fields pass the string's own storage as the
 * buffer, and the resize callback keeps its size in step and supplies new storage when the text
 * outgrows it.
 */
#include "ui/text_field.h"

#include <imgui.h>
#include <imgui_internal.h>

#include "ui/input_events.h"

namespace vantoril::ui {

int resize_string(ImGuiInputTextCallbackData* data) {
    if (data->EventFlag == ImGuiInputTextFlags_CallbackResize) {
        auto* text = static_cast<std::string*>(data->UserData);
        text->resize(static_cast<std::size_t>(data->BufTextLen));
        // resize() may have moved the storage, so the toolkit must be given the new address or it
        // would go on writing to the old one.
        data->Buf = text->data();
    }
    return 0;
}

TextFieldResponse draw_text_field(std::string_view id, std::string& text, std::string_view hint, float width,
                                  bool read_only) {
    TextFieldResponse r;
    // The toolkit writes through data() up to capacity(); size() follows the callback.
    const std::string label(id);
    const std::string hint_text(hint);
    ImGui::SetNextItemWidth(width);
    // With EnterReturnsTrue the call reports Enter and not edits, so a change is found by
    // comparing with this copy.
    const std::string before = text;
    // The buffer is the string itself; its capacity leaves room for the terminator.
    r.entered = ImGui::InputTextWithHint(label.c_str(), hint_text.c_str(), text.data(), text.capacity() + 1,
                                         ImGuiInputTextFlags_CallbackResize | ImGuiInputTextFlags_EnterReturnsTrue |
                                             (read_only ? static_cast<int>(ImGuiInputTextFlags_ReadOnly) : 0),
                                         &resize_string, &text);
    r.changed = text != before;
    // Losing focus alone could also be a click elsewhere, so the key is checked as well.
    r.escaped = ImGui::IsItemDeactivated() && ImGui::IsKeyPressed(key::ESCAPE, false);
    return r;
}

bool draw_text_area(const char* id, std::string& text, const char* hint, float height, float width) {
    text.reserve(text.size() + 1);
    return ImGui::InputTextEx(id, hint, text.data(), static_cast<int>(text.capacity() + 1), ImVec2(width, height),
                              ImGuiInputTextFlags{ImGuiInputTextFlags_Multiline} | ImGuiInputTextFlags_CallbackResize,
                              &resize_string, &text);
}

}  // namespace vantoril::ui
