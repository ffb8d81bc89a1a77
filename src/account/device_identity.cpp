/*
 * Makes, checks, serialises and signs with an Ed25519 key pair. Generation and the upgrade of
 * version 1 documents both assemble the same fixed private key layout by hand; signing parses that
 * layout back, rebuilds the key from its seed and compares the public halves before it signs.
 * Parsed seeds and keys are views into the caller's document, so that buffer has to outlive them.
 * The last two functions build the text a request proof signs and the label that stands in for a
 * device id at enrollment.
 */
#include "account/device_identity.h"

#include <openssl/evp.h>
#include <openssl/crypto.h>

#include <algorithm>
#include <array>
#include <memory>
#include <span>

#include "account/sign_in_request.h"
#include "json/writer.h"

namespace vantoril::account {
namespace {

// Lets unique_ptr release the key through OpenSSL, so the early returns below need no cleanup of
// their own.
struct KeyFree {
    void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};
using Key = std::unique_ptr<EVP_PKEY, KeyFree>;

// RFC 5958 OneAsymmetricKey of an Ed25519 key, version 2, without attributes:
// SEQUENCE { INTEGER 1, SEQUENCE { OID 1.3.101.112 }, OCTET STRING { OCTET STRING seed }, [1] BIT STRING public }
constexpr std::array<std::uint8_t, 16> kDocumentHead = {0x30, 0x51, 0x02, 0x01, 0x01, 0x30, 0x05, 0x06,
                                                        0x03, 0x2b, 0x65, 0x70, 0x04, 0x22, 0x04, 0x20};
// 0x21 is length 33: one byte that counts unused bits, then the 32 key bytes. The 0x51 (81) in
// kDocumentHead covers this element too: 3 for the version, 7 for the algorithm, 36 for the
// wrapped seed and 35 here. A change to one part must change that length.
constexpr std::array<std::uint8_t, 3> kPublicKeyHead = {0x81, 0x21, 0x00};
constexpr std::array<std::uint8_t, 5> kEd25519Oid = {0x06, 0x03, 0x2b, 0x65, 0x70};

using Bytes = std::span<const std::uint8_t>;

// Reads DER elements one after another; lengths must be in their shortest form.
class DerReader {
public:
    explicit DerReader(Bytes bytes) : bytes_(bytes) {}
    bool done() const { return at_ == bytes_.size(); }
    bool next_is(std::uint8_t tag) const { return at_ < bytes_.size() && bytes_[at_] == tag; }
    // Gives the content of the next element and moves past it. On a wrong tag or a bad length at_
    // stays where it was, so a failed take consumes nothing.
    std::optional<Bytes> take(std::uint8_t tag) {
        if (!next_is(tag) || at_ + 1 >= bytes_.size()) return std::nullopt;
        std::size_t at = at_ + 2;
        std::size_t length = bytes_[at_ + 1];
        // Long forms that a shorter one could hold are refused. After 0x82, the bytes 0x01 0x2c
        // give 300, while 0x00 0xff (255) is refused because it fits the 0x81 form.
        if (length == 0x81) {
            if (at >= bytes_.size() || bytes_[at] < 0x80) return std::nullopt;
            length = bytes_[at++];
        } else if (length == 0x82) {
            if (at + 1 >= bytes_.size()) return std::nullopt;
            length = std::size_t{bytes_[at]} << 8 | bytes_[at + 1];
            at += 2;
            if (length < 0x100) return std::nullopt;
        } else if (length > 0x7f) {
            return std::nullopt;
        }
        // The checks above leave at no larger than the size, so this subtraction cannot wrap,
        // whatever length was read.
        if (length > bytes_.size() - at) return std::nullopt;
        at_ = at + length;
        return bytes_.subspan(at, length);
    }

private:
    Bytes bytes_;
    std::size_t at_ = 0;
};

struct KeyDocument {
    bool version_two = false;
    Bytes seed;                       // the 32-byte private key
    std::optional<Bytes> public_key;  // the embedded public key, 32 bytes (version 2 only)
};

// A document of an Ed25519 key: version 1, or version 2 carrying its public
// key; none otherwise. OpenSSL 3.0 reads and writes only version 1 (it
// refuses the public key field), so both forms are read here.
std::optional<KeyDocument> read_key_document(Bytes document) {
    DerReader outer(document);
    auto body = outer.take(0x30);
    // The outer sequence must span the whole input; bytes after it make the document unreadable.
    if (!body || !outer.done()) return std::nullopt;
    DerReader in(*body);
    auto version = in.take(0x02);
    if (!version || version->size() != 1 || (*version)[0] > 0x01) return std::nullopt;
    const bool version_two = (*version)[0] == 0x01;
    auto algorithm = in.take(0x30);
    if (!algorithm || !std::ranges::equal(*algorithm, kEd25519Oid)) return std::nullopt;
    auto wrapped = in.take(0x04);
    if (!wrapped) return std::nullopt;
    DerReader private_key(*wrapped);
    auto seed = private_key.take(0x04);
    if (!seed || seed->size() != 32 || !private_key.done()) return std::nullopt;
    // Absent attributes are fine, but present ones must be well formed, as the elements after them
    // are read from where they end.
    if (in.next_is(0xa0) && !in.take(0xa0)) return std::nullopt;  // attributes, not used
    if (!version_two) {
        if (!in.done()) return std::nullopt;
        return KeyDocument{false, *seed, std::nullopt};
    }
    auto public_key = in.take(0x81);
    // The first byte of a BIT STRING counts its unused bits and must be 0 for a whole-byte key;
    // subspan(1) then drops it, leaving 32 bytes.
    if (!public_key || public_key->size() != 33 || (*public_key)[0] != 0x00 || !in.done()) return std::nullopt;
    return KeyDocument{true, *seed, public_key->subspan(1)};
}

// Joins 16 + 32 + 3 + 32 = 83 bytes. The lengths inside the heads are fixed, so both arguments
// must be exactly 32 bytes; the callers check this first.
std::vector<std::uint8_t> version_two_document(Bytes seed, Bytes public_key) {
    std::vector<std::uint8_t> document(kDocumentHead.begin(), kDocumentHead.end());
    document.insert(document.end(), seed.begin(), seed.end());
    document.insert(document.end(), kPublicKeyHead.begin(), kPublicKeyHead.end());
    document.insert(document.end(), public_key.begin(), public_key.end());
    return document;
}

// The first call asks for the size and the second fills the buffer.
std::optional<std::vector<std::uint8_t>> raw_public(EVP_PKEY* key) {
    std::size_t size = 0;
    if (EVP_PKEY_get_raw_public_key(key, nullptr, &size) != 1) return std::nullopt;
    std::vector<std::uint8_t> out(size);
    if (EVP_PKEY_get_raw_public_key(key, out.data(), &size) != 1) return std::nullopt;
    return out;
}

// The private key of a version 2 document whose embedded public key is its own.
Key load_private(const std::vector<std::uint8_t>& document) {
    auto read = read_key_document(document);
    if (!read || !read->version_two) return nullptr;
    Key key(EVP_PKEY_new_raw_private_key(EVP_PKEY_ED25519, nullptr, read->seed.data(), read->seed.size()));
    if (!key) return nullptr;
    // Deriving the public key from the seed refuses a document that pairs one key's seed with
    // another key's public half. The embedded key is present here because version 2 was required
    // above.
    auto derived = raw_public(key.get());
    if (!derived || !std::ranges::equal(*derived, *read->public_key)) return nullptr;
    return key;
}

bool identifier_char(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
           c == ':' || c == '_';
}

}  // namespace

// The pointer argument selects the overload by type and is not read.
const json::RecordDesc& json_record(DeviceIdentityMaterial*) {
    using D = DeviceIdentityMaterial;
    static const json::FieldDesc fields[] = {
        json::field<&D::scheme>("scheme"),
        json::field<&D::public_key>("public_key"),
        json::field<&D::private_key>("private_key"),
    };
    static const json::RecordDesc desc{"struct DeviceIdentityMaterial", fields, true};  // unknown keys skipped
    return desc;
}

Result<DeviceIdentityMaterial> read_device_identity_material(std::string_view bytes) {
    // The stored secret is raw bytes (the binary blob form checks none), so its strings are checked as UTF-8.
    return json::read_record_from_bytes<DeviceIdentityMaterial>(bytes);
}

// The text holds the private key in readable form, so the caller has to wipe it after use.
std::string write_device_identity_material_json(const DeviceIdentityMaterial& identity) {
    return json::write_to_text(identity, json::TextForm::Compact);
}

bool device_identity_within_limits(const DeviceIdentityMaterial& d) {
    const auto key_ok = [](const std::vector<std::uint8_t>& k) { return !k.empty() && k.size() <= 16384; };
    return !d.scheme.empty() && d.scheme.size() <= 64 &&
           std::all_of(d.scheme.begin(), d.scheme.end(), identifier_char) && key_ok(d.public_key) &&
           key_ok(d.private_key);
}

ServiceResult<DeviceIdentityMaterial> generate_device_identity() {
    Key key(EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519"));
    if (!key) return ServiceFailure::InvalidResponse;
    auto pub = raw_public(key.get());
    if (!pub || pub->size() != 32) return ServiceFailure::InvalidResponse;
    std::array<std::uint8_t, 32> seed{};
    std::size_t seed_size = seed.size();
    if (EVP_PKEY_get_raw_private_key(key.get(), seed.data(), &seed_size) != 1 || seed_size != seed.size()) {
        // OPENSSL_cleanse is used because a plain fill of memory that is not read again may be
        // optimised away.
        OPENSSL_cleanse(seed.data(), seed.size());
        return ServiceFailure::InvalidResponse;
    }
    std::vector<std::uint8_t> document = version_two_document(seed, *pub);
    OPENSSL_cleanse(seed.data(), seed.size());
    // Reads the new document back the way signing will, so a key that could not sign later is not
    // handed out.
    if (!load_private(document)) {
        OPENSSL_cleanse(document.data(), document.size());
        return ServiceFailure::InvalidResponse;
    }
    return DeviceIdentityMaterial{std::string(kDeviceIdentityScheme), std::move(*pub), std::move(document)};
}

DeviceIdentityMaterial with_version_two_key(DeviceIdentityMaterial identity) {
    auto read = read_key_document(identity.private_key);
    // An unreadable document is returned as it came; signing refuses it later.
    if (!read || read->version_two) return identity;
    Key key(EVP_PKEY_new_raw_private_key(EVP_PKEY_ED25519, nullptr, read->seed.data(), read->seed.size()));
    if (!key) return identity;
    auto pub = raw_public(key.get());
    if (!pub || pub->size() != 32) return identity;
    // The seed is a view into identity.private_key, so the new document must be complete before
    // the old buffer is wiped and replaced.
    std::vector<std::uint8_t> document = version_two_document(read->seed, *pub);
    OPENSSL_cleanse(identity.private_key.data(), identity.private_key.size());
    identity.private_key = std::move(document);
    return identity;
}

std::optional<std::array<std::uint8_t, 64>> sign_with_device_identity(const DeviceIdentityMaterial& identity,
                                                                      std::string_view text) {
    if (identity.scheme != kDeviceIdentityScheme) return std::nullopt;
    Key key = load_private(identity.private_key);
    if (!key) return std::nullopt;
    auto pub = raw_public(key.get());
    // Ties the separately stored public key to the private one: the service knows the device by
    // the former, while the signature comes from the latter.
    if (!pub || pub->size() != 32 || *pub != identity.public_key) return std::nullopt;
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    std::array<std::uint8_t, 64> signature{};
    std::size_t size = signature.size();
    // Ed25519 does its own hashing, so no digest is named and the text is signed in one call. A
    // null ctx stops the chain at its first test.
    const bool ok = ctx && EVP_DigestSignInit(ctx, nullptr, nullptr, nullptr, key.get()) == 1 &&
                    EVP_DigestSign(ctx, signature.data(), &size, reinterpret_cast<const unsigned char*>(text.data()),
                                   text.size()) == 1 &&
                    size == 64;
    // Freed before the result is looked at, so success and failure both release it; a null context
    // is accepted.
    EVP_MD_CTX_free(ctx);
    if (!ok) return std::nullopt;
    return signature;
}

std::string build_device_proof_text(std::string_view method, std::string_view path, std::string_view body_digest,
                                    std::string_view token_digest, std::string_view device_id,
                                    std::uint64_t timestamp, std::string_view nonce) {
    // The label and seven lines follow one another with no line feed at the end. The digests are
    // raw bytes, so they are encoded to keep stray line feeds out of the text. Order and encoding
    // are part of what is signed.
    std::string out(kDeviceProofLabel);
    for (const std::string& line :
         {std::string(method), std::string(path), encode_base64url(body_digest), encode_base64url(token_digest),
          std::string(device_id), std::to_string(timestamp), std::string(nonce)}) {
        out += '\n';
        out += line;
    }
    return out;
}

std::string enrollment_device_label(const std::vector<std::uint8_t>& public_key) {
    return "enroll:" + encode_base64url(sha256_bytes(
                           std::string_view(reinterpret_cast<const char*>(public_key.data()), public_key.size())));
}

}  // namespace vantoril::account
