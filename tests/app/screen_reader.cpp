/*
 * Opens one authenticated xcb connection and turns the window's current pixels into an RGBA image
 * on each read. The constructor finds the cookie, connects and asks about shared memory; read()
 * then looks up the window's size and pixel layout, fetches the raw rows and converts them. The
 * rows come through a shared segment where one can be attached, and otherwise in a plain reply
 * over the connection. The segment is kept between reads and replaced only when a larger one is
 * needed. A failed connection or request shows up as an empty image, not as an error.
 */
#include "screen_reader.h"

#include <X11/Xauth.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <xcb/shm.h>
#include <xcb/xcb.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string_view>

namespace vantoril::test {
namespace {

template <typename T>
struct FreeReply {
    // xcb hands out replies and errors allocated with malloc, and the caller must release them
    // with free, not delete.
    void operator()(T* reply) const { std::free(reply); }
};
template <typename T>
using Reply = std::unique_ptr<T, FreeReply<T>>;

// The display's cookie from the authority file, as xcb wants it.
struct Cookie {
    std::string name, data;
};

// Only the display number is compared, not the entry's host or family. ":99.0" and "localhost:99"
// both look for "99". Without a file or a matching entry the cookie stays empty.
Cookie read_cookie(const std::filesystem::path& authority, std::string_view display) {
    Cookie cookie;
    // The last colon is the one before the number, as the host part may hold colons of its own.
    const std::size_t colon = display.rfind(':');
    std::string number(colon == std::string_view::npos ? display : display.substr(colon + 1));
    if (const std::size_t dot = number.find('.'); dot != std::string::npos) number.resize(dot);
    std::FILE* file = std::fopen(authority.c_str(), "rb");
    if (!file) return cookie;
    while (Xauth* entry = XauReadAuth(file)) {
        const std::string entry_number(entry->number, entry->number_length);
        // The first matching entry wins. The loop still goes on to the end, and each entry read is
        // released below.
        if (cookie.name.empty() && entry_number == number) {
            cookie.name.assign(entry->name, entry->name_length);
            cookie.data.assign(entry->data, entry->data_length);
        }
        XauDisposeAuth(entry);
    }
    std::fclose(file);
    return cookie;
}

// The number of zero bits below the mask's lowest set bit: 0xff0000 gives 16. The test for a zero
// mask keeps the loop from running forever.
int shift_of(std::uint32_t mask) {
    int s = 0;
    while (mask && !(mask & 1)) mask >>= 1, ++s;
    return s;
}

}  // namespace

ScreenReader::ScreenReader(const std::string& display, const std::filesystem::path& authority, std::uint32_t window)
    : window_(window) {
    Cookie cookie = read_cookie(authority, display);
    // Points into the cookie's strings, so `cookie` must live until the connect call has returned.
    xcb_auth_info_t auth{static_cast<int>(cookie.name.size()), cookie.name.data(),
                         static_cast<int>(cookie.data.size()), cookie.data.data()};
    // With a null auth xcb looks for a cookie by itself. The connection returned is never null,
    // even on failure, so it has to be tested with xcb_connection_has_error and still be
    // disconnected.
    connection_ = xcb_connect_to_display_with_auth_info(display.c_str(), cookie.name.empty() ? nullptr : &auth, nullptr);
    if (xcb_connection_has_error(connection_)) return;
    Reply<xcb_shm_query_version_reply_t> shm(
        xcb_shm_query_version_reply(connection_, xcb_shm_query_version(connection_), nullptr));
    shm_ = shm != nullptr;
}

ScreenReader::~ScreenReader() {
    // Must come before the disconnect, because letting the segment go sends a request over the
    // connection.
    detach();
    if (connection_) xcb_disconnect(connection_);
}

// Makes sure a segment of at least `bytes` is mapped here and attached in the server. A larger one
// is reused, so a window that shrinks needs no new segment. After a failure nothing stays mapped,
// and the next read tries again.
bool ScreenReader::attach(std::size_t bytes) {
    if (shm_addr_ && shm_bytes_ >= bytes) return true;
    detach();
    shm_id_ = shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600);
    if (shm_id_ < 0) return false;
    shm_addr_ = shmat(shm_id_, nullptr, 0);
    // shmat reports failure as -1, not as null. The field is set back to null because attach() and
    // detach() take a non-null address to mean a live segment.
    if (shm_addr_ == reinterpret_cast<void*>(-1)) {
        shm_addr_ = nullptr;
        shmctl(shm_id_, IPC_RMID, nullptr);
        shm_id_ = -1;
        return false;
    }
    segment_ = xcb_generate_id(connection_);
    // The checked request waits for the server's answer, so the server has attached or refused
    // before the segment is marked for removal.
    Reply<xcb_generic_error_t> error(
        xcb_request_check(connection_, xcb_shm_attach_checked(connection_, segment_, shm_id_, 0)));
    // Marked for removal at once: the segment goes when both sides let go.
    shmctl(shm_id_, IPC_RMID, nullptr);
    // The server holds nothing here, so unmapping our side lets the segment, already marked,
    // disappear.
    if (error) {
        shmdt(shm_addr_);
        shm_addr_ = nullptr;
        shm_id_ = -1;
        return false;
    }
    shm_bytes_ = bytes;
    return true;
}

void ScreenReader::detach() {
    if (!shm_addr_) return;
    // On a broken connection there is no one to tell, but the mapping on this side is still
    // released below.
    if (connection_ && !xcb_connection_has_error(connection_)) {
        xcb_shm_detach(connection_, segment_);
        // xcb buffers requests, so without the flush the server might hold the old segment until
        // some later request.
        xcb_flush(connection_);
    }
    shmdt(shm_addr_);
    shm_addr_ = nullptr;
    shm_bytes_ = 0;
    shm_id_ = -1;
}

// Size and visual are asked for anew on each call, so a resized window is read at its new size.
// `image` is filled only after the pixels have arrived, which leaves it empty at every early
// return.
ui::RgbaImage ScreenReader::read() {
    ui::RgbaImage image;
    if (!connection_ || xcb_connection_has_error(connection_)) return image;
    Reply<xcb_get_geometry_reply_t> geometry(
        xcb_get_geometry_reply(connection_, xcb_get_geometry(connection_, window_), nullptr));
    Reply<xcb_get_window_attributes_reply_t> attributes(
        xcb_get_window_attributes_reply(connection_, xcb_get_window_attributes(connection_, window_), nullptr));
    if (!geometry || !attributes || geometry->width == 0 || geometry->height == 0) return image;
    const xcb_setup_t* setup = xcb_get_setup(connection_);
    // The pixel layout of the window's depth and the colour masks of its visual.
    int bits_per_pixel = 0, pad = 32;
    // Depth and storage differ: a window of depth 24 is commonly stored in 32 bits per pixel.
    for (auto f = xcb_setup_pixmap_formats_iterator(setup); f.rem; xcb_format_next(&f))
        if (f.data->depth == geometry->depth) bits_per_pixel = f.data->bits_per_pixel, pad = f.data->scanline_pad;
    std::uint32_t red_mask = 0, green_mask = 0, blue_mask = 0;
    // Visuals are listed per screen and depth, so all are searched for the window's own. If none
    // matches, the masks stay zero and the check below gives up.
    for (auto s = xcb_setup_roots_iterator(setup); s.rem; xcb_screen_next(&s))
        for (auto d = xcb_screen_allowed_depths_iterator(s.data); d.rem; xcb_depth_next(&d))
            for (auto v = xcb_depth_visuals_iterator(d.data); v.rem; xcb_visualtype_next(&v))
                if (v.data->visual_id == attributes->visual)
                    red_mask = v.data->red_mask, green_mask = v.data->green_mask, blue_mask = v.data->blue_mask;
    if ((bits_per_pixel != 32 && bits_per_pixel != 24) || !red_mask || !green_mask || !blue_mask) return image;
    const std::size_t width = geometry->width, height = geometry->height;
    // Bytes per row, rounded up to the server's padding. Five pixels of 24 bits with a pad of 32
    // are 120 bits, which become 4 units of 4 bytes: 16 bytes, not 15.
    const std::size_t line = ((width * bits_per_pixel + pad - 1) / pad) * (pad / 8);

    const std::uint8_t* data = nullptr;
    Reply<xcb_get_image_reply_t> plain;
    Reply<xcb_shm_get_image_reply_t> shared;
    if (shm_ && attach(line * height)) {
        shared.reset(xcb_shm_get_image_reply(
            connection_,
            xcb_shm_get_image(connection_, window_, 0, 0, geometry->width, geometry->height, ~0u,
                              XCB_IMAGE_FORMAT_Z_PIXMAP, segment_, 0),
            nullptr));
        // A failed shared request leaves `data` null, so the plain request below is tried in the
        // same read.
        if (shared) data = static_cast<const std::uint8_t*>(shm_addr_);
    }
    if (!data) {
        plain.reset(xcb_get_image_reply(connection_,
                                        xcb_get_image(connection_, XCB_IMAGE_FORMAT_Z_PIXMAP, window_, 0, 0,
                                                      geometry->width, geometry->height, ~0u),
                                        nullptr));
        // The conversion reads `line * height` bytes, so a shorter reply is refused rather than
        // read past its end.
        if (!plain || static_cast<std::size_t>(xcb_get_image_data_length(plain.get())) < line * height) return image;
        // Points into the reply, which `plain` must keep alive until the conversion is done.
        data = xcb_get_image_data(plain.get());
    }

    image.width = static_cast<int>(width);
    image.height = static_cast<int>(height);
    image.pixels.resize(width * height * 4);
    const bool msb = setup->image_byte_order == XCB_IMAGE_ORDER_MSB_FIRST;
    const std::size_t bytes = bits_per_pixel / 8;
    const int red_shift = shift_of(red_mask), green_shift = shift_of(green_mask), blue_shift = shift_of(blue_mask);
    std::uint8_t* out = image.pixels.data();
    for (std::size_t y = 0; y < height; ++y) {
        // Rows start `line` bytes apart, which skips the padding at their ends.
        const std::uint8_t* p = data + y * line;
        for (std::size_t x = 0; x < width; ++x, p += bytes, out += 4) {
            std::uint32_t v = 0;
            // Joins the bytes into the number that the masks apply to. Least significant byte
            // first, the bytes 30 20 10 00 (hex) become 0x00102030, and a red mask of 0xff0000
            // with shift 16 gives 0x10.
            if (!msb) v = p[0] | (p[1] << 8) | (p[2] << 16) | (bytes == 4 ? std::uint32_t{p[3]} << 24 : 0u);
            else if (bytes == 4) v = (std::uint32_t{p[0]} << 24) | (p[1] << 16) | (p[2] << 8) | p[3];
            else v = (std::uint32_t{p[0]} << 16) | (p[1] << 8) | p[2];
            out[0] = static_cast<std::uint8_t>((v & red_mask) >> red_shift);
            out[1] = static_cast<std::uint8_t>((v & green_mask) >> green_shift);
            out[2] = static_cast<std::uint8_t>((v & blue_mask) >> blue_shift);
            // The image is made opaque whatever the pixel's unused bits hold.
            out[3] = 255;
        }
    }
    return image;
}

}  // namespace vantoril::test
