#pragma once
// What a plugin process starts with: an environment built from an allow-list
// rather than the program's own, and the program file its command names.
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "platform/process.h"

namespace vantoril::plugins {

// PATH, HOME, LOGNAME, SHELL, TERM, USER, LANG, TMPDIR, LC_* and XDG_*: the
// inherited variables a plugin may see (exact, case-sensitive names).
bool is_plugin_inherited_variable(std::string_view name);

// The allowed pairs of `inherited` in their order, then the plugin's own
// `env`, then `extra` in order; a later pair replaces an earlier one of the
// same name where that one stood.
platform::VariableList plugin_process_environment(const platform::VariableList& inherited,
                                                  const std::map<std::string, std::string>& plugin_env,
                                                  const platform::VariableList& extra);

// `command` itself when it holds a '/', else the first executable regular file
// of that name in the absolute folders of the environment's PATH.
std::optional<std::string> find_plugin_program(const std::string& command, const platform::VariableList& environment);

}  // namespace vantoril::plugins
