/*
 * Carries the toolkit's window settings between its memory and one file. load() reads and checks
 * the file before the first frame, save_if_changed() answers the toolkit's request to save, and
 * both that path and the exit path write through save(). They share written_, the bytes last
 * loaded or saved, so unchanged settings cost no write, and writable_, which turns saving off once
 * a bad file could not be moved aside.
 */
#include "ui/ui_memory.h"

#include <imgui.h>

#include <system_error>
#include <utility>

#include "base/utf8.h"
#include "platform/file_replacement.h"
#include "platform/regular_file.h"

namespace vantoril::ui {

namespace fs = std::filesystem;

UiMemory::UiMemory(fs::path file) : file_(std::move(file)) {}

Result<void> UiMemory::load() {
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr;  // the toolkit never writes a file of its own
    io.IniSavingRate = kUiMemorySavingRate;
    if (file_.empty()) return {};
    std::string why;
    auto read = platform::read_regular_file(file_, kUiMemoryLimit);
    if (!read) {
        // A missing file is an ordinary first run, so it is no failure, and saving stays on.
        if (read.code() == FailureCode::not_found) return {};
        why = read.error();
    } else if (read->over_limit) {
        why = "larger than 1 MiB";
    } else if (read->bytes.find('\0') != std::string::npos || !base::is_valid_utf8(read->bytes)) {
        why = "not text";
    } else {
        ImGui::LoadIniSettingsFromMemory(read->bytes.data(), read->bytes.size());
        written_ = std::move(read->bytes);
        return {};
    }
    fs::path aside = file_;
    aside += kUnreadableSuffix;
    std::error_code error;
    fs::rename(file_, aside, error);
    if (error) {
        // Left where it is, it is not written over either.
        writable_ = false;
        return fail("Window memory " + file_.string() + " was not read (" + why + ") and is left as it is: " +
                    error.message());
    }
    return fail("Window memory " + file_.string() + " was not read (" + why + "); it is kept as " + aside.string());
}

Result<void> UiMemory::save_if_changed() {
    ImGuiIO& io = ImGui::GetIO();
    if (!io.WantSaveIniSettings) return {};
    // The toolkit leaves clearing this flag to the program; left set, it would ask for a save
    // after every frame.
    io.WantSaveIniSettings = false;
    return save();
}

Result<void> UiMemory::save() {
    if (file_.empty() || !writable_) return {};
    std::size_t size = 0;
    const char* text = ImGui::SaveIniSettingsToMemory(&size);
    std::string bytes(text, size);
    if (bytes == written_) return {};
    if (auto made = platform::create_private_directories(file_.parent_path()); !made)
        return fail("Window memory was not saved: " + made.error());
    if (auto written = platform::write_file_replacing(file_, bytes); !written)
        return fail("Window memory was not saved: " + written.error());
    // Updated only after the write succeeded, so a failed write is tried again at the next save().
    written_ = std::move(bytes);
    return {};
}

}  // namespace vantoril::ui
