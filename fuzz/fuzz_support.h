#pragma once
// What the targets share: the failed-check abort, a generator seeded from the
// input (so a saved input replays the same run), a scratch folder, the
// provider's standard output as the program's frame reader sees it, and the
// written-text round trip.
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <variant>

#include "json/text_reader.h"
#include "json/writer.h"
#include "providers/frames.h"
#include "base/utf8.h"
#include "providers/provider_io.h"

namespace vantoril::fuzz {

inline void check(bool condition, const char* what) {
    if (!condition) {
        std::fprintf(stderr, "fuzz check failed: %s\n", what);
        std::abort();
    }
}

inline std::string_view as_text(const std::uint8_t* data, std::size_t size) {
    return {reinterpret_cast<const char*>(data), size};
}

// A folder of this process under /tmp, made on first use and removed at exit
// (by its name, which outlives the path object).
inline const std::filesystem::path& scratch_folder() {
    static char name[] = "/tmp/vantoril-fuzz-XXXXXX";
    static const std::filesystem::path folder = [] {
        check(::mkdtemp(name) != nullptr, "a scratch folder is made");
        std::atexit([] {
            std::error_code ignored;
            std::filesystem::remove_all(name, ignored);
        });
        return std::filesystem::path(name);
    }();
    return folder;
}

// Writes the file whole, making its folders.
inline void write_file(const std::filesystem::path& path, std::string_view bytes) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    check(file.good(), "a scratch file is written");
}

// The input with every `from` replaced by `to`.
inline std::string replace_all(std::string_view input, std::string_view from, std::string_view to) {
    std::string out;
    for (std::size_t at = 0;;) {
        const std::size_t found = input.find(from, at);
        out.append(input.substr(at, found - at));
        if (found == std::string_view::npos) return out;
        out.append(to);
        at = found + from.size();
    }
}

// Small deterministic generator; its seed is a digest of the input.
class Choices {
public:
    explicit Choices(std::string_view input) {
        std::uint64_t h = 1469598103934665603ull;
        for (unsigned char c : input) h = (h ^ c) * 1099511628211ull;
        state_ = h | 1;
    }
    std::uint64_t next() {
        state_ ^= state_ << 13;
        state_ ^= state_ >> 7;
        state_ ^= state_ << 17;
        return state_;
    }
    // 0 .. n-1
    std::size_t below(std::size_t n) { return n == 0 ? 0 : static_cast<std::size_t>(next() % n); }

private:
    std::uint64_t state_;
};

// The input handed out in reads of varying size, as a pipe delivers it.
class ChunkedSource final : public providers::ByteSource {
public:
    ChunkedSource(std::string_view bytes, Choices& choices) : bytes_(bytes), choices_(choices) {}
    Result<std::size_t> read(char* buffer, std::size_t size) override {
        // Mostly whole buffers, sometimes a short read that splits a line.
        std::size_t n = choices_.below(4) == 0 ? 1 + choices_.below(64) : size;
        n = std::min({n, size, bytes_.size()});
        bytes_.copy(buffer, n);
        bytes_.remove_prefix(n);
        return n;
    }

private:
    std::string_view bytes_;
    Choices& choices_;
};

// A value's compact and pretty texts read back as the same value.
inline void check_writes_back(const json::Value& value) {
    for (const std::string& text : {json::write_compact(value), json::write_pretty(value)}) {
        auto again = json::parse_bytes(text);
        check(again.ok() && *again == value, "written text reads back equal");
    }
}

// The compact text of a value reads back the same (the pretty text is the JSON
// reader target's concern).
inline void check_compact_reads_back(const json::Value& value) {
    auto again = json::parse_bytes(json::write_compact(value));
    check(again.ok() && *again == value, "written text reads back equal");
}

// The child's standard output read by the program's frame reader (an 8,192-byte
// buffer over the pipe) into the frames queue of a provider client. `poll` is the
// client's frame poll; it runs whenever the queue is full, as the window's frame
// loop drains it while the reader thread waits, and once more after the end.
template <class Poll>
void feed_provider_stdout(std::string_view bytes, Choices& choices,
                          providers::Channel<providers::ProviderFrame>::Sender& frames,
                          std::shared_ptr<providers::AwaitedReply> awaited_reply, Poll&& poll) {
    ChunkedSource source(bytes, choices);
    providers::BufferedReader stream(source, 8192);
    providers::FrameReader reader;
    reader.awaited_reply = std::move(awaited_reply);
    for (;;) {
        providers::ProviderFrame frame = providers::read_provider_frame(reader, stream);
        const bool last = std::holds_alternative<providers::ClosedFrame>(frame);
        if (auto* value = std::get_if<json::Value>(&frame)) check_compact_reads_back(*value);
        for (;;) {
            auto offered = frames.offer(frame);
            if (offered != providers::Offered::Full) break;
            poll();
        }
        if (last) break;
    }
    poll();
    poll();
}

// Every message the client wrote: within the message limit, and its line, as
// the stdin writer thread sends it, reads back the same.
inline void check_written(providers::Channel<json::Value>::Receiver& written, std::size_t limit) {
    while (auto message = written.try_receive()) {
        check(json::write_compact(*message).size() <= limit, "a written message stays within the limit");
        check_compact_reads_back(*message);
    }
}

inline bool valid_utf8(std::string_view text) { return base::is_valid_utf8(text); }

}  // namespace vantoril::fuzz
