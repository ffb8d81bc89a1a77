/*
 * Hands out key buffers for editing in place and zeroes them when they are cleared or destroyed.
 * provider_info decides which fixed slot a provider uses, if any, while accounts get buffers on
 * demand. The text accessors return views into the live buffers, so a view must not be kept across
 * an edit or a clear.
 */
#include "providers/session_keys.h"

#include <string.h>

#include "providers/provider_table.h"

namespace vantoril::providers {
namespace {

std::optional<std::size_t> slot_of(ProviderCli cli) { return provider_info(cli).session_key_slot; }

std::optional<std::string_view> typed(const KeyBuffer& buffer) {
    if (buffer.empty()) return std::nullopt;
    return buffer.view();
}

}  // namespace

// strnlen stops at the array's end, so a buffer without a terminator yields all 5002 bytes and no
// more.
std::string_view KeyBuffer::view() const { return std::string_view(text.data(), ::strnlen(text.data(), text.size())); }

// explicit_bzero: the compiler may not drop the store as a dead write.
void KeyBuffer::clear() { explicit_bzero(text.data(), text.size()); }

SessionKeys::~SessionKeys() { clear_all(); }

KeyBuffer* SessionKeys::provider_key(ProviderCli cli) {
    auto slot = slot_of(cli);
    return slot ? &providers_[*slot] : nullptr;
}

std::optional<std::string_view> SessionKeys::provider_key_text(ProviderCli cli) const {
    auto slot = slot_of(cli);
    return slot ? typed(providers_[*slot]) : std::nullopt;
}

void SessionKeys::clear_provider_key(ProviderCli cli) {
    if (KeyBuffer* buffer = provider_key(cli)) buffer->clear();
}

// A new id inserts a zeroed buffer; std::map keeps the reference valid until that entry is erased.
KeyBuffer& SessionKeys::account_key(std::uint64_t account_id) { return accounts_[account_id]; }

std::optional<std::string_view> SessionKeys::account_key_text(std::uint64_t account_id) const {
    auto found = accounts_.find(account_id);
    return found == accounts_.end() ? std::nullopt : typed(found->second);
}

void SessionKeys::clear_account_key(std::uint64_t account_id) {
    auto found = accounts_.find(account_id);
    if (found == accounts_.end()) return;
    // Zeroed before the erase, which frees the memory without wiping it.
    found->second.clear();
    accounts_.erase(found);
}

void SessionKeys::clear_all() {
    for (KeyBuffer& buffer : providers_) buffer.clear();
    for (auto& [id, buffer] : accounts_) buffer.clear();
    accounts_.clear();
}

}  // namespace vantoril::providers
