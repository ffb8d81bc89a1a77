// The input is what the download site serves. Before the first NUL byte: the
// release feed's payload, which the target signs with the site's key and wraps
// in the feed's envelope (an input that starts with '{"payload"' is served as
// the envelope itself); "@ORIGIN@", "@SHA256@" and "@SIZE@" stand for the site's
// origin and the digest and size of the download. After it: the installer
// download. Both are served over loopback HTTPS, the feed checked as the update
// worker checks it and a release's installer downloaded into a scratch cache.
// Checks: a release comes only from a feed signed by the site's key, is later
// than this version and has this platform's installer on the site; a download
// either yields a file of exactly the signed size and digest or leaves no
// download folder behind.
#include <openssl/evp.h>

#include <cctype>
#include <memory>

#include "base/sha256.h"
#include "fuzz_support.h"
#include "json/record.h"
#include "loopback_tls.h"
#include "updates/feed.h"
#include "updates/installer.h"
#include "updates/update_site.h"

namespace {

using namespace vantoril;
using namespace vantoril::updates;
namespace fs = std::filesystem;
using fuzz::check;

class Signer {
public:
    Signer() : key_(EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519"), EVP_PKEY_free) {
        check(key_ != nullptr, "a signing key is made");
        std::size_t n = public_key_.size();
        EVP_PKEY_get_raw_public_key(key_.get(), public_key_.data(), &n);
    }
    const std::array<std::uint8_t, 32>& public_key() const { return public_key_; }
    std::string sign_hex(std::string_view message) const {
        std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
        EVP_DigestSignInit(ctx.get(), nullptr, nullptr, nullptr, key_.get());
        unsigned char signature[64];
        std::size_t length = sizeof signature;
        EVP_DigestSign(ctx.get(), signature, &length, reinterpret_cast<const unsigned char*>(message.data()),
                       message.size());
        static constexpr char digits[] = "0123456789abcdef";
        std::string hex;
        for (std::size_t i = 0; i < length; ++i) hex += {digits[signature[i] >> 4], digits[signature[i] & 15]};
        return hex;
    }

private:
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key_;
    std::array<std::uint8_t, 32> public_key_{};
};

std::string json_string(std::string_view text) {
    std::string out = "\"";
    for (char c : text) {
        if (c == '"' || c == '\\') out += '\\';
        if (static_cast<unsigned char>(c) < 0x20) {
            static constexpr char digits[] = "0123456789abcdef";
            out += "\\u00";
            out += {digits[(c >> 4) & 15], digits[c & 15]};
            continue;
        }
        out += c;
    }
    return out + "\"";
}

std::vector<std::string> download_folders(const fs::path& cache) {
    std::vector<std::string> out;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(cache / kUpdateCacheFolder, ec))
        out.push_back(entry.path().filename().string());
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static fuzz::LoopbackTls& server = fuzz::LoopbackTls::shared();
    static const Signer signer;
    static const UpdateSite site = [] {
        UpdateSite s;
        s.host = "localhost";
        s.port = server.port();
        s.public_key = signer.public_key();
        s.ca_file = server.ca_file();
        s.resolve = {"localhost:" + std::to_string(server.port()) + ":127.0.0.1"};
        return s;
    }();
    static const fs::path cache = fuzz::scratch_folder() / "cache";

    const std::string_view input = fuzz::as_text(data, size);
    const std::size_t nul = input.find('\0');
    const std::string_view download = nul == std::string_view::npos ? std::string_view() : input.substr(nul + 1);
    std::string payload = std::string(input.substr(0, nul));
    payload = fuzz::replace_all(payload, "@ORIGIN@", site.origin());
    payload = fuzz::replace_all(payload, "@SHA256@", base::sha256_hex(download));
    payload = fuzz::replace_all(payload, "@SIZE@", std::to_string(download.size()));
    const bool raw = payload.starts_with("{\"payload\"");
    const std::string feed =
        raw ? payload : "{\"payload\":" + json_string(payload) + ",\"signature\":\"" + signer.sign_hex(payload) + "\"}";

    fuzz::LoopbackTls::Exchange exchange(server, [&](const fuzz::TlsRequest& request) {
        const bool for_feed = request.head.starts_with(std::string("GET ") + kFeedPath + " ");
        return fuzz::http_reply(for_feed ? std::string_view(feed) : download, 200);
    });
    auto checked = check_for_update(site);
    if (!checked.ok() || !std::holds_alternative<Release>(*checked)) return 0;
    const Release& release = std::get<Release>(*checked);
    check(raw || release == json::read_record_from_bytes<Release>(payload).value(), "the release is the signed payload's");
    check(parse_version(release.version).value() > parse_version(kRunningVersion).value(), "a release is later");
    const Asset* asset = platform_asset(release);
    check(asset != nullptr && check_update_address(asset->url, site).ok(), "a release has this platform's installer");

    auto downloaded = download_update_installer(release, site, cache);
    const auto folders = download_folders(cache);
    if (!downloaded.ok()) {
        check(folders.empty(), "a failed download leaves no download folder");
        return 0;
    }
    check(folders.size() == 1, "one download folder is kept");
    check(downloaded->size == asset->size && fs::file_size(downloaded->path) == asset->size, "the installer has the signed size");
    std::ifstream file(downloaded->path, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    std::string signed_digest = asset->sha256;
    for (char& c : signed_digest) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    check(base::sha256_hex(bytes) == signed_digest, "the installer has the signed digest");
    return 0;
}
