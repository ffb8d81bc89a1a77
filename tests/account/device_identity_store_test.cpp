// The device identity in the protected credential store: one owner at a
// time, stored once, and a damaged entry reported as damaged, never as absent.
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <atomic>
#include <string>
#include <unistd.h>

#include "account/device_identity_store.h"
#include "support/secret_service.h"

namespace vantoril::account {
namespace {

// Runs the store against a real secret service. Tests that need an entry of their own open a fresh
// owner name through owner and open; material supplies an identity within the bounds whose key
// bytes are mere filler, good for storing but not for signing.
class DeviceIdentityStoreTest : public ::testing::Test {
protected:
    // A fatal failure here keeps the test body from running.
    void SetUp() override { ASSERT_TRUE(test::require_secret_service()); }
    // An owner of its own per test, so that stored entries never meet.
    static std::string owner() {
        // The process id keeps parallel test processes apart, the counter the owners within one:
        // process 4711 gets names ending in 4711-0, 4711-1 and so on.
        static std::atomic<int> n{0};
        return "device-identity-test-" + std::to_string(::getpid()) + "-" + std::to_string(n++);
    }
    static std::shared_ptr<storage::CredentialStore> open(const std::string& name) {
        auto opened = storage::acquire_credential_owner_lock(name);
        // An EXPECT, because gtest's ASSERT macros need a function that returns void. If the lock
        // was refused, std::get throws and the test fails there.
        EXPECT_TRUE(std::holds_alternative<std::shared_ptr<storage::CredentialStore>>(opened));
        return std::get<std::shared_ptr<storage::CredentialStore>>(opened);
    }
    static DeviceIdentityMaterial material(std::string scheme = "ed25519-pkcs8-v1") {
        return {std::move(scheme), std::vector<std::uint8_t>(32, 7), std::vector<std::uint8_t>(48, 9)};
    }
};

// Goes through the product's fixed owner name, unlike the tests below, so another process holding
// that owner would make it fail.
TEST_F(DeviceIdentityStoreTest, TheOwnerNameAndOneOwnerAtATime) {
    EXPECT_EQ(device_identity_owner_name(), "workspace-discovery-device-v1");
    auto first = open_device_identity_store();
    ASSERT_TRUE(std::holds_alternative<std::shared_ptr<CredentialDeviceIdentityStore>>(first));
    auto second = open_device_identity_store();
    ASSERT_TRUE(std::holds_alternative<DeviceIdentityError>(second));
    EXPECT_EQ(std::get<DeviceIdentityError>(second), DeviceIdentityError::Conflict);
    // Overwriting the variant drops the shared pointer that held the owner lock; without this the
    // last open would meet the same Conflict.
    first = DeviceIdentityError::Conflict;  // released
    EXPECT_TRUE(std::holds_alternative<std::shared_ptr<CredentialDeviceIdentityStore>>(open_device_identity_store()));
}

TEST_F(DeviceIdentityStoreTest, StoredOnceAndReadBack) {
    CredentialDeviceIdentityStore store(open(owner()));
    // For a new owner, load gives monostate: nothing stored, which is a different answer from an
    // error.
    EXPECT_TRUE(std::holds_alternative<std::monostate>(store.load()));
    EXPECT_EQ(store.store(material()), std::nullopt);
    auto loaded = store.load();
    ASSERT_TRUE(std::holds_alternative<DeviceIdentityMaterial>(loaded));
    EXPECT_EQ(std::get<DeviceIdentityMaterial>(loaded), material());
    // A second identity, even the same one, is refused and the first kept.
    EXPECT_EQ(store.store(material()), DeviceIdentityError::Conflict);
    DeviceIdentityMaterial other = material();
    other.public_key.assign(32, 1);
    EXPECT_EQ(store.store(other), DeviceIdentityError::Conflict);
    // Shows that the refused writes left the first identity untouched.
    EXPECT_EQ(std::get<DeviceIdentityMaterial>(store.load()), material());
}

// Loading may convert a private key, but it neither rewrites the stored entry nor corrects a
// public key that does not match. Each case therefore checks three things: what load returns, what
// the entry still holds, and whether the loaded identity signs.
TEST_F(DeviceIdentityStoreTest, AStoredVersionOneKeyIsReadAsTheVersionTwoDocumentOfTheSameKey) {
    const DeviceIdentityMaterial made = std::get<DeviceIdentityMaterial>(generate_device_identity());
    const DeviceIdentityMaterial other = std::get<DeviceIdentityMaterial>(generate_device_identity());
    // The same key as a version 1 document without its public key, as identities were once stored.
    DeviceIdentityMaterial version_one = made;
    version_one.private_key = {0x30, 0x2e, 0x02, 0x01, 0x00, 0x30, 0x05, 0x06, 0x03, 0x2b, 0x65, 0x70, 0x04, 0x22, 0x04, 0x20};
    // The 16 bytes above plus bytes 16 to 47 of the generated document, which are the 32 bytes of
    // the key itself, make a document of 48 bytes.
    version_one.private_key.insert(version_one.private_key.end(), made.private_key.begin() + 16,
                                   made.private_key.begin() + 48);
    // The private key of one identity under the public key of another. Load converts the private
    // key and keeps the foreign public key, as named_wrongly_loaded expects, and signing then
    // gives nothing.
    DeviceIdentityMaterial named_wrongly = version_one;
    named_wrongly.public_key = other.public_key;
    DeviceIdentityMaterial unreadable_key = made;
    // Load hands a private key it cannot read back unchanged; the failure shows only when signing.
    unreadable_key.private_key = {0x30, 0x00};
    struct Case {
        const char* what;
        DeviceIdentityMaterial stored;
        DeviceIdentityMaterial loaded;
        bool signs;
    };
    DeviceIdentityMaterial named_wrongly_loaded = made;
    named_wrongly_loaded.public_key = other.public_key;
    const Case cases[] = {
        {"as generated", made, made, true},
        {"version 1", version_one, made, true},
        {"version 1 named with another public key", named_wrongly, named_wrongly_loaded, false},
        {"a key that is no document", unreadable_key, unreadable_key, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The backing store is kept beside the identity store, so that the entry can be read below
        // without the conversion that load makes.
        auto backing = open(owner());
        CredentialDeviceIdentityStore store(backing);
        ASSERT_EQ(store.store(c.stored), std::nullopt);
        auto loaded = store.load();
        ASSERT_TRUE(std::holds_alternative<DeviceIdentityMaterial>(loaded));
        const DeviceIdentityMaterial& identity = std::get<DeviceIdentityMaterial>(loaded);
        EXPECT_EQ(identity, c.loaded);
        // The stored entry stays as it was written.
        auto raw = backing->read_credential(platform::CredentialKey{"installation-device-identity",
                                                                    platform::CredentialKind::device});
        auto& entry = std::get<std::optional<storage::StoredCredential>>(raw);
        ASSERT_TRUE(entry);
        // Compared with what was stored, not with what was loaded: for the version 1 cases these
        // differ.
        EXPECT_EQ(*json::read_record_from_text<DeviceIdentityMaterial>(entry->secret.view()), c.stored);
        auto signature = sign_with_device_identity(identity, "text");
        ASSERT_EQ(signature.has_value(), c.signs);
        // The cases that must not sign end here; the assertion above has already checked that this
        // was expected.
        if (!signature) continue;
        // Verifies with OpenSSL directly and with the loaded public key, so the signature is
        // checked against the key the identity names.
        EVP_PKEY* key =
            EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, identity.public_key.data(), identity.public_key.size());
        EVP_MD_CTX* ctx = EVP_MD_CTX_new();
        ASSERT_TRUE(key && ctx);
        // Ed25519 takes no separate digest, so the digest type stays null and the text is verified
        // in one call.
        EXPECT_EQ(EVP_DigestVerifyInit(ctx, nullptr, nullptr, nullptr, key), 1);
        EXPECT_EQ(EVP_DigestVerify(ctx, signature->data(), signature->size(),
                                   reinterpret_cast<const unsigned char*>("text"), 4),
                  1);
        EVP_MD_CTX_free(ctx);
        EVP_PKEY_free(key);
    }
}

// Each refused identity must also leave the store empty, so a check made only after writing would
// fail here.
TEST_F(DeviceIdentityStoreTest, BoundsAreCheckedBeforeAnythingIsWritten) {
    // The longest scheme accepted: 64 characters pass, and the case with one more is refused.
    const std::string allowed(64, 'a');
    struct Case {
        DeviceIdentityMaterial identity;
        bool valid;
    };
    DeviceIdentityMaterial long_key = material();
    // One byte over 16 KiB. Its stored form would be too long as well: 16385 one-digit numbers
    // with their commas take 32769 characters.
    long_key.private_key.assign(16385, 1);
    DeviceIdentityMaterial empty_key = material();
    empty_key.public_key.clear();
    // Within the bounds, but its stored form does not fit one credential entry.
    DeviceIdentityMaterial oversized = material();
    // The value matters as much as the count: 200 is written with three digits, so 2000 bytes take
    // 6000 digits and 1999 commas, 7999 characters before the rest of the record.
    oversized.private_key.assign(2000, 200);
    const Case cases[] = {
        {material(allowed), true},       {material(allowed + "a"), false}, {material(""), false},
        {material("ed 25519"), false},   {material("ed/25519"), false},    {long_key, false},
        {empty_key, false},              {oversized, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.identity.scheme.size());
        CredentialDeviceIdentityStore store(open(owner()));
        EXPECT_EQ(store.store(c.identity), c.valid ? std::nullopt : std::optional(DeviceIdentityError::Invalid));
        if (!c.valid) {
            EXPECT_TRUE(std::holds_alternative<std::monostate>(store.load()));
        }
    }
}

// Corrupt means that the text cannot be read as the record at all, as with a missing private key.
// Invalid means that it reads but breaks a bound, here the space in the scheme.
TEST_F(DeviceIdentityStoreTest, ADamagedEntryIsCorruptAndAnOutOfBoundsOneInvalid) {
    const platform::CredentialKey entry{"installation-device-identity", platform::CredentialKind::device};
    struct Case {
        std::string text;
        DeviceIdentityError error;
    };
    const Case cases[] = {
        {"not an identity", DeviceIdentityError::Corrupt},
        {R"({"scheme":"ed25519-pkcs8-v1","public_key":[1]})", DeviceIdentityError::Corrupt},
        {R"({"scheme":"bad scheme","public_key":[1],"private_key":[2]})", DeviceIdentityError::Invalid},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        auto raw = open(owner());
        // Written through the credential store itself, since the identity store would refuse such
        // content. The call returns an error or nothing, so false means that it was written.
        ASSERT_FALSE(raw->write_entry_if(entry, false, 0, 1, c.text));
        CredentialDeviceIdentityStore store(raw);
        auto loaded = store.load();
        ASSERT_TRUE(std::holds_alternative<DeviceIdentityError>(loaded));
        EXPECT_EQ(std::get<DeviceIdentityError>(loaded), c.error);
    }
}

// Needs no secret service, only the reader and writer of the record. Unknown keys are skipped, but
// a repeated key is refused even when both values agree, and key bytes must be whole numbers from
// 0 to 255.
TEST(DeviceIdentityRecord, StoredFormReadsAsTheRecordSays) {
    struct Case {
        const char* name;
        std::string text;
        bool reads;
    };
    const Case cases[] = {
        {"the three keys", R"({"scheme":"ed25519-pkcs8-v1","public_key":[1,255],"private_key":[0]})", true},
        {"one key more, skipped", R"({"scheme":"s","public_key":[1],"private_key":[2],"note":"x"})", true},
        {"the array form", R"(["s",[1],[2]])", true},
        {"a byte of 256", R"({"scheme":"s","public_key":[256],"private_key":[2]})", false},
        {"a byte of -1", R"({"scheme":"s","public_key":[-1],"private_key":[2]})", false},
        {"a byte of 1.5", R"({"scheme":"s","public_key":[1.5],"private_key":[2]})", false},
        {"a key as base64 text", R"({"scheme":"s","public_key":"AQ","private_key":[2]})", false},
        {"a key given twice", R"({"scheme":"s","public_key":[1],"public_key":[1],"private_key":[2]})", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(json::read_record_from_text<DeviceIdentityMaterial>(c.text).ok(), c.reads) << c.name;
    // The stored form: compact, in field order, each key as its bytes in decimal.
    EXPECT_EQ(write_device_identity_material_json({"ed25519-pkcs8-v1", {1, 255}, {0}}),
              R"({"scheme":"ed25519-pkcs8-v1","public_key":[1,255],"private_key":[0]})");
}

// Several causes share one kind: a held owner, a failed owner lock and a generation conflict all
// become Conflict. too_large becomes Invalid, the same answer the oversized identity gets above.
TEST(DeviceIdentityErrors, CredentialFailuresMapToTheirKinds) {
    using E = platform::CredentialEntryError;
    const std::pair<E, DeviceIdentityError> rows[] = {
        {E::invalid_name, DeviceIdentityError::Invalid},
        {E::too_large, DeviceIdentityError::Invalid},
        {E::owner_conflict, DeviceIdentityError::Conflict},
        {E::owner_lock_failed, DeviceIdentityError::Conflict},
        {E::generation_conflict, DeviceIdentityError::Conflict},
        {E::no_logon_session, DeviceIdentityError::LogonUnavailable},
        {E::backend_failed, DeviceIdentityError::CredentialManagerFailure},
        {E::corrupt, DeviceIdentityError::Corrupt},
    };
    // Streams the name of the source error, so a failing row can be told from the others that map
    // to the same kind.
    for (const auto& [from, to] : rows) EXPECT_EQ(device_identity_error_of(from), to) << credential_entry_error_name(from);
}

}  // namespace
}  // namespace vantoril::account
