/*
 * Draws an agent's question form from the request's JSON and keeps what the user picks or types in
 * the caller's answer state between frames. Each question gets a key made from the request's key
 * and its own id; its options and its typed field both work through that key. The answers object
 * is built only in the frame the form's own send button is clicked. The height estimate walks the
 * same JSON with the same skips, so a change to what is drawn needs a matching change there.
 */
#include "desks/view/agent_questions.h"

#include <imgui.h>

#include <string>

#include "base/text.h"
#include "desks/view/card_controls.h"
#include "ui/frame.h"
#include "ui/palette.h"
#include "ui/text_field.h"
#include "ui/text_layout.h"
#include "ui/panel.h"

namespace vantoril::window::view {
namespace {

constexpr ui::Color32 kError = ui::Color32::rgb(0xFF6A8A);
constexpr float kOptionIndent = 16.0f;

// A missing member or one that isn't a boolean counts as false, so the string "true" doesn't set
// the flag.
bool flag(const json::Value& v, std::string_view key) {
    const json::Value* m = v.find(key);
    return m && m->is_bool() && m->as_bool();
}

// A one-line field over `text`; a secret one shows dots.
void answer_field(const std::string& id, std::string& text, std::string_view hint, bool secret) {
    ImGui::SetNextItemWidth(-1.0f);
    const std::string hint_text(hint);
    ImGuiInputTextFlags flags = ImGuiInputTextFlags_CallbackResize;
    if (secret) flags |= ImGuiInputTextFlags_Password;
    // The toolkit edits the string's own buffer; the extra byte is for the terminating zero.
    // Longer input goes through the resize callback, which needs the string's address as user
    // data.
    ImGui::InputTextWithHint(id.c_str(), hint_text.c_str(), text.data(), text.capacity() + 1, flags, &ui::resize_string,
                             &text);
}

}  // namespace

void draw_question_header(ui::Frame& frame, const json::Value& question) {
    if (json::TextRef header = json::member_string(question, "header"); header && !base::is_blank(*header))
        flow_text(frame, *header, 10.5f, ui::TEXT_MUTED);
    json::TextRef text = json::member_string(question, "question");
    flow_text(frame, text ? std::string_view(*text) : std::string_view("Question"), 13.0f, ui::TEXT);
}

void draw_question_options(ui::Frame& frame, std::string_view question_id, const json::Value& options,
                           bool multi_select, QuestionAnswerState& answers) {
    if (!options.is_array()) return;
    int index = 0;
    for (const auto& option : options.as_array()) {
        json::TextRef label = json::member_string(option, "label");
        if (!label) continue;
        json::TextRef description = json::member_string(option, "description");
        // The index separates options with equal labels for the toolkit. Under multi-select such
        // options still share one answer key, so they are ticked together.
        ImGui::PushID(index++);
        const std::string label_text(*label);
        if (multi_select) {
            const std::string key = option_key(question_id, *label);
            bool checked = answers.contains(key);
            if (framed_checkbox(label_text.c_str(), &checked)) {
                // The entry's presence is the tick: unticking erases it rather than storing an
                // empty value.
                if (checked) answers[key] = "1";
                else answers.erase(key);
            }
        } else {
            auto chosen = answers.find(question_id);
            const bool selected = chosen != answers.end() && chosen->second == *label;
            // An explicit width keeps the clickable area to the label plus 16 points instead of
            // the whole row.
            const ImVec2 size(ImGui::CalcTextSize(label_text.c_str()).x + 16.0f, 0.0f);
            // A single choice is stored as its label under the question's own key, the entry the
            // text field edits. Picking an option therefore fills the field, and typing other text
            // deselects it.
            if (ImGui::Selectable(label_text.c_str(), selected, 0, size)) answers[std::string(question_id)] = *label;
        }
        // The description under its option, in full.
        if (description && !base::is_blank(*description)) {
            ImGui::Indent(kOptionIndent);
            flow_text(frame, *description, 11.0f, ui::TEXT_MUTED);
            ImGui::Unindent(kOptionIndent);
        }
        ImGui::PopID();
    }
}

// The text is only shown here; clearing it after a click is left to the caller.
bool draw_error_with_dismiss(ui::Frame& frame, std::string_view error_text) {
    flow_text(frame, error_text, 11.5f, kError);
    return ImGui::Button("Dismiss");
}

std::optional<json::Value> conversation_questions_view(ui::Frame& frame, std::string_view request_key,
                                                       const json::Value& params, QuestionAnswerState& answer_state,
                                                       bool send_button) {
    const json::Value* questions = params.find("questions");
    if (!questions || !questions->is_array()) return std::nullopt;
    ImGui::PushID(std::string(request_key).c_str());
    for (const auto& question : questions->as_array()) {
        json::TextRef id = json::member_string(question, "id");
        // Without an id no answer key can be made. The skip comes before PushID, so the ID stack
        // stays balanced.
        if (!id) continue;
        const std::string key = question_key(request_key, *id);
        const bool multi = flag(question, "multiSelect");
        ImGui::PushID(key.c_str());
        draw_question_header(frame, question);
        if (multi) flow_text(frame, kPickAny, 10.5f, ui::TEXT_MUTED);
        // Stands in for missing options: it is no array, so no option is drawn and only the typed
        // answer remains.
        static const json::Value no_options;
        const json::Value* options = question.find("options");
        draw_question_options(frame, key, options ? *options : no_options, multi, answer_state);
        answer_field("##answer", answer_state[key], multi ? kAnythingElse : kOwnAnswer, flag(question, "isSecret"));
        ImGui::Dummy(ImVec2(1.0f, 4.0f));
        ImGui::PopID();
    }
    std::optional<json::Value> sent;
    if (send_button && ImGui::Button(std::string(kSendAnswers).c_str()))
        sent = build_question_answers(request_key, params, answer_state);
    ImGui::PopID();
    return sent;
}

// An estimate from byte counts, not measured text. With the send button, one single-choice
// question of 100 bytes without a header, and two options of which one has a 60-byte description,
// it gives 30 + 56 + 36 + 48 + 30 = 200.
float questions_form_height(const json::Value& params, bool send_button) {
    const json::Value* questions = params.find("questions");
    if (!questions || !questions->is_array()) return 0.0f;
    float height = send_button ? 30.0f : 0.0f;  // "Send answers"
    for (const auto& question : questions->as_array()) {
        if (!json::member_string(question, "id")) continue;
        // The question's text, the typed answer and the space under it.
        height += 18.0f + 28.0f + 10.0f;
        if (json::TextRef header = json::member_string(question, "header"); header && !base::is_blank(*header))
            height += 16.0f;
        if (json::TextRef text = json::member_string(question, "question"))
            height += 18.0f * static_cast<float>(text->size() / 48);
        if (flag(question, "multiSelect")) height += 16.0f;
        const json::Value* options = question.find("options");
        if (!options || !options->is_array()) continue;
        // One row an option, and its description's lines under it.
        for (const auto& option : options->as_array()) {
            if (!json::member_string(option, "label")) continue;
            height += 24.0f;
            if (json::TextRef d = json::member_string(option, "description"); d && !base::is_blank(*d))
                height += 15.0f * static_cast<float>(1 + d->size() / 52);
        }
    }
    return height;
}

}  // namespace vantoril::window::view
