// Device identity, signed requests and the directory endpoints against the
// stand-in directory, which checks every proof with the enrolled key.
#include <gtest/gtest.h>

#include "account/directory_client.h"
#include "directory_stand_in.h"
#include "platform/loopback.h"

namespace vantoril::account {
namespace {

const std::string kToken = "access-1-abcdefgh";

TEST(DeviceIdentity, SignsOnlyWithAMatchingSchemeAndKey) {
    auto identity = generate_device_identity();
    ASSERT_TRUE(identity);
    EXPECT_EQ(identity->scheme, "ed25519-pkcs8-v1");
    EXPECT_EQ(identity->public_key.size(), 32u);
    EXPECT_TRUE(device_identity_within_limits(*identity));
    EXPECT_TRUE(sign_with_device_identity(*identity, "text"));

    DeviceIdentityMaterial other_scheme = *identity;
    other_scheme.scheme = "ed25519-pkcs8-v2";
    EXPECT_FALSE(sign_with_device_identity(other_scheme, "text"));
    DeviceIdentityMaterial other_key = *identity;
    other_key.public_key[5] ^= 1;
    EXPECT_FALSE(sign_with_device_identity(other_key, "text"));

    DeviceIdentityMaterial too_long = *identity;
    too_long.private_key.resize(16385);
    EXPECT_FALSE(device_identity_within_limits(too_long));
    too_long = *identity;
    too_long.scheme.clear();
    EXPECT_FALSE(device_identity_within_limits(too_long));
}

TEST(DeviceProofText, EightLinesWithDigestsOfBodyAndToken) {
    const std::string text = build_device_proof_text("POST", "//v1/devices", sha256_bytes(""), sha256_bytes("tok"),
                                                     "device-1", 1700000000, "nonce");
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 7);
    EXPECT_TRUE(text.starts_with(std::string(kDeviceProofLabel) + "\nPOST\n//v1/devices\n"
                                 "47DEQpj8HBSa-_TImW-5JCeuQeRkm5NMpJWZG3hSuFU\n"));
    EXPECT_TRUE(text.ends_with("\ndevice-1\n1700000000\nnonce"));
}

struct DirectoryFixture : ::testing::Test {
    test::DirectoryStandIn service;
    DirectoryEndpoint endpoint(const std::string& name) {
        auto e = build_directory_endpoint(service.origin(), name, "linux", "0.1.4", service.ca_file());
        e->random = [](std::span<std::uint8_t> b) { return platform::fill_secure_random(b).ok(); };
        return *e;
    }
};

TEST_F(DirectoryFixture, EndpointRules) {
    EXPECT_TRUE(build_directory_endpoint("https://dir.test/", "Desk", "linux", "0.1.4", std::nullopt));
    // Without its closing slash the origin is the same, and requests are joined to it as written with one.
    const auto bare = build_directory_endpoint("https://dir.test", "Desk", "linux", "0.1.4", std::nullopt);
    ASSERT_TRUE(bare);
    EXPECT_EQ(bare->origin, "https://dir.test/");
    for (const char* origin : {"http://dir.test/", "https://dir.test/api", "https://dir.test/?a", "https://u@dir.test/",
                               "https://dir.test//", "https://dir.test#a"})
        EXPECT_FALSE(build_directory_endpoint(origin, "Desk", "linux", "0.1.4", std::nullopt)) << origin;
    // The display name is unchanged by trimming Unicode white space, and at most 160 bytes.
    const std::vector<std::string> refused{" Desk", "Desk\t", "\u00a0Desk", "Desk\u2003", "", std::string(161, 'd')};
    for (const std::string& name : refused)
        EXPECT_FALSE(build_directory_endpoint("https://dir.test/", name, "linux", "0.1.4", std::nullopt)) << name;
    EXPECT_TRUE(build_directory_endpoint("https://dir.test/", std::string(160, 'd'), "linux", "0.1.4", std::nullopt));
    EXPECT_TRUE(build_directory_endpoint("https://dir.test/", "Desk\u00a0A", "linux", "0.1.4", std::nullopt));
}

TEST_F(DirectoryFixture, TwoDevicesEnrolPublishKeepPresenceAndSeeEachOther) {
    DirectoryEndpoint desk = endpoint("Desk"), laptop = endpoint("Laptop");
    auto desk_key = *generate_device_identity(), laptop_key = *generate_device_identity();

    auto enrolled = enroll_device(desk, kToken, desk_key, {"enroll-1", "Desk"});
    ASSERT_TRUE(std::holds_alternative<EnrollmentResult>(enrolled));
    const std::string desk_id = std::get<EnrollmentResult>(enrolled).device.id;
    EXPECT_EQ(service.devices()[0].platform, "linux");
    // Enrolling again with the same key names the same device.
    auto again = enroll_device(desk, kToken, desk_key, {"enroll-1", "Desk"});
    EXPECT_EQ(std::get<EnrollmentResult>(again).enrollment_status, EnrollmentStatus::Existing);

    auto policy = send_availability_policy(desk, kToken, desk_key, {desk_id, "availability-1", 0, true});
    ASSERT_TRUE((std::holds_alternative<std::pair<std::uint64_t, bool>>(policy)));
    auto published = send_workspace_operation(
        desk, kToken, desk_key, {"workspace-1", desk_id, "installation-a", 17, "Harbour", 1, std::nullopt, std::nullopt, false});
    ASSERT_TRUE((std::holds_alternative<std::variant<WorkspaceProjection, WithdrawalResult>>(published)));
    auto delay = send_presence(desk, PresenceCall::Start, kToken, desk_key, {desk_id, "inc-1", "connection-1"});
    EXPECT_EQ(std::get<std::uint64_t>(delay), 21u);  // 20,001 ms rounds up
    EXPECT_TRUE(desk.anchor->get());

    auto laptop_enrolled = enroll_device(laptop, kToken, laptop_key, {"enroll-2", "Laptop"});
    const std::string laptop_id = std::get<EnrollmentResult>(laptop_enrolled).device.id;
    (void)send_availability_policy(laptop, kToken, laptop_key, {laptop_id, "availability-2", 0, true});
    (void)send_presence(laptop, PresenceCall::Start, kToken, laptop_key, {laptop_id, "inc-2", "connection-2"});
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
    for (const auto& spoiler : spoilers) {
        service.add_workspace(spoiler.row);
        const auto spoiled = fetch_directory(laptop, kToken, laptop_id);
        ASSERT_TRUE(std::holds_alternative<ServiceFailure>(spoiled)) << spoiler.name;
        EXPECT_EQ(std::get<ServiceFailure>(spoiled), ServiceFailure::InvalidResponse) << spoiler.name;
        service.remove_workspace(spoiler.row.id);
    }

    auto directory = fetch_directory(laptop, kToken, laptop_id);
    ASSERT_TRUE(std::holds_alternative<DirectoryCache>(directory));
    const DirectoryCache& cache = std::get<DirectoryCache>(directory);
    EXPECT_EQ(cache.confirmed_at_epoch_seconds, 1700000000u);
    ASSERT_EQ(cache.devices.size(), 2u);
    EXPECT_FALSE(cache.devices[0].is_this_computer);
    EXPECT_EQ(cache.devices[0].presence, DirectoryPresence::Online);
    ASSERT_EQ(cache.devices[0].workspaces.size(), 1u);
    EXPECT_EQ(cache.devices[0].workspaces[0].display_name, "Harbour");
    EXPECT_TRUE(cache.devices[1].is_this_computer);
    EXPECT_EQ(service.rejected_proofs(), 0);
}

TEST_F(DirectoryFixture, LocalFaultsSendNothing) {
    DirectoryEndpoint e = endpoint("Desk");
    auto key = *generate_device_identity();
    auto id = std::get<EnrollmentResult>(enroll_device(e, kToken, key, {"enroll-1", "Desk"})).device.id;
    const auto sent = service.seen_operations().size();
    // Withdrawing a workspace that was never registered.
    auto withdraw = send_workspace_operation(e, kToken, key,
                                             {"workspace-2", id, "installation-a", 3, "X", 1, std::nullopt, std::nullopt, true});
    EXPECT_EQ(std::get<ServiceFailure>(withdraw), ServiceFailure::PresenceConflict);
    // A token with a trailing space.
    auto spaced = send_availability_policy(e, "access-1 ", key, {id, "availability-1", 0, true});
    EXPECT_EQ(std::get<ServiceFailure>(spaced), ServiceFailure::AuthenticationRequired);
    // An identity whose public key does not match its private key.
    auto broken = key;
    broken.public_key[0] ^= 1;
    auto unsigned_request = send_availability_policy(e, kToken, broken, {id, "availability-1", 0, true});
    EXPECT_EQ(std::get<ServiceFailure>(unsigned_request), ServiceFailure::InvalidResponse);
    EXPECT_EQ(service.seen_operations().size(), sent);
}

TEST(ServiceFailures, StatusClasses) {
    struct Case {
        long status;
        std::string body;
        ServiceFailure failure;
    };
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
