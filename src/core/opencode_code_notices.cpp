/*
 * Builds a question card for each held entry that has code and reads the digest back out of a
 * card's key, so the key alone ties a card to the code it names.
 */
#include "core/opencode_code_notices.h"

namespace vantoril::window {

std::vector<Notice> opencode_code_notices(std::span<const providers::HeldOpencodeCode> held, std::uint64_t owner) {
    std::vector<Notice> out;
    for (const providers::HeldOpencodeCode& entry : held) {
        if (entry.code.empty()) continue;
        Notice notice;
        notice.key = std::string(kOpencodeCodeNoticePrefix) + entry.code.digest;
        notice.kind = NoticeKind::Question;
        RequestNoticeSource source;
        source.options = {{"approve", "Approve"}};
        notice.source = std::move(source);
        notice.title = std::string(kOpencodeCodeNoticeTitle);
        for (std::size_t i = 0; i < entry.code.entries.size(); ++i)
            notice.body += (i ? ", " : "") + entry.code.entries[i];
        notice.icon = "!";
        notice.accent = Color32::rgb(0xFFB20A);
        notice.owner = owner;
        out.push_back(std::move(notice));
    }
    return out;
}

// Reverses the key built above: "opencode-code/ab12" gives "ab12". The bare prefix gives none, so
// a digest that is returned is never empty.
std::optional<std::string> opencode_code_notice_digest(std::string_view key) {
    if (!key.starts_with(kOpencodeCodeNoticePrefix) || key.size() == kOpencodeCodeNoticePrefix.size())
        return std::nullopt;
    return std::string(key.substr(kOpencodeCodeNoticePrefix.size()));
}

}  // namespace vantoril::window
