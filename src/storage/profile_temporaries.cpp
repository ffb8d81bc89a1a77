#include <string>
#include <string_view>

#include "platform/directory_files.h"
#include "platform/file_replacement.h"
#include "storage/profile.h"

namespace vantoril::storage {
namespace {

// More names than a folder of the program's ever holds; past it the rest waits for the next start.
constexpr std::size_t kNamesPerFolder = 100000;

bool all_of(std::string_view text, bool (*accept)(char)) {
    for (char c : text)
        if (!accept(c)) return false;
    return true;
}

bool is_lower_hex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }
bool is_base64url(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
}

// A temporary file of a writer the program had before: `head`, `length`
// random characters that `accept` takes, then `tail`.
struct EarlierName {
    std::string_view head;
    std::size_t length;
    bool (*accept)(char);
    std::string_view tail;

    bool matches(std::string_view name) const {
        return name.size() == head.size() + length + tail.size() && name.starts_with(head) && name.ends_with(tail) &&
               all_of(name.substr(head.size(), length), accept);
    }
};
// Eight random bytes in base64url beside the discovery journal.
constexpr EarlierName kEarlierJournal{"workspace-discovery.json.", 11, is_base64url, ".tmp"};
// Eight random bytes in hexadecimal beside a provider package's "active-version".
constexpr EarlierName kEarlierVersion{".active-version.", 16, is_lower_hex, ".tmp"};

void sweep(const platform::UniqueFd& dir, const EarlierName* earlier) {
    auto found = platform::list_directory_names(dir, kNamesPerFolder, [earlier](std::string_view name) {
        return platform::is_temporary_name(name) || (earlier && earlier->matches(name));
    });
    if (!found) return;
    for (const std::string& name : found->names) {
        // The writers leave regular files only; a folder or link of that name is someone else's.
        auto entry = platform::stat_entry_nofollow(dir, name);
        if (entry && entry->kind == platform::DirEntryKind::regular) (void)platform::remove_file_at(dir, name);
    }
}

}  // namespace

void remove_program_temporaries(const ProgramDirectories& dirs) {
    if (auto config = platform::open_directory_nofollow(dirs.config)) sweep(*config, &kEarlierJournal);
    auto data = platform::open_directory_nofollow(dirs.local_data);
    if (!data) return;
    if (auto dictation = platform::open_subdirectory_nofollow(*data, kDictationFolder)) sweep(*dictation, nullptr);
    auto providers = platform::open_subdirectory_nofollow(*data, kProviderStorageFolder);
    if (!providers) return;
    // One folder per managed provider package, each with its "active-version".
    auto packages = platform::list_directory_names(*providers, kNamesPerFolder, [](std::string_view) { return true; });
    if (!packages) return;
    for (const std::string& name : packages->names)
        if (auto package = platform::open_subdirectory_nofollow(*providers, name)) sweep(*package, &kEarlierVersion);
}

}  // namespace vantoril::storage
