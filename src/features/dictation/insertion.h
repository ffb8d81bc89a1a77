#pragma once
// The input a dictation fills, and how recognised text enters its draft.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "json/record.h"
#include "json/value.h"

namespace vantoril::dictation {

inline constexpr std::size_t kMaxRecognisedBytes = 16'384;
inline constexpr std::size_t kMaxMultiLineDraft = 65'536;
inline constexpr std::size_t kMaxSingleLineDraft = 16'383;

struct Target {
    std::string workspace;
    std::string entity;
    std::string input;
    std::string generation;
    bool operator==(const Target&) const = default;
};
const json::RecordDesc& json_record(Target*);

bool is_valid_dictation_target(const Target& target);
bool is_terminal_target(const Target& target);
json::Value encode_dictation_target(const Target& target);
// Every input that offers dictation goes through the one composer control,
// whose draft names its workspace, entity and generation by number.
Target make_dictation_target(std::uint64_t workspace, std::uint64_t entity, std::uint64_t generation,
                             std::string input);

// True when text was added; a failure leaves the draft unchanged.
Result<bool> append_transcription(std::string& draft, std::string_view text, bool single_line);

struct LiveInsertion {
    std::string last_written;
    std::optional<std::string> before_recording;
};

Result<void> replace_live_transcription(LiveInsertion& state, std::string& draft, std::string_view transcript,
                                        bool single_line);
void finish_after_draft_edit(const LiveInsertion& state, std::string& draft, std::string_view transcript,
                             bool single_line);

// The transcript revealed into the draft a few characters at a time.
struct DraftReveal {
    std::string target;
    std::string shown;
    double started_at = 0.0;
    std::size_t base_count = 0;  // characters
};
inline constexpr double kRevealSeconds = 0.35;
void set_target(DraftReveal& reveal, std::string_view transcript, double now);
std::string reveal_text(DraftReveal& reveal, double now, bool complete);

}  // namespace vantoril::dictation
