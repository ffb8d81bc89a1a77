#pragma once
// The repository's code that OpenCode imports by itself when it starts in a
// folder, whatever OPENCODE_DISABLE_PROJECT_CONFIG says: the .ts and .js files
// of the "plugin" and "plugins" folders of every .opencode folder from the
// workspace folder up to the repository's root, and the plugins that the
// opencode.json and opencode.jsonc files there (and in those .opencode
// folders) name. OpenCode starts in such a folder only once the person has
// approved exactly that code.
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace vantoril::providers {

struct OpencodeProjectCode {
    // What would run, in search order: a file's path relative to the workspace
    // folder (absolute when above it), or "<config file>: <plugin as written>".
    std::vector<std::string> entries;
    // Of the folder searched and every named file's path and contents; empty
    // when nothing would run.
    std::string digest;
    bool empty() const { return entries.empty(); }
};

// Nothing for an empty or missing folder.
OpencodeProjectCode find_opencode_project_code(const std::filesystem::path& workspace);

// Succeeds when nothing would run in the folder or the person approved this
// very code; else fails naming what would run, and nothing is started.
Result<void> check_opencode_project_code(const std::filesystem::path& workspace);
// The person approves the code found in the folder now; it stays approved
// for as long as the program runs and the files stay as they are.
void approve_opencode_project_code(const std::filesystem::path& workspace, std::string_view digest);

// A refused start's folder and code, kept for the person to approve: at most
// kHeldLimit, one per folder, the oldest dropped first.
struct HeldOpencodeCode {
    std::filesystem::path folder;
    OpencodeProjectCode code;
};
inline constexpr std::size_t kHeldLimit = 16;
// The code refused since the program started and not approved since, oldest
// first: all of it, or that of one workspace folder.
std::vector<HeldOpencodeCode> held_opencode_project_code();
std::vector<HeldOpencodeCode> held_opencode_project_code(const std::filesystem::path& workspace);
// Approves the held code with this digest; fails when none is held any more.
Result<void> approve_held_opencode_project_code(std::string_view digest);

// "OpenCode was not started: it would run this repository's code: <entries>".
std::string opencode_project_code_message(const OpencodeProjectCode& code);

}  // namespace vantoril::providers
