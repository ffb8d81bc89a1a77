// Device identity, signed requests and the directory endpoints against the
// stand-in directory, which checks every proof with the enrolled key.
#include <gtest/gtest.h>

#include <openssl/evp.h>

#include <algorithm>

#include "account/directory_client.h"
#include "account/discovery_runtime.h"
#include "directory_stand_in.h"
#include "platform/loopback.h"

namespace vantoril::account {
namespace {

const std::string kToken = "access-1-abcdefgh";

// Signing depends on the scheme name and on the public key belonging to the private key; the
// limits check looks at the parts without signing.
TEST(DeviceIdentity, SignsOnlyWithAMatchingSchemeAndKey) {
    auto generated = generate_device_identity();
    ASSERT_TRUE(std::holds_alternative<DeviceIdentityMaterial>(generated));
    // Points into the variant, so `generated` has to stay alive and unchanged while `identity` is
    // used. The variations below are therefore made on copies.
    const DeviceIdentityMaterial* identity = &std::get<DeviceIdentityMaterial>(generated);
    EXPECT_EQ(identity->scheme, "ed25519-pkcs8-v1");
    EXPECT_EQ(identity->public_key.size(), 32u);
    EXPECT_TRUE(device_identity_within_limits(*identity));
    EXPECT_TRUE(sign_with_device_identity(*identity, "text"));

    DeviceIdentityMaterial other_scheme = *identity;
    other_scheme.scheme = "ed25519-pkcs8-v2";
    EXPECT_FALSE(sign_with_device_identity(other_scheme, "text"));
    DeviceIdentityMaterial other_key = *identity;
    // Flipping one bit keeps the length at 32 bytes, so a check of the length alone could not
    // explain the refusal.
    other_key.public_key[5] ^= 1;
    EXPECT_FALSE(sign_with_device_identity(other_key, "text"));

    DeviceIdentityMaterial too_long = *identity;
    // 16385 is one byte more than 16 KiB.
    too_long.private_key.resize(16385);
    EXPECT_FALSE(device_identity_within_limits(too_long));
    // Starts again from the valid identity, so that the empty scheme is the sole reason for the
    // second refusal and not the oversized key left from the first.
    too_long = *identity;
    too_long.scheme.clear();
    EXPECT_FALSE(device_identity_within_limits(too_long));
}

using Bytes = std::vector<std::uint8_t>;

// SEQUENCE, version 1 (INTEGER 1), Ed25519, the seed in two OCTET STRINGs.
const Bytes kHead = {0x30, 0x51, 0x02, 0x01, 0x01, 0x30, 0x05, 0x06, 0x03, 0x2b, 0x65, 0x70, 0x04, 0x22, 0x04, 0x20};

// Needs a private key document of at least 48 bytes laid out as kHead describes. Nothing here
// checks the size, and a shorter one would put the iterators past its end.
Bytes seed_of(const DeviceIdentityMaterial& identity) {
    // kHead takes bytes 0 to 15, so the 32 seed bytes are 16 to 47.
    return Bytes(identity.private_key.begin() + 16, identity.private_key.begin() + 48);
}

// Checks a signature with OpenSSL directly, using nothing from the client but the bytes. A key
// that cannot be loaded, a failed setup and a wrong signature all come back as false.
bool verifies(const Bytes& public_key, std::string_view text, const std::array<std::uint8_t, 64>& signature) {
    EVP_PKEY* key = EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, public_key.data(), public_key.size());
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    // The order of the conditions matters: a null key or context stops the chain before OpenSSL is
    // handed it. The digest argument is null because Ed25519 does its own hashing, which is also
    // why the one-shot EVP_DigestVerify is used instead of update calls.
    const bool ok = key && ctx && EVP_DigestVerifyInit(ctx, nullptr, nullptr, nullptr, key) == 1 &&
                    EVP_DigestVerify(ctx, signature.data(), signature.size(),
                                     reinterpret_cast<const unsigned char*>(text.data()), text.size()) == 1;
    // Both free functions accept null, so this cleanup also serves the path where an allocation
    // failed.
    EVP_MD_CTX_free(ctx);
    EVP_PKEY_free(key);
    return ok;
}

// The layout is fixed, which lets the tests below edit it by offset: 16 bytes of head, 32 of seed,
// 3 of bit string header and 32 of public key make 83.
TEST(DeviceIdentity, ANewKeyIsAVersionTwoDocumentCarryingItsPublicKey) {
    auto generated = generate_device_identity();
    ASSERT_TRUE(std::holds_alternative<DeviceIdentityMaterial>(generated));
    const DeviceIdentityMaterial* identity = &std::get<DeviceIdentityMaterial>(generated);
    const Bytes& document = identity->private_key;
    // Has to be an ASSERT, as the slices below use offsets that are valid just for this size. The
    // length byte 0x51 in kHead agrees: 81 bytes follow the two bytes of tag and length.
    ASSERT_EQ(document.size(), 83u);
    EXPECT_EQ(Bytes(document.begin(), document.begin() + 16), kHead);
    // [1] BIT STRING of 33 bytes, no unused bits, then the public key itself.
    EXPECT_EQ(Bytes(document.begin() + 48, document.begin() + 51), (Bytes{0x81, 0x21, 0x00}));
    // 48 + 3 = 51 is where the embedded public key starts, and it runs to the end of the document.
    EXPECT_EQ(Bytes(document.begin() + 51, document.end()), identity->public_key);
    // A second call has to produce a different key, so a generator that returned a constant would
    // fail here.
    EXPECT_NE(std::get<DeviceIdentityMaterial>(generate_device_identity()).private_key, document);
}

// Each row changes one aspect of a valid identity, to show that the document's structure, its
// embedded key and the separate public_key field must all agree before anything is signed.
TEST(DeviceIdentity, OnlyAVersionTwoDocumentOfItsOwnKeySigns) {
    const DeviceIdentityMaterial a = std::get<DeviceIdentityMaterial>(generate_device_identity());
    const DeviceIdentityMaterial b = std::get<DeviceIdentityMaterial>(generate_device_identity());
    // Keeps the scheme of `a` in each variation, so a refusal cannot come from the scheme.
    auto with = [&](Bytes document, Bytes public_key) {
        return DeviceIdentityMaterial{a.scheme, std::move(public_key), std::move(document)};
    };
    // Applies an edit to a fresh copy of the document of `a`; edits therefore do not add up from
    // row to row.
    auto edited = [&](auto edit) {
        Bytes d = a.private_key;
        edit(d);
        return d;
    };
    // Same head as kHead apart from the length and the version. 0x2e is 46, and with the two
    // leading bytes that gives 48, which is this 16-byte head plus the 32-byte seed.
    Bytes version_one = {0x30, 0x2e, 0x02, 0x01, 0x00, 0x30, 0x05, 0x06, 0x03, 0x2b, 0x65, 0x70, 0x04, 0x22, 0x04, 0x20};
    for (std::uint8_t byte : seed_of(a)) version_one.push_back(byte);
    // Seed of `a` with the public key of `b` behind it. The 32 bytes copied to offset 51 end
    // exactly at byte 83, so the length fields still hold.
    Bytes other_public = edited([&](Bytes& d) { std::copy(b.public_key.begin(), b.public_key.end(), d.begin() + 51); });
    struct Case {
        const char* what;
        DeviceIdentityMaterial identity;
        bool signs;
    };
    // Two rows sign: the generated document, and the one with an empty attributes element, which
    // shows that optional content is tolerated when the lengths are right.
    const Case cases[] = {
        {"as generated", a, true},
        {"with empty attributes",
         with(edited([](Bytes& d) {
                  // The two bytes inserted next raise the content from 81 to 83, which is 0x53.
                  // Without this the outer length would be wrong and the row would test something
                  // else.
                  d[1] = 0x53;
                  // Offset 48 lies between the seed and the public key, where the optional
                  // attributes belong.
                  d.insert(d.begin() + 48, {0xa0, 0x00});
              }),
              a.public_key),
         true},
        {"version 1 of the same key", with(version_one, a.public_key), false},
        {"version 1 with its public key", with(edited([](Bytes& d) { d[4] = 0x00; }), a.public_key), false},
        {"version 2 without its public key",
         with(edited([](Bytes& d) {
                  // Cutting at 48 removes the bit string header and the key, and 0x2e then matches
                  // the 46 bytes left. The version byte still says 2, so the missing public key is
                  // the fault.
                  d.resize(48);
                  d[1] = 0x2e;
              }),
              a.public_key),
         false},
        {"another key embedded", with(other_public, a.public_key), false},
        {"another key embedded and named", with(other_public, b.public_key), false},
        {"another public_key", with(a.private_key, b.public_key), false},
        {"a byte after the document", with(edited([](Bytes& d) { d.push_back(0); }), a.public_key), false},
        {"an X25519 key", with(edited([](Bytes& d) { d[11] = 0x6e; }), a.public_key), false},
        {"unused bits in the public key", with(edited([](Bytes& d) { d[50] = 0x01; }), a.public_key), false},
        {"a long length in short form's place",
         with(edited([](Bytes& d) {
                  // 0x81 0x51 states the same 81 bytes in the long form. DER requires the shortest
                  // form of a length, so the document is refused although its content is
                  // unchanged.
                  d[1] = 0x81;
                  d.insert(d.begin() + 2, 0x51);
              }),
              a.public_key),
         false},
    };
    for (const Case& c : cases) {
        auto signature = sign_with_device_identity(c.identity, "text");
        EXPECT_EQ(signature.has_value(), c.signs) << c.what;
        // Both signing rows hold the seed of `a`, so its public key must verify the result. This
        // catches a signature made with some other key, which has_value() alone would let through.
        if (signature) EXPECT_TRUE(verifies(a.public_key, "text", *signature)) << c.what;
    }
    // Only a version 1 document is rewritten, as the version 2 document of its own key.
    EXPECT_EQ(with_version_two_key(with(version_one, a.public_key)), a);
    // The new document is built from the seed, and the public_key field is carried over untouched.
    // A mismatch therefore survives the rewrite, and the result equals the "another public_key"
    // row, which does not sign.
    EXPECT_EQ(with_version_two_key(with(version_one, b.public_key)), with(a.private_key, b.public_key));
    // Documents that are broken in other ways must come back unchanged. That includes the row with
    // version byte 0 and a public key behind it: its bytes differ from version_one, so it goes
    // through this check too.
    for (const Case& c : cases)
        if (c.identity.private_key != version_one) EXPECT_EQ(with_version_two_key(c.identity), c.identity) << c.what;
}

// Reading is looser than writing: there is one written form, but other key orders, unknown keys
// and an array are read as well.
TEST(DeviceIdentity, TheStoredSecretIsCompactJsonInKeyOrder) {
    // Two-byte keys are enough because reading and writing do not check key lengths. 255 and 0 are
    // the ends of a byte's range.
    const DeviceIdentityMaterial identity{"ed25519-pkcs8-v1", {1, 2}, {255, 0}};
    const std::string text = write_device_identity_material_json(identity);
    EXPECT_EQ(text, R"({"scheme":"ed25519-pkcs8-v1","public_key":[1,2],"private_key":[255,0]})");
    EXPECT_EQ(*read_device_identity_material(text), identity);
    // The keys are matched by name, so their order does not matter, and the unknown key `x` is
    // skipped.
    EXPECT_EQ(*read_device_identity_material(R"({"private_key":[255,0],"x":{},"scheme":"ed25519-pkcs8-v1","public_key":[1,2]})"),
              identity);
    // In the array form position decides: scheme, public key, private key.
    EXPECT_EQ(*read_device_identity_material(R"(["ed25519-pkcs8-v1",[1,2],[255,0]])"), identity);
    // In turn: a key given as text instead of an array of numbers, a number outside a byte's
    // range, text after the object, and a missing private key.
    for (const char* bad : {R"({"scheme":"s","public_key":"AQI=","private_key":[1]})",
                            R"({"scheme":"s","public_key":[1],"private_key":[-1]})",
                            R"({"scheme":"s","public_key":[1],"private_key":[1]} x)",
                            R"({"scheme":"s","public_key":[1]})"})
        EXPECT_FALSE(read_device_identity_material(bad)) << bad;
    // The secret is bytes: a string that is not UTF-8 makes the entry unreadable.
    EXPECT_EQ(read_device_identity_material("{\"scheme\":\"e\xFF\",\"public_key\":[1],\"private_key\":[1]}").error(),
              "invalid unicode code point at line 1 column 14");
}

// The proof text is what gets signed, so each line and its place matter: label, method, path, body
// digest, token digest, device id, time and nonce.
TEST(DeviceProofText, EightLinesWithDigestsOfBodyAndToken) {
    // The doubled slash must appear in the text as given. An empty body still contributes a digest
    // line, so the number of lines does not depend on the body.
    const std::string text = build_device_proof_text("POST", "//v1/devices", sha256_bytes(""), sha256_bytes("tok"),
                                                     "device-1", 1700000000, "nonce");
    // Seven line breaks separate eight lines; there is none after the last, as the ending checked
    // below confirms.
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 7);
    EXPECT_TRUE(text.starts_with(std::string(kDeviceProofLabel) + "\nPOST\n//v1/devices\n"
                                 "47DEQpj8HBSa-_TImW-5JCeuQeRkm5NMpJWZG3hSuFU\n"));
    EXPECT_TRUE(text.ends_with("\ndevice-1\n1700000000\nnonce"));
}

struct DirectoryFixture : ::testing::Test {
    test::DirectoryStandIn service;
    // The optional is dereferenced without a check, so `name` must pass the display name rules
    // tested in EndpointRules.
    DiscoveryTransport endpoint(const std::string& name) {
        auto c = build_discovery_config(service.origin(), name, "linux", "0.1.4", service.ca_file());
        // Supplies the random bytes that proofs take their nonce from. The result tells the caller
        // whether the buffer was filled; a test that needs repeatable nonces replaces this
        // function.
        c->transport.random = [](std::span<std::uint8_t> b) { return platform::fill_secure_random(b).ok(); };
        return c->transport;
    }
};

// These rules are checked when the configuration is built, before any request could be sent.
TEST_F(DirectoryFixture, EndpointRules) {
    EXPECT_TRUE(build_discovery_config("https://dir.test/", "Desk", "linux", "0.1.4", std::nullopt));
    // Without its closing slash the origin is the same, and requests are joined to it as written with one.
    const auto bare = build_discovery_config("https://dir.test", "Desk", "linux", "0.1.4", std::nullopt);
    ASSERT_TRUE(bare);
    EXPECT_EQ(bare->transport.origin, "https://dir.test/");
    // In turn: a scheme other than https, a path, a query, user information, a second slash and a
    // fragment.
    for (const char* origin : {"http://dir.test/", "https://dir.test/api", "https://dir.test/?a", "https://u@dir.test/",
                               "https://dir.test//", "https://dir.test#a"})
        EXPECT_FALSE(build_discovery_config(origin, "Desk", "linux", "0.1.4", std::nullopt)) << origin;
    // The display name is unchanged by trimming Unicode white space, and at most 160 bytes.
    const std::vector<std::string> refused{" Desk", "Desk\t", "\u00a0Desk", "Desk\u2003", "", std::string(161, 'd')};
    for (const std::string& name : refused)
        EXPECT_FALSE(build_discovery_config("https://dir.test/", name, "linux", "0.1.4", std::nullopt)) << name;
    // Counterpart of the 161-byte name above: together they fix the limit at exactly 160.
    EXPECT_TRUE(build_discovery_config("https://dir.test/", std::string(160, 'd'), "linux", "0.1.4", std::nullopt));
    // White space inside the name is allowed, since trimming touches just the two ends.
    EXPECT_TRUE(build_discovery_config("https://dir.test/", "Desk\u00a0A", "linux", "0.1.4", std::nullopt));
}

// The discovery URL is used only with the scopes flag "1"; this build names no
// service of its own, so without a URL discovery stays off.
TEST(DiscoveryConfigSelection, TheTwoEnvironmentValuesChooseTheOrigin) {
    using Env = std::optional<std::string>;
    struct Case {
        Env url, ready;
        std::string name;
        bool configured;
    };
    // A single row is configured. The rest fail on the flag, the URL or the display name, so a
    // valid URL with the flag unset or "yes" still leaves discovery off.
    const Case cases[] = {
        {std::nullopt, std::nullopt, "Desk", false},
        {std::nullopt, "1", "Desk", false},
        {std::nullopt, "0", "Desk", false},
        {"https://dir.test/", "1", "Desk", true},
        {"https://dir.test/", std::nullopt, "Desk", false},
        {"https://dir.test/", "yes", "Desk", false},
        {"https://dir.test/", "", "Desk", false},
        {"https://dir.test/api", "1", "Desk", false},
        {"http://dir.test/", "1", "Desk", false},
        {"", "1", "Desk", false},
        {"https://dir.test/", "1", " Desk", false},
    };
    for (const Case& c : cases) {
        // Names the row in each failure message, because the assertions below do not say which one
        // they belong to. An unset value is shown as "(unset)" to tell it from an empty one.
        SCOPED_TRACE(c.url.value_or("(unset)") + " / " + c.ready.value_or("(unset)") + " / " + c.name);
        const auto config = select_discovery_config(c.url, c.ready, c.name, "linux", "0.1.4", std::nullopt);
        // A mismatch ends the test here, so the checks below run just for the row that is meant to
        // be configured.
        ASSERT_EQ(config.has_value(), c.configured);
        if (config) {
            EXPECT_EQ(config->transport.origin, *c.url);
            // Connecting may take 5 seconds and a request 15.
            EXPECT_EQ(config->transport.http.connect_timeout_ms, 5000);
            EXPECT_EQ(config->transport.http.request_timeout_ms, 15000);
        }
    }
}

// Follows the order a device goes through: enroll, allow access, publish a workspace, start
// presence. The laptop does the same without a workspace and then lists what both have left on the
// service.
TEST_F(DirectoryFixture, TwoDevicesEnrolPublishKeepPresenceAndSeeEachOther) {
    DiscoveryTransport desk = endpoint("Desk"), laptop = endpoint("Laptop");
    auto desk_key = std::get<DeviceIdentityMaterial>(generate_device_identity());
    auto laptop_key = std::get<DeviceIdentityMaterial>(generate_device_identity());

    auto enrolled = enroll_device(desk, kToken, desk_key, {"enroll-1", "Desk"});
    ASSERT_TRUE(std::holds_alternative<EnrollmentResult>(enrolled));
    // The id comes from the service's reply and goes into each later operation of this device.
    const std::string desk_id = std::get<EnrollmentResult>(enrolled).device.id;
    // "linux" is the platform that endpoint() put into the configuration, so this shows that
    // enrolment passes it on.
    EXPECT_EQ(service.devices()[0].platform, "linux");
    // Enrolling again with the same key names the same device.
    auto again = enroll_device(desk, kToken, desk_key, {"enroll-1", "Desk"});
    EXPECT_EQ(std::get<EnrollmentResult>(again).enrollment_status, EnrollmentStatus::Existing);

    auto policy = send_availability_policy(desk, kToken, desk_key, {desk_id, "availability-1", 0, true});
    // The second pair of parentheses keeps the comma inside std::pair from splitting the macro's
    // argument in two.
    ASSERT_TRUE((std::holds_alternative<std::pair<std::uint64_t, bool>>(policy)));
    // The two empty optionals stand for a workspace with no registration yet, and the final false
    // asks for publishing. LocalFaultsSendNothing sets that last value to true to withdraw.
    auto published = send_workspace_operation(
        desk, kToken, desk_key, {"workspace-1", desk_id, "installation-a", 17, "Harbour", 1, std::nullopt, std::nullopt, false});
    ASSERT_TRUE((std::holds_alternative<std::variant<WorkspaceProjection, WithdrawalResult>>(published)));
    auto delay = send_presence_start(desk, kToken, desk_key, {desk_id, "inc-1", "connection-1"});
    EXPECT_EQ(std::get<std::uint64_t>(delay), 21u);  // 20,001 ms rounds up
    EXPECT_TRUE(desk.anchor->get());

    auto laptop_enrolled = enroll_device(laptop, kToken, laptop_key, {"enroll-2", "Laptop"});
    const std::string laptop_id = std::get<EnrollmentResult>(laptop_enrolled).device.id;
    (void)send_availability_policy(laptop, kToken, laptop_key, {laptop_id, "availability-2", 0, true});
    (void)send_presence_start(laptop, kToken, laptop_key, {laptop_id, "inc-2", "connection-2"});
    // A listed workspace that is not published, or not open to remote access, or whose host
    // is not listed, spoils the whole listing.
    const struct {
        const char* name;
        test::DirectoryStandIn::Workspace row;
    } spoilers[] = {
        {"unpublished", {"ws-hidden", desk_id, "Hidden", "installation-a:99", false, true, 1}},
        {"no remote access", {"ws-closed", desk_id, "Closed", "installation-a:98", true, true, 1, false}},
        {"unlisted host", {"ws-orphan", "device-nowhere", "Orphan", "installation-c:1", true, true, 1}},
    };
    // One spoiler is present at a time, so each failure belongs to the row named in the message.
    for (const auto& spoiler : spoilers) {
        service.add_workspace(spoiler.row);
        const auto spoiled = fetch_directory(laptop, kToken, laptop_id);
        ASSERT_TRUE(std::holds_alternative<ServiceFailure>(spoiled)) << spoiler.name;
        EXPECT_EQ(std::get<ServiceFailure>(spoiled), ServiceFailure::InvalidResponse) << spoiler.name;
        // Without the removal the next spoiler would be tested together with this one, and the
        // good listing below would fail.
        service.remove_workspace(spoiler.row.id);
    }

    // The id passed here decides which entry is marked as this computer: the laptop, second in the
    // list, and not the desk.
    auto directory = fetch_directory(laptop, kToken, laptop_id);
    ASSERT_TRUE(std::holds_alternative<DirectoryCache>(directory));
    const DirectoryCache& cache = std::get<DirectoryCache>(directory);
    // Taken from the time in the service's replies and not from the local clock.
    EXPECT_EQ(cache.confirmed_at_epoch_seconds, 1700000000u);
    ASSERT_EQ(cache.devices.size(), 2u);
    EXPECT_FALSE(cache.devices[0].is_this_computer);
    EXPECT_EQ(cache.devices[0].presence, DevicePresence::Online);
    ASSERT_EQ(cache.devices[0].workspaces.size(), 1u);
    EXPECT_EQ(cache.devices[0].workspaces[0].display_name, "Harbour");
    EXPECT_TRUE(cache.devices[1].is_this_computer);
    // Covers all signed requests above, including the calls whose results were discarded.
    EXPECT_EQ(service.rejected_proofs(), 0);
}

// Each fault is found before a request goes out. The failures reuse the values that replies
// produce, so a caller cannot tell from the value alone whether the service was asked.
TEST_F(DirectoryFixture, LocalFaultsSendNothing) {
    DiscoveryTransport e = endpoint("Desk");
    auto key = std::get<DeviceIdentityMaterial>(generate_device_identity());
    auto id = std::get<EnrollmentResult>(enroll_device(e, kToken, key, {"enroll-1", "Desk"})).device.id;
    const auto sent = service.seen_operations().size();
    // Withdrawing a workspace that was never registered.
    auto withdraw = send_workspace_operation(e, kToken, key,
                                             {"workspace-2", id, "installation-a", 3, "X", 1, std::nullopt, std::nullopt, true});
    // The same failure a 409 reply maps to in StatusClasses, here reached because no registration
    // is given to withdraw.
    EXPECT_EQ(std::get<ServiceFailure>(withdraw), ServiceFailure::PresenceConflict);
    // A token with a trailing space.
    auto spaced = send_availability_policy(e, "access-1 ", key, {id, "availability-1", 0, true});
    // The same failure as a 401 reply, although no reply exists.
    EXPECT_EQ(std::get<ServiceFailure>(spaced), ServiceFailure::AuthenticationRequired);
    // An identity whose public key does not match its private key.
    auto broken = key;
    // With one bit changed the key pair no longer matches, so signing yields nothing and the
    // request cannot be built.
    broken.public_key[0] ^= 1;
    auto unsigned_request = send_availability_policy(e, kToken, broken, {id, "availability-1", 0, true});
    EXPECT_EQ(std::get<ServiceFailure>(unsigned_request), ServiceFailure::InvalidResponse);
    // Compared once at the end, so it covers all three calls.
    EXPECT_EQ(service.seen_operations().size(), sent);
}

// The listing's page rules; a page that breaks one spoils the whole listing.
TEST_F(DirectoryFixture, ListingPagesFollowTheirRules) {
    DiscoveryTransport e = endpoint("Desk");
    // Builds a device in array form, where position gives the meaning: after the revision come
    // revoked, online, availability and the policy revision.
    const auto device = [](int n, bool revoked = false, bool online = true) {
        return R"(["d)" + std::to_string(n) + R"(", "Desk", "linux", "0.1", 1, )" + (revoked ? "true" : "false") +
               ", " + (online ? "true" : "false") + ", true, 1]";
    };
    // Joins `count` devices numbered from `from`, with a comma before each but the first:
    // devices(0, 2) gives d0 and d1.
    const auto devices = [&](int from, int count) {
        std::string items;
        for (int i = from; i < from + count; ++i) items += (items.empty() ? "" : ",") + device(i);
        return items;
    };
    const std::string kDevices = "/v1/devices", kWorkspaces = "/v1/workspaces";
    const std::string first = "offset=0&limit=100";
    // Its time of 7500 is earlier than the 7999 of the device page used at the end, so it takes
    // part in the confirmed time checked there.
    const std::string no_workspaces = R"({"items": [], "serverTimeMs": 7500})";
    struct Page {
        std::string path, query, body;
    };
    // The limits combine: at most 100 items on a page and 128 in all. 100 + 28 is accepted and 100
    // + 29 refused, although each of those pages is within its own limit.
    const struct {
        const char* name;
        std::vector<Page> pages;
        std::optional<std::size_t> devices;  // none: the listing fails
    } cases[] = {
        {"one page", {{kDevices, first, "{\"items\": [" + devices(0, 2) + R"(], "serverTimeMs": 7999})"}}, 2},
        {"two pages of 128",
         {{kDevices, first, "{\"items\": [" + devices(0, 100) + R"(], "nextOffset": 100, "serverTimeMs": 1})"},
          {kDevices, "offset=100&limit=100", "{\"items\": [" + devices(100, 28) + R"(], "serverTimeMs": 1})"}},
         128},
        {"129 in all",
         {{kDevices, first, "{\"items\": [" + devices(0, 100) + R"(], "nextOffset": 100, "serverTimeMs": 1})"},
          {kDevices, "offset=100&limit=100", "{\"items\": [" + devices(100, 29) + R"(], "serverTimeMs": 1})"}},
         std::nullopt},
        {"101 on a page", {{kDevices, first, "{\"items\": [" + devices(0, 101) + R"(], "serverTimeMs": 1})"}},
         std::nullopt},
        {"server time 0", {{kDevices, first, R"({"items": [], "serverTimeMs": 0})"}}, std::nullopt},
        {"next offset not past the page", {{kDevices, first, R"({"items": [], "nextOffset": 0, "serverTimeMs": 1})"}},
         std::nullopt},
        {"an extra key", {{kDevices, first, R"({"items": [], "serverTimeMs": 1, "total": 0})"}}, std::nullopt},
    };
    for (const auto& c : cases) {
        // Clears the pages of the previous case, then supplies the workspace listing again,
        // because a directory needs both listings to succeed.
        service.clear_scripted_pages();
        service.script_page(kWorkspaces, first, no_workspaces);
        for (const Page& p : c.pages) service.script_page(p.path, p.query, p.body);
        auto listed = fetch_directory(e, kToken, "d1");
        if (!c.devices) {
            ASSERT_TRUE(std::holds_alternative<ServiceFailure>(listed)) << c.name;
            EXPECT_EQ(std::get<ServiceFailure>(listed), ServiceFailure::InvalidResponse) << c.name;
            continue;
        }
        ASSERT_TRUE(std::holds_alternative<DirectoryCache>(listed)) << c.name;
        EXPECT_EQ(std::get<DirectoryCache>(listed).devices.size(), *c.devices) << c.name;
    }
    // 33 pages, each one item further on: the 33rd is never requested.
    service.clear_scripted_pages();
    service.script_page(kWorkspaces, first, no_workspaces);
    // Offsets 0 to 32 each point one further, so every page obeys the offset rule and holds no
    // items. Just the limit on the number of pages can end this listing.
    for (int i = 0; i < 33; ++i)
        service.script_page(kDevices, "offset=" + std::to_string(i) + "&limit=100",
                            R"({"items": [], "nextOffset": )" + std::to_string(i + 1) + R"(, "serverTimeMs": 1})");
    EXPECT_EQ(std::get<ServiceFailure>(fetch_directory(e, kToken, "d1")), ServiceFailure::InvalidResponse);
    // Ending on the 32nd page lists.
    service.script_page(kDevices, "offset=31&limit=100", R"({"items": [], "serverTimeMs": 1})");
    // The script for offset 31 replaced the earlier one, so pages 0 to 31 make 32 and the last
    // names no successor. The listing is empty, which shows that "d1" need not be in it.
    EXPECT_TRUE(std::holds_alternative<DirectoryCache>(fetch_directory(e, kToken, "d1")));

    // The earliest page time, in whole seconds; presence from revoked, then online.
    service.clear_scripted_pages();
    // The first device is both revoked and online, the second neither, and the third online with
    // the default arguments.
    service.script_page(kDevices, first,
                        "{\"items\": [" + device(1, true, true) + "," + device(2, false, false) + "," + device(3) +
                            R"(], "serverTimeMs": 7999})");
    service.script_page(kWorkspaces, first, no_workspaces);
    auto listed = fetch_directory(e, kToken, "d2");
    ASSERT_TRUE(std::holds_alternative<DirectoryCache>(listed));
    const DirectoryCache& cache = std::get<DirectoryCache>(listed);
    // The earliest page says 7500, and dividing by 1000 drops the rest, giving 7. Rounding to the
    // nearest second would give 8.
    EXPECT_EQ(cache.confirmed_at_epoch_seconds, 7u);
    ASSERT_EQ(cache.devices.size(), 3u);
    // Revoked wins even though the same device is reported as online.
    EXPECT_EQ(cache.devices[0].presence, DevicePresence::Revoked);
    EXPECT_EQ(cache.devices[1].presence, DevicePresence::Offline);
    EXPECT_TRUE(cache.devices[1].is_this_computer);
    EXPECT_EQ(cache.devices[2].presence, DevicePresence::Online);
}

// Leading slashes are dropped before the path is joined to the origin; the
// proof signs the path as it was passed. Ed25519 signs deterministically, so
// the header is compared with a signature over the expected text.
TEST_F(DirectoryFixture, SignedRequestsJoinThePathButSignItAsPassed) {
    DiscoveryTransport e = endpoint("Desk");
    // A constant source gives both requests the same nonce, so the path is the sole difference
    // between their proof texts.
    e.random = [](std::span<std::uint8_t> b) {
        std::fill(b.begin(), b.end(), std::uint8_t{7});
        return true;
    };
    const auto key = std::get<DeviceIdentityMaterial>(generate_device_identity());
    // Compares names exactly, including case, and returns the first match. A missing header gives
    // an empty string, which then fails the comparison that uses it.
    const auto header = [](const HttpRequest& r, const std::string& name) {
        for (const auto& [n, v] : r.headers)
            if (n == name) return v;
        return std::string();
    };
    auto one = build_signed_request(e, "POST", "/v1/devices", kToken, key, "device-1", "{}", 1700000000);
    auto two = build_signed_request(e, "POST", "//v1/devices", kToken, key, "device-1", "{}", 1700000000);
    ASSERT_TRUE(std::holds_alternative<HttpRequest>(one));
    ASSERT_TRUE(std::holds_alternative<HttpRequest>(two));
    const HttpRequest& a = std::get<HttpRequest>(one);
    const HttpRequest& b = std::get<HttpRequest>(two);
    // The origin already ends in a slash, so the path is added without its own.
    EXPECT_EQ(a.url, e.origin + "v1/devices");
    EXPECT_EQ(b.url, a.url);
    EXPECT_EQ(b.body, "{}");
    const std::string nonce = header(b, "X-Polvane-Proof-Nonce");
    // 16 bytes are 128 bits, which take 22 characters of base64url at 6 bits each without padding.
    EXPECT_EQ(nonce.size(), 22u);
    std::vector<std::string> names;
    for (const auto& h : b.headers) names.push_back(h.first);
    // Compares the whole list, so an added, missing or reordered header fails.
    EXPECT_EQ(names, (std::vector<std::string>{"Authorization", "Content-Type", "X-Polvane-Device",
                                               "X-Polvane-Proof-Timestamp", "X-Polvane-Proof-Nonce", "X-Polvane-Proof"}));
    EXPECT_EQ(header(b, "Authorization"), "Bearer " + kToken);
    EXPECT_EQ(header(b, "X-Polvane-Proof-Timestamp"), "1700000000");
    // Signs each request's own path again and compares. The nonce was read from `b` alone, which
    // works for `a` because of the constant random source.
    for (const HttpRequest* r : {&a, &b}) {
        const std::string path = r == &a ? "/v1/devices" : "//v1/devices";
        const auto signature = sign_with_device_identity(
            key, build_device_proof_text("POST", path, sha256_bytes("{}"), sha256_bytes(kToken), "device-1", 1700000000,
                                         nonce));
        ASSERT_TRUE(signature);
        EXPECT_EQ(header(*r, "X-Polvane-Proof"), encode_base64url(*signature)) << path;
    }
    // The two share a URL but not a proof, so a service has to check the path in the form that was
    // signed.
    EXPECT_NE(header(a, "X-Polvane-Proof"), header(b, "X-Polvane-Proof"));
}

// A reply body of 262,144 bytes is read; one byte more is an invalid response.
TEST_F(DirectoryFixture, ReplyBodiesUpToTheLimitAreRead) {
    DiscoveryTransport e = endpoint("Desk");
    const std::string first = "offset=0&limit=100";
    const std::string page = R"({"items": [], "serverTimeMs": 7999})";
    // 262144 is 256 * 1024. The two sizes sit on either side of the limit.
    for (const auto& [size, reads] : {std::pair<std::size_t, bool>{262144, true}, {262145, false}}) {
        service.clear_scripted_pages();
        service.script_page("/v1/workspaces", first, page);
        // Spaces after the object are valid JSON white space, so the padded page still parses and
        // the size alone decides the outcome.
        service.script_page("/v1/devices", first, page + std::string(size - page.size(), ' '));
        const auto listed = fetch_directory(e, kToken, "d1");
        if (reads) {
            EXPECT_TRUE(std::holds_alternative<DirectoryCache>(listed)) << size;
        } else {
            ASSERT_TRUE(std::holds_alternative<ServiceFailure>(listed)) << size;
            EXPECT_EQ(std::get<ServiceFailure>(listed), ServiceFailure::InvalidResponse) << size;
        }
    }
}

TEST(ServiceFailures, StatusClasses) {
    struct Case {
        long status;
        std::string body;
        ServiceFailure failure;
    };
    // Only a 403 is split further by its body. The body must read as a whole error record: without
    // `message`, or with a revision of -1, the word "revoked" does not count and the result is
    // PermissionDenied. An unknown key or a null revision does no harm.
    for (const Case& c : {Case{401, "", ServiceFailure::AuthenticationRequired},
                          Case{403, R"({"error":"missing_scope","message":"m"})", ServiceFailure::MissingScope},
                          Case{403, R"({"error":"revoked","message":"m","currentRevision":null,"x":1})",
                               ServiceFailure::DeviceRevoked},
                          Case{403, R"({"error":"revoked","message":"m","currentRevision":4})", ServiceFailure::DeviceRevoked},
                          Case{403, R"({"error":"revoked"})", ServiceFailure::PermissionDenied},
                          Case{403, R"({"error":"revoked","message":"m","currentRevision":-1})",
                               ServiceFailure::PermissionDenied},
                          Case{403, "revoked", ServiceFailure::PermissionDenied},
                          Case{409, "", ServiceFailure::PresenceConflict},
                          Case{429, "", ServiceFailure::Http429Or5xx},
                          Case{503, "", ServiceFailure::Http429Or5xx},
                          Case{404, "", ServiceFailure::InvalidResponse}})
        EXPECT_EQ(classify_http_failure(c.status, c.body), c.failure) << c.status << c.body;
}

}  // namespace
}  // namespace vantoril::account
