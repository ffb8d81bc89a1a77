/*
 * Turns a plugin's two output pipes into something the client can take at its own pace. One thread
 * cuts standard output into lines, classifies them with read_plugin_line and sends the results
 * through a channel. A second thread keeps the latest standard error text in a tail guarded by a
 * mutex. The two meet at the end of standard output, when the first waits a short while for the
 * second so that the closing item can quote what the plugin said last.
 */
#include "features/plugins/mcp_client_stdio.h"

#include <thread>
#include <utility>

#include "base/text.h"
#include "json/record.h"
#include "json/text_reader.h"
#include "providers/frames.h"

namespace vantoril::plugins {

namespace {

// How long the end of the output waits for the standard error to be read to
// its end, so that the exit text carries the plugin's last words; a descendant
// that keeps the pipe open does not hold the reader longer.
constexpr std::chrono::seconds stderr_end_grace{2};

bool is_continuation_byte(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// Text of nothing but white space counts as no last words, so the message then has no colon and no
// empty remainder.
std::string exit_text(const PluginStderrTail& tail) {
    const std::string text = tail.text();
    const std::string_view trimmed = base::trim_unicode_white_space(text);
    if (trimmed.empty()) return "The plugin exited";
    return "The plugin exited: " + std::string(trimmed);
}

void read_stdout(platform::UniqueFd pipe, std::shared_ptr<PluginReaderChannel> channel,
                 std::shared_ptr<PluginStderrTail> tail) {
    providers::FdSource source(pipe.get());
    providers::BufferedReader reader(source, 8192);
    std::string line;
    for (;;) {
        line.clear();
        // Asking for one byte over the limit is what tells a line that just fits from one that is
        // too long: 4,194,304 bytes pass, 4,194,305 do not.
        auto read = reader.read_line(line, plugin_frame_limit + 1);
        if (!read || *read == 0) break;
        if (*read > plugin_frame_limit) {
            // The rest of an oversized line would be read as if it were new lines, so reading ends
            // here instead of resuming midway.
            channel->send(PluginReaderEnd{"The plugin sent a frame over 4 MiB", true});
            channel->close();
            return;
        }
        auto item = read_plugin_line(json::lossy_utf8(line));
        if (!item) continue;
        if (!channel->send(std::move(*item))) return;
    }
    pipe.reset();
    // The plugin's two streams can end in either order; without this wait exit_text could run
    // before the last error line was appended.
    tail->wait_finished(std::chrono::steady_clock::now() + stderr_end_grace);
    channel->send(PluginReaderEnd{exit_text(*tail)});
    channel->close();
}

void read_stderr(platform::UniqueFd pipe, std::shared_ptr<PluginStderrTail> tail) {
    providers::FdSource source(pipe.get());
    providers::BufferedReader reader(source, 8192);
    std::string line;
    for (;;) {
        // The line is not cleared between reads, so one longer than 8,192 bytes builds up over
        // several rounds until its line feed comes.
        auto read = reader.read_line(line, 8192);
        if (!read || *read == 0) break;
        if (!line.ends_with('\n')) {
            // A line longer than the tail keeps only its end.
            if (line.size() > 2 * plugin_stderr_tail_limit) {
                // Trimming only past twice the limit avoids moving bytes on every read. A line of
                // 8,192 bytes stays whole; at 16,384 the first 12,288 go and 4,096 remain.
                std::size_t cut = line.size() - plugin_stderr_tail_limit;
                while (cut < line.size() && is_continuation_byte(line[cut])) ++cut;
                line.erase(0, cut);
            }
            continue;
        }
        line.pop_back();
        if (line.ends_with('\r')) line.pop_back();
        // Decoding waits for the whole line, because a character split between two reads would
        // otherwise be replaced as invalid.
        tail->append_line(json::lossy_utf8(line));
        line.clear();
    }
    // Output that ends without a line feed still counts as a last line.
    if (!line.empty()) tail->append_line(json::lossy_utf8(line));
    tail->finish();
}

bool is_jsonrpc_message(const json::Value& value) {
    if (!value.is_object()) return false;
    // A "method" decides alone: when it is present but not a string, an "id" beside it does not
    // save the message.
    if (const json::Value* method = value.find("method")) return method->is_string();
    return value.find("id") != nullptr;
}

}  // namespace

std::optional<PluginReaderItem> read_plugin_line(std::string_view line) {
    const std::string_view trimmed = base::trim_unicode_white_space(line);
    if (trimmed.empty()) return std::nullopt;
    const bool opens_message = trimmed.front() == '{' || trimmed.front() == '[';
    auto value = json::parse(trimmed);
    if (!value) {
        // The reader gives up at its nesting limit before the text's end.
        if (opens_message && value.error().starts_with("recursion limit exceeded"))
            return PluginUnreadable{std::string(plugin_too_deep_text)};
        return std::nullopt;  // a log line, not a message
    }
    // A bare 42 or true parses as JSON but is taken for log output, while an array parses, opens
    // like a message and is reported as not JSON-RPC.
    if (!opens_message) return std::nullopt;
    if (!is_jsonrpc_message(*value)) return PluginUnreadable{std::string(plugin_not_jsonrpc_text)};
    return PluginReaderItem(std::move(*value));
}

void PluginStderrTail::append_line(std::string_view line) {
    std::lock_guard lock(mutex_);
    bytes_.append(line);
    bytes_.push_back('\n');
    if (bytes_.size() <= plugin_stderr_tail_limit) return;
    // With 4,106 bytes the cut starts at 10; if byte 10 continues a character, the cut moves to 11
    // or beyond, so the tail may hold slightly less than the limit.
    std::size_t cut = bytes_.size() - plugin_stderr_tail_limit;
    // A character cut in two is dropped whole.
    while (cut < bytes_.size() && is_continuation_byte(bytes_[cut])) ++cut;
    bytes_.erase(0, cut);
}

std::string PluginStderrTail::text() const {
    std::lock_guard lock(mutex_);
    return bytes_;
}

void PluginStderrTail::finish() {
    {
        std::lock_guard lock(mutex_);
        finished_ = true;
    }
    finished_changed_.notify_all();
}

bool PluginStderrTail::wait_finished(std::chrono::steady_clock::time_point deadline) const {
    std::unique_lock lock(mutex_);
    // The predicate makes a finish() that came before the wait return at once, and keeps a
    // spurious wakeup from ending it early.
    return finished_changed_.wait_until(lock, deadline, [&] { return finished_; });
}

void start_plugin_readers(platform::UniqueFd child_stdout, platform::UniqueFd child_stderr,
                          std::shared_ptr<PluginReaderChannel> channel, std::shared_ptr<PluginStderrTail> tail) {
    // The threads are detached, so nobody joins them; their shared pointers keep the channel and
    // the tail alive for as long as they run. This one copies the tail because the next still
    // needs it.
    std::thread([fd = std::move(child_stderr), tail]() mutable { read_stderr(std::move(fd), std::move(tail)); })
        .detach();
    std::thread([fd = std::move(child_stdout), channel = std::move(channel), tail = std::move(tail)]() mutable {
        read_stdout(std::move(fd), std::move(channel), std::move(tail));
    }).detach();
}

}  // namespace vantoril::plugins
