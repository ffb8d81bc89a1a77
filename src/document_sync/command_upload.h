#pragma once
// Command uploads: the viewer cuts the compact JSON of a command message into
// fragments; the host reassembles one upload per connection, checks its
// digest, and takes it only as a command.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/result.h"
#include "document_sync/remote_messages.h"

namespace vantoril::document_sync {

inline constexpr std::uint64_t kMaxUploadBytes = 2097152;
inline constexpr std::size_t kUploadStep = 12288;
inline constexpr std::uint64_t kUploadWindowMs = 29999;  // the most a fragment may arrive after the first

Result<std::vector<Fragment>> split_command_upload(const ClientControl& message);

struct CommandUpload {
    bool active = false;
    std::uint64_t started_at_ms = 0;  // wall clock
    std::string digest;
    std::string received;
    std::uint64_t total = 0;
};

// Nothing while more is needed, the command once complete, or a refusal.
Result<std::optional<Command>> assemble_command_upload(CommandUpload& upload, const Fragment& fragment,
                                                       std::uint64_t now_ms);

// The host's entry for one fragment message read off the channel: the piece
// it carries goes through assemble_command_upload.
Result<std::optional<Command>> accept_command_fragment(CommandUpload& upload, const CommandFragment& message,
                                                       std::uint64_t now_ms);

}  // namespace vantoril::document_sync
