/*
 * Reads one local image for a tool call, confines its path to the workspace or the preview folder,
 * and answers with a JSON object that holds a base64 JPEG and its sizes. start_image_read claims
 * one of two process-wide slots and hands run_image_read to a thread starter; the worker runs the
 * tool, replies, and then gives the slot back. build_remote_image_preview is a separate way in for
 * a viewer: it takes a path already resolved, uses no slot, and puts a failure inside its record.
 * Both ways share the JPEG fitting and the base64 encoder.
 */
#include "tools/handlers/image_read.h"

#include <pthread.h>

#include <memory>
#include <system_error>
#include <thread>

#include "base/text.h"
#include "json/record.h"
#include "platform/beneath_open.h"
#include "platform/environment.h"
#include "tools/handlers/image_fit.h"
#include "tools/tool_bridge.h"
#include "workspace_net/remote_documents.h"

namespace vantoril::tools::handlers {

namespace fs = std::filesystem;
using json::Object;
using json::Value;

namespace {

// A function rather than a plain constant, because json::defaulted takes the default as a
// function's address.
std::uint32_t default_side() { return kReadImageDefaultSide; }

}  // namespace

const json::RecordDesc& json_record(Arguments*) {
    using R = Arguments;
    // Both tables are function statics, built on the first call, so the reference handed out stays
    // valid afterwards.
    static const json::FieldDesc fields[] = {json::field<&R::path>("path"),
                                             json::defaulted<&R::max_dimension, &default_side>("max_dimension")};
    static const json::RecordDesc desc{"struct Arguments", fields};
    return desc;
}

Result<Arguments> read_image_read_arguments_from_value(json::Value value) {
    return json::read_from_value<Arguments>(value);
}

namespace {

std::string base64(std::string_view bytes) {
    static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    // Four characters for each started group of three bytes: 4 bytes give (4 + 2) / 3 * 4 = 8.
    out.reserve((bytes.size() + 2) / 3 * 4);
    std::size_t i = 0;
    for (; i + 3 <= bytes.size(); i += 3) {
        // Without the casts a byte of 0x80 or more would sign-extend where char is signed and
        // spoil the bits of its neighbours.
        const std::uint32_t v = (std::uint8_t(bytes[i]) << 16) | (std::uint8_t(bytes[i + 1]) << 8) | std::uint8_t(bytes[i + 2]);
        for (int shift : {18, 12, 6, 0}) out += kAlphabet[(v >> shift) & 63];
    }
    // One or two bytes are left over. The single byte 0x4D makes v 0x4D0000, whose top two sextets
    // are 19 and 16, so the output ends in "TQ=="; a second byte fills the third character and
    // leaves one '='.
    if (const std::size_t rest = bytes.size() - i) {
        std::uint32_t v = std::uint8_t(bytes[i]) << 16;
        if (rest == 2) v |= std::uint8_t(bytes[i + 1]) << 8;
        out += kAlphabet[(v >> 18) & 63];
        out += kAlphabet[(v >> 12) & 63];
        out += rest == 2 ? kAlphabet[(v >> 6) & 63] : '=';
        out += '=';
    }
    return out;
}

// `path` at or below `root`, compared by whole components.
std::optional<fs::path> relative_inside(const fs::path& path, const fs::path& root) {
    // Comparing components keeps /w/ab out of root /w/a, which a plain prefix test would let in.
    // The comparison is by name only, so both paths must be canonical already. A path equal to the
    // root gives an empty path, not none, and the caller tells the two apart.
    auto p = path.begin();
    for (auto r = root.begin(); r != root.end(); ++r, ++p) {
        if (r->empty()) continue;  // a trailing separator
        if (p == path.end() || *p != *r) return std::nullopt;
    }
    fs::path rest;
    for (; p != path.end(); ++p) rest /= *p;
    return rest;
}

std::string text_of(const fs::path& path) { return json::lossy_utf8(path.native()); }

}  // namespace

// The folder is not checked for existence here; run_read_image_tool resolves it. An empty or
// relative variable counts as unset, so a relative XDG_DATA_HOME falls through to HOME.
std::optional<fs::path> find_image_preview_directory() {
    // The local application-data folder: XDG_DATA_HOME, else ~/.local/share.
    auto absolute = [](const std::optional<std::string>& v) { return v && !v->empty() && v->front() == '/'; };
    const auto data = platform::get_env("XDG_DATA_HOME");
    fs::path base;
    if (absolute(data)) base = *data;
    else if (const auto home = platform::get_env("HOME"); absolute(home)) base = fs::path(*home) / ".local" / "share";
    else return std::nullopt;
    return base / "Brinmarsh" / "previews";
}

Result<json::Value> run_read_image_tool(const fs::path& workspace, const std::optional<fs::path>& previews,
                                        const json::Value& arguments) {
    auto read = read_image_read_arguments_from_value(arguments);
    if (!read) return fail("Invalid image read arguments: " + read.error());
    const Arguments& args = *read;
    // The argument reader checks no ranges, so this does, before the file system is touched. Both
    // 256 and 2048 are accepted.
    if (base::is_blank(args.path) || args.path.size() > 4096 || args.max_dimension < 256 || args.max_dimension > 2048)
        return fail("Expected a local image path and max_dimension between 256 and 2048");

    std::error_code ec;
    const fs::path root = fs::canonical(workspace, ec);
    if (ec) return fail("Cannot resolve workspace: " + ec.message());
    const fs::path given(args.path);
    // A relative path starts at the workspace, not at the process's current directory. Resolving
    // links and ".." first means the containment test sees where the file really is; a missing
    // file fails here too.
    const fs::path candidate = fs::canonical(given.is_absolute() ? given : root / given, ec);
    if (ec) return fail("Cannot resolve image path: " + ec.message());
    std::optional<fs::path> preview_root;
    if (previews) {
        // A preview folder that cannot be resolved counts as absent, so images in the workspace
        // stay readable without it.
        fs::path p = fs::canonical(*previews, ec);
        if (!ec) preview_root = std::move(p);
    }

    // The canonical path is opened again beneath its folder without following
    // any link, so a link swapped in after this check is refused, not followed.
    std::optional<fs::path> inside_root = root;
    // The workspace is tried first. `inside_root` and `relative` have to change together, since
    // the open below joins them again.
    std::optional<fs::path> relative = relative_inside(candidate, root);
    if (!relative && preview_root) {
        relative = relative_inside(candidate, *preview_root);
        inside_root = preview_root;
    }
    if (!relative) return fail("Image path is outside this workspace and Brinmarsh's preview directory");
    Result<DecodedImage> decoded = fail("");
    if (relative->empty()) {
        decoded = fail("Image must be a regular file of at most 32 MiB");  // the folder itself
    } else {
        // A refused link gets the same words as a file of the wrong kind; other open failures keep
        // their own message.
        auto opened = platform::open_file_beneath(*inside_root, *relative);
        if (!opened) {
            if (opened.code() == FailureCode::link_on_path)
                return fail("Image must be a regular file of at most 32 MiB");
            return fail("Cannot open image: " + opened.error());
        }
        // The opened file itself is passed on, not its path, so the decoder reads what was just
        // opened beneath the folder.
        decoded = decode_image_fd(std::move(*opened), args.max_dimension);
    }
    if (!decoded) return decoded.failure();
    const ImageFit fit = VANTORIL_TRY(fit_decoded_image_as_jpeg(std::move(*decoded), kReadImageBudget));
    // `byteLength` counts JPEG bytes, not base64 characters: 163840 bytes become 218456 characters
    // in `data`.
    return Value(Object::from_entries({{"byteLength", Value(static_cast<std::uint64_t>(fit.jpeg.size()))},
                                       {"data", Value(base64(fit.jpeg))},
                                       {"height", Value(std::uint64_t{fit.height})},
                                       {"mimeType", Value("image/jpeg")},
                                       {"originalHeight", Value(std::uint64_t{fit.original_height})},
                                       {"originalWidth", Value(std::uint64_t{fit.original_width})},
                                       {"path", Value(text_of(candidate))},
                                       {"quality", Value(std::uint64_t{fit.quality})},
                                       {"width", Value(std::uint64_t{fit.width})}}));
}

json::Value build_remote_image_preview(const std::string& path_text, const fs::path& resolved) {
    workspace_net::ImageDocument out;
    out.path = path_text;
    out.resolved = text_of(resolved);
    // A path such as "/" has no file name, so the caller's own text stands in as the name.
    out.name = resolved.has_filename() ? text_of(resolved.filename()) : path_text;
    auto fit = fit_image_as_jpeg(resolved, kRemotePreviewSide, kRemotePreviewBudget);
    // On failure only `error` is added to the path fields, and the image fields keep their
    // defaults.
    if (!fit) {
        out.error = fit.error();
    } else {
        out.mime = "image/jpeg";
        out.bytes = fit->jpeg.size();
        out.data = base64(fit->jpeg);
        out.width = fit->width;
        out.height = fit->height;
        out.original_width = fit->original_width;
        out.original_height = fit->original_height;
    }
    return json::write_to_value(out);
}

std::atomic<unsigned>& image_read_slots() {
    static std::atomic<unsigned> slots{0};
    return slots;
}

namespace {

// The limit is tested again after each lost race. If this thread saw 1 while another raised the
// count to 2, the exchange fails, `current` becomes 2 and the loop ends with false, so the count
// never passes two.
bool take_read_slot() {
    auto& slots = image_read_slots();
    unsigned current = slots.load();
    while (current < 2)
        if (slots.compare_exchange_weak(current, current + 1)) return true;
    return false;
}

void run_image_read(fs::path workspace, json::Value arguments, ReplySink reply) {
    const auto previews = find_image_preview_directory();
    reply(make_tool_outcome_record(run_read_image_tool(workspace, previews, arguments)));
    // The worker's sink, path and arguments are released before the slot is given back, so a read
    // that takes the slot next does not overlap with them.
    reply = nullptr;
    workspace.clear();
    arguments = Value();
    image_read_slots().fetch_sub(1);
}

}  // namespace

void start_detached_thread(std::function<void()> body) {
    std::thread worker(std::move(body));
    // Linux keeps at most 15 bytes of a thread's name, so "quarryden-image-read" is cut short.
    pthread_setname_np(worker.native_handle(), "quarryden-image");
    // Destroying a std::thread that is still joinable would end the process.
    worker.detach();
}

void start_image_read(fs::path workspace, json::Value arguments, ReplySender reply) {
    // std::function copies its callable, so the sender sits behind a shared pointer and each copy
    // of the sink reaches the same one.
    auto sender = std::make_shared<ReplySender>(std::move(reply));
    start_image_read(std::move(workspace), std::move(arguments),
                     [sender](AppToolReply outcome) { sender->send(std::move(outcome)); }, start_detached_thread);
}

void start_image_read(fs::path workspace, json::Value arguments, ReplySink reply, const ThreadStarter& start) {
    // The slot is taken before a thread is started, so a refused call costs no thread and is
    // answered on the calling one.
    if (!take_read_slot()) {
        reply(make_tool_outcome_record(
            Result<json::Value>(fail("Two image reads are already running; retry after they finish"))));
        return;
    }
    // The sink is copied into the worker; this copy answers a failed start.
    try {
        start([workspace = std::move(workspace), arguments = std::move(arguments), reply]() mutable {
            run_image_read(std::move(workspace), std::move(arguments), std::move(reply));
        });
    } catch (const std::system_error& e) {
        reply(make_tool_outcome_record(
            Result<json::Value>(fail(std::string("Could not start image reader: ") + e.code().message()))));
        // The worker that would have returned the slot never started, so it is returned here.
        image_read_slots().fetch_sub(1);
    }
}

}  // namespace vantoril::tools::handlers
