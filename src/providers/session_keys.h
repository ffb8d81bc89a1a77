#pragma once
// Keys typed for this session only: one for each provider that reads a key
// from its environment, and one for each API-key account. They live in fixed
// buffers that only the window thread touches, are never written to a file,
// record, log or sentence, and are zeroed when cleared, handed to the
// credential store or dropped.
#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string_view>

#include "providers/catalogue.h"

namespace vantoril::providers {

// One typed key, edited in place by a text field.
struct KeyBuffer {
    // Up to 5,000 bytes and the terminator, with one to spare.
    static constexpr std::size_t kCapacity = 5002;
    std::array<char, kCapacity> text{};

    bool empty() const { return text[0] == 0; }
    std::string_view view() const;
    void clear();
};

class SessionKeys {
public:
    SessionKeys() = default;
    ~SessionKeys();
    SessionKeys(const SessionKeys&) = delete;
    SessionKeys& operator=(const SessionKeys&) = delete;

    // The buffer of a provider that reads a key (Codex, Claude Code, Cursor); none for the others.
    KeyBuffer* provider_key(ProviderCli cli);
    // The provider's typed key, when one is typed.
    std::optional<std::string_view> provider_key_text(ProviderCli cli) const;
    void clear_provider_key(ProviderCli cli);

    // The account's buffer, made empty on first use.
    KeyBuffer& account_key(std::uint64_t account_id);
    // The account's typed key, when one is typed.
    std::optional<std::string_view> account_key_text(std::uint64_t account_id) const;
    // Zeroes the account's key and forgets its buffer.
    void clear_account_key(std::uint64_t account_id);

    void clear_all();

private:
    std::array<KeyBuffer, 3> providers_;
    std::map<std::uint64_t, KeyBuffer> accounts_;
};

}  // namespace vantoril::providers
