/*
 * Finds image paths written in free text, turns such a path into a filesystem path, and checks or
 * reads the file it names. Finding and resolving work on text alone and open nothing; they may
 * return a path that is later refused. The refusals sit in check_local_media_file, which tests the
 * text before it touches the disk, and read_local_media_file runs that check itself before
 * reading.
 */
#include "storage/media_paths.h"

#include <algorithm>
#include <cerrno>
#include <cctype>

#include "base/text.h"
#include "base/utf8.h"
#include "platform/directory_files.h"
#include "platform/environment.h"

namespace vantoril::storage {
namespace {

// Characters that end an unquoted path. The set is that of skipped() plus the three quote
// characters, which the scanner handles on their own because they may open a quoted path.
bool ends_token(char32_t c) {
    switch (c) {
    case U'"': case U'\'': case U'`': case U'(': case U')': case U'<': case U'>': case U'[': case U']': case U'|':
        return true;
    default: return base::is_unicode_white_space(c);
    }
}

bool skipped(char32_t c) {
    switch (c) {
    case U'(': case U')': case U'<': case U'>': case U'[': case U']': case U'|': return true;
    default: return base::is_unicode_white_space(c);
    }
}

// Sentence punctuation is cut only from the end of a token, so "a.png," yields "a.png" while the
// dot inside stays.
bool trailing_punctuation(char32_t c) {
    return c == U'!' || c == U',' || c == U'.' || c == U':' || c == U';' || c == U'?';
}

// One decoded character with its byte offset.
struct Char {
    char32_t cp;
    std::size_t byte;
};

// Gives constant-time access by character while remembering where each one starts in bytes, since
// spans are counted in characters but the text is cut by bytes.
std::vector<Char> decode_all(std::string_view text) {
    std::vector<Char> out;
    for (std::size_t at = 0; at < text.size();) {
        const base::DecodedCodePoint d = base::decode_utf8(text, at);
        out.push_back({d.code_point, at});
        at += d.length;
    }
    return out;
}

// "://" counts anywhere in the text, not just after a leading scheme.
bool is_network_form(std::string_view s) {
    return s.starts_with("\\\\") || s.starts_with("//") || s.find("://") != std::string_view::npos;
}

// Requires a slash after the colon, so "C:/a.png" matches and "C:a.png" does not. The cast is
// needed because std::isalpha is undefined for negative char values.
bool is_drive_form(std::string_view s) {
    return s.size() >= 3 && std::isalpha(static_cast<unsigned char>(s[0])) && s[1] == ':' && (s[2] == '/' || s[2] == '\\');
}

}  // namespace

bool has_image_extension(std::string_view s) {
    const std::size_t dot = s.rfind('.');
    // A name made of the extension alone is no image: ".png" fails here and "dir/.png" on the next
    // line.
    if (dot == std::string_view::npos || dot == 0) return false;
    if (s[dot - 1] == '/' || s[dot - 1] == '\\') return false;
    if (s.find("://") != std::string_view::npos) return false;
    const std::string_view ext = s.substr(dot + 1);
    if (ext.empty()) return false;
    std::string lower(ext);
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
    return lower == "png" || lower == "jpg" || lower == "jpeg" || lower == "gif" || lower == "webp" || lower == "bmp";
}

// Returns half-open spans in characters, not bytes. In "é a.png" the path is span 2 to 7, although
// it occupies bytes 3 to 8. Quoted paths may contain spaces; unquoted ones end at white space,
// brackets, a bar or a quote.
std::vector<MediaPathSpan> find_image_paths(std::string_view text) {
    const std::vector<Char> chars = decode_all(text);
    const std::size_t n = chars.size();
    // An index equal to the character count stands for the end of the text, which has no entry in
    // `chars`.
    auto slice = [&](std::size_t from, std::size_t to) {
        const std::size_t b = from < n ? chars[from].byte : text.size();
        const std::size_t e = to < n ? chars[to].byte : text.size();
        return text.substr(b, e - b);
    };
    std::vector<MediaPathSpan> out;
    std::size_t i = 0;
    while (i < n) {
        const char32_t c = chars[i].cp;
        if (c == U'"' || c == U'\'' || c == U'`') {
            std::size_t close = i + 1;
            while (close < n && chars[close].cp != c && chars[close].cp != U'\n' && chars[close].cp != U'\r') ++close;
            if (close < n && chars[close].cp == c) {
                const std::string_view content = slice(i + 1, close);
                const bool edges_plain = close > i + 1 && !base::is_unicode_white_space(chars[i + 1].cp) &&
                                         !base::is_unicode_white_space(chars[close - 1].cp);
                if (edges_plain && has_image_extension(content)) {
                    out.push_back({i + 1, close, std::string(content)});
                    i = close + 1;
                    continue;
                }
            }
            // Only the quote itself is passed over, so the text behind it is still scanned as
            // plain tokens. In "it's a.png" the apostrophe has no partner, and a.png is found at 5
            // to 10.
            ++i;
            continue;
        }
        if (skipped(c)) {
            ++i;
            continue;
        }
        std::size_t end = i;
        while (end < n && !ends_token(chars[end].cp)) ++end;
        std::size_t trimmed = end;
        while (trimmed > i && trailing_punctuation(chars[trimmed - 1].cp)) --trimmed;
        const std::string_view token = slice(i, trimmed);
        if (trimmed > i && has_image_extension(token)) out.push_back({i, trimmed, std::string(token)});
        // Continues behind the untrimmed token, so the cut punctuation is not scanned again. The
        // maximum guarantees progress even if ends_token and skipped should ever come to disagree
        // about a character.
        i = std::max(end, i + 1);
    }
    return out;
}

std::filesystem::path resolve_media_path(std::string_view path, std::string_view base_folder) {
    const std::string_view s = base::trim_unicode_white_space(path);
    if (s.starts_with("~/")) {
        // With HOME unset or empty, "~/" has no special meaning and the path goes through the
        // rules below like any other relative one.
        if (auto home = platform::get_env("HOME"); home && !home->empty()) {
            std::string folder = *home;
            while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
            return std::filesystem::path(folder + "/" + std::string(s.substr(2)));
        }
    }
    // Paths here are Linux paths: "/mnt/<drive>/..." is an ordinary folder and a
    // WSL share cannot be a project folder, so an absolute path is kept and a
    // relative one joined with "/". Network and drive forms stay as written;
    // the media test refuses them.
    if (is_network_form(s) || is_drive_form(s) || s.starts_with("/")) return std::filesystem::path(std::string(s));
    // Base "/work/" and path "img/a.png" give "/work/img/a.png". With an empty base the path stays
    // relative and is refused later by check_media_text.
    std::string_view folder = base_folder;
    while (!folder.empty() && folder.back() == '/') folder.remove_suffix(1);
    if (folder.empty()) return std::filesystem::path(std::string(s));
    return std::filesystem::path(std::string(folder) + "/" + std::string(s));
}

namespace {

Result<void> check_media_text(const std::filesystem::path& path) {
    const std::string& text = path.native();
    // Network paths and URLs are never followed: refused before any lookup.
    if (is_network_form(text)) return fail("refused, no effect: network paths and URLs are not opened as media");
    if (is_drive_form(text) || !path.is_absolute())
        return fail("refused, no effect: the media path does not name a file on this computer");
    if (!has_image_extension(text)) return fail("refused, no effect: the path does not name an image file");
    if (!path.has_filename()) return fail("Image must be a regular file of at most 32 MiB");
    return {};
}

// The file's folder, opened with its links resolved; the file itself is
// then looked up in it without following a link.
Result<platform::UniqueFd> open_media_folder(const std::filesystem::path& path) {
    std::error_code ec;
    const std::filesystem::path folder = std::filesystem::canonical(path.parent_path(), ec);
    if (ec) return fail("Image not found: " + ec.message());
    return platform::open_directory_nofollow(folder);
}

}  // namespace

// The text is judged first, so a refused form causes no file access. The entry is examined without
// following a link, which means a symbolic link is not a regular file and is refused. A size of
// exactly kMediaFileLimit is accepted.
Result<void> check_local_media_file(const std::filesystem::path& path) {
    VANTORIL_TRY(check_media_text(path));
    const platform::UniqueFd folder = VANTORIL_TRY(open_media_folder(path));
    const platform::DirEntryStat st = VANTORIL_TRY(platform::stat_entry_nofollow(folder, path.filename().native()));
    if (st.kind == platform::DirEntryKind::missing) return fail("Image not found: " + path.native());
    if (st.kind != platform::DirEntryKind::regular || st.size > kMediaFileLimit)
        return fail("Image must be a regular file of at most 32 MiB");
    return {};
}

Result<std::string> read_local_media_file(const std::filesystem::path& path) {
    VANTORIL_TRY(check_local_media_file(path));
    const platform::UniqueFd folder = VANTORIL_TRY(open_media_folder(path));
    // Read without following a link and only as a regular file, so a swap
    // after the check cannot redirect the read.
    auto read = platform::read_file_at(folder, path.filename().native(), kMediaFileLimit);
    if (!read) return fail("Image could not be read: " + read.error());
    // The size is tested again because the file may have grown since the check.
    if (read->over_limit) return fail("Image must be a regular file of at most 32 MiB");
    return std::move(read->bytes);
}

}  // namespace vantoril::storage
