/*
 * Finds, verifies and installs the speech model files. A ModelSource, built in or changed by an
 * environment variable, gives the URLs, sizes and digests; the install functions pass its entries
 * to download_verified_model. That function fetches the file in byte ranges through libcurl, whose
 * callbacks share one RangeTransfer, and hashes the bytes as they are written to a temporary file.
 * The file gets its final name only after the whole digest matches. verify_model_file repeats the
 * size and digest check on an installed file, and the long steps stop when the session's deadline
 * check fails.
 */
#include "features/dictation/model.h"

#include <curl/curl.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <mutex>

#include <openssl/evp.h>

#include "json/record.h"
#include "platform/environment.h"
#include "platform/private_files.h"
#include "providers/path_confinement.h"
#include "storage/profile.h"

namespace vantoril::dictation {

namespace fs = std::filesystem;

const json::RecordDesc& json_record(ModelFile*) {
    static const json::FieldDesc fields[] = {
        json::field<&ModelFile::name>("name"),
        json::field<&ModelFile::size>("size"),
        json::field<&ModelFile::digest>("digest", json::Presence::Optional),
    };
    static const json::RecordDesc desc{"struct ModelFile", fields};
    return desc;
}
namespace {

// The model hub and the two repositories, each at its pinned revision; the
// catalogue's digests are those of the files published there.
constexpr const char* kHub = "https://huggingface.co";
constexpr const char* kWhisperRepository = "ggerganov/whisper.cpp";
constexpr const char* kStreamingRepository = "csukuangfj/sherpa-onnx-streaming-zipformer-en-2023-06-26";
constexpr const char* kWhisperRevision = "5359861c739e955e79d9a303bcbc70fb988958b1";
constexpr const char* kStreamingRevision = "672fbf1b30579d6585301139bb363f42a0ad4a24";

constexpr const char* kUnavailable = "This speech model is unavailable in this build; its verified digest is unknown";

// The record read from the override file; its one base_url serves both the whisper and the
// streaming files.
struct SourceFile {
    std::string base_url;
    std::string ca_file;
    std::vector<ModelFile> models;
};
const json::RecordDesc& json_record(SourceFile*) {
    static const json::FieldDesc fields[] = {
        json::field<&SourceFile::base_url>("base_url"),
        json::defaulted<&SourceFile::ca_file>("ca_file"),
        json::field<&SourceFile::models>("models"),
    };
    static const json::RecordDesc desc{"struct ModelSource", fields};
    return desc;
}

// Digests are compared as text with the output of to_hex, which writes lower case, so an
// upper-case digest could never match.
bool is_lower_hex64(std::string_view s) {
    return s.size() == 64 && std::all_of(s.begin(), s.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

Result<void> check_directory_entry(const fs::path& path) {
    struct stat st {};
    // lstat describes the entry itself; stat would follow a link and report the directory behind
    // it.
    if (::lstat(path.c_str(), &st) != 0) return fail("Cannot inspect model directory");
    if (S_ISLNK(st.st_mode) || !S_ISDIR(st.st_mode)) return fail("Model directory must not be a symlink");
    // Linux directories carry no reparse-point attribute; lstat above already
    // refuses the link kinds this system has.
    return {};
}

std::string to_hex(const unsigned char* digest, unsigned length) {
    static const char* digits = "0123456789abcdef";
    std::string out;
    for (unsigned i = 0; i < length; ++i) {
        // High four bits first: the byte 0xAF becomes "af".
        out.push_back(digits[digest[i] >> 4]);
        out.push_back(digits[digest[i] & 15]);
    }
    return out;
}

struct Hasher {
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    Hasher() { EVP_DigestInit_ex(ctx, EVP_sha256(), nullptr); }
    ~Hasher() { EVP_MD_CTX_free(ctx); }
    void update(const void* data, std::size_t n) { EVP_DigestUpdate(ctx, data, n); }
    // Finishes the digest, so it is called once, after the last update.
    std::string hex() {
        unsigned char out[EVP_MAX_MD_SIZE];
        unsigned length = 0;
        EVP_DigestFinal_ex(ctx, out, &length);
        return to_hex(out, length);
    }
};

struct FdCloser {
    int fd;
    ~FdCloser() {
        if (fd >= 0) ::close(fd);
    }
};

// Removes download files left by an installation that never finished. A
// download in progress, also another process's, holds a lock on its file and
// is left alone.
void remove_stale_downloads(const fs::path& directory) {
    std::error_code error;
    // If the directory cannot be opened, the error code is set and the loop does not run.
    for (const auto& entry : fs::directory_iterator(directory, error)) {
        const std::string name = entry.path().filename().string();
        // The names are those create_temporary_file makes for downloads: 9 characters of
        // "download-", 6 random ones and 5 of ".part" make 20.
        if (name.size() != 20 || !name.starts_with("download-") || !name.ends_with(".part") ||
            !entry.is_regular_file(error) || entry.is_symlink(error))
            continue;
        // O_NOFOLLOW refuses a link put in place since the check above, and O_NONBLOCK keeps the
        // open from waiting on a pipe.
        const int fd = ::open(entry.path().c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
        if (fd < 0) continue;
        FdCloser closer{fd};
        // Getting the lock without waiting shows that no download holds the file. It is removed
        // while the lock is held, and closing the descriptor releases the lock.
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0) fs::remove(entry.path(), error);
    }
}

// One ranged GET: the head is checked before the first body block is taken.
struct RangeTransfer {
    DictationSession* session = nullptr;
    CURL* curl = nullptr;
    // Both ends of the range are included, as in an HTTP range; size is that of the whole file.
    std::uint64_t offset = 0, last = 0, size = 0;
    // The next byte expected, counted from the start of the file and not of the chunk.
    std::uint64_t position = 0;
    int fd = -1;
    Hasher* hasher = nullptr;
    std::string content_range;
    // Tells a missing header from one with an empty value.
    bool content_range_seen = false;
    long status = 0;         // of the last complete response head
    bool head_checked = false;  // a 2xx head was checked; the body is being read
    // A callback can only tell libcurl to stop; the reason is kept here for fetch_chunk to return.
    std::optional<Failure> failure;
};

Result<void> check_head(RangeTransfer& t, long status);

// libcurl calls this for each header line, and for the blank line that ends a head. Returning n
// continues; another count aborts the transfer.
std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) {
    auto& t = *static_cast<RangeTransfer*>(user);
    const std::size_t n = size * count;
    std::string_view line(data, n);
    if (line == "\r\n" || line == "\n") {
        // The head is complete: a redirect or an error status is handled after
        // the transfer; any other answer must carry the expected range.
        curl_easy_getinfo(t.curl, CURLINFO_RESPONSE_CODE, &t.status);
        // Interim 1xx answers, redirects and errors leave head_checked false, so on_body discards
        // whatever body they carry.
        if (t.status < 200 || (t.status >= 300 && t.status <= 599)) return n;
        t.head_checked = true;
        if (auto head = check_head(t, t.status); !head) {
            t.failure = head.failure();
            // Zero differs from n here, so the transfer ends before a body byte is written.
            return 0;
        }
        return n;
    }
    if (line.starts_with("HTTP/")) {
        // A status line opens a new head, for instance after an interim answer; a range from the
        // head before must not count for it.
        t.content_range.clear();
        t.content_range_seen = false;
        return n;
    }
    const std::size_t colon = line.find(':');
    if (colon == std::string_view::npos) return n;
    std::string name(line.substr(0, colon));
    // HTTP header names are case-insensitive, so "Content-Range" and "content-range" must both
    // match.
    for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (name != "content-range") return n;
    std::string_view value = line.substr(colon + 1);
    while (!value.empty() && (value.back() == '\n' || value.back() == '\r')) value.remove_suffix(1);
    while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
    while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.remove_suffix(1);
    t.content_range = std::string(value);
    t.content_range_seen = true;
    return n;
}

Result<void> check_head(RangeTransfer& t, long status) {
    constexpr const char* kRange = "Model server did not honor the verified byte range; installation stopped safely";
    if (status == 200) {
        // A plain 200 carries the whole file, which is right only when the range asked for is the
        // whole file too.
        if (t.offset == 0 && t.last + 1 == t.size) return {};
        return fail(kRange);
    }
    if (status != 206 || !t.content_range_seen) return fail(kRange);
    for (char c : t.content_range)
        if (c != '\t' && (c < 0x20 || c > 0x7E)) return fail(kRange);
    // The answer must name exactly the range requested: offset 0, last 99 and size 250 need "bytes
    // 0-99/250". A different total means a different file.
    const std::string expected =
        "bytes " + std::to_string(t.offset) + "-" + std::to_string(t.last) + "/" + std::to_string(t.size);
    if (t.content_range != expected) return fail(kRange);
    return {};
}

std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
    auto& t = *static_cast<RangeTransfer*>(user);
    const std::size_t n = size * count;
    // Returning n without writing lets the transfer finish, so fetch_chunk can read the status.
    if (!t.head_checked) return n;  // a redirect's or an error's body
    auto stop = [&](Failure f) {
        t.failure = std::move(f);
        return CURL_WRITEFUNC_ERROR;
    };
    if (auto due = check_session_deadline(*t.session); !due) return stop(due.failure());
    // Checked before the write, so no excess byte reaches the file. For the range 100-199 at
    // position 180, a block of 20 fits, and one of 21 gives 201 > 200 and is refused.
    if (t.position + n > t.last + 1) return stop(fail("Model chunk exceeded its byte range"));
    for (std::size_t written = 0; written < n;) {
        // write may take just part of the block or be interrupted by a signal; the loop goes on
        // from the bytes already written.
        const ssize_t w = ::write(t.fd, data + written, n - written);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) return stop(fail("Cannot write model; check free disk space"));
        written += static_cast<std::size_t>(w);
    }
    // Hashed once the whole block is written, in file order. The hasher runs on across chunks, so
    // no byte may be passed to it twice.
    t.hasher->update(data, n);
    t.position += n;
    report_model_progress(*t.session, "installing", t.position, t.size);
    return n;
}

constexpr const char* kDownloadFailed = "Model download failed or timed out; retry installation";

// Fetches bytes offset..last into the file, following redirects by the policy.
Result<void> fetch_chunk(CURL* curl, const std::string& url, RangeTransfer& t) {
    std::vector<std::string> visited;
    std::string current = url;
    const std::string range = std::to_string(t.offset) + "-" + std::to_string(t.last);
    // One pass per request; a redirect brings another with the per-answer fields reset, while the
    // file and the hasher stay untouched.
    for (;;) {
        t.head_checked = false;
        t.status = 0;
        t.position = t.offset;
        t.content_range_seen = false;
        curl_easy_setopt(curl, CURLOPT_URL, current.c_str());
        curl_easy_setopt(curl, CURLOPT_RANGE, range.c_str());
        const CURLcode code = curl_easy_perform(curl);
        // Comes before the curl code, which would only say that a callback stopped the transfer.
        if (t.failure) return *t.failure;
        long status = 0;
        curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
        // Once an accepted head is in, any failure is one of reading the body.
        if (code != CURLE_OK)
            return fail(t.head_checked ? "Model download interrupted; retry installation" : kDownloadFailed);
        if (status >= 300 && status < 400) {
            char* next = nullptr;
            curl_easy_getinfo(curl, CURLINFO_REDIRECT_URL, &next);
            if (!next) return fail(kDownloadFailed);
            // The URL just requested is recorded first, so the policy counts the redirect it is
            // deciding on.
            visited.push_back(current);
            if (!model_redirect_policy(next, visited)) return fail(kDownloadFailed);
            // The string from libcurl belongs to the handle and may not outlive the next request;
            // the assignment copies it.
            current = next;
            continue;
        }
        if (status >= 400 && status <= 599) return fail(kDownloadFailed);
        // Reached when on_header accepted no head; the status is then checked here before the
        // transfer can count as done.
        if (!t.head_checked) {
            t.head_checked = true;
            VANTORIL_TRY(check_head(t, status));
        }
        // A body that ends early leaves position below last + 1; the chunk fails and is not
        // resumed.
        if (t.position != t.last + 1) return fail("Model download was incomplete; retry installation");
        return {};
    }
}

}  // namespace

ModelSource built_in_model_source() {
    ModelSource s;
    s.whisper_base = std::string(kHub) + "/" + kWhisperRepository + "/resolve/" + kWhisperRevision;
    s.streaming_base = std::string(kHub) + "/" + kStreamingRepository + "/resolve/" + kStreamingRevision;
    // These names are the model ids; the file on the server and on disk is "ggml-" + id + ".bin".
    // The streaming entries below carry their file names directly.
    s.whisper = {{"base", "60ed5bc3dd14eea856493d334349b405782ddcaf0028d4b5df4088345fba2efe", 147'951'465},
                 {"small", "1be3a9b2063867b937e64e2ec7483364a79917e157fa98c5d94b5c1fffea987b", 487'601'967},
                 {"large-v3-turbo-q8_0", "317eb69c11673c9de1e1f0d459b253999804ec71ac4c23c17ecf5fbe24e259a1",
                  874'188'075}};
    // The order encoder, decoder, joiner, tokens is relied on by create_streaming_recognizer,
    // which picks the entries by index.
    s.streaming = {{"encoder-epoch-99-avg-1-chunk-16-left-128.int8.onnx",
                    "563fde436d16cf7607cf408cd6b30909819d03162652ef389c2450ced3f45ac1", 71'083'163},
                   {"decoder-epoch-99-avg-1-chunk-16-left-128.int8.onnx",
                    "98da299f471e38bb4e1a8df579b8cc9122d6039576a77e357b3c60f17dd83b02", 1'307'236},
                   {"joiner-epoch-99-avg-1-chunk-16-left-128.int8.onnx",
                    "d944208d660d67c8d72cd2acaeac971fa5ceb8c80e76c1968148846fedd6e297", 259'335},
                   {"tokens.txt", "49e3c2646595fd907228b3c6787069658f67b17377c60aeb8619c4551b2316fb", 5'048}};
    return s;
}

// Starts from the built-in source, which is returned as it is when the variable is unset or empty.
// A file that cannot be read or parsed is an error and does not fall back to the built-in values.
Result<ModelSource> current_model_source() {
    ModelSource s = built_in_model_source();
    const auto file = platform::get_env("BRINMARSH_VOICE_MODEL_SOURCE");
    if (!file || file->empty()) return s;
    const platform::LimitedFile read = platform::read_file_limited(*file, 65'536);
    if (read.outcome != platform::ReadLimited::done) return fail("Cannot read the speech model source");
    auto parsed = json::read_record_from_bytes<SourceFile>(read.bytes);
    if (!parsed) return fail("Invalid speech model source: " + parsed.error());
    s.whisper_base = parsed->base_url;
    s.streaming_base = parsed->base_url;
    s.ca_file = parsed->ca_file;
    for (const ModelFile& m : parsed->models) {
        if (m.digest && !is_lower_hex64(*m.digest)) return fail("Invalid speech model source: bad digest");
        for (auto* list : {&s.whisper, &s.streaming})
            for (ModelFile& entry : *list)
                if (entry.name == m.name) entry = m;
    }
    return s;
}

// Works out the path and confines it; prepare_dictation_directory adds the checks on the directory
// itself and is what the installers use.
Result<fs::path> resolve_dictation_directory() {
    const auto dirs = storage::resolve_program_directories();
    if (!dirs) return fail("Profile storage unavailable");
    fs::path path = dirs->local_data / storage::kDictationFolder;
    VANTORIL_TRY(providers::ensure_path_inside_candidate_data(path));
    return path;
}

Result<fs::path> prepare_dictation_directory() {
    fs::path path = VANTORIL_TRY(resolve_dictation_directory());
    VANTORIL_TRY(providers::ensure_profile_directory(path));
    // Runs last, on the directory as the call before left it.
    VANTORIL_TRY(check_directory_entry(path));
    return path;
}

Result<ModelFile> find_whisper_model(const ModelSource& source, std::string_view id) {
    for (const ModelFile& m : source.whisper)
        if (m.name == id) return m;
    return fail("Unsupported multilingual model");
}

Result<ModelFile> find_whisper_model(std::string_view id) {
    // The fixed ids are tested before the source is loaded, so an unknown id fails without reading
    // the override file.
    if (id != "base" && id != "small" && id != "large-v3-turbo-q8_0") return fail("Unsupported multilingual model");
    const ModelSource source = VANTORIL_TRY(current_model_source());
    return find_whisper_model(source, id);
}

Result<fs::path> whisper_model_path(std::string_view id) {
    // The id is accepted before it becomes part of a file name, so one with a path separator never
    // reaches the path. "small" gives "ggml-small.bin".
    VANTORIL_TRY(find_whisper_model(id));
    const fs::path directory = VANTORIL_TRY(resolve_dictation_directory());
    return directory / ("ggml-" + std::string(id) + ".bin");
}

Result<void> verify_model_file(const fs::path& path, const ModelFile& entry, DictationSession& session) {
    VANTORIL_TRY(providers::ensure_path_inside_candidate_data(path));
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) return fail("Model not installed. Open Voice settings and install the selected model");
    // The size comes from metadata and costs little, so a partial file is refused before hundreds
    // of megabytes are hashed. A link is not a regular file to lstat and fails here as well.
    if (!S_ISREG(st.st_mode) || static_cast<std::uint64_t>(st.st_size) != entry.size)
        return fail("Model is incomplete. Reinstall it from Voice settings");
    if (!entry.digest) return fail(kUnavailable);
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0) return fail("Cannot open model");
    FdCloser closer{fd};
    Hasher hasher;
    std::vector<char> block(65'536);
    std::uint64_t hashed = 0;
    for (;;) {
        // Checked for each block of up to 64 KiB, so a long verification can stop part way.
        VANTORIL_TRY(check_session_deadline(session));
        const ssize_t n = ::read(fd, block.data(), block.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return fail("Model verification read failed");
        if (n == 0) break;
        hasher.update(block.data(), static_cast<std::size_t>(n));
        hashed += static_cast<std::uint64_t>(n);
        report_model_progress(session, "verifying", hashed, entry.size);
    }
    // The byte count catches a file whose length changed after lstat.
    if (hashed != entry.size || hasher.hex() != *entry.digest)
        return fail("Model integrity check failed; the file was not activated");
    return {};
}

Result<std::pair<platform::UniqueFd, fs::path>> create_temporary_file(const fs::path& directory, const std::string& prefix,
                                                                     const std::string& suffix) {
    static constexpr char kAlphabet[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    for (int attempt = 0; attempt < 16; ++attempt) {
        std::array<std::byte, 6> random{};
        VANTORIL_TRY(platform::random_bytes(random));
        std::string name = prefix;
        // Each random byte picks one of 36 characters: 37 % 36 = 1 gives 'b'.
        for (std::byte b : random) name.push_back(kAlphabet[static_cast<unsigned>(b) % 36]);
        name += suffix;
        auto fd = platform::create_file_exclusive(directory / name);
        if (fd) return std::pair{std::move(*fd), directory / name};
        // Only a name already in use is worth another try; a different error would come back with
        // each new name. errno is read before another call can change it.
        if (errno != EEXIST) break;
    }
    return fail("Cannot create temporary file");
}

// visited holds the URLs already requested, the current one included, so seven redirects are
// followed and the eighth is refused. The count also ends a redirect loop.
Result<void> model_redirect_policy(const std::string& next, const std::vector<std::string>& visited) {
    if (visited.size() > 7 || !next.starts_with("https://")) return fail("Unsafe model redirect");
    return {};
}

// Downloads into a temporary file beside the destination, which keeps the final rename within one
// directory. An existing destination stays as it is until that rename replaces it.
Result<void> download_verified_model(const ModelFile& entry, const std::string& url, const fs::path& destination,
                                     DictationSession& session, const std::string& ca_file) {
    const fs::path directory = destination.parent_path();
    if (directory.empty()) return fail("Model storage unavailable");
    VANTORIL_TRY(check_session_deadline(session));
    // Without a digest the result could not be checked, so nothing is requested or created.
    if (!entry.digest) return fail(kUnavailable);
    remove_stale_downloads(directory);
    auto temp = create_temporary_file(directory, "download-", ".part");
    if (!temp) return fail("Cannot create temporary model file");
    ::flock(temp->first.get(), LOCK_EX | LOCK_NB);  // held until the file is closed
    const fs::path temp_path = temp->second;
    // The steps run in a lambda so that an early return from any of them reaches the one cleanup
    // below. The temporary file's descriptor lives outside it and stays open, and so locked,
    // through that cleanup.
    auto result = [&]() -> Result<void> {
        static std::once_flag once;
        // libcurl's global setup runs once per process, before the first handle is made.
        std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
        CURL* curl = curl_easy_init();
        if (!curl) return fail("Cannot initialize model downloader");
        struct CurlCloser {
            CURL* c;
            ~CurlCloser() { curl_easy_cleanup(c); }
        } closer{curl};
        Hasher hasher;
        RangeTransfer t;
        t.session = &session;
        t.curl = curl;
        t.size = entry.size;
        t.fd = temp->first.get();
        t.hasher = &hasher;
        curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, 10L);
        // The limit applies to each request, so each chunk and each redirect has its own 30
        // seconds; the session deadline covers the whole.
        curl_easy_setopt(curl, CURLOPT_TIMEOUT, 30L);
        // libcurl must not follow redirects itself, or they would bypass model_redirect_policy.
        curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
        curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "https");
        // Keeps libcurl from using signals for its timeouts, which would disturb a program with
        // several threads.
        curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(curl, CURLOPT_BUFFERSIZE, 65'536L);
        curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, on_header);
        curl_easy_setopt(curl, CURLOPT_HEADERDATA, &t);
        curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, on_body);
        curl_easy_setopt(curl, CURLOPT_WRITEDATA, &t);
        if (!ca_file.empty()) curl_easy_setopt(curl, CURLOPT_CAINFO, ca_file.c_str());
        std::uint64_t offset = 0;
        while (offset < entry.size) {
            VANTORIL_TRY(check_session_deadline(session));
            t.offset = offset;
            // The last chunk is cut to the file: with chunks of 100 bytes, a file of 250 is
            // fetched as 0-99, 100-199 and 200-249.
            t.last = std::min(entry.size - 1, offset + kDownloadChunk - 1);
            VANTORIL_TRY(fetch_chunk(curl, url, t));
            // fetch_chunk succeeds only at last + 1, so the chunks join without a gap or an
            // overlap.
            offset = t.position;
        }
        if (hasher.hex() != *entry.digest) return fail("Downloaded model failed integrity verification");
        VANTORIL_TRY(check_session_deadline(session));
        // The data is flushed before the rename, so that a crash does not leave the final name on
        // a file whose contents never reached the disk.
        if (::fsync(temp->first.get()) != 0) return fail("Cannot flush verified model");
        std::error_code error;
        fs::rename(temp_path, destination, error);
        if (error) return fail("Cannot activate verified model; close external tools holding that file and retry");
        return {};
    }();
    if (!result) {
        std::error_code ignored;
        // The removal has its own error code, so the caller receives the original failure even if
        // this step fails too.
        fs::remove(temp_path, ignored);
    }
    return result;
}

Result<void> install_whisper_model(std::string_view id, DictationSession& session) {
    const fs::path directory = VANTORIL_TRY(prepare_dictation_directory());
    // The entry and the URL come from this one source, so the digest belongs to the place
    // downloaded from.
    const ModelSource source = VANTORIL_TRY(current_model_source());
    if (id != "base" && id != "small" && id != "large-v3-turbo-q8_0") return fail("Unsupported multilingual model");
    const ModelFile entry = VANTORIL_TRY(find_whisper_model(source, id));
    const std::string file = "ggml-" + std::string(id) + ".bin";
    return download_verified_model(entry, source.whisper_base + "/" + file, directory / file, session, source.ca_file);
}

// Fetches the files that are not there yet, so a repeated call after a failure goes on with the
// missing ones. With verify_existing false, a file already present is accepted without a check.
Result<void> install_streaming_model(DictationSession& session, bool verify_existing) {
    const fs::path directory = VANTORIL_TRY(prepare_dictation_directory());
    const ModelSource source = VANTORIL_TRY(current_model_source());
    for (const ModelFile& entry : source.streaming) {
        const fs::path path = directory / entry.name;
        std::error_code error;
        if (!fs::exists(path, error)) {
            VANTORIL_TRY(download_verified_model(entry, source.streaming_base + "/" + entry.name, path, session,
                                                 source.ca_file));
        } else if (verify_existing) {
            // A file that fails the check ends the installation with that error; it is not
            // downloaded again.
            VANTORIL_TRY(verify_model_file(path, entry, session));
        }
    }
    return {};
}

}  // namespace vantoril::dictation
