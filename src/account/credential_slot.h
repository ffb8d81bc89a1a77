#pragma once
// Where the product sign-in is kept: one slot holding one ProductCredentialRecord.
// Saves and deletes name the generation they expect, so two processes never
// overwrite each other's sign-in unseen.
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <variant>

#include "account/token_client.h"
#include "storage/credentials.h"

namespace vantoril::account {

enum class StoreFailure : std::uint8_t { Unavailable = 0, Conflict = 1, Corrupt = 2 };
enum class StoreWrite : std::uint8_t { Unavailable = 0, Conflict = 1, Failed = 2, Done = 3 };

struct NothingStored {};
using StoreLoad = std::variant<ProductCredentialRecord, NothingStored, StoreFailure>;

enum class StorageStatus : std::uint8_t {
    Unselected = 0,
    NativePersistent = 1,
    SessionOnly = 2,
    NativeUnavailable = 3,
    NativeBusy = 4,
    NativeError = 5,
    NotConfigured = 6,
};

class CredentialSlot {
public:
    virtual ~CredentialSlot() = default;
    virtual StorageStatus kind() const = 0;
    virtual StoreLoad load() = 0;
    // A fresh sign-in: Conflict when a record is already stored.
    virtual StoreWrite save_new(const ProductCredentialRecord& record) = 0;
    // A refresh: Conflict unless the stored record has this generation.
    virtual StoreWrite replace(std::uint64_t expected_generation, const ProductCredentialRecord& record) = 0;
    // Deletes the stored record; with a generation only when it matches.
    virtual StoreWrite remove(std::optional<std::uint64_t> generation) = 0;
    // The exact bytes of a stored record that cannot be read; none when there is none.
    virtual std::optional<storage::UnreadableCredential> inspect_unreadable() { return std::nullopt; }
    // Deletes the stored record only while it still holds exactly the observed bytes.
    virtual StoreWrite remove_unreadable(storage::UnreadableCredential) { return StoreWrite::Conflict; }
};

// Kept in this process only; gone when it exits.
class SessionCredentialSlot final : public CredentialSlot {
public:
    StorageStatus kind() const override { return StorageStatus::SessionOnly; }
    StoreLoad load() override;
    StoreWrite save_new(const ProductCredentialRecord& record) override;
    StoreWrite replace(std::uint64_t expected_generation, const ProductCredentialRecord& record) override;
    StoreWrite remove(std::optional<std::uint64_t> generation) override;

private:
    std::mutex mutex_;
    std::optional<ProductCredentialRecord> record_;
};

// The product slot of a credential store (the Secret Service, or the session store).
class StoreCredentialSlot final : public CredentialSlot {
public:
    StoreCredentialSlot(std::shared_ptr<storage::ProductCredentialStore> store, storage::ProductServiceIdentity identity)
        : store_(std::move(store)), identity_(std::move(identity)) {}
    StorageStatus kind() const override;
    StoreLoad load() override;
    StoreWrite save_new(const ProductCredentialRecord& record) override;
    StoreWrite replace(std::uint64_t expected_generation, const ProductCredentialRecord& record) override;
    StoreWrite remove(std::optional<std::uint64_t> generation) override;
    std::optional<storage::UnreadableCredential> inspect_unreadable() override;
    StoreWrite remove_unreadable(storage::UnreadableCredential observed) override;

private:
    std::shared_ptr<storage::ProductCredentialStore> store_;  // holds the owner claim while the slot lives
    storage::ProductServiceIdentity identity_;
};

// The product slot of the owner's protected store, or of a session-only store
// claimed for the owner inside this process; else the store's failure.
using OpenedSlot = std::variant<std::shared_ptr<CredentialSlot>, platform::CredentialEntryError>;
// What the window says of a store that could not be opened (an owner already claimed is `NativeBusy`).
StorageStatus storage_status_of(platform::CredentialEntryError error);
OpenedSlot open_native_product_slot(const std::string& owner, const storage::ProductServiceIdentity& identity);
OpenedSlot open_session_product_slot(const std::string& owner, const storage::ProductServiceIdentity& identity);

}  // namespace vantoril::account
