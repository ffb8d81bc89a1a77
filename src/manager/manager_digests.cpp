/*
 * Turns text into hexadecimal digests through the shared hash helpers, in one case after adding a
 * closing byte.
 */
#include "manager/manager_digests.h"

#include "base/digests.h"

namespace vantoril::manager {

std::string section_revision(std::string_view compact_text) {
    std::string bytes(compact_text);
    bytes += '\xFF';
    return base::hex16(base::siphash13(bytes));
}

std::string fnv1a_hex_digest_of_text(std::string_view text) { return base::fnv1a_hex_digest(text); }

}  // namespace vantoril::manager
