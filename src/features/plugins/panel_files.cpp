/*
 * Reads the files that a view's blocks name from inside a workspace folder and puts their content
 * into the view. A path is cut to components beneath the canonical root, checked one component at
 * a time, then opened beneath that root and read up to a limit. One pass swaps file blocks for an
 * optional heading and a content or status block; the other puts base64 data into image blocks.
 * Both change the view in place, and a file that cannot be read ends as text in the view, not as a
 * failure of the pass.
 */
#include "features/plugins/panel_files.h"

#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <system_error>
#include <utility>
#include <variant>

#include "base/text.h"
#include "base/utf8.h"
#include "json/text_reader.h"
#include "json/writer.h"
#include "platform/beneath_open.h"

namespace vantoril::plugins {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t kMiB = 1024 * 1024;
constexpr std::size_t kMaxExpandDepth = 2;  // the deepest list that normalisation keeps

// `normal` (absolute, lexically normal) relative to `base`, when it lies within it.
std::optional<fs::path> relative_within(const fs::path& normal, const fs::path& base) {
    // Compared by whole components, so "/ws/a" against "/w" gives "../ws/a" and is outside. The
    // base itself gives ".", which passes.
    const fs::path rel = normal.lexically_relative(base);
    if (rel.empty()) return std::nullopt;
    if (*rel.begin() == "..") return std::nullopt;
    return rel;
}

// The path named by a block as components beneath the canonical root; none when it
// leaves the workspace. An empty list names the root itself.
std::optional<std::vector<fs::path>> components_beneath(const fs::path& root, const fs::path& canonical_root,
                                                        std::string_view path) {
    const fs::path requested = fs::path(std::string(path)).lexically_normal();
    fs::path rel;
    if (requested.is_absolute()) {
        auto within = relative_within(requested, canonical_root);
        // An absolute path may be spelled through a link that leads to the root. With root
        // "/home/w" linked to "/data/w", "/home/w/a.txt" fails against the canonical form and
        // matches here as "a.txt".
        if (!within) within = relative_within(requested, fs::absolute(root).lexically_normal());
        if (!within) return std::nullopt;
        rel = *within;
    } else {
        // Normalising has folded the inner "..", so one that leaves the folder stands first:
        // "a/../../b" is "../b" by now, while "a/../b" is plain "b".
        if (!requested.empty() && *requested.begin() == "..") return std::nullopt;
        rel = requested;
    }
    std::vector<fs::path> parts;
    for (const auto& part : rel)
        if (!part.empty() && part != ".") parts.push_back(part);
    return parts;
}

// Looks at each component without following links, for the reason a path cannot be
// used; the open beneath the root is what keeps the read inside.
Result<void> check_components(const fs::path& canonical_root, const std::vector<fs::path>& parts,
                              bool wants_directory) {
    fs::path at = canonical_root;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        at /= parts[i];
        std::error_code ec;
        const fs::file_status st = fs::symlink_status(at, ec);
        // Asked before `ec`, since a missing entry can set both and would then give the system's
        // text in place of the fixed one.
        if (st.type() == fs::file_type::not_found) return fail("not found");
        if (ec) return fail(io_error_text(ec));
        if (fs::is_symlink(st)) return fail("not a file");
        const bool last = i + 1 == parts.size();
        // A plain file has no entries below it and takes no slash after it, so "a.txt/b" and
        // "a.txt/" are both "not found". A directory named without a slash is left to the later
        // steps.
        if ((!last || wants_directory) && !fs::is_directory(st)) return fail("not found");
    }
    return {};
}

Result<std::string> read_bounded(int fd, std::size_t limit) {
    struct stat st{};
    if (::fstat(fd, &st) != 0) return fail(io_error_text(std::error_code(errno, std::system_category())));
    if (!S_ISREG(st.st_mode)) return fail("not a file");
    const std::string too_large = "larger than " + std::to_string(limit / kMiB) + " MiB";
    if (static_cast<std::uint64_t>(st.st_size) > limit) return fail(too_large);
    // The size may change after it was measured: never more than limit + 1 bytes.
    std::string bytes(static_cast<std::size_t>(st.st_size) + 1, '\0');
    // The spare byte leaves room for the read that returns 0: a 10 byte file gets an 11 byte
    // buffer and need not grow.
    std::size_t got = 0;
    for (;;) {
        // A full buffer has to grow first, because a read of zero bytes returns 0 and would pass
        // for the end of the file. Sizes go from n to 2n + 1, such as 11 to 23, capped at limit +
        // 1; a buffer full at that cap proves the file too large.
        if (got == bytes.size()) {
            if (bytes.size() > limit) break;
            bytes.resize(std::min(limit + 1, bytes.size() * 2 + 1));
        }
        const ssize_t n = ::read(fd, bytes.data() + got, bytes.size() - got);
        if (n < 0) {
            if (errno == EINTR) continue;
            return fail(io_error_text(std::error_code(errno, std::system_category())));
        }
        if (n == 0) break;
        got += static_cast<std::size_t>(n);
    }
    if (got > limit) return fail(too_large);
    bytes.resize(got);
    return bytes;
}

enum class Treatment { Markdown, Text, Code, Json, Csv, Image };

// A kind given by the block wins over the extension, so "csv" makes a table of "data.txt". With an
// empty kind or "auto", "README.MD" gives "md" and so Markdown.
Treatment treatment_of(const FileBlock& file) {
    if (file.kind.empty() || file.kind == "auto") {
        if (!base::is_valid_utf8(file.path)) return Treatment::Code;
        std::string ext = fs::path(file.path).extension().string();
        if (ext.empty()) return Treatment::Code;
        ext = base::ascii_lower(std::string_view(ext).substr(1));
        if (ext == "md" || ext == "markdown") return Treatment::Markdown;
        if (ext == "csv") return Treatment::Csv;
        if (ext == "png" || ext == "jpg" || ext == "jpeg") return Treatment::Image;
        if (ext == "json") return Treatment::Json;
        if (ext == "txt" || ext == "log") return Treatment::Text;
        return Treatment::Code;
    }
    if (file.kind == "image") return Treatment::Image;
    if (file.kind == "csv") return Treatment::Csv;
    if (file.kind == "json") return Treatment::Json;
    if (file.kind == "text") return Treatment::Text;
    if (file.kind == "markdown") return Treatment::Markdown;
    return Treatment::Code;
}

// The first line that is not blank gives the columns, the others one row each: "a,b\r\n\n1,2"
// gives columns a and b and one row 1, 2. Rows keep their own cell count, whatever the header's.
TableBlock csv_table(std::string_view text) {
    TableBlock table;
    bool header = true;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (base::is_blank(line)) continue;
        if (header) {
            table.columns = split_csv_line(line);
            header = false;
        } else {
            table.rows.push_back(Row{split_csv_line(line), std::nullopt, {}});
        }
    }
    return table;
}

Block content_block(const FileBlock& file, std::string bytes) {
    const Treatment treatment = treatment_of(file);
    // Returns before the UTF-8 repair below, which would alter binary bytes.
    if (treatment == Treatment::Image) return Block{ImageBlock{file.path, encode_base64(bytes), file.path, std::nullopt}};
    std::string text = json::lossy_utf8(bytes);
    switch (treatment) {
        case Treatment::Markdown: return Block{MarkdownBlock{std::move(text)}};
        case Treatment::Text: return Block{TextBlock{std::move(text), {}, false, {}}};
        case Treatment::Csv: return Block{csv_table(text)};
        case Treatment::Json:
            // Text that does not parse is kept as it is and shown like code.
            if (auto parsed = json::parse(text)) text = json::write_pretty(*parsed);
            break;
        default: break;
    }
    return Block{TextBlock{std::move(text), "small", true, {}}};
}

void expand_list(std::vector<Block>& blocks, const fs::path& root, std::size_t depth) {
    for (std::size_t i = 0; i < blocks.size();) {
        if (const auto* file = std::get_if<FileBlock>(&blocks[i].value)) {
            // Built before the erase, because `file` points into the block that is erased.
            std::vector<Block> shown = expand_file_block(root, *file);
            blocks.erase(blocks.begin() + static_cast<std::ptrdiff_t>(i));
            blocks.insert(blocks.begin() + static_cast<std::ptrdiff_t>(i), std::make_move_iterator(shown.begin()),
                          std::make_move_iterator(shown.end()));
            // Steps over the new blocks, two with a title and one without, so they are not looked
            // at again.
            i += shown.size();
            continue;
        }
        // The view's list is depth 0, a card in it 1, a card in that card 2. Containers met at
        // depth 2 are not entered and keep their file blocks.
        if (depth < kMaxExpandDepth) {
            if (auto* card = std::get_if<CardBlock>(&blocks[i].value)) {
                expand_list(card->blocks, root, depth + 1);
            } else if (auto* columns = std::get_if<ColumnsBlock>(&blocks[i].value)) {
                for (auto& column : columns->columns) expand_list(column, root, depth + 1);
            }
        }
        ++i;
    }
}

void load_images(std::vector<Block>& blocks, const fs::path& root) {
    for (Block& block : blocks) {
        if (auto* image = std::get_if<ImageBlock>(&block.value)) {
            // Data already present wins over the path, so an image that content_block has filled
            // is not read twice.
            if (image->path.empty() || !image->data.empty()) continue;
            auto bytes = read_workspace_file(root, image->path);
            if (bytes) {
                image->data = encode_base64(*bytes);
            } else {
                // The alt is trimmed before the reason joins it, so " Logo " reads
                // "Logo (image unavailable: …)" with one space.
                const std::string alt = std::string(base::trim_unicode_white_space(image->alt)) +
                                        " (image unavailable: " + bytes.error() + ")";
                // Trimmed again for a blank alt, where the text begins with the space before the
                // bracket.
                image->alt = std::string(base::trim_unicode_white_space(alt));
            }
        } else if (auto* card = std::get_if<CardBlock>(&block.value)) {
            load_images(card->blocks, root);
        } else if (auto* columns = std::get_if<ColumnsBlock>(&block.value)) {
            for (auto& column : columns->columns) load_images(column, root);
        }
    }
}

bool skipped_in_base64(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; }

}  // namespace

std::string io_error_text(const std::error_code& error) { return error.message(); }

// Unlike a path made canonical first, no link on the way is followed, even one
// that stays inside: a link swapped in after the check could lead the read out.
Result<std::string> read_workspace_file(const fs::path& root, std::string_view path, std::size_t limit) {
    std::error_code ec;
    const fs::path canonical_root = fs::canonical(root, ec);
    if (ec) return fail(io_error_text(ec));
    auto parts = components_beneath(root, canonical_root, path);
    if (!parts) return fail("outside the workspace");
    if (parts->empty()) return fail("not a file");
    // Taken from the raw path, since the component list has lost the trailing slash.
    const bool wants_directory = !path.empty() && path.back() == '/';
    VANTORIL_TRY(check_components(canonical_root, *parts, wants_directory));
    fs::path relative;
    for (const auto& part : *parts) relative /= part;
    auto fd = platform::open_file_beneath(canonical_root, relative);
    // A link put in place after check_components is met by the open, and gets the same words as
    // one found by the check.
    if (!fd) return fail(fd.code() == FailureCode::link_on_path ? "not a file" : fd.error());
    return read_bounded(fd->get(), limit);
}

// The heading comes first even when the read fails, so the title stands above the reason, such as
// "notes.md: not found".
std::vector<Block> expand_file_block(const fs::path& root, const FileBlock& file) {
    std::vector<Block> out;
    if (!file.title.empty()) out.push_back(Block{HeadingBlock{file.title, {}}});
    auto bytes = read_workspace_file(root, file.path);
    if (!bytes) {
        out.push_back(Block{StatusBlock{file.path + ": " + bytes.error(), "error"}});
        return out;
    }
    out.push_back(content_block(file, std::move(*bytes)));
    return out;
}

void expand_file_blocks(View& view, const fs::path& root) { expand_list(view.blocks, root, 0); }

void load_image_files(View& view, const fs::path& root) { load_images(view.blocks, root); }

std::string encode_base64(std::string_view bytes) {
    // Whole groups per call, so only the last call pads.
    constexpr std::size_t kChunk = 3 * 4096;
    std::string out;
    out.reserve((bytes.size() + 2) / 3 * 4 + 1);
    // EVP_EncodeBlock ends its output with a NUL, hence the extra byte; the length it returns
    // leaves the NUL out. A full chunk of 12288 bytes gives 16384 characters.
    unsigned char buffer[kChunk / 3 * 4 + 1];
    for (std::size_t at = 0; at < bytes.size(); at += kChunk) {
        const std::size_t n = std::min(kChunk, bytes.size() - at);
        const int written = EVP_EncodeBlock(buffer, reinterpret_cast<const unsigned char*>(bytes.data() + at),
                                            static_cast<int>(n));
        out.append(reinterpret_cast<const char*>(buffer), static_cast<std::size_t>(written));
    }
    return out;
}

std::optional<std::string> decode_base64(std::string_view text) {
    std::string clean;
    clean.reserve(text.size());
    for (char c : text)
        if (!skipped_in_base64(c)) clean.push_back(c);
    if (clean.size() % 4 != 0) return std::nullopt;
    std::string out;
    out.reserve(clean.size() / 4 * 3);
    for (std::size_t at = 0; at < clean.size(); at += 4) {
        const char* g = clean.data() + at;
        int pad = 0;
        // The pad count is the number of bytes missing from the group. "TWE=" has one: digits 19,
        // 22 and 4 make v 0x4D6100, of which the first two bytes, "Ma", are kept.
        if (g[3] == '=') pad = g[2] == '=' ? 2 : 1;
        int d[4] = {base::base64_digit(g[0]), base::base64_digit(g[1]), 0, 0};
        if (d[0] < 0 || d[1] < 0) return std::nullopt;
        for (int k = 2; k < 4 - pad; ++k) {
            d[k] = base::base64_digit(g[k]);
            if (d[k] < 0) return std::nullopt;
        }
        const unsigned v = (static_cast<unsigned>(d[0]) << 18) | (static_cast<unsigned>(d[1]) << 12) |
                           (static_cast<unsigned>(d[2]) << 6) | static_cast<unsigned>(d[3]);
        out.push_back(static_cast<char>(v >> 16));
        if (pad < 2) out.push_back(static_cast<char>((v >> 8) & 0xFF));
        if (pad < 1) out.push_back(static_cast<char>(v & 0xFF));
    }
    return out;
}

// One cell exists from the start, so an empty line gives one empty cell and "a," gives two. A
// quote may open inside a cell, and one left open runs to the end of the line, commas included.
std::vector<std::string> split_csv_line(std::string_view line) {
    std::vector<std::string> cells(1);
    bool quoted = false;
    for (std::size_t i = 0; i < line.size(); ++i) {
        const char c = line[i];
        if (quoted && c == '"') {
            if (i + 1 < line.size() && line[i + 1] == '"') {
                cells.back().push_back('"');
                // Skips the second quote of the pair, which would otherwise end the quoted part:
                // "x ""y"", z",2 gives the cells x "y", z and 2.
                ++i;
            } else {
                quoted = false;
            }
        } else if (!quoted && c == '"') {
            quoted = true;
        } else if (!quoted && c == ',') {
            cells.emplace_back();
        } else {
            cells.back().push_back(c);
        }
    }
    return cells;
}

}  // namespace vantoril::plugins
