#pragma once
// The real Claude CLI of the npm peers, run offline in an empty home against a
// scripted endpoint on loopback.
#include <filesystem>
#include <string>

#include "platform/process.h"
#include "support/run_program.h"

namespace vantoril::test {

inline std::filesystem::path claude_program() {
    return std::filesystem::path(VANTORIL_SOURCE_DIR) / "build/npm/node_modules/.bin/claude";
}

inline platform::VariableList offline_claude_env(const std::string& home, const std::string& base_url) {
    return {{"HOME", home},
            {"CLAUDE_CONFIG_DIR", home + "/.claude"},
            {"XDG_CONFIG_HOME", home + "/config"},
            {"XDG_DATA_HOME", home + "/data"},
            {"XDG_CACHE_HOME", home + "/cache"},
            {"XDG_STATE_HOME", home + "/state"},
            {"ANTHROPIC_BASE_URL", base_url},
            {"ANTHROPIC_API_KEY", "test-key-for-the-scripted-endpoint"},
            {"CLAUDE_CODE_DISABLE_NONESSENTIAL_TRAFFIC", "1"},
            {"DISABLE_AUTOUPDATER", "1"}};
}

// The same, set for the scope of `env`, for a CLI the program starts itself.
inline void set_offline_claude_env(ScopedEnv& env, const std::string& home, const std::string& base_url) {
    for (const auto& [name, value] : offline_claude_env(home, base_url)) env.set(name, value);
}

}  // namespace vantoril::test
