#include "agents/codex_environment.h"

#include <cstdlib>

#include "providers/child_environment.h"
#include "providers/locate.h"

namespace vantoril::agents {
namespace {

char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool starts_with_ignoring_case(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i)
        if (ascii_lower(text[i]) != ascii_lower(prefix[i])) return false;
    return true;
}

bool valid_distribution(std::string_view name) {
    if (name.empty() || name.front() == '-') return false;
    for (char c : name) {
        bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                  c == '.' || c == '_';
        if (!ok) return false;
    }
    return true;
}

// Decodes UTF-8 leniently: any code point in C0, DEL or C1 counts.
bool has_control_character(std::string_view text) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        auto c = static_cast<unsigned char>(text[i]);
        if (c < 0x20 || c == 0x7f) return true;
        // U+0080..U+009F is encoded as C2 80..C2 9F.
        if (c == 0xc2 && i + 1 < text.size()) {
            auto n = static_cast<unsigned char>(text[i + 1]);
            if (n >= 0x80 && n <= 0x9f) return true;
        }
    }
    return false;
}

}  // namespace

std::optional<std::string> find_launch_variable(const platform::VariableList& environment, std::string_view name) {
    for (const auto& [n, v] : environment)
        if (n == name) return v;
    return std::nullopt;
}

Result<std::optional<WslLocation>> parse_wsl_unc_path(std::string_view path) {
    std::string copy(path);
    for (char& c : copy)
        if (c == '/') c = '\\';
    static constexpr std::string_view prefixes[] = {"\\\\wsl$\\", "\\\\wsl.localhost\\", "\\\\?\\UNC\\wsl$\\",
                                                    "\\\\?\\UNC\\wsl.localhost\\"};
    std::size_t prefix_length = 0;
    for (auto prefix : prefixes) {
        if (starts_with_ignoring_case(copy, prefix)) {
            prefix_length = prefix.size();
            break;
        }
    }
    if (prefix_length == 0) return std::optional<WslLocation>{};
    std::string_view rest = std::string_view(copy).substr(prefix_length);
    std::string_view distribution = rest, remainder;
    if (auto slash = rest.find('\\'); slash != std::string_view::npos) {
        distribution = rest.substr(0, slash);
        remainder = rest.substr(slash + 1);
    }
    if (!valid_distribution(distribution) || has_control_character(remainder))
        return fail(std::string(invalid_wsl_path_sentence));
    std::size_t start = 0;
    while (start <= remainder.size()) {
        auto end = remainder.find('\\', start);
        if (end == std::string_view::npos) end = remainder.size();
        auto piece = remainder.substr(start, end - start);
        if (piece == "." || piece == "..") return fail(std::string(invalid_wsl_path_sentence));
        start = end + 1;
    }
    std::string linux_path = "/";
    for (char c : remainder) linux_path.push_back(c == '\\' ? '/' : c);
    while (linux_path.size() > 1 && linux_path.back() == '/') linux_path.pop_back();
    return std::optional<WslLocation>{WslLocation{std::string(distribution), std::move(linux_path)}};
}

std::string wsl_path_to_unc(std::string_view distribution, std::string_view linux_path) {
    if (linux_path.empty() || linux_path.front() != '/') return std::string(linux_path);
    std::string out = "\\\\wsl$\\";
    out += distribution;
    for (char c : linux_path) out.push_back(c == '/' ? '\\' : c);
    return out;
}

Result<std::string> codex_account_home_key(const platform::VariableList& launch_environment,
                                           const std::optional<std::string>& candidate_id) {
    std::string key;
    if (find_launch_variable(launch_environment, providers::isolated_account_marker)) {
        auto home = find_launch_variable(launch_environment, "CODEX_HOME");
        if (!home) return fail("Missing selected Codex account home");
        std::string value = *home;
        for (char& c : value)
            if (c == '\\') c = '/';
        auto slash = value.rfind('/');
        std::string last = slash == std::string::npos ? value : value.substr(slash + 1);
        if (last.size() < 6 || last.rfind("codex-", 0) != 0) return fail("Invalid selected Codex account home");
        std::string_view digits = std::string_view(last).substr(6);
        if (digits.empty()) return fail("Invalid selected Codex account identity");
        for (char c : digits)
            if (c < '0' || c > '9') return fail("Invalid selected Codex account identity");
        key = last;
    }
    if (candidate_id) return "candidate-" + *candidate_id + "/" + (key.empty() ? std::string("codex-0") : key);
    return key;
}

Result<std::filesystem::path> resolve_codex_session_store(const std::optional<WslLocation>& location,
                                                          const platform::VariableList& launch_environment) {
    auto prepared = providers::prepare_candidate_environment(launch_environment);
    if (!prepared) return prepared.failure();
    if (location) return fail(std::string(wsl_launch_unavailable_sentence));
    std::optional<std::filesystem::path> home;
    if (auto value = find_launch_variable(*prepared, "CODEX_HOME")) {
        home = std::filesystem::path(*value);
    } else if (const char* own = std::getenv("CODEX_HOME")) {
        home = std::filesystem::path(own);
    } else if (auto user = providers::user_home_directory()) {
        home = *user / ".codex";
    }
    if (!home || !home->is_absolute()) return fail("Codex session store is unavailable");
    return *home;
}

}  // namespace vantoril::agents
