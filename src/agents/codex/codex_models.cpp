/*
 * Turns the JSON of the Codex model catalogue into plain values and answers questions about the
 * model a session is on. The page readers hand each element to a single-element reader and drop
 * those it rejects, so one malformed entry does not lose the page. The functions that take
 * settings find the current model through current_codex_model, which works it out anew on each
 * call. The setters change the settings only after the wanted value has matched an advertised one,
 * so a refusal leaves them as they were.
 */
#include "base/text.h"
#include "agents/codex/codex_models.h"

#include "agents/codex/codex_json.h"

namespace vantoril::agents {
namespace {

std::string joined_efforts(const std::vector<CodexEffortOption>& options) {
    std::string out;
    for (const auto& option : options) {
        if (!out.empty()) out += ", ";
        out += option.effort;
    }
    return out;
}

}  // namespace

std::optional<CodexModelChoice> read_codex_model_choice(const json::Value& element) {
    auto model = string_member(element, "model");
    auto name = string_member(element, "displayName");
    if (!model || !name) return std::nullopt;
    return CodexModelChoice{*model, *name};
}

std::optional<CodexEffortOption> read_codex_effort_option(const json::Value& element) {
    auto effort = string_member(element, "reasoningEffort");
    // An effort without a name could be neither shown nor matched, so the entry is dropped. A
    // missing description only becomes an empty text.
    if (!effort || effort->empty()) return std::nullopt;
    return CodexEffortOption{*effort, string_member(element, "description").value_or("")};
}

std::optional<CodexModel> read_codex_model(const json::Value& element) {
    auto model = string_member(element, "model");
    if (!model) return std::nullopt;
    CodexModel out;
    out.model = *model;
    const json::Value* is_default = element.find("isDefault");
    // Only a JSON true marks the default; a missing member or a value of another type counts as
    // false.
    out.is_default = is_default && is_default->is_bool() && is_default->as_bool();
    // An empty default counts as none, so that describe_codex_model does not print "provider
    // default ()".
    if (auto effort = string_member(element, "defaultReasoningEffort"); effort && !effort->empty())
        out.default_effort = *effort;
    if (const json::Value* efforts = element.find("supportedReasoningEfforts"); efforts && efforts->is_array())
        for (const auto& option : efforts->as_array())
            if (auto read = read_codex_effort_option(option)) out.efforts.push_back(std::move(*read));
    return out;
}

// A result without a "data" array gives an empty list and no error, so the caller cannot tell it
// from an empty catalogue.
std::vector<CodexModel> read_codex_model_page(const json::Value& result) {
    std::vector<CodexModel> out;
    if (const json::Value* data = result.find("data"); data && data->is_array())
        for (const auto& element : data->as_array())
            if (auto model = read_codex_model(element)) out.push_back(std::move(*model));
    return out;
}

std::vector<CodexModelChoice> read_codex_model_choice_page(const json::Value& result) {
    std::vector<CodexModelChoice> out;
    if (const json::Value* data = result.find("data"); data && data->is_array())
        for (const auto& element : data->as_array())
            if (auto choice = read_codex_model_choice(element)) out.push_back(std::move(*choice));
    return out;
}

// The pointer leads into settings.models and holds only until that vector changes. A blank model
// means that none was chosen, and the first entry marked as default is taken. A name that the
// catalogue lacks gives null and does not fall back to the default.
const CodexModel* current_codex_model(const CodexModelSettings& settings) {
    std::string wanted = std::string(base::trim_unicode_white_space(settings.model));
    for (const auto& model : settings.models) {
        if (wanted.empty() ? model.is_default : base::equal_ignoring_ascii_case(model.model, wanted)) return &model;
    }
    return nullptr;
}

// The list is empty both when no model is current and when the current one advertises nothing;
// match_codex_effort refuses both with the same message.
std::vector<CodexEffortOption> get_codex_model_effort_levels(const CodexModelSettings& settings) {
    const CodexModel* model = current_codex_model(settings);
    return model ? model->efforts : std::vector<CodexEffortOption>{};
}

std::string describe_codex_model(const CodexModelSettings& settings) {
    const CodexModel* current = current_codex_model(settings);
    std::string effort;
    // A chosen effort goes before the model's default. With "high" both chosen and reported the
    // text is "high (reported by this session)"; with no choice and a default of "medium" it is
    // "provider default (medium)".
    if (!settings.effort.empty()) {
        effort = settings.effort;
        if (settings.reported_effort == settings.effort) effort += " (reported by this session)";
    } else if (current && current->default_effort) {
        effort = "provider default (" + *current->default_effort + ")";
    } else {
        effort = "provider default";
    }
    // The catalogue's spelling comes first, then the text of the settings, so a model that the
    // catalogue lacks is still named.
    std::string name = current                                 ? current->model
                       : !base::is_blank(settings.model) ? settings.model
                                                               : std::string("the provider default model");
    if (current && !current->efforts.empty()) {
        std::string out = "Reasoning effort: " + effort + ". " + name + " advertises:\n";
        bool first = true;
        for (const auto& option : current->efforts) {
            if (!first) out += "\n";
            first = false;
            out += option.effort;
            if (!option.description.empty()) out += " \u2014 " + option.description;
        }
        return out;
    }
    return "Reasoning effort: " + effort + ". " + name +
           " has advertised no effort choices, so /effort <level> cannot be applied.";
}

// The name must equal one of model_choices exactly, while current_codex_model looks in models and
// ignores ASCII case.
Result<void> set_codex_session_model(CodexModelSettings& settings, std::string_view model) {
    bool advertised = false;
    for (const auto& choice : settings.model_choices)
        if (choice.model == model) advertised = true;
    if (!advertised) return fail("Model is not advertised by this provider");
    settings.model = std::string(model);
    // This needs settings.model already set, since current_codex_model reads it. With effort
    // "high" and a new model that offers "low" and "medium", the effort is cleared, which means
    // the provider's default. The same happens when the new model is not in the catalogue.
    bool keeps = false;
    if (const CodexModel* current = current_codex_model(settings))
        for (const auto& option : current->efforts)
            if (option.effort == settings.effort) keeps = true;
    if (!keeps) {
        settings.effort.clear();
        settings.reported_effort.reset();
    }
    return {};
}

// Returns the advertised spelling, not the typed one: " HIGH " against "high" gives "high". The
// empty list is refused first, so the later messages have levels to name.
Result<std::string> match_codex_effort(const std::vector<CodexEffortOption>& options, std::string_view level) {
    if (options.empty())
        return fail("Codex has not advertised reasoning efforts for this model. The setting is unchanged.");
    std::string trimmed = std::string(base::trim_unicode_white_space(level));
    if (trimmed.empty()) return fail("Name a level: " + joined_efforts(options) + ". The setting is unchanged.");
    for (const auto& option : options)
        if (base::equal_ignoring_ascii_case(option.effort, trimmed)) return option.effort;
    return fail(trimmed + " is not an advertised reasoning effort. Codex offers " + joined_efforts(options) +
                ". The setting is unchanged.");
}

Result<std::string> set_codex_reasoning_effort(CodexModelSettings& settings, std::string_view level) {
    auto matched = match_codex_effort(get_codex_model_effort_levels(settings), level);
    // Storing the advertised spelling matters because the reported effort and the efforts of a new
    // model are compared with it exactly.
    if (matched) settings.effort = *matched;
    return matched;
}

// No value means that the text is not this command. The first word must be exactly "/effort", so
// "/Effort" and "/efforts" are not taken.
std::optional<EffortSlashCommand> parse_effort_slash_command(std::string_view text) {
    // Words are split at Unicode white space, as the level is trimmed.
    std::vector<std::string_view> words;
    std::size_t i = 0;
    while (i < text.size()) {
        while (i < text.size()) {
            // The length is in bytes and 0 where no white space stands, so a multi-byte space is
            // skipped whole.
            const std::size_t space = base::unicode_white_space_length(text, i);
            if (space == 0) break;
            i += space;
        }
        const std::size_t start = i;
        while (i < text.size() && base::unicode_white_space_length(text, i) == 0) ++i;
        // After trailing white space the word is empty and is not added.
        if (i > start) words.push_back(text.substr(start, i - start));
    }
    if (words.empty() || words.front() != "/effort") return std::nullopt;
    if (words.size() == 1) return EffortSlashCommand{};
    if (words.size() == 2) return EffortSlashCommand{std::string(words[1])};
    // With several words after the command no one of them is picked; the empty level is one that
    // match_codex_effort refuses.
    return EffortSlashCommand{std::string()};
}

ReportedModelAndEffort read_reported_model_and_effort(const json::Value& result) {
    auto read = [&](std::string_view key) -> std::optional<std::string> {
        auto text = string_member(result, key);
        // The "thread" object is asked only when the top level has no such text. A blank text at
        // the top level counts as found and gives none.
        if (!text) {
            if (const json::Value* thread = result.find("thread")) text = string_member(*thread, key);
        }
        if (!text) return std::nullopt;
        std::string trimmed = std::string(base::trim_unicode_white_space(*text));
        if (trimmed.empty()) return std::nullopt;
        return trimmed;
    };
    return {read("model"), read("reasoningEffort")};
}

}  // namespace vantoril::agents
