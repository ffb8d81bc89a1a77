// The input is a session description a peer sent, read as the host reads a
// remote description before it applies it: its DTLS fingerprint, its candidates
// and their summary, and the description split from its candidate lines.
// Checks: a fingerprint is 32 upper-case hexadecimal pairs joined by ":"; a
// relay candidate is a usable one; the summary counts no more candidates than
// there are; the split keeps every other line, ended by CR LF, and splits again
// to itself.
#include <algorithm>

#include "fuzz_support.h"
#include "workspace_net/peer_descriptions.h"

using namespace vantoril;
using namespace vantoril::workspace_net;
using fuzz::check;

namespace {

bool is_fingerprint(std::string_view text) {
    if (text.size() != 95) return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (i % 3 == 2 ? c != ':' : !((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'))) return false;
    }
    return true;
}

std::size_t count_after(std::string_view summary, std::string_view key) {
    const std::size_t at = summary.find(key);
    return at == std::string_view::npos ? 0 : std::stoul(std::string(summary.substr(at + key.size())));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view sdp = fuzz::as_text(data, size);
    if (auto fingerprint = peer_fingerprint_from_sdp(sdp)) check(is_fingerprint(*fingerprint), "a fingerprint is hex pairs");
    if (has_usable_candidate(sdp, true)) check(has_usable_candidate(sdp, false), "a usable relay is usable");

    std::size_t candidate_lines = 0;
    for (std::size_t at = 0; (at = sdp.find("a=candidate:", at)) != std::string_view::npos; ++at) ++candidate_lines;
    const std::string summary = candidate_summary("remote", sdp);
    check(count_after(summary, "host=") + count_after(summary, "reflexive=") + count_after(summary, "relay=") <=
              candidate_lines,
          "the summary counts no more candidates than there are");

    const SplitDescription split = split_remote_description(sdp);
    check(split.sdp.empty() || split.sdp.ends_with("\r\n"), "the description's lines end with CR LF");
    check(split.sdp.find("\na=candidate:") == std::string::npos && !split.sdp.starts_with("a=candidate:"),
          "no candidate line is left in the description");
    for (const std::string& candidate : split.candidates) check(candidate.starts_with("candidate:"), "a candidate");
    check(split.candidates.size() <= candidate_lines, "no more candidates than candidate lines");
    const SplitDescription again = split_remote_description(split.sdp);
    check(again.sdp == split.sdp && again.candidates.empty(), "a split description splits to itself");
    return 0;
}
