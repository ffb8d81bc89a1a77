/*
 * Reads values out of Codex's JSON without throwing on an unexpected shape: a missing member or a
 * wrong type gives an empty result. The typed readers build on json_at, which walks a pointer one
 * token at a time.
 */
#include "agents/codex/codex_json.h"

#include <charconv>

#include "base/text.h"

namespace vantoril::agents {

std::optional<std::string> string_member(const json::Value& value, std::string_view key) {
    const json::Value* member = value.find(key);
    if (!member || !member->is_string()) return std::nullopt;
    return member->as_string();
}

// For "/thread/id" the first round takes "thread" and leaves "/id", the second takes "id" and
// leaves nothing. An empty pointer gives the value itself. The result points into value, so it
// must not outlive it.
const json::Value* json_at(const json::Value& value, std::string_view pointer) {
    const json::Value* at = &value;
    while (!pointer.empty()) {
        if (pointer.front() != '/') return nullptr;
        pointer.remove_prefix(1);
        auto end = pointer.find('/');
        std::string_view token = pointer.substr(0, end);
        pointer = end == std::string_view::npos ? std::string_view() : pointer.substr(end);
        if (at->is_object()) {
            at = at->find(token);
        } else if (at->is_array()) {
            std::size_t index = 0;
            auto [ptr, ec] = std::from_chars(token.data(), token.data() + token.size(), index);
            // The whole token must be a number within the array: "1x" is refused, and so is "2"
            // for two elements.
            if (ec != std::errc() || ptr != token.data() + token.size() || index >= at->as_array().size())
                return nullptr;
            at = &at->as_array()[index];
        } else {
            return nullptr;
        }
        if (!at) return nullptr;
    }
    return at;
}

std::optional<std::string> string_at(const json::Value& value, std::string_view pointer) {
    const json::Value* at = json_at(value, pointer);
    if (!at || !at->is_string()) return std::nullopt;
    return at->as_string();
}

std::optional<std::uint64_t> unsigned_at(const json::Value& value, std::string_view pointer) {
    const json::Value* at = json_at(value, pointer);
    if (!at || at->kind() != json::Kind::Unsigned) return std::nullopt;
    return at->as_u64();
}

json::Value object_of(std::vector<json::Object::Entry> entries) {
    return json::Value(json::Object::from_entries(std::move(entries)));
}

bool usage_limit_text(const json::Value& value, std::string_view pointer) {
    auto text = string_at(value, pointer);
    return text && base::equal_ignoring_ascii_case(*text, "UsageLimitExceeded");
}

}  // namespace vantoril::agents
