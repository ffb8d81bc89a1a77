#pragma once
// The lines a viewer sent into the host's terminals that still wait for the
// host's receipt, kept in "remote-waiting-lines.json" beside the program's
// other state: a viewer closed meanwhile shows each again in its field, as not
// confirmed, and never sends one by itself.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace vantoril::window {

inline constexpr std::size_t kWaitingLinesLimit = 256;
inline constexpr std::uint64_t kWaitingLinesFileLimit = 4 * 1024 * 1024;
inline constexpr std::string_view kLineNotConfirmed =
    "Not confirmed: this line was waiting for the host's receipt when the viewer closed. Check the screen before "
    "sending it again.";

struct WaitingLine {
    std::string workspace;  // the remote workspace's key
    std::uint64_t terminal = 0;
    std::string command;  // the line write's command identity
    std::string line;
    bool operator==(const WaitingLine&) const = default;
};

struct WaitingLines {
    std::uint32_t version = 1;
    std::vector<WaitingLine> lines;
    bool operator==(const WaitingLines&) const = default;
};

// The file in the program's state folder; none without one.
std::optional<std::filesystem::path> waiting_lines_path();
// A missing file holds none; an unreadable or oversized one is refused and left as it is.
Result<WaitingLines> load_waiting_lines(const std::filesystem::path& path);
// Written whole; more than 256 lines are refused before anything is written.
Result<void> save_waiting_lines(const std::filesystem::path& path, const WaitingLines& lines);

// A terminal's waiting line: replaces the one it had; `command` empty removes it.
void set_waiting_line(WaitingLines& lines, const std::string& workspace, std::uint64_t terminal,
                      const std::string& command, const std::string& line);

}  // namespace vantoril::window
