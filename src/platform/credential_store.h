#pragma once
// Credential entries in the system's protected store (the Secret Service,
// reached through libsecret): target names, the blob form, the three calls on
// one target, and the owner lock that keeps one process per owner id.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/unique_fd.h"

namespace vantoril::platform {

// Bytes that are overwritten with zeros before their memory is released.
class SecretBytes {
public:
    SecretBytes() = default;
    explicit SecretBytes(std::string_view bytes) : bytes_(bytes) {}
    SecretBytes(SecretBytes&& other) noexcept;
    SecretBytes& operator=(SecretBytes&& other) noexcept;
    SecretBytes(const SecretBytes& other) : bytes_(other.bytes_) {}
    SecretBytes& operator=(const SecretBytes& other);
    ~SecretBytes() { wipe(); }

    std::string_view view() const { return bytes_; }
    std::size_t size() const { return bytes_.size(); }
    bool empty() const { return bytes_.empty(); }
    void append(std::string_view more);
    // Zeros the bytes and empties the buffer.
    void wipe();
    bool operator==(const SecretBytes& other) const { return bytes_ == other.bytes_; }

private:
    std::string bytes_;
};

// Zeros a string's bytes (and its spare capacity) and empties it.
void wipe_string(std::string& text);

enum class CredentialEntryError {
    invalid_name,
    too_large,
    owner_conflict,
    owner_lock_failed,
    generation_conflict,
    no_logon_session,  // no Secret Service on the session bus, or its collection stays locked
    backend_failed,
    corrupt,
};
const char* credential_entry_error_name(CredentialEntryError error);

enum class CredentialKind : std::uint8_t { product, device, provider, runner, voice };
const char* credential_kind_text(CredentialKind kind);

struct CredentialKey {
    std::string name;
    CredentialKind kind = CredentialKind::product;
};

inline constexpr std::size_t credential_secret_limit = 65536;
inline constexpr std::size_t protected_blob_limit = 2560;
inline constexpr std::size_t owner_id_limit = 64;

// Two lowercase hexadecimal digits per byte, high nibble first.
std::string hex_lower(std::string_view bytes);

// Letters, digits and "-", ".", ":", "_" only, 1 to `limit` characters.
bool is_credential_name(std::string_view name, std::size_t limit);

// "Brinmarsh.Quarryden.credential.v2.<hex owner>.<kind>.<hex name>".
std::string format_credential_target(std::string_view owner_id, const CredentialKey& key);

// The current blob form: "BMCR", version 1, the generation big-endian, the secret.
SecretBytes encode_credential_blob(std::uint64_t generation, std::string_view secret);

// --- The store's calls on one target. A target names one generic entry. ---

struct BlobRead {
    std::optional<CredentialEntryError> error;  // set: the read failed
    bool present = false;                       // else: absent, or the blob below
    SecretBytes blob;
};
// `limit` bounds the blob: the system store's 2,560 bytes, or a caller's own.
BlobRead cred_read_blob(const std::string& target, std::size_t limit = protected_blob_limit);
// Writes the blob, replacing an earlier one; a blob outside 1..limit bytes is too_large.
std::optional<CredentialEntryError> cred_write_blob(const std::string& target, std::string_view blob,
                                                    std::size_t limit = protected_blob_limit);
// Deletes the entry; an absent entry counts as deleted.
std::optional<CredentialEntryError> cred_delete_blob(const std::string& target);

// --- Owners: one open store per owner id in the process, and for a
// protected store one in the machine (a lock file in the runtime folder). ---

// The process-wide set of open owner ids. Fails with owner_conflict when the id is held.
std::optional<CredentialEntryError> register_credential_owner(const std::string& owner_id);
void release_credential_owner(const std::string& owner_id);

// The machine-wide owner lock: an exclusively locked file named
// "Brinmarsh.Quarryden.credential.v1.owner.<owner id>.lock" in the runtime folder
// ($XDG_RUNTIME_DIR, else a private folder under /tmp).
struct OwnerMutex {
    std::optional<CredentialEntryError> error;  // owner_conflict or owner_lock_failed
    UniqueFd lock;
};
OwnerMutex create_owner_mutex(const std::string& owner_id);

}  // namespace vantoril::platform
