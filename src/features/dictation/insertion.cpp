/*
 * Checks and encodes the target of a dictation and merges recognised text into its draft.
 * append_transcription cleans, joins and limits the text; the two live functions rebuild the draft
 * through it from the text that stood before recording, which LiveInsertion keeps beside the last
 * draft written. Separately, set_target and reveal_text animate a transcript by the caller's
 * clock. Draft limits count bytes, while the reveal counts characters.
 */
#include "features/dictation/insertion.h"

#include <algorithm>
#include <cmath>

#include "base/text.h"
#include "base/utf8.h"

namespace vantoril::dictation {

const json::RecordDesc& json_record(Target*) {
    static const json::FieldDesc fields[] = {
        json::field<&Target::workspace>("workspace"),
        json::field<&Target::entity>("entity"),
        json::field<&Target::input>("input"),
        json::field<&Target::generation>("generation"),
    };
    static const json::RecordDesc desc{"struct Target", fields};
    return desc;
}

namespace {

bool valid_target_text(std::string_view text) {
    // The UTF-8 check comes before the loop, which then decodes whole characters and looks for
    // control characters.
    if (text.empty() || text.size() > 512 || !base::is_valid_utf8(text)) return false;
    for (std::size_t at = 0; at < text.size();) {
        const auto d = base::decode_utf8(text, at);
        if (d.code_point < 0x20 || (d.code_point >= 0x7F && d.code_point <= 0x9F)) return false;
        at += d.length;
    }
    return true;
}

// The first `count` characters.
std::string_view char_prefix(std::string_view text, std::size_t count) {
    std::size_t at = 0;
    for (std::size_t n = 0; n < count && at < text.size(); ++n) at += base::decode_utf8(text, at).length;
    return text.substr(0, at);
}

bool ends_in_white_space(std::string_view text) {
    if (text.empty()) return false;
    // Steps back over continuation bytes to the lead byte: for a text ending in U+00A0, stored as
    // C2 A0, it moves from A0 to C2 and decodes there.
    std::size_t start = text.size() - 1;
    while (start > 0 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
    return base::is_unicode_white_space(base::decode_utf8(text, start).code_point);
}

}  // namespace

bool is_valid_dictation_target(const Target& t) {
    return valid_target_text(t.workspace) && valid_target_text(t.entity) && valid_target_text(t.input) &&
           valid_target_text(t.generation);
}

bool is_terminal_target(const Target& t) { return t.input.starts_with("terminal"); }

json::Value encode_dictation_target(const Target& target) { return json::write_to_value(target); }

Target make_dictation_target(std::uint64_t workspace, std::uint64_t entity, std::uint64_t generation,
                             std::string input) {
    return Target{std::to_string(workspace), std::to_string(entity), std::move(input), std::to_string(generation)};
}

Result<bool> append_transcription(std::string& draft, std::string_view text, bool single_line) {
    if (text.size() > kMaxRecognisedBytes) return fail("Transcription exceeds the text limit");
    std::string cleaned;
    cleaned.reserve(text.size());
    for (std::size_t at = 0; at < text.size();) {
        const auto d = base::decode_utf8(text, at);
        const char32_t cp = d.code_point;
        // White space is tested first, so a tab or newline becomes a space in a single-line draft.
        // In a multi-line draft those two are kept and the other control characters are dropped.
        if (single_line && base::is_unicode_white_space(cp)) cleaned.push_back(' ');
        else if (cp < 0x20 && cp != '\t' && cp != '\n') {
        } else if (cp >= 0x7F && cp <= 0x9F) {
        } else cleaned.append(text.substr(at, d.length));
        at += d.length;
    }
    const std::string_view trimmed = base::trim_unicode_white_space(cleaned);
    // Text that is empty after cleaning counts as success with nothing added.
    if (trimmed.empty()) return false;
    const bool separator = !draft.empty() && !ends_in_white_space(draft);
    const std::size_t limit = single_line ? kMaxSingleLineDraft : kMaxMultiLineDraft;
    // The limit includes the separator: "hello" and "world" need 5 + 1 + 5 = 11 bytes. The check
    // precedes both appends, so a full draft is never half changed.
    if (draft.size() + (separator ? 1 : 0) + trimmed.size() > limit)
        return fail("The draft is full. Shorten it, then insert the transcription again");
    if (separator) draft.push_back(' ');
    draft.append(trimmed);
    return true;
}

Result<void> replace_live_transcription(LiveInsertion& state, std::string& draft, std::string_view transcript,
                                        bool single_line) {
    // From the second call on, the draft must still be what the last call wrote; a difference
    // means someone else changed it.
    if (state.before_recording && draft != state.last_written)
        return fail("Dictation stopped because you edited the draft; your edits were kept");
    const std::string start = state.before_recording ? *state.before_recording : draft;
    // Each transcript replaces the one before: with "Note" as the start, "hel" and then "hello"
    // give "Note hel" and then "Note hello".
    std::string next = start;
    VANTORIL_TRY(append_transcription(next, transcript, single_line));
    // State and draft change only after the append succeeded, so a failure leaves both as they
    // were.
    state.before_recording = start;
    state.last_written = next;
    draft = std::move(next);
    return {};
}

void finish_after_draft_edit(const LiveInsertion& state, std::string& draft, std::string_view transcript,
                             bool single_line) {
    // Text typed after the dictated part can be kept; an edit inside that part leaves the draft
    // alone.
    if (!state.before_recording || !draft.starts_with(state.last_written)) return;
    std::string candidate = *state.before_recording;
    if (!append_transcription(candidate, transcript, single_line)) return;
    // The final text must extend what was written. With "A" before recording, "A one" written and
    // "A one!" in the draft, the transcript "one two" gives "A one two!".
    if (!candidate.starts_with(state.last_written)) return;
    const std::string tail = draft.substr(state.last_written.size());
    const std::size_t limit = single_line ? kMaxSingleLineDraft : kMaxMultiLineDraft;
    if (candidate.size() + tail.size() > limit) return;
    draft = candidate + tail;
}

void set_target(DraftReveal& reveal, std::string_view transcript, double now) {
    if (transcript == reveal.target) return;
    // Characters already shown stay in number but are taken from the new transcript, so
    // corrections appear at once: "helo" shown and "hello there" arriving gives "hell" with a base
    // count of 4.
    const std::size_t n = std::min(base::utf8_char_count(reveal.shown), base::utf8_char_count(transcript));
    reveal.shown = std::string(char_prefix(transcript, n));
    reveal.base_count = n;
    reveal.started_at = now;
    reveal.target = std::string(transcript);
}

std::string reveal_text(DraftReveal& reveal, double now, bool complete) {
    const std::size_t n = base::utf8_char_count(reveal.target);
    std::size_t count = n;
    if (!complete) {
        // Clamping covers a clock before the start and one past the end of the animation.
        const double x = std::clamp((now - reveal.started_at) / kRevealSeconds, 0.0, 1.0);
        const std::size_t m = n > reveal.base_count ? n - reveal.base_count : 0;
        // For "hello there" with 4 of 11 characters as the base, half the time gives ceil(7 × 0.5)
        // = 4 more, so "hello th" is shown.
        count = reveal.base_count + static_cast<std::size_t>(std::ceil(static_cast<double>(m) * x));
    }
    reveal.shown = std::string(char_prefix(reveal.target, count));
    return reveal.shown;
}

}  // namespace vantoril::dictation
