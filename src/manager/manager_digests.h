#pragma once
// Digests of the manager's own records.
#include <string>
#include <string_view>

namespace vantoril::manager {

// Revision of an inspected section: SipHash-1-3 over the compact text followed by
// the byte 0xFF, as 16 hexadecimal digits.
std::string section_revision(std::string_view compact_text);

// 64-bit FNV-1a of the text's bytes as 16 lower-case hexadecimal digits: the
// feedback revision of a review's rationale.
std::string fnv1a_hex_digest_of_text(std::string_view text);

}  // namespace vantoril::manager
