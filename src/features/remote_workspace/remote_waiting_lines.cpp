/*
 * Stores the line writes that still lack a final receipt as one versioned JSON file. A caller
 * loads the whole set, changes it through set_waiting_line and saves it whole again. Loading and
 * saving apply the same version, count and size limits, so a set that breaks them is refused on
 * either side.
 */
#include "features/remote_workspace/remote_waiting_lines.h"

#include <algorithm>

#include "json/record.h"
#include "json/writer.h"
#include "platform/file_replacement.h"
#include "platform/regular_file.h"
#include "storage/profile.h"

namespace vantoril::window {

// The unnamed pointer only selects the overload. The strings are the keys in the saved file, so
// renaming one changes the file format.
const json::RecordDesc& json_record(WaitingLine*) {
    using R = WaitingLine;
    static const json::FieldDesc fields[] = {json::field<&R::workspace>("workspace"),
                                             json::field<&R::terminal>("terminal"),
                                             json::field<&R::command>("command"), json::field<&R::line>("line")};
    static const json::RecordDesc desc{"struct WaitingLine", fields};
    return desc;
}

const json::RecordDesc& json_record(WaitingLines*) {
    using R = WaitingLines;
    static const json::FieldDesc fields[] = {json::field<&R::version>("version"), json::defaulted<&R::lines>("lines")};
    static const json::RecordDesc desc{"struct WaitingLines", fields};
    return desc;
}

namespace {

constexpr std::string_view kUnreadable = "Remote waiting lines file is unreadable";

Result<void> validate(const WaitingLines& lines) {
    if (lines.version != 1) return fail(std::string(kUnreadable) + ": unsupported version");
    if (lines.lines.size() > kWaitingLinesLimit) return fail("Too many remote lines wait for the host's receipt");
    return {};
}

}  // namespace

std::optional<std::filesystem::path> waiting_lines_path() {
    const auto dirs = storage::resolve_program_directories();
    // With an empty folder the join would give a bare file name, which resolves against the
    // current directory.
    if (!dirs || dirs->config.empty()) return std::nullopt;
    return dirs->config / "remote-waiting-lines.json";
}

Result<WaitingLines> load_waiting_lines(const std::filesystem::path& path) {
    auto file = platform::read_regular_file(path, kWaitingLinesFileLimit);
    if (!file) {
        // Only a missing file counts as an empty set. Other failures must reach the caller,
        // because saving after a false "empty" would replace the lines still on disk.
        if (file.code() == FailureCode::not_found) return WaitingLines{};
        return file.failure();
    }
    if (file->over_limit) return fail(std::string(kUnreadable) + ": over 4 MiB");
    auto lines = json::read_record_from_bytes<WaitingLines>(file->bytes);
    if (!lines) return fail(std::string(kUnreadable) + ": " + lines.error());
    VANTORIL_TRY(validate(lines.value()));
    return lines;
}

Result<void> save_waiting_lines(const std::filesystem::path& path, const WaitingLines& lines) {
    VANTORIL_TRY(validate(lines));
    const std::string text = json::write_to_text(lines, json::TextForm::Pretty);
    // The count limit does not bound the size, since a line's length is not checked here. This
    // measures the indented text as it will be written, the same bytes that load_waiting_lines
    // limits.
    if (text.size() > kWaitingLinesFileLimit) return fail("Remote waiting lines exceed 4 MiB");
    const std::filesystem::path parent = path.parent_path();
    if (parent.empty() || !path.has_filename()) return fail("Invalid remote waiting lines path");
    VANTORIL_TRY(platform::create_private_directories(parent));
    return platform::write_file_replacing(path, text);
}

void set_waiting_line(WaitingLines& lines, const std::string& workspace, std::uint64_t terminal,
                      const std::string& command, const std::string& line) {
    // Removing before adding keeps at most one line for each pair of workspace and terminal; a
    // replaced line moves to the end of the list.
    std::erase_if(lines.lines, [&](const WaitingLine& w) { return w.workspace == workspace && w.terminal == terminal; });
    if (!command.empty()) lines.lines.push_back({workspace, terminal, command, line});
}

}  // namespace vantoril::window
