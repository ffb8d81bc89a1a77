/*
 * Turns pending events into short JSON records, measuring the full serialised text of each event
 * to decide whether its summary is cut.
 */
#include "manager/control_center/event_digests.h"

#include "base/utf8.h"
#include "manager/control_center/projection_shapes.h"

namespace vantoril::manager::control_center {

namespace {

// The first `count` characters (code points) of a text.
std::string first_characters(std::string_view text, std::size_t count) {
    std::size_t at = 0;
    // Moves on by the decoded length of each code point, so the limit counts characters, not
    // bytes. A shorter text ends the loop early.
    for (std::size_t taken = 0; taken < count && at < text.size(); ++taken) at += base::decode_utf8(text, at).length;
    return std::string(text.substr(0, at));
}

}  // namespace

void summarise_pending_manager_events(const std::vector<const PendingManagerEvent*>& events, json::Array& out) {
    for (const PendingManagerEvent* event : events) {
        // The whole record decides, not the summary alone.
        const bool truncated = write_pending_manager_event_text(*event).size() > kEventDigestRecordBytes;
        // A long record whose summary is within 160 characters keeps that summary whole and still
        // reports truncated as true.
        out.push_back(make_object({
            {"id", json::Value(event->id)},
            {"summary", json::Value(truncated ? first_characters(event->summary, kEventDigestSummaryCharacters)
                                              : event->summary)},
            {"truncated", json::Value(truncated)},
        }));
    }
}

}  // namespace vantoril::manager::control_center
