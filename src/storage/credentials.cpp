/*
 * Keeps one owner's secrets as generation-numbered entries, in the system credential store or in a
 * map in memory, and builds the product sign-in record on top of them. Opening a store registers
 * its owner first; the entry and product methods then derive a target name, take lock_ and hand
 * over to the _locked methods. A read goes from raw entry to decoded blob to JSON record, and a
 * change compares the current generation under the same lock before it touches anything. Provider
 * account keys are free functions that go straight to the platform store, with no generation,
 * owner or store lock involved.
 */
#include "storage/credentials.h"

#include "base/utf8.h"
#include "json/writer.h"
#include "storage/profile.h"

namespace vantoril::storage {

using platform::credential_secret_limit;
using platform::protected_blob_limit;

// The pointer parameter is unnamed and unused: it only lets overload resolution pick the
// description by record type. The strings are the keys of the saved JSON text, so renaming one
// changes which stored records can still be read.
const json::RecordDesc& json_record(ProductCredentialRecord*) {
    static const json::FieldDesc fields[] = {
        json::field<&ProductCredentialRecord::subject>("subject"),
        json::field<&ProductCredentialRecord::display_name>("display_name"),
        json::field<&ProductCredentialRecord::access_token>("access_token"),
        json::field<&ProductCredentialRecord::refresh_token>("refresh_token"),
        json::field<&ProductCredentialRecord::expires_at_epoch_seconds>("expires_at_epoch_seconds"),
        json::field<&ProductCredentialRecord::scopes>("scopes"),
        json::field<&ProductCredentialRecord::generation>("generation"),
    };
    // Both statics are built once, on the first call, and live until the program ends, so
    // returning a reference is valid.
    static const json::RecordDesc desc{"struct ProductCredentialRecord", fields, true};
    return desc;
}

// The returned text holds both tokens in the clear. The caller has to wipe it, as
// save_product_credential does on its way out.
std::string write_product_credential_record(const ProductCredentialRecord& record) {
    return json::write_to_text(record, json::TextForm::Compact);
}

Result<ProductCredentialRecord> read_product_credential_record(std::string_view bytes) {
    return json::read_record_from_bytes<ProductCredentialRecord>(bytes);
}

// Here the secret is a list of byte values rather than text, and `revision` plays the part that
// the generation has in the current blob form.
const json::RecordDesc& json_record(CredentialEnvelope*) {
    static const json::FieldDesc fields[] = {
        json::field<&CredentialEnvelope::secret>("secret"),
        json::field<&CredentialEnvelope::revision>("revision"),
    };
    static const json::RecordDesc desc{"struct CredentialEnvelope", fields, true};
    return desc;
}

Result<CredentialEnvelope> read_credential_envelope(std::string_view bytes) {
    return json::read_record_from_bytes<CredentialEnvelope>(bytes);
}

// Joins the three parts in hex, which contains no dot, so the separators stay unambiguous: ("ab",
// "c", "d") gives "6162.63.64" while ("a", "bc", "d") gives "61.6263.64". Returns nothing when the
// joined name is not accepted as a credential name, which the product methods report as
// unavailable.
std::optional<std::string> product_entry_name(const ProductServiceIdentity& identity) {
    using platform::hex_lower;
    std::string name =
        hex_lower(identity.issuer) + "." + hex_lower(identity.client_id) + "." + hex_lower(identity.environment);
    if (!platform::is_credential_name(name, 4096)) return std::nullopt;
    return name;
}

// Tells the two blob forms apart by their first five bytes. The current form is the tag "BMCR", a
// byte of value 1, eight bytes of generation and then the secret from offset 13. Whatever lacks
// that prefix, including the tag with a different fifth byte, is tried as a JSON envelope.
EntryResult<StoredCredential> decode_credential_blob(std::string_view raw) {
    if (raw.empty() || raw.size() > 131072) return CredentialEntryError::corrupt;
    StoredCredential stored;
    if (raw.size() >= 5 && raw.substr(0, 4) == "BMCR" && raw[4] == 1) {
        // Thirteen bytes are the header alone, so a current-form blob needs at least 14 to carry a
        // secret.
        if (raw.size() <= 13) return CredentialEntryError::corrupt;
        // The generation is stored most significant byte first. Bytes 0,0,0,0,0,0,1,2 build up to
        // 1 and then (1 << 8) | 2 = 258. The cast keeps bytes of 128 and above from being
        // sign-extended into the higher bits.
        for (std::size_t i = 5; i < 13; ++i)
            stored.generation = (stored.generation << 8) | static_cast<unsigned char>(raw[i]);
        stored.secret = SecretBytes(raw.substr(13));
    } else {
        auto envelope = read_credential_envelope(raw);
        if (!envelope) return CredentialEntryError::corrupt;
        // SecretBytes is filled from character data, so the envelope's numeric bytes pass through
        // a temporary string, which is wiped as soon as the secret has been built.
        std::string bytes(envelope->secret.begin(), envelope->secret.end());
        stored.secret = SecretBytes(bytes);
        platform::wipe_string(bytes);
        std::fill(envelope->secret.begin(), envelope->secret.end(), 0);
        stored.generation = envelope->revision;
    }
    // Applies to both forms: an envelope can parse correctly and still carry an empty or oversized
    // secret.
    if (stored.secret.empty() || stored.secret.size() > credential_secret_limit) return CredentialEntryError::corrupt;
    return stored;
}

// --- Opening and dropping ---

EntryResult<std::shared_ptr<CredentialStore>> open_credential_store(const std::string& owner_id, StoreBackend backend) {
    if (!platform::is_credential_name(owner_id, platform::owner_id_limit)) return CredentialEntryError::invalid_name;
    // Returning here, before a store is built, matters: a store destroyed after a failed
    // registration would release an id that another store may hold.
    if (auto error = platform::register_credential_owner(owner_id)) return *error;
    // The constructor is private and reachable only through friendship, which std::make_shared
    // does not have, hence the plain `new`.
    std::shared_ptr<CredentialStore> store(new CredentialStore(owner_id, backend));
    if (backend == StoreBackend::protected_native) {
        auto mutex = platform::create_owner_mutex(owner_id);
        if (mutex.error) return *mutex.error;  // dropping the store releases the id again
        store->owner_lock_ = std::move(mutex.lock);
    }
    return store;
}

EntryResult<std::shared_ptr<CredentialStore>> acquire_credential_owner_lock(const std::string& owner_id) {
    return open_credential_store(owner_id, StoreBackend::protected_native);
}

EntryResult<std::shared_ptr<CredentialStore>> open_session_credential_store(const std::string& owner_id) {
    return open_credential_store(owner_id, StoreBackend::session_only);
}

// If the registry were released first, another thread could register the same id and then run into
// the machine-wide lock that is still held here. For a session store owner_lock_ was never filled,
// so only the registry step has an effect.
CredentialStore::~CredentialStore() {
    owner_lock_.reset();  // first the machine-wide lock, then the process's registry
    platform::release_credential_owner(owner_id_);
}

CredentialStoreCapabilities CredentialStore::capabilities() const {
    return {backend_ == StoreBackend::protected_native, backend_ == StoreBackend::session_only};
}

// --- Entries ---

EntryResult<std::optional<RawEntry>> CredentialStore::read_native_entry(const std::string& target) {
    auto read = platform::cred_read_blob(target);
    if (read.error) return *read.error;
    if (!read.present) return std::optional<RawEntry>();
    return std::optional<RawEntry>(RawEntry{target, std::move(read.blob)});
}

// Hands out a copy of the stored blob, so a caller may move from the entry it receives without
// emptying the map.
EntryResult<std::optional<RawEntry>> CredentialStore::read_session_entry(const std::string& target) {
    auto found = session_entries_.find(target);
    if (found == session_entries_.end()) return std::optional<RawEntry>();
    return std::optional<RawEntry>(RawEntry{target, found->second});
}

void CredentialStore::insert_session_entry(const std::string& target, SecretBytes blob) {
    session_entries_[target] = std::move(blob);
}

// The one place where reads choose a backend. Like the other _locked methods it expects the caller
// to hold lock_; that is a plain std::mutex, so a _locked method must not call a public method
// that takes it again.
EntryResult<std::optional<RawEntry>> CredentialStore::read_entry_locked(const std::string& target) {
    return backend_ == StoreBackend::session_only ? read_session_entry(target) : read_native_entry(target);
}

// A blob that does not decode becomes the error `corrupt` here and its bytes are dropped.
// read_product_slot_locked decodes for itself because it has to keep those bytes.
EntryResult<std::optional<StoredCredential>> CredentialStore::read_credential_locked(const std::string& target) {
    auto raw = read_entry_locked(target);
    if (auto* error = std::get_if<CredentialEntryError>(&raw)) return *error;
    auto& entry = std::get<std::optional<RawEntry>>(raw);
    if (!entry) return std::optional<StoredCredential>();
    auto decoded = decode_credential_blob(entry->blob.view());
    if (auto* error = std::get_if<CredentialEntryError>(&decoded)) return *error;
    return std::optional<StoredCredential>(std::move(std::get<StoredCredential>(decoded)));
}

// Reads and decodes the present entry to learn its generation, then leaves the decision to
// write_over_locked. A corrupt entry ends the call with its error, so this path does not overwrite
// it.
std::optional<CredentialEntryError> CredentialStore::write_entry_if_locked(const std::string& target, bool must_exist,
                                                                           std::uint64_t expected_generation,
                                                                           std::uint64_t new_generation,
                                                                           std::string_view secret) {
    // An empty secret is reported as too_large as well; there is no separate error for it.
    if (secret.empty() || secret.size() > credential_secret_limit) return CredentialEntryError::too_large;
    auto current = read_credential_locked(target);
    if (auto* error = std::get_if<CredentialEntryError>(&current)) return *error;
    auto& entry = std::get<std::optional<StoredCredential>>(current);
    return write_over_locked(target, entry ? std::optional(entry->generation) : std::nullopt, must_exist,
                             expected_generation, new_generation, secret);
}

// The caller must have read `current` under the same hold of lock_, otherwise the comparison could
// be out of date. With generation 7 stored, expected 7 and new 8 is written; expected 6, new 7, or
// must_exist false each give generation_conflict.
std::optional<CredentialEntryError> CredentialStore::write_over_locked(const std::string& target,
                                                                       std::optional<std::uint64_t> current,
                                                                       bool must_exist,
                                                                       std::uint64_t expected_generation,
                                                                       std::uint64_t new_generation,
                                                                       std::string_view secret) {
    // When creating, expected_generation is not looked at and new_generation may have any value.
    if (!current) {
        if (must_exist) return CredentialEntryError::generation_conflict;
    } else if (!must_exist || *current != expected_generation || new_generation <= *current) {
        return CredentialEntryError::generation_conflict;
    }
    // The new generation is encoded into the blob together with the secret, so one write replaces
    // both and they cannot get out of step.
    SecretBytes blob = platform::encode_credential_blob(new_generation, secret);
    if (backend_ == StoreBackend::session_only) {
        insert_session_entry(target, std::move(blob));  // no 2,560-byte limit in memory
        return std::nullopt;
    }
    return platform::cred_write_blob(target, blob.view());
}

// Erasing an absent session entry counts as success. The callers have already established under
// the lock that the entry exists.
std::optional<CredentialEntryError> CredentialStore::delete_locked(const std::string& target) {
    if (backend_ == StoreBackend::session_only) {
        session_entries_.erase(target);
        return std::nullopt;
    }
    return platform::cred_delete_blob(target);
}

EntryResult<std::optional<StoredCredential>> CredentialStore::read_credential(const CredentialKey& key) {
    // The target depends only on the owner id and the key, not on the entries, so it is built
    // before the lock is taken.
    std::string target = platform::format_credential_target(owner_id_, key);
    std::lock_guard guard(lock_);
    return read_credential_locked(target);
}

std::optional<CredentialEntryError> CredentialStore::write_entry_if(const CredentialKey& key, bool must_exist,
                                                                    std::uint64_t expected_generation,
                                                                    std::uint64_t new_generation,
                                                                    std::string_view secret) {
    std::string target = platform::format_credential_target(owner_id_, key);
    std::lock_guard guard(lock_);
    return write_entry_if_locked(target, must_exist, expected_generation, new_generation, secret);
}

// --- The product slot ---

namespace {

// Narrows entry errors to what the sign-in can act on. Both kinds of conflict merge, and whatever
// is not listed, such as too_large, becomes unavailable.
CredentialStoreOutcome outcome_of(CredentialEntryError error) {
    switch (error) {
        case CredentialEntryError::owner_conflict:
        case CredentialEntryError::generation_conflict: return CredentialStoreOutcome::conflict;
        case CredentialEntryError::corrupt: return CredentialStoreOutcome::corrupt;
        default: return CredentialStoreOutcome::unavailable;
    }
}

// Covers the two tokens only; subject, display name and scopes are left as they are.
void wipe_record(ProductCredentialRecord& record) {
    platform::wipe_string(record.access_token);
    platform::wipe_string(record.refresh_token);
}

std::optional<std::string> product_target(const std::string& owner_id, const ProductServiceIdentity& identity) {
    auto name = product_entry_name(identity);
    if (!name) return std::nullopt;
    return platform::format_credential_target(owner_id, CredentialKey{*name, CredentialKind::product});
}

}  // namespace

CredentialStore::ProductSlot CredentialStore::read_product_slot(const ProductServiceIdentity& identity) {
    auto target = product_target(owner_id_, identity);
    if (!target) return CredentialStoreOutcome::unavailable;
    std::lock_guard guard(lock_);
    return read_product_slot_locked(*target);
}

// Sorts an entry into absent, record, unreadable or failed. If the raw read itself reports corrupt
// there are no bytes to hand back, so the result is an outcome and not an UnreadableCredential,
// and remove_unreadable_product_credential cannot be applied to it.
CredentialStore::ProductSlot CredentialStore::read_product_slot_locked(const std::string& target) {
    auto raw = read_entry_locked(target);
    if (auto* error = std::get_if<CredentialEntryError>(&raw))
        return *error == CredentialEntryError::corrupt ? CredentialStoreOutcome::corrupt
                                                       : CredentialStoreOutcome::unavailable;
    auto& entry = std::get<std::optional<RawEntry>>(raw);
    if (!entry) return std::monostate{};
    // Moves the blob out of the entry, so it may run at most once and only when nothing views the
    // blob any more. Each use returns straight away.
    auto unreadable = [&] { return UnreadableCredential{entry->target, std::move(entry->blob)}; };
    auto decoded = decode_credential_blob(entry->blob.view());
    if (!std::holds_alternative<StoredCredential>(decoded)) return unreadable();
    auto& stored = std::get<StoredCredential>(decoded);
    auto record = read_product_credential_record(stored.secret.view());
    // The generation is held twice, in the blob and inside the record. If the blob says 5 and the
    // record 4, neither is believed and the entry is unreadable; the parsed tokens are wiped
    // first.
    if (!record || record->generation != stored.generation) {
        if (record) wipe_record(*record);
        return unreadable();
    }
    return std::move(record.value());
}

// Reads the whole record although only its number is wanted, so that an entry whose record cannot
// be read stops a save or removal instead of passing on the blob's generation.
std::variant<std::optional<std::uint64_t>, CredentialStoreOutcome> CredentialStore::current_product_generation_locked(
    const std::string& target) {
    ProductSlot slot = read_product_slot_locked(target);
    if (auto* outcome = std::get_if<CredentialStoreOutcome>(&slot)) return *outcome;
    if (std::holds_alternative<UnreadableCredential>(slot)) return CredentialStoreOutcome::corrupt;
    if (auto* record = std::get_if<ProductCredentialRecord>(&slot)) {
        const std::uint64_t generation = record->generation;
        wipe_record(*record);
        return std::optional<std::uint64_t>(generation);
    }
    return std::optional<std::uint64_t>();
}

// Turns the slot into the narrower ProductLoad, which has no place for raw bytes.
// inspect_product_credential is the variant that keeps them.
ProductLoad CredentialStore::load_product_credential(
    const ProductServiceIdentity& identity) {
    ProductSlot slot = read_product_slot(identity);
    if (std::holds_alternative<UnreadableCredential>(slot)) return CredentialStoreOutcome::corrupt;  // details zeroed
    if (auto* record = std::get_if<ProductCredentialRecord>(&slot)) return std::move(*record);
    if (auto* outcome = std::get_if<CredentialStoreOutcome>(&slot)) return *outcome;
    return std::monostate{};
}

CredentialStore::ProductSlot CredentialStore::inspect_product_credential(const ProductServiceIdentity& identity) {
    return read_product_slot(identity);
}

CredentialStoreOutcome CredentialStore::save_product_credential(const ProductServiceIdentity& identity,
                                                                bool must_exist, std::uint64_t expected_generation,
                                                                const ProductCredentialRecord& record) {
    auto target = product_target(owner_id_, identity);
    if (!target) return CredentialStoreOutcome::unavailable;
    std::string secret = write_product_credential_record(record);
    // The lambda gathers the early returns into one exit, so the serialized tokens in `secret` are
    // wiped below whichever of them is taken. The lock is already released by then.
    const auto outcome = [&]() -> CredentialStoreOutcome {
        if (secret.empty() || secret.size() > credential_secret_limit) return CredentialStoreOutcome::unavailable;
        std::lock_guard guard(lock_);
        // One read of the entry serves the generation rule and the write below.
        // An entry whose blob decodes but whose record does not read is as
        // unreadable as a broken blob: it is never overwritten.
        auto current = current_product_generation_locked(*target);
        if (auto* failed = std::get_if<CredentialStoreOutcome>(&current)) return *failed;
        auto error = write_over_locked(*target, std::get<std::optional<std::uint64_t>>(current), must_exist,
                                       expected_generation, record.generation, secret);
        return error ? outcome_of(*error) : CredentialStoreOutcome::done;
    }();
    platform::wipe_string(secret);
    return outcome;
}

CredentialStoreOutcome CredentialStore::remove_product_credential(const ProductServiceIdentity& identity,
                                                                  std::uint64_t expected_generation) {
    auto target = product_target(owner_id_, identity);
    if (!target) return CredentialStoreOutcome::unavailable;
    std::lock_guard guard(lock_);
    auto current = current_product_generation_locked(*target);
    if (auto* failed = std::get_if<CredentialStoreOutcome>(&current)) return *failed;
    const auto& generation = std::get<std::optional<std::uint64_t>>(current);
    // An absent entry is a conflict, not a success: the caller named a generation that is no
    // longer there.
    if (!generation || *generation != expected_generation) return CredentialStoreOutcome::conflict;
    if (auto error = delete_locked(*target)) return CredentialStoreOutcome::unavailable;
    return CredentialStoreOutcome::done;
}

// Works on raw bytes without decoding them. The lock is not held between inspecting and removing,
// so the entry may have changed since; comparing the blob with the observed one makes sure only
// the bytes the caller saw are deleted.
CredentialStoreOutcome CredentialStore::remove_unreadable_product_credential(const ProductServiceIdentity& identity,
                                                                             UnreadableCredential observed) {
    // `observed` is taken by value: its bytes are zeroed when it goes out of scope, on every path.
    auto target = product_target(owner_id_, identity);
    if (!target) return CredentialStoreOutcome::unavailable;
    std::lock_guard guard(lock_);
    // Rejects an observation that was made under a different identity or owner.
    if (*target != observed.target) return CredentialStoreOutcome::conflict;
    auto raw = read_entry_locked(*target);
    if (auto* error = std::get_if<CredentialEntryError>(&raw))
        return *error == CredentialEntryError::corrupt ? CredentialStoreOutcome::corrupt
                                                       : CredentialStoreOutcome::unavailable;
    auto& entry = std::get<std::optional<RawEntry>>(raw);
    if (!entry || !(entry->blob == observed.raw)) return CredentialStoreOutcome::conflict;
    if (delete_locked(*target)) return CredentialStoreOutcome::unavailable;
    return CredentialStoreOutcome::done;
}

// --- Provider account keys ---

std::string account_credential_target(std::uint64_t account_id, std::string_view candidate_profile_id) {
    if (candidate_profile_id.empty()) return "Brinmarsh.Quarryden.account." + std::to_string(account_id);
    return "Brinmarsh.Quarryden.candidate." + std::string(candidate_profile_id) + ".account." +
           std::to_string(account_id);
}

// The profile is looked up on each call, so a key saved while one profile is active is not found
// under another.
std::string account_credential_target_here(std::uint64_t account_id) {
    const CandidateProfile* profile = get_active_candidate_profile();
    return account_credential_target(account_id, profile ? std::string_view(profile->id) : std::string_view());
}

// Stores the bare key without a generation header, so a later write simply replaces an earlier
// one. account_key_limit is passed on to the platform call, and account id 0 is refused as not
// naming an account.
Result<void> write_account_key(std::uint64_t account_id, std::string_view key) {
    if (account_id == 0 || key.empty() || key.size() > account_key_limit) return fail("Enter a key of 1–5000 bytes");
    if (platform::cred_write_blob(account_credential_target_here(account_id), key, account_key_limit))
        return fail("Windows Credential Manager could not save the key");
    return {};
}

Result<SecretBytes> read_account_key(std::uint64_t account_id) {
    // A larger blob than any key reads as corrupt below and is reported as invalid.
    auto read = platform::cred_read_blob(account_credential_target_here(account_id), 131072);
    // Has to come before the general error test, which would otherwise ask for a reconnect when
    // the stored data is invalid.
    if (read.error == CredentialEntryError::corrupt) return fail("Saved key is invalid");
    if (read.error || !read.present) return fail("Reconnect needed: no saved key is available for this account");
    if (read.blob.empty() || read.blob.size() > account_key_limit || !base::is_valid_utf8(read.blob.view()))
        return fail("Saved key is invalid");
    return std::move(read.blob);
}

// Does a full read, so a stored key that is empty, too long or not valid UTF-8 counts as not
// saved.
bool account_key_saved(std::uint64_t account_id) { return read_account_key(account_id).ok(); }

}  // namespace vantoril::storage
