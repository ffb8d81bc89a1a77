/*
 * Turns a command message into digest-tagged fragments and rebuilds the command from them at the
 * other end. The CommandUpload passed in holds the one upload in progress, and its fragments must
 * arrive strictly in order, the first at offset 0. New bytes are added to a copy, so a refused
 * fragment leaves the stored upload as it was, except that expiry and completion free the slot.
 */
#include "document_sync/command_upload.h"

#include "base/sha256.h"
#include "json/writer.h"

namespace vantoril::document_sync {

Result<std::vector<Fragment>> split_command_upload(const ClientControl& message) {
    auto text = json::try_write_to_text(message, json::TextForm::Compact);
    if (!text) return fail("Invalid command");
    if (text->size() > kMaxUploadBytes) return fail("Command exceeds upload limit");
    const std::string digest = base::sha256_hex(*text);
    std::vector<Fragment> fragments;
    // A text of 30000 bytes gives offsets 0, 12288 and 24576, the last with 5424 bytes. Each
    // fragment repeats the total and the digest, by which the receiver tells that they belong
    // together.
    for (std::size_t offset = 0; offset < text->size(); offset += kUploadStep) {
        const std::size_t end = std::min(text->size(), offset + kUploadStep);
        fragments.push_back(Fragment{offset, text->size(), digest,
                                     std::vector<std::uint8_t>(text->begin() + static_cast<std::ptrdiff_t>(offset),
                                                               text->begin() + static_cast<std::ptrdiff_t>(end))});
    }
    return fragments;
}

Result<std::optional<Command>> assemble_command_upload(CommandUpload& upload, const Fragment& fragment,
                                                       std::uint64_t now_ms) {
    const std::uint64_t count = fragment.bytes.size();
    // The offset is compared with the total before the subtraction, which could wrap otherwise.
    // Fragments shorter than the step are accepted at any position.
    if (fragment.total == 0 || fragment.total > kMaxUploadBytes || count == 0 || count > kUploadStep ||
        fragment.offset > fragment.total || count > fragment.total - fragment.offset)
        return fail("Invalid command fragment bounds");
    CommandUpload next = upload;
    if (!next.active) {
        if (fragment.offset != 0) return fail("Missing command start");
        next = CommandUpload{true, now_ms, fragment.digest, {}, fragment.total};
    }
    const std::uint64_t elapsed = now_ms >= next.started_at_ms ? now_ms - next.started_at_ms : 0;
    if (elapsed > kUploadWindowMs) {
        // An expired upload frees the slot, so that the next offset-0 fragment
        // starts a new one instead of every later upload being refused.
        upload = CommandUpload{};
        return fail("Command upload expired or changed");
    }
    // A resent fragment is refused as well: once the first 12288 bytes are in, offset 0 no longer
    // equals the received size.
    if (fragment.total != next.total || fragment.digest != next.digest || fragment.offset != next.received.size())
        return fail("Command upload expired or changed");
    next.received.append(fragment.bytes.begin(), fragment.bytes.end());
    if (next.received.size() < next.total) {
        upload = std::move(next);
        return std::optional<Command>{};
    }
    // Complete: whatever it holds, the slot is free again for the next upload.
    upload = CommandUpload{};
    // Only upload was cleared above; next still holds the bytes and the digest to compare.
    if (base::sha256_hex(next.received) != next.digest) return fail("Command upload digest mismatch");
    auto message = read_client_control(next.received);
    if (!message) return fail("Invalid command upload");
    auto* command = std::get_if<ClientControl::CommandMessage>(&message->value);
    if (!command) return fail("Only commands use uploads");
    return std::optional<Command>{std::move(command->command)};
}

Result<std::optional<Command>> accept_command_fragment(CommandUpload& upload, const CommandFragment& message,
                                                       std::uint64_t now_ms) {
    return assemble_command_upload(upload, message.command_fragment, now_ms);
}

}  // namespace vantoril::document_sync
