/*
 * Tests a plugin's server definition against fixed rules and returns the first broken one as a
 * sentence. The server check starts with the name check, then looks at the command, the sizes and
 * the environment names, so one call covers the whole definition. The functions read their
 * arguments and keep no state.
 */
#include "storage/plugin_checks.h"

#include <algorithm>

#include "base/text.h"

namespace vantoril::storage {
namespace {

// The ranges are spelled out, so the answer does not depend on the locale; the bytes of a
// multi-byte UTF-8 character match none of them.
bool plugin_name_byte(char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_'; }

bool env_name_byte(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

// Limits are inclusive: 64 arguments of 4,096 bytes each pass, a 65th fails.
bool server_exceeds_limits(const PluginServer& server) {
    return server.command.size() > kPluginTextBytes || server.args.size() > kPluginListEntries ||
           std::any_of(server.args.begin(), server.args.end(),
                       [](const std::string& arg) { return arg.size() > kPluginTextBytes; }) ||
           server.env.size() > kPluginListEntries || plugin_env_exceeds_limits(server.env);
}

}  // namespace

Result<void> validate_plugin_name(std::string_view name) {
    if (name.empty() || name.size() > kPluginNameBytes) return fail("Plugin names are 1 to 32 characters");
    if (!std::all_of(name.begin(), name.end(), plugin_name_byte))
        return fail("Plugin names use lower-case letters, digits, - and _");
    // front() needs a non-empty name, which the first test has ensured.
    if (name.front() == '-' || name.front() == '_') return fail("Plugin names start with a letter or digit");
    if (name == "quarryden") return fail("The name \"quarryden\" is reserved for Quarryden's own tools");
    return {};
}

bool plugin_env_exceeds_limits(const std::map<std::string, std::string>& env) {
    return std::any_of(env.begin(), env.end(), [](const auto& entry) {
        return entry.first.empty() || entry.first.size() > kPluginEnvNameBytes || entry.second.size() > kPluginTextBytes;
    });
}

bool plugin_env_has_invalid_names(const std::map<std::string, std::string>& env) {
    return std::any_of(env.begin(), env.end(), [](const auto& entry) {
        // all_of holds for an empty name, so "" passes here; plugin_env_exceeds_limits is the
        // check that reports it.
        return !std::all_of(entry.first.begin(), entry.first.end(), env_name_byte);
    });
}

Result<void> validate_plugin_server(const PluginServer& server) {
    VANTORIL_TRY(validate_plugin_name(server.name));
    if (base::is_blank(server.command)) return fail("Enter the command that starts the plugin");
    if (server_exceeds_limits(server)) return fail("Plugin command, arguments or environment exceed the size limits");
    if (plugin_env_has_invalid_names(server.env)) return fail("Environment variable names use letters, digits and _");
    return {};
}

}  // namespace vantoril::storage
