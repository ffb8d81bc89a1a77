/*
 * Works out the environment a provider child receives. The launch's entries go first through the
 * candidate step, which checks them, upper-cases their names and fills in home, cache and npm
 * paths under the active profile; without an active profile they pass through unchanged.
 * Composition then starts from the inherited variables, applies overrides, removes withheld names
 * and writes the prepared entries last. That order matters, because a credential the launch
 * supplies itself has to survive the removal of the inherited one.
 */
#include "providers/child_environment.h"

#include <sys/stat.h>

#include <algorithm>

#include "providers/locate.h"
#include "providers/path_confinement.h"
#include "storage/profile.h"

namespace vantoril::providers {

namespace fs = std::filesystem;

namespace {

// Changes ASCII letters only and ignores the locale, so bytes of 0x80 and above keep their value.
std::string upper(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
    return out;
}

bool starts_with(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }
bool ends_with(std::string_view s, std::string_view suffix) {
    // The length test must come first: with a shorter s the subtraction would wrap and substr
    // would throw.
    return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

bool has_name(const VariableList& list, std::string_view name) {
    return std::any_of(list.begin(), list.end(), [&](const auto& p) { return p.first == name; });
}

void remove_name(VariableList& list, std::string_view name) {
    list.erase(std::remove_if(list.begin(), list.end(), [&](const auto& p) { return p.first == name; }), list.end());
}

// Compares names with exact case and overwrites the first match in place, so the variable keeps
// its position; otherwise the pair goes at the end.
void set_name(VariableList& list, const std::string& name, const std::string& value) {
    for (auto& p : list)
        if (p.first == name) {
            p.second = value;
            return;
        }
    list.emplace_back(name, value);
}

}  // namespace

bool is_withheld_name(std::string_view name) {
    static const char* const exact[] = {"ENV",           "BASH_ENV",        "ZDOTDIR",           "NODE_OPTIONS",
                                        "NODE_AUTH_TOKEN", "NPM_TOKEN",     "OPENAI_API_KEY",    "CODEX_API_KEY",
                                        "CODEX_ACCESS_TOKEN", "ANTHROPIC_API_KEY", "CLAUDE_CODE_OAUTH_TOKEN",
                                        "CURSOR_API_KEY", "CURSOR_AUTH_TOKEN", "KIRO_API_KEY"};
    std::string u = upper(name);
    if (starts_with(u, "BASH_FUNC_") || starts_with(u, "NPM_CONFIG_")) return true;
    return std::any_of(std::begin(exact), std::end(exact), [&](const char* e) { return u == e; });
}

std::optional<VariableList::value_type> is_withheld_inherited_variable(const VariableList::value_type& variable) {
    if (!is_withheld_name(variable.first)) return std::nullopt;
    return variable;
}

// Case counts here, unlike in the credential tests, which upper-case the name first.
bool is_loader_variable(std::string_view name) {
    return name == "LD_PRELOAD" || name == "LD_LIBRARY_PATH" || name == "LD_AUDIT";
}

const std::vector<std::string>& isolated_account_credential_names() {
    static const std::vector<std::string> names = {
        "OPENAI_API_KEY",    "CODEX_API_KEY",        "CODEX_ACCESS_TOKEN", "CURSOR_API_KEY",         "CURSOR_AUTH_TOKEN",
        "KIRO_API_KEY",      "ANTHROPIC_API_KEY",    "ANTHROPIC_AUTH_TOKEN", "CLAUDE_CODE_OAUTH_TOKEN"};
    return names;
}

bool is_provider_credential_variable(std::string_view name) {
    // Eight is the length of _API_KEY, the shortest text that can match below, so shorter names
    // can leave before the copy is made.
    if (name.size() < 8) return false;
    std::string u = upper(name);
    if (starts_with(u, "OPENCODE_")) return true;
    if (ends_with(u, "_API_KEY") || ends_with(u, "_API_TOKEN")) return true;
    if (u.size() >= 13 && ends_with(u, "_ACCESS_TOKEN")) return true;
    static const char* const exact[] = {"AWS_PROFILE",           "AWS_CONFIG_FILE",         "AWS_ACCESS_KEY_ID",
                                        "AWS_SESSION_TOKEN",     "AWS_SECRET_ACCESS_KEY",   "AWS_SHARED_CREDENTIALS_FILE",
                                        "GOOGLE_APPLICATION_CREDENTIALS"};
    return std::any_of(std::begin(exact), std::end(exact), [&](const char* e) { return u == e; });
}

bool has_isolated_account_marker(const VariableList& variables) { return has_name(variables, isolated_account_marker); }

// Reports the folders the child needs but leaves creating them to prepare_candidate_environment,
// so validation can run the same checks without making them. The first bad entry fails the whole
// build.
Result<CandidateEnvironment> build_candidate_environment(const VariableList& caller) {
    const auto* profile = storage::get_active_candidate_profile();
    if (!profile) return CandidateEnvironment{caller, {}};
    static const char* const refused[] = {"ENV",             "ZDOTDIR",            "BASH_ENV",           "NODE_OPTIONS",
                                          "OPENCODE_CONFIG", "OPENCODE_AUTH_JSON", "OPENCODE_CONFIG_DIR",
                                          "OPENCODE_CONFIG_CONTENT"};
    CandidateEnvironment out;
    for (const auto& [name, value] : caller) {
        bool bad = name.empty() || value.find('\0') != std::string::npos;
        for (unsigned char c : name)
            if (c == '\0' || c == '=' || c >= 0x80) bad = true;
        if (bad) return fail("Invalid candidate environment entry");
        std::string u = upper(name);
        // The names in out are already upper-cased, so Path followed by PATH is refused as a
        // duplicate. Without this, two spellings would merge into one name with two values.
        if (has_name(out.variables, u)) return fail("Duplicate candidate environment key");
        if (std::any_of(std::begin(refused), std::end(refused), [&](const char* r) { return u == r; }))
            return fail("Shell/provider configuration overrides are not supported in candidate profiles");
        out.variables.emplace_back(u, value);
    }
    const fs::path pd = profile->root / "data" / "provider-defaults";
    const fs::path h = pd / "home";
    const std::pair<const char*, fs::path> fixed[] = {
        {"HOME", h},
        {"USERPROFILE", h},
        {"APPDATA", h / "AppData" / "Roaming"},
        {"LOCALAPPDATA", h / "AppData" / "Local"},
        {"XDG_CONFIG_HOME", h / ".config"},
        {"XDG_DATA_HOME", h / ".local" / "share"},
        {"XDG_CACHE_HOME", h / ".cache"},
        {"XDG_STATE_HOME", h / ".local" / "state"},
        {"XDG_RUNTIME_DIR", pd / "runtime"},
        {"TEMP", pd / "tmp"},
        {"TMP", pd / "tmp"},
        {"TMPDIR", pd / "tmp"},
        {"CODEX_HOME", pd / "codex-0"},
        {"KIRO_HOME", pd / "kiro-0"},
        {"CURSOR_CONFIG_DIR", pd / "cursor-0"},
        {"CLAUDE_CONFIG_DIR", pd / "claude-0"},
        {"NPM_CONFIG_PREFIX", pd / "npm" / "prefix"},
        {"NPM_CONFIG_CACHE", pd / "npm" / "cache"},
    };
    for (const auto& [name, path] : fixed) {
        auto given = std::find_if(out.variables.begin(), out.variables.end(), [&wanted = name](const auto& p) { return p.first == wanted; });
        // A folder named by the caller wins over the default and gets the same check, but is not
        // added to directories, so only the default folders are created later.
        if (given != out.variables.end()) {
            VANTORIL_TRY(check_candidate_home_directory(fs::path(given->second)));
            continue;
        }
        VANTORIL_TRY(check_candidate_home_directory(path));
        out.variables.emplace_back(name, path_text(path));
        out.directories.push_back(path);
    }
    const std::pair<const char*, fs::path> npm_files[] = {{"NPM_CONFIG_USERCONFIG", pd / "npm" / "user.npmrc"},
                                                          {"NPM_CONFIG_GLOBALCONFIG", pd / "npm" / "global.npmrc"}};
    for (const auto& [name, path] : npm_files) {
        fs::path file = path;
        auto given = std::find_if(out.variables.begin(), out.variables.end(), [&wanted = name](const auto& p) { return p.first == wanted; });
        if (given != out.variables.end()) file = given->second;
        else out.variables.emplace_back(name, path_text(path));
        VANTORIL_TRY(ensure_path_inside_candidate_data(file));
        struct stat st;
        // lstat looks at the entry itself, so a symbolic link is refused whatever it points to. A
        // file that does not exist yet passes.
        if (::lstat(file.c_str(), &st) == 0 && (S_ISDIR(st.st_mode) || S_ISLNK(st.st_mode)))
            return fail("Candidate npm configuration must be an ordinary file");
    }
    // Under a candidate profile the marker is thus present in every successful result, which makes
    // compose_child_environment drop the inherited account credentials.
    if (!has_isolated_account_marker(out.variables)) out.variables.emplace_back(isolated_account_marker, "1");
    // A home with a drive letter gives HOMEDRIVE and HOMEPATH; a home here is
    // an absolute path inside the profile, which has none, so both stay as given.
    std::string profile_dir;
    for (const auto& p : out.variables)
        if (p.first == "USERPROFILE") profile_dir = p.second;
    std::string_view rest = profile_dir;
    // Removes the four-character long-path prefix so the drive letter comes first. With C:\Users\a
    // as the rest, HOMEDRIVE becomes C: and HOMEPATH becomes \Users\a.
    if (starts_with(rest, "\\\\?\\")) rest.remove_prefix(4);
    if (rest.size() >= 2 && rest[1] == ':') {
        remove_name(out.variables, "HOMEDRIVE");
        remove_name(out.variables, "HOMEPATH");
        out.variables.emplace_back("HOMEDRIVE", std::string(rest.substr(0, 2)));
        out.variables.emplace_back("HOMEPATH", std::string(rest.substr(2)));
    }
    return out;
}

// Folders are created only after the whole build has succeeded, so a refused entry leaves none
// behind. A failure while creating them stops at that folder, and those made before it stay.
Result<VariableList> prepare_candidate_environment(const VariableList& caller) {
    auto built = VANTORIL_TRY(build_candidate_environment(caller));
    for (const auto& dir : built.directories) VANTORIL_TRY(ensure_profile_directory(dir));
    // The move is needed because a member of a local object is not moved implicitly on return.
    return std::move(built.variables);
}

Result<void> validate_candidate_environment(const VariableList& caller) {
    VANTORIL_TRY(build_candidate_environment(caller));
    return {};
}

// Names to remove are collected first and erased from env afterwards, so an override that shares a
// collected name goes too. The prepared pairs follow. With the marker set, an inherited
// OPENAI_API_KEY of a and a prepared one of b, the child gets b.
VariableList compose_child_environment(const VariableList& inherited, const VariableList& overrides,
                                       const VariableList& prepared, bool candidate_active) {
    VariableList env = inherited;
    for (const auto& [name, value] : overrides) set_name(env, name, value);
    std::vector<std::string> remove;
    for (const auto& variable : inherited) {
        if (is_loader_variable(variable.first)) remove.push_back(variable.first);
        // The name is stored as the inherited list spells it. The test ignores case but
        // remove_name does not, so an upper-cased copy would fail to remove openai_api_key.
        if (candidate_active)
            if (auto withheld = is_withheld_inherited_variable(variable)) remove.push_back(withheld->first);
    }
    if (has_isolated_account_marker(prepared))
        for (const auto& name : isolated_account_credential_names()) remove.push_back(name);
    // The credential patterns are open-ended, so they are matched against the inherited names
    // instead of being listed like the fixed account names above.
    if (has_name(prepared, "BRINMARSH_OPENCODE_ACCOUNT"))
        for (const auto& [name, value] : inherited)
            if (is_provider_credential_variable(name)) remove.push_back(name);
    for (const auto& name : remove) remove_name(env, name);
    for (const auto& [name, value] : prepared) set_name(env, name, value);
    return env;
}

Result<VariableList> prepare_child_environment(const VariableList& entries, const VariableList& overrides) {
    // Preparation runs first, so a refused entry or a folder that cannot be made ends the launch
    // before anything is composed.
    const VariableList prepared = VANTORIL_TRY(prepare_candidate_environment(entries));
    // No registry of machine and user variables here: the base is this process's own environment.
    return compose_child_environment(platform::current_environment(), overrides, prepared,
                                     storage::get_active_candidate_profile() != nullptr);
}

}  // namespace vantoril::providers
