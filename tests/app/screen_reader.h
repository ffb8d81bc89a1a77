#pragma once
// Reads a window of a virtual X server into an image in-process, over one
// connection kept for the window's life (shared memory where the server
// offers it), instead of a dump program started for every look.
#include <cstdint>
#include <filesystem>
#include <string>

#include "ui/image.h"

struct xcb_connection_t;

namespace vantoril::test {

class ScreenReader {
public:
    // `authority` is an Xauthority file holding the display's cookie.
    ScreenReader(const std::string& display, const std::filesystem::path& authority, std::uint32_t window);
    ~ScreenReader();
    ScreenReader(const ScreenReader&) = delete;
    ScreenReader& operator=(const ScreenReader&) = delete;

    // The window as it is now; empty when it cannot be read.
    ui::RgbaImage read();

private:
    bool attach(std::size_t bytes);
    void detach();

    xcb_connection_t* connection_ = nullptr;
    std::uint32_t window_ = 0;
    bool shm_ = false;
    std::uint32_t segment_ = 0;
    int shm_id_ = -1;
    void* shm_addr_ = nullptr;
    std::size_t shm_bytes_ = 0;
};

}  // namespace vantoril::test
