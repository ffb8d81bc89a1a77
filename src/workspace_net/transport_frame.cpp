/*
 * Turns one fragment into the bytes of a data-channel message and back. Both directions walk the
 * fields in the same fixed order, so a change to the layout has to be made in both. The payload
 * carries no length: it is whatever follows the fixed fields. Decoding compares the bytes left
 * with what it needs before it reads a field.
 */
#include "workspace_net/transport_frame.h"

#include "base/utf8.h"

namespace vantoril::workspace_net {
namespace {

// Most significant byte first: the value 258 in width 2 becomes the bytes 1 and 2.
void put_be(std::string& out, std::uint64_t value, int width) {
    for (int i = width - 1; i >= 0; --i) out += static_cast<char>((value >> (8 * i)) & 0xff);
}

// Checks no bounds; the caller has made sure that width bytes follow at. The unsigned cast keeps
// bytes from 0x80 up from being sign-extended over the higher ones.
std::uint64_t get_be(std::string_view in, std::size_t at, int width) {
    std::uint64_t v = 0;
    for (int i = 0; i < width; ++i) v = (v << 8) | static_cast<unsigned char>(in[at + i]);
    return v;
}

TransportError invalid_frame() { return TransportError::of(TransportError::Kind::InvalidFrame); }

}  // namespace

TransportResult<std::string> encode_transport_frame(const TransportFragment& f) {
    if (f.bytes.size() > kMaxFragmentBytes) return invalid_frame();
    std::string out;
    // Enough for the largest frame with 64-byte identifiers: 2 + 65 + 65 + 21 + 16384 = 16537
    // bytes.
    out.reserve(kMaxFrameBytes);
    put_be(out, f.protocol_version, 2);
    // Only the low byte of each length travels; identifiers never exceed 64 bytes.
    out += static_cast<char>(f.session_id.size() & 0xff);
    out += f.session_id;
    out += static_cast<char>(f.workspace_id.size() & 0xff);
    out += f.workspace_id;
    put_be(out, f.connection_epoch, 8);
    put_be(out, f.message_id, 8);
    out += static_cast<char>(f.lane);
    put_be(out, f.index, 2);
    put_be(out, f.count, 2);
    out += f.bytes;
    return out;
}

TransportResult<TransportFragment> decode_transport_frame(std::string_view in) {
    // At least three bytes, so that the session length at offset 2 can be read without another
    // check.
    if (in.size() > kMaxFrameBytes || in.size() <= 2) return invalid_frame();
    TransportFragment f;
    f.protocol_version = static_cast<std::uint16_t>(get_be(in, 0, 2));
    std::size_t at = 2;
    const std::size_t s = static_cast<unsigned char>(in[at++]);
    if (in.size() - at < s) return invalid_frame();
    f.session_id = std::string(in.substr(at, s));
    at += s;
    if (!is_identifier_text(f.session_id, 64)) return TransportError::of(invalid_identifier("session"));
    if (in.size() - at < 1) return invalid_frame();
    const std::size_t w = static_cast<unsigned char>(in[at++]);
    if (in.size() - at < w) return invalid_frame();
    const std::string_view workspace = in.substr(at, w);
    at += w;
    if (!base::is_valid_utf8(workspace)) return invalid_frame();
    auto checked = check_workspace_identifier(workspace);
    if (!checked) return TransportError::of(checked.error());
    f.workspace_id = std::move(checked.value());
    // The fixed fields take 8 + 8 + 1 + 2 + 2 = 21 bytes.
    if (in.size() - at < 21) return invalid_frame();
    f.connection_epoch = get_be(in, at, 8);
    f.message_id = get_be(in, at + 8, 8);
    const auto lane = static_cast<unsigned char>(in[at + 16]);
    if (lane > 1) return invalid_frame();
    f.lane = lane;
    f.index = static_cast<std::uint16_t>(get_be(in, at + 17, 2));
    f.count = static_cast<std::uint16_t>(get_be(in, at + 19, 2));
    at += 21;
    // The frame limit does not imply this one: one-byte identifiers leave room for 16544 - 27 =
    // 16517 payload bytes. An empty payload passes.
    if (in.size() - at > kMaxFragmentBytes) return invalid_frame();
    f.bytes = std::string(in.substr(at));
    return f;
}

}  // namespace vantoril::workspace_net
