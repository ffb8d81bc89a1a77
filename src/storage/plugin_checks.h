#pragma once
// The rules a plugin's server definition passes wherever it comes from: the
// settings, the plugins page, a .mcp.json, a tab.json or a launch environment.
// Each check reports the first rule that fails and changes nothing.
#include <cstddef>
#include <map>
#include <string>
#include <string_view>

#include "base/result.h"
#include "storage/plugin_records.h"

namespace vantoril::storage {

inline constexpr std::size_t kPluginNameBytes = 32;
inline constexpr std::size_t kPluginTextBytes = 4096;   // command, each argument, each value
inline constexpr std::size_t kPluginListEntries = 64;   // arguments, environment entries
inline constexpr std::size_t kPluginEnvNameBytes = 256;

// 1 to 32 bytes of a-z, 0-9, "-" and "_", starting with a letter or digit;
// "quarryden" is taken by the program's own tools.
Result<void> validate_plugin_name(std::string_view name);

// Some name is empty or over 256 bytes, or some value over 4,096 bytes.
bool plugin_env_exceeds_limits(const std::map<std::string, std::string>& env);
// Some name holds a byte other than an ASCII letter, digit or "_".
bool plugin_env_has_invalid_names(const std::map<std::string, std::string>& env);

// The name, a command that is not blank, the size limits, then the
// environment's names.
Result<void> validate_plugin_server(const PluginServer& server);

}  // namespace vantoril::storage
