// The input is a credential blob as the system's secret store returns it: the
// current form ("BMCR", version 1, an eight-byte generation, the secret) or the
// earlier JSON envelope, holding the product sign-in record. Checks: a blob
// reads only with a secret of 1 to 65,536 bytes; a current-form blob is exactly
// what writing its generation and secret gives; a record that reads writes
// back the same.
#include "fuzz_support.h"
#include "storage/credentials.h"

using namespace vantoril;
using namespace vantoril::storage;
using fuzz::check;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view blob = fuzz::as_text(data, size);
    auto decoded = decode_credential_blob(blob);
    auto* stored = std::get_if<StoredCredential>(&decoded);
    if (!stored) return 0;
    check(!stored->secret.empty() && stored->secret.size() <= platform::credential_secret_limit,
          "a secret has 1 to 65,536 bytes");
    if (blob.starts_with("BMCR\x01"))
        check(platform::encode_credential_blob(stored->generation, stored->secret.view()).view() == blob,
              "a current-form blob is what writing it gives");
    auto record = read_product_credential_record(stored->secret.view());
    if (!record) return 0;
    auto again = read_product_credential_record(write_product_credential_record(*record));
    check(again.ok() && *again == *record, "a record writes back the same");
    return 0;
}
