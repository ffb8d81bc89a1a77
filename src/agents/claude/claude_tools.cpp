// Claude tool titles and tool result texts.
#include "base/text.h"
#include "agents/claude/claude_tools.h"

#include <vector>

#include "agents/conversation_display.h"

namespace vantoril::agents {

namespace {

std::size_t boundary_at_or_before(std::string_view text, std::size_t budget) {
    if (budget >= text.size()) return text.size();
    std::size_t end = budget;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
    return end;
}

}  // namespace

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
        break;
    }
    std::string title = "Tool: " + std::string(tool_name);
    if (detail) title += " · " + *detail;
    return cut_display_text(title, claude_tool_title_chars);
}

std::optional<std::string> claude_tool_result_text(const json::Value& block) {
    std::vector<std::string_view> pieces;
    if (const auto* content = block.find("content")) {
        if (content->is_string()) {
            if (!base::is_blank(content->as_string())) pieces.push_back(content->as_string());
        } else if (content->is_array()) {
            const auto& elements = content->as_array();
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
        if (joined.size() > claude_tool_result_bytes) {
            joined.resize(boundary_at_or_before(joined, claude_tool_result_bytes));
            joined += "\n[Tool output truncated]";
        }
        return joined;
    }
    if (const auto* is_error = block.find("is_error"); is_error && is_error->is_bool() && is_error->as_bool())
        return std::string("The tool reported an error without a message.");
    return std::nullopt;
}

std::string truncate_with_ellipsis(std::string_view text, std::size_t budget) {
    if (text.size() <= budget) return std::string(text);
    return std::string(text.substr(0, boundary_at_or_before(text, budget))) + "…";
}

}  // namespace vantoril::agents
