/*
 * Checks how the text of a feed becomes an outcome, from the envelope and its signature to the
 * release's fields and the rules for its assets. Small helpers build the JSON as text, the fixture
 * signs it with its own key, and verify_feed judges it without a network. A feed can be valid and
 * still bring no update, so success and the presence of a Release are expected separately. The
 * later tests take the parts one by one: addresses, hexadecimal digits, versions and the reading
 * of JSON records.
 */
#include <gtest/gtest.h>

#include "signing.h"
#include "json/record.h"
#include "json/text_reader.h"
#include "updates/feed.h"

namespace vantoril::updates {
namespace {

using test::envelope;
using test::FeedSigner;

// 64 hexadecimal digits are the 32 bytes of a SHA-256 digest.
const std::string kDigest(64, 'a');

// The size is text and goes in without quotes, so a case can write any number, such as 2147483649,
// just as it should stand in the JSON. Nothing is escaped here, so url and sha must hold no quotes
// or backslashes.
std::string asset_json(const std::string& url, const std::string& sha = kDigest, const std::string& size = "10") {
    return R"({"url":")" + url + R"(","sha256":")" + sha + R"(","size":)" + size + "}";
}

// The assets argument is the inside of the object: "name":{...} pairs joined by commas. This lets
// a case repeat a key, which a map could not hold.
std::string release_json(const std::string& version, const std::string& assets, const std::string& notes = "notes") {
    return R"({"version":")" + version + R"(","notes":")" + notes + R"(","assets":{)" + assets + "}}";
}

struct FeedFixture : ::testing::Test {
    FeedSigner signer;
    UpdateSite site;
    FeedFixture() {
        site.host = "downloads.example.test";
        site.public_key = signer.public_key();
    }
    std::string signed_feed(const std::string& payload) { return envelope(payload, signer.sign_hex(payload)); }
    std::string good_asset(const std::string& size = "10") {
        return R"("linux-x86_64":)" + asset_json("https://downloads.example.test/downloads/setup?x=1", kDigest, size);
    }
};

TEST_F(FeedFixture, SignedFeedOutcomes) {
    struct Case {
        std::string name, body;
        // Unset means that the feed must be accepted, and update then tells whether the outcome
        // holds a Release. When an error is set, update is not looked at.
        std::optional<std::string> error;
        bool update = false;
    };
    // The cases below treat 0.1.4 as the running version. 0.1.10 is newer only when the fields are
    // compared as numbers; as text it would sort before 0.1.4.
    const std::string newer = release_json("0.1.10", good_asset());
    const std::string signature = signer.sign_hex(newer);
    std::string tampered = newer;
    // The first match is the key, so "notes" becomes "nNtes". The payload is still JSON but has an
    // unknown key; that the signature error is expected shows that the signature is judged before
    // the payload's fields.
    tampered[tampered.find("notes\"") + 1] = 'N';
    std::string upper = signature;
    for (char& c : upper) c = static_cast<char>(std::toupper(c));
    const std::string other_platform = R"("windows-x86_64":)" + asset_json("https://downloads.example.test/downloads/s");
    const std::string untrusted_other = R"("windows-x86_64":)" + asset_json("https://evil.test/downloads/s");
    const std::string nine = [&] {
        std::string a;
        // Joins the assets k0 to k8 with commas, with none before the first. None of these names
        // is this platform's.
        for (int i = 0; i < 9; ++i) a += (i ? "," : "") + std::string("\"k") + std::to_string(i) + "\":" + asset_json("https://downloads.example.test/downloads/s");
        return a;
    }();
    // Cutting at the comma before "k8" leaves k0 to k7, the largest number of assets that is
    // accepted.
    const std::string eight = nine.substr(0, nine.rfind(",\"k8\""));

    // Several cases sit on both sides of a limit. A signature of 127 digits is odd and cannot be
    // decoded, while 126 digits decode to 63 bytes and fail verification. In the same way, a
    // digest of 63 digits is bad hexadecimal, and one of 62 is a bad artifact of 31 bytes. The
    // size may be 2147483648 but not one more. An old version or a feed for other platforms only
    // is no error, just no update. An untrusted address is refused even in another platform's
    // asset, unless a later duplicate of its key replaces it.
    const std::vector<Case> cases = {
        {"newer release", envelope(newer, signature), std::nullopt, true},
        {"upper-case signature", envelope(newer, upper), std::nullopt, true},
        {"array form envelope", "[" + test::quoted(newer) + "," + test::quoted(signature) + "]", std::nullopt, true},
        {"payload changed by one byte", envelope(tampered, signature), "Update signature verification failed"},
        {"signature of 127 digits", envelope(newer, signature.substr(1)), "Invalid hexadecimal value"},
        {"signature of 126 digits", envelope(newer, signature.substr(2)), "Update signature verification failed"},
        {"signature by another key", envelope(newer, FeedSigner().sign_hex(newer)), "Update signature verification failed"},
        {"envelope with a third key", R"({"payload":"x","signature":"","extra":1})", "Invalid update manifest"},
        {"envelope without signature", R"({"payload":"x"})", "Invalid update manifest"},
        {"not JSON", "<html>", "Invalid update manifest"},
        {"trailing white space", signed_feed(newer) + " \n", std::nullopt, true},
        {"running version replayed", signed_feed(release_json("0.1.4", good_asset())), std::nullopt, false},
        {"older version replayed", signed_feed(release_json("0.1.3", good_asset())), std::nullopt, false},
        {"release with unknown key", signed_feed(R"({"version":"0.2.0","notes":"","assets":{},"x":1})"), "Invalid release payload"},
        {"two-field version", signed_feed(release_json("1.0", good_asset())), "Invalid release version"},
        {"four-field version", signed_feed(release_json("1.0.0.0", good_asset())), "Invalid release version"},
        {"pre-release version", signed_feed(release_json("0.2.0-beta", good_asset())), "Invalid release version"},
        {"version beyond 64 bits", signed_feed(release_json("0.1.99999999999999999999", good_asset())), "Invalid version"},
        {"notes of 8192 bytes", signed_feed(release_json("0.2.0", good_asset(), std::string(8192, 'n'))), std::nullopt, true},
        {"notes of 8193 bytes", signed_feed(release_json("0.2.0", good_asset(), std::string(8193, 'n'))), "Invalid release metadata size"},
        {"eight assets", signed_feed(release_json("0.2.0", eight)), std::nullopt, false},
        {"nine assets", signed_feed(release_json("0.2.0", nine)), "Invalid release metadata size"},
        {"size 0", signed_feed(release_json("0.2.0", good_asset("0"))), "Invalid update artifact"},
        {"size 2^31 + 1", signed_feed(release_json("0.2.0", good_asset("2147483649"))), "Invalid update artifact"},
        {"size 2^31", signed_feed(release_json("0.2.0", good_asset("2147483648"))), std::nullopt, true},
        {"digest of 62 digits", signed_feed(release_json("0.2.0", R"("linux-x86_64":)" + asset_json("https://downloads.example.test/downloads/s", std::string(62, 'a')))), "Invalid update artifact"},
        {"digest of 63 digits", signed_feed(release_json("0.2.0", R"("linux-x86_64":)" + asset_json("https://downloads.example.test/downloads/s", std::string(63, 'a')))), "Invalid hexadecimal value"},
        {"only another platform", signed_feed(release_json("0.2.0", other_platform)), std::nullopt, false},
        {"another platform's untrusted address", signed_feed(release_json("0.2.0", untrusted_other)), "Untrusted update address"},
        {"later duplicate key counts", signed_feed(release_json("0.2.0", R"("linux-x86_64":)" + asset_json("https://evil.test/downloads/s") + "," + good_asset())), std::nullopt, true},
    };
    for (const Case& c : cases) {
        auto outcome = verify_feed(c.body, site);
        if (c.error) {
            // ASSERT ends the test here, because the next line may read the error only when there
            // is one.
            ASSERT_FALSE(outcome) << c.name;
            EXPECT_EQ(outcome.error(), *c.error) << c.name;
        } else {
            ASSERT_TRUE(outcome) << c.name << ": " << outcome.error();
            EXPECT_EQ(std::holds_alternative<Release>(*outcome), c.update) << c.name;
        }
    }
}

TEST_F(FeedFixture, FeedSizeLimitIsExact) {
    // Pads with trailing blanks, which a feed may have, so only the length changes. The total must
    // not be below the feed's own size, or the unsigned subtraction would wrap to a huge count.
    auto padded = [&](std::size_t total) {
        std::string feed = signed_feed(release_json("0.2.0", good_asset()));
        return feed + std::string(total - feed.size(), ' ');
    };
    EXPECT_TRUE(verify_feed(padded(kFeedLimit), site));
    auto over = verify_feed(padded(kFeedLimit + 1), site);
    ASSERT_FALSE(over);
    EXPECT_EQ(over.error(), "Update manifest is too large");
}

TEST_F(FeedFixture, AddressRule) {
    struct Case {
        std::string url;
        std::optional<std::string> error;
    };
    // The case of scheme and host does not matter, and a written port 443 equals none. The path
    // must lie under "/downloads/", so "/downloads" alone fails, and "/downloads/../etc/setup"
    // fails because it resolves to "/etc/setup" despite its start. Text without a scheme is not an
    // address at all and gets the other error.
    const std::vector<Case> cases = {
        {"https://downloads.example.test/downloads/setup", std::nullopt},
        {"HTTPS://Downloads.Example.Test/downloads/setup?v=2", std::nullopt},
        {"https://downloads.example.test:443/downloads/setup", std::nullopt},
        {"https://downloads.example.test/downloads/setup#x", "Untrusted update address"},
        {"https://downloads.example.test:8443/downloads/setup", "Untrusted update address"},
        {"https://user@downloads.example.test/downloads/setup", "Untrusted update address"},
        {"https://u:p@downloads.example.test/downloads/setup", "Untrusted update address"},
        {"http://downloads.example.test/downloads/setup", "Untrusted update address"},
        {"https://other.example.test/downloads/setup", "Untrusted update address"},
        {"https://downloads.example.test/downloads", "Untrusted update address"},
        {"https://downloads.example.test/downloads/../etc/setup", "Untrusted update address"},
        {"downloads/setup.exe", "Invalid update address"},
    };
    for (const Case& c : cases) {
        auto checked = check_update_address(c.url, site);
        if (c.error) {
            ASSERT_FALSE(checked) << c.url;
            EXPECT_EQ(checked.error(), *c.error) << c.url;
        } else {
            EXPECT_TRUE(checked) << c.url << ": " << checked.error();
        }
    }
}

TEST(UpdateSiteSetting, BuildWithoutSiteMakesNoRequest) {
    UpdateSite none;  // as a build whose download site setting is empty
    auto outcome = check_for_update(none);
    ASSERT_FALSE(outcome);
    EXPECT_EQ(outcome.error(), "No release feed is set for this build");
}

TEST(UpdateHex, DecodesEitherCase) {
    // No digits decode to no bytes and are not an error, so a caller that needs a certain length
    // has to check it.
    EXPECT_EQ(decode_hex_digest("").value(), std::vector<std::uint8_t>{});
    EXPECT_EQ(decode_hex_digest("0aFf").value(), (std::vector<std::uint8_t>{0x0a, 0xff}));
    // One digit is half a byte. The accented letter is two bytes in UTF-8, so it has an even
    // length and fails on its characters instead.
    for (const char* bad : {"a", "0g", "\xc3\xa9", "0 "}) EXPECT_FALSE(decode_hex_digest(bad)) << bad;
}

TEST(UpdateVersion, ComparesNumerically) {
    EXPECT_GT(parse_version("0.1.10").value(), parse_version("0.1.4").value());
    // Leading zeros carry no meaning: 00.01.004 reads as 0, 1, 4.
    EXPECT_EQ(parse_version("00.01.004").value(), parse_version("0.1.4").value());
}

TEST(FeedRecords, ArrayFormsNameTheirRecords) {
    struct Case {
        std::string text, result;
    };
    // A record may be an object or an array with its fields in order, here payload and then
    // signature. These detailed messages come from the record reader; verify_feed reports "Invalid
    // update manifest" for such envelopes.
    const Case cases[] = {
        {R"(["p","s"])", "ok"},
        {R"(["p"])", "invalid length 1, expected struct Envelope with 2 elements"},
        {R"(["p","s",1])", "invalid length 3, expected fewer elements in array"},
        {R"({"payload":"p","signature":"s","x":1})", "unknown field `x`, expected `payload` or `signature`"},
        {"1", "invalid type: integer `1`, expected struct Envelope"},
    };
    for (const Case& c : cases) {
        auto parsed = json::parse(c.text);
        ASSERT_TRUE(parsed.ok()) << c.text;
        auto r = json::read_from_value<Envelope>(std::move(parsed.value()));
        // Success is written as "ok", so one comparison covers both outcomes.
        EXPECT_EQ(r ? "ok" : r.error(), c.result) << c.text;
    }
    // The last two cases fail inside the assets map, and the message names the inner Asset, not
    // the Release around it.
    const Case releases[] = {
        {R"(["1.2.0","n",{}])", "ok"},
        {R"(["1.2.0","n"])", "invalid length 2, expected struct Release with 3 elements"},
        {"null", "invalid type: null, expected struct Release"},
        {R"(["1.2.0","n",{"windows-x86_64":["u","00"]}])",
         "invalid length 2, expected struct Asset with 3 elements"},
        {R"(["1.2.0","n",{"windows-x86_64":5}])", "invalid type: integer `5`, expected struct Asset"},
    };
    for (const Case& c : releases) {
        auto parsed = json::parse(c.text);
        ASSERT_TRUE(parsed.ok()) << c.text;
        auto r = json::read_from_value<Release>(std::move(parsed.value()));
        EXPECT_EQ(r ? "ok" : r.error(), c.result) << c.text;
    }
}

}  // namespace
}  // namespace vantoril::updates
