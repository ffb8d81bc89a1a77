#pragma once
// The two reader threads of a plugin process: its standard output cut into
// JSON-RPC lines for the client, and the tail of its standard error.
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "base/channel.h"
#include "json/value.h"
#include "platform/unique_fd.h"

namespace vantoril::plugins {

// One line with its line feed.
inline constexpr std::size_t plugin_frame_limit = 4194304;
inline constexpr std::size_t plugin_stderr_tail_limit = 4096;
inline constexpr std::size_t plugin_reader_capacity = 64;

// The reader's last item: why nothing more will come.
struct PluginReaderEnd {
    std::string text;
    // The plugin's last line was a message too long to read.
    bool unreadable = false;
};
// A line that looks like a message but cannot be read as one; its id is unknown.
struct PluginUnreadable {
    std::string text;
};
using PluginReaderItem = std::variant<json::Value, PluginReaderEnd, PluginUnreadable>;

inline constexpr std::string_view plugin_too_deep_text = "The plugin sent a message nested more than 127 levels deep";
inline constexpr std::string_view plugin_not_jsonrpc_text = "The plugin sent a message that is not JSON-RPC";

// What one line of the plugin's output is: nothing for a log line (text that
// is not JSON, or a bare JSON word, number or string), a message, or why a
// line that opens as an object or array is not one.
std::optional<PluginReaderItem> read_plugin_line(std::string_view line);
using PluginReaderChannel = base::Channel<PluginReaderItem>;

// The last lines a plugin wrote to its standard error, at most 4,096 bytes,
// always starting at a character boundary.
class PluginStderrTail {
public:
    // Appends the line and a line feed, dropping the oldest bytes beyond the limit.
    void append_line(std::string_view line);
    std::string text() const;
    // The standard-error reader has reached the end of its stream.
    void finish();
    // Waits until finish() or the deadline; true when finished.
    bool wait_finished(std::chrono::steady_clock::time_point deadline) const;

private:
    mutable std::mutex mutex_;
    mutable std::condition_variable finished_changed_;
    std::string bytes_;
    bool finished_ = false;
};

// Starts both readers on threads of their own; each owns its pipe and ends with
// it. The output reader sends what read_plugin_line makes of each line, then one PluginReaderEnd, and
// closes the channel; it ends early once the channel is closed by the client.
void start_plugin_readers(platform::UniqueFd child_stdout, platform::UniqueFd child_stderr,
                          std::shared_ptr<PluginReaderChannel> channel, std::shared_ptr<PluginStderrTail> tail);

}  // namespace vantoril::plugins
