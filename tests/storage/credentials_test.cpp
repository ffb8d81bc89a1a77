/*
 * Takes stored credentials from their byte forms up to the stores that hold them: record JSON,
 * blobs and entry names first, then owner ids, the product slot, single entries and account keys.
 * The parameterised fixtures run the same cases on the system's secret store and on a session-only
 * one, whose entries go when it is dropped. Product and entry writes share one rule: a replacement
 * names the generation it expects to find and brings a larger one. Tests that write to the
 * system's store leave early when require_secret_service() returns false.
 */
#include "storage/credentials.h"

#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <limits>

#include <gtest/gtest.h>

#include "support/secret_service.h"

namespace vantoril::storage {
namespace {

using platform::CredentialKey;

// Two of these records differ only in generation, so comparing a loaded one with record_at(n)
// tells which write is in the slot.
ProductCredentialRecord record_at(std::uint64_t generation) {
    return {"subject-1", "Ada", "access", "refresh", 1700000000, {"read", "write"}, generation};
}

// The slot tests all use this one identity, which is why their fixture has to empty the slot
// before each test.
const ProductServiceIdentity identity{"https://issuer.example", "client", "production"};

// The writer has one fixed, compact form, while the reader takes the keys in any order, blanks
// around the text, an unknown key, or an array holding all seven values in order. A missing,
// repeated, null or wrongly typed field is refused, and so is text after the value.
TEST(ProductCredentialRecordForm, CompactWriteAndAcceptedReads) {
    EXPECT_EQ(write_product_credential_record(record_at(3)),
              R"({"subject":"subject-1","display_name":"Ada","access_token":"access","refresh_token":"refresh",)"
              R"("expires_at_epoch_seconds":1700000000,"scopes":["read","write"],"generation":3})");
    struct Case {
        const char* text;
        bool ok;
    } cases[] = {
        {R"({"generation":3,"scopes":["read","write"],"expires_at_epoch_seconds":1700000000,"refresh_token":"refresh",)"
         R"("access_token":"access","display_name":"Ada","subject":"subject-1"})",
         true},
        {R"( {"subject":"subject-1","display_name":"Ada","access_token":"access","refresh_token":"refresh",)"
         R"("expires_at_epoch_seconds":1700000000,"scopes":["read","write"],"generation":3,"note":1} )",
         true},
        {R"(["subject-1","Ada","access","refresh",1700000000,["read","write"],3])", true},
        {R"(["subject-1","Ada","access","refresh",1700000000,["read","write"]])", false},
        {R"({"subject":"s","display_name":"d","access_token":"a","refresh_token":"r","expires_at_epoch_seconds":1,"scopes":[]})",
         false},
        {R"({"subject":"s","display_name":"d","access_token":"a","refresh_token":"r","expires_at_epoch_seconds":-1,"scopes":[],"generation":1})",
         false},
        {R"({"subject":"s","display_name":"d","access_token":"a","refresh_token":"r","expires_at_epoch_seconds":1,"scopes":"a b","generation":1})",
         false},
        {R"({"subject":"s","display_name":"d","access_token":"a","refresh_token":"r","expires_at_epoch_seconds":1.5,"scopes":[],"generation":1})",
         false},
        {R"({"subject":"s","display_name":"d","access_token":"a","refresh_token":"r","expires_at_epoch_seconds":1,"scopes":[],"generation":18446744073709551616})",
         false},
        {R"({"subject":"s","display_name":"d","access_token":"a","refresh_token":"r","expires_at_epoch_seconds":1,"scopes":[7],"generation":1})",
         false},
        {R"(7)", false},
        {R"({"subject":"s","subject":"t","display_name":"d","access_token":"a","refresh_token":"r","expires_at_epoch_seconds":1,"scopes":[],"generation":1})",
         false},
        {R"({"subject":null,"display_name":"d","access_token":"a","refresh_token":"r","expires_at_epoch_seconds":1,"scopes":[],"generation":1})",
         false},
        {R"({"subject":"s","display_name":"d","access_token":"a","refresh_token":"r","expires_at_epoch_seconds":1,"scopes":[],"generation":1} x)",
         false},
    };
    for (const auto& c : cases) {
        auto read = read_product_credential_record(c.text);
        EXPECT_EQ(read.ok(), c.ok) << c.text;
        // The accepted texts all spell the same record, so one expected value serves them.
        // read.ok() is asked again because a failed read, already reported above, must not be
        // dereferenced.
        if (c.ok && read.ok()) {
            EXPECT_EQ(*read, record_at(3)) << c.text;
        }
    }
    // The largest generation survives a write and a read.
    const ProductCredentialRecord largest = record_at(std::numeric_limits<std::uint64_t>::max());
    // The value is 18446744073709551615, and one more is the generation refused in the table. It
    // has to stay an integer all the way: a double carries 53 bits of precision and would round
    // it.
    auto round_trip = read_product_credential_record(write_product_credential_record(largest));
    ASSERT_TRUE(round_trip.ok()) << round_trip.error();
    EXPECT_EQ(*round_trip, largest);
}

// A blob decodes either from the binary form with its header or from a JSON envelope, and both
// give the same StoredCredential. The envelope lists the secret as byte values, so 97 and 98
// become "ab", and its revision becomes the generation.
TEST(CredentialBlobs, CurrentFormEnvelopeAndCorruptBlobs) {
    auto blob = platform::encode_credential_blob(6, "abc");
    auto decoded = decode_credential_blob(blob.view());
    ASSERT_TRUE(std::holds_alternative<StoredCredential>(decoded));
    EXPECT_EQ(std::get<StoredCredential>(decoded).generation, 6u);
    EXPECT_EQ(std::get<StoredCredential>(decoded).secret.view(), "abc");

    auto envelope = decode_credential_blob(R"( {"secret":[97,98],"revision":9} )");
    ASSERT_TRUE(std::holds_alternative<StoredCredential>(envelope));
    EXPECT_EQ(std::get<StoredCredential>(envelope).generation, 9u);
    EXPECT_EQ(std::get<StoredCredential>(envelope).secret.view(), "ab");

    // The strings with zero bytes are given an explicit length, as a plain literal would end at
    // its first zero. The 13 bytes are 4 letters, 1 version byte and 8 bytes of generation, which
    // leaves no secret. In the envelopes, 256 and -1 lie just outside a byte's range.
    const std::string corrupt[] = {
        "",
        std::string("BMCR\x01\x00\x00\x00\x00\x00\x00\x00\x01", 13),  // header without secret
        std::string("BMCR\x02\x00\x00\x00\x00\x00\x00\x00\x01x", 14),  // another version reads as JSON
        R"({"secret":[256],"revision":1})",
        R"({"secret":[-1],"revision":1})",
        R"({"secret":[1.5],"revision":1})",
        R"({"secret":[1]})",
        R"({"secret":[1],"revision":1,"revision":2})",
        R"({"secret":[],"revision":1})",
        R"({"secret":[1],"revision":1} trailing)",
        std::string(131073, 'x'),
    };
    for (const auto& raw : corrupt) {
        auto decoded_raw = decode_credential_blob(raw);
        // Yields null when the blob decoded after all, so a wrongly accepted one fails the check
        // below instead of throwing. The message shows at most 40 characters, which keeps the very
        // long case readable.
        auto* error = std::get_if<CredentialEntryError>(&decoded_raw);
        EXPECT_TRUE(error && *error == CredentialEntryError::corrupt) << raw.substr(0, 40);
    }
}

TEST(CredentialBlobs, SmallestCurrentFormAndByteEnvelope) {
    // The 13-byte header plus one byte of secret is the least that decodes. The generation is
    // stored with its highest byte first: the final bytes 01 02 give 1 * 256 + 2 = 258.
    auto one = decode_credential_blob(std::string("BMCR\x01\x00\x00\x00\x00\x00\x00\x01\x02z", 14));
    ASSERT_TRUE(std::holds_alternative<StoredCredential>(one));
    EXPECT_EQ(std::get<StoredCredential>(one).generation, 258u);
    EXPECT_EQ(std::get<StoredCredential>(one).secret.view(), "z");

    auto envelope = decode_credential_blob(R"({"secret":[1,2,3],"revision":7})");
    ASSERT_TRUE(std::holds_alternative<StoredCredential>(envelope));
    EXPECT_EQ(std::get<StoredCredential>(envelope).generation, 7u);
    EXPECT_EQ(std::get<StoredCredential>(envelope).secret.view(), std::string_view("\x01\x02\x03", 3));
}

// Each text becomes two hex digits per byte and two dots join the three. A text of 2047 bytes
// gives 4094 + 2 = 4096 characters, the longest name accepted; one byte more would give 4098 and
// yields no name. Empty texts are allowed and leave just the dots.
TEST(CredentialBlobs, ProductEntryNameJoinsHexTexts) {
    EXPECT_EQ(product_entry_name({"a", "b", "c"}), "61.62.63");
    EXPECT_EQ(product_entry_name({"", "", ""}), "..");
    EXPECT_EQ(product_entry_name({std::string(2047, 'x'), "", ""})->size(), 4096u);
    EXPECT_FALSE(product_entry_name({std::string(2048, 'x'), "", ""}));
}

// Each test opens stores under owner ids of its own.
std::string owner(const char* name) { return std::string(name) + "-" + std::to_string(::getpid()); }

// Records a failure and returns null when the store cannot be opened, so callers assert on the
// pointer before using it. The owner id stays taken for as long as the returned pointer, or a copy
// of it, is alive.
std::shared_ptr<CredentialStore> open(StoreBackend backend, const std::string& id) {
    auto opened = open_credential_store(id, backend);
    if (auto* error = std::get_if<CredentialEntryError>(&opened)) {
        ADD_FAILURE() << "open " << id << ": " << platform::credential_entry_error_name(*error);
        return nullptr;
    }
    return std::get<std::shared_ptr<CredentialStore>>(opened);
}

TEST(CredentialOwnersOpening, RegistryAndMachineLock) {
    auto first = open(StoreBackend::protected_native, owner("product-login"));
    ASSERT_TRUE(first);
    // `first` is still alive here, and that alone makes the second request a conflict. The reset
    // below gives the id back.
    auto again = acquire_credential_owner_lock(owner("product-login"));
    EXPECT_EQ(std::get<CredentialEntryError>(again), CredentialEntryError::owner_conflict);
    // A session store for the same owner is refused too; the first keeps its id.
    auto session = open_session_credential_store(owner("product-login"));
    EXPECT_EQ(std::get<CredentialEntryError>(session), CredentialEntryError::owner_conflict);
    first.reset();
    EXPECT_TRUE(open(StoreBackend::protected_native, owner("product-login")));

    // An empty id, one of 65 characters and ones with a blank or a slash are refused by name. The
    // 64 characters opened just below are the longest that pass.
    for (const std::string& bad : {std::string(), std::string(65, 'a'), std::string("a b"), std::string("a/b")})
        EXPECT_EQ(std::get<CredentialEntryError>(open_session_credential_store(bad)), CredentialEntryError::invalid_name);
    EXPECT_TRUE(open(StoreBackend::session_only, std::string(64, 'q')));
    EXPECT_EQ(open(StoreBackend::session_only, owner("caps"))->credential_store_capabilities(),
              (CredentialStoreCapabilities{false, true}));
}

// Another process holding the owner's lock refuses this one's protected
// store, and the refused opening leaves this process's registry clean; a
// session store held here refuses the protected one too.
TEST(CredentialOwnersOpening, AnotherProcessAndASessionStoreHoldTheOwner) {
    // The child takes the lock after the fork, so this process's registry knows nothing of it and
    // the first refusal can only come from the lock shared between processes. `ready` carries the
    // child's answer back; `done` keeps the child alive until this side writes to it.
    const std::string id = owner("product-login-held");
    int ready[2];
    int done[2];
    ASSERT_EQ(::pipe(ready), 0);
    ASSERT_EQ(::pipe(done), 0);
    const pid_t holder = ::fork();
    ASSERT_GE(holder, 0);
    if (holder == 0) {
        // The child reports through the pipe, not through assertions, whose results would stay in
        // its own copy of the test program. It leaves by _exit, so neither the remaining tests nor
        // the exit handlers run a second time.
        auto held = acquire_credential_owner_lock(id);
        const char answer = std::holds_alternative<std::shared_ptr<CredentialStore>>(held) ? 'y' : 'n';
        (void)!::write(ready[1], &answer, 1);
        // The child waits here with the lock still held. `held` is not destroyed by _exit; the end
        // of the process is what gives the lock up.
        char ignored;
        (void)!::read(done[0], &ignored, 1);
        ::_exit(0);
    }
    char answer = 0;
    // Blocks until the child has answered, so the attempt below cannot run before the lock is
    // taken.
    ASSERT_EQ(::read(ready[0], &answer, 1), 1);
    ASSERT_EQ(answer, 'y');

    auto refused = acquire_credential_owner_lock(id);
    ASSERT_TRUE(std::holds_alternative<CredentialEntryError>(refused));
    EXPECT_EQ(std::get<CredentialEntryError>(refused), CredentialEntryError::owner_conflict);
    // The id went back out of the registry: a session store opens here.
    auto session = open(StoreBackend::session_only, id);
    ASSERT_TRUE(session);
    EXPECT_EQ(std::get<CredentialEntryError>(acquire_credential_owner_lock(id)), CredentialEntryError::owner_conflict);

    (void)!::write(done[1], "x", 1);
    int status = 0;
    // Waiting for the child to end makes sure its lock is gone before the next check. The conflict
    // seen after this can then come only from the session store.
    ASSERT_EQ(::waitpid(holder, &status, 0), holder);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    for (int fd : {ready[0], ready[1], done[0], done[1]}) ::close(fd);
    // With the other process gone the session store still holds the id here;
    // once it is dropped the protected store opens.
    EXPECT_EQ(std::get<CredentialEntryError>(acquire_credential_owner_lock(id)), CredentialEntryError::owner_conflict);
    session.reset();
    EXPECT_TRUE(open(StoreBackend::protected_native, id));
}

// The product slot behaves alike on both stores; the table runs each case on each.
class ProductSlot : public testing::TestWithParam<StoreBackend> {
protected:
    // Empties the slot in two steps because each removal handles one kind of entry: an unreadable
    // one goes by its observed bytes, a readable one by its generation. This is needed since the
    // tests share an owner id and the system's store outlives each fixture; the envelope test, for
    // one, ends with generation 3 in place.
    void SetUp() override {
        if (GetParam() == StoreBackend::protected_native && !test::require_secret_service()) GTEST_SKIP();
        store_ = open(GetParam(), owner(GetParam() == StoreBackend::protected_native ? "slot-p" : "slot-s"));
        ASSERT_TRUE(store_);
        store_->remove_unreadable_product_credential(identity, unreadable_now());
        auto loaded = store_->load_product_credential(identity);
        if (auto* record = std::get_if<ProductCredentialRecord>(&loaded))
            store_->remove_product_credential(identity, record->generation);
    }
    // Moves the target and raw bytes out of the local result. A slot that is empty or readable
    // gives an empty value, with which SetUp's removal has nothing to match.
    UnreadableCredential unreadable_now() {
        auto slot = store_->inspect_product_credential(identity);
        if (auto* u = std::get_if<UnreadableCredential>(&slot)) return std::move(*u);
        return {};
    }
    // Builds the name under which the system's store keeps the entry, so a test can read or change
    // it without going through the store object. The entry name is dereferenced unchecked, as the
    // identity's texts are far below the length limit.
    std::string target() {
        return platform::format_credential_target(store_->owner_id(),
                                                  CredentialKey{*product_entry_name(identity), CredentialKind::product});
    }
    // Puts raw bytes under the slot's target, as a damaged or foreign writer would.
    void put_raw(const std::string& raw) {
        // Creates an ordinary entry first and then replaces its bytes directly. The creation
        // refuses an existing entry, so the slot must be empty at this point. Both calls return an
        // error if there is one, so false means success.
        ASSERT_FALSE(store_->write_entry_if({*product_entry_name(identity), CredentialKind::product}, false, 0, 1, "x"));
        ASSERT_FALSE(platform::cred_write_blob(target(), raw));
    }
    std::shared_ptr<CredentialStore> store_;
};

// Each step depends on the ones before it. Generation 3 is created and replaced by 4; after that a
// writer still expecting 3 and a replacement of 4 by 4 both conflict. The load then shows that the
// refused writes changed nothing.
TEST_P(ProductSlot, GenerationRules) {
    using O = CredentialStoreOutcome;
    EXPECT_TRUE(std::holds_alternative<std::monostate>(store_->load_product_credential(identity)));
    EXPECT_EQ(store_->save_product_credential(identity, true, 0, record_at(1)), O::conflict);  // nothing to replace
    EXPECT_EQ(store_->save_product_credential(identity, false, 0, record_at(3)), O::done);
    EXPECT_EQ(store_->save_product_credential(identity, false, 0, record_at(4)), O::conflict);  // create only
    EXPECT_EQ(store_->save_product_credential(identity, true, 3, record_at(4)), O::done);
    EXPECT_EQ(store_->save_product_credential(identity, true, 3, record_at(4)), O::conflict);  // stale writer
    EXPECT_EQ(store_->save_product_credential(identity, true, 4, record_at(4)), O::conflict);  // must grow
    auto loaded = store_->load_product_credential(identity);
    ASSERT_TRUE(std::holds_alternative<ProductCredentialRecord>(loaded));
    EXPECT_EQ(std::get<ProductCredentialRecord>(loaded), record_at(4));
    // Removal needs the exact generation too. Repeating a removal that worked is a conflict, not a
    // success, because no entry is left to match.
    EXPECT_EQ(store_->remove_product_credential(identity, 3), O::conflict);
    EXPECT_EQ(store_->remove_product_credential(identity, 4), O::done);
    EXPECT_EQ(store_->remove_product_credential(identity, 4), O::conflict);
}

TEST_P(ProductSlot, LargeRecordsFitOnlyTheSessionStore) {
    // The protected blob holds 2,560 bytes: a 13-byte header and the record's JSON.
    const bool is_protected = GetParam() == StoreBackend::protected_native;
    const std::size_t base = write_product_credential_record(record_at(1)).size();
    struct Case {
        std::size_t json_size;
        CredentialStoreOutcome outcome;
    };
    // With the 13-byte header, 2547 bytes of JSON make exactly 2560 and still fit, while 2548 make
    // 2561 and do not. The session store takes all three sizes.
    const Case cases[] = {
        {2547, CredentialStoreOutcome::done},
        {2548, is_protected ? CredentialStoreOutcome::unavailable : CredentialStoreOutcome::done},
        {2600, is_protected ? CredentialStoreOutcome::unavailable : CredentialStoreOutcome::done},
    };
    for (const auto& c : cases) {
        ProductCredentialRecord big = record_at(1);
        // An 'a' needs no escape in JSON, so each one lengthens the text by exactly one byte and
        // the padding reaches the wanted size. The sizes must not be smaller than `base`, as the
        // subtraction is unsigned.
        big.access_token += std::string(c.json_size - base, 'a');
        ASSERT_EQ(write_product_credential_record(big).size(), c.json_size);
        EXPECT_EQ(store_->save_product_credential(identity, false, 0, big), c.outcome) << c.json_size;
        auto loaded = store_->load_product_credential(identity);
        if (c.outcome == CredentialStoreOutcome::done) {
            EXPECT_EQ(std::get<ProductCredentialRecord>(loaded), big) << c.json_size;
            // The next case creates its record anew, so a stored one has to go first. A refused
            // record leaves nothing behind, as the other branch checks.
            EXPECT_EQ(store_->remove_product_credential(identity, 1), CredentialStoreOutcome::done);
        } else {
            EXPECT_TRUE(std::holds_alternative<std::monostate>(loaded)) << c.json_size;
        }
    }
}

// The entry level under any key: the generation rule and the size limits of each store.
class CredentialEntries : public testing::TestWithParam<StoreBackend> {
protected:
    void SetUp() override {
        if (GetParam() == StoreBackend::protected_native && !test::require_secret_service()) GTEST_SKIP();
        store_ = open(GetParam(), owner(GetParam() == StoreBackend::protected_native ? "entry-p" : "entry-s"));
        ASSERT_TRUE(store_);
        clear();
    }
    void TearDown() override {
        // TearDown runs even when SetUp skipped the test, and the store is then still null.
        if (store_) clear();
    }
    // Removes the entry: from the system's store, or by a new session store.
    void clear() {
        // A session store's entries live and die with it, so replacing the store is the way to
        // empty it. Code that calls clear() must not hold on to the old pointer.
        if (store_->backend() == StoreBackend::session_only) {
            store_ = reopen();
            return;
        }
        ASSERT_FALSE(platform::cred_delete_blob(platform::format_credential_target(store_->owner_id(), key_)));
    }
    // The old store has to be dropped before the new one opens, or the owner id would still be
    // taken and the opening refused. The id is copied first because it is read from the store
    // being dropped.
    std::shared_ptr<CredentialStore> reopen() {
        const std::string id = store_->owner_id();
        store_.reset();
        return open(StoreBackend::session_only, id);
    }
    // An absent entry quietly gives no value, while a failed read also records a test failure, so
    // the two cannot be confused.
    std::optional<std::uint64_t> generation() {
        auto read = store_->read_credential(key_);
        if (auto* error = std::get_if<CredentialEntryError>(&read)) {
            ADD_FAILURE() << platform::credential_entry_error_name(*error);
            return std::nullopt;
        }
        auto& stored = std::get<std::optional<StoredCredential>>(read);
        return stored ? std::optional(stored->generation) : std::nullopt;
    }
    const CredentialKey key_{"entry-under-test", CredentialKind::device};
    std::shared_ptr<CredentialStore> store_;
};

TEST_P(CredentialEntries, GenerationRule) {
    using E = CredentialEntryError;
    // The steps work on one entry in this order, and `after` is the generation expected once each
    // has run. Refused steps must leave it as it was. The last step goes from 1 to 5: a generation
    // has to grow, but not by one.
    struct Step {
        bool must_exist;
        std::uint64_t expected, next;
        std::optional<E> error;
        std::optional<std::uint64_t> after;
    } steps[] = {
        {true, 0, 1, E::generation_conflict, std::nullopt},  // nothing to replace
        {false, 0, 1, std::nullopt, 1},                      // create
        {false, 0, 2, E::generation_conflict, 1},            // create only
        {true, 1, 1, E::generation_conflict, 1},             // must grow
        {true, 2, 3, E::generation_conflict, 1},             // another generation
        {true, 1, 5, std::nullopt, 5},
    };
    for (const auto& step : steps) {
        EXPECT_EQ(store_->write_entry_if(key_, step.must_exist, step.expected, step.next, "secret"), step.error)
            << step.must_exist << " " << step.expected << " " << step.next;
        EXPECT_EQ(generation(), step.after) << step.next;
    }
}

TEST_P(CredentialEntries, SecretLimitsOfEachStore) {
    const bool is_protected = GetParam() == StoreBackend::protected_native;
    struct Case {
        std::size_t size;
        std::optional<CredentialEntryError> error;
    } cases[] = {
        {0, CredentialEntryError::too_large},
        {2547, std::nullopt},
        {2548, is_protected ? std::optional(CredentialEntryError::too_large) : std::nullopt},
        {65536, is_protected ? std::optional(CredentialEntryError::too_large) : std::nullopt},
        {65537, CredentialEntryError::too_large},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(store_->write_entry_if(key_, false, 0, 1, std::string(c.size, 's')), c.error) << c.size;
        // Even after a refused write the read itself must succeed and report an absent entry, not
        // an error.
        auto read = store_->read_credential(key_);
        ASSERT_TRUE(std::holds_alternative<std::optional<StoredCredential>>(read)) << c.size;
        auto& stored = std::get<std::optional<StoredCredential>>(read);
        EXPECT_EQ(stored.has_value(), !c.error) << c.size;
        if (stored) EXPECT_EQ(stored->secret.size(), c.size);
        // The next write may only create, so this entry must be gone by then. With the session
        // backend this call swaps store_ for a new store.
        clear();
    }
}

// The function gives the suffix of each test's name, so results end in "Protected" or "Session"
// instead of an index.
INSTANTIATE_TEST_SUITE_P(Stores, CredentialEntries,
                         testing::Values(StoreBackend::protected_native, StoreBackend::session_only),
                         [](const auto& info) {
                             return info.param == StoreBackend::protected_native ? "Protected" : "Session";
                         });

TEST(CredentialEntriesProtected, AnUndecodableEntryIsNeverOverwritten) {
    if (!test::require_secret_service()) GTEST_SKIP();
    auto store = open(StoreBackend::protected_native, owner("entry-c"));
    ASSERT_TRUE(store);
    const CredentialKey key{"installation-device-identity", CredentialKind::device};
    const std::string target = platform::format_credential_target(store->owner_id(), key);
    ASSERT_FALSE(platform::cred_write_blob(target, "BMCR\x02 not a blob"));
    EXPECT_EQ(std::get<CredentialEntryError>(store->read_credential(key)), CredentialEntryError::corrupt);
    // Creating and replacing are both refused while the stored bytes cannot be decoded. The lookup
    // below goes to the system's store directly and finds the first six bytes, four letters, the
    // version byte and a blank, still there.
    EXPECT_EQ(store->write_entry_if(key, false, 0, 1, "new"), CredentialEntryError::corrupt);
    EXPECT_EQ(store->write_entry_if(key, true, 0, 1, "new"), CredentialEntryError::corrupt);
    EXPECT_EQ(test::secret_tool_lookup(target).secret.substr(0, 6), "BMCR\x02 ");
    // This test has no fixture to clean up after it, so it deletes its own entry. The delete call
    // returns an error or nothing, hence the expected false.
    ASSERT_FALSE(platform::cred_delete_blob(target));
    EXPECT_FALSE(platform::cred_delete_blob(target)) << "deleting an absent entry succeeds";
}

// Entries damaged or left by another writer exist only in the system's store.
class ProtectedSlot : public ProductSlot {};

TEST_P(ProtectedSlot, UnreadableEntryIsKeptUntilRemovedAsObserved) {
    using O = CredentialStoreOutcome;
    // The record says generation 5 while the blob header says 6.
    std::string mismatched = std::string(platform::encode_credential_blob(6, write_product_credential_record(record_at(5))).view());
    put_raw(mismatched);
    // Header and record must agree on the generation. When they differ the entry counts as
    // corrupt, and neither a save nor a removal that names the header's 6 gets past that.
    EXPECT_EQ(std::get<O>(store_->load_product_credential(identity)), O::corrupt);
    EXPECT_EQ(store_->save_product_credential(identity, true, 6, record_at(7)), O::corrupt);
    EXPECT_EQ(store_->remove_product_credential(identity, 6), O::corrupt);

    // Keeps the exact bytes seen now. The removal compares them with what is stored at that
    // moment, so it deletes only the entry that was looked at.
    auto observed = unreadable_now();
    EXPECT_EQ(observed.target, target());
    EXPECT_EQ(observed.raw.view(), mismatched);

    // Another writer replaced the entry since it was observed: refused, the new entry stays.
    ASSERT_FALSE(platform::cred_write_blob(target(), "not a blob either"));
    EXPECT_EQ(store_->remove_unreadable_product_credential(identity, std::move(observed)), O::conflict);
    EXPECT_EQ(test::secret_tool_lookup(target()).secret.substr(0, 17), "not a blob either");

    // A fresh observation is needed, since the earlier one was moved away and described bytes that
    // are no longer stored.
    EXPECT_EQ(store_->remove_unreadable_product_credential(identity, unreadable_now()), O::done);
    EXPECT_TRUE(std::holds_alternative<std::monostate>(store_->load_product_credential(identity)));
    // Already gone: conflict.
    UnreadableCredential gone{target(), SecretBytes(std::string_view("x"))};
    EXPECT_EQ(store_->remove_unreadable_product_credential(identity, std::move(gone)), O::conflict);
}

TEST_P(ProtectedSlot, EnvelopeEntryIsReadAndReplacedInTheCurrentForm) {
    std::string secret = write_product_credential_record(record_at(2));
    std::string envelope = R"({"secret":[)";
    // Writes the secret as a list of decimal byte values. The cast to unsigned char keeps a byte
    // above 127 from coming out negative where char is signed, which the decoder would refuse.
    for (std::size_t i = 0; i < secret.size(); ++i)
        envelope += (i ? "," : "") + std::to_string(static_cast<unsigned char>(secret[i]));
    envelope += R"(],"revision":2})";
    put_raw(envelope);
    EXPECT_EQ(std::get<ProductCredentialRecord>(store_->load_product_credential(identity)), record_at(2));
    // The envelope's revision serves as the expected generation here, so an entry in that form is
    // replaced under the usual rule. The save writes the binary form, shown by the four letters
    // and the version byte 1 at its start.
    EXPECT_EQ(store_->save_product_credential(identity, true, 2, record_at(3)), CredentialStoreOutcome::done);
    EXPECT_EQ(test::secret_tool_lookup(target()).secret.substr(0, 5), std::string("BMCR\x01", 5));
}

INSTANTIATE_TEST_SUITE_P(Stores, ProductSlot,
                         testing::Values(StoreBackend::protected_native, StoreBackend::session_only),
                         [](const auto& info) {
                             return info.param == StoreBackend::protected_native ? "Protected" : "Session";
                         });

// ProtectedSlot inherits the fixture's set-up and helpers but not the tests written for
// ProductSlot. Its own run only on the system's store, as they need to change an entry's raw bytes
// there.
INSTANTIATE_TEST_SUITE_P(Stores, ProtectedSlot, testing::Values(StoreBackend::protected_native),
                         [](const auto&) { return std::string("Protected"); });

// The optional profile adds a segment before the account part, so account 42 has a separate entry
// inside a candidate profile and outside it.
TEST(AccountKeys, TargetsInAndOutsideACandidateProfile) {
    EXPECT_EQ(account_credential_target(42), "Brinmarsh.Quarryden.account.42");
    EXPECT_EQ(account_credential_target(42, "0123456789abcdef0123456789abcdef"),
              "Brinmarsh.Quarryden.candidate.0123456789abcdef0123456789abcdef.account.42");
}

TEST(AccountKeys, WriteReadReplaceAndLimits) {
    if (!test::require_secret_service()) return;
    // Gives an id from 900000 to 900999 that depends on the process, so that runs side by side
    // seldom meet. The same id can still come up again, so the entry is cleared before use.
    const std::uint64_t id = 900000 + static_cast<std::uint64_t>(::getpid() % 1000);
    const std::string target = account_credential_target(id);
    test::secret_tool_clear(target);

    auto missing = read_account_key(id);
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.error(), "Reconnect needed: no saved key is available for this account");

    // One byte over the limit; the 5000 bytes written further down are the longest key that is
    // accepted.
    const std::string too_long(5001, 'k');
    for (std::string_view bad : {std::string_view(), std::string_view(too_long)}) {
        auto written = write_account_key(id, bad);
        ASSERT_FALSE(written.ok());
        EXPECT_EQ(written.error(), "Enter a key of 1–5000 bytes");
    }
    // An account id of 0 is refused with the same message, although the key itself is acceptable.
    // The lookup below confirms that the refused keys above left no entry under this account's
    // target.
    EXPECT_EQ(write_account_key(0, "sk-1").error(), "Enter a key of 1–5000 bytes");
    EXPECT_FALSE(test::secret_tool_lookup(target).found);

    const std::string longest(5000, 'k');
    ASSERT_TRUE(write_account_key(id, longest).ok());
    EXPECT_EQ(read_account_key(id)->view(), longest);
    // Account keys carry no generation, so a second write simply replaces the first. The stored
    // bytes start with the key itself, with no header in front.
    ASSERT_TRUE(write_account_key(id, "sk-second").ok());
    EXPECT_EQ(read_account_key(id)->view(), "sk-second");
    EXPECT_EQ(test::secret_tool_lookup(target).secret.substr(0, 9), "sk-second");

    // The bytes FF and FE cannot occur in UTF-8 text. They are written past write_account_key, and
    // reading them gives an error of its own, different from that of a missing key.
    ASSERT_FALSE(platform::cred_write_blob(target, "\xff\xfe", account_key_limit));
    EXPECT_EQ(read_account_key(id).error(), "Saved key is invalid");
    test::secret_tool_clear(target);
    EXPECT_FALSE(account_key_saved(id));
}

}  // namespace
}  // namespace vantoril::storage
