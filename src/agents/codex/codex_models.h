/*
 * Declares the values that describe the Codex model catalogue and a session's model and effort,
 * with the functions over them. The readers turn provider JSON into these values, and
 * CodexModelSettings carries both the lists and the choices made from them. A model is checked
 * against model_choices, an effort against the efforts of the current entry in models.
 */
#pragma once
// The Codex model catalogue, the current model and the reasoning-effort choice.
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "json/value.h"
#include "base/result.h"

namespace vantoril::agents {

struct CodexModelChoice {
    std::string model;
    std::string display_name;
    bool operator==(const CodexModelChoice&) const = default;
};

struct CodexEffortOption {
    std::string effort;
    std::string description;
    bool operator==(const CodexEffortOption&) const = default;
};

struct CodexModel {
    std::string model;
    std::vector<CodexEffortOption> efforts;
    std::optional<std::string> default_effort;
    bool is_default = false;
    bool operator==(const CodexModel&) const = default;
};

// The model fields of a session.
struct CodexModelSettings {
    // Blank means no choice; the entry of models marked is_default is then the current one.
    std::string model;
    // Empty means the provider's default.
    std::string effort;
    // Marks the effort as reported when equal to it; reset when a change of model drops the
    // effort.
    std::optional<std::string> reported_effort;
    std::vector<CodexModelChoice> model_choices;
    std::vector<CodexModel> models;
};

std::optional<CodexModelChoice> read_codex_model_choice(const json::Value& element);
std::optional<CodexModel> read_codex_model(const json::Value& element);
std::optional<CodexEffortOption> read_codex_effort_option(const json::Value& element);
std::vector<CodexModel> read_codex_model_page(const json::Value& result);
std::vector<CodexModelChoice> read_codex_model_choice_page(const json::Value& result);

// Null when nothing matches; otherwise valid only until settings.models changes.
const CodexModel* current_codex_model(const CodexModelSettings& settings);
std::vector<CodexEffortOption> get_codex_model_effort_levels(const CodexModelSettings& settings);
std::string describe_codex_model(const CodexModelSettings& settings);
Result<void> set_codex_session_model(CodexModelSettings& settings, std::string_view model);
Result<std::string> set_codex_reasoning_effort(CodexModelSettings& settings, std::string_view level);
Result<std::string> match_codex_effort(const std::vector<CodexEffortOption>& options, std::string_view level);

struct EffortSlashCommand {
    std::optional<std::string> level;  // none: "/effort" alone
    bool operator==(const EffortSlashCommand&) const = default;
};
// More than one word after the command gives an empty level, which is not the same as none.
std::optional<EffortSlashCommand> parse_effort_slash_command(std::string_view text);

struct ReportedModelAndEffort {
    std::optional<std::string> model;
    std::optional<std::string> effort;
};
ReportedModelAndEffort read_reported_model_and_effort(const json::Value& result);

}  // namespace vantoril::agents
