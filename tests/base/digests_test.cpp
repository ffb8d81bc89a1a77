/*
 * Compares the hash functions with fixed digests, so a change to their output fails here. It also
 * checks that SHA-256 gives the same result for a whole buffer as for one fed in pieces, and that
 * zero bytes inside an input count.
 */
#include <gtest/gtest.h>

#include <string>

#include "base/digests.h"
#include "base/sha256.h"

namespace vantoril::base {
namespace {

TEST(Digests, Fnv1a64) {
    struct Case {
        const char* input;
        const char* hex;
    };
    for (auto c : {Case{"", "cbf29ce484222325"}, Case{"a", "af63dc4c8601ec8c"}, Case{"foobar", "85944171f73967e8"}}) {
        EXPECT_EQ(fnv1a_hex_digest(c.input), c.hex) << c.input;
    }
    EXPECT_EQ(hex16(0), "0000000000000000");
    // Small values are padded with zeros to 16 lowercase digits.
    EXPECT_EQ(hex16(0xABC), "0000000000000abc");
}

TEST(Digests, Sha256) {
    EXPECT_EQ(sha256_hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(sha256_hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    // The raw digest covers the whole buffer, embedded zero bytes included.
    const std::string two_block = "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq";
    EXPECT_EQ(hex_of(sha256_bytes(two_block)), "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1");
    // The length is given because a plain literal would end at the zero byte.
    EXPECT_EQ(hex_of(sha256_bytes(std::string("a\0b", 3))), sha256_hex(std::string("a\0b", 3)));
    EXPECT_NE(sha256_bytes(std::string("a\0b", 3)), sha256_bytes("a"));
}

TEST(Digests, Sha256FedInPiecesEqualsTheWholeBuffer) {
    const std::string two_block = "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq";
    // The text is 56 bytes, so 0 and the full size make one update empty, and 55 leaves one byte
    // for the second. Its padding needs 9 more bytes, which spills into a second 64-byte block.
    for (std::size_t split : {std::size_t{0}, std::size_t{1}, std::size_t{55}, two_block.size()}) {
        Sha256 digest;
        digest.update(std::string_view(two_block).substr(0, split));
        digest.update(std::string_view(two_block).substr(split));
        EXPECT_EQ(hex_of(digest.finish()), "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1") << split;
    }
    Sha256 empty;
    EXPECT_EQ(hex_of(empty.finish()), sha256_hex(""));
}

TEST(Digests, SipHash) {
    // SipHash-2-4 reference vectors: key 00..0f, messages 00..(n-1).
    const std::uint64_t k0 = 0x0706050403020100ULL, k1 = 0x0f0e0d0c0b0a0908ULL;
    std::string fifteen;
    for (int i = 0; i < 15; ++i) fifteen += static_cast<char>(i);
    // The 2 and 4 are the compression and finalisation rounds.
    EXPECT_EQ(siphash(k0, k1, 2, 4, ""), 0x726fdb47dd0e0e31ULL);
    EXPECT_EQ(siphash(k0, k1, 2, 4, fifteen), 0xa129ca6149be45e5ULL);
    // SipHash-1-3 with both keys zero.
    struct Case {
        std::string input;
        const char* hex;
    };
    // The lengths 3, 11, 15 and 8 cover inputs with and without a partial last 8-byte word.
    for (const auto& c : {Case{"abc", "c03bc3a0042630f2"}, Case{"hello world", "b1b1f2e707e4ac8a"},
                          Case{fifteen, "f30eb725bb91c9ea"}, Case{"xxxxxxxx", "be6e37f7534339a0"}}) {
        EXPECT_EQ(hex16(siphash13(c.input)), c.hex) << c.input;
    }
}

}  // namespace
}  // namespace vantoril::base
