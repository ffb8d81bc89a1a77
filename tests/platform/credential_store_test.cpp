/*
 * Checks how credentials are named and encoded, how the byte buffer moves and wipes, how blobs
 * travel through the Secret Service, and how an owner id is held exclusively. The blob tests
 * return early when require_secret_service gives false, and each works on its own fixed target and
 * deletes it at the end. Store and owner calls return an error that is empty on success, so
 * ASSERT_FALSE around such a call means it must succeed.
 */
#include "platform/credential_store.h"

#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "support/secret_service.h"

namespace vantoril::platform {
namespace {

TEST(CredentialNames, HexAndTargets) {
    EXPECT_EQ(hex_lower("abc"), "616263");
    EXPECT_EQ(hex_lower(""), "");
    // The explicit length 3 is needed: without it the constructor would stop at the leading zero
    // byte and build an empty string.
    EXPECT_EQ(hex_lower(std::string("\x00\xff\x10", 3)), "00ff10");
    // Owner and entry name are hex encoded while the kind stays a word: abc becomes 616263 and xy
    // becomes 7879.
    EXPECT_EQ(format_credential_target("abc", {"xy", CredentialKind::device}),
              "Brinmarsh.Quarryden.credential.v2.616263.device.7879");
    // The entry name is encoded again even when it is hexadecimal already.
    EXPECT_EQ(format_credential_target("o", {"61", CredentialKind::product}),
              "Brinmarsh.Quarryden.credential.v2.6f.product.3631");
}

TEST(CredentialNames, OwnerIdCharactersAndLength) {
    struct Case {
        std::string id;
        bool ok;
    } cases[] = {
        {std::string(64, 'a'), true}, {std::string(65, 'a'), false}, {"", false},
        {"product login", false},     {"a/b", false},                {"workspace-discovery-device-v1", true},
        {"x.p:1_2-3", true},          {"ü", false},
    };
    for (const auto& c : cases) EXPECT_EQ(is_credential_name(c.id, owner_id_limit), c.ok) << c.id;
}

TEST(CredentialNames, BlobHeaderIsBigEndianGeneration) {
    SecretBytes blob = encode_credential_blob(0x0102030405060708ull, "s");
    // Fourteen bytes: four letters, one byte 01, the eight generation bytes with the highest
    // first, then the one-byte payload.
    EXPECT_EQ(blob.view(), std::string_view("BMCR\x01\x01\x02\x03\x04\x05\x06\x07\x08s", 14));
}

TEST(SecretBytes, WipeLeavesNoBytesAndMoveEmptiesTheSource) {
    SecretBytes a(std::string_view("key-material"));
    SecretBytes b = std::move(a);
    EXPECT_TRUE(a.empty());
    EXPECT_EQ(b.view(), "key-material");
    b.append(std::string(100, 'x'));
    // 12 bytes of key-material plus the 100 appended.
    EXPECT_EQ(b.size(), 112u);
    b.wipe();
    EXPECT_TRUE(b.empty());
}

TEST(SecretServiceBlobs, WriteReadReplaceAndDelete) {
    if (!test::require_secret_service()) return;
    const std::string target = "Brinmarsh.Quarryden.credential.v2.test.product.01";
    // Also clears an entry left by a run that stopped halfway, so the read below starts from a
    // known state.
    ASSERT_FALSE(cred_delete_blob(target));  // absent counts as deleted

    BlobRead absent = cred_read_blob(target);
    EXPECT_FALSE(absent.error);
    EXPECT_FALSE(absent.present);

    // The explicit length keeps the embedded zero bytes, so the round trip covers binary content
    // and not just text.
    std::string binary("BMCR\x01\x00\x00\x00\x00\x00\x00\x00\x07secret\x00\xfe", 21);
    ASSERT_FALSE(cred_write_blob(target, binary));
    BlobRead read = cred_read_blob(target);
    ASSERT_FALSE(read.error);
    ASSERT_TRUE(read.present);
    EXPECT_EQ(read.blob.view(), binary);

    ASSERT_FALSE(cred_write_blob(target, "second"));
    EXPECT_EQ(cred_read_blob(target).blob.view(), "second");
    // Another program sees the same entry under the same target.
    auto seen = test::secret_tool_lookup(target);
    EXPECT_TRUE(seen.found);
    // Comparing six characters ignores anything the lookup returns after the secret.
    EXPECT_EQ(seen.secret.substr(0, 6), "second");

    ASSERT_FALSE(cred_delete_blob(target));
    EXPECT_FALSE(cred_read_blob(target).present);
    EXPECT_FALSE(test::secret_tool_lookup(target).found);
}

TEST(SecretServiceBlobs, SizeLimitsAreCheckedBeforeTheStore) {
    if (!test::require_secret_service()) return;
    const std::string target = "Brinmarsh.Quarryden.credential.v2.test.product.02";
    // An empty blob is refused with the same error as one over the limit.
    EXPECT_EQ(cred_write_blob(target, ""), CredentialEntryError::too_large);
    EXPECT_EQ(cred_write_blob(target, std::string(protected_blob_limit + 1, 'x')), CredentialEntryError::too_large);
    EXPECT_FALSE(cred_read_blob(target).present);
    ASSERT_FALSE(cred_write_blob(target, std::string(protected_blob_limit, 'x')));
    EXPECT_EQ(cred_read_blob(target).blob.size(), protected_blob_limit);
    // A blob beyond what the reader allows reads as corrupt.
    EXPECT_EQ(cred_read_blob(target, 100).error, CredentialEntryError::corrupt);
    ASSERT_FALSE(cred_delete_blob(target));
}

TEST(CredentialOwners, OneOwnerPerProcessAndPerMachine) {
    // The process id keeps test runs that overlap on one machine from competing for the same
    // owner.
    const std::string id = "test-owner-" + std::to_string(::getpid());
    ASSERT_FALSE(register_credential_owner(id));
    EXPECT_EQ(register_credential_owner(id), CredentialEntryError::owner_conflict);

    OwnerMutex first = create_owner_mutex(id);
    ASSERT_FALSE(first.error);
    // The lock is machine-wide: a second holder, even in this process, is refused.
    EXPECT_EQ(create_owner_mutex(id).error, CredentialEntryError::owner_conflict);

    pid_t child = ::fork();
    // The child reports its verdict as exit status 0 or 1, and _exit keeps it from running the
    // parent's exit handlers.
    if (child == 0) ::_exit(create_owner_mutex(id).error == CredentialEntryError::owner_conflict ? 0 : 1);
    int status = 0;
    ::waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

    first.lock.reset();
    EXPECT_FALSE(create_owner_mutex(id).error);
    // Registration is separate from the lock and has to be released on its own before the id can
    // be registered again.
    release_credential_owner(id);
    EXPECT_FALSE(register_credential_owner(id));
    release_credential_owner(id);
}

}  // namespace
}  // namespace vantoril::platform
