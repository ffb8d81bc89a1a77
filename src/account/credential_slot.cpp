/*
 * Keeps one product sign-in record, in memory or in a credential store, and turns store outcomes
 * into the slot's own results. Changes are guarded by the record's generation: a caller names the
 * one it last saw, and a mismatch is a Conflict. The in-memory slot checks and writes under one
 * mutex, while the store-backed one hands the identity and expected generation to its store. The
 * open functions at the end wrap a store in a slot or pass on the error, which storage_status_of
 * maps to a status.
 */
#include "account/credential_slot.h"

#include "account/sign_in_request.h"
#include "json/writer.h"

namespace vantoril::account {

StoreLoad SessionCredentialSlot::load() {
    std::lock_guard lock(mutex_);
    if (!record_) return NothingStored{};
    // Copied out under the lock, so a later replace does not change what the caller holds.
    return *record_;
}

StoreWrite SessionCredentialSlot::save_new(const ProductCredentialRecord& record) {
    std::lock_guard lock(mutex_);
    // Never overwrites, not even with an equal record; changing a stored one is left to replace.
    if (record_) return StoreWrite::Conflict;
    record_ = record;
    return StoreWrite::Done;
}

StoreWrite SessionCredentialSlot::replace(std::uint64_t expected_generation, const ProductCredentialRecord& record) {
    std::lock_guard lock(mutex_);
    // If two callers both read generation 4 and the first stores 5, the second still expects 4 and
    // gets Conflict. This works only if each new record carries a new generation.
    if (!record_ || record_->generation != expected_generation) return StoreWrite::Conflict;
    record_ = record;
    return StoreWrite::Done;
}

StoreWrite SessionCredentialSlot::remove(std::optional<std::uint64_t> generation) {
    std::lock_guard lock(mutex_);
    // Without a generation whatever is stored goes; an empty slot is Done even when one is given.
    if (record_ && generation && record_->generation != *generation) return StoreWrite::Conflict;
    record_.reset();
    return StoreWrite::Done;
}

namespace {

StoreWrite write_of(storage::CredentialStoreOutcome outcome) {
    using O = storage::CredentialStoreOutcome;
    // There is no default, so compilers can warn about an unhandled outcome; a value outside the
    // enum ends as Unavailable.
    switch (outcome) {
    case O::done: return StoreWrite::Done;
    case O::conflict: return StoreWrite::Conflict;
    case O::corrupt: return StoreWrite::Failed;
    case O::unavailable: break;
    }
    return StoreWrite::Unavailable;
}

}  // namespace

StorageStatus StoreCredentialSlot::kind() const {
    return store_->credential_store_capabilities().protected_native ? StorageStatus::NativePersistent
                                                                    : StorageStatus::SessionOnly;
}

StoreLoad StoreCredentialSlot::load() {
    auto loaded = store_->load_product_credential(identity_);
    if (auto* record = std::get_if<ProductCredentialRecord>(&loaded)) return std::move(*record);
    if (std::holds_alternative<std::monostate>(loaded)) return NothingStored{};
    switch (std::get<storage::CredentialStoreOutcome>(loaded)) {
    case storage::CredentialStoreOutcome::conflict: return StoreFailure::Conflict;
    case storage::CredentialStoreOutcome::corrupt: return StoreFailure::Corrupt;
    default: return StoreFailure::Unavailable;
    }
}

StoreWrite StoreCredentialSlot::save_new(const ProductCredentialRecord& record) {
    // False says that no record is expected, so the 0 is only a filler; replace passes true with a
    // real generation.
    return write_of(store_->save_product_credential(identity_, false, 0, record));
}

StoreWrite StoreCredentialSlot::replace(std::uint64_t expected_generation, const ProductCredentialRecord& record) {
    return write_of(store_->save_product_credential(identity_, true, expected_generation, record));
}

StoreWrite StoreCredentialSlot::remove(std::optional<std::uint64_t> generation) {
    // The store removes by generation, so the current one is looked up first. An unreadable record
    // has none to name and gives Unavailable; remove_unreadable is the way to delete it.
    if (!generation) {
        StoreLoad current = load();
        if (std::holds_alternative<NothingStored>(current)) return StoreWrite::Done;
        if (auto* record = std::get_if<ProductCredentialRecord>(&current)) generation = record->generation;
        else return StoreWrite::Unavailable;
    }
    return write_of(store_->remove_product_credential(identity_, *generation));
}

// An empty result does not mean an empty slot: a readable record or a failing store gives it too.
std::optional<storage::UnreadableCredential> StoreCredentialSlot::inspect_unreadable() {
    auto slot = store_->inspect_product_credential(identity_);
    if (auto* unreadable = std::get_if<storage::UnreadableCredential>(&slot)) return std::move(*unreadable);
    return std::nullopt;
}

StoreWrite StoreCredentialSlot::remove_unreadable(storage::UnreadableCredential observed) {
    // The store receives the earlier observation along with the identity, so call
    // inspect_unreadable first.
    return write_of(store_->remove_unreadable_product_credential(identity_, std::move(observed)));
}

namespace {

OpenedSlot opened_slot(storage::EntryResult<std::shared_ptr<storage::CredentialStore>> store,
                       const storage::ProductServiceIdentity& identity) {
    if (auto* error = std::get_if<platform::CredentialEntryError>(&store)) return *error;
    return std::make_shared<StoreCredentialSlot>(std::get<std::shared_ptr<storage::CredentialStore>>(store), identity);
}

}  // namespace

StorageStatus storage_status_of(platform::CredentialEntryError error) {
    switch (error) {
    // Both owner-lock errors read as busy, apart from the general error that unlisted values get.
    case platform::CredentialEntryError::owner_conflict:
    case platform::CredentialEntryError::owner_lock_failed: return StorageStatus::NativeBusy;
    case platform::CredentialEntryError::no_logon_session: return StorageStatus::NativeUnavailable;
    default: return StorageStatus::NativeError;
    }
}

OpenedSlot open_native_product_slot(const std::string& owner, const storage::ProductServiceIdentity& identity) {
    return opened_slot(storage::acquire_credential_owner_lock(owner), identity);
}

OpenedSlot open_session_product_slot(const std::string& owner, const storage::ProductServiceIdentity& identity) {
    return opened_slot(storage::open_session_credential_store(owner), identity);
}

}  // namespace vantoril::account
