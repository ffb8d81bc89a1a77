// Claude tool titles and tool result texts.
#include "base/text.h"
#include "agents/claude/claude_tools.h"

#include <vector>

#include "agents/conversation_display.h"
#include "providers/option_values.h"

namespace vantoril::agents {

namespace {

// Steps back over UTF-8 continuation bytes (10xxxxxx) so that a cut never splits a character. In
// "aé", 3 bytes long, a budget of 2 points at the second byte of "é", so the result is 1.
std::size_t boundary_at_or_before(std::string_view text, std::size_t budget) {
    if (budget >= text.size()) return text.size();
    std::size_t end = budget;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
    return end;
}

}  // namespace

// Adds the most telling input member to the tool's name. The keys are tried in the order listed,
// so a command wins over a description given beside it.
std::string claude_tool_title(std::string_view tool_name, const json::Value& input) {
    std::optional<std::string> detail;
    for (const char* key : {"command", "file_path", "path", "pattern", "url", "query", "description", "prompt"}) {
        const auto* member = input.find(key);
        if (!member || !member->is_string()) continue;
        auto trimmed = base::trim_unicode_white_space(member->as_string());
        if (!trimmed.empty()) {
            std::string cut = first_characters(trimmed, claude_tool_detail_chars);
            if (cut.size() < trimmed.size()) cut += "…";
            detail = std::move(cut);
        }
        // The first key that holds a string ends the search even when it is blank: a blank
        // "command" beside a filled "path" gives a title without detail.
        break;
    }
    std::string title = "Tool: " + std::string(tool_name);
    if (detail) title += " · " + *detail;
    return cut_display_text(title, claude_tool_title_chars);
}

// Joins the text of a result block, whether its content is one string or a list of elements. Blank
// texts and elements of other types are left out.
std::optional<std::string> claude_tool_result_text(const json::Value& block) {
    std::vector<std::string_view> pieces;
    if (const auto* content = block.find("content")) {
        if (content->is_string()) {
            if (!base::is_blank(content->as_string())) pieces.push_back(content->as_string());
        } else if (content->is_array()) {
            const auto& elements = content->as_array();
            // The limit counts elements of any type, so a text after the 32nd element is not shown
            // even when those before it held none.
            for (std::size_t i = 0; i < elements.size() && i < claude_tool_result_elements; ++i) {
                const auto* type = elements[i].find("type");
                const auto* text = elements[i].find("text");
                if (type && type->is_string() && type->as_string() == "text" && text && text->is_string() &&
                    !base::is_blank(text->as_string()))
                    pieces.push_back(text->as_string());
            }
        }
    }
    if (!pieces.empty()) {
        std::string joined;
        for (std::size_t i = 0; i < pieces.size(); ++i) {
            if (i) joined += "\n";
            joined += pieces[i];
        }
        // The note is added after the cut, so a truncated result is slightly longer than the limit
        // itself.
        if (joined.size() > claude_tool_result_bytes) {
            joined.resize(boundary_at_or_before(joined, claude_tool_result_bytes));
            joined += "\n[Tool output truncated]";
        }
        return joined;
    }
    // Only reached without any text: a failed call still gets a sentence to show, while a
    // successful one gives nothing.
    if (const auto* is_error = block.find("is_error"); is_error && is_error->is_bool() && is_error->as_bool())
        return std::string("The tool reported an error without a message.");
    return std::nullopt;
}

// The budget covers the kept text only; the ellipsis adds 3 more bytes in UTF-8.
std::string truncate_with_ellipsis(std::string_view text, std::size_t budget) {
    if (text.size() <= budget) return std::string(text);
    return std::string(text.substr(0, boundary_at_or_before(text, budget))) + "…";
}

// One question without usable text rejects the whole input, so the caller never gets a partial
// list.
std::optional<json::Value> convert_claude_questions(const json::Value& input) {
    const json::Value* questions = input.find("questions");
    if (!questions || !questions->is_array()) return std::nullopt;
    const auto& list = questions->as_array();
    if (list.empty() || list.size() > claude_question_limit) return std::nullopt;
    json::Array out;
    for (const auto& element : list) {
        const json::Value* text = element.find("question");
        if (!text || !text->is_string()) return std::nullopt;
        std::string question(base::trim_unicode_white_space(text->as_string()));
        if (question.empty()) return std::nullopt;
        json::Array options;
        if (const json::Value* given = element.find("options"); given && given->is_array())
            for (const auto& option : given->as_array()) {
                // Surplus options are dropped, unlike surplus questions, which reject the input.
                // Options that cannot be read do not count towards the limit.
                if (options.size() >= claude_question_option_limit) break;
                if (auto kept = providers::read_question_option_value(option)) options.push_back(std::move(*kept));
            }
        const json::Value* header = element.find("header");
        const json::Value* multi = element.find("multiSelect");
        json::Object q;
        q.set("header", header && header->is_string() ? header->as_string() : "");
        // The question's text serves as its id too. It is copied here and moved only in the last
        // use below; moving it earlier would leave one of the two members empty.
        q.set("id", question);
        q.set("multiSelect", multi && multi->is_bool() && multi->as_bool());
        q.set("options", std::move(options));
        q.set("question", std::move(question));
        out.push_back(std::move(q));
    }
    json::Object result;
    result.set("questions", std::move(out));
    return json::Value(std::move(result));
}

// Accepts a value without a question list: the count is then 0 and the title has no question text.
// `list` is only followed when the count is above 0, which implies that it is an array.
std::string claude_question_title(const json::Value& questions) {
    const json::Value* list = questions.find("questions");
    std::size_t count = list && list->is_array() ? list->as_array().size() : 0;
    std::string first;
    if (count > 0)
        if (const json::Value* text = list->as_array().front().find("question"); text && text->is_string())
            first = text->as_string();
    std::string cut = first_characters(first, claude_tool_detail_chars);
    std::string title = "Question · " + cut;
    // `cut` is a leading part of `first`, so fewer bytes mean that something was left off.
    if (cut.size() < first.size()) title += "…";
    if (count > 1) title += " (+" + std::to_string(count - 1) + " more)";
    return cut_display_text(title, claude_tool_title_chars);
}

}  // namespace vantoril::agents
