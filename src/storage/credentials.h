#pragma once
// Credential stores of one owner: the entries with their generations, the
// product sign-in's slot, and provider account keys. The protected store keeps
// its entries in the system's credential store; the session store in memory.
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/result.h"
#include "json/record.h"
#include "platform/credential_store.h"

namespace vantoril::storage {

using platform::CredentialEntryError;
using platform::CredentialKey;
using platform::CredentialKind;
using platform::SecretBytes;

// --- Records ---

struct ProductCredentialRecord {
    std::string subject;
    std::string display_name;
    std::string access_token;
    std::string refresh_token;
    std::uint64_t expires_at_epoch_seconds = 0;
    std::vector<std::string> scopes;
    std::uint64_t generation = 0;
    bool operator==(const ProductCredentialRecord&) const = default;
};
const json::RecordDesc& json_record(ProductCredentialRecord*);
std::string write_product_credential_record(const ProductCredentialRecord& record);
Result<ProductCredentialRecord> read_product_credential_record(std::string_view bytes);

// The earlier blob form, read and never written.
struct CredentialEnvelope {
    std::vector<std::uint8_t> secret;
    std::uint64_t revision = 0;
    bool operator==(const CredentialEnvelope&) const = default;
};
const json::RecordDesc& json_record(CredentialEnvelope*);
Result<CredentialEnvelope> read_credential_envelope(std::string_view bytes);

// --- Entries ---

struct ProductServiceIdentity {
    std::string issuer;
    std::string client_id;
    std::string environment;
};

struct StoredCredential {
    SecretBytes secret;
    std::uint64_t generation = 0;
};

struct UnreadableCredential {
    std::string target;
    SecretBytes raw;  // zeroed when dropped
};

// Any value of an entry operation: the value or the failure kind.
template <class T>
using EntryResult = std::variant<T, CredentialEntryError>;

std::optional<std::string> product_entry_name(const ProductServiceIdentity& identity);

// A current-form blob or an envelope; anything else is corrupt.
EntryResult<StoredCredential> decode_credential_blob(std::string_view raw);

struct RawEntry {
    std::string target;
    SecretBytes blob;
};

enum class StoreBackend { protected_native, session_only };

struct CredentialStoreCapabilities {
    bool protected_native = false;
    bool session_only = false;
    bool operator==(const CredentialStoreCapabilities&) const = default;
};

enum class CredentialStoreOutcome { unavailable, conflict, corrupt, done };

// Absent (monostate), the record, or a failure outcome.
using ProductLoad = std::variant<std::monostate, ProductCredentialRecord, CredentialStoreOutcome>;
// Absent (monostate), the record, an unreadable entry, or a failure outcome.
using ProductSlot = std::variant<std::monostate, ProductCredentialRecord, UnreadableCredential, CredentialStoreOutcome>;

// The only way the product sign-in reaches its saved record: every change names
// the generation it expects, and an unreadable entry is only removed as observed.
class ProductCredentialStore {
public:
    virtual ~ProductCredentialStore() = default;
    // An unreadable entry reads as corrupt.
    virtual ProductLoad load_product_credential(const ProductServiceIdentity& identity) = 0;
    virtual CredentialStoreOutcome save_product_credential(const ProductServiceIdentity& identity, bool must_exist,
                                                           std::uint64_t expected_generation,
                                                           const ProductCredentialRecord& record) = 0;
    virtual CredentialStoreOutcome remove_product_credential(const ProductServiceIdentity& identity,
                                                             std::uint64_t expected_generation) = 0;
    virtual CredentialStoreCapabilities credential_store_capabilities() const = 0;
    virtual ProductSlot inspect_product_credential(const ProductServiceIdentity& identity) = 0;
    // Removes the entry only while it still holds exactly the observed bytes.
    virtual CredentialStoreOutcome remove_unreadable_product_credential(const ProductServiceIdentity& identity,
                                                                        UnreadableCredential observed) = 0;
};

// One owner's store: protected (the system store, the owner lock held) or
// session-only (a map in memory). Dropping it releases the ownership.
// Both backends are this one class: they differ only in where the raw entry
// is read, written and deleted.
class CredentialStore final : public ProductCredentialStore {
public:
    ~CredentialStore() override;
    CredentialStore(const CredentialStore&) = delete;
    CredentialStore& operator=(const CredentialStore&) = delete;

    const std::string& owner_id() const { return owner_id_; }
    StoreBackend backend() const { return backend_; }
    CredentialStoreCapabilities capabilities() const;

    // The entry level; callers hold no lock of the store.
    EntryResult<std::optional<StoredCredential>> read_credential(const CredentialKey& key);
    // must_exist false: create only. must_exist true: replace the entry of exactly
    // `expected_generation` with a greater `new_generation`.
    std::optional<CredentialEntryError> write_entry_if(const CredentialKey& key, bool must_exist,
                                                       std::uint64_t expected_generation,
                                                       std::uint64_t new_generation, std::string_view secret);

    // --- The product sign-in's slot ---
    using ProductSlot = storage::ProductSlot;
    ProductLoad load_product_credential(const ProductServiceIdentity& identity) override;
    CredentialStoreOutcome save_product_credential(const ProductServiceIdentity& identity, bool must_exist,
                                                   std::uint64_t expected_generation,
                                                   const ProductCredentialRecord& record) override;
    CredentialStoreOutcome remove_product_credential(const ProductServiceIdentity& identity,
                                                     std::uint64_t expected_generation) override;
    CredentialStoreCapabilities credential_store_capabilities() const override { return capabilities(); }
    ProductSlot inspect_product_credential(const ProductServiceIdentity& identity) override;
    CredentialStoreOutcome remove_unreadable_product_credential(const ProductServiceIdentity& identity,
                                                                UnreadableCredential observed) override;

private:
    friend EntryResult<std::shared_ptr<CredentialStore>> open_credential_store(const std::string&, StoreBackend);
    CredentialStore(std::string owner_id, StoreBackend backend) : owner_id_(std::move(owner_id)), backend_(backend) {}

    // The raw entry of the backend in use: the system store's or the session map's.
    EntryResult<std::optional<RawEntry>> read_entry_locked(const std::string& target);
    EntryResult<std::optional<RawEntry>> read_native_entry(const std::string& target);
    EntryResult<std::optional<RawEntry>> read_session_entry(const std::string& target);
    // Replaces an earlier blob under the same target.
    void insert_session_entry(const std::string& target, SecretBytes blob);
    EntryResult<std::optional<StoredCredential>> read_credential_locked(const std::string& target);
    std::optional<CredentialEntryError> write_entry_if_locked(const std::string& target, bool must_exist,
                                                              std::uint64_t expected_generation,
                                                              std::uint64_t new_generation, std::string_view secret);
    // The generation rule and the write, given the generation of the entry as read (none: absent).
    std::optional<CredentialEntryError> write_over_locked(const std::string& target, std::optional<std::uint64_t> current,
                                                          bool must_exist, std::uint64_t expected_generation,
                                                          std::uint64_t new_generation, std::string_view secret);
    std::optional<CredentialEntryError> delete_locked(const std::string& target);
    ProductSlot read_product_slot(const ProductServiceIdentity& identity);
    ProductSlot read_product_slot_locked(const std::string& target);
    // The saved record's generation (none: absent); an unreadable entry is corrupt.
    std::variant<std::optional<std::uint64_t>, CredentialStoreOutcome> current_product_generation_locked(
        const std::string& target);

    std::string owner_id_;
    StoreBackend backend_;
    platform::UniqueFd owner_lock_;
    std::map<std::string, SecretBytes> session_entries_;
    // Never poisoned: a thread that fails while holding it unwinds it, and every
    // change under it is one strongly exception-safe step that leaves the entries
    // whole, so later operations go on rather than report unavailable.
    std::mutex lock_;
};

EntryResult<std::shared_ptr<CredentialStore>> open_credential_store(const std::string& owner_id, StoreBackend backend);
// Opens the protected store of an owner id: invalid_name, owner_conflict or owner_lock_failed.
EntryResult<std::shared_ptr<CredentialStore>> acquire_credential_owner_lock(const std::string& owner_id);
// Opens an empty session store: invalid_name or owner_conflict.
EntryResult<std::shared_ptr<CredentialStore>> open_session_credential_store(const std::string& owner_id);

// --- Provider account keys ---

inline constexpr std::size_t account_key_limit = 5000;

// "Brinmarsh.Quarryden.account.<id>", or inside a candidate profile
// "Brinmarsh.Quarryden.candidate.<profile id>.account.<id>".
std::string account_credential_target(std::uint64_t account_id, std::string_view candidate_profile_id = {});
// The target for the process's active candidate profile, if any.
std::string account_credential_target_here(std::uint64_t account_id);

Result<void> write_account_key(std::uint64_t account_id, std::string_view key);
// The key, zeroed when the caller drops it.
Result<SecretBytes> read_account_key(std::uint64_t account_id);
// Whether a key is saved for the account (its bytes are not kept).
bool account_key_saved(std::uint64_t account_id);

}  // namespace vantoril::storage
