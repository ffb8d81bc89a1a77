/*
 * Stores secrets in the Secret Service under a target name and holds them in memory in buffers
 * that are zeroed when wiped. The target is built from owner id, kind and name, the blob from a
 * fixed header and the secret. Read, write and delete look for a session bus before calling
 * libsecret and turn its errors into CredentialEntryError. Owners are kept apart by a
 * mutex-guarded set of ids inside the process and by a locked file between processes; the store
 * calls take neither, so that is up to the caller.
 */
#include "platform/credential_store.h"

#include <fcntl.h>
#include <libsecret/secret.h>
#include <string.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <set>

#include "platform/private_files.h"

namespace vantoril::platform {

// A moved-from string may still hold a short secret in its inline buffer, so the source is wiped
// too.
SecretBytes::SecretBytes(SecretBytes&& other) noexcept : bytes_(std::move(other.bytes_)) { other.wipe(); }

SecretBytes& SecretBytes::operator=(SecretBytes&& other) noexcept {
    if (this != &other) {
        // Wiped first, because the assignment may free the old buffer or leave the tail of a
        // longer secret in it.
        wipe();
        bytes_ = std::move(other.bytes_);
        other.wipe();
    }
    return *this;
}

SecretBytes& SecretBytes::operator=(const SecretBytes& other) {
    if (this != &other) {
        wipe();
        bytes_ = other.bytes_;
    }
    return *this;
}

// `more` must not view this object's own bytes: when the buffer grows, they are zeroed and freed
// before `more` is copied.
void SecretBytes::append(std::string_view more) {
    // Growing would free the old buffer unwiped: reserve into a fresh one instead.
    if (bytes_.size() + more.size() > bytes_.capacity()) {
        std::string grown;
        grown.reserve(bytes_.size() + more.size());
        grown.append(bytes_);
        wipe_string(bytes_);
        bytes_ = std::move(grown);
    }
    bytes_.append(more);
}

void SecretBytes::wipe() { wipe_string(bytes_); }

void wipe_string(std::string& text) {
    // Resizing to the capacity never reallocates and brings the spare bytes into range: a 5-byte
    // text in a 15-byte buffer has all 15 zeroed. explicit_bzero is used because a plain memset
    // before a release may be optimised away.
    text.resize(text.capacity());
    if (!text.empty()) explicit_bzero(text.data(), text.size());
    text.clear();
}

const char* credential_entry_error_name(CredentialEntryError error) {
    switch (error) {
        case CredentialEntryError::invalid_name: return "invalid_name";
        case CredentialEntryError::too_large: return "too_large";
        case CredentialEntryError::owner_conflict: return "owner_conflict";
        case CredentialEntryError::owner_lock_failed: return "owner_lock_failed";
        case CredentialEntryError::generation_conflict: return "generation_conflict";
        case CredentialEntryError::no_logon_session: return "no_logon_session";
        case CredentialEntryError::backend_failed: return "backend_failed";
        case CredentialEntryError::corrupt: return "corrupt";
    }
    // Reached only by a value outside the enum.
    return "backend_failed";
}

const char* credential_kind_text(CredentialKind kind) {
    switch (kind) {
        case CredentialKind::product: return "product";
        case CredentialKind::device: return "device";
        case CredentialKind::provider: return "provider";
        case CredentialKind::runner: return "runner";
        case CredentialKind::voice: return "voice";
    }
    return "product";
}

std::string hex_lower(std::string_view bytes) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string out;
    out.reserve(bytes.size() * 2);
    // Unsigned, so the shift gives an index from 0 to 15; byte 0xC3 becomes "c3".
    for (unsigned char b : bytes) {
        out.push_back(digits[b >> 4]);
        out.push_back(digits[b & 0x0f]);
    }
    return out;
}

bool is_credential_name(std::string_view name, std::size_t limit) {
    if (name.empty() || name.size() > limit) return false;
    for (char c : name) {
        // Spelled out instead of using isalnum, so the locale has no say and bytes above 0x7F are
        // refused.
        bool allowed = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                       c == '.' || c == ':' || c == '_';
        if (!allowed) return false;
    }
    return true;
}

// Hex holds no dots, so the separators stay unambiguous whatever the owner or name contains. Owner
// "ab" with the product key "x" ends in "6162.product.78".
std::string format_credential_target(std::string_view owner_id, const CredentialKey& key) {
    return "Brinmarsh.Quarryden.credential.v2." + hex_lower(owner_id) + "." + credential_kind_text(key.kind) + "." +
           hex_lower(key.name);
}

SecretBytes encode_credential_blob(std::uint64_t generation, std::string_view secret) {
    std::string header = "BMCR";
    header.push_back(1);
    // Highest byte first: generation 258 is written as six zero bytes, then 1 and 2. The header
    // comes to 4 + 1 + 8 = 13 bytes, which leaves 2,547 for the secret under the default limit.
    for (int shift = 56; shift >= 0; shift -= 8) header.push_back(static_cast<char>((generation >> shift) & 0xff));
    SecretBytes blob;
    blob.append(header);
    // The secret goes straight into the wiping buffer and never passes through a plain string
    // here.
    blob.append(secret);
    return blob;
}

namespace {

// Entries are found by their target name alone; the label repeats it so that
// the store's own tools show which entry is which.
const SecretSchema* credential_schema() {
    // Static, so the returned pointer stays valid; the null name ends the attribute list.
    static const SecretSchema schema = {
        "org.brinmarsh.Quarryden.Credential",
        SECRET_SCHEMA_NONE,
        {{"target", SECRET_SCHEMA_ATTRIBUTE_STRING}, {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
        0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
    return &schema;
}

CredentialEntryError error_kind(const GError* error) {
    // cred_write_blob can arrive here with no error set, when the store only reports false.
    if (error == nullptr) return CredentialEntryError::backend_failed;
    // Codes are unique only within their domain, so the domain is compared first.
    if (error->domain == G_DBUS_ERROR &&
        (error->code == G_DBUS_ERROR_SERVICE_UNKNOWN || error->code == G_DBUS_ERROR_NAME_HAS_NO_OWNER ||
         error->code == G_DBUS_ERROR_SPAWN_SERVICE_NOT_FOUND))
        return CredentialEntryError::no_logon_session;
    if (error->domain == G_IO_ERROR && (error->code == G_IO_ERROR_NOT_FOUND || error->code == G_IO_ERROR_FAILED))
        return CredentialEntryError::no_logon_session;  // no session bus address
    if (error->domain == SECRET_ERROR && error->code == SECRET_ERROR_IS_LOCKED)
        return CredentialEntryError::no_logon_session;
    return CredentialEntryError::backend_failed;
}

// Without a session bus to reach, GDBus would try to launch one (dbus-launch
// under X11) and leave it running; no bus simply means no store.
bool session_bus_known() {
    const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    if (address && address[0] != 0) return true;
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (!runtime || runtime[0] == 0) return false;
    std::error_code error;
    return std::filesystem::exists(std::filesystem::path(runtime) / "bus", error);
}

// Frees the GError on every way out of the calls below.
struct ErrorHolder {
    GError* error = nullptr;
    ~ErrorHolder() {
        if (error) g_error_free(error);
    }
};

}  // namespace

// Has three outcomes: `error` set, neither `error` nor `present` for an absent entry, or `present`
// with the blob. A value that was returned is unreferenced on each path.
BlobRead cred_read_blob(const std::string& target, std::size_t limit) {
    BlobRead read;
    if (!session_bus_known()) {
        read.error = CredentialEntryError::no_logon_session;
        return read;
    }
    ErrorHolder error;
    SecretValue* value = secret_password_lookup_binary_sync(credential_schema(), nullptr, &error.error, "target",
                                                            target.c_str(), nullptr);
    if (error.error) {
        read.error = error_kind(error.error);
        if (value) secret_value_unref(value);
        return read;
    }
    if (value == nullptr) return read;
    gsize length = 0;
    const gchar* data = secret_value_get(value, &length);
    // A blob of exactly `limit` bytes still passes; a longer one is reported as corrupt and never
    // cut short.
    if (length > limit || (length > 0 && data == nullptr)) {
        read.error = CredentialEntryError::corrupt;
    } else {
        read.present = true;
        // Copied before the unref below, which may free the memory `data` points to.
        read.blob = SecretBytes(std::string_view(data ? data : "", length));
    }
    secret_value_unref(value);
    return read;
}

std::optional<CredentialEntryError> cred_write_blob(const std::string& target, std::string_view blob,
                                                    std::size_t limit) {
    if (blob.empty() || blob.size() > limit) return CredentialEntryError::too_large;
    if (!session_bus_known()) return CredentialEntryError::no_logon_session;
    SecretValue* value = secret_value_new(blob.data(), static_cast<gssize>(blob.size()), "application/octet-stream");
    ErrorHolder error;
    // The target serves as both label and attribute. An entry with the same attributes is
    // replaced, not doubled; the last nullptr ends the attribute list.
    gboolean stored = secret_password_store_binary_sync(credential_schema(), SECRET_COLLECTION_DEFAULT, target.c_str(),
                                                        value, nullptr, &error.error, "target", target.c_str(),
                                                        nullptr);
    secret_value_unref(value);
    if (!stored || error.error) return error_kind(error.error);
    return std::nullopt;
}

std::optional<CredentialEntryError> cred_delete_blob(const std::string& target) {
    if (!session_bus_known()) return CredentialEntryError::no_logon_session;
    ErrorHolder error;
    // The call also returns false when nothing matched, so only the error tells a failure from an
    // absent entry.
    secret_password_clear_sync(credential_schema(), nullptr, &error.error, "target", target.c_str(), nullptr);
    if (error.error) return error_kind(error.error);
    return std::nullopt;
}

namespace {

std::mutex& registry_lock() {
    static std::mutex lock;
    return lock;
}

// Hold registry_lock() for as long as the returned set is used.
std::set<std::string>& registry() {
    static std::set<std::string> ids;
    return ids;
}

std::optional<std::filesystem::path> runtime_folder() {
    // A relative value is ignored, since processes in different directories would then lock
    // different files.
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && runtime[0] == '/') return runtime;
    std::filesystem::path folder = "/tmp/brinmarsh-quarryden-" + std::to_string(::geteuid());
    std::error_code created = create_private_directory(folder);
    // An existing folder is the normal case after the first run; the ownership check below decides
    // whether it is used.
    if (created && created != std::errc::file_exists) return std::nullopt;
    // A folder someone else made in /tmp is not ours to lock in.
    if (check_private_directory(folder) != PrivateCheck::owner_only) return std::nullopt;
    return folder;
}

}  // namespace

// Ids are held once and not counted, so a caller refused here must not release the id: that would
// free it for the real holder.
std::optional<CredentialEntryError> register_credential_owner(const std::string& owner_id) {
    std::lock_guard guard(registry_lock());
    if (!registry().insert(owner_id).second) return CredentialEntryError::owner_conflict;
    return std::nullopt;
}

void release_credential_owner(const std::string& owner_id) {
    std::lock_guard guard(registry_lock());
    registry().erase(owner_id);
}

// The lock lasts as long as the returned descriptor, or a duplicate of it, stays open. The file
// itself is left in place: removing it would let another process lock a new file of the same name
// while the old lock is still held.
OwnerMutex create_owner_mutex(const std::string& owner_id) {
    OwnerMutex mutex;
    auto folder = runtime_folder();
    if (!folder) {
        mutex.error = CredentialEntryError::owner_lock_failed;
        return mutex;
    }
    std::filesystem::path path = *folder / ("Brinmarsh.Quarryden.credential.v1.owner." + owner_id + ".lock");
    UniqueFd fd(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (!fd.valid()) {
        mutex.error = CredentialEntryError::owner_lock_failed;
        return mutex;
    }
    int rc;
    // LOCK_NB makes a held lock fail at once instead of waiting; only an interrupted call is
    // repeated.
    do rc = ::flock(fd.get(), LOCK_EX | LOCK_NB);
    while (rc != 0 && errno == EINTR);
    if (rc != 0) {
        // flock belongs to the open file, so a second call for the same id conflicts even within
        // one process.
        mutex.error = errno == EWOULDBLOCK ? CredentialEntryError::owner_conflict : CredentialEntryError::owner_lock_failed;
        return mutex;
    }
    mutex.lock = std::move(fd);
    return mutex;
}

}  // namespace vantoril::platform
