#pragma once
// Conversions the plugin layer uses when it hands workspace plugins to agents:
// the plugin-tool entry, server arguments resolved against the plugin folder,
// and quoted environment entries.
#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "json/value.h"
#include "base/result.h"

namespace vantoril::manager::control_center {

// "key"="value" per pair, in key order, with TOML basic-string escapes.
std::string quote_env_text(std::string_view text);
std::vector<std::string> quoted_env_entries(const std::map<std::string, std::string>& env);

// Plugin names: 1 to 32 bytes of lower-case letters, digits, "-" and "_",
// starting with a letter or digit.
bool is_validated_plugin_name(std::string_view name);

}  // namespace vantoril::manager::control_center
