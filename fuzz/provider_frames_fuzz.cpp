// A provider's standard output cut into JSON-lines frames by the program's frame
// reader, in reads of varying size. Checks: a frame that is a value writes back
// to text that reads the same; a skipped line is described; the scanner's view of
// a skipped line does not depend on where the reads split it; the reader closes
// the stream after the tolerated run of unusable frames, and never reports more
// frames than there were lines.
#include <algorithm>

#include "fuzz_support.h"

namespace {

using namespace vantoril;
using namespace vantoril::providers;
using fuzz::check;

void check_scanner_split(const std::string& line, const DiscardedFrame& whole, fuzz::Choices& choices) {
    FrameScanner scanner;
    std::string_view rest = line;
    while (!rest.empty()) {
        std::size_t n = std::min(rest.size(), 1 + choices.below(16));
        scanner.feed(rest.substr(0, n));
        rest.remove_prefix(n);
    }
    DiscardedFrame split = scanner.result();
    check(split.bytes == whole.bytes && split.id == whole.id && split.method == whole.method &&
              split.complete == whole.complete && split.ambiguous == whole.ambiguous &&
              split.started_object == whole.started_object && split.has_method == whole.has_method &&
              split.has_result == whole.has_result && split.has_error == whole.has_error,
          "scanner result does not depend on how the line was split");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes = fuzz::as_text(data, size);
    fuzz::Choices choices(bytes);
    fuzz::ChunkedSource source(bytes, choices);
    BufferedReader stream(source, 8192);
    FrameReader reader;
    reader.awaited_reply = std::make_shared<AwaitedReply>(choices.below(4));  // none, or request 0, 1 or 2

    const std::size_t lines = static_cast<std::size_t>(std::count(bytes.begin(), bytes.end(), '\n')) + 1;
    std::size_t frames = 0;
    std::uint64_t unusable = 0;
    for (;;) {
        const std::uint64_t awaited_before = reader.awaited_reply->load();
        ProviderFrame frame = read_provider_frame(reader, stream);
        check(++frames <= lines + 1, "no more frames than lines");
        if (std::holds_alternative<ClosedFrame>(frame)) break;
        if (auto* value = std::get_if<json::Value>(&frame)) {
            unusable = 0;
            fuzz::check_writes_back(*value);
            const json::Value* id = value->find("id");
            if (awaited_before != 0 && !value->find("method") && id && id->kind() == json::Kind::Unsigned &&
                id->as_u64() == awaited_before - 1)
                check(reader.awaited_reply->load() == 0, "the awaited reply is cleared by its reply");
            continue;
        }
        const auto& discarded = std::get<DiscardedFrame>(frame);
        ++unusable;
        check(unusable <= unusable_frames_tolerated, "a long run of unusable frames closes the stream");
        check(discarded.within_limit && discarded.parse_error.has_value(), "a short line is skipped with its error");
        check(discarded.bytes == reader.line.size() && discarded.bytes <= frame_line_limit,
              "a skipped line is counted whole and within the limit");
        check(!describe_discarded_provider_frame(discarded, true).empty(), "a skipped line is described");
        check_scanner_split(reader.line, discarded, choices);
    }
    return 0;
}
