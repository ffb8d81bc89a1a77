#pragma once
// The toolkit's memory of its windows (positions, sizes, collapsed states and
// table columns), kept in one file of the program's own folder and never in
// the working folder.
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "base/result.h"

namespace vantoril::ui {

// Saves at most this often while windows change; the rest is saved at exit.
inline constexpr float kUiMemorySavingRate = 30.0f;
// A larger file is not the toolkit's.
inline constexpr std::uint64_t kUiMemoryLimit = 1024 * 1024;
// An unreadable file is renamed to its name with this added, and the run starts without memory.
inline constexpr std::string_view kUnreadableSuffix = ".unreadable";

// Bound to the current toolkit context.
class UiMemory {
public:
    // An empty path keeps nothing.
    explicit UiMemory(std::filesystem::path file);

    // Before the first frame: hands the stored memory to the toolkit and sets
    // its saving rate. A file that cannot be read is kept aside, never fatal;
    // the failure names the file and why, for the log.
    Result<void> load();
    // After a frame: writes the file whole when the toolkit says its memory changed.
    Result<void> save_if_changed();
    // At exit: writes the file whole when it would hold something new.
    Result<void> save();

private:
    std::filesystem::path file_;
    std::string written_;   // what the file holds, as far as this run knows
    bool writable_ = true;  // false while an unreadable file could not be moved aside
};

}  // namespace vantoril::ui
