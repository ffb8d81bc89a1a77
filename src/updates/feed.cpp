/*
 * Decides whether a signed feed offers a release newer than the running one. The fetched body is
 * an envelope whose payload is itself a record held as text; the signature is checked over that
 * text, and only then is it parsed as a release. The version, the sizes and every asset's address
 * and digest are checked next, and one failure rejects the whole feed. An older or equal version,
 * or a release with no asset for this platform, is reported as no update rather than as an error.
 */
#include "updates/feed.h"

#include <curl/curl.h>
#include <openssl/evp.h>

#include <charconv>
#include <memory>

#include "base/text.h"
#include "json/record.h"
#include "updates/http.h"

namespace vantoril::updates {
namespace {

// -1 marks a character that is no hexadecimal digit; 'b' and 'B' both give 11.
int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Ed25519 does its own hashing, so no digest is named and the whole message goes in with one call.
// Only a result of 1 counts as verified, since OpenSSL reports a mismatch or an error with other
// values.
bool ed25519_verifies(const std::array<std::uint8_t, 32>& key, const std::vector<std::uint8_t>& signature,
                      std::string_view message) {
    if (signature.size() != 64) return false;
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> pkey(
        EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, key.data(), key.size()), EVP_PKEY_free);
    if (!pkey) return false;
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    if (!ctx || EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, pkey.get()) != 1) return false;
    return EVP_DigestVerify(ctx.get(), signature.data(), signature.size(),
                            reinterpret_cast<const unsigned char*>(message.data()), message.size()) == 1;
}

// Gives nothing both when the part is absent and when curl fails. The text is curl's allocation,
// so it is copied and then released with curl_free.
std::optional<std::string> url_part(CURLU* url, CURLUPart part) {
    char* value = nullptr;
    if (curl_url_get(url, part, &value, 0) != CURLUE_OK || !value) return std::nullopt;
    std::string out(value);
    curl_free(value);
    return out;
}

}  // namespace

// The pointer argument only selects the overload and is never read.
const json::RecordDesc& json_record(Envelope*) {
    static const json::FieldDesc fields[] = {
        json::field<&Envelope::payload>("payload"),
        json::field<&Envelope::signature>("signature"),
    };
    static const json::RecordDesc desc{"struct Envelope", fields, false};
    return desc;
}

const json::RecordDesc& json_record(Asset*) {
    static const json::FieldDesc fields[] = {
        json::field<&Asset::url>("url"),
        json::field<&Asset::sha256>("sha256"),
        json::field<&Asset::size>("size"),
    };
    static const json::RecordDesc desc{"struct Asset", fields, false};
    return desc;
}

const json::RecordDesc& json_record(Release*) {
    static const json::FieldDesc fields[] = {
        json::field<&Release::version>("version"),
        json::field<&Release::notes>("notes"),
        json::field<&Release::assets>("assets"),
    };
    static const json::RecordDesc desc{"struct Release", fields, false};
    return desc;
}

Result<Version> parse_version(std::string_view text) {
    std::vector<std::string_view> fields;
    std::size_t at = 0;
    while (true) {
        const std::size_t dot = text.find('.', at);
        fields.push_back(text.substr(at, dot == std::string_view::npos ? std::string_view::npos : dot - at));
        if (dot == std::string_view::npos) break;
        at = dot + 1;
    }
    if (fields.size() != 3) return fail("Invalid release version");
    for (std::string_view f : fields)
        if (f.empty() || f.find_first_not_of("0123456789") != std::string_view::npos)
            return fail("Invalid release version");
    std::uint64_t values[3];
    for (int i = 0; i < 3; ++i) {
        auto [end, ec] = std::from_chars(fields[i].data(), fields[i].data() + fields[i].size(), values[i]);
        // The fields hold digits alone by now, so what can still fail is a number beyond 64 bits,
        // such as 18446744073709551616.
        if (ec != std::errc() || end != fields[i].data() + fields[i].size()) return fail("Invalid version");
    }
    return Version{values[0], values[1], values[2]};
}

Result<std::vector<std::uint8_t>> decode_hex_digest(std::string_view text) {
    if (text.size() % 2 != 0) return fail("Invalid hexadecimal value");
    std::vector<std::uint8_t> out;
    out.reserve(text.size() / 2);
    for (std::size_t i = 0; i < text.size(); i += 2) {
        const int hi = hex_value(text[i]), lo = hex_value(text[i + 1]);
        if (hi < 0 || lo < 0) return fail("Invalid hexadecimal value");
        // For "a0" this is 10 * 16 + 0 = 160.
        out.push_back(static_cast<std::uint8_t>(hi * 16 + lo));
    }
    return out;
}

Result<void> check_update_address(std::string_view address, const UpdateSite& site) {
    std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> url(curl_url(), curl_url_cleanup);
    if (!url) return fail("Invalid update address");
    const std::string text(address);
    // The flag lets curl parse schemes it cannot fetch; the scheme is judged below.
    if (curl_url_set(url.get(), CURLUPART_URL, text.c_str(), CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK)
        return fail("Invalid update address");
    const std::string scheme = base::ascii_lower(url_part(url.get(), CURLUPART_SCHEME).value_or(""));
    const std::string host = base::ascii_lower(url_part(url.get(), CURLUPART_HOST).value_or(""));
    std::optional<std::string> port = url_part(url.get(), CURLUPART_PORT);
    if (port && scheme == "https" && *port == "443") port.reset();  // the default port counts as none
    const std::optional<std::string> wanted_port =
        site.port ? std::optional<std::string>(std::to_string(*site.port)) : std::nullopt;
    const std::string path = url_part(url.get(), CURLUPART_PATH).value_or("");
    // Scheme and host were lowered above, so site.host has to be in lower case to match, while the
    // path prefix is compared with its case. Searching the raw text for '#' also rejects an
    // address ending in a bare one, however curl reports an empty fragment.
    const bool trusted = scheme == "https" && host == site.host && port == wanted_port &&
                         !url_part(url.get(), CURLUPART_USER) && !url_part(url.get(), CURLUPART_PASSWORD) &&
                         path.starts_with(kTrustedPathPrefix) && !url_part(url.get(), CURLUPART_FRAGMENT) &&
                         text.find('#') == std::string::npos;
    if (!trusted) return fail("Untrusted update address");
    return {};
}

// Null when the release has none. The pointer reaches into the release's map, so it holds only
// while that release lives and keeps the entry.
const Asset* platform_asset(const Release& release) {
    auto it = release.assets.find(kPlatformKey);
    return it == release.assets.end() ? nullptr : &it->second;
}

Result<CheckOutcome> verify_feed(std::string_view body, const UpdateSite& site) {
    if (body.size() > kFeedLimit) return fail("Update manifest is too large");
    auto envelope = json::read_record_from_bytes<Envelope>(body);
    if (!envelope) return fail("Invalid update manifest");
    const std::vector<std::uint8_t> signature = VANTORIL_TRY(decode_hex_digest(envelope->signature));
    // Nothing of the payload is read before its signature has verified.
    if (!ed25519_verifies(site.public_key, signature, envelope->payload))
        return fail("Update signature verification failed");
    auto release = json::read_record_from_bytes<Release>(envelope->payload);
    if (!release) return fail("Invalid release payload");
    const Version version = VANTORIL_TRY(parse_version(release->version));
    if (release->notes.size() > kNotesLimit || release->assets.size() > kAssetLimit)
        return fail("Invalid release metadata size");
    // Assets for other platforms are checked too, so a bad entry there also fails the feed.
    for (const auto& [key, asset] : release->assets) {
        VANTORIL_TRY(check_update_address(asset.url, site));
        if (asset.size == 0 || asset.size > kInstallerSizeLimit) return fail("Invalid update artifact");
        const std::vector<std::uint8_t> digest = VANTORIL_TRY(decode_hex_digest(asset.sha256));
        // A SHA-256 digest is 32 bytes, spelled with 64 digits; the decoder itself accepts any
        // even length, even zero.
        if (digest.size() != 32) return fail("Invalid update artifact");
    }
    // Fields compare as numbers, so 1.10.0 is newer than 1.9.9. Because this comes after the
    // checks, a malformed feed is an error even when it offers nothing newer.
    if (version <= parse_version(kRunningVersion).value()) return CheckOutcome{NoUpdate{}};
    if (!platform_asset(*release)) return CheckOutcome{NoUpdate{}};
    return CheckOutcome{std::move(*release)};
}

Result<CheckOutcome> check_for_update(const UpdateSite& site) {
    // A build without a download site makes no request at all.
    if (site.host.empty()) return fail("No release feed is set for this build");
    HttpClient client = VANTORIL_TRY(HttpClient::create(site));
    // One byte over the limit is asked for so that an oversized feed shows: 65537 bytes come back
    // and verify_feed refuses them, where a cut at 65536 would look complete.
    const std::string body = VANTORIL_TRY(client.get_limited(site.feed_url(), std::chrono::seconds(25), kFeedLimit + 1));
    return verify_feed(body, site);
}

}  // namespace vantoril::updates
